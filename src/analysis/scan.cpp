/*
 * Gives the metrics of a recording from a few measured segments, with the analysis cache in front.
 * Both public scans share one routine: it fingerprints the file, answers from a current cache
 * entry, or else measures the file and stores the result. They differ only in what a current but
 * unreadable record does: one throws, the other gives nothing. The measuring step can also be
 * called alone, and then leaves the cache untouched.
 */
#include "analysis/scan.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "analysis/cache.h"
#include "analysis/measure.h"
#include "analysis/metrics_json.h"

namespace zv {

namespace {

constexpr int DEFAULT_SEGMENT_COUNT = 3;

/// A current cache entry whose record cannot be read.
struct UnusableCachedRecord : std::runtime_error {
    using std::runtime_error::runtime_error;
};

/// `analysis_segments` of the analysis block; nothing when it is not a number.
std::optional<int> segment_count(const Config& cfg) {
    auto block = cfg.find("analysis");
    if (block == cfg.end()) return DEFAULT_SEGMENT_COUNT;
    if (!block->is_object()) return std::nullopt;
    auto value = block->find("analysis_segments");
    if (value == block->end()) return DEFAULT_SEGMENT_COUNT;
    auto n = to_integer(*value);
    if (!n) return std::nullopt;
    // The clamp keeps the cast within int: 5000000000 becomes 1000000, and -7 becomes -1.
    return static_cast<int>(std::clamp<long long>(*n, -1, 1'000'000));
}

/// The first five seconds of the file: do its first two channels match?
/// Any failure counts as "no".
bool fake_stereo_test(const std::string& path) {
    try {
        SoundReader reader(path);
        if (!reader.is_open() || reader.channels() < 2) return false;
        auto frames = std::min<std::int64_t>(static_cast<std::int64_t>(reader.sample_rate() * FAKE_STEREO_SECONDS),
                                             reader.frames());
        if (frames <= 0) return false;
        std::vector<float> samples;
        reader.read(samples, static_cast<std::size_t>(frames));
        return looks_like_fake_stereo(samples, reader.channels());
    } catch (...) {
        return false;
    }
}

}  // namespace

std::optional<Metrics> measure_file(const std::string& path, int scan_seconds, int segment_total) {
    SoundReader reader(path);
    if (!reader.is_open()) return std::nullopt;
    const int rate = reader.sample_rate();
    const std::int64_t total = reader.frames();
    const int channels = reader.channels();
    if (total <= 0 || channels < 1) return std::nullopt;

    const std::int64_t length = segment_length(total, segment_total, scan_seconds, rate);
    // Below 50 Hz a 20 ms frame holds no sample, and there is no SNR to give.
    if (length <= 0 || snr_frame_length(rate) <= 0) return std::nullopt;

    std::vector<Segment> segments;
    std::vector<double> left, right;
    std::vector<float> samples;
    for (std::int64_t start : segment_starts(total, segment_total, length)) {
        auto got = read_segment(reader, start, length, samples);
        if (!got) return std::nullopt;
        // A start that yields no frames drops only that segment. The channel levels below are
        // added for kept segments alone, so left and right stay paired.
        if (*got == 0) continue;
        std::vector<float> mono = mono_mix(samples, channels);
        Segment s = measure_segment(mono.data(), mono.size(), rate);
        s.start_frame = start;
        segments.push_back(s);
        if (channels >= 2) {
            left.push_back(channel_rms(samples, channels, 0));
            right.push_back(channel_rms(samples, channels, 1));
        }
    }
    if (segments.empty()) return std::nullopt;

    Metrics m = aggregate_segments(std::move(segments), rate);
    m.channel_diff_db = channels >= 2 ? channel_diff_db(left, right) : 0.0;
    // Opens the file anew, since the reader above has moved on to the segments and this test needs
    // the first seconds.
    m.stereo_mono = fake_stereo_test(path);
    return m;
}

namespace {

std::optional<Metrics> scan(const std::string& path, int scan_seconds, const Config* cfg, bool strict) {
    Config loaded;
    if (!cfg) {
        loaded = load_config().first;
        cfg = &loaded;
    }

    // Without a fingerprint both the lookup and the store are skipped, and the file is simply
    // measured.
    auto fingerprint = _file_fingerprint(path);
    if (fingerprint) {
        CacheLookup hit = lookup_analysis(path, *fingerprint);
        // A current entry settles the answer before scan_seconds or the segment count is looked
        // at. One without metrics gives nothing at once, without measuring again.
        if (hit.current) {
            if (!hit.metrics) return std::nullopt;
            try {
                return metrics_from_json(*hit.metrics);
            } catch (const std::exception& e) {
                if (strict) throw UnusableCachedRecord(path + ": " + e.what());
                return std::nullopt;
            }
        }
    }

    const auto count = segment_count(*cfg);
    if (!count) return std::nullopt;
    auto metrics = measure_file(path, scan_seconds, *count);
    if (metrics && fingerprint) {
        try {
            store_analysis(path, *fingerprint, *metrics);
        } catch (...) {
            // The result stands without its cache entry.
        }
    }
    return metrics;
}

}  // namespace

std::optional<std::size_t> read_segment(SoundReader& reader, std::int64_t start, std::int64_t frames,
                                        std::vector<float>& out) {
    out.clear();
    // Near the beginning the pre-roll shrinks to what exists: start 10000 seeks to 0 and drops
    // 10000 frames, start 20000 seeks to 3616 and drops 16384.
    const std::int64_t from = std::max<std::int64_t>(0, start - SEEK_PREROLL_FRAMES);
    if (!reader.seek(from)) return std::nullopt;
    if (start > from) {
        std::vector<float> preroll;
        // A short pre-roll means the stream ended before start. That counts as 0 frames with out
        // left empty, not as a failure, so measure_file skips the segment instead of giving up the
        // file.
        if (reader.read(preroll, static_cast<std::size_t>(start - from)) < static_cast<std::size_t>(start - from))
            return 0;
    }
    if (frames <= 0) return 0;
    return reader.read(out, static_cast<std::size_t>(frames));
}

std::optional<Metrics> scan_file_strict(const std::string& path, int scan_seconds, const Config* cfg) {
    try {
        return scan(path, scan_seconds, cfg, true);
    } catch (const UnusableCachedRecord&) {
        // Its own exception type lets this error past the catch-all below, which turns every other
        // one into nothing.
        throw;
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<Metrics> scan_file(const std::string& path, int scan_seconds, const Config* cfg) {
    try {
        return scan(path, scan_seconds, cfg, false);
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace zv
