// The option controls: three check boxes, the denoise mode list and seven
// sliders whose values live in the window's fields, not only in the controls.
#include <algorithm>

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/panel.h>
#include <wx/slider.h>
#include <wx/stattext.h>

#include "app/accessible_names.h"
#include "app/main_window.h"
#include "app/slider_labels.h"
#include "app/wx_text.h"
#include "config/slider_ranges.h"
#include "localisation/texts.h"

namespace zv {

namespace {

// These words are shown as they are, matched against the stored `denoise_mode` and read back as
// text, so renaming one cuts it off from configurations that already hold it.
const char* const DENOISE_MODES[] = {"wiener", "spectral", "median", "hybrid", "none", "adaptive"};

// One key gives both texts: "chk_denoise" is the label and "tooltip_chk_denoise" the tooltip.
// SetValue sends no check box event, so setting the first state does not run a toggle handler.
wxCheckBox* make_check(wxWindow* parent, const wxFont& font, const char* key, bool ticked) {
    auto* c = new wxCheckBox(parent, wxID_ANY, wx_text(text(key)));
    c->SetFont(font);
    c->SetToolTip(wx_text(text(std::string("tooltip_") + key)));
    c->SetValue(ticked);
    return c;
}

// The label starts without text; the update_*_label methods fill it from the session.
wxStaticText* make_slider_label(wxWindow* parent, const wxFont& font, bool shown) {
    auto* t = new wxStaticText(parent, wxID_ANY, "");
    t->SetFont(font);
    if (!shown) t->Hide();
    return t;
}

// A first value outside the range puts the slider at the nearer end; the
// field keeps the stored value.
wxSlider* make_slider(wxWindow* parent, int value, SliderRange range, const char* tooltip_key, bool shown) {
    auto* s = new wxSlider(parent, wxID_ANY, range.clamp(value), range.min, range.max);
    s->SetToolTip(wx_text(text(tooltip_key)));
    if (!shown) s->Hide();
    return s;
}

// A missing key counts as off, and the lookup is made only once the key is known to exist.
bool flag(const Config& cfg, const char* key) { return cfg.contains(key) && truthy(cfg[key]); }

}  // namespace

// Check boxes and the denoise mode start from `config`, the sliders from the session's own fields.
// The lock is held for the whole build, so all of them come from one state of the session. `panel`
// must exist already, and the order of creation here is also the order in which Tab visits the
// controls.
void Zvukovid::create_option_controls(const wxFont& font) {
    std::lock_guard guard(session.lock);
    const Config& cfg = session.config;
    const Session& s = session;

    chk_save_originals = make_check(panel, font, "chk_save_originals", flag(cfg, "save_originals"));
    chk_denoise = make_check(panel, font, "chk_denoise", flag(cfg, "enable_denoise"));
    // The denoise label, slider and mode list start hidden even when the box is ticked;
    // show_denoise_controls(true) has to bring them out. The peak label and slider work the same
    // way with show_peak_controls.
    lbl_denoise = make_slider_label(panel, font, false);
    auto range = [&](SliderRole role) { return slider_range(role, s.cpu_count); };
    slider_denoise = make_slider(panel, s.denoise_strength, range(SliderRole::Denoise), "tooltip_slider_denoise", false);

    choice_denoise_mode = new wxChoice(panel, wxID_ANY);
    choice_denoise_mode->SetFont(font);
    for (const char* mode : DENOISE_MODES) choice_denoise_mode->Append(mode);
    // The type is checked before the value is taken as a string. A missing or non-text entry
    // matches no mode, so the list then starts with nothing selected. The modes must be appended
    // before this selection is made.
    const std::string mode = cfg.contains("denoise_mode") && cfg["denoise_mode"].is_string()
                                 ? cfg["denoise_mode"].get<std::string>()
                                 : std::string();
    choice_denoise_mode->SetStringSelection(wx_text(mode));
    choice_denoise_mode->SetToolTip(wx_text(text("tooltip_choice_denoise_mode")));
    choice_denoise_mode->Hide();

    chk_peak_normalize = make_check(panel, font, "chk_peak_normalize", flag(cfg, "peak_normalize"));
    lbl_peak = make_slider_label(panel, font, false);
    slider_peak = make_slider(panel, s.peak_target, range(SliderRole::Peak), "tooltip_slider_peak", false);
    lbl_rms_target = make_slider_label(panel, font, true);
    slider_rms_target =
        make_slider(panel, s.rms_target_ui, range(SliderRole::RmsTarget), "tooltip_slider_rms_target", true);
    lbl_analysis_rms = make_slider_label(panel, font, true);
    slider_analysis_rms = make_slider(panel, s.analysis_rms_thresh_ui, range(SliderRole::AnalysisRms),
                                      "tooltip_slider_analysis_rms", true);
    lbl_analysis_snr = make_slider_label(panel, font, true);
    // The slider holds whole numbers, so the fraction is cut off: a stored 12.7 puts it at 12, if
    // the range allows. The field stays 12.7 until the slider is moved.
    slider_analysis_snr = make_slider(panel, static_cast<int>(s.analysis_snr_thresh_db),
                                      range(SliderRole::AnalysisSnr), "tooltip_slider_analysis_snr", true);
    lbl_analysis_seconds = make_slider_label(panel, font, true);
    slider_analysis_seconds = make_slider(panel, s.analysis_seconds, range(SliderRole::AnalysisSeconds),
                                          "tooltip_slider_analysis_seconds", true);
    lbl_max_workers = make_slider_label(panel, font, true);
    slider_max_workers =
        make_slider(panel, s.max_workers_ui, range(SliderRole::MaxWorkers), "tooltip_slider_max_workers", true);
}

// Needs the controls from create_option_controls, as none of the pointers is checked. The
// save-originals box and the denoise mode list get no handler here; read_control_values picks up
// their state when it is asked for.
void Zvukovid::bind_option_controls() {
    chk_denoise->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { on_toggle_denoise(); });
    chk_peak_normalize->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { on_toggle_peak_norm(); });
    slider_denoise->Bind(wxEVT_SLIDER, [this](wxCommandEvent&) { on_denoise_slider(); });
    slider_peak->Bind(wxEVT_SLIDER, [this](wxCommandEvent&) { on_peak_slider(); });
    slider_rms_target->Bind(wxEVT_SLIDER, [this](wxCommandEvent&) { on_rms_slider(); });
    slider_analysis_rms->Bind(wxEVT_SLIDER, [this](wxCommandEvent&) { on_analysis_rms_slider(); });
    slider_analysis_snr->Bind(wxEVT_SLIDER, [this](wxCommandEvent&) { on_analysis_snr_slider(); });
    slider_analysis_seconds->Bind(wxEVT_SLIDER, [this](wxCommandEvent&) { on_analysis_seconds_slider(); });
    slider_max_workers->Bind(wxEVT_SLIDER, [this](wxCommandEvent&) { on_max_workers_slider(); });
}

