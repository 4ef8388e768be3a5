// The live language switch: the content panel is rebuilt in the new
// language while the queue, the output folder, config and the fields stay.
#include <wx/app.h>
#include <wx/choice.h>
#include <wx/panel.h>
#include <wx/sizer.h>

#include "app/main_window.h"
#include "app/wx_text.h"
#include "localisation/lang_manager.h"

namespace zv {

void Zvukovid::on_change_language() {
    const int pos = choice_lang->GetSelection();
    if (pos < 0 || pos >= static_cast<int>(lang_codes.size())) return;
    const std::string code = lang_codes[static_cast<std::size_t>(pos)];
    if (code == LANG().current()) return;
    LANG().set_lang(code);
    reload_ui_language();
}

void Zvukovid::reload_ui_language() {
    SetTitle(wx_text(LANG().app_title()));
    std::string folder;
    {
        std::lock_guard guard(session.lock);
        folder = session.output_folder;
    }

    // The old panel goes out of the layout at once and is deleted when the
    // event that led here (often the language list's own) has finished.
    wxPanel* old = panel;
    if (old != nullptr) {
        GetSizer()->Detach(old);
        old->Hide();
        wxTheApp->ScheduleForDestruction(old);
    }
    InitUI(false);

    {
        std::lock_guard guard(session.lock);
        session.output_folder = folder;
    }
    refresh_file_list();
    Layout();
    post_to_ui([this] {
        if (choice_lang != nullptr) choice_lang->SetFocus();
    });
}

}  // namespace zv
