/*
 * Writes a file under a temporary name beside its target and renames it into place once complete.
 * create() makes the file and marks it in use and pending; commit() or commit_if_absent() flushes
 * and renames it; discard() removes it. An empty temp_ means there is nothing to place or remove,
 * so a discard() after a successful commit does nothing. The name carries a random tag and an
 * owner mark, by which the two cleaning functions find leftovers. copy_file_staged runs the whole
 * sequence for a copy.
 */
#include "encode/staged_file.h"

#include "platform/file_ops.h"
#include "platform/owner_mark.h"
#include "platform/process.h"
#include "platform/workspace.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <random>
#include <vector>

#ifdef _WIN32
#include <windows.h>

#include "platform/windows_text.h"
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace zv {

namespace fs = std::filesystem;

namespace {

std::string errno_text(int err) { return std::strerror(err); }

std::string random_tag() {
    static constexpr char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    thread_local std::mt19937_64 engine{std::random_device{}()};
    // sizeof counts the closing zero byte: 63 - 2 = 61 is the last index of the 62 characters.
    std::uniform_int_distribution<int> pick(0, sizeof alphabet - 2);
    // Eight characters, as TAG_LENGTH expects; change both together or the cleaning no longer
    // knows the names.
    std::string tag(8, '0');
    for (auto& c : tag) c = alphabet[pick(engine)];
    return tag;
}

// Keeps a temporary name within the usual 255-byte limit of a name, cutting
// the borrowed part at a character boundary of its UTF-8 text.
std::string shorten_utf8(std::string name, std::size_t max_bytes) {
    if (name.size() <= max_bytes) return name;
    // name[cut] is the first byte to go; while it continues a character, the cut moves back to
    // that character's start. With a limit of 2, the bytes 61 C3 A9 are cut to 61.
    std::size_t cut = max_bytes;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    name.resize(cut);
    return name;
}

#ifndef _WIN32
// Closes a descriptor when it goes out of scope.
struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    // Gives up ownership, so the caller can close the descriptor itself and see the result.
    int release() {
        int f = fd;
        fd = -1;
        return f;
    }
};

bool write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        // write() may take only part of the data, or be interrupted by a signal before taking any;
        // the loop goes on with the rest.
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}
#endif

bool flush(const std::string& path, std::string* error) {
    if (flush_to_disk(path)) return true;
    if (error) *error = errno_text(errno);
    return false;
}

}  // namespace

StagedFile& StagedFile::operator=(StagedFile&& other) noexcept {
    if (this != &other) {
        // The own temporary file goes first, or its path would be lost with the file still on
        // disk.
        discard();
        final_ = std::move(other.final_);
        temp_ = std::move(other.temp_);
        in_use_ = std::move(other.in_use_);
        // A moved-from string may still hold text; once cleared, `other` no longer owns the file
        // and its discard() does nothing.
        other.temp_.clear();
        other.final_.clear();
    }
    return *this;
}

namespace staged_file {

const std::size_t TAG_LENGTH = 8;
// A suffix given to create() has to be listed here for its leftovers to be recognised by
// remove_abandoned_staged_files.
const char* const SUFFIXES[] = {".part", ".mp3", ".m4b"};

// Whether `rest` is a tag, the writer's owner mark and one of the suffixes:
// what follows "." + base + "." in a temporary file's name. Files of earlier
// versions, written without the mark, count too.
bool tag_and_suffix(const std::string& rest) {
    if (rest.size() <= TAG_LENGTH) return false;
    for (std::size_t i = 0; i < TAG_LENGTH; ++i)
        if (!std::isalnum(static_cast<unsigned char>(rest[i]))) return false;
    std::size_t suffix_at = TAG_LENGTH;
    if (rest.compare(TAG_LENGTH, 3, ".zv") == 0) {
        // The mark runs to the next dot, and the suffix has to start there; without a mark the
        // suffix starts right after the tag, as in aB3dE6gH.part.
        const std::size_t mark_end = rest.find('.', TAG_LENGTH + 1);
        if (mark_end == std::string::npos ||
            !owner_marks::parse(std::string_view(rest).substr(TAG_LENGTH + 1, mark_end - TAG_LENGTH - 1)))
            return false;
        suffix_at = mark_end;
    }
    for (const char* suffix : SUFFIXES)
        if (rest.compare(suffix_at, std::string::npos, suffix) == 0) return true;
    return false;
}

// Whether `name` has the form of a temporary file: "." + base + "." + tag + suffix.
bool staged_name_form(const std::string& name) {
    if (name.size() < 3 || name[0] != '.') return false;
    // The base may hold dots itself, so each dot is tried as the one before the tag. In
    // .book.mp3.aB3dE6gH.part the dot before mp3 fails, since the tag would take in a dot, and the
    // next one matches.
    for (std::size_t dot = name.find('.', 2); dot != std::string::npos; dot = name.find('.', dot + 1))
        if (tag_and_suffix(name.substr(dot + 1))) return true;
    return false;
}

// The temporary-looking names of each folder, listed once per process.
struct FolderNames {
    std::mutex mutex;
    std::map<std::string, std::vector<std::string>> by_folder;
};

FolderNames& folder_names() {
    static FolderNames names;
    return names;
}

}  // namespace staged_file

