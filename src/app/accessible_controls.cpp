// The window's controls as a screen reader presents them: every control that
// takes the focus has a name in the current language, the tooltips are the
// descriptions, and the lines that mark a command's or a run's progress are
// spoken as they are logged.
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/control.h>
#include <wx/choice.h>
#include <wx/gauge.h>
#include <wx/listctrl.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/tooltip.h>

#include "app/accessible_names.h"
#include "app/main_window.h"
#include "app/wx_text.h"
#include "localisation/texts.h"

namespace zv {

namespace {

// A label's text as a name: without the colon that leads to its control.
std::string name_from_label(const wxWindow* label) {
    std::string name = utf8(label->GetLabel());
    while (!name.empty() && (name.back() == ':' || name.back() == ' ')) name.pop_back();
    return name;
}

void describe_by_tooltips(wxWindow* parent) {
    for (wxWindow* child : parent->GetChildren()) {
        if (const wxToolTip* tip = child->GetToolTip()) set_accessible_description(child, utf8(tip->GetTip()));
        describe_by_tooltips(child);
    }
}

}  // namespace

void Zvukovid::apply_accessible_names(const LocalControls& local) {
    set_accessible_name(log, text("acc_log"));
    set_accessible_name(list_files, text("acc_file_list"));
    set_accessible_name(choice_denoise_mode, text("acc_denoise_mode"));
    set_accessible_name(choice_preset, name_from_label(local.lbl_preset_row));
    set_accessible_name(choice_eq, name_from_label(local.lbl_eq_row));
    set_accessible_name(choice_format, name_from_label(local.lbl_format));
    set_accessible_name(choice_theme, name_from_label(local.lbl_theme));
    set_accessible_name(choice_lang, name_from_label(lbl_lang));
    for (wxWindow* w : std::initializer_list<wxWindow*>{
             btn_insert_files, btn_insert_folder, btn_choose_out, chk_save_originals, chk_denoise, chk_peak_normalize,
             btn_test, btn_analyze, btn_process, btn_stop, btn_open_report, local.btn_reset,
             local.btn_save_cfg, btn_help, local.btn_exit})
        set_accessible_name(w, utf8(wxControl::RemoveMnemonics(w->GetLabel())));
    // The bar's name carries the percentage in words; the runner and the
    // analysis rename it with every step.
    set_accessible_name(gauge, utf8(gauge->GetName()));
    // The sliders are named after their labels when the labels get their
    // texts (update_*_label).
    describe_by_tooltips(panel);

    // The list's rows are drawn by the toolkit's generic list, which tells
    // the accessibility layer nothing of them: the row the keyboard moves to
    // is spoken, file, size, state, length and verdict, and stays as the list's description.
    list_files->Bind(wxEVT_LIST_ITEM_FOCUSED, [this](wxListEvent& event) {
        event.Skip();
        const long row = event.GetIndex();
        if (row < 0 || row >= list_files->GetItemCount()) return;
        const std::string spoken = file_row_text(row);
        set_accessible_description(list_files, spoken);
        announce(list_files, spoken);
    });
}

void Zvukovid::queue_announcement(const std::string& line) {
    // Lines logged together (the closing report) are spoken as one message,
    // so that the last does not cut off the first.
    std::string part = line;
    const auto start = part.find_first_not_of(' ');
    part = start == std::string::npos ? std::string() : part.substr(start);
    if (part.empty()) return;
    const bool first = pending_announcement_.empty();
    if (!first) {
        const char end = pending_announcement_.back();
        pending_announcement_ += (end == '.' || end == '!' || end == '?' || end == ':') ? " " : ". ";
    }
    pending_announcement_ += part;
    // The lines of one burst arrive within a few milliseconds of each other,
    // posted from the batch thread; a short wait takes them all in.
    if (first) announce_timer_.StartOnce(ANNOUNCE_DELAY_MS);
}

void Zvukovid::flush_announcement() {
    const std::string message = std::move(pending_announcement_);
    pending_announcement_.clear();
    announce(log, message);
}

}  // namespace zv
