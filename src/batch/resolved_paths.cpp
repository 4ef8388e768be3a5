#include "batch/resolved_paths.h"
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
    const std::string a = _resolved_path(inner);
    std::string prefix = _resolved_path(outer);
    if (prefix.back() != '/') prefix += '/';
    return a.size() > prefix.size() && a.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace zv
