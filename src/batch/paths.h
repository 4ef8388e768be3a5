// Path containment by the platform's rules, component by component.
#pragma once

#include <string>

namespace zv {

/// True when `child` is `parent` itself or lies below it. Both are made
/// absolute and normalised (links not resolved) and compared component by
/// component, so /a/bc is not within /a/b. Case is ignored on Windows only.
bool _is_path_within(const std::string& parent, const std::string& child);

}  // namespace zv
