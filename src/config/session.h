// The state the window owns and the core reads, and the port through which
// the core reaches the window's controls.
//
// The window (or the batch tool, or a test) owns one `Session` and implements
// `ControlPort`. Core code on worker threads reads the session under `lock`
// and never touches a control: it asks the port to read the controls back,
// and posts log lines and control updates through it.
#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "config/config.h"

namespace zv {

// Canonical file statuses (shown translated, stored in Serbian).
inline constexpr const char* STATUS_WAITING = "Čeka";
inline constexpr const char* STATUS_DONE = "Gotovo";
inline constexpr const char* STATUS_SKIPPED = "Preskočeno";
inline constexpr const char* STATUS_ERROR = "Greška";
inline constexpr const char* STATUS_CANCELLED = "Otkazano";

/// One row of the input queue: an absolute source path and a canonical status.
struct FileEntry {
    std::string path;
    std::string status = STATUS_WAITING;
};

/// Loudness and levels measured on a written output file (encode/loudness.h).
struct LoudnessFigures {
    double integrated_lufs = 0.0;    // BS.1770 gated loudness
    double loudness_range_lu = 0.0;  // EBU R128 loudness range
    double true_peak_dbtp = 0.0;
    double rms_dbfs = 0.0;           // every sample of every channel together
    double sample_peak_dbfs = 0.0;
    double noise_floor_dbfs = 0.0;   // RMS of the quietest half-second window
};

/// The outcome of one file: its queued path, a canonical status and a message.
struct FileResult {
    std::string path;
    std::string status;
    std::string message;
    /// The output file written for it; empty when none was written.
    std::string output_path = {};
    /// The output's figures, when it was written and could be measured.
    std::optional<LoudnessFigures> loudness = {};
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

    // The run-time values behind the seven sliders and the format list.
    int denoise_strength = 50;
    int peak_target = 99;
    int rms_target_ui = 18;
    int analysis_rms_thresh_ui = 10;
    double analysis_snr_thresh_db = 18.0;
    int analysis_seconds = 6;
    int max_workers_ui = 1;
    int cpu_count = 4;
    std::string selected_format = "mp3";

    std::atomic<bool> processing{false};
    std::atomic<bool> cancel_requested{false};

    PreviewFiles preview_files;

    /// Sets the fields from a freshly loaded `config` as start-up does.
    void init_from_config(Config cfg);
};

/// What the controls hold, as save_ui_to_config reads them back.
struct ControlValues {
    bool save_originals = false;
    bool denoise = false;
    bool peak_normalize = false;
    bool dark_mode = false;
    std::string preset_text;   // the loudness list's shown text ("" when none)
    std::string eq_text;       // the EQ list's shown text ("" when none)
    std::string format_text;   // the format list's shown text
    int slider_denoise = 50;
    int slider_peak = 99;
    int slider_rms_target = 18;
    int slider_analysis_rms = 14;
    int slider_analysis_snr = 14;
    int slider_analysis_seconds = 20;
};

/// save_ui_to_config: copies control values into the fields and `config`
/// (it does not write config.json). Takes `session.lock` itself.
void save_ui_to_config(Session& session, const ControlValues& controls);

// Control updates the core posts to the window. They name a control by its
// role, so they find the right control even after the window was rebuilt.
enum class ChoiceRole { Preset, Eq, DenoiseMode, Format };
enum class SliderRole { Denoise, Peak, RmsTarget, AnalysisRms, AnalysisSnr, AnalysisSeconds, MaxWorkers };

/// Select `text` in a choice list. When the list lacks it, the selection
/// stays as it was, or, with `fallback_to_first`, the list's first item is
/// selected (the plan suggestions ask for that).
struct SelectChoice {
    ChoiceRole role;
    std::string text;
    bool fallback_to_first = false;
};
/// Move a slider without its field, and refresh its label from `value`.
struct SetSlider { SliderRole role; int value; };
/// Show a file's status in the queue list (found by its path).
struct SetFileStatus { std::string path; std::string status; };
/// Move the progress bar; `name` is its window name (an empty name leaves the
/// name as it is), `label` the text beside it.
struct SetProgress { int percent; std::string name; std::string label; };
/// Fill the file list again from the queue.
struct RefreshFileList {};

using ControlUpdate = std::variant<SelectChoice, SetSlider, SetFileStatus, SetProgress, RefreshFileList>;

/// What the core asks of the window's controls. Every call may come from any
/// thread; the window hands it to the UI thread.
class ControlPort {
public:
    virtual ~ControlPort() = default;

    /// Reads the controls (from the UI thread; the caller waits, holding no
    /// lock). nullopt when there are no controls any more.
    virtual std::optional<ControlValues> read_controls() = 0;
    /// Appends one log line (the window stamps it when it shows it).
    virtual void post_log(const std::string& text) = 0;
    /// Applies one control update, in the order posted.
    virtual void post_update(ControlUpdate update) = 0;
};

/// The read-back every plan, preview, analyse-all and run starts with:
/// read the controls through the port and copy them into the session.
/// Gives false when the controls could not be read.
bool read_back_controls(Session& session, ControlPort& port);

}  // namespace zv
