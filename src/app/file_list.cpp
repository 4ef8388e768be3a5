// The file list: one row per queued file with its size, its state (the
// running file with its percentage), its length and the audio-book check's
// verdict once processed. Rows are updated in place while a run goes on, so
// the keyboard's row and the selection stay where they are.
#include <cmath>
#include <cstdio>
#include <filesystem>

#include <wx/gauge.h>
#include <wx/listctrl.h>

#include "app/accessible_names.h"
#include "app/main_window.h"
#include "app/wx_text.h"
#include "encode/loudness.h"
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

// "H:MM:SS", rounded to the second; empty when the length is not known.
std::string row_duration_text(const std::optional<double>& seconds) {
    if (!seconds || !std::isfinite(*seconds) || *seconds < 0) return {};
    const long long whole = std::llround(*seconds);
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60, whole % 60);
    return buffer;
}

std::string row_state_text(const FileEntry& entry) {
    if (entry.status == STATUS_RUNNING) return text("file_state_running_pct", {{"pct", entry.percent}});
    return display_status(entry.status);
}

// "passes", or the limits missed with the figures; empty before the output
// was measured.
std::string row_verdict_text(const FileEntry& entry) {
    if (!entry.loudness) return {};
    const AudiobookCheck check = check_audiobook_limits(*entry.loudness);
    return check.passes() ? text("report_check_pass") : describe_misses(check);
}

}  // namespace

std::vector<std::string> file_row_cells(const FileEntry& entry) {
    // A control character in a name would break the row: a template's
    // text values are shown with their control characters escaped.
    return {fill_template("{path}", {{"path", entry.path}}), size_text(entry.path), row_state_text(entry),
            row_duration_text(entry.duration_seconds), row_verdict_text(entry)};
}

std::string Zvukovid::file_row_text(long row) const {
    std::string spoken;
    if (list_files == nullptr || row < 0 || row >= list_files->GetItemCount()) return spoken;
    for (int column = 0; column < list_files->GetColumnCount(); ++column) {
        const std::string cell = utf8(list_files->GetItemText(row, column));
        if (cell.empty()) continue;
        if (!spoken.empty()) spoken += ", ";
        spoken += cell;
    }
    return spoken;
}

void Zvukovid::refresh_file_list() {
    if (list_files == nullptr) return;
    std::vector<FileEntry> queue;
    {
        std::lock_guard guard(session.lock);
        queue = session.files;
    }
    // The same files in the same order are updated cell by cell; any other
    // change fills the list again.
    bool same_rows = static_cast<std::size_t>(list_files->GetItemCount()) == queue.size() &&
                     shown_statuses_.size() == queue.size();
    std::vector<std::vector<std::string>> rows;
    rows.reserve(queue.size());
    for (std::size_t i = 0; i < queue.size(); ++i) {
        rows.push_back(file_row_cells(queue[i]));
        if (same_rows && utf8(list_files->GetItemText(static_cast<long>(i), 0)) != rows.back()[0]) same_rows = false;
    }

    if (!same_rows) {
        unspoken_rows_.clear();
        list_files->DeleteAllItems();
        for (const auto& cells : rows) {
            const long row = list_files->InsertItem(list_files->GetItemCount(), wx_text(cells[0]));
            for (std::size_t c = 1; c < cells.size(); ++c) list_files->SetItem(row, static_cast<int>(c), wx_text(cells[c]));
        }
    } else {
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const long row = static_cast<long>(i);
            for (std::size_t c = 1; c < rows[i].size(); ++c) {
                const wxString cell = wx_text(rows[i][c]);
                if (list_files->GetItemText(row, static_cast<int>(c)) != cell) list_files->SetItem(row, static_cast<int>(c), cell);
            }
            // A percentage alone is no change of state.
            if (shown_statuses_[i] != queue[i].status) unspoken_rows_.insert(row);
        }
    }
    shown_statuses_.clear();
    for (const auto& entry : queue) shown_statuses_.push_back(entry.status);

    // The row under the keyboard is the list's description, kept as it changes.
    const long focused = list_files->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_FOCUSED);
    if (focused >= 0) set_accessible_description(list_files, file_row_text(focused));
    // A file that changes state is spoken, but no more often than the
    // progress bar moves: the changes since the bar last moved wait for its
    // next step and are spoken together, each row as it is then.
    if (!unspoken_rows_.empty() && gauge != nullptr && gauge->GetValue() != announced_progress_) {
        announced_progress_ = gauge->GetValue();
        std::string message;
        for (long row : unspoken_rows_) {
            const std::string spoken = file_row_text(row);
            if (spoken.empty()) continue;
            message += (message.empty() ? "" : ". ") + spoken;
        }
        unspoken_rows_.clear();
        announce(list_files, message);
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
