// The JSON text form of the program's files (config.json, analysis_cache.json).
#pragma once

#include <optional>
#include <string>

#include "config/config.h"
#include "platform/real_text.h"
#include "platform/whole_file.h"

namespace zv {

/// Two-space indentation, one member per line, ": " separators, non-ASCII
/// written as itself, integers without a point, reals in the shortest form
/// that reads back to the same double (always with a point or an exponent),
/// "{}" and "[]" for empty containers, no line break after the last brace.
/// Numbers that are not finite have no JSON form and are written as null;
/// malformed UTF-8 in a text is written as U+FFFD so the file stays readable.
std::string to_json_text(const Json& value);

/// Parses JSON text keeping member order; nullopt when it is not valid JSON.
/// The bare words NaN, Infinity and -Infinity of hand-edited files are read
/// as null, so one such number does not cost the rest of the file.
std::optional<Json> parse_json_text(const std::string& text);

}  // namespace zv
