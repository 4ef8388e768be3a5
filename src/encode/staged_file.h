// Writing a result file under a temporary name beside its destination.
//
// A run can end in the middle of a write (the window closes without waiting
// for its workers, a signal ends the process at once). A half-written file
// under its final name would look finished to the skip rule, and two workers
// writing the same name would mix their bytes. So every result is written to
// a hidden, uniquely named file in its destination folder and renamed over
// the final name only once it is complete; the rename is atomic within one
// folder. The temporary file is removed when the write is abandoned.
//
// A process that is killed (a node of a cluster fails) cannot remove its
// temporary files. Each one is marked as in use while it is written, and the
// next process that writes the same output removes those of its temporary
// files that no living process marks: a share run again leaves its folders
// as clean as a share that was never stopped.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_lock.h"

namespace zv {

class StagedFile {
public:
    StagedFile() = default;
    /// Removes the temporary file unless it was committed.
    ~StagedFile() { discard(); }
    StagedFile(StagedFile&& other) noexcept { *this = std::move(other); }
    StagedFile& operator=(StagedFile&& other) noexcept;
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    /// Creates a new, empty file "." + name + "." + random + "." + owner mark
    /// + `suffix` in the folder of `final_path` (mode 0666 less the umask,
    /// like any new file).
    /// `suffix` lets a tool that picks its format from the name see it.
    bool create(const std::string& final_path, std::string_view suffix = ".part",
                std::string* error = nullptr);

    bool active() const { return !temp_.empty(); }
    /// The temporary file to write.
    const std::string& path() const { return temp_; }
    const std::string& final_path() const { return final_; }

    /// Flushes the finished file to the disk and renames it over the final
    /// name, replacing whatever is there.
    bool commit(std::string* error = nullptr);

    enum class Placed { Done, AlreadyExists, Failed };
    /// Like commit, but never replaces an existing file at the final name:
    /// then the temporary file is removed and AlreadyExists given.
    Placed commit_if_absent(std::string* error = nullptr);

    /// Removes the temporary file (nothing happens after a commit).
    void discard();

private:
    std::string final_;
    std::string temp_;
    std::unique_ptr<FileInUse> in_use_;
};

/// Removes the temporary files of `final_path` (any suffix) that an ended
/// process left and no process marks as in use; gives how many it removed.
/// Each folder is listed once per process. This is what clears the leftovers
/// of another machine of a cluster, whose processes the owner mark cannot
/// tell alive or dead.
int remove_abandoned_staged_files(const std::string& final_path);

/// Removes the staged files below `folder` that runs of this host left when
/// they died (kill -9, a crash): their names carry the owner mark of a
/// process that no longer runs (platform/process.h). A live run's are never
/// touched. Gives the files removed, so that a run can name them in its log
/// before it starts.
std::vector<std::string> remove_stale_staged_files(const std::string& folder);

/// Copies `src` with its content, permission bits and access and modification
/// times to `dst` through a staged file. With `replace` false an existing
/// `dst` is left alone (AlreadyExists). `error` gets the failure's text.
StagedFile::Placed copy_file_staged(const std::string& src, const std::string& dst, bool replace,
                                    std::string* error = nullptr);

}  // namespace zv
