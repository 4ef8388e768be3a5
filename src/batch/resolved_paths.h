// Paths with their links followed, for the tests that keep results out of
// the source tree.
#pragma once

#include <string>

namespace zv {

/// The absolute, normalised form of `path` with symbolic links followed (as
/// far as the path exists), without a trailing separator. Throws
/// std::filesystem::filesystem_error when it cannot be formed.
std::string _resolved_path(const std::string& path);

/// True when the resolved form of `inner` lies inside the resolved form of
/// `outer` (folder by folder, as _is_path_within compares): strictly inside,
/// equal paths do not count.
/// Throws like _resolved_path.
bool _lies_strictly_inside(const std::string& inner, const std::string& outer);

}  // namespace zv
