// The live language switch: the panel is rebuilt in the new language; the
// queue, the output folder, config and the slider fields stay.
#include <fstream>

#include <wx/app.h>
#include <wx/choice.h>
#include <wx/gauge.h>
#include <wx/listctrl.h>
#include <wx/slider.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "app/wx_text.h"
#include "localisation/lang_manager.h"
#include "localisation/names.h"
#include "support/support.h"
#include "localisation/texts.h"
#include "window_fixture.h"

namespace zv::test {
namespace {

// Gives the last top-level child, or null without one. It neither counts them nor skips windows on
// their way out, so it suits a test that opens a single help window.
wxWindow* only_help_window(Zvukovid& w) {
    wxWindow* found = nullptr;
    for (wxWindow* child : w.GetChildren())
        if (child->IsTopLevel()) found = child;
    return found;
}

TEST_F(WindowTest, ChoosingTheCurrentLanguageChangesNothing) {
    auto& w = open_window();
    // Removed first, so that finding the file afterwards would prove that the choice had been
    // saved.
    fs::remove(base / "settings.ini");
    // Kept for its address alone: a rebuild would put another panel in its place.
    const auto* panel = w.panel;
    const auto log_before = log_lines();
    choose(w.choice_lang, 0);
    pump();
    EXPECT_EQ(w.panel, panel);
    EXPECT_EQ(log_lines(), log_before);
    EXPECT_FALSE(fs::exists(base / "settings.ini"));
}

// Changes are made by different routes before the switch, because the route decides what survives.
// Values that reached the session's fields or config come back in the new panel; what was only
// shown in a control is lost with the old one.
TEST_F(WindowTest, SwitchToEnglishKeepsTheQueueAndFieldsAndResetsTheRest) {
    write_config({{"output_folder", "/izlaz"}, {"denoise_mode", "wiener"}, {"enable_denoise", true}});
    auto& w = open_window();
    const std::string queued = (base / "knjiga.wav").string();
    // Exactly 3 * 1024 bytes, which the size column shows as "3 KB".
    std::ofstream(queued) << std::string(3 * 1024, 'x');
    {
        std::lock_guard guard(w.session.lock);
        w.session.files = {{queued, "Čeka"}};
    }
    w.refresh_file_list();
    move_slider(w.slider_rms_target, 25);                      // the user: kept
    w.apply_update(SetSlider{SliderRole::Peak, 90});           // a suggestion not read back: lost
    tick(w.chk_save_originals, true);                           // not read back: lost
    w.choice_denoise_mode->SetStringSelection("median");        // the list only: lost
    // The list shows translated names, so the entry is looked up by its translation. `choose` also
    // sends the event that a user's choice would, unlike the plain selection one line above.
    choose(w.choice_preset, w.choice_preset->FindString(wx_text(translated_name("Jako", PRESET_NAME_KEYS))));  // written into config: kept
    choose(w.choice_theme, 1);
    w.apply_update(SetProgress{40, "Napredak obrade: 40 posto", "Napredak: 40%"});
    // The old panel may not be touched after the switch; its address serves for comparison. The
    // control pointers in `w` are read afresh below and then belong to the new panel.
    const auto* old_panel = w.panel;

    choose(w.choice_lang, 1);
    pump();

    EXPECT_EQ(LANG().current(), "en");
    EXPECT_EQ(utf8(w.GetTitle()), "Sonivell");
    EXPECT_NE(read_text(base / "settings.ini").find("jezik = en"), std::string::npos);
    EXPECT_NE(w.panel, old_panel);
    EXPECT_EQ(label_of(w.lbl_lang), text("lbl_lang"));
    // Guards the check before it: if the English text were missing and the Serbian one came back,
    // both sides there would still agree.
    EXPECT_NE(text("lbl_lang"), "Jezik (Ctrl+F2):");

    auto lines = log_lines();
    // The log starts again with the new panel: the two startup messages, now in English, and
    // nothing from before.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(unstamped(lines[0]), text("log_app_started", {{"app", "Sonivell"}}));
    EXPECT_EQ(unstamped(lines[1]), text("log_output_folder", {{"folder", "/izlaz"}}));

    ASSERT_EQ(w.list_files->GetItemCount(), 1);
    EXPECT_EQ(utf8(w.list_files->GetItemText(0, 0)), queued);
    EXPECT_EQ(utf8(w.list_files->GetItemText(0, 1)), "3 KB");
    // The entry keeps its canonical Serbian status, and the translation is made when the row is
    // filled. That is why a row queued before the switch appears in the new language.
    EXPECT_EQ(utf8(w.list_files->GetItemText(0, 2)), display_status("Čeka"));
    EXPECT_NE(display_status("Čeka"), "Čeka");

    EXPECT_EQ(w.slider_rms_target->GetValue(), 25);
    // The suggestion of 90 moved the slider but not the field behind it, so the new slider starts
    // from the field's 99.
    EXPECT_EQ(w.slider_peak->GetValue(), 99);
    EXPECT_FALSE(w.chk_save_originals->GetValue());
    EXPECT_TRUE(w.chk_denoise->GetValue());
    // Config still says "wiener", as "median" was set in the old list without an event or a
    // read-back.
    EXPECT_EQ(utf8(w.choice_denoise_mode->GetStringSelection()), "wiener");
    EXPECT_EQ(utf8(w.choice_preset->GetStringSelection()), translated_name("Jako", PRESET_NAME_KEYS));
    EXPECT_EQ(utf8(w.choice_preset->GetString(0)), translated_name("Isključeno", PRESET_NAME_KEYS));
    EXPECT_EQ(w.choice_theme->GetSelection(), 1);
    EXPECT_EQ(w.log->GetBackgroundColour(), wxColour(20, 20, 20));
    EXPECT_EQ(w.choice_lang->GetSelection(), 1);
    // Progress is not carried over: the bar goes from 40 back to 0, together with its accessible
    // name and its label.
    EXPECT_EQ(w.gauge->GetValue(), 0);
    EXPECT_EQ(utf8(w.gauge->GetName()), text("progress_name"));
    EXPECT_EQ(label_of(w.progress_label), text("progress_label_0"));
    {
        std::lock_guard guard(w.session.lock);
        EXPECT_EQ(w.session.output_folder, "/izlaz");
        EXPECT_EQ(w.session.files.size(), 1u);
        EXPECT_EQ(w.session.config["selected_preset"], "Jako");
    }
    // The focused control was destroyed by the rebuild, so the focus has to be put on the new
    // language list, or a keyboard user would lose their place.
    EXPECT_TRUE(has_keyboard_focus(&w, w.choice_lang));

    // The read-back after the switch turns the shown names back to canonical ones.
    w.save_ui_to_config();
    std::lock_guard guard(w.session.lock);
    EXPECT_EQ(w.session.config["selected_preset"], "Jako");
    EXPECT_EQ(w.session.config["selected_eq_preset"], "Isključeno");
}

TEST_F(WindowTest, ListsInEnglishKeepTheCanonicalOrder) {
    auto& w = open_window("en");
    EXPECT_EQ(utf8(w.GetTitle()), "Sonivell");
    ASSERT_EQ(w.choice_eq->GetCount(), w.eq_choices_sr.size());
    // Entry i on screen stands for eq_choices_sr[i], and the order is that of the Serbian names.
    // Sorting the translated names instead would break this match by position, and a choice would
    // then select the wrong profile.
    for (unsigned i = 0; i < w.choice_eq->GetCount(); ++i)
        EXPECT_EQ(utf8(w.choice_eq->GetString(i)), translated_name(w.eq_choices_sr[i], EQ_NAME_KEYS));
    EXPECT_EQ(w.eq_choices_sr.front(), "Isključeno");
    EXPECT_EQ(w.eq_choices_sr.back(), "Čist glas");
    EXPECT_NE(utf8(w.choice_eq->GetString(0)), "Isključeno");
    EXPECT_EQ(utf8(w.choice_theme->GetString(1)), text("theme_dark"));
    EXPECT_EQ(utf8(w.choice_lang->GetString(1)), "English");
}

// A help window is a child of the frame, not of the panel, so replacing the panel twice must leave
// the same window object alive.
TEST_F(WindowTest, HelpWindowsStayThroughSwitches) {
    auto& w = open_window();
    w.on_help_text();
    wxWindow* help = only_help_window(w);
    ASSERT_NE(help, nullptr);
    choose(w.choice_lang, 2);
    pump();
    EXPECT_EQ(utf8(w.GetTitle()), "Klangmir");
    choose(w.choice_lang, 0);
    pump();
    EXPECT_EQ(only_help_window(w), help);
    EXPECT_EQ(utf8(dynamic_cast<wxFrame*>(help)->GetTitle()), "Pomoć");
    EXPECT_EQ(utf8(w.GetTitle()), "Zvukovid");
    // Only the new panel is the frame's content.
    int panels = 0;
    // Help windows are top-level children and are left out. An old panel that was hidden but not
    // destroyed would raise the count above one.
    for (wxWindow* child : w.GetChildren())
        if (!child->IsTopLevel()) ++panels;
    EXPECT_EQ(panels, 1);
}

}  // namespace
}  // namespace zv::test