int remove_abandoned_staged_files(const std::string& final_path) {
    const fs::path target = to_path(final_path);
    const std::string folder = path_text(target.parent_path());
    // Has to be built as create() builds its names, with the same limit of 200 bytes.
    const std::string prefix = "." + shorten_utf8(path_text(target.filename()), 200) + ".";
    std::vector<std::string> candidates;
    {
        auto& names = staged_file::folder_names();
        std::lock_guard guard(names.mutex);
        auto it = names.by_folder.find(folder);
        // Only the first call for a folder reads it, and even an empty or broken-off listing is
        // kept. Files that appear later are not seen by this function.
        if (it == names.by_folder.end()) {
            std::vector<std::string> found;
            std::error_code ec;
            for (fs::directory_iterator d(target.parent_path(), ec), end; !ec && d != end; d.increment(ec)) {
                const std::string name = path_text(d->path().filename());
                if (staged_file::staged_name_form(name)) found.push_back(name);
            }
            it = names.by_folder.emplace(folder, std::move(found)).first;
        }
        // The prefix alone is too wide: for a target named a, it also begins the temporary names
        // of a.mp3, whose remainder then fails the tag test.
        for (const auto& name : it->second)
            if (name.compare(0, prefix.size(), prefix) == 0 && staged_file::tag_and_suffix(name.substr(prefix.size())))
                candidates.push_back(name);
    }
    int removed = 0;
    for (const auto& name : candidates) {
        const std::string path = path_text(target.parent_path() / to_path(name));
        // Abandonment is tested at the moment of removal, not when listing, since the list may be
        // old by now.
        if (abandoned_file(path) && remove_file(path)) ++removed;
    }
    return removed;
}

bool StagedFile::create(const std::string& final_path, std::string_view suffix, std::string* error) {
    discard();
    fs::path target = to_path(final_path);
    fs::path folder = target.parent_path();
    std::string base = shorten_utf8(path_text(target.filename()), 200);
    remove_abandoned_staged_files(final_path);
    for (int tries = 0; tries < 100; ++tries) {
        // In the target's own folder, so that the later rename stays within one volume.
        const std::string candidate =
            path_text(folder / to_path("." + base + "." + random_tag() + "." + owner_mark() + std::string(suffix)));
        if (create_new_file(candidate)) {
            final_ = final_path;
            temp_ = candidate;
            in_use_ = std::make_unique<FileInUse>(temp_);
            register_pending_output(temp_);
            return true;
        }
        // Only a taken name is retried with a new tag; every other error ends the call.
        if (errno != EEXIST) {
            if (error) *error = errno_text(errno);
            return false;
        }
    }
    if (error) *error = errno_text(EEXIST);
    return false;
}

bool StagedFile::commit(std::string* error) {
    if (temp_.empty()) {
        if (error) *error = "no file to place";
        return false;
    }
    // Flushed before the rename, so the final name does not come to stand for content not yet on
    // disk. After a failure here or in the rename the temporary file is kept, and commit() can be
    // called again.
    if (!flush(temp_, error)) return false;
    if (!rename_replacing(temp_, final_)) {
        if (error) *error = errno_text(errno);
        return false;
    }
    unregister_pending_output(temp_);
    temp_.clear();
    in_use_.reset();
    return true;
}

StagedFile::Placed StagedFile::commit_if_absent(std::string* error) {
    if (temp_.empty()) {
        if (error) *error = "no file to place";
        return Placed::Failed;
    }
    if (!flush(temp_, error)) return Placed::Failed;
    if (!rename_if_absent(temp_, final_)) {
        // Saved first because discard() can change errno. Unlike in commit(), a failed rename here
        // discards the temporary file, while a failed flush keeps it.
        int err = errno;
        discard();
        if (err == EEXIST) return Placed::AlreadyExists;
        if (error) *error = errno_text(err);
        return Placed::Failed;
    }
    unregister_pending_output(temp_);
    temp_.clear();
    in_use_.reset();
    return Placed::Done;
}

void StagedFile::discard() {
    if (temp_.empty()) return;
    remove_file(temp_);
    unregister_pending_output(temp_);
    temp_.clear();
    in_use_.reset();
}

#ifdef _WIN32

