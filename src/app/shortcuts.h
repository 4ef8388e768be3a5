// The keyboard shortcuts of the main window, in the order they are tested.
#pragma once

#include <optional>
#include <vector>

namespace zv {

enum class ShortcutAction {
    InsertFiles,
    InsertFolder,
    ChooseOutput,
    Process,
    TestPreview,
    AnalyzeAll,
    PassOn,            // handed to the focused control
    StopProcessing,    // only while a run is active; swallowed otherwise
    SaveConfig,
    ResetDefaults,
    Help,
    LanguageDropdown,
    OpenReport,
};

/// Which modifiers a row asks for. Alt is never looked at.
enum class Modifiers { CtrlNoShift, CtrlShift, Any };

struct ShortcutRow {
    int key;
    int other_key;   // a second key with the same meaning (keypad Enter), or 0
    Modifiers modifiers;
    ShortcutAction action;
};

/// The table, first row first.
const std::vector<ShortcutRow>& shortcut_table();

/// The action of the first row that matches; nullopt when none does (the
/// key is then passed on). `key` is the key code: an upper-case letter or a
/// WXK_ code.
std::optional<ShortcutAction> match_shortcut(int key, bool ctrl, bool shift);

}  // namespace zv
