#include "localisation/names.h"

namespace zv {

// Placeholder maps until the language manager lands.
const NameMap PRESET_NAME_KEYS = {};
const NameMap EQ_NAME_KEYS = {};
const NameMap STATUS_KEYS = {};
std::string translated_name(const std::string& canonical, const NameMap&) { return canonical; }
std::string canonical_name(const std::string& display, const NameMap&) { return display; }
std::string display_status(const std::string& status) { return status; }

}  // namespace zv
