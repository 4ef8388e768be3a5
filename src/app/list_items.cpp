#include "app/list_items.h"

#include <algorithm>

namespace zv {

std::vector<std::string> profile_items(const Json& table) {
    std::vector<std::string> names;
    if (!table.is_object()) return names;
    for (const auto& [name, value] : table.items()) names.push_back(name);
    // Byte order of UTF-8 is code-point order: names that start outside the
    // basic Latin letters ("Čist glas") sort last, as intended.
    std::sort(names.begin(), names.end());
    auto off = std::find(names.begin(), names.end(), PROFILE_OFF);
    if (off != names.end()) std::rotate(names.begin(), off, off + 1);
    return names;
}

}  // namespace zv
