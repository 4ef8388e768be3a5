// Files read and written whole: the program's own files beside it
// (config.json, analysis_cache.json, settings.ini) are only ever replaced
// in one step.
#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>

namespace zv {

/// The bytes of a file; nullopt when it is not a readable regular file.
std::optional<std::string> read_file_bytes(const std::string& path);

/// Writes `text` to `path` through `path` + ".tmp" and an atomic rename.
/// On failure removes the temporary file and gives the failure's description.
/// On success `written`, when given, receives the status of the file put in
/// place (the very file renamed, whatever another process does after).
std::optional<std::string> write_file_atomically(const std::string& path, const std::string& text,
                                                 struct ::stat* written = nullptr);

}  // namespace zv
