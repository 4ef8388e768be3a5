// Profile names as typed on the command line: in any of the program's
// languages, in any case.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "config/config.h"
#include "localisation/names.h"

namespace zv::cli {

/// Lower case for the letters the three languages use (ASCII, Latin-1 and
/// Latin Extended-A: "ČIST" -> "čist", "ÜBER" -> "über").
std::string fold_case(const std::string& text);

/// The canonical name of the profile of `table` that `typed` names in
/// Serbian, English or German; nothing when none does.
std::optional<std::string> find_profile(const std::string& typed, const Json& table, const NameMap& map);

/// The profiles of `table` as the list shows them in the current language.
std::vector<std::string> shown_profile_names(const Json& table, const NameMap& map);

}  // namespace zv::cli
