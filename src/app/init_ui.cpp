// InitUI: the content panel with every control, in creation (keyboard) order.
#include <algorithm>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/gauge.h>
#include <wx/listctrl.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "app/main_window.h"
#include "app/wrapping_button.h"
#include "app/wx_text.h"
#include "config/profile_lists.h"
#include "localisation/lang_manager.h"
#include "localisation/names.h"
#include "localisation/texts.h"
#include "config/output_formats.h"

namespace zv {

namespace {

// `key` is a text key, looked up once here, so the label stays in the language current at
// creation. The parent window owns the button, as with the other controls made here.
wxButton* make_button(wxWindow* parent, const wxFont& font, const char* key) {
    auto* b = new wxButton(parent, wxID_ANY, wx_text(text(key)));
    b->SetFont(font);
    return b;
}

// Takes finished text, unlike make_button, which takes a key. A null font leaves the label with
// the font it gets by default.
wxStaticText* make_label(wxWindow* parent, const std::string& label, const wxFont* font) {
    auto* t = new wxStaticText(parent, wxID_ANY, wx_text(label));
    if (font != nullptr) t->SetFont(*font);
    return t;
}

wxChoice* make_choice(wxWindow* parent, const wxFont& font) {
    auto* c = new wxChoice(parent, wxID_ANY);
    c->SetFont(font);
    return c;
}

// A command handler never lets a failure out into the event loop; the log
// says what failed, so that a button that does nothing does not do so silently.
template <typename F>
void guarded(Zvukovid* window, const std::string& command, F&& fn) {
    // The second catch is for thrown values that are not std::exception and so have no what() to
    // log.
    try {
        fn();
    } catch (const std::exception& e) {
        window->log_message(text("log_unexpected_error", {{"p", command}, {"e", e.what()}, {"tb", ""}}));
    } catch (...) {
        window->log_message(text("log_unexpected_error", {{"p", command}, {"e", "unknown error"}, {"tb", ""}}));
    }
}

}  // namespace

// The order matters: the panel must exist before its controls, the controls before they are
// filled, bound and laid out, and the log before the startup messages. The window needs a sizer of
// its own beforehand, because the panel is added to it without a check.
void Zvukovid::InitUI(bool focus_log) {
    const wxFont font(wxFontInfo(18).Family(wxFONTFAMILY_DEFAULT));
    panel = new wxScrolledWindow(this);
    // Only up and down: the rows wrap to the width instead.
    panel->SetScrollRate(0, 10);
    const LocalControls local = create_controls(font);
    fill_lists();
    bind_controls(local);
    bind_option_controls();
    layout_panel(local);
    // The panel is laid out by relayout(), which keeps it as wide as it is
    // visible and lets only its height grow.
    panel->SetAutoLayout(false);
    // Skip() lets the default handling of the size event run after the new layout.
    panel->Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
        relayout();
        event.Skip();
    });
    GetSizer()->Add(panel, 1, wxEXPAND);

    // The focus is set from a posted call, which runs later, so `log` is tested there and not
    // here.
    if (focus_log) post_to_ui([this] {
            if (log != nullptr) log->SetFocus();
        });
    log_startup_messages();

    // Values set by the program raise no change event, so whatever depends on the checkboxes and
    // sliders is brought into line by hand once everything exists.
    show_denoise_controls(chk_denoise->GetValue());
    show_peak_controls(chk_peak_normalize->GetValue());
    update_denoise_label();
    update_peak_label();
    update_rms_label();
    update_analysis_rms_label();
    update_analysis_snr_label();
    update_analysis_seconds_label();
    update_max_workers_label();
    apply_accessible_names(local);

    // The flag is copied inside the block so that the lock is released before apply_theme() runs.
    // contains() comes first because operator[] on a non-const Json would insert a missing key.
    bool dark = false;
    {
        std::lock_guard guard(session.lock);
        dark = session.config.contains("dark_mode") && truthy(session.config["dark_mode"]);
    }
    apply_theme(dark);
    show_running(session.processing);
    show_report_ready();
    accept_dropped_files();
    // The window's layout gives the panel its size, and relayout() reads that size, so it has to
    // come second.
    Layout();
    relayout();
    // Rows that wrap learn their width from the first layout; the second
    // gives the panel its true height.
    post_to_ui([this] { relayout(); });
}

