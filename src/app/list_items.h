// The canonical items of the profile lists.
#pragma once

#include <string>
#include <vector>

#include "config/config.h"

namespace zv {

inline constexpr const char* PROFILE_OFF = "Isključeno";

/// The keys of a profile table sorted by code point, with "Isključeno" moved
/// to the front when present. Empty when `table` is not an object.
std::vector<std::string> profile_items(const Json& table);

}  // namespace zv
