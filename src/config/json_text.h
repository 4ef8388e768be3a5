// The JSON text form of the program's files (config.json, analysis_cache.json).
#pragma once

#include <string>

#include "config/config.h"

namespace zv {

/// Two-space indentation, one member per line, ": " separators, non-ASCII
/// written as itself, integers without a point, reals in the shortest form
/// that reads back to the same double (always with a point or an exponent),
/// "{}" and "[]" for empty containers, no line break after the last brace.
std::string to_json_text(const Json& value);

/// Parses JSON text keeping member order; nullopt when it is not valid JSON.
std::optional<Json> parse_json_text(const std::string& text);

/// Writes `text` to `path` through `path` + ".tmp" and an atomic rename.
/// On failure removes the temporary file and gives the failure's description.
std::optional<std::string> write_file_atomically(const std::string& path, const std::string& text);

}  // namespace zv
