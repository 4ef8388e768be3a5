// The port through which the core reaches the window's controls: read them
// back, post a log line, post a control update. The window, the batch tool
// and the tests each implement it; nothing behind it needs a display.
#pragma once

#include <optional>
#include <string>
#include <variant>

#include "config/slider_ranges.h"

namespace zv {

/// What the controls hold, as save_ui_to_config reads them back.
struct ControlValues {
    bool save_originals = false;
    bool denoise = false;
    bool peak_normalize = false;
    bool dark_mode = false;
    std::string preset_text;   // the loudness list's shown text ("" when none)
    std::string eq_text;       // the EQ list's shown text ("" when none)
    std::string format_text;   // the format list's shown text
    std::string denoise_mode_text;  // the denoise-mode list's item ("" when none)
    int slider_denoise = slider_figures(SliderRole::Denoise).default_value;
    int slider_peak = slider_figures(SliderRole::Peak).default_value;
    int slider_rms_target = slider_figures(SliderRole::RmsTarget).default_value;
    int slider_analysis_rms = slider_figures(SliderRole::AnalysisRms).default_value;
    int slider_analysis_snr = slider_figures(SliderRole::AnalysisSnr).default_value;
    int slider_analysis_seconds = slider_figures(SliderRole::AnalysisSeconds).default_value;
};

// Control updates the core posts to the window. They name a control by its
// role, so they find the right control even after the window was rebuilt.
enum class ChoiceRole { Preset, Eq, DenoiseMode, Format };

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
/// A run (processing, analyse-all or the test preview) began or ended; the
/// commands that would start another are unavailable while one runs.
struct SetRunning { bool running; };

/// The run's report with pictures: the file written, or empty when the run
/// wrote none; the command that opens it follows.
struct SetReport { std::string path; };

using ControlUpdate =
    std::variant<SelectChoice, SetSlider, SetFileStatus, SetProgress, RefreshFileList, SetRunning, SetReport>;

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

}  // namespace zv
