// The window's key handler: every command is on the keyboard, whichever
// control has the focus.
#include <wx/choice.h>
#include <wx/event.h>

#include "app/main_window.h"
#include "localisation/texts.h"

#ifdef _WIN32
#include <wx/msw/wrapwin.h>
#endif

namespace zv {

void Zvukovid::on_key_press(wxKeyEvent& event) {
    const auto action = match_shortcut(event.GetKeyCode(), event.ControlDown(), event.ShiftDown());
    if (!action || *action == ShortcutAction::PassOn) {
        event.Skip();
        return;
    }
    // The key is swallowed; a failure of its command goes no further than
    // the log.
    try {
        run_shortcut(*action);
    } catch (const std::exception& e) {
        log_message(text("log_unexpected_error", {{"p", "shortcut"}, {"e", e.what()}, {"tb", ""}}));
    } catch (...) {
        log_message(text("log_unexpected_error", {{"p", "shortcut"}, {"e", "unknown error"}, {"tb", ""}}));
    }
}

void Zvukovid::run_shortcut(ShortcutAction action) {
    switch (action) {
        case ShortcutAction::InsertFiles: on_insert_files(); break;
        case ShortcutAction::InsertFolder: on_insert_folder(); break;
        case ShortcutAction::ChooseOutput: on_choose_output(); break;
        case ShortcutAction::Process: on_process(); break;
        case ShortcutAction::TestPreview: on_test_preview(); break;
        case ShortcutAction::AnalyzeAll: on_analyze_all(); break;
        case ShortcutAction::PassOn: break;
        case ShortcutAction::StopProcessing:
            if (session.processing) on_stop_processing();
            break;
        case ShortcutAction::SaveConfig: on_save_config(); break;
        case ShortcutAction::ResetDefaults: on_reset_defaults(); break;
        case ShortcutAction::Help: on_help_button(); break;
        case ShortcutAction::LanguageDropdown: open_language_dropdown(); break;
        case ShortcutAction::OpenReport: on_open_report(); break;
    }
}

void Zvukovid::open_language_dropdown() {
    if (choice_lang == nullptr) return;
    choice_lang->SetFocus();
#ifdef _WIN32
    constexpr UINT CB_SHOWDROPDOWN_MESSAGE = 335;
    ::SendMessageW(static_cast<HWND>(choice_lang->GetHandle()), CB_SHOWDROPDOWN_MESSAGE, 1, 0);
#endif
    // Elsewhere the list just has the focus; Alt+Down or Space opens it.
}

}  // namespace zv