StagedFile::Placed copy_file_staged(const std::string& src, const std::string& dst, bool replace,
                                    std::string* error) {
    auto fail = [&](int err) {
        if (error) *error = errno_text(err);
        return StagedFile::Placed::Failed;
    };
    const std::wstring wsrc = wide_text(src);
    const DWORD attributes = GetFileAttributesW(wsrc.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return fail(set_errno_from_windows(GetLastError()));
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return fail(EISDIR);
    if (attributes & FILE_ATTRIBUTE_DEVICE) return fail(EINVAL);  // a device has no content to copy

    StagedFile staged;
    if (!staged.create(dst, ".part", error)) return StagedFile::Placed::Failed;
    // CopyFileW carries the content, the attributes and the times.
    if (!CopyFileW(wsrc.c_str(), wide_text(staged.path()).c_str(), FALSE))
        return fail(set_errno_from_windows(GetLastError()));
    // The copy keeps the source's read-only attribute, which would stop the
    // rename over an existing file; the final name gets it back below.
    const DWORD copied = GetFileAttributesW(wide_text(staged.path()).c_str());
    if (copied != INVALID_FILE_ATTRIBUTES && (copied & FILE_ATTRIBUTE_READONLY))
        SetFileAttributesW(wide_text(staged.path()).c_str(), copied & ~FILE_ATTRIBUTE_READONLY);
    const std::string final_path = staged.final_path();
    StagedFile::Placed placed = replace ? (staged.commit(error) ? StagedFile::Placed::Done : StagedFile::Placed::Failed)
                                        : staged.commit_if_absent(error);
    // Only after a successful placing: on AlreadyExists the file at that name is not this copy and
    // keeps its attributes.
    if (placed == StagedFile::Placed::Done && (attributes & FILE_ATTRIBUTE_READONLY))
        SetFileAttributesW(wide_text(final_path).c_str(), attributes);
    return placed;
}

#else

StagedFile::Placed copy_file_staged(const std::string& src, const std::string& dst, bool replace,
                                    std::string* error) {
    auto fail = [&](int err) {
        if (error) *error = errno_text(err);
        return StagedFile::Placed::Failed;
    };
    // Without O_NONBLOCK, opening a named pipe waits for a writer forever.
    Fd in(::open(src.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (in.fd < 0) return fail(errno);
    // Asked of the open descriptor, so the answer is about the very file that is read below.
    struct stat st {};
    if (::fstat(in.fd, &st) != 0) return fail(errno);
    if (S_ISDIR(st.st_mode)) return fail(EISDIR);
    if (!S_ISREG(st.st_mode)) return fail(EINVAL);  // a pipe, socket or device has no content to copy
    // Back to blocking mode, now that the file is known to be a regular one.
    if (::fcntl(in.fd, F_SETFL, 0) != 0) return fail(errno);

    StagedFile staged;
    if (!staged.create(dst, ".part", error)) return StagedFile::Placed::Failed;
    Fd out(::open(staged.path().c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
    if (out.fd < 0) return fail(errno);

    std::vector<char> buf(1 << 20);
    for (;;) {
        ssize_t n = ::read(in.fd, buf.data(), buf.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(errno);
        }
        if (n == 0) break;
        if (!write_all(out.fd, buf.data(), static_cast<std::size_t>(n))) return fail(errno);
    }
    // Permission bits and times last: writing would move the times again.
    if (::fchmod(out.fd, st.st_mode & 07777) != 0) return fail(errno);
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (::futimens(out.fd, times) != 0) return fail(errno);
    // Closed by hand because close() can report a late write error, which the destructor would
    // swallow; release() keeps the descriptor from being closed twice.
    if (::close(out.release()) != 0) return fail(errno);

    if (replace) return staged.commit(error) ? StagedFile::Placed::Done : StagedFile::Placed::Failed;
    return staged.commit_if_absent(error);
}

#endif

std::vector<std::string> remove_stale_staged_files(const std::string& folder) {
    std::vector<std::string> removed;
    std::error_code ec;
    fs::recursive_directory_iterator it(to_path(folder), fs::directory_options::skip_permission_denied, ec);
    for (const fs::recursive_directory_iterator end; !ec && it != end; it.increment(ec)) {
        const std::string name = path_text(it->path().filename());
        // The last .zv, because the base before it may contain one as well.
        const auto mark_at = name.rfind(".zv");
        if (name.empty() || name[0] != '.' || mark_at == std::string::npos) continue;
        const auto mark_end = name.find('.', mark_at + 1);
        const std::string_view mark = std::string_view(name).substr(
            mark_at + 1, mark_end == std::string::npos ? std::string::npos : mark_end - mark_at - 1);
        std::error_code type_ec;
        // is_regular_file follows links, hence the separate symlink test. Names without an owner
        // mark never get this far, unlike in remove_abandoned_staged_files, which also considers
        // those.
        if (!it->is_regular_file(type_ec) || it->is_symlink(type_ec) || !owner_mark_is_stale(mark)) continue;
        if (remove_file(path_text(it->path()))) removed.push_back(path_text(it->path()));
    }
    return removed;
}

}  // namespace zv
