/*
 * Builds each slider's label by handing its number to a translated text as "v". slider_label picks
 * the builder by role, so callers need only the role and the raw slider value.
 */
#include "app/slider_labels.h"

#include "localisation/texts.h"

namespace zv {

std::string _label_denoise(int v) { return text("lbl_denoise", {{"v", v}}); }
// Dividing by 100.0 keeps the fraction: 85 gives 0.85, where an integer division would give 0.
std::string _label_peak(int v) { return text("lbl_peak", {{"v", v / 100.0}}); }
std::string _label_rms_target(int v) { return text("lbl_rms_target", {{"v", v / 100.0}}); }
std::string _label_analysis_rms(int v) { return text("lbl_analysis_rms", {{"v", v / 100.0}}); }
std::string _label_analysis_snr(double v) { return text("lbl_analysis_snr", {{"v", v}}); }
std::string _label_analysis_seconds(int v) { return text("lbl_analysis_seconds", {{"v", v}}); }
std::string _label_max_workers(int v) { return text("lbl_max_workers", {{"v", v}}); }

std::string slider_label(SliderRole role, double value) {
    // The cast drops any fraction, so 14.7 becomes 14; only AnalysisSnr is given the value uncut.
    const int whole = static_cast<int>(value);
    switch (role) {
        case SliderRole::Denoise: return _label_denoise(whole);
        case SliderRole::Peak: return _label_peak(whole);
        case SliderRole::RmsTarget: return _label_rms_target(whole);
        case SliderRole::AnalysisRms: return _label_analysis_rms(whole);
        case SliderRole::AnalysisSnr: return _label_analysis_snr(value);
        case SliderRole::AnalysisSeconds: return _label_analysis_seconds(whole);
        case SliderRole::MaxWorkers: return _label_max_workers(whole);
    }
    // A role outside the enum gives an empty label.
    return {};
}

}  // namespace zv
