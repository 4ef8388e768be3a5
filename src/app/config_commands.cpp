// The save and reset commands: the configuration as a whole.
#include <algorithm>
#include <exception>

#include <wx/choice.h>
#include <wx/slider.h>
#include <wx/textctrl.h>

#include "app/main_window.h"
#include "app/wx_text.h"
#include "config/beeps.h"
#include "config/config.h"
#include "localisation/names.h"
#include "localisation/texts.h"
#include "platform/beep.h"

namespace zv {

// Copies the window's settings into the configuration with save_ui_to_config, then writes it to
// disk. A false result from save_config and an exception end in different log lines, so neither
// leaves this handler; either way the focus request below still runs.
void Zvukovid::on_save_config() {
    try {
        save_ui_to_config();
        bool saved = false;
        {
            // The lock covers the write alone. It is released before the logging and the beep,
            // which take the session as a whole.
            std::lock_guard guard(session.lock);
            saved = save_config(session.config);
        }
        if (saved) {
            log_message(text("log_settings_saved"));
            if (beeps_enabled(session)) beep_ok();
        } else {
            log_message(text("log_settings_save_failed"));
        }
    } catch (const std::exception& e) {
        log_message(text("log_settings_save_error", {{"e", e.what()}, {"tb", ""}}));
    }
    // The focus moves in a posted call, not here, so log is tested when that call runs.
    post_to_ui([this] {
        if (log != nullptr) log->SetFocus();
    });
}

namespace {

// Reads one whole number from a JSON object. The fallback is returned when obj is not an object,
// lacks the key, or holds a value to_integer cannot convert. The range is not checked here; the
// sliders clamp for themselves.
int int_member(const Json& obj, const char* key, int fallback) {
    if (!obj.is_object() || !obj.contains(key)) return fallback;
    auto v = to_integer(obj[key]);
    return v ? static_cast<int>(*v) : fallback;
}

}  // namespace

// Answering no returns before anything is changed.
void Zvukovid::on_reset_defaults() {
    if (!desktop_->ask_yes_no(this, wx_text(text("dlg_reset_confirm_msg")), wx_text(text("dlg_reset_confirm_title"))))
        return;

    // The local copy stays in use after the session has its own, so the values below are read
    // without the lock.
    Config fresh = default_config();
    {
        std::lock_guard guard(session.lock);
        session.config = fresh;
        save_config(session.config);
    }

    // A list that lacks the text keeps its selection.
    choice_preset->SetStringSelection(wx_text(translated_name(PROFILE_OFF, PRESET_NAME_KEYS)));
    choice_eq->SetStringSelection(wx_text(translated_name(PROFILE_OFF, EQ_NAME_KEYS)));
    // The session's format changes only if the list really has an "mp3" item; otherwise list and
    // field both keep their previous choice.
    if (choice_format->SetStringSelection("mp3")) {
        std::lock_guard guard(session.lock);
        session.selected_format = "mp3";
    }
    // A failure in the theme is logged here so that the sliders below are still reset.
    try {
        choice_theme->SetSelection(0);
        apply_theme(false);
    } catch (const std::exception& e) {
        log_message(text("log_unexpected_error", {{"p", "theme"}, {"e", e.what()}, {"tb", ""}}));
    }

    // analysis_seconds sits in this nested object, unlike the other keys. If the object is
    // missing, the empty Json makes int_member fall back to the slider's default.
    const Json analysis = fresh.contains("analysis") ? fresh["analysis"] : Json();
    const double snr_default = slider_figures(SliderRole::AnalysisSnr).default_value;
    const double snr = fresh.contains("analysis_snr_thresh_db")
                           ? to_real(fresh["analysis_snr_thresh_db"]).value_or(snr_default)
                           : snr_default;
    const int denoise = int_member(fresh, "denoise_strength", slider_figures(SliderRole::Denoise).default_value);
    const int rms = int_member(fresh, "rms_target_ui", slider_figures(SliderRole::RmsTarget).default_value);
    const int analysis_rms = int_member(fresh, "analysis_rms_thresh_ui", slider_figures(SliderRole::AnalysisRms).default_value);
    const int seconds = int_member(analysis, "analysis_seconds", slider_figures(SliderRole::AnalysisSeconds).default_value);
    const int workers = int_member(fresh, "max_workers", slider_figures(SliderRole::MaxWorkers).default_value);
    // The peak target is taken from the slider's figures alone, not from the configuration.
    const int peak = slider_figures(SliderRole::Peak).default_value;

    // Each slider and its field move together, as a move by the user does.
    auto set = [](wxSlider* s, int v) { s->SetValue(std::clamp(v, s->GetMin(), s->GetMax())); };
    // Locks for one assignment at a time, so no label update runs with the lock held.
    auto field = [this](auto& member, auto value) {
        std::lock_guard guard(session.lock);
        member = value;
    };
    set(slider_denoise, denoise);
    field(session.denoise_strength, denoise);
    update_denoise_label();
    set(slider_peak, peak);
    field(session.peak_target, peak);
    update_peak_label();
    set(slider_rms_target, rms);
    field(session.rms_target_ui, rms);
    update_rms_label();
    set(slider_analysis_rms, analysis_rms);
    field(session.analysis_rms_thresh_ui, analysis_rms);
    update_analysis_rms_label();
    set(slider_analysis_snr, static_cast<int>(snr));
    // The slider holds whole numbers, so the field drops the fraction too: 14.7 would give 14 on
    // the slider and 14.0 here.
    field(session.analysis_snr_thresh_db, static_cast<double>(static_cast<int>(snr)));
    update_analysis_snr_label();
    set(slider_analysis_seconds, seconds);
    field(session.analysis_seconds, seconds);
    update_analysis_seconds_label();
    set(slider_max_workers, workers);
    field(session.max_workers_ui, workers);
    update_max_workers_label();

    desktop_->inform(this, wx_text(text("dlg_reset_done_msg")), wx_text(text("dlg_reset_done_title")));
    log_message(text("log_settings_reset"));
}

}  // namespace zv
