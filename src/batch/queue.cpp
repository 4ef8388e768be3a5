#include "batch/queue.h"

#include <sys/stat.h>
#ifdef _WIN32
#include <cwchar>
#endif

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cctype>
#include <filesystem>
#include <optional>

#include "batch/paths.h"
#include "platform/file_ops.h"
#include "localisation/texts.h"
#include "platform/audio_formats.h"

namespace zv {

namespace fs = std::filesystem;

namespace {

bool has_audio_extension(const std::string& name) { return is_audio_file_name(name); }

bool is_separator(char c) { return c == '/' || (fs::path::preferred_separator == '\\' && c == '\\'); }

// A path's text without separators at its end, but the root's own kept
// ("/", "C:\\").
std::string without_trailing_separators(const fs::path& path) {
    std::string text = path_text(path);
    const std::size_t root = path_text(path.root_path()).size();
    while (text.size() > std::max<std::size_t>(root, 1) && is_separator(text.back())) text.pop_back();
    return text;
}

// The resolved output folder followed by a separator, or nothing when no
// folder is set or it cannot be resolved.
std::optional<std::string> resolved_output_prefix(const std::string& output_folder) {
    if (output_folder.empty()) return std::nullopt;
    std::error_code ec;
    fs::path resolved = fs::weakly_canonical(fs::absolute(to_path(output_folder)), ec);
    if (ec) return std::nullopt;
    std::string text = without_trailing_separators(resolved);
    return !text.empty() && is_separator(text.back()) ? text : text + static_cast<char>(fs::path::preferred_separator);
}

// True when `path`, links followed, lies strictly inside the output folder.
// A failure of the test counts as outside.
bool strictly_inside(const std::string& path, const std::optional<std::string>& prefix) {
    if (!prefix) return false;
    std::error_code ec;
    std::string resolved = path_text(fs::weakly_canonical(fs::absolute(to_path(path)), ec));
    if (ec) return false;
    return resolved.size() > prefix->size() && resolved.compare(0, prefix->size(), *prefix) == 0;
}

std::string output_folder_of(Session& session) {
    std::lock_guard guard(session.lock);
    return session.output_folder;
}

// The size the system reports for a path, links followed; nothing when it
// cannot be read. Unlike fs::file_size this gives the 0 of a named pipe or a
// device, so the walk passes over them as it does over empty files (opening
// a pipe would wait for a writer forever).
std::optional<std::uintmax_t> stat_size(const fs::path& path) {
#ifdef _WIN32
    struct _stat64 st {};
    if (::_wstat64(path.c_str(), &st) != 0) return std::nullopt;
#else
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
#endif
    return static_cast<std::uintmax_t>(st.st_size);
}

// Appends a path not yet queued; gives whether it was new. Caller holds the lock.
bool enqueue(Session& session, const std::string& path) {
    if (!session.added_files.insert(path).second) return false;
    session.files.push_back({path, STATUS_WAITING});
    return true;
}

// Whether the system takes `path` whole in one call: a deeper tree exists on
// the disk, but no program can open its files by name.
bool path_fits_system(const std::string& path) { return path.size() < PATH_MAX; }

// A file of an added folder that the walk did not take, with the key of
// the text that says why. `fault` marks a file the user gave that cannot be
// processed; the tool's own results (outputs, saved originals) are named
// but are no fault.
struct PassedOver {
    std::string path;
    const char* reason;
    bool fault;
};

// Walks `dir` top down: its own files first, then each subdirectory's whole
// subtree, in the order the file system lists them. Links to directories are
// not followed; unreadable directories are passed over, except those whose
// path is too long for the system. Every audio file not taken goes to
// `passed_over` with its reason; `root_in_output` tells that the whole added
// folder lies in the output folder, so its files are the user's, not results.
void walk_audio_files(const fs::path& dir, const std::optional<std::string>& output_prefix, bool root_in_output,
                      std::vector<std::string>& found, std::vector<PassedOver>& passed_over) {
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec == std::errc::filename_too_long || (ec && !path_fits_system(path_text(dir)))) {
        passed_over.push_back({path_text(dir), "log_path_too_long", true});
        return;
    }
    if (ec) return;
    std::vector<fs::path> subdirs;
    const bool skip_files = strictly_inside(path_text(dir), output_prefix);
    const bool in_originals = path_text(dir.filename()).rfind("_originals", 0) == 0;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const fs::directory_entry& entry = *it;
        std::error_code type_ec;
        if (entry.is_directory(type_ec)) {
            std::error_code link_ec;
            if (!entry.is_symlink(link_ec)) subdirs.push_back(entry.path());
            continue;  // a link to a directory is not followed
        }
        // Everything else is a file, also a link whose target cannot be
        // read: it is queued and its failure shows in its status.
        const std::string name = path_text(entry.path().filename());
        if (name.empty() || !has_audio_extension(name)) continue;
        const std::string path = queue_path_form(path_text(entry.path()));
        if (skip_files) {
            passed_over.push_back({path, "log_ignored_in_output", root_in_output});
            continue;
        }
        if (in_originals) {
            passed_over.push_back({path, "log_ignored_original_copy", false});
            continue;
        }
        if (!path_fits_system(path)) {
            passed_over.push_back({path, "log_path_too_long", true});
            continue;
        }
        // A named pipe or a device is never opened (a pipe would wait for a
        // writer for ever); a link whose target cannot be read is queued.
        std::error_code kind_ec;
        const fs::file_status kind = entry.status(kind_ec);
        if (!kind_ec && fs::exists(kind) && !fs::is_regular_file(kind)) {
            passed_over.push_back({path, "log_not_regular_skipped", true});
            continue;
        }
        if (stat_size(entry.path()) == 0) {
            passed_over.push_back({path, "log_empty_file_skipped", true});
            continue;
        }
        if (strictly_inside(path, output_prefix)) {
            passed_over.push_back({path, "log_ignored_in_output", root_in_output});
            continue;
        }
        found.push_back(path);
    }
    for (const auto& sub : subdirs) walk_audio_files(sub, output_prefix, root_in_output, found, passed_over);
}

