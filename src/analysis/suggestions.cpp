/*
 * Turns a finished plan, or the user's stored settings, into a list of updates for the window's
 * controls. Both paths first copy the needed session values under the session's lock, then build
 * the list from that copy. For a plan, small threshold rules derive targets from the measured
 * level, peak and SNR, and fall back to the user's current value where no rule applies. The
 * updates of a plan are posted one by one through the control port, after the lock is released.
 */
#include "analysis/suggestions.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "config/slider_ranges.h"
#include "localisation/names.h"

namespace zv {

namespace {

/// RMS target in percent: 30 - 100 r as ((0.18 - r) / 0.18) * 18 + 12,
/// clamped to 5..30 and truncated (r = 0.2 gives 9, not 10).
int suggested_rms_target(double rms, int current) {
    // Worked example: rms 0.125 gives 17.5, which ends as 17; silence gives 30, the upper limit.
    // The finite check must come before the cast, because converting NaN to int is undefined.
    double v = ((0.18 - rms) / 0.18) * 18 + 12;
    if (!std::isfinite(v)) return current;
    const SliderRange range = slider_range(SliderRole::RmsTarget, 1);
    return static_cast<int>(std::clamp(v, static_cast<double>(range.min), static_cast<double>(range.max)));
}

int suggested_peak_target(double peak, int current) {
    // The limits are strict: 0.95 gives 90 and 0.85 gives 92, while exactly 0.8 keeps the current
    // value, clamped to the slider.
    if (peak > 0.9) return 90;
    if (peak > 0.8) return 92;
    return slider_range(SliderRole::Peak, 1).clamp(current);
}

int suggested_denoise_strength(double snr_db, int current) {
    // The first match wins, so the limits must stay in rising order: 4.9 dB gives 85, 5 dB gives
    // 65, and from 25 dB the current strength stands.
    if (snr_db < 5) return 85;
    if (snr_db < 15) return 65;
    if (snr_db < 25) return 45;
    return current;
}

// Rounds down for negative sums too, where plain division would round toward zero: 27 gives 13,
// and -3 gives -2 rather than -1.
int floor_half(long long sum) { return static_cast<int>(sum >= 0 ? sum / 2 : -((-sum + 1) / 2)); }

/// A real truncated toward zero; nothing when it is not finite.
std::optional<int> truncated(double v) {
    if (!std::isfinite(v)) return std::nullopt;
    // The limit of two billion keeps the cast within int for huge finite values; 14.9 simply
    // becomes 14.
    return static_cast<int>(std::clamp(std::trunc(v), -2.0e9, 2.0e9));
}

}  // namespace

std::vector<ControlUpdate> plan_suggestions(const Plan& plan, const SuggestionBasis& b) {
    const double rms = plan.metrics ? plan.metrics->rms : 0.0;
    const double peak = plan.metrics ? plan.metrics->peak : 0.0;
    const double snr = plan.metrics ? plan.metrics->snr_db : 100.0;

    const int rms_target = suggested_rms_target(rms, b.rms_target_ui);
    const int peak_target = suggested_peak_target(peak, b.peak_target);
    const int denoise = suggested_denoise_strength(snr, b.denoise_strength);
    const std::string mode = plan.apply_denoise ? "hybrid" : b.denoise_mode;
    // Moves the threshold halfway from the user's value to the new target: target 17 and threshold
    // 10 give 13, before the slider's clamp. The sum is widened first so that it cannot overflow
    // int.
    const int rms_threshold = slider_range(SliderRole::AnalysisRms, b.cpu_count)
                                  .clamp(floor_half(static_cast<long long>(rms_target) + b.analysis_rms_thresh_ui));
    const auto snr_threshold = truncated(b.analysis_snr_thresh_db);
    // A threshold that is not finite cancels the whole list, so no partial set of suggestions goes
    // out.
    if (!snr_threshold) return {};
    const int seconds = slider_range(SliderRole::AnalysisSeconds, b.cpu_count).clamp(b.analysis_seconds);
    const int workers = slider_range(SliderRole::MaxWorkers, b.cpu_count).clamp(b.max_workers_ui);
    const std::string eq = translated_name(plan.eq, EQ_NAME_KEYS);
    const std::string preset = translated_name(plan.suggested ? plan.suggested->preset : "Isključeno", PRESET_NAME_KEYS);

    return {
        SelectChoice{ChoiceRole::Eq, eq, true},
        SelectChoice{ChoiceRole::Preset, preset, true},
        SetSlider{SliderRole::RmsTarget, rms_target},
        SetSlider{SliderRole::Peak, peak_target},
        SetSlider{SliderRole::Denoise, denoise},
        SelectChoice{ChoiceRole::DenoiseMode, mode, false},
        SetSlider{SliderRole::AnalysisRms, rms_threshold},
        SetSlider{SliderRole::AnalysisSnr, *snr_threshold},
        SetSlider{SliderRole::AnalysisSeconds, seconds},
        SetSlider{SliderRole::MaxWorkers, workers},
    };
}

namespace {

SuggestionBasis basis_of(Session& session) {
    SuggestionBasis basis;
    // One lock covers all the reads, so the copied values belong together. It ends with this
    // function, leaving callers free to work without it.
    std::lock_guard guard(session.lock);
    basis.rms_target_ui = session.rms_target_ui;
    basis.peak_target = session.peak_target;
    basis.denoise_strength = session.denoise_strength;
    basis.analysis_rms_thresh_ui = session.analysis_rms_thresh_ui;
    basis.analysis_snr_thresh_db = session.analysis_snr_thresh_db;
    basis.analysis_seconds = session.analysis_seconds;
    basis.max_workers_ui = session.max_workers_ui;
    basis.cpu_count = session.cpu_count;
    auto mode = session.config.find("denoise_mode");
    if (mode != session.config.end() && mode->is_string()) basis.denoise_mode = mode->get<std::string>();
    return basis;
}

std::string config_text(Session& session, const char* key) {
    std::lock_guard guard(session.lock);
    auto it = session.config.find(key);
    // Absent and non-text values both come back empty, which the caller takes as a choice to leave
    // alone.
    return it != session.config.end() && it->is_string() ? it->get<std::string>() : "";
}

}  // namespace

std::vector<ControlUpdate> user_settings_updates(Session& session) {
    const SuggestionBasis b = basis_of(session);
    std::vector<ControlUpdate> updates;
    if (auto eq = config_text(session, "selected_eq_preset"); !eq.empty())
        updates.push_back(SelectChoice{ChoiceRole::Eq, translated_name(eq, EQ_NAME_KEYS), false});
    if (auto preset = config_text(session, "selected_preset"); !preset.empty())
        updates.push_back(SelectChoice{ChoiceRole::Preset, translated_name(preset, PRESET_NAME_KEYS), false});
    updates.push_back(SetSlider{SliderRole::RmsTarget, b.rms_target_ui});
    updates.push_back(SetSlider{SliderRole::Peak, b.peak_target});
    updates.push_back(SetSlider{SliderRole::Denoise, b.denoise_strength});
    updates.push_back(SelectChoice{ChoiceRole::DenoiseMode, b.denoise_mode, false});
    updates.push_back(SetSlider{SliderRole::AnalysisRms, b.analysis_rms_thresh_ui});
    // Here a threshold that is not finite costs only its own update; the remaining settings are
    // still shown.
    if (auto snr = truncated(b.analysis_snr_thresh_db)) updates.push_back(SetSlider{SliderRole::AnalysisSnr, *snr});
    updates.push_back(SetSlider{SliderRole::AnalysisSeconds, b.analysis_seconds});
    return updates;
}

void apply_plan_to_ui(Session& session, ControlPort& port, const Plan& plan) {
    try {
        // The whole list is computed before the first post, so a failure in the rules posts
        // nothing. A failure while posting leaves the earlier updates in place.
        for (auto& update : plan_suggestions(plan, basis_of(session))) port.post_update(std::move(update));
    } catch (...) {
        // Suggestions are a convenience; the caller carries on without them.
    }
}

}  // namespace zv
