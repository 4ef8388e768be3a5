/*
 * Decides containment from the written paths alone: both are brought to one normal form, then the
 * parent's components must begin the child's.
 */
#include "batch/paths.h"
#include "platform/file_ops.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace zv {

namespace fs = std::filesystem;

namespace {

// A trailing empty component left on "/a/b/" would be compared with "c" of "/a/b/c" and wrongly
// fail the match.
fs::path normalised(const std::string& p) {
    fs::path abs = fs::absolute(to_path(p)).lexically_normal();
    // "/a/b/" normalises to "/a/b/" with an empty last component; drop it.
    if (!abs.has_filename() && abs.has_parent_path() && abs != abs.root_path()) abs = abs.parent_path();
    return abs;
}

bool same_component(const fs::path& a, const fs::path& b) {
#ifdef _WIN32
    auto lower = [](std::wstring s) {
        std::transform(s.begin(), s.end(), s.begin(), [](wchar_t c) { return std::towlower(c); });
        return s;
    };
    return lower(a.native()) == lower(b.native());
#else
    return a == b;
#endif
}

}  // namespace

bool _is_path_within(const std::string& parent, const std::string& child) {
    try {
        const fs::path p = normalised(parent);
        const fs::path c = normalised(child);
        auto pi = p.begin();
        auto ci = c.begin();
        for (; pi != p.end(); ++pi, ++ci) {
            // The end check comes first, so a child shorter than the parent is never dereferenced.
            if (ci == c.end() || !same_component(*pi, *ci)) return false;
        }
        return true;
    } catch (...) {
        // A path that cannot be made absolute counts as outside.
        return false;
    }
}

}  // namespace zv