// Fits the column to the visible width and makes it at least as high as the view. With 800 by 600
// visible, the first pass lays out at 600 and may measure 1400; the second lays out at 1400 and
// may measure 1500 once the rows have wrapped, and 1500 becomes the scrollable height. Does
// nothing before the panel has a sizer.
void Zvukovid::relayout() {
    if (panel == nullptr || panel->GetSizer() == nullptr) return;
    wxSizer* sizer = panel->GetSizer();
    const wxSize visible = panel->GetClientSize();
    // A row that wraps learns its width from a layout and only then knows
    // its height; the second pass measures the column with every row
    // wrapped at the visible width.
    int height = visible.y;
    for (int pass = 0; pass < 2; ++pass) {
        sizer->SetDimension(wxPoint(0, 0), wxSize(visible.x, height));
        height = std::max(visible.y, sizer->GetMinSize().y);
    }
    // The passes placed the rows from the origin; Layout() places them again within the virtual
    // size, taking the scroll position into account.
    panel->SetVirtualSize(visible.x, height);
    panel->Layout();
}

// Scrolls just far enough to bring a control into sight, and not at all if it already is. The
// control must be a direct child of the panel, since its rectangle is relative to its parent.
// on_help_button() calls this before it works out where the menu goes.
void Zvukovid::reveal(wxWindow* control) {
    if (panel == nullptr || control == nullptr) return;
    const wxRect where = control->GetRect();  // in the panel's visible coordinates
    const int visible = panel->GetClientSize().y;
    int shift = 0;
    // A control that sticks out at both ends is aligned by its top, because that test comes first.
    // GetBottom() is the last row inside the control, hence the + 1: top 520 and height 40 give
    // bottom 559, and in a view of 500 the shift is 60.
    if (where.GetTop() < 0)
        shift = where.GetTop();
    else if (where.GetBottom() >= visible)
        shift = where.GetBottom() - visible + 1;
    if (shift == 0) return;
    int unit_x = 0, unit_y = 0, start_x = 0, start_y = 0;
    panel->GetScrollPixelsPerUnit(&unit_x, &unit_y);
    panel->GetViewStart(&start_x, &start_y);
    // Guards the division below against a panel without a vertical scroll step.
    if (unit_y <= 0) return;
    // Rounds away from zero, so a partial step still uncovers the whole control. With steps of 10
    // pixels, a shift of 60 gives 6 units and one of -25 gives -3.
    const int units = shift > 0 ? (shift + unit_y - 1) / unit_y : -((-shift + unit_y - 1) / unit_y);
    // The -1 leaves the horizontal position alone; the maximum stops a rounded-up step from going
    // above the top.
    panel->Scroll(-1, std::max(0, start_y + units));
}

