#include "app/announcements.h"

#include <vector>

#include "localisation/texts.h"

namespace zv {

namespace {

// The lines a listener needs to know where a command or a run stands.
const char* const ANNOUNCED_KEYS[] = {
    // a run
    "log_starting_workers", "log_processing_finished", "log_processing_interrupted", "log_report_success",
    "log_report_skipped", "log_report_errors", "log_processing_already_running", "log_no_files_to_process",
    "log_processing_cancelled_no_output", "log_stop_requested", "log_no_active_processing",
    // analyse-all and the preview
    "log_analyze_all_start", "log_analysis_average", "log_analysis_no_results", "log_no_files_analyze",
    "log_analysis_stopped", "log_no_files_preview", "log_preview_ready", "log_preview_stopped",
    // the queue, the output folder and the settings
    "log_files_added", "log_folder_files_added", "log_no_audio_found", "log_output_folder_set",
    "log_settings_saved", "log_settings_reset"};

// The literal pieces of a template between its placeholders; "{{" and "}}"
// stand for single braces.
std::vector<std::string> literal_pieces(std::string_view tmpl) {
    std::vector<std::string> pieces(1);
    for (std::size_t i = 0; i < tmpl.size(); ++i) {
        const char c = tmpl[i];
        if ((c == '{' || c == '}') && i + 1 < tmpl.size() && tmpl[i + 1] == c) {
            pieces.back() += c;
            ++i;
        } else if (c == '{') {
            const std::size_t close = tmpl.find('}', i);
            if (close == std::string_view::npos) {
                pieces.back() += tmpl.substr(i);
                break;
            }
            pieces.emplace_back();
            i = close;
        } else {
            pieces.back() += c;
        }
    }
    return pieces;
}

}  // namespace

bool matches_template(std::string_view line, std::string_view tmpl) {
    const std::vector<std::string> pieces = literal_pieces(tmpl);
    if (pieces.size() == 1) return line == pieces.front();
    // The first piece begins the line, the last one ends it, and the ones in
    // between follow in order; each placeholder stands for any text.
    const std::string& first = pieces.front();
    const std::string& last = pieces.back();
    if (line.size() < first.size() + last.size()) return false;
    if (line.substr(0, first.size()) != first || line.substr(line.size() - last.size()) != last) return false;
    std::size_t at = first.size();
    const std::size_t end = line.size() - last.size();
    for (std::size_t i = 1; i + 1 < pieces.size(); ++i) {
        const std::size_t found = line.find(pieces[i], at);
        if (found == std::string_view::npos || found + pieces[i].size() > end) return false;
        at = found + pieces[i].size();
    }
    return true;
}

bool is_announced_line(std::string_view line) {
    // The report's lines are indented whatever the language file says.
    auto unindented = [](std::string_view s) {
        const std::size_t start = s.find_first_not_of(' ');
        return start == std::string_view::npos ? std::string_view() : s.substr(start);
    };
    for (const char* key : ANNOUNCED_KEYS)
        if (matches_template(unindented(line), unindented(text(key)))) return true;
    return false;
}

}  // namespace zv
