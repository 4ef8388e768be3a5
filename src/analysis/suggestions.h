// The plan's suggestions shown in the controls: profile choices and sliders
// moved to values derived from the plan and its analysis.
#pragma once

#include <string>
#include <vector>

#include "analysis/metrics.h"
#include "config/session.h"

namespace zv {

/// The window's run-time values the suggestions start from.
struct SuggestionBasis {
    int rms_target_ui = 18;
    int peak_target = 99;
    int denoise_strength = 50;
    int analysis_rms_thresh_ui = 14;
    double analysis_snr_thresh_db = 14.0;
    int analysis_seconds = 20;
    int max_workers_ui = 1;
    int cpu_count = 1;
    std::string denoise_mode = "wiener";  // the configuration's denoise_mode
};

/// The control updates for `plan`, in the order the window applies them: EQ
/// and preset choices, RMS target, peak and denoise sliders, denoise mode,
/// analysis RMS threshold, SNR threshold, seconds and workers sliders.
/// The two profile choices carry the display names (translated_name) with
/// `fallback_to_first` set: only the window knows the lists' items, so it
/// selects the first item when the name is not among them. Empty when the
/// values cannot be computed.
std::vector<ControlUpdate> plan_suggestions(const Plan& plan, const SuggestionBasis& basis);

/// apply_plan_to_ui: reads the basis under `session.lock` and posts the
/// updates through `port`. Changes neither the session's fields nor the
/// configuration (they follow at the next read-back). Never throws.
void apply_plan_to_ui(Session& session, ControlPort& port, const Plan& plan);

/// The control updates that show the user's own settings again (the
/// session's slider fields and the configuration's profile names and
/// denoise mode), as a run ends after showing its plans.
std::vector<ControlUpdate> user_settings_updates(Session& session);

}  // namespace zv
