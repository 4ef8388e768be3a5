// The canonical items of the loudness and EQ profile lists.
#pragma once

#include <string>
#include <vector>

#include "config/config.h"

namespace zv {

/// The keys of a profile table (`presets` or `eq_presets`) sorted by code
/// point, with "Isključeno" moved to the front when present.
std::vector<std::string> sorted_profile_names(const Json& table);

}  // namespace zv