// ---- labels: text and tooltip from the field -----------------------------------

namespace {

// The slider below the label is announced by the label's text, value and all.
void show_label(wxStaticText* label, wxSlider* slider, const std::string& content) {
    // Before the first build there is no label, and the call ends without touching the slider.
    if (label == nullptr) return;
    label->SetLabel(wx_text(content));
    label->SetToolTip(wx_text(content));
    set_accessible_name(slider, content);
}

}  // namespace

// The value comes from the field, not from the slider, so a stored value outside the range is
// shown as stored: with a range ending at 100, a field of 150 reads 150 while the slider stands at
// 100. The other label updates follow the same pattern.
void Zvukovid::update_denoise_label() {
    std::unique_lock guard(session.lock);
    const int v = session.denoise_strength;
    // The copy is enough from here on. Releasing the lock first keeps other threads from waiting
    // while the controls are changed.
    guard.unlock();
    show_label(lbl_denoise, slider_denoise, _label_denoise(v));
}

void Zvukovid::update_peak_label() {
    std::unique_lock guard(session.lock);
    const int v = session.peak_target;
    guard.unlock();
    show_label(lbl_peak, slider_peak, _label_peak(v));
}

void Zvukovid::update_rms_label() {
    std::unique_lock guard(session.lock);
    const int v = session.rms_target_ui;
    guard.unlock();
    show_label(lbl_rms_target, slider_rms_target, _label_rms_target(v));
}

void Zvukovid::update_analysis_rms_label() {
    std::unique_lock guard(session.lock);
    const int v = session.analysis_rms_thresh_ui;
    guard.unlock();
    show_label(lbl_analysis_rms, slider_analysis_rms, _label_analysis_rms(v));
}

void Zvukovid::update_analysis_snr_label() {
    std::unique_lock guard(session.lock);
    // This field is a double, so the label can be given a fraction that the slider cannot show.
    const double v = session.analysis_snr_thresh_db;
    guard.unlock();
    show_label(lbl_analysis_snr, slider_analysis_snr, _label_analysis_snr(v));
}

void Zvukovid::update_analysis_seconds_label() {
    std::unique_lock guard(session.lock);
    const int v = session.analysis_seconds;
    guard.unlock();
    show_label(lbl_analysis_seconds, slider_analysis_seconds, _label_analysis_seconds(v));
}

void Zvukovid::update_max_workers_label() {
    std::unique_lock guard(session.lock);
    const int v = session.max_workers_ui;
    guard.unlock();
    show_label(lbl_max_workers, slider_max_workers, _label_max_workers(v));
}

// ---- slider handlers: the field follows the slider; config does not ------------