// Moving a creation line moves that control in the keyboard order. Controls needed just while the
// panel is being set up are returned in LocalControls; those used later are kept in members.
// `panel` must already be set.
Zvukovid::LocalControls Zvukovid::create_controls(const wxFont& font) {
    LocalControls local;
    log = new wxTextCtrl(panel, wxID_ANY, "", wxDefaultPosition, panel->FromDIP(wxSize(-1, 360)),
                         wxTE_MULTILINE | wxTE_READONLY | wxHSCROLL);
    log->SetFont(font);
    btn_insert_files = make_button(panel, font, "btn_insert_files");
    btn_insert_folder = make_button(panel, font, "btn_insert_folder");
    btn_choose_out = make_button(panel, font, "btn_choose_out");

    list_files = new wxListCtrl(panel, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLC_REPORT | wxBORDER_SUNKEN);
    list_files->SetFont(font);
    // The columns are wider than the window's left column; the list scrolls
    // sideways instead of widening the window.
    list_files->SetMinSize(list_files->FromDIP(wxSize(320, 180)));
    // The column numbers must follow the order of the cells from file_row_cells(), because
    // refresh_file_list() writes cell c into column c.
    list_files->InsertColumn(0, wx_text(text("col_file")), wxLIST_FORMAT_LEFT, list_files->FromDIP(760));
    list_files->InsertColumn(1, wx_text(text("col_size")), wxLIST_FORMAT_LEFT, list_files->FromDIP(140));
    list_files->InsertColumn(2, wx_text(text("col_status")), wxLIST_FORMAT_LEFT, list_files->FromDIP(200));
    list_files->InsertColumn(3, wx_text(text("col_report_duration")), wxLIST_FORMAT_LEFT, list_files->FromDIP(110));
    list_files->InsertColumn(4, wx_text(text("col_report_check")), wxLIST_FORMAT_LEFT, list_files->FromDIP(420));

    choice_preset = make_choice(panel, font);
    choice_preset->SetToolTip(wx_text(text("tooltip_choice_preset")));
    choice_eq = make_choice(panel, font);
    choice_eq->SetToolTip(wx_text(text("tooltip_choice_eq")));
    choice_format = make_choice(panel, font);
    choice_format->SetToolTip(wx_text(text("lbl_format")));
    local.lbl_format = make_label(panel, text("lbl_format"), &font);

    create_option_controls(font);

    btn_test = make_button(panel, font, "btn_test");
    btn_analyze = make_button(panel, font, "btn_analyze");
    btn_process = make_button(panel, font, "btn_process");
    btn_stop = make_button(panel, font, "btn_stop");
    btn_open_report = make_button(panel, font, "btn_open_report");
    local.lbl_theme = make_label(panel, text("lbl_theme"), &font);
    choice_theme = make_choice(panel, font);
    lbl_lang = make_label(panel, text("lbl_lang"), &font);
    choice_lang = make_choice(panel, font);
    choice_lang->SetToolTip(wx_text(text("tooltip_choice_lang")));
    local.btn_reset = make_button(panel, font, "btn_reset");
    local.btn_save_cfg = make_button(panel, font, "btn_save_cfg");
    btn_help = make_button(panel, font, "btn_help");
    local.btn_exit = make_button(panel, font, "btn_exit");

    // The range of 100 matches the percentage that SetProgress clamps to 0 to 100 before it sets
    // the bar.
    gauge = new wxGauge(panel, wxID_ANY, 100, wxDefaultPosition, wxDefaultSize, wxGA_HORIZONTAL);
    gauge->SetName(wx_text(text("progress_name")));
    progress_label = make_label(panel, text("progress_label_0"), &font);
    progress_label->SetName(wx_text(text("progress_name")));

    local.lbl_preset_row = make_label(panel, text("lbl_preset_row"), nullptr);
    local.lbl_eq_row = make_label(panel, text("lbl_eq_row"), nullptr);
    local.spacer = make_label(panel, "", nullptr);

    // The command column stays narrow, so the options beside it have room.
    for (wxButton* b : {btn_test, btn_analyze, btn_process, btn_stop, btn_open_report, local.btn_reset,
                        local.btn_save_cfg, btn_help, local.btn_exit})
        allow_label_wrap(b, 20);
    return local;
}

// Fills the choices and selects what the session holds, under the session lock throughout. It
// appends without clearing, so it expects freshly created controls. The stored names are kept in
// the same order as the translated ones on show.
void Zvukovid::fill_lists() {
    std::lock_guard guard(session.lock);
    const Config& cfg = session.config;
    // `cfg` is const, where operator[] must not be given a missing key, so contains() is tested
    // first. A missing or non-string value reads as an empty string.
    auto text_of = [&](const char* key) {
        return cfg.contains(key) && cfg[key].is_string() ? cfg[key].get<std::string>() : std::string();
    };

    preset_choices_sr = sorted_profile_names(cfg.contains("presets") ? cfg["presets"] : Json());
    for (const auto& name : preset_choices_sr) choice_preset->Append(wx_text(translated_name(name, PRESET_NAME_KEYS)));
    // A name that is not in the list leaves the list without a selection.
    choice_preset->SetStringSelection(wx_text(translated_name(text_of("selected_preset"), PRESET_NAME_KEYS)));

    eq_choices_sr = sorted_profile_names(cfg.contains("eq_presets") ? cfg["eq_presets"] : Json());
    for (const auto& name : eq_choices_sr) choice_eq->Append(wx_text(translated_name(name, EQ_NAME_KEYS)));
    // Unlike the preset, an equaliser name that is not in the list falls back to PROFILE_OFF. Just
    // the selection changes; the config keeps its old value until the user picks another entry.
    std::string eq = text_of("selected_eq_preset");
    if (std::find(eq_choices_sr.begin(), eq_choices_sr.end(), eq) == eq_choices_sr.end()) eq = PROFILE_OFF;
    choice_eq->SetStringSelection(wx_text(translated_name(eq, EQ_NAME_KEYS)));

    for (auto format : OUTPUT_FORMATS) choice_format->Append(wx_text(std::string(format)));
    choice_format->SetStringSelection(wx_text(session.selected_format));

    // These names and the two entries appended below share positions, with dark at 1, which the
    // SetSelection() call relies on.
    theme_choices_sr = {"Svetla", "Tamna"};
    choice_theme->Append(wx_text(text("theme_light")));
    choice_theme->Append(wx_text(text("theme_dark")));
    const bool dark = cfg.contains("dark_mode") && truthy(cfg["dark_mode"]);
    choice_theme->SetSelection(dark ? 1 : 0);

    lang_codes = SUPPORTED_LANGS;
    const std::string current = LANG().current();
    // Stays 0 when the current language is not among the codes, which selects the first entry.
    int lang_pos = 0;
    for (std::size_t i = 0; i < lang_codes.size(); ++i) {
        choice_lang->Append(wx_text(lang_native_name(lang_codes[i])));
        if (lang_codes[i] == current) lang_pos = static_cast<int>(i);
    }
    choice_lang->SetSelection(lang_pos);
}

