// The light and the dark theme, chosen in the theme list and saved at once.
#include <functional>

#include <wx/button.h>
#include <wx/listctrl.h>
#include <wx/textctrl.h>

#include "window_fixture.h"

namespace zv::test {
namespace {

// Every control of the panel, recursively, but not the inner parts of a list.
void for_each_control(wxWindow* w, const std::function<void(wxWindow*)>& fn) {
    for (wxWindow* child : w->GetChildren()) {
        // GetChildren also returns dialogs and frames that the window owns; they aren't part of
        // its panel.
        if (child->IsTopLevel()) continue;
        fn(child);
        if (dynamic_cast<wxListCtrl*>(child) == nullptr) for_each_control(child, fn);
    }
}

TEST_F(WindowTest, DarkAndLightThemesColourThePanelAndSaveAtOnce) {
    auto& w = open_window();
    choose(w.choice_theme, 1);
    EXPECT_EQ(config_file()["dark_mode"], true);
    EXPECT_EQ(w.panel->GetBackgroundColour(), wxColour(30, 30, 30));
    int coloured = 0;
    for_each_control(w.panel, [&](wxWindow* c) {
        // The log has its own pair of colours, checked after the walk.
        if (c == w.log) return;
        EXPECT_EQ(c->GetBackgroundColour(), wxColour(30, 30, 30)) << c->GetClassInfo()->GetClassName();
        EXPECT_EQ(c->GetForegroundColour(), wxColour(220, 220, 220)) << c->GetClassInfo()->GetClassName();
        ++coloured;
    });
    // The count keeps the test from passing on a walk that missed controls. It leaves out the log,
    // and must change when a control is added to the panel or removed.
    EXPECT_EQ(coloured, 44);
    EXPECT_EQ(w.log->GetBackgroundColour(), wxColour(20, 20, 20));
    EXPECT_EQ(w.log->GetForegroundColour(), wxColour(200, 200, 200));

    choose(w.choice_theme, 0);
    EXPECT_EQ(config_file()["dark_mode"], false);
    for_each_control(w.panel, [&](wxWindow* c) {
        if (c == w.log) return;
        // Back to the system's own colours.
        EXPECT_FALSE(c->UseBackgroundColour()) << c->GetClassInfo()->GetClassName();
        EXPECT_FALSE(c->UseForegroundColour()) << c->GetClassInfo()->GetClassName();
    });
    // The log is held to fixed white and black here, not to the system's colours like the other
    // controls.
    EXPECT_EQ(w.log->GetBackgroundColour(), wxColour(255, 255, 255));
    EXPECT_EQ(w.log->GetForegroundColour(), wxColour(0, 0, 0));
}

TEST_F(WindowTest, StoredDarkThemeAppliesAtStartAndHelpWindowsKeepTheirColours) {
    write_config({{"dark_mode", true}});
    auto& w = open_window();
    EXPECT_EQ(w.choice_theme->GetSelection(), 1);
    EXPECT_EQ(w.btn_help->GetBackgroundColour(), wxColour(30, 30, 30));

    w.on_help_text();
    wxWindow* help = nullptr;
    // The help window is a top-level child of the frame, which tells it apart from the panel.
    for (wxWindow* child : w.GetChildren())
        if (child->IsTopLevel()) help = child;
    ASSERT_NE(help, nullptr);
    // Both themes are applied while the help window is open, light first because the list already
    // stands at dark.
    choose(w.choice_theme, 0);
    choose(w.choice_theme, 1);
    // A std::function, since the lambda has to call itself by name; unlike for_each_control it
    // goes into every child.
    std::function<void(wxWindow*)> untouched = [&](wxWindow* c) {
        EXPECT_FALSE(c->UseBackgroundColour());
        for (wxWindow* child : c->GetChildren()) untouched(child);
    };
    untouched(help);
    EXPECT_EQ(w.log->GetBackgroundColour(), wxColour(20, 20, 20));
}

TEST_F(WindowTest, ThemeChangeColoursEvenWhenTheSaveFails) {
    auto& w = open_window();
    // A folder in the way of the temporary file makes the save fail.
    fs::create_directories(base / "config.json.tmp" / "x");
    choose(w.choice_theme, 1);
    // No file was written, yet the colours and the value in memory follow the choice.
    EXPECT_FALSE(fs::exists(config_file_path()));
    EXPECT_EQ(w.log->GetBackgroundColour(), wxColour(20, 20, 20));
    std::lock_guard guard(w.session.lock);
    EXPECT_EQ(w.session.config["dark_mode"], true);
}

}  // namespace
}  // namespace zv::test
