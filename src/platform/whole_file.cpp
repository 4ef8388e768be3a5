#include "platform/whole_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace zv {

namespace {

std::string os_error(int err, const std::string& path) {
    return "[Errno " + std::to_string(err) + "] " + std::strerror(err) + ": '" + path + "'";
}

}  // namespace

std::optional<std::string> read_file_bytes(const std::string& path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream buf;
    buf << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return buf.str();
}

std::optional<std::string> write_file_atomically(const std::string& path, const std::string& text,
                                                 struct ::stat* written) {
    const std::string tmp = path + ".tmp";
#ifdef _WIN32
    // Written as a text file: the platform's line ending.
    std::string data;
    for (char c : text) {
        if (c == '\n') data += '\r';
        data += c;
    }
#else
    const std::string& data = text;
#endif
    int fd = -1;
    // Removes the temporary file while it is still ours (locked), then lets go.
    auto fail = [&](std::string description) {
        ::unlink(tmp.c_str());  // a directory of that name is not ours and stays
        if (fd >= 0) ::close(fd);
        return std::optional<std::string>(std::move(description));
    };
    // Every process of the program writes through this one name. A lock on
    // the temporary file keeps writers from mixing their bytes in it; a
    // writer that waited checks that the name still holds the file it
    // locked, since the one before it may have renamed that file into place.
    for (;;) {
        // O_NOFOLLOW: a link planted under the temporary name must not redirect the write.
        fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0) return fail(os_error(errno, tmp));
        int rc;
        while ((rc = ::flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
        }
        if (rc != 0) break;  // a file system without locks: write as before
        struct stat locked {}, named {};
        if (::fstat(fd, &locked) == 0 && ::stat(tmp.c_str(), &named) == 0 && locked.st_dev == named.st_dev &&
            locked.st_ino == named.st_ino)
            break;
        ::close(fd);
    }
    if (::ftruncate(fd, 0) != 0) return fail(os_error(errno, tmp));
    std::size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(os_error(errno, tmp));
        }
        done += static_cast<std::size_t>(n);
    }
    // The data must be on disk before the rename makes it the file.
    if (::fsync(fd) != 0) return fail(os_error(errno, tmp));
    // Renamed while the lock is held; closing lets the next writer in.
    if (std::rename(tmp.c_str(), path.c_str()) != 0) {
        int err = errno;
        return fail("[Errno " + std::to_string(err) + "] " + std::strerror(err) + ": '" + tmp + "' -> '" + path + "'");
    }
    // Taken after the rename, which may change the file's status time.
    if (written && ::fstat(fd, written) != 0) *written = {};
    ::close(fd);  // the file is in place whatever closing reports
    return std::nullopt;
}

}  // namespace zv
