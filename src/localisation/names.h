// Canonical profile and status names and their display names.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace zv {

/// A name map: canonical Serbian name -> text key, in a fixed order.
using NameMap = std::vector<std::pair<std::string, std::string>>;

extern const NameMap PRESET_NAME_KEYS;
extern const NameMap EQ_NAME_KEYS;
extern const NameMap STATUS_KEYS;

/// The display name of a canonical name (unknown names pass unchanged).
std::string translated_name(const std::string& canonical, const NameMap& map);
/// The canonical name of a display name (unmatched names pass unchanged).
std::string canonical_name(const std::string& display, const NameMap& map);
/// The display text of a canonical status.
std::string display_status(const std::string& status);

}  // namespace zv
