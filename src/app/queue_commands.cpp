// The commands that fill the input queue and choose the output folder: the
// dialogs are the window's, the rules are the core's.
#include <cstdlib>

#include <wx/dnd.h>
#include <wx/listctrl.h>
#include <wx/scrolwin.h>
#include <wx/textctrl.h>

#include "app/main_window.h"
#include "app/wx_text.h"
#include "batch/queue.h"
#include "localisation/texts.h"

namespace zv {

namespace {

// Where a folder dialog opens when nothing better is known. A GTK folder
// dialog given no folder opens on its recent-files view, where a keyboard
// user who types a path (Ctrl+L) cannot choose it.
std::string home_folder() {
    const char* home = std::getenv("HOME");
    return home ? home : "";
}

// Hands the paths dropped from the file manager to the window.
class QueueDropTarget : public wxFileDropTarget {
public:
    explicit QueueDropTarget(Zvukovid* window) : window_(window) {}

    bool OnDropFiles(wxCoord, wxCoord, const wxArrayString& names) override {
        std::vector<std::string> paths;
        for (const auto& name : names) paths.push_back(utf8(name));
        window_->on_drop_paths(paths);
        return true;
    }

private:
    Zvukovid* window_;
};

}  // namespace

void Zvukovid::accept_dropped_files() {
    for (wxWindow* target : std::initializer_list<wxWindow*>{panel, list_files, log})
        if (target != nullptr) target->SetDropTarget(new QueueDropTarget(this));
}

void Zvukovid::on_drop_paths(const std::vector<std::string>& paths) { add_dropped_paths(session, *port(), paths); }

void Zvukovid::on_insert_files() {
    auto chosen = desktop().choose_files(this, wx_text(text("dlg_choose_files_title")),
                                         wx_text(text("dlg_audio_wildcard")));
    if (!chosen) return;
    add_chosen_files(session, *port(), *chosen);
}

void Zvukovid::on_insert_folder() {
    auto folder = desktop().choose_folder(this, wx_text(text("dlg_choose_folder_title")), home_folder());
    if (!folder) return;
    add_folder(session, *port(), *folder);
}

void Zvukovid::on_choose_output() {
    // Reached by its shortcut while the button is grey: a run keeps its folder.
    if (session.processing) {
        port()->post_log(text("log_output_folder_locked_during_run"));
        return;
    }
    std::string start;
    {
        std::lock_guard guard(session.lock);
        start = session.output_folder;
    }
    if (start.empty()) start = home_folder();
    auto folder = desktop().choose_folder(this, wx_text(text("dlg_choose_output_folder_title")), start);
    if (!folder) return;
    set_output_folder(session, *port(), *folder);
}

}  // namespace zv
