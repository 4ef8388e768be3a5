/*
 * Converts path text for both systems and, outside Windows, carries out the file operations with
 * direct system calls. Each operation takes a path or an open descriptor and reports failure
 * through its return value, with the reason left in errno. Cleanup that could overwrite that
 * reason therefore saves and restores it. Versions from a path and from a versioned read are built
 * by the same function, so the two can be compared field by field.
 */
#include "platform/file_ops.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#endif

namespace zv {

namespace fs = std::filesystem;

fs::path to_path(std::string_view utf8) {
#ifdef _WIN32
    return fs::path(std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
#else
    return fs::path(std::string(utf8));
#endif
}

std::string path_text(const fs::path& path) {
#ifdef _WIN32
    const std::u8string text = path.u8string();
    return std::string(reinterpret_cast<const char*>(text.data()), text.size());
#else
    return path.string();
#endif
}

#ifndef _WIN32

FileVersion file_version_of(const struct ::stat& st) {
    // The seconds are widened before multiplying, so the product is 64-bit: 2 s and 5 ns give
    // 2000000005.
    auto ns = [](const timespec& t) { return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec; };
    return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
            static_cast<std::uint64_t>(st.st_size), ns(st.st_mtim), ns(st.st_ctim)};
}

std::optional<FileVersion> file_version(const std::string& path) {
    struct ::stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return file_version_of(st);
}

std::optional<std::string> read_file_versioned(const std::string& path, FileVersion* version) {
    // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer; the regular-file check
    // below then turns it away.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    struct ::stat st {};
    std::string text;
    bool ok = ::fstat(fd, &st) == 0;
    if (ok && !S_ISREG(st.st_mode)) {
        errno = EINVAL;
        ok = false;
    }
    if (ok) {
        text.resize(static_cast<std::size_t>(st.st_size));
        std::size_t done = 0;
        for (;;) {
            // A full buffer must grow before the next read, because asking for zero bytes returns
            // 0 and would pass for the end. A 10-byte file fills its buffer, grows it to 65546,
            // reads 0 and is cut back to 10.
            if (done == text.size()) text.resize(done + 65536);  // the file grew while being read
            ssize_t n = ::read(fd, text.data() + done, text.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                ok = n == 0;
                break;
            }
            done += static_cast<std::size_t>(n);
        }
        text.resize(done);
    }
    const int err = errno;
    ::close(fd);
    if (!ok) {
        errno = err;
        return std::nullopt;
    }
    // This status predates the first read, so a write during the reading can show up as a
    // difference from a later file_version.
    if (version) *version = file_version_of(st);
    return text;
}

bool create_new_file(const std::string& path) {
    // O_EXCL makes the check and the creation one step: of two processes racing for a name, one
    // succeeds.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

int open_descriptor(const std::string& path, OpenMode mode) {
    switch (mode) {
    case OpenMode::Read: return ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    case OpenMode::WriteExisting: return ::open(path.c_str(), O_RDWR | O_TRUNC | O_CLOEXEC);
    case OpenMode::WriteCreate: return ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    case OpenMode::Update: return ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    }
    return -1;
}

std::int64_t read_at(int fd, void* buffer, std::size_t size, std::int64_t offset) {
    for (;;) {
        const ssize_t got = ::pread(fd, buffer, size, static_cast<off_t>(offset));
        // A signal that interrupts the read before any data arrives restarts it; a short count is
        // returned as it is.
        if (got >= 0 || errno != EINTR) return got;
    }
}

std::optional<std::uint64_t> descriptor_size(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(st.st_size);
}

bool flush_to_disk(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    const int err = errno;
    ::close(fd);
    errno = err;
    return ok;
}

bool rename_replacing(const std::string& from, const std::string& to) {
    return std::rename(from.c_str(), to.c_str()) == 0;
}

bool rename_if_absent(const std::string& from, const std::string& to) {
    int rc = ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
    // Other errors, EEXIST among them, skip the fallback and go straight to the caller.
    if (rc != 0 && (errno == EINVAL || errno == ENOSYS)) {
        // A file system without the no-replace rename: a hard link gives
        // the same answer, failing when the name is taken.
        rc = ::link(from.c_str(), to.c_str());
        // The old name goes only after the link exists, so the file is never without a name.
        if (rc == 0) ::unlink(from.c_str());
    }
    return rc == 0;
}

bool remove_file(const std::string& path) { return ::unlink(path.c_str()) == 0 || errno == ENOENT; }

#endif  // !_WIN32

}  // namespace zv
