// The sizer tree of the content panel: the left column with the log, the
// queue and the options, and the right column with the commands.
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
#include <wx/wrapsizer.h>

#include "app/main_window.h"

namespace zv {

namespace {

// The top edge is left out so that stacked items do not add up their margins: with a border of 8,
// two neighbours stand 8 apart, not 16. The first item of a column has to bring its own top
// margin.
constexpr int EDGES = wxLEFT | wxRIGHT | wxBOTTOM;

// A row of controls that moves what does not fit onto a next line, so the
// large type never pushes a control out of sight or over its neighbour. It
// needs the column's width to know where to break.
wxBoxSizer* make_row() { return new wxWrapSizer(wxHORIZONTAL, wxREMOVE_LEADING_SPACES); }
constexpr int ROW = wxEXPAND | EDGES;

// A label above its slider, the way every slider group starts.
void add_slider_pair(wxBoxSizer* group, wxStaticText* label, wxSlider* slider, int label_flags, int border) {
    // Only the label carries the border. The slider has none, so it begins at the group's left
    // edge, and a following pair must bring its own space above.
    group->Add(label, 0, label_flags, border);
    group->Add(slider, 0, wxEXPAND, 0);
}

}  // namespace

// Arranges controls that already exist as children of `panel`, so it has to run after they are
// created. The order of the Add calls sets the place on the screen; the Tab order comes from the
// order of creation instead.
void Zvukovid::layout_panel(const LocalControls& local) {
    auto* main_sizer = new wxBoxSizer(wxHORIZONTAL);
    auto* top_sizer = new wxBoxSizer(wxVERTICAL);
    auto* right_sizer = new wxBoxSizer(wxVERTICAL);

    // The one item of the left column with a border on all four sides, which gives the column its
    // top margin. Proportion 0 keeps the log at its own height.
    top_sizer->Add(log, 0, wxEXPAND | wxALL, 8);

    auto* controls_row = make_row();
    // The bottom border of 6 is also the gap between lines when the buttons wrap.
    for (wxButton* b : {btn_insert_files, btn_insert_folder, btn_choose_out}) controls_row->Add(b, 0, wxRIGHT | wxBOTTOM, 6);
    top_sizer->Add(controls_row, 0, ROW, 8);

    // The only item here with a proportion above 0, so the file list takes all the spare height of
    // the column.
    top_sizer->Add(list_files, 1, wxEXPAND | EDGES, 8);

    auto* preset_row = make_row();
    preset_row->Add(local.lbl_preset_row, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
    preset_row->Add(choice_preset, 0, wxEXPAND, 0);
    preset_row->Add(local.lbl_eq_row, 0, wxALIGN_CENTER_VERTICAL | wxLEFT, 12);
    preset_row->Add(choice_eq, 0, wxEXPAND | wxLEFT, 6);
    top_sizer->Add(preset_row, 0, ROW, 8);

    auto* opts_col = new wxBoxSizer(wxVERTICAL);
    auto* opts_row = make_row();
    // The element type is spelled out because the pointers have different classes and a plain
    // braced list could not deduce one. The denoise mode list takes no room in the row while it is
    // hidden.
    for (wxWindow* w : std::initializer_list<wxWindow*>{chk_save_originals, chk_denoise, choice_denoise_mode,
                                                        chk_peak_normalize})
        opts_row->Add(w, 0, wxRIGHT | wxALIGN_CENTER_VERTICAL, 12);

    // A group whose label and slider are both hidden is skipped by the sizer together with its
    // border, so the denoise and peak groups leave no gap when switched off.
    auto* denoise_sizer = new wxBoxSizer(wxVERTICAL);
    add_slider_pair(denoise_sizer, lbl_denoise, slider_denoise, wxLEFT | wxBOTTOM, 4);
    auto* peak_sizer = new wxBoxSizer(wxVERTICAL);
    add_slider_pair(peak_sizer, lbl_peak, slider_peak, wxLEFT | wxBOTTOM, 4);
    auto* rms_sizer = new wxBoxSizer(wxVERTICAL);
    add_slider_pair(rms_sizer, lbl_rms_target, slider_rms_target, wxLEFT | wxBOTTOM, 4);
    auto* analysis_sizer = new wxBoxSizer(wxVERTICAL);
    add_slider_pair(analysis_sizer, lbl_analysis_rms, slider_analysis_rms, wxLEFT | wxBOTTOM, 4);
    // The second and third pairs add a top border of 6, because the slider above them has no
    // margin of its own.
    add_slider_pair(analysis_sizer, lbl_analysis_snr, slider_analysis_snr, wxLEFT | wxTOP | wxBOTTOM, 6);
    add_slider_pair(analysis_sizer, lbl_analysis_seconds, slider_analysis_seconds, wxLEFT | wxTOP | wxBOTTOM, 6);
    auto* workers_sizer = new wxBoxSizer(wxVERTICAL);
    add_slider_pair(workers_sizer, lbl_max_workers, slider_max_workers, wxLEFT | wxBOTTOM, 4);
    auto* fmt_sizer = new wxBoxSizer(wxHORIZONTAL);
    fmt_sizer->Add(local.lbl_format, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
    fmt_sizer->Add(choice_format, 0, wxALIGN_CENTER_VERTICAL, 0);

    // The slider groups are not expanded: each is as wide as its wider member, and the slider
    // stretches only to that. Their margin of 8 adds to the 8 of `opts_col`, so they start 16 from
    // the column's edge while the log starts at 8.
    for (wxSizer* s : std::initializer_list<wxSizer*>{opts_row, denoise_sizer, peak_sizer, rms_sizer, analysis_sizer,
                                                      workers_sizer, fmt_sizer})
        opts_col->Add(s, 0, s == opts_row ? ROW : EDGES, 8);
    top_sizer->Add(opts_col, 0, ROW, 8);

    auto* prog_row = new wxBoxSizer(wxHORIZONTAL);
    prog_row->Add(progress_label, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 12);
    prog_row->Add(gauge, 1, wxEXPAND, 0);
    top_sizer->Add(prog_row, 0, EDGES, 8);

    for (wxButton* b : {btn_test, btn_analyze, btn_process, btn_stop, btn_open_report})
        right_sizer->Add(b, 0, wxEXPAND | wxALL, 6);
    auto* theme_row = new wxBoxSizer(wxHORIZONTAL);
    theme_row->Add(local.lbl_theme, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
    theme_row->Add(choice_theme, 0, wxALIGN_CENTER_VERTICAL, 0);
    right_sizer->Add(theme_row, 0, wxLEFT | wxRIGHT | wxBOTTOM, 6);
    for (wxButton* b : {local.btn_reset, local.btn_save_cfg}) right_sizer->Add(b, 0, wxEXPAND | wxALL, 6);
    // This stretching item takes the spare height and so pushes the language row, help and exit to
    // the bottom.
    right_sizer->Add(local.spacer, 1, wxEXPAND, 0);
    auto* lang_row = new wxBoxSizer(wxHORIZONTAL);
    lang_row->Add(lbl_lang, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
    lang_row->Add(choice_lang, 0, wxALIGN_CENTER_VERTICAL, 0);
    right_sizer->Add(lang_row, 0, wxLEFT | wxRIGHT | wxBOTTOM, 6);
    for (wxButton* b : {btn_help, local.btn_exit}) right_sizer->Add(b, 0, wxEXPAND | wxALL, 6);

    // With 0 for the right column, the left one gets all the spare width; the 3 would matter only
    // against another proportion above 0.
    main_sizer->Add(top_sizer, 3, wxEXPAND, 0);
    main_sizer->Add(right_sizer, 0, wxEXPAND | wxALL, 6);
    // The panel now owns the whole sizer tree and deletes it when it is itself destroyed, so a
    // rebuilt panel needs a new tree.
    panel->SetSizer(main_sizer);
}

}  // namespace zv
