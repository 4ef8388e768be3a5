// A lock between processes, also on other machines that share the folder
// (where the file system passes locks on, as NFS does), held on a lock file
// beside the file it guards.
#pragma once

#include <string>

namespace zv {

class FileLock {
public:
    /// Waits until the lock on `lock_path` is this process's; the file is
    /// made when missing and stays. When the file cannot be made or the file
    /// system has no locks, nothing is held and the caller goes on unguarded,
    /// as it would without the lock.
    explicit FileLock(const std::string& lock_path);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    bool held() const { return held_; }

private:
    bool held_ = false;
#ifdef _WIN32
    void* handle_ = nullptr;
#else
    int fd_ = -1;
#endif
};

/// Marks a file this process is writing as in use for as long as the mark
/// lives (or the process: a process that ends, killed or not, lets go), so
/// that a later process can tell a file whose writer is gone.
class FileInUse {
public:
    explicit FileInUse(const std::string& path);
    ~FileInUse();
    FileInUse(const FileInUse&) = delete;
    FileInUse& operator=(const FileInUse&) = delete;

private:
#ifdef _WIN32
    void* handle_ = nullptr;
#else
    int fd_ = -1;
#endif
};

/// Whether `path` is a regular file that no process marks as in use; false
/// when that cannot be told (no locks on its file system, no access).
bool abandoned_file(const std::string& path);

}  // namespace zv
