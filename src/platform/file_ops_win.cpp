// The Windows side of file_ops.h: wide-character calls throughout, so every
// name works whatever the system's code page.
#ifdef _WIN32

#include "platform/file_ops.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/windows_text.h"

namespace zv {

std::wstring wide_text(std::string_view utf8) {
    if (utf8.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

std::string utf8_text(std::wstring_view wide) {
    if (wide.empty()) return {};
    const int n =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n, nullptr, nullptr);
    return out;
}

int set_errno_from_windows(unsigned long error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
            errno = ENOENT;
            break;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            errno = EEXIST;
            break;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_WRITE_PROTECT:
            errno = EACCES;
            break;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            errno = ENOSPC;
            break;
        case ERROR_DIRECTORY:
            errno = EISDIR;
            break;
        case ERROR_INVALID_NAME:
        case ERROR_BAD_PATHNAME:
        case ERROR_FILENAME_EXCED_RANGE:
            errno = EINVAL;
            break;
        case ERROR_NOT_SAME_DEVICE:
            errno = EXDEV;
            break;
        default:
            errno = EIO;
            break;
    }
    return errno;
}

namespace {

// A handle that other programs may read, write, rename and delete beside
// us: a reader must never keep a writer from replacing the file.
constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

struct Handle {
    HANDLE h = INVALID_HANDLE_VALUE;
    explicit Handle(HANDLE handle) : h(handle) {}
    ~Handle() {
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    bool valid() const { return h != INVALID_HANDLE_VALUE; }
};

// Windows counts 100 ns ticks from 1601; the program counts from 1970.
constexpr std::int64_t TICKS_TO_1970 = 116444736000000000;

std::int64_t ticks_ns(std::int64_t ticks) { return (ticks - TICKS_TO_1970) * 100; }

std::int64_t filetime_ns(const FILETIME& t) {
    return ticks_ns(static_cast<std::int64_t>((static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime));
}

}  // namespace

std::optional<FileVersion> file_version_of_handle(void* h) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(h, &info)) {
        set_errno_from_windows(GetLastError());
        return std::nullopt;
    }
    FileVersion v;
    v.device = info.dwVolumeSerialNumber;
    v.file_id = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    v.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    v.modified_ns = filetime_ns(info.ftLastWriteTime);
    FILE_BASIC_INFO basic{};
    if (GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic))
        v.changed_ns = ticks_ns(basic.ChangeTime.QuadPart);
    return v;
}

