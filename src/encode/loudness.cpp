/*
 * Measures an audio file's loudness and levels in a single read, and turns the figures into an
 * audiobook verdict, log lines and a CSV report. measure_output_loudness wraps measure, which
 * feeds each block to libebur128, the true-peak meter and a LevelTrace, whose LevelMeter supplies
 * RMS, sample peak and noise floor. The log and the report both judge the figures through
 * check_audiobook_limits and word the result through describe_misses, so they agree. Without
 * ZV_HAVE_EBUR128 measuring returns a failure, while LevelMeter, the check and the report still
 * work.
 */
#include "encode/loudness.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <exception>
#include <limits>
#include <map>
#include <memory>

// The build decides whether the meter is there (ZV_HAVE_EBUR128, set by CMake).
#ifdef ZV_HAVE_EBUR128
#include <ebur128.h>
#endif

#include "analysis/measure.h"
#include "dsp/block_stream.h"
#include "encode/level_trace.h"
#include "encode/true_peak.h"
#include "localisation/names.h"
#include "localisation/texts.h"
#include "platform/sound_file.h"

namespace zv {

namespace {

// Levels in dB of a linear amplitude and of a mean square; silence is -inf.
double amplitude_db(double amplitude) {
    return amplitude > 0.0 ? 20.0 * std::log10(amplitude) : -std::numeric_limits<double>::infinity();
}
// The factor is 10, not 20, because the value is already squared: a mean square of 0.25 gives
// about -6 dB, as an amplitude of 0.5 does in amplitude_db.
double power_db(double mean_square) {
    return mean_square > 0.0 ? 10.0 * std::log10(mean_square) : -std::numeric_limits<double>::infinity();
}

// Sets the error and leaves the figures unset, which is how loudness_log_lines recognises a failed
// measurement.
LoudnessMeasurement failed(std::string why) {
    LoudnessMeasurement m;
    m.error = std::move(why);
    return m;
}
// Marks failures to open or read the file, so that a caller can tell them from failures of the
// meter itself.
LoudnessMeasurement unreadable(std::string why) {
    LoudnessMeasurement m = failed(std::move(why));
    m.unreadable = true;
    return m;
}

#ifdef ZV_HAVE_EBUR128
// ebur128_destroy takes the address of the pointer and clears it; here that is the deleter's own
// copy, so every return from measure frees the state once.
struct Ebur128Free {
    void operator()(ebur128_state* st) const { ebur128_destroy(&st); }
};
using Ebur128 = std::unique_ptr<ebur128_state, Ebur128Free>;

#endif

LoudnessMeasurement measure(const std::string& path, std::size_t block_frames) {
#ifndef ZV_HAVE_EBUR128
    (void)path;
    (void)block_frames;
    return failed(text("log_loudness_meter_missing"));
#else
    SoundReader reader;
    if (!reader.open(path)) return unreadable(reader.error());
    const int channels = reader.channels();
    const int rate = reader.sample_rate();
    if (channels <= 0 || rate <= 0) return failed("no audio stream");

    // libebur128 takes the integrated loudness and the range; the true peak
    // comes from the same interpolator computed a block at a time, which
    // costs a fraction of the library's sample-by-sample loop.
    Ebur128 meter(ebur128_init(static_cast<unsigned>(channels), static_cast<unsigned long>(rate),
                               EBUR128_MODE_I | EBUR128_MODE_LRA));
    if (!meter) return failed("loudness meter could not be set up");
    TruePeakMeter true_peak_meter(channels, rate);
    LevelTrace trace(rate, channels);
    const LevelMeter& levels = trace.meter();

    // A block size of zero would leave the buffer empty and nothing could be read, so it counts as
    // one frame.
    block_frames = std::max<std::size_t>(block_frames, 1);
    std::vector<float> block(block_frames * static_cast<std::size_t>(channels));
    // The RMS of the mono mix as compute_rms_stream takes it (up to its first
    // short read), so that the output's RMS check needs no read of its own.
    double mono_total = 0.0;
    std::size_t mono_count = 0;
    bool mono_done = false;
    ReadAhead ahead(reader, block_frames);
    for (;;) {
        const std::size_t got = ahead.next(block);
        if (got == 0) break;
        true_peak_meter.add(block.data(), got);
        if (ebur128_add_frames_float(meter.get(), block.data(), got) != EBUR128_SUCCESS)
            return failed("out of memory while measuring loudness");
        trace.add(block.data(), got);
        if (!mono_done) {
            for (float v : mono_mix(block, channels)) mono_total += static_cast<double>(v) * v;
            mono_count += got;
            mono_done = got < block_frames;
        }
    }
    // The loop ends on zero frames both at the end of the file and after a read error, so the
    // error has to be checked before any figure is taken; otherwise part of a file would be
    // reported as the whole.
    if (!ahead.error().empty()) return unreadable(ahead.error());
    // A file without samples is a failure, while a silent one goes on and gets levels of -inf.
    // This return also keeps the mono RMS below from dividing by zero.
    if (levels.frames() == 0) return failed("the file holds no samples");

    LoudnessFigures f;
    double lufs = 0.0, lra = 0.0;
    if (ebur128_loudness_global(meter.get(), &lufs) != EBUR128_SUCCESS ||
        ebur128_loudness_range(meter.get(), &lra) != EBUR128_SUCCESS)
        return failed("loudness could not be computed");
    // libebur128 reports silence as -HUGE_VAL; keep it a plain -inf.
    f.integrated_lufs = std::isfinite(lufs) ? lufs : -std::numeric_limits<double>::infinity();
    // Unlike the loudness, a range that is not finite becomes 0, so the report shows 0.00 for it
    // and not an empty cell.
    f.loudness_range_lu = std::isfinite(lra) ? lra : 0.0;
    f.true_peak_dbtp = amplitude_db(true_peak_meter.peak());
    f.rms_dbfs = levels.rms_dbfs();
    f.sample_peak_dbfs = levels.sample_peak_dbfs();
    f.noise_floor_dbfs = levels.noise_floor_dbfs();
    LoudnessMeasurement m{f, {}, std::sqrt(mono_total / static_cast<double>(mono_count))};
    // Both lengths are kept, the reader's own and the count of frames that really arrived, so that
    // a difference between them can be seen.
    m.stated_frames = reader.frames();
    m.read_frames = static_cast<std::int64_t>(levels.frames());
    // The curve is shared and constant, so copies of the measurement point to one curve and do not
    // duplicate its vectors.
    m.curve = std::make_shared<const LevelCurve>(trace.curve());
    return m;
#endif
}

}  // namespace

// Exceptions, such as a failed allocation, end here as an ordinary failure with its message. Such
// a result is not marked unreadable, even when the exception came up while reading.
LoudnessMeasurement measure_output_loudness(const std::string& path, std::size_t block_frames) {
    try {
        return measure(path, block_frames);
    } catch (const std::exception& e) {
        return failed(e.what());
    } catch (...) {
        return failed("unknown failure while measuring loudness");
    }
}

// The quiet-window search uses windows of half a second that start a tenth of a second apart:
// 22050 and 4410 frames at 44100 Hz. Both are at least 1, so the ring is never empty. The ring
// takes its size from window_, which therefore has to be declared before it.
LevelMeter::LevelMeter(int sample_rate, int channels)
    : channels_(std::max(channels, 1)),
      window_(static_cast<std::size_t>(std::max(1L, std::lround(0.5 * sample_rate)))),
      step_(static_cast<std::size_t>(std::max(1L, std::lround(0.1 * sample_rate)))),
      ring_(window_, 0.0) {}

// Each frame enters the ring as one energy summed over its channels, overwriting the oldest. All
// state carries over between calls, so the figures do not depend on how the stream is cut into
// blocks.
void LevelMeter::add(const float* interleaved, std::size_t frames) {
    for (std::size_t i = 0; i < frames; ++i) {
        double energy = 0.0;
        for (int c = 0; c < channels_; ++c) {
            const double x = interleaved[i * channels_ + c];
            energy += x * x;
            peak_ = std::max(peak_, std::abs(x));
        }
        total_energy_ += energy;
        ring_[ring_pos_] = energy;
        if (++ring_pos_ == window_) ring_pos_ = 0;
        ++frames_;
        // A window ends here when it started on a step boundary. Summing the
        // ring afresh (rather than keeping a running sum) keeps a long quiet
        // stretch after loud speech exact.
        if (frames_ >= window_ && --until_window_end_ == 0) {
            until_window_end_ = step_;
            const double sum = window_energy();
            // A negative value means that no window has been completed yet; real energies are
            // never below zero.
            if (quietest_window_energy_ < 0.0 || sum < quietest_window_energy_) quietest_window_energy_ = sum;
        }
    }
}

// The ring's sum in four independent chains, which the processor can add
// side by side.
double LevelMeter::window_energy() const {
    // Floating-point additions in one chain must wait for each other, which is why there are four.
    // With 22050 values the first loop takes 5512 groups of four and the last two values go to
    // lane 0.
    double lane[4] = {0.0, 0.0, 0.0, 0.0};
    std::size_t i = 0;
    for (; i + 4 <= ring_.size(); i += 4)
        for (std::size_t k = 0; k < 4; ++k) lane[k] += ring_[i + k];
    for (; i < ring_.size(); ++i) lane[0] += ring_[i];
    return (lane[0] + lane[1]) + (lane[2] + lane[3]);
}

double LevelMeter::rms_dbfs() const {
    // An empty stream gives -inf here, where the division below would give NaN.
    if (frames_ == 0) return power_db(0.0);
    return power_db(total_energy_ / (static_cast<double>(frames_) * channels_));
}

double LevelMeter::sample_peak_dbfs() const { return amplitude_db(peak_); }

double LevelMeter::noise_floor_dbfs() const {
    // A stream shorter than one window has no quietest window, so its overall RMS stands in for
    // the floor.
    if (quietest_window_energy_ < 0.0) return rms_dbfs();
    return power_db(quietest_window_energy_ / (static_cast<double>(window_) * channels_));
}

// The comparisons are written as negations so that a NaN figure counts as a miss and cannot slip
// through. Digital silence, at -inf, misses the lower RMS bound but meets the peak and noise
// limits. The two RMS misses exclude each other, so a file has at most three. The distance is
// absolute: a peak of -1.5 against a bound of -3 misses by 1.5.
AudiobookCheck check_audiobook_limits(const LoudnessFigures& f) {
    AudiobookCheck check;
    auto miss = [&](AudiobookLimit limit, double measured, double bound) {
        check.misses.push_back({limit, measured, bound, std::abs(measured - bound)});
    };
    if (!(f.rms_dbfs >= AUDIOBOOK_RMS_MIN_DBFS))
        miss(AudiobookLimit::RmsTooLow, f.rms_dbfs, AUDIOBOOK_RMS_MIN_DBFS);
    else if (f.rms_dbfs > AUDIOBOOK_RMS_MAX_DBFS)
        miss(AudiobookLimit::RmsTooHigh, f.rms_dbfs, AUDIOBOOK_RMS_MAX_DBFS);
    if (!(f.sample_peak_dbfs <= AUDIOBOOK_PEAK_MAX_DBFS))
        miss(AudiobookLimit::PeakTooHigh, f.sample_peak_dbfs, AUDIOBOOK_PEAK_MAX_DBFS);
    if (!(f.noise_floor_dbfs <= AUDIOBOOK_NOISE_FLOOR_MAX_DBFS)) {
        miss(AudiobookLimit::NoiseTooHigh, f.noise_floor_dbfs, AUDIOBOOK_NOISE_FLOOR_MAX_DBFS);
        // When even the quietest half second lies within NO_PAUSE_GAP_DB of the overall RMS, the
        // recording has no real pause, and the floor measured is the programme itself more than
        // its background noise.
        check.misses.back().no_pause = f.noise_floor_dbfs > f.rms_dbfs - NO_PAUSE_GAP_DB;
    }
    return check;
}

std::string describe_misses(const AudiobookCheck& check) {
    std::string out;
    for (const LimitMiss& m : check.misses) {
        const char* key = "log_audiobook_miss_noise";
        switch (m.limit) {
            case AudiobookLimit::RmsTooLow: key = "log_audiobook_miss_rms_low"; break;
            case AudiobookLimit::RmsTooHigh: key = "log_audiobook_miss_rms_high"; break;
            case AudiobookLimit::PeakTooHigh: key = "log_audiobook_miss_peak"; break;
            case AudiobookLimit::NoiseTooHigh: key = "log_audiobook_miss_noise"; break;
        }
        if (!out.empty()) out += "; ";
        out += text(key, {{"value", m.measured_db}, {"by", m.by_db}, {"limit", m.limit_db}});
        if (m.no_pause) out += " (" + text("log_audiobook_miss_no_pause") + ")";
    }
    return out;
}

// Quotes a value only when it holds a comma, a quote or a line break, and doubles the quotes
// inside: say "hi", now becomes "say ""hi"", now".
std::string csv_field(std::string_view value) {
    if (value.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(value);
    std::string out = "\"";
    for (char c : value) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + '"';
}

namespace {

// A figure with two decimals whatever the locale.
std::string csv_number(double value) {
    char buf[64];
    // -19.456 becomes -19.46. A value too long for the buffer gives an empty cell; infinities
    // would be written as words, so the caller filters them out first.
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 2);
    return ec == std::errc() ? std::string(buf, end) : std::string();
}

}  // namespace

void append_csv_row(std::string& out, const std::vector<std::string>& cells) {
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (i) out += ',';
        out += csv_field(cells[i]);
    }
    out += "\r\n";
}

