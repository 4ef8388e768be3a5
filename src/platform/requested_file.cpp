#include "platform/requested_file.h"
#include "platform/file_ops.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

namespace zv {

namespace fs = std::filesystem;

namespace {

// A system without inode numbers reports 0 for every file: no identity then.
std::optional<FileId> id_of(const struct ::stat& st) {
    if (st.st_ino == 0) return std::nullopt;
    return FileId{st.st_dev, st.st_ino};
}

}  // namespace

std::optional<FileId> file_id(const std::string& path) {
    struct ::stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return id_of(st);
}

RequestedFile requested_file(const std::string& path, const std::vector<FileId>& protected_files) {
    RequestedFile r{path, {}};
    std::error_code ec;
    // A link, or a chain of them, is followed to the name it ends in, which
    // need not exist yet; the link keeps pointing there.
    if (fs::is_symlink(fs::symlink_status(path, ec))) {
        const fs::path target = fs::weakly_canonical(path, ec);
        if (ec) {
            r.refusal = "the link cannot be followed: " + ec.message();
            return r;
        }
        r.path = path_text(target);
    }
    struct ::stat st {};
    if (::stat(r.path.c_str(), &st) != 0) {
        if (errno != ENOENT) {
            r.refusal = std::strerror(errno);
            return r;
        }
        // A new name: its folder must be there.
        const fs::path p = to_path(r.path);
        const fs::path folder = p.has_parent_path() ? p.parent_path() : fs::path(".");
        if (!fs::is_directory(folder, ec)) r.refusal = "no such folder: " + path_text(folder);
        return r;
    }
    if (!S_ISREG(st.st_mode)) {
        r.refusal = S_ISDIR(st.st_mode) ? "it is a folder" : "it is not a regular file (a device, a pipe or a socket)";
        return r;
    }
    const auto id = id_of(st);
    if (id && std::find(protected_files.begin(), protected_files.end(), *id) != protected_files.end())
        r.refusal = "it is one of the run's recordings or results";
    return r;
}

}  // namespace zv
