#include "platform/whole_file.h"

#include "platform/file_ops.h"

#ifdef _WIN32
#include <windows.h>

#include "platform/windows_text.h"
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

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
    if (!std::filesystem::is_regular_file(to_path(path), ec)) return std::nullopt;
    std::ifstream in(to_path(path), std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream buf;
    buf << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return buf.str();
}

#ifdef _WIN32

std::optional<std::string> write_file_atomically(const std::string& path, const std::string& text,
                                                 FileVersion* written) {
    const std::string tmp = path + ".tmp";
    // Written as a text file: the platform's line ending.
    std::string data;
    data.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        if (c == '\n') data += '\r';
        data += c;
    }
    const std::wstring wtmp = wide_text(tmp);
    HANDLE h = INVALID_HANDLE_VALUE;
    auto fail = [&](int err, const std::string& where) {
        if (h != INVALID_HANDLE_VALUE) {
            DeleteFileW(wtmp.c_str());  // still ours: locked, and shared for deleting
            CloseHandle(h);
        }
        return std::optional<std::string>(os_error(err, where));
    };
    // Every process of the program writes through this one name. A lock on
    // the temporary file keeps writers from mixing their bytes in it; a
    // writer that waited checks that the name still holds the file it
    // locked, since the one before it may have renamed that file into place.
    // The handle shares deleting, so the rename below works while it is open.
    for (;;) {
        h = CreateFileW(wtmp.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) return fail(set_errno_from_windows(GetLastError()), tmp);
        OVERLAPPED whole{};
        if (!LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole)) break;  // no locks: write as before
        BY_HANDLE_FILE_INFORMATION locked{};
        auto named = file_version(tmp);
        if (GetFileInformationByHandle(h, &locked) && named &&
            named->file_id == ((static_cast<std::uint64_t>(locked.nFileIndexHigh) << 32) | locked.nFileIndexLow) &&
            named->device == locked.dwVolumeSerialNumber)
            break;
        CloseHandle(h);
    }
    DWORD done = 0;
    if (SetFilePointer(h, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER || !SetEndOfFile(h) ||
        (!data.empty() && (!WriteFile(h, data.data(), static_cast<DWORD>(data.size()), &done, nullptr) ||
                           done != data.size())))
        return fail(set_errno_from_windows(GetLastError()), tmp);
    // The data must be on disk before the rename makes it the file.
    if (!FlushFileBuffers(h)) return fail(set_errno_from_windows(GetLastError()), tmp);
    // Renamed while the lock is held; closing lets the next writer in.
    if (!rename_replacing(tmp, path)) {
        const int err = errno;
        return fail(err, tmp + "' -> '" + path);
    }
    if (written) *written = file_version_of_handle(h).value_or(FileVersion{});
    CloseHandle(h);  // the file is in place whatever closing reports
    return std::nullopt;
}

#else

std::optional<std::string> write_file_atomically(const std::string& path, const std::string& text,
                                                 FileVersion* written) {
    const std::string tmp = path + ".tmp";
    const std::string& data = text;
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
    if (written) {
        struct stat st {};
        *written = ::fstat(fd, &st) == 0 ? file_version_of(st) : FileVersion{};
    }
    ::close(fd);  // the file is in place whatever closing reports
    return std::nullopt;
}

#endif

}  // namespace zv
