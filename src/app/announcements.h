// Which log lines a screen reader should speak as they arrive: the start,
// the end and the outcome of a run or an analysis, and the answers to the
// user's own commands. The per-file detail stays in the log for reading.
#pragma once

#include <string>
#include <string_view>

namespace zv {

/// Whether `line` is the text `tmpl` with its {placeholders} filled in.
bool matches_template(std::string_view line, std::string_view tmpl);

/// Whether `line` (unstamped) is one of the lines spoken aloud, in the
/// current language.
bool is_announced_line(std::string_view line);

}  // namespace zv