void Zvukovid::on_denoise_slider() {
    {
        // The inner block ends the lock before the label is updated. update_denoise_label takes
        // the same lock, and without the block this thread would ask for one it already holds. The
        // other slider handlers keep to this order too.
        std::lock_guard guard(session.lock);
        session.denoise_strength = slider_denoise->GetValue();
    }
    update_denoise_label();
}

void Zvukovid::on_peak_slider() {
    {
        std::lock_guard guard(session.lock);
        session.peak_target = slider_peak->GetValue();
    }
    update_peak_label();
}

void Zvukovid::on_rms_slider() {
    {
        std::lock_guard guard(session.lock);
        session.rms_target_ui = slider_rms_target->GetValue();
    }
    update_rms_label();
}

void Zvukovid::on_analysis_rms_slider() {
    {
        std::lock_guard guard(session.lock);
        session.analysis_rms_thresh_ui = slider_analysis_rms->GetValue();
    }
    update_analysis_rms_label();
}

void Zvukovid::on_analysis_snr_slider() {
    {
        std::lock_guard guard(session.lock);
        // Once the slider moves, the field takes whole numbers: from a stored 12.7, shown at 12,
        // one step up gives 13, not 13.7.
        session.analysis_snr_thresh_db = static_cast<double>(slider_analysis_snr->GetValue());
    }
    update_analysis_snr_label();
}

void Zvukovid::on_analysis_seconds_slider() {
    {
        std::lock_guard guard(session.lock);
        session.analysis_seconds = slider_analysis_seconds->GetValue();
    }
    update_analysis_seconds_label();
}

void Zvukovid::on_max_workers_slider() {
    {
        std::lock_guard guard(session.lock);
        // read_control_values does not collect this slider, so its position reaches the session
        // through this field.
        session.max_workers_ui = slider_max_workers->GetValue();
    }
    update_max_workers_label();
}

// ---- the two groups that follow their check boxes ------------------------------

void Zvukovid::on_toggle_denoise() {
    const bool on = chk_denoise->GetValue();
    // The panel is laid out before the lock is taken, so no other thread waits for the layout.
    // Unlike the sliders, the check box writes to `config` at once; the file is not written here.
    show_denoise_controls(on);
    std::lock_guard guard(session.lock);
    session.config["enable_denoise"] = on;
}

void Zvukovid::on_toggle_peak_norm() {
    const bool on = chk_peak_normalize->GetValue();
    show_peak_controls(on);
    std::lock_guard guard(session.lock);
    session.config["peak_normalize"] = on;
}

void Zvukovid::show_denoise_controls(bool show) {
    lbl_denoise->Show(show);
    slider_denoise->Show(show);
    choice_denoise_mode->Show(show);
    // Showing or hiding a control does not move its neighbours, so the layout is redone once after
    // all three changes. The mode list sits in the row of check boxes and the other two in their
    // own group, so both places shift.
    relayout();
}

void Zvukovid::show_peak_controls(bool show) {
    lbl_peak->Show(show);
    slider_peak->Show(show);
    relayout();
}

// ---- read-back ----------------------------------------------------------------

std::optional<ControlValues> Zvukovid::read_control_values() const {
    // The panel stands for all the controls: once it is set, every pointer below is used
    // unchecked, so this must not be called while a panel is only partly built.
    if (panel == nullptr) return std::nullopt;
    ControlValues v;
    v.save_originals = chk_save_originals->GetValue();
    v.denoise = chk_denoise->GetValue();
    v.peak_normalize = chk_peak_normalize->GetValue();
    // The dark theme is recognised by its place, the second item, so the order of the theme list
    // matters. No selection gives -1 and counts as not dark.
    v.dark_mode = choice_theme->GetSelection() == 1;
    // These are the texts as displayed, which for translated lists depend on the current language.
    // A list without a selection gives an empty text.
    v.preset_text = utf8(choice_preset->GetStringSelection());
    v.eq_text = utf8(choice_eq->GetStringSelection());
    v.format_text = utf8(choice_format->GetStringSelection());
    v.denoise_mode_text = utf8(choice_denoise_mode->GetStringSelection());
    // These are slider positions, so they lie within the sliders' ranges even where the session's
    // field still holds a stored value outside them.
    v.slider_denoise = slider_denoise->GetValue();
    v.slider_peak = slider_peak->GetValue();
    v.slider_rms_target = slider_rms_target->GetValue();
    v.slider_analysis_rms = slider_analysis_rms->GetValue();
    v.slider_analysis_snr = slider_analysis_snr->GetValue();
    v.slider_analysis_seconds = slider_analysis_seconds->GetValue();
    return v;
}

void Zvukovid::save_ui_to_config() {
    // Without controls nothing is saved and the session stays as it was. The `zv::` is needed
    // because the plain name would find this method itself, which takes no arguments. No lock is
    // held here during the call.
    if (auto values = read_control_values()) zv::save_ui_to_config(session, *values);
}

}  // namespace zv
