// The file list: one row per queued file with its size and shown status.
#include <filesystem>

#include <wx/listctrl.h>

#include "app/main_window.h"
#include "app/wx_text.h"
#include "localisation/names.h"
#include "localisation/texts.h"

namespace zv {

namespace {

// Whole kibibytes, rounded down; empty when the size cannot be read.
std::string size_text(const std::string& path) {
    std::error_code ec;
    const auto bytes = std::filesystem::file_size(path, ec);
    if (ec) return {};
    return std::to_string(bytes / 1024) + " KB";
}

}  // namespace

void Zvukovid::refresh_file_list() {
    if (list_files == nullptr) return;
    std::vector<FileEntry> queue;
    {
        std::lock_guard guard(session.lock);
        queue = session.files;
    }
    list_files->DeleteAllItems();
    for (const auto& entry : queue) {
        // A control character in a name would break the row: a template's
        // text values are shown with their control characters escaped.
        const std::string shown = fill_template("{path}", {{"path", entry.path}});
        const long row = list_files->InsertItem(list_files->GetItemCount(), wx_text(shown));
        list_files->SetItem(row, 1, wx_text(size_text(entry.path)));
        list_files->SetItem(row, 2, wx_text(display_status(entry.status)));
    }
}

void Zvukovid::_set_file_status(const std::string& path, const std::string& status) {
    {
        std::lock_guard guard(session.lock);
        for (auto& entry : session.files) {
            if (entry.path == path) {
                entry.status = status;
                break;
            }
        }
    }
    post_to_ui([this] { refresh_file_list(); });
}

}  // namespace zv
