/*
 * Turns a key press into a command by scanning one fixed table from the top and taking the action
 * of the first row whose key and modifiers both fit.
 */
#include "app/shortcuts.h"

#include <wx/defs.h>

namespace zv {

// The table is built on the first call and shared afterwards, so the returned reference stays
// valid for later calls.
const std::vector<ShortcutRow>& shortcut_table() {
    using A = ShortcutAction;
    using M = Modifiers;
    // O and S each appear twice, told apart by Shift alone: Ctrl+S gives ChooseOutput,
    // Ctrl+Shift+S gives SaveConfig.
    static const std::vector<ShortcutRow> rows = {
        {'O', 0, M::CtrlNoShift, A::InsertFiles},
        {'O', 0, M::CtrlShift, A::InsertFolder},
        {'S', 0, M::CtrlNoShift, A::ChooseOutput},
        {'P', 0, M::CtrlShift, A::Process},
        {'T', 0, M::CtrlNoShift, A::TestPreview},
        {'A', 0, M::CtrlShift, A::AnalyzeAll},
        {WXK_RETURN, WXK_NUMPAD_ENTER, M::Any, A::PassOn},
        {WXK_ESCAPE, 0, M::Any, A::StopProcessing},
        {'S', 0, M::CtrlShift, A::SaveConfig},
        {'R', 0, M::CtrlShift, A::ResetDefaults},
        {WXK_F1, 0, M::Any, A::Help},
        {WXK_F2, 0, M::CtrlNoShift, A::LanguageDropdown},
        {'I', 0, M::CtrlNoShift, A::OpenReport},
    };
    return rows;
}

namespace {

bool modifiers_match(Modifiers m, bool ctrl, bool shift) {
    switch (m) {
        case Modifiers::CtrlNoShift: return ctrl && !shift;
        case Modifiers::CtrlShift: return ctrl && shift;
        case Modifiers::Any: return true;
    }
    return false;
}

}  // namespace

std::optional<ShortcutAction> match_shortcut(int key, bool ctrl, bool shift) {
    for (const auto& row : shortcut_table()) {
        // A zero other_key means no second key; without that test a key code of 0 would match such
        // rows.
        bool key_matches = key == row.key || (row.other_key != 0 && key == row.other_key);
        if (key_matches && modifiers_match(row.modifiers, ctrl, shift)) return row.action;
    }
    return std::nullopt;
}

}  // namespace zv
