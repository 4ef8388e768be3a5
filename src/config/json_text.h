// The JSON text form of the program's files (config.json, analysis_cache.json).
#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>

#include "config/config.h"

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

/// Why `text` is not valid JSON, as "line L, column C: what the parser
/// expected"; empty when it is valid.
std::string json_syntax_error(const std::string& text);

/// The bytes of a file; nullopt when it is not a readable regular file.
std::optional<std::string> read_file_bytes(const std::string& path);

/// Writes `text` to `path` through `path` + ".tmp" and an atomic rename.
/// On failure removes the temporary file and gives the failure's description.
/// On success `written`, when given, receives the status of the file put in
/// place (the very file renamed, whatever another process does after).
std::optional<std::string> write_file_atomically(const std::string& path, const std::string& text,
                                                 struct ::stat* written = nullptr);

/// A real in its shortest round-trip form: "14.0", "0.06", "1e-05", "1e+16"
/// (plain between 1e-4 and 1e16, else exponent form with a sign and at least
/// two digits); "nan", "inf" and "-inf" for numbers that are not finite.
std::string real_text(double value);

}  // namespace zv