// Rows follow the queue's order, and results are matched to it by path. A file without a result
// still gets its row; if a path occurs twice in the results, the later one is used.
std::string loudness_report_csv(const std::vector<FileEntry>& queue, const std::vector<FileResult>& results,
                                const ReportShares* shares) {
    std::map<std::string, const FileResult*> by_path;
    for (const FileResult& r : results) by_path[r.path] = &r;
    std::string out;
    static const char* const figure_columns[] = {"integrated_lufs", "loudness_range_lu", "true_peak_dbtp",
                                                 "rms_dbfs",        "sample_peak_dbfs",  "noise_floor_dbfs"};
    std::vector<std::string> header{"path",     "status",           "output",           "integrated_lufs",
                                    "loudness_range_lu", "true_peak_dbtp", "rms_dbfs", "sample_peak_dbfs",
                                    "noise_floor_dbfs",  "audiobook_check", "missed_limits", "note"};
    if (shares) header.push_back("shard");
    append_csv_row(out, header);
    for (const FileEntry& entry : queue) {
        std::string label;
        if (shares) {
            auto it = shares->label.find(entry.path);
            // A path with no label gets an empty one, so it is listed as another share's file
            // unless this share's own label is empty too.
            label = it == shares->label.end() ? std::string() : it->second;
            if (label != shares->own) {
                // Another share's file: named, so that the report lists the whole run.
                std::vector<std::string> row{entry.path};
                // The path and eleven empty cells fill the twelve common columns, which puts the
                // label under "shard".
                row.resize(12);
                row.push_back(label);
                append_csv_row(out, row);
                continue;
            }
        }
        std::vector<std::string> row{entry.path, display_status(entry.status)};
        const auto found = by_path.find(entry.path);
        std::string note;
        if (found != by_path.end()) {
            const FileResult& r = *found->second;
            note = r.note;
            row.push_back(r.output_path);
            if (r.loudness) {
                const LoudnessFigures& f = *r.loudness;
                // A figure a meter cannot give (the loudness of a file shorter
                // than one 0.4 s gating block, the floor of digital silence)
                // leaves its cell empty, and the note names it.
                std::string unmeasured;
                std::size_t column = 0;
                // The values must stay in the order of figure_columns and of the header, since
                // column only counts along; a swapped pair would put figures under the wrong
                // heading and name the wrong one in the note.
                for (double v : {f.integrated_lufs, f.loudness_range_lu, f.true_peak_dbtp, f.rms_dbfs,
                                 f.sample_peak_dbfs, f.noise_floor_dbfs}) {
                    const bool finite = std::isfinite(v);
                    row.push_back(finite ? csv_number(v) : std::string());
                    if (!finite) unmeasured += (unmeasured.empty() ? "" : ", ") + std::string(figure_columns[column]);
                    ++column;
                }
                if (!unmeasured.empty()) {
                    const std::string why = text("note_not_measured", {{"what", unmeasured}});
                    note = note.empty() ? why : note + "; " + why;
                }
                // The verdict uses the unrounded figures, so a cell can look right and still fail:
                // a peak of -2.996 is written as -3.00 but lies above a limit of -3.
                const AudiobookCheck check = check_audiobook_limits(f);
                row.push_back(check.passes() ? "pass" : "fail");
                row.push_back(describe_misses(check));
            }
        }
        // Pads shorter rows so that the note always lands in the twelfth column: an entry without
        // a result has 2 cells so far, one without figures 3, a measured one all 11.
        row.resize(11);
        row.push_back(note);
        if (shares) row.push_back(label);
        append_csv_row(out, row);
    }
    return out;
}

// Depends on the same macro as measure, so false means that every measurement will fail with the
// missing-meter message.
bool loudness_meter_available() {
#ifdef ZV_HAVE_EBUR128
    return true;
#else
    return false;
#endif
}

// Gives one line with the error when there are no figures, otherwise two: the figures, then the
// audiobook verdict.
std::vector<std::string> loudness_log_lines(const LoudnessMeasurement& measurement) {
    if (!measurement.figures) return {text("log_output_loudness_error", {{"e", measurement.error}})};
    const LoudnessFigures& f = *measurement.figures;
    std::vector<std::string> lines{text("log_output_loudness", {{"lufs", f.integrated_lufs},
                                                                {"lra", f.loudness_range_lu},
                                                                {"tp", f.true_peak_dbtp},
                                                                {"rms", f.rms_dbfs},
                                                                {"peak", f.sample_peak_dbfs},
                                                                {"floor", f.noise_floor_dbfs}})};
    const AudiobookCheck check = check_audiobook_limits(f);
    lines.push_back(check.passes() ? text("log_audiobook_check_pass")
                                   : text("log_audiobook_check_fail", {{"misses", describe_misses(check)}}));
    return lines;
}

}  // namespace zv
