// The shortcut table, in the order its rows are tested, and the window's key
// handler that runs it.
#include <wx/textctrl.h>

#include "app/shortcuts.h"
#include "window_fixture.h"

namespace zv::test {
namespace {

using A = ShortcutAction;

// One key press and the action expected of match_shortcut. An empty action means that no row
// matches, which differs from PassOn: that is a row of its own, which matches and lets the key go
// on.
struct Key {
    int code;
    bool ctrl;
    bool shift;
    std::optional<ShortcutAction> action;
};

// Each row with the modifiers that match it and those that must not.
const Key TABLE_CASES[] = {
    {'O', true, false, A::InsertFiles},    {'O', true, true, A::InsertFolder},
    {'O', false, false, std::nullopt},     {'O', false, true, std::nullopt},
    {'S', true, false, A::ChooseOutput},   {'S', true, true, A::SaveConfig},
    {'S', false, true, std::nullopt},      {'P', true, true, A::Process},
    {'P', true, false, std::nullopt},      {'T', true, false, A::TestPreview},
    {'T', true, true, std::nullopt},       {'A', true, true, A::AnalyzeAll},
    {'A', true, false, std::nullopt},      {WXK_RETURN, false, false, A::PassOn},
    {WXK_NUMPAD_ENTER, true, true, A::PassOn}, {WXK_ESCAPE, false, false, A::StopProcessing},
    {WXK_ESCAPE, true, true, A::StopProcessing}, {'R', true, true, A::ResetDefaults},
    {'R', true, false, std::nullopt},      {WXK_F1, false, false, A::Help},
    {WXK_F1, false, true, A::Help},        {WXK_F1, true, false, A::Help},
    {WXK_F2, true, false, A::LanguageDropdown}, {WXK_F2, false, false, std::nullopt},
    {WXK_F2, true, true, std::nullopt},    {'X', true, false, std::nullopt},
    {'I', true, false, A::OpenReport},     {'I', true, true, std::nullopt},
};

TEST(ShortcutTable, RowsMatchTheirModifiersOnly) {
    for (const auto& k : TABLE_CASES) {
        // The code is printed as a number, so Ctrl+O is reported as "79 ctrl".
        SCOPED_TRACE(std::to_string(k.code) + (k.ctrl ? " ctrl" : "") + (k.shift ? " shift" : ""));
        EXPECT_EQ(match_shortcut(k.code, k.ctrl, k.shift), k.action);
    }
    // The cases name thirteen different actions, PassOn among them, so a row added to the table
    // needs cases of its own and a higher count here.
    EXPECT_EQ(shortcut_table().size(), 13u);
}

// Sends one key to the window's char hook; gives whether it was passed on.
bool press(Zvukovid& w, int code, bool ctrl = false, bool shift = false, bool alt = false) {
    // The event is built by hand and given straight to the handler, so the result doesn't depend
    // on which window has the keyboard.
    wxKeyEvent event(wxEVT_CHAR_HOOK);
    event.m_keyCode = code;
    event.SetControlDown(ctrl);
    event.SetShiftDown(shift);
    event.SetAltDown(alt);
    event.SetEventObject(&w);
    w.on_key_press(event);
    // A new event starts out not skipped, so true here means that the handler called Skip.
    return event.GetSkipped();
}

TEST_F(WindowTest, ShortcutsRunTheirCommandsAndSwallowTheKey) {
    auto& w = open_window();
    struct Case {
        int code;
        bool ctrl, shift, alt;
        const char* command;
    };
    // The second row holds Alt as well: match_shortcut is given no Alt state, and Ctrl+Alt+O runs
    // the same command as Ctrl+O.
    const Case cases[] = {
        {'O', true, false, false, "on_insert_files"},  {'O', true, false, true, "on_insert_files"},
        {'O', true, true, false, "on_insert_folder"},  {'S', true, false, false, "on_choose_output"},
        {'P', true, true, false, "on_process"},        {'T', true, false, false, "on_test_preview"},
        {'A', true, true, false, "on_analyze_all"},
    };
    for (const auto& c : cases) {
        // Emptied before each press, so the comparison below also proves that the command ran
        // exactly once.
        w.commands.clear();
        EXPECT_FALSE(press(w, c.code, c.ctrl, c.shift, c.alt)) << c.command;
        EXPECT_EQ(w.commands, std::vector<std::string>{c.command});
    }
    // Failures of the commands stay inside the handler.
    w.commands_fail = true;
    for (int code : {'P', 'A'}) EXPECT_NO_THROW(press(w, code, true, true));
    EXPECT_NO_THROW(press(w, 'T', true, false));
}

// Return and numpad Enter do have a row, but its action, PassOn, ends like a key without one: the
// event is skipped, no command runs and nothing is logged.
TEST_F(WindowTest, KeysWithoutARowArePassedOn) {
    auto& w = open_window();
    const auto log_before = log_lines();
    for (const auto& [code, ctrl, shift] : std::initializer_list<std::tuple<int, bool, bool>>{
             {'P', true, false}, {'A', true, false}, {'T', true, true}, {WXK_F2, false, false},
             {WXK_F2, true, true}, {WXK_RETURN, false, false}, {WXK_NUMPAD_ENTER, false, false}, {'X', false, false}})
        EXPECT_TRUE(press(w, code, ctrl, shift)) << code;
    EXPECT_TRUE(w.commands.empty());
    EXPECT_EQ(log_lines(), log_before);
}

// Escape is swallowed whether or not a batch runs; the processing flag decides only whether
// on_stop_processing is called.
TEST_F(WindowTest, EscapeStopsOnlyARunningBatch) {
    auto& w = open_window();
    const auto log_before = log_lines();
    EXPECT_FALSE(press(w, WXK_ESCAPE));
    EXPECT_TRUE(w.commands.empty());
    EXPECT_EQ(log_lines(), log_before);
    w.session.processing = true;
    EXPECT_FALSE(press(w, WXK_ESCAPE, true, true));
    EXPECT_EQ(w.commands, std::vector<std::string>{"on_stop_processing"});
    w.session.processing = false;
}

TEST_F(WindowTest, SaveResetHelpAndLanguageShortcuts) {
    auto& w = open_window();
    EXPECT_FALSE(press(w, 'S', true, true));
    EXPECT_TRUE(fs::exists(config_file_path()));
    EXPECT_EQ(unstamped(log_lines().back()), "Podešavanja sačuvana.");

    EXPECT_FALSE(press(w, 'R', true, true));
    ASSERT_EQ(desktop->questions.size(), 1u);  // answered No: nothing else

    // F1 opens a menu of two items with or without Ctrl or Shift; the list is emptied each round
    // so that earlier menus can't add to the count.
    for (auto [ctrl, shift] : {std::pair{false, false}, std::pair{false, true}, std::pair{true, false}}) {
        desktop->menu_items.clear();
        EXPECT_FALSE(press(w, WXK_F1, ctrl, shift));
        EXPECT_EQ(desktop->menu_items.size(), 2u);
    }

    // The focus is first put on the log, so that finding it on the language list afterwards is the
    // shortcut's work; pump lets the focus events be handled in between.
    w.Raise();
    w.log->SetFocus();
    pump();
    EXPECT_FALSE(press(w, WXK_F2, true, false));
    pump();
    EXPECT_TRUE(has_keyboard_focus(&w, w.choice_lang));
    EXPECT_TRUE(w.commands.empty());
}

}  // namespace
}  // namespace zv::test
