// The state the window owns and the core reads.
//
// The window (or the batch tool, or a test) owns one `Session` and implements
// `ControlPort` (config/control_port.h). Core code on worker threads reads the
// session under `lock` and never touches a control.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "config/config.h"
#include "config/control_port.h"

namespace zv {

// Canonical file statuses (shown translated, stored in Serbian).
inline constexpr const char* STATUS_WAITING = "Čeka";
inline constexpr const char* STATUS_DONE = "Gotovo";
inline constexpr const char* STATUS_SKIPPED = "Preskočeno";
inline constexpr const char* STATUS_ERROR = "Greška";
inline constexpr const char* STATUS_CANCELLED = "Otkazano";
/// A file the run did not start because it was stopped first.
inline constexpr const char* STATUS_NOT_STARTED = "Nije započeto";
/// A file a worker is processing now.
inline constexpr const char* STATUS_RUNNING = "Obrađuje se";

/// Loudness and levels measured on a written output file (encode/loudness.h).
struct LoudnessFigures {
    double integrated_lufs = 0.0;    // BS.1770 gated loudness
    double loudness_range_lu = 0.0;  // EBU R128 loudness range
    double true_peak_dbtp = 0.0;
    double rms_dbfs = 0.0;           // every sample of every channel together
    double sample_peak_dbfs = 0.0;
    double noise_floor_dbfs = 0.0;   // RMS of the quietest half-second window
};

/// One row of the input queue: an absolute source path and a canonical
/// status, with what the last run learnt of the file.
struct FileEntry {
    std::string path;
    std::string status = STATUS_WAITING;
    /// While running: the share of its work done, in whole percent.
    int percent = 0;
    /// The source's length, once a run has read it.
    std::optional<double> duration_seconds = {};
    /// The output's figures, which the audio-book check judges.
    std::optional<LoudnessFigures> loudness = {};
};

struct LevelCurve;         // encode/level_trace.h
struct FileReportDetails;  // batch/file_details.h

/// The outcome of one file: its queued path, a canonical status and a message.
struct FileResult {
    std::string path;
    std::string status;
    std::string message;
    /// The output file written for it; empty when none was written.
    std::string output_path = {};
    /// The output's figures, when it was written and could be measured.
    std::optional<LoudnessFigures> loudness = {};
    /// What the report says of the file beside its status (a source that
    /// decoded shorter than its header states); empty for most.
    std::string note = {};
    /// The output's level over time, read back with its figures.
    std::shared_ptr<const LevelCurve> output_levels = {};
    /// What the pipeline learnt and decided on the way, for the run's report.
    std::shared_ptr<const FileReportDetails> details = {};
};

/// Preview files awaiting deletion, with a mutex of their own.
struct PreviewFiles {
    std::mutex mutex;
    std::set<std::string> paths;

    /// Deletes every listed file that still exists and empties the set.
    void delete_all();
};

/// The window's state fields that outlive its controls. Everything but the
/// two flags and `cpu_count` is guarded by `lock`.
struct Session {
    std::mutex lock;

    Config config;
    std::vector<FileEntry> files;
    std::string output_folder;
    std::set<std::string> added_roots;
    std::set<std::string> added_files;
    std::set<std::string> copied_roots;
    /// The non-audio copies made since the program started: target path ->
    /// the source that took it, so a second root of the same name never
    /// takes another root's copy.
    std::map<std::string, std::string> copied_files;

    // The run-time values behind the seven sliders and the format list.
    int denoise_strength = slider_figures(SliderRole::Denoise).fallback;
    int peak_target = slider_figures(SliderRole::Peak).fallback;
    int rms_target_ui = slider_figures(SliderRole::RmsTarget).fallback;
    int analysis_rms_thresh_ui = slider_figures(SliderRole::AnalysisRms).fallback;
    double analysis_snr_thresh_db = slider_figures(SliderRole::AnalysisSnr).fallback;
    int analysis_seconds = slider_figures(SliderRole::AnalysisSeconds).fallback;
    int max_workers_ui = slider_figures(SliderRole::MaxWorkers).fallback;
    int cpu_count = 4;
    std::string selected_format = "mp3";

    /// The output folder and format of the run under way, from the settings
    /// snapshot it started with. While set, the output layout reads these
    /// rather than the live fields above, so a folder or format chosen during
    /// a run applies to the next one and never splits this one.
    struct RunOutput {
        std::string folder;
        std::string format;
    };
    std::optional<RunOutput> run_output;

    std::atomic<bool> processing{false};
    std::atomic<bool> cancel_requested{false};
    /// A second stop: the files still running stop at their next block.
    std::atomic<bool> cancel_running{false};

    PreviewFiles preview_files;

    /// A run split across processes (batch/shards.h): this process runs only
    /// its share of the queued files and of the files copied along.
    struct RunShare {
        bool split = false;             // false: the whole queue, roots copied whole
        std::set<std::string> files;    // queued files of the share
        std::set<std::string> copies;   // copied-along source files of the share
        std::set<std::string> roots;    // roots whose files are copied along

        /// Whether the queued file `path` is this process's to run.
        bool owns(const std::string& path) const { return !split || files.count(path) > 0; }
    } share;

    /// Sets the fields from a freshly loaded `config` as start-up does.
    void init_from_config(Config cfg);
};

/// save_ui_to_config: copies control values into the fields and `config`
/// (it does not write config.json). Takes `session.lock` itself.
void save_ui_to_config(Session& session, const ControlValues& controls);

/// The read-back a run, a preview and analyse-all start with: read the
/// controls through the port and copy them into the session. Gives false
/// when the controls could not be read.
bool read_back_controls(Session& session, ControlPort& port);

/// The settings one piece of work runs with, taken once when it starts: the
/// configuration, with the run-time values behind the sliders and the format
/// list written into it. Nothing that happens to the controls afterwards
/// (the plan suggestions among it) changes what the work does.
Config settings_snapshot(Session& session);

}  // namespace zv
