// What a mastering engineer and an audio-book distributor measure on a
// finished output file, and whether the file meets the distributor's limits.
//
// Loudness per ITU-R BS.1770 / EBU R128: the integrated loudness and the
// loudness range come from libebur128, the true peak from TruePeakMeter
// (libebur128's interpolator, computed a block at a time). The distributor
// figures are plain sample statistics: the RMS of every sample of every
// channel together, the largest absolute sample, and the noise floor, the
// RMS of the quietest half-second window when windows start every tenth of a
// second. All levels are relative
// to full scale 1.0, so a full-scale sine has an RMS of -3.01 dBFS.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/session.h"

namespace zv {

struct LevelCurve;

// The limits of a typical audio-book distributor's check (inclusive).
inline constexpr double AUDIOBOOK_RMS_MIN_DBFS = -23.0;
inline constexpr double AUDIOBOOK_RMS_MAX_DBFS = -18.0;
inline constexpr double AUDIOBOOK_PEAK_MAX_DBFS = -3.0;
inline constexpr double AUDIOBOOK_NOISE_FLOOR_MAX_DBFS = -60.0;

/// The figures of one file, or why they could not be measured.
struct LoudnessMeasurement {
    std::optional<LoudnessFigures> figures;
    std::string error;  // set when `figures` is empty
    /// The RMS of the mono mix, exactly as compute_rms_stream gives it, when
    /// the figures were measured.
    std::optional<double> mono_rms;
    /// Set when the file could not be opened or a read failed partway.
    bool unreadable = false;
    /// The frames the file states it holds, and the frames read from it: a
    /// file that reads shorter than it states is cut off.
    std::int64_t stated_frames = 0;
    std::int64_t read_frames = 0;
    /// The level over time (encode/level_trace.h), when the figures were measured.
    std::shared_ptr<const LevelCurve> curve = {};
};

/// Reads the file at `path` (MP3, WAV or FLAC) once, `block_frames` frames at
/// a time, and measures all six figures. Never throws. Silence gives -inf for
/// the levels it has no energy for.
LoudnessMeasurement measure_output_loudness(const std::string& path, std::size_t block_frames = 65536);

/// The distributor figures of an interleaved stream fed block by block.
/// Memory stays at one half-second window whatever the length.
class LevelMeter {
public:
    LevelMeter(int sample_rate, int channels);

    void add(const float* interleaved, std::size_t frames);

    std::size_t frames() const { return frames_; }
    double rms_dbfs() const;
    double sample_peak_dbfs() const;
    /// The quietest window's RMS; the whole stream's RMS when it is shorter
    /// than one window.
    double noise_floor_dbfs() const;

private:
    double window_energy() const;

    int channels_;
    std::size_t window_;  // frames in one window
    std::size_t step_;    // frames between window starts
    std::vector<double> ring_;  // energy of each of the last `window_` frames, summed over channels
    std::size_t ring_pos_ = 0;  // where the next frame's energy goes
    std::size_t until_window_end_ = 1;  // frames until the next window ends, once the first has
    std::size_t frames_ = 0;
    double total_energy_ = 0.0;
    double peak_ = 0.0;
    double quietest_window_energy_ = -1.0;  // < 0 until the first full window
};

/// One distributor limit a file missed.
enum class AudiobookLimit { RmsTooLow, RmsTooHigh, PeakTooHigh, NoiseTooHigh };

struct LimitMiss {
    AudiobookLimit limit;
    double measured_db;  // the file's figure
    double limit_db;     // the bound it crossed
    double by_db;        // how far past the bound, always positive
    /// The noise floor only: the quietest half second is within
    /// NO_PAUSE_GAP_DB of the whole recording's RMS, so it holds speech (no
    /// pause of half a second anywhere) and no room tone can be measured.
    bool no_pause = false;
};

/// How close to the RMS the quietest half second may come before it counts
/// as speech rather than a pause.
inline constexpr double NO_PAUSE_GAP_DB = 10.0;

struct AudiobookCheck {
    std::vector<LimitMiss> misses;  // in the order RMS, peak, noise floor
    bool passes() const { return misses.empty(); }
};

/// The distributor's pass rule: RMS from -23 to -18 dBFS, sample peak at most
/// -3 dBFS, noise floor at most -60 dBFS, all bounds included.
AudiobookCheck check_audiobook_limits(const LoudnessFigures& figures);

/// The missed limits in words, each with the figure and how far past the
/// bound it lies, joined by "; " ("" when the file passes).
std::string describe_misses(const AudiobookCheck& check);

/// One CSV field: quoted, with its quotes doubled, when it holds a comma, a
/// quote or a line break.
std::string csv_field(std::string_view value);

/// One CSV row of those fields, ended by CRLF, appended to `out`.
void append_csv_row(std::string& out, const std::vector<std::string>& cells);

/// The loudness report of a run as CSV text (RFC 4180, CRLF line ends): a
/// header, then one row per queued file in queue order with its path, its
/// status as shown, its output, the six figures (two decimals, empty when not
/// measured), "pass" or "fail", and the missed limits in words. A file the
/// run took no result for has only its path and status.
/// A share of a split run: the share column's text ("K/N") of every queued
/// file by its path, and this process's own text.
struct ReportShares {
    std::map<std::string, std::string> label;
    std::string own;
};

/// With `shares`, the report of one share: a last column "shard", and every
/// file of the run in queue order, those of other shares with their path and
/// their share only (an empty status), so that each share's report lists the
/// whole run.
std::string loudness_report_csv(const std::vector<FileEntry>& queue, const std::vector<FileResult>& results,
                                const ReportShares* shares = nullptr);

/// The shard reports merged into one, as `merge_shard_reports` gives it.
struct MergedReport {
    std::string csv;                       // empty when `error` is set
    std::size_t files = 0;                 // lines of the run
    std::vector<std::string> missing;      // paths no share reported
    std::vector<std::string> missing_shares;  // their shares ("K/N"), each once, in queue order
    std::string error;                     // why the reports cannot be merged
};

/// Merges the reports of the shares of one run (name and CSV text of each):
/// one line per file of the run in queue order, the line of the share that
/// reported it (a later report wins over an earlier one), and for a file no
/// share reported its path, `missing_status` and its share. Reports that are
/// no shard reports or list other files than the first are an error.
MergedReport merge_shard_reports(const std::vector<std::pair<std::string, std::string>>& reports,
                                 const std::string& missing_status);

/// Whether this build measures loudness at all (it was built with the
/// loudness meter). Without it every measurement fails with
/// "log_loudness_meter_missing", and the run's report says so once.
bool loudness_meter_available();

/// The log lines for one output: its figures and the check's outcome, or the
/// one line saying why it could not be measured.
std::vector<std::string> loudness_log_lines(const LoudnessMeasurement& measurement);

}  // namespace zv