// Handlers copy the control pointers they need, so none of them refers to `local` after this
// returns.
void Zvukovid::bind_controls(const LocalControls& local) {
    auto on_button = [this](wxButton* b, auto fn) {
        // The label is read at the click, so the log names the button as it reads then.
        b->Bind(wxEVT_BUTTON, [this, b, fn](wxCommandEvent&) { guarded(this, utf8(b->GetLabel()), fn); });
    };
    on_button(btn_insert_files, [this] { on_insert_files(); });
    on_button(btn_insert_folder, [this] { on_insert_folder(); });
    on_button(btn_choose_out, [this] { on_choose_output(); });
    on_button(btn_test, [this] { on_test_preview(); });
    on_button(btn_analyze, [this] { on_analyze_all(); });
    on_button(btn_process, [this] { on_process(); });
    on_button(btn_stop, [this] { on_stop_processing(); });
    on_button(btn_open_report, [this] { on_open_report(); });
    on_button(local.btn_reset, [this] { on_reset_defaults(); });
    on_button(local.btn_save_cfg, [this] { on_save_config(); });
    on_button(btn_help, [this] { on_help_button(); });
    on_button(local.btn_exit, [this] { Close(); });

    // The list shows translated names, so the choice is turned back into its canonical name before
    // it is stored; fill_lists() translates it again. The lock covers the write to the shared
    // config.
    choice_preset->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) {
        std::lock_guard guard(session.lock);
        session.config["selected_preset"] = canonical_name(utf8(choice_preset->GetStringSelection()), PRESET_NAME_KEYS);
    });
    choice_eq->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) {
        std::lock_guard guard(session.lock);
        session.config["selected_eq_preset"] = canonical_name(utf8(choice_eq->GetStringSelection()), EQ_NAME_KEYS);
    });
    choice_format->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) {
        std::lock_guard guard(session.lock);
        // Format names are shown untranslated, so the selected text is stored as it is.
        session.selected_format = utf8(choice_format->GetStringSelection());
    });
    choice_theme->Bind(wxEVT_CHOICE,
                       [this](wxCommandEvent&) { guarded(this, "theme", [this] { on_theme_change(); }); });
    choice_lang->Bind(wxEVT_CHOICE,
                      [this](wxCommandEvent&) { guarded(this, "language", [this] { on_change_language(); }); });
}

// The folder is copied under the lock and logged after its release, so log_message() is not called
// with the lock held.
void Zvukovid::log_startup_messages() {
    log_message(text("log_app_started", {{"app", LANG().app_title()}}));
    std::string folder;
    {
        std::lock_guard guard(session.lock);
        folder = session.output_folder;
    }
    if (folder.empty())
        log_message(text("log_no_output_folder"));
    else
        log_message(text("log_output_folder", {{"folder", folder}}));
}

}  // namespace zv
