/*
 * Converts a Metrics record to JSON and back. Writing copies the fields as they are, while reading
 * passes each number through a small reader that checks its kind, so a damaged record ends in an
 * exception instead of a half-filled result. Five measurements must be present; the others fall
 * back to defaults, which keeps shorter records readable. The writer does not test for NaN or
 * infinity, so metrics_are_finite has to be asked first.
 */
#include "analysis/metrics_json.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>

namespace zv {

namespace {

// The readers rely on this not returning: they go on to use the iterator after the check, and
// optional_integer ends without a return value.
[[noreturn]] void malformed(const std::string& what) {
    throw std::runtime_error("cached analysis: " + what);
}

double required_real(const Json& obj, const char* key) {
    auto it = obj.find(key);
    if (it == obj.end()) malformed(std::string("missing '") + key + "'");
    if (!it->is_number()) malformed(std::string("'") + key + "' is not a number");
    return it->get<double>();
}

double optional_real(const Json& obj, const char* key, double fallback) {
    auto it = obj.find(key);
    // Absence alone selects the fallback; a null or a string that is present is an error.
    if (it == obj.end()) return fallback;
    if (!it->is_number()) malformed(std::string("'") + key + "' is not a number");
    return it->get<double>();
}

// A whole number that fits `Int`; a hand-edited or damaged file may hold any
// number, and converting one out of range would be undefined.
template <typename Int>
Int optional_integer(const Json& obj, const char* key) {
    auto it = obj.find(key);
    if (it == obj.end()) return 0;
    using Limits = std::numeric_limits<Int>;
    // Tested first because is_number_integer is also true for unsigned values, and one above the
    // signed 64-bit range would wrap if read as signed. 3000000000 for a 32-bit int fails the
    // limit and falls through to the error.
    if (it->is_number_unsigned()) {
        auto v = it->get<std::uint64_t>();
        if (v <= static_cast<std::uint64_t>(Limits::max())) return static_cast<Int>(v);
    } else if (it->is_number_integer()) {
        auto v = it->get<std::int64_t>();
        if (v >= Limits::min() && v <= Limits::max()) return static_cast<Int>(v);
    } else if (it->is_number()) {
        // min() is a power of two, exact as a double; -min() is one past max().
        double v = std::trunc(it->get<double>());
        // NaN fails both comparisons and ends as malformed, while 44100.9 has been cut to 44100
        // and passes.
        if (v >= static_cast<double>(Limits::min()) && v < -static_cast<double>(Limits::min()))
            return static_cast<Int>(v);
    }
    malformed(std::string("'") + key + "' is not a whole number in range");
}

Json segment_to_json(const Segment& s) {
    Json j = Json::object();
    j["rms"] = s.rms;
    j["peak"] = s.peak;
    j["centroid"] = s.centroid;
    j["low_freq_ratio"] = s.low_freq_ratio;
    j["snr_db"] = s.snr_db;
    j["clip_ratio"] = s.clip_ratio;
    j["sr"] = s.sr;
    j["start_frame"] = s.start_frame;
    j["frames"] = s.frames;
    return j;
}

Segment segment_from_json(const Json& j) {
    if (!j.is_object()) malformed("a segment is not an object");
    Segment s;
    s.rms = optional_real(j, "rms", 0.0);
    s.peak = optional_real(j, "peak", 0.0);
    s.centroid = optional_real(j, "centroid", 0.0);
    s.low_freq_ratio = optional_real(j, "low_freq_ratio", 0.0);
    // A fallback of 0 would make the segment count as noisy when a plan is made; 100.0 is also the
    // default in Segment.
    s.snr_db = optional_real(j, "snr_db", 100.0);
    s.clip_ratio = optional_real(j, "clip_ratio", 0.0);
    s.sr = optional_integer<int>(j, "sr");
    s.start_frame = optional_integer<std::int64_t>(j, "start_frame");
    s.frames = optional_integer<std::int64_t>(j, "frames");
    return s;
}

bool finite(double v) { return std::isfinite(v); }

}  // namespace

Json metrics_to_json(const Metrics& m) {
    Json j = Json::object();
    j["rms"] = m.rms;
    j["peak"] = m.peak;
    j["centroid"] = m.centroid;
    j["low_freq_ratio"] = m.low_freq_ratio;
    j["snr_db"] = m.snr_db;
    j["clip_ratio"] = m.clip_ratio;
    j["sr"] = m.sr;
    Json segments = Json::array();
    for (const auto& s : m.segments) segments.push_back(segment_to_json(s));
    j["segments"] = std::move(segments);
    j["channel_diff_db"] = m.channel_diff_db;
    j["stereo_mono"] = m.stereo_mono;
    return j;
}

Metrics metrics_from_json(const Json& j) {
    if (!j.is_object()) malformed("the record is not an object");
    Metrics m;
    m.rms = required_real(j, "rms");
    m.peak = required_real(j, "peak");
    m.centroid = required_real(j, "centroid");
    m.low_freq_ratio = required_real(j, "low_freq_ratio");
    m.snr_db = required_real(j, "snr_db");
    m.clip_ratio = optional_real(j, "clip_ratio", 0.0);
    m.sr = optional_integer<int>(j, "sr");
    if (auto it = j.find("segments"); it != j.end()) {
        if (!it->is_array()) malformed("'segments' is not a list");
        // One bad segment throws and so rejects the whole record.
        for (const auto& s : *it) m.segments.push_back(segment_from_json(s));
    }
    m.channel_diff_db = optional_real(j, "channel_diff_db", 0.0);
    // truthy decides what counts as true here, in place of a check of the kind.
    if (auto it = j.find("stereo_mono"); it != j.end()) m.stereo_mono = truthy(*it);
    return m;
}

bool metrics_are_finite(const Metrics& m) {
    // NaN and infinity would be written as null, which required_real refuses on reading. The
    // whole-number members can hold neither, so they are not tested.
    if (!finite(m.rms) || !finite(m.peak) || !finite(m.centroid) || !finite(m.low_freq_ratio) ||
        !finite(m.snr_db) || !finite(m.clip_ratio) || !finite(m.channel_diff_db))
        return false;
    for (const auto& s : m.segments)
        if (!finite(s.rms) || !finite(s.peak) || !finite(s.centroid) || !finite(s.low_freq_ratio) ||
            !finite(s.snr_db) || !finite(s.clip_ratio))
            return false;
    return true;
}

}  // namespace zv
