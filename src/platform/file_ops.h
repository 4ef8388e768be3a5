// The few file operations whose system calls differ between POSIX and
// Windows, behind one interface.
//
// Paths are UTF-8 text throughout the program. On Windows a narrow path
// given to std::filesystem is read in the ANSI code page, which cannot hold
// most names, so every path that reaches the system goes through to_path
// and comes back through path_text; elsewhere both are plain conversions.
// Failures set errno (translated from the Windows error on Windows), so
// callers describe them the same way on every system.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#ifndef _WIN32
struct stat;
#endif

namespace zv {

std::filesystem::path to_path(std::string_view utf8);
std::string path_text(const std::filesystem::path& path);

/// What tells one version of a file from another without reading it: a file
/// renamed into place has a new identity even when its size and a coarse
/// clock are unchanged.
struct FileVersion {
    std::uint64_t device = 0;
    std::uint64_t file_id = 0;
    std::uint64_t size = 0;
    std::int64_t modified_ns = 0;
    std::int64_t changed_ns = 0;
    bool operator==(const FileVersion&) const = default;
};

/// The version of the file at `path`; nothing (errno set, ENOENT when it is
/// missing) when it cannot be read.
std::optional<FileVersion> file_version(const std::string& path);

#ifdef _WIN32
/// The version of an open file (a HANDLE).
std::optional<FileVersion> file_version_of_handle(void* handle);
#else
/// The version a file status gives.
FileVersion file_version_of(const struct ::stat& st);
#endif

/// The whole content of a regular file with the version of the very file
/// read; nothing (errno set) when it cannot be read.
std::optional<std::string> read_file_versioned(const std::string& path, FileVersion* version);

/// Creates a new, empty file; false with errno EEXIST when the name is taken.
bool create_new_file(const std::string& path);

/// How open_descriptor opens a file. Both writing modes empty the file and
/// allow reading it back; WriteExisting never creates it; Update opens an
/// existing file for reading and writing as it is.
enum class OpenMode { Read, WriteExisting, WriteCreate, Update };

/// Opens a file by a name of any length the system takes (libsndfile's own
/// opening stops at a few hundred bytes); a descriptor for
/// read/write/close/fdopen and sf_open_fd, or -1 with errno set.
int open_descriptor(const std::string& path, OpenMode mode);

/// Reads up to `size` bytes at `offset` of an open file, leaving its
/// position alone: the count read, 0 at the end, or -1 with errno set.
std::int64_t read_at(int fd, void* buffer, std::size_t size, std::int64_t offset);

/// The size of an open file; nothing (errno set) when it cannot be told.
std::optional<std::uint64_t> descriptor_size(int fd);

/// Writes a file's data through to the disk.
bool flush_to_disk(const std::string& path);

/// Renames `from` over `to` in one step, replacing an existing `to`, also
/// one another program has open for reading.
bool rename_replacing(const std::string& from, const std::string& to);

/// Renames `from` to `to` only when `to` does not exist (errno EEXIST then).
bool rename_if_absent(const std::string& from, const std::string& to);

/// Removes a file; false when it is still there.
bool remove_file(const std::string& path);

}  // namespace zv
