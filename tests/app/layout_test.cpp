// The content panel: controls in creation (keyboard) order, their texts,
// fonts and first values, the lists and the file list.
#include <fstream>
#include <thread>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/gauge.h>
#include <wx/listctrl.h>
#include <wx/slider.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "app/wx_text.h"
#include "encode/loudness.h"
#include "localisation/texts.h"
#include "window_fixture.h"

namespace zv::test {
namespace {

enum class Kind { Text, Button, List, Choice, Label, Check, Slider, Gauge };

// Asks for the runtime type, so a control of a derived class also counts as its base kind. The
// return after the switch is there for a value outside the enum.
bool is_kind(wxWindow* w, Kind kind) {
    switch (kind) {
        case Kind::Text: return dynamic_cast<wxTextCtrl*>(w) != nullptr;
        case Kind::Button: return dynamic_cast<wxButton*>(w) != nullptr;
        case Kind::List: return dynamic_cast<wxListCtrl*>(w) != nullptr;
        case Kind::Choice: return dynamic_cast<wxChoice*>(w) != nullptr;
        case Kind::Label: return dynamic_cast<wxStaticText*>(w) != nullptr;
        case Kind::Check: return dynamic_cast<wxCheckBox*>(w) != nullptr;
        case Kind::Slider: return dynamic_cast<wxSlider*>(w) != nullptr;
        case Kind::Gauge: return dynamic_cast<wxGauge*>(w) != nullptr;
    }
    return false;
}

// One row of the table below, matched to a control by position alone. Adding, removing or moving a
// control in the panel means changing the table at the same place, and also the fixed indices used
// in the tests.
struct Expected {
    Kind kind;
    const char* label_key;  // the key of its label; "" when the label is not looked at here
    bool large;             // 18-point font
};

// The 45 controls of the panel, in creation order.
const Expected CONTROLS[] = {
    {Kind::Text, "", true},
    {Kind::Button, "btn_insert_files", true},
    {Kind::Button, "btn_insert_folder", true},
    {Kind::Button, "btn_choose_out", true},
    {Kind::List, "", true},
    {Kind::Choice, "", true},  // loudness
    {Kind::Choice, "", true},  // EQ
    {Kind::Choice, "", true},  // format
    {Kind::Label, "lbl_format", true},
    {Kind::Check, "chk_save_originals", true},
    {Kind::Check, "chk_denoise", true},
    {Kind::Label, "", true},    // lbl_denoise
    {Kind::Slider, "", false},  // slider_denoise
    {Kind::Choice, "", true},   // denoise mode
    {Kind::Check, "chk_peak_normalize", true},
    {Kind::Label, "", true},
    {Kind::Slider, "", false},
    {Kind::Label, "", true},
    {Kind::Slider, "", false},
    {Kind::Label, "", true},
    {Kind::Slider, "", false},
    {Kind::Label, "", true},
    {Kind::Slider, "", false},
    {Kind::Label, "", true},
    {Kind::Slider, "", false},
    {Kind::Label, "", true},
    {Kind::Slider, "", false},
    {Kind::Button, "btn_test", true},
    {Kind::Button, "btn_analyze", true},
    {Kind::Button, "btn_process", true},
    {Kind::Button, "btn_stop", true},
    {Kind::Button, "btn_open_report", true},
    {Kind::Label, "lbl_theme", true},
    {Kind::Choice, "", true},  // theme
    {Kind::Label, "lbl_lang", true},
    {Kind::Choice, "", true},  // language
    {Kind::Button, "btn_reset", true},
    {Kind::Button, "btn_save_cfg", true},
    {Kind::Button, "btn_help", true},
    {Kind::Button, "btn_exit", true},
    {Kind::Gauge, "", false},
    {Kind::Label, "progress_label_0", true},
    {Kind::Label, "lbl_preset_row", false},
    {Kind::Label, "lbl_eq_row", false},
    {Kind::Label, "", false},  // spacer
};

// wxWidgets keeps children in the order of their creation, so an index here is the place in the
// table, counted from 0.
std::vector<wxWindow*> panel_children(Zvukovid& w) {
    std::vector<wxWindow*> out;
    for (wxWindow* child : w.panel->GetChildren()) out.push_back(child);
    return out;
}

std::vector<std::string> items_of(wxChoice* c) {
    std::vector<std::string> out;
    for (unsigned i = 0; i < c->GetCount(); ++i) out.push_back(utf8(c->GetString(i)));
    return out;
}

// Walks the panel and the table side by side. Creation order matters because the Tab key follows
// it.
TEST_F(WindowTest, ControlsAreCreatedInKeyboardOrderWithTextsAndFonts) {
    auto& w = open_window();
    auto children = panel_children(w);
    // Has to stop the test when the counts differ, since the loop indexes the table by the panel's
    // children and could run past its end.
    ASSERT_EQ(children.size(), std::size(CONTROLS));
    for (std::size_t i = 0; i < children.size(); ++i) {
        // Failure messages count from 1, while the indices into `children` count from 0: "control
        // 13" is children[12].
        SCOPED_TRACE("control " + std::to_string(i + 1));
        const Expected& e = CONTROLS[i];
        EXPECT_TRUE(is_kind(children[i], e.kind));
        if (*e.label_key) {
            EXPECT_EQ(label_of(children[i]), text(e.label_key));
        }
        // Compares two truth values, so a row marked false demands that the font is not 18 points;
        // its actual size is not checked.
        EXPECT_EQ(children[i]->GetFont().GetPointSize() == 18, e.large);
    }
    // The fields point at the controls in their places.
    EXPECT_EQ(children[0], w.log);
    EXPECT_EQ(children[12], w.slider_denoise);
    EXPECT_EQ(children[26], w.slider_max_workers);
    EXPECT_EQ(children[31], w.btn_open_report);
    EXPECT_EQ(children[35], w.choice_lang);
    EXPECT_EQ(children[40], w.gauge);
    // The last child is the spacer, a label without text.
    EXPECT_EQ(label_of(children[44]), "");

    EXPECT_EQ(utf8(w.GetTitle()), "Zvukovid");
    EXPECT_EQ(w.GetSize(), wxSize(1200, 900));
    EXPECT_EQ(utf8(w.choice_preset->GetToolTipText()), text("tooltip_choice_preset"));
    EXPECT_EQ(utf8(w.choice_eq->GetToolTipText()), text("tooltip_choice_eq"));
    EXPECT_EQ(utf8(w.choice_format->GetToolTipText()), text("lbl_format"));
    EXPECT_EQ(utf8(w.choice_lang->GetToolTipText()), text("tooltip_choice_lang"));
    EXPECT_EQ(w.gauge->GetRange(), 100);
    EXPECT_EQ(w.gauge->GetValue(), 0);
    // The gauge and its label both carry this name for a screen reader, while the visible text
    // also has the percentage.
    EXPECT_EQ(utf8(w.gauge->GetName()), "Napredak obrade");
    EXPECT_EQ(utf8(w.progress_label->GetName()), "Napredak obrade");
    EXPECT_EQ(label_of(w.progress_label), "Napredak: 0%");
    EXPECT_EQ(w.log->GetSize().GetHeight(), 360);
}

TEST_F(WindowTest, StartupMessagesNameTheTitleAndTheOutputFolder) {
    auto& w = open_window();
    auto lines = log_lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(unstamped(lines[0]), "Zvukovid pokrenut.");
    EXPECT_EQ(unstamped(lines[1]), "Izlazna fascikla nije postavljena. Izaberi je pre prve obrade (Ctrl+S).");
    // The raw line must differ from the stripped one, which shows that a time stamp was really
    // written in front of it.
    EXPECT_NE(lines[0], unstamped(lines[0]));
    (void)w;

    // The folder is read while a window opens, so the first window is closed, the config written
    // and a second one opened. `w` refers to the first window and may not be used from here on.
    destroy_window();
    write_config({{"output_folder", "/tmp/izlaz"}});
    open_window();
    lines = log_lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(unstamped(lines[1]), "Izlazna fascikla: /tmp/izlaz");
}

TEST_F(WindowTest, ConfigWarningsGoToStandardOutputOnly) {
    write_config({{"max_workers", "mnogo"}, {"selected_format", "ogg"}});
    // The capture has to begin before the window opens, because the warnings are printed while it
    // loads config.
    testing::internal::CaptureStdout();
    open_window();
    // The whole output is compared, so the order of the two warnings counts and any further line
    // would fail the test. Both settings are replaced by defaults rather than stopping the start.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Config warning: Invalid max_workers, set to 1.\n"
              "Config warning: selected_format invalid, set to 'mp3'.\n");
    // The window's log holds just its two startup lines, so neither warning reached it.
    EXPECT_EQ(log_lines().size(), 2u);
}

// Checks the order twice: first by asking which controls accept the keyboard focus, then by moving
// the focus with real navigation events.
TEST_F(WindowTest, TabOrderFollowsCreationOrderAndSkipsHiddenControls) {
    auto& w = open_window();
    std::vector<wxWindow*> focusable;
    // Labels, the gauge and controls that are hidden or disabled answer no here. So
    // slider_denoise, choice_denoise_mode and slider_peak are missing from the expected list,
    // although they do exist in the panel.
    for (wxWindow* child : w.panel->GetChildren())
        if (child->CanAcceptFocusFromKeyboard()) focusable.push_back(child);
    std::vector<wxWindow*> expected = {w.log,
                                       w.btn_insert_files,
                                       w.btn_insert_folder,
                                       w.btn_choose_out,
                                       w.list_files,
                                       w.choice_preset,
                                       w.choice_eq,
                                       w.choice_format,
                                       w.chk_save_originals,
                                       w.chk_denoise,
                                       w.chk_peak_normalize,
                                       w.slider_rms_target,
                                       w.slider_analysis_rms,
                                       w.slider_analysis_snr,
                                       w.slider_analysis_seconds,
                                       w.slider_max_workers};
    // The four command buttons (opening the report is unavailable before a
    // run), then the theme and language lists, then the reset, save, help
    // and exit buttons.
    auto children = panel_children(w);
    // The buttons for test, analyse, process and stop. Index 31 is the report button, which is
    // disabled at this point and therefore left out.
    for (int i : {27, 28, 29, 30}) expected.push_back(children[i]);
    expected.push_back(w.choice_theme);
    expected.push_back(w.choice_lang);
    // Reset, save, help and exit, taken by index. They come after the theme and language lists
    // because they were created after them.
    for (int i : {36, 37, 38, 39}) expected.push_back(children[i]);
    EXPECT_EQ(focusable, expected);

    // And Tab itself walks that way: from each control to the next.
    w.Raise();
    // The last control has no successor in the list, so 26 controls make 25 steps. Each step sets
    // its own starting point, so that one wrong move does not shift all the later ones.
    for (std::size_t i = 0; i + 1 < expected.size(); ++i) {
        expected[i]->SetFocus();
        // Focus changes take effect through the event loop, so events are pumped both before and
        // after the move.
        pump();
        expected[i]->Navigate(wxNavigationKeyEvent::IsForward);
        pump();
        EXPECT_TRUE(has_keyboard_focus(&w, expected[i + 1])) << "Tab from control " << i;
        // The old control must also have lost the focus; otherwise a check that answered yes for
        // everything would pass.
        EXPECT_FALSE(has_keyboard_focus(&w, expected[i])) << "Tab from control " << i;
    }
}

// "Isključeno" is put first, although by its letters it would come after "Blago". The others
// follow by code point, not by the Serbian alphabet: Č lies beyond the ASCII letters, so "Čist
// glas" comes after "Topli glas".
TEST_F(WindowTest, ProfileListsShowTheDefaultTablesByCodePointWithOffFirst) {
    auto& w = open_window();
    EXPECT_EQ(items_of(w.choice_preset),
              (std::vector<std::string>{"Isključeno", "Audio-knjiga", "Blagi fokus", "Blago", "Jako", "Noćni režim", "Standardno"}));
    EXPECT_EQ(items_of(w.choice_eq),
              (std::vector<std::string>{"Isključeno", "Agresivan low-cut", "Arhivski snimci", "Blagi fokus EQ",
                                        "Ekstremno loše", "Govorni fokus", "Jasnije", "Lažni stereo", "Mid fokus",
                                        "Nerazumljiv govor", "Neutralno", "Radio jasnoća", "Smanjen bas",
                                        "Studijska jasnoća", "Svetlije", "Telefon", "Telefon Plus Popravka",
                                        "Topli glas", "Čist glas"}));
    // Formats, themes, languages and denoise modes keep a fixed order and are not sorted.
    EXPECT_EQ(items_of(w.choice_format), (std::vector<std::string>{"mp3", "wav", "flac", "m4b"}));
    EXPECT_EQ(items_of(w.choice_theme), (std::vector<std::string>{"Svetla", "Tamna"}));
    EXPECT_EQ(items_of(w.choice_lang), (std::vector<std::string>{"Srpski", "English", "Deutsch"}));
    EXPECT_EQ(items_of(w.choice_denoise_mode),
              (std::vector<std::string>{"wiener", "spectral", "median", "hybrid", "none", "adaptive"}));
    EXPECT_EQ(utf8(w.choice_preset->GetStringSelection()), "Isključeno");
    EXPECT_EQ(utf8(w.choice_eq->GetStringSelection()), "Isključeno");
    EXPECT_EQ(utf8(w.choice_format->GetStringSelection()), "mp3");
    EXPECT_EQ(w.choice_theme->GetSelection(), 0);
    EXPECT_EQ(w.choice_lang->GetSelection(), 0);
    EXPECT_EQ(utf8(w.choice_denoise_mode->GetStringSelection()), "wiener");
}

// Two unknown names with two outcomes. The loudness table here has no entry for off, so nothing
// can be selected instead; the EQ table is the default one, so its list falls back to
// "Isključeno".
TEST_F(WindowTest, UnknownSelectionsAndATableWithoutOff) {
    Json presets = {{"Zeta", {{"target_rms", 0.1}, {"max_gain", 1.0}}},
                    {"Alfa", {{"target_rms", 0.2}, {"max_gain", 2.0}}},
                    {"Čelik", {{"target_rms", 0.2}, {"max_gain", 2.0}}}};
    // A file of this version: its table is kept as the user left it.
    write_config({{"config_version", CONFIG_SCHEMA_VERSION},
                  {"presets", presets},
                  {"selected_preset", "Nepoznat"},
                  {"selected_eq_preset", "Nepoznat EQ"},
                  {"selected_format", "flac"},
                  {"denoise_mode", "median"},
                  {"dark_mode", true}});
    auto& w = open_window();
    // No entry is added to the user's table. "Čelik" comes after "Zeta" because Č has a higher
    // code point than Z.
    EXPECT_EQ(items_of(w.choice_preset), (std::vector<std::string>{"Alfa", "Zeta", "Čelik"}));
    // An unknown loudness profile leaves no selection; reading back gives "".
    EXPECT_EQ(w.choice_preset->GetSelection(), wxNOT_FOUND);
    EXPECT_EQ(utf8(w.choice_eq->GetStringSelection()), "Isključeno");
    EXPECT_EQ(utf8(w.choice_format->GetStringSelection()), "flac");
    EXPECT_EQ(utf8(w.choice_denoise_mode->GetStringSelection()), "median");
    EXPECT_EQ(w.choice_theme->GetSelection(), 1);
    w.save_ui_to_config();
    std::lock_guard guard(w.session.lock);
    EXPECT_EQ(w.session.config["selected_preset"], "");
    EXPECT_EQ(w.session.config["selected_eq_preset"], "Isključeno");
}

TEST_F(WindowTest, ListChoicesChangeConfigInMemoryOnly) {
    auto& w = open_window();
    // Hides the fixture's `choose` within this test: this one takes the entry's text instead of
    // its index. Selecting an item from code sends no event in wxWidgets, so the event is built
    // and sent by hand to run the handler.
    auto choose = [](wxChoice* c, const std::string& item) {
        // In a lambda this leaves just the lambda, not the test, and it compiles because the
        // lambda returns nothing.
        ASSERT_TRUE(c->SetStringSelection(wx_text(item)));
        wxCommandEvent event(wxEVT_CHOICE, c->GetId());
        event.SetEventObject(c);
        event.SetInt(c->GetSelection());
        c->GetEventHandler()->ProcessEvent(event);
    };
    choose(w.choice_preset, "Noćni režim");
    choose(w.choice_eq, "Čist glas");
    choose(w.choice_format, "wav");
    {
        std::lock_guard guard(w.session.lock);
        EXPECT_EQ(w.session.config["selected_preset"], "Noćni režim");
        EXPECT_EQ(w.session.config["selected_eq_preset"], "Čist glas");
        // The format goes to a field of the session, whereas the two profiles go straight into the
        // config tree.
        EXPECT_EQ(w.session.selected_format, "wav");
    }
    // A choice alone writes no config file, so closing without saving would leave the disk as it
    // was.
    EXPECT_FALSE(fs::exists(config_file_path()));
}

TEST_F(WindowTest, FileListShowsPathSizeStateDurationAndVerdict) {
    auto& w = open_window();
    EXPECT_EQ(w.list_files->GetColumnCount(), 5);
    // Text keys and widths from left to right; the indices used with `cell` below follow the same
    // order.
    const std::pair<const char*, int> columns[] = {{"col_file", 760},
                                                   {"col_size", 140},
                                                   {"col_status", 200},
                                                   {"col_report_duration", 110},
                                                   {"col_report_check", 420}};
    for (int c = 0; c < 5; ++c) {
        wxListItem column;
        // GetColumn fills in just the parts named by the mask; without it the text and width could
        // stay unset.
        column.SetMask(wxLIST_MASK_TEXT | wxLIST_MASK_WIDTH);
        w.list_files->GetColumn(c, column);
        EXPECT_EQ(utf8(column.GetText()), text(columns[c].first));
        EXPECT_EQ(column.GetWidth(), columns[c].second);
    }

    const std::string small = (base / "mali.wav").string();
    const std::string two_k = (base / "dva.wav").string();
    // This file is never created, so its size cannot be read and the cell stays empty, while its
    // row is still listed.
    const std::string gone = (base / "nestao.wav").string();
    // Sizes are shown in whole units of 1024 bytes, rounded down: 1000 bytes give "0 KB" and 2048
    // give "2 KB".
    std::ofstream(small) << std::string(1000, 'x');
    std::ofstream(two_k) << std::string(2048, 'x');
    LoudnessFigures passing;
    passing.rms_dbfs = -20.0;
    passing.sample_peak_dbfs = -4.0;
    passing.noise_floor_dbfs = -70.0;
    // Differs from the passing figures in a single value, so the verdict can come from the RMS
    // level alone.
    LoudnessFigures too_quiet = passing;
    too_quiet.rms_dbfs = -25.5;
    {
        std::lock_guard guard(w.session.lock);
        // The values are path, status, percent done, length in seconds and measured figures; those
        // left out keep their defaults. The last two paths need not exist, as their rows are there
        // for the state, length and verdict.
        w.session.files = {{small, "Čeka"},
                           {two_k, "Gotovo", 0, 3725.4, passing},
                           {gone, "Nešto drugo"},
                           {small + "2", STATUS_RUNNING, 42},
                           {small + "3", STATUS_DONE, 0, 59.6, too_quiet}};
    }
    w.refresh_file_list();
    ASSERT_EQ(w.list_files->GetItemCount(), 5);
    auto cell = [&](long row, int col) { return utf8(w.list_files->GetItemText(row, col)); };
    EXPECT_EQ(cell(0, 0), small);
    EXPECT_EQ(cell(0, 1), "0 KB");
    EXPECT_EQ(cell(0, 2), "Čeka");
    EXPECT_EQ(cell(1, 1), "2 KB");
    EXPECT_EQ(cell(1, 2), "Gotovo");
    EXPECT_EQ(cell(2, 1), "");
    // A status that is not one of the known ones is shown as it stands.
    EXPECT_EQ(cell(2, 2), "Nešto drugo");
    // The length and the verdict only once a run has them.
    EXPECT_EQ(cell(0, 3), "");
    EXPECT_EQ(cell(0, 4), "");
    // Lengths are rounded to the nearest second before they are split up: 3725.4 becomes 3725,
    // which is 1 hour, 2 minutes and 5 seconds.
    EXPECT_EQ(cell(1, 3), "1:02:05");
    EXPECT_EQ(cell(1, 4), text("report_check_pass"));
    EXPECT_EQ(cell(3, 2), "Obrađuje se: 42 %");
    // 59.6 rounds up to 60 and carries into the minutes, giving "0:01:00" and not "0:00:60".
    EXPECT_EQ(cell(4, 3), "0:01:00");
    EXPECT_EQ(cell(4, 4), describe_misses(check_audiobook_limits(too_quiet)));
    // The line above builds its expected text with the program's own functions; this one makes
    // sure that the measured value itself appears in the verdict.
    EXPECT_NE(cell(4, 4).find("-25.5"), std::string::npos) << cell(4, 4);
}

// The worker changes the session's entry, but the list is a control and belongs to the UI thread.
// Its refresh is therefore posted and runs when that thread handles its events.
TEST_F(WindowTest, FileStatusSetFromAnotherThreadReachesTheList) {
    auto& w = open_window();
    {
        std::lock_guard guard(w.session.lock);
        w.session.files = {{"/a.wav", "Čeka"}, {"/b.wav", "Čeka"}};
    }
    w.refresh_file_list();
    std::thread worker([&] {
        w._set_file_status("/b.wav", "Greška");
        // No entry has this path. The call must change nothing and add no row, which the count of
        // two at the end confirms.
        w._set_file_status("/nije/u/redu.wav", "Gotovo");
    });
    // Joining first makes the next check certain: both calls have returned, yet this thread has
    // not handled an event, so the list still shows the old status.
    worker.join();
    EXPECT_EQ(utf8(w.list_files->GetItemText(1, 2)), "Čeka");  // not yet: the refresh is posted
    pump();
    EXPECT_EQ(utf8(w.list_files->GetItemText(0, 2)), "Čeka");
    EXPECT_EQ(utf8(w.list_files->GetItemText(1, 2)), "Greška");
    std::lock_guard guard(w.session.lock);
    EXPECT_EQ(w.session.files.size(), 2u);
}

}  // namespace
}  // namespace zv::test
