// Files the program writes because the user named them (the batch tool's
// report, its configuration file). The name may point anywhere: at a device,
// through a link to standard output, at a recording of the very run. Such a
// file is written only where a regular file is, or a new one can be.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace zv {

/// A file's identity on its volume: the same pair is the same file, whatever
/// the path (links, bind mounts, hard links).
struct FileId {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileId&) const = default;
};

/// The identity of the file `path` names (links followed); nothing when
/// there is none or the system gives files no inode numbers.
std::optional<FileId> file_id(const std::string& path);

/// Where to write a file the user named as `path`.
struct RequestedFile {
    std::string path;     // the file to replace or create: `path`, or a link's final target
    std::string refusal;  // empty, or why nothing may be written there
};

/// Follows links to the file they name (the link itself stays), and refuses
/// a target that is not a regular file (a device, a pipe, a folder), one
/// whose folder does not exist, and one that is among `protected_files`
/// (the run's sources and outputs).
RequestedFile requested_file(const std::string& path, const std::vector<FileId>& protected_files = {});

}  // namespace zv
