#include "config/profile_lists.h"

#include <algorithm>

namespace zv {

std::vector<std::string> sorted_profile_names(const Json& table) {
    std::vector<std::string> names;
    if (!table.is_object()) return names;
    for (auto it = table.begin(); it != table.end(); ++it) names.push_back(it.key());
    // UTF-8 byte order is code-point order, so a plain sort compares code points.
    std::sort(names.begin(), names.end());
    auto off = std::find(names.begin(), names.end(), "Isključeno");
    if (off != names.end()) std::rotate(names.begin(), off, off + 1);
    return names;
}

}  // namespace zv