namespace {

HANDLE open_for_reading(const std::string& path) {
    HANDLE h = CreateFileW(wide_text(path).c_str(), GENERIC_READ, SHARE_ALL, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) set_errno_from_windows(GetLastError());
    return h;
}

// Another program (a virus scanner, an editor, a second copy of this one)
// may hold the file open for a moment without letting it be replaced;
// such a refusal is tried again for a while before it counts.
template <class Attempt>
bool with_retries(Attempt attempt) {
    for (int tries = 0;; ++tries) {
        if (attempt()) return true;
        const DWORD error = GetLastError();
        if ((error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED && error != ERROR_LOCK_VIOLATION) ||
            tries >= 100) {
            set_errno_from_windows(error);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace

std::optional<FileVersion> file_version(const std::string& path) {
    Handle h(open_for_reading(path));
    if (!h.valid()) return std::nullopt;
    return file_version_of_handle(h.h);
}

std::optional<std::string> read_file_versioned(const std::string& path, FileVersion* version) {
    Handle h(open_for_reading(path));
    if (!h.valid()) return std::nullopt;
    if (GetFileType(h.h) != FILE_TYPE_DISK) {
        errno = EINVAL;
        return std::nullopt;
    }
    auto v = file_version_of_handle(h.h);
    if (!v) return std::nullopt;
    std::string text(static_cast<std::size_t>(v->size), '\0');
    std::size_t done = 0;
    for (;;) {
        if (done == text.size()) text.resize(done + 65536);  // the file grew while being read
        DWORD got = 0;
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(text.size() - done, 1u << 30));
        if (!ReadFile(h.h, text.data() + done, want, &got, nullptr)) {
            set_errno_from_windows(GetLastError());
            return std::nullopt;
        }
        if (got == 0) break;
        done += got;
    }
    text.resize(done);
    if (version) *version = *v;
    return text;
}

bool create_new_file(const std::string& path) {
    Handle h(CreateFileW(wide_text(path).c_str(), GENERIC_WRITE, SHARE_ALL, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h.valid()) {
        set_errno_from_windows(GetLastError());
        return false;
    }
    return true;
}

int open_descriptor(const std::string& path, OpenMode mode) {
    const bool read_only = mode == OpenMode::Read;
    const DWORD access = read_only ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE;
    const DWORD disposition = mode == OpenMode::WriteExisting ? TRUNCATE_EXISTING
                              : mode == OpenMode::WriteCreate ? CREATE_ALWAYS
                                                              : OPEN_EXISTING;
    HANDLE h = CreateFileW(wide_text(path).c_str(), access, SHARE_ALL, nullptr, disposition, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        set_errno_from_windows(GetLastError());
        return -1;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), (read_only ? _O_RDONLY : _O_RDWR) | _O_BINARY);
    if (fd < 0) {
        CloseHandle(h);
        errno = EMFILE;
    }
    return fd;
}

std::int64_t read_at(int fd, void* buffer, std::size_t size, std::int64_t offset) {
    const auto h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    if (h == INVALID_HANDLE_VALUE) {
        errno = EBADF;
        return -1;
    }
    // A read at an offset moves a synchronous handle's file position, which
    // pread leaves alone; the position is put back, so that a library given
    // the descriptor afterwards (libsndfile takes the position as the start
    // of the sound) finds it where it was.
    LARGE_INTEGER position{};
    if (!SetFilePointerEx(h, LARGE_INTEGER{}, &position, FILE_CURRENT)) {
        set_errno_from_windows(GetLastError());
        return -1;
    }
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFF);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
    const bool read = ReadFile(h, buffer, want, &got, &at);
    const DWORD err = read ? ERROR_SUCCESS : GetLastError();
    SetFilePointerEx(h, position, nullptr, FILE_BEGIN);
    if (!read) {
        if (err == ERROR_HANDLE_EOF) return 0;
        set_errno_from_windows(err);
        return -1;
    }
    return got;
}

std::optional<std::uint64_t> descriptor_size(int fd) {
    LARGE_INTEGER size{};
    const auto h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    if (h == INVALID_HANDLE_VALUE || !GetFileSizeEx(h, &size)) {
        errno = EBADF;
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(size.QuadPart);
}

bool flush_to_disk(const std::string& path) {
    Handle h(CreateFileW(wide_text(path).c_str(), GENERIC_WRITE, SHARE_ALL, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h.valid() || !FlushFileBuffers(h.h)) {
        set_errno_from_windows(GetLastError());
        return false;
    }
    return true;
}

namespace {

// Copies `from` over the existing `to` in place, flushed, and removes
// `from`. False, with errno set, when either cannot be opened so (a reader
// of `to` that does not share writing) or a write fails.
bool copy_over(const std::wstring& from, const std::wstring& to) {
    {
        Handle in(CreateFileW(from.c_str(), GENERIC_READ, SHARE_ALL, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                              nullptr));
        Handle out(in.valid() ? CreateFileW(to.c_str(), GENERIC_WRITE, SHARE_ALL, nullptr, TRUNCATE_EXISTING,
                                            FILE_ATTRIBUTE_NORMAL, nullptr)
                              : INVALID_HANDLE_VALUE);
        if (!out.valid()) {
            set_errno_from_windows(GetLastError());
            return false;
        }
        std::vector<char> block(1 << 20);
        for (;;) {
            DWORD got = 0, put = 0;
            if (!ReadFile(in.h, block.data(), static_cast<DWORD>(block.size()), &got, nullptr)) {
                set_errno_from_windows(GetLastError());
                return false;
            }
            if (got == 0) break;
            if (!WriteFile(out.h, block.data(), got, &put, nullptr) || put != got) {
                set_errno_from_windows(GetLastError());
                return false;
            }
        }
        if (!FlushFileBuffers(out.h)) {
            set_errno_from_windows(GetLastError());
            return false;
        }
    }
    DeleteFileW(from.c_str());
    return true;
}

}  // namespace

bool rename_replacing(const std::string& from, const std::string& to) {
    const std::wstring f = wide_text(from), t = wide_text(to);
    if (with_retries([&] { return MoveFileExW(f.c_str(), t.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0; }))
        return true;
    // No name can replace a file another program holds open, even one that
    // lets others delete it (a player with the old output, an editor with
    // the settings). Its bytes are then replaced in place, when it lets
    // others write; a reader that does not keeps the old file.
    if (errno != EACCES) return false;
    return copy_over(f, t);
}

bool rename_if_absent(const std::string& from, const std::string& to) {
    const std::wstring f = wide_text(from), t = wide_text(to);
    // Without MOVEFILE_REPLACE_EXISTING the move fails when the name is taken.
    return with_retries([&] { return MoveFileExW(f.c_str(), t.c_str(), MOVEFILE_WRITE_THROUGH) != 0; });
}

bool remove_file(const std::string& path) {
    const std::wstring p = wide_text(path);
    if (DeleteFileW(p.c_str())) return true;
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return true;
    set_errno_from_windows(error);
    return false;
}

}  // namespace zv

#endif  // _WIN32
