// Control updates from the core, applied on the UI thread. Each names its
// control by role and finds it only when it runs, so a rebuilt panel is
// never a problem.
#include <algorithm>

#include <wx/choice.h>
#include <wx/gauge.h>
#include <wx/slider.h>
#include <wx/stattext.h>

#include "app/accessible_names.h"
#include "app/main_window.h"
#include "app/slider_labels.h"
#include "app/wx_text.h"

namespace zv {

wxSlider* Zvukovid::slider_for(SliderRole role) const {
    switch (role) {
        case SliderRole::Denoise: return slider_denoise;
        case SliderRole::Peak: return slider_peak;
        case SliderRole::RmsTarget: return slider_rms_target;
        case SliderRole::AnalysisRms: return slider_analysis_rms;
        case SliderRole::AnalysisSnr: return slider_analysis_snr;
        case SliderRole::AnalysisSeconds: return slider_analysis_seconds;
        case SliderRole::MaxWorkers: return slider_max_workers;
    }
    return nullptr;
}

wxStaticText* Zvukovid::label_for(SliderRole role) const {
    switch (role) {
        case SliderRole::Denoise: return lbl_denoise;
        case SliderRole::Peak: return lbl_peak;
        case SliderRole::RmsTarget: return lbl_rms_target;
        case SliderRole::AnalysisRms: return lbl_analysis_rms;
        case SliderRole::AnalysisSnr: return lbl_analysis_snr;
        case SliderRole::AnalysisSeconds: return lbl_analysis_seconds;
        case SliderRole::MaxWorkers: return lbl_max_workers;
    }
    return nullptr;
}

wxChoice* Zvukovid::choice_for(ChoiceRole role) const {
    switch (role) {
        case ChoiceRole::Preset: return choice_preset;
        case ChoiceRole::Eq: return choice_eq;
        case ChoiceRole::DenoiseMode: return choice_denoise_mode;
        case ChoiceRole::Format: return choice_format;
    }
    return nullptr;
}

namespace {

struct UpdateApplier {
    Zvukovid& w;

    // Setting a control from the program raises no change event, so neither
    // the fields nor config follow here.
    void operator()(const SelectChoice& u) const {
        wxChoice* choice = w.choice_for(u.role);
        if (choice == nullptr) return;
        if (!choice->SetStringSelection(wx_text(u.text)) && u.fallback_to_first && choice->GetCount() > 0)
            choice->SetSelection(0);
    }
    void operator()(const SetSlider& u) const {
        wxSlider* slider = w.slider_for(u.role);
        wxStaticText* label = w.label_for(u.role);
        if (slider == nullptr || label == nullptr) return;
        slider->SetValue(std::clamp(u.value, slider->GetMin(), slider->GetMax()));
        const wxString content = wx_text(slider_label(u.role, u.value));
        label->SetLabel(content);
        label->SetToolTip(content);
        set_accessible_name(slider, utf8(content));
    }
    void operator()(const SetFileStatus& u) const { w._set_file_status(u.path, u.status); }
    void operator()(const SetProgress& u) const {
        if (w.gauge == nullptr || w.progress_label == nullptr) return;
        w.gauge->SetValue(std::clamp(u.percent, 0, 100));
        if (!u.name.empty()) {
            w.gauge->SetName(wx_text(u.name));
            // A screen reader speaks the bar by this name, percentage and all.
            set_accessible_name(w.gauge, u.name);
        }
        w.progress_label->SetLabel(wx_text(u.label));
    }
    void operator()(const RefreshFileList&) const { w.refresh_file_list(); }
    void operator()(const SetRunning& u) const { w.show_running(u.running); }
    void operator()(const SetReport&) const { w.show_report_ready(); }
};

}  // namespace

void Zvukovid::apply_update(const ControlUpdate& update) {
    if (panel == nullptr) return;
    try {
        std::visit(UpdateApplier{*this}, update);
    } catch (...) {
        // An update that cannot be applied is dropped.
    }
}

}  // namespace zv