// Whether the root and the output folder are related, so that mirroring the
// root into the output folder could feed results back in. Paths are compared
// as written, without resolving links.
bool related_to_output(const std::string& root, const std::string& output) {
    if (_is_path_within(root, output) || _is_path_within(output, root)) return true;
    return queue_path_form(root) == queue_path_form(output);
}

}  // namespace

std::string queue_path_form(const std::string& path) {
    std::error_code ec;
    fs::path abs = fs::absolute(to_path(path), ec);
    if (ec) abs = to_path(path);
    return without_trailing_separators(abs.lexically_normal());
}

std::size_t add_chosen_files(Session& session, ControlPort& port, const std::vector<std::string>& chosen) {
    const auto prefix = resolved_output_prefix(output_folder_of(session));
    long long added = 0;
    std::size_t refused = 0;
    for (const auto& choice : chosen) {
        std::error_code ec;
        if (!fs::is_regular_file(to_path(choice), ec) || !has_audio_extension(choice)) continue;
        const std::string path = queue_path_form(choice);
        if (strictly_inside(path, prefix)) {
            port.post_log(text("log_ignored_in_output", {{"p", path}}));
            ++refused;
            continue;
        }
        std::lock_guard guard(session.lock);
        if (enqueue(session, path)) ++added;
    }
    port.post_log(text("log_files_added", {{"n", added}}));
    port.post_update(RefreshFileList{});
    return refused;
}

std::size_t add_folder(Session& session, ControlPort& port, const std::string& folder) {
    const std::string root = queue_path_form(folder);
    std::size_t faults = 0;
    try {
        const std::string output = output_folder_of(session);
        const auto prefix = resolved_output_prefix(output);
        // The root is the output folder or lies in it when a name inside the
        // root lies inside the output folder.
        const bool root_in_output = strictly_inside(path_text(to_path(root) / "x"), prefix);
        std::vector<std::string> found;
        std::vector<PassedOver> passed_over;
        walk_audio_files(to_path(root), prefix, root_in_output, found, passed_over);
        for (const auto& p : passed_over) {
            port.post_log(text(p.reason, {{"p", p.path}}));
            if (p.fault) ++faults;
        }
        if (found.empty()) {
            port.post_log(text("log_no_audio_found", {{"f", root}}));
            return faults;
        }

        std::vector<std::string> lines;
        long long added = 0;
        std::vector<std::string> sample;
        {
            std::lock_guard guard(session.lock);
            for (const auto& path : found) {
                if (!enqueue(session, path)) continue;
                ++added;
                if (sample.size() < 6) sample.push_back(path);
            }
            bool register_root = true;
            if (!output.empty()) {
                try {
                    if (related_to_output(root, output)) {
                        lines.push_back(text("log_root_not_added_recursion"));
                        register_root = false;
                    }
                } catch (...) {
                    lines.push_back(text("log_root_check_failed"));
                    register_root = false;
                }
            }
            if (register_root) session.added_roots.insert(root);
        }
        for (const auto& line : lines) port.post_log(line);
        port.post_log(text("log_folder_files_added", {{"n", added}, {"f", root}}));
        if (!sample.empty()) {
            std::string joined;
            for (const auto& s : sample) joined += (joined.empty() ? "" : "; ") + s;
            port.post_log(text("log_sample_files", {{"s", joined}}));
        }
        port.post_update(RefreshFileList{});
        port.post_log(text("log_processing_originals_note"));
    } catch (const std::exception& e) {
        port.post_log(text_without_trace("log_folder_process_error", {{"e", e.what()}}));
        ++faults;
    }
    return faults;
}

void add_dropped_paths(Session& session, ControlPort& port, const std::vector<std::string>& paths) {
    std::vector<std::string> files;
    for (const auto& dropped : paths) {
        std::error_code ec;
        if (fs::is_directory(to_path(dropped), ec)) {
            add_folder(session, port, dropped);
            continue;
        }
        const fs::path path = to_path(queue_path_form(dropped));
        if (!has_audio_extension(path_text(path.filename()))) {
            port.post_log(text("log_dropped_not_audio", {{"p", path_text(path)}}));
        } else if (path_text(path.parent_path().filename()).rfind("_originals", 0) == 0) {
            port.post_log(text("log_ignored_original_copy", {{"p", path_text(path)}}));
        } else {
            files.push_back(dropped);
        }
    }
    if (!files.empty()) add_chosen_files(session, port, files);
}

void set_output_folder(Session& session, ControlPort& port, const std::string& folder) {
    Config snapshot;
    {
        std::lock_guard guard(session.lock);
        session.output_folder = folder;
        session.config["output_folder"] = folder;
        snapshot = session.config;
    }
    port.post_log(text("log_output_folder_set", {{"f", folder}}));
    save_config(snapshot);
}

}  // namespace zv
