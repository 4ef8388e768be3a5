#include "batch/resolved_paths.h"
#include "batch/paths.h"
#include "platform/file_ops.h"

#include <filesystem>

namespace zv {

namespace fs = std::filesystem;

std::string _resolved_path(const std::string& path) {
    std::string text = path_text(fs::weakly_canonical(fs::absolute(to_path(path))));
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

bool _lies_strictly_inside(const std::string& inner, const std::string& outer) {
    // Compared a folder at a time, by the system's own rules (on Windows
    // either slash, and letters in any case), never as text: a text test for
    // "/" missed every folder inside another on Windows.
    const std::string a = _resolved_path(inner);
    const std::string b = _resolved_path(outer);
    return _is_path_within(b, a) && !_is_path_within(a, b);
}

}  // namespace zv
