#include "batch/output_layout.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <set>

#include "batch/paths.h"
#include "batch/queue.h"
#include "batch/resolved_paths.h"
#include "encode/staged_file.h"
#include "platform/file_ops.h"
#include "localisation/texts.h"
#include "platform/requested_file.h"
#include "platform/audio_formats.h"

namespace zv {

namespace fs = std::filesystem;

namespace {

const char* const PROCESSED_DIR = "_processed";
const char* const ORIGINALS_DIR = "_originals";

struct LayoutSettings {
    std::string output_folder;
    std::string format;
};

// The run's own folder and format while a run is under way; the live
// fields otherwise (a file processed on its own).
LayoutSettings layout_settings(Session& session) {
    std::lock_guard guard(session.lock);
    if (session.run_output) return {session.run_output->folder, session.run_output->format};
    return {session.output_folder, session.selected_format};
}

// The name with its extension (from the last dot of the last component,
// leading dots aside) replaced by "." and the format.
fs::path with_format(fs::path name, const std::string& format) { return name.replace_extension("." + format); }

// Creates a directory with its parents; one that exists already, or that
// another worker or another process (a share of a split run, on another
// machine) creates at the same moment, is fine. A parent made by someone
// else between the look and the making can fail one attempt; the next
// finds it there.
void make_dirs(const fs::path& dir) {
    std::error_code ec;
    for (int attempt = 0; attempt < 5; ++attempt) {
        ec.clear();
        fs::create_directories(dir, ec);
        if (!ec || fs::is_directory(dir)) return;
    }
    throw fs::filesystem_error("create_directories", dir, ec);
}

bool related(const std::string& a, const std::string& b) {
    try {
        return _lies_strictly_inside(a, b) || _lies_strictly_inside(b, a);
    } catch (...) {
        return false;
    }
}

bool is_audio_name(const std::string& name) { return is_audio_file_name(name); }

// The tree below `dir`, top down: a directory's own files are handed to
// `visit` before its subdirectories are walked, in the order the file system
// lists them. Links to directories are not followed; unreadable directories
// are passed over.
void walk_top_down(const fs::path& dir,
                   const std::function<void(const fs::path&, const std::vector<fs::path>&)>& visit) {
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) return;
    std::vector<fs::path> files, subdirs;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return;
        std::error_code type_ec;
        if (it->is_directory(type_ec)) {
            if (!it->is_symlink(type_ec)) subdirs.push_back(it->path());
        } else {
            files.push_back(it->path());
        }
    }
    visit(dir, files);
    for (const auto& sub : subdirs) walk_top_down(sub, visit);
}

// Whether `b` exists and holds exactly the bytes of `a`. A file that cannot
// be read is not the same: a copy is never taken as made on a guess.
bool same_content(const fs::path& a, const fs::path& b) {
    std::error_code ea, eb;
    if (!fs::exists(b, eb)) return false;
    const auto sa = fs::file_size(a, ea);
    const auto sb = fs::file_size(b, eb);
    if (ea || eb || sa != sb) return false;
    std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
    if (!fa || !fb) return false;
    std::vector<char> ba(1 << 16), bb(1 << 16);
    for (;;) {
        fa.read(ba.data(), static_cast<std::streamsize>(ba.size()));
        fb.read(bb.data(), static_cast<std::streamsize>(bb.size()));
        if (fa.gcount() != fb.gcount()) return false;
        if (!std::equal(ba.begin(), ba.begin() + fa.gcount(), bb.begin())) return false;
        if (fa.gcount() == 0 || !fa) return fa.eof() && fb.eof();
    }
}

// "talk (2).mp3" for "talk.mp3" and 2: the name a result, a saved original
// or a copied file takes when its first name belongs to another source.
fs::path numbered_name(const fs::path& file, int n) {
    if (n <= 1) return file;
    return file.parent_path() /
           to_path(path_text(file.stem()) + " (" + std::to_string(n) + ")" + path_text(file.extension()));
}

// Bounds the search for a free numbered name.
constexpr int MAX_NUMBERED_NAMES = 10000;

// Whether `target` is free for a copy of `source` in this program run, and
// when `take`, claims it. Without a session every target is free.
bool claim_copy_target(Session* claims, const fs::path& target, const fs::path& source, bool take) {
    if (!claims) return true;
    std::lock_guard guard(claims->lock);
    auto [it, inserted] = claims->copied_files.try_emplace(path_text(target), path_text(source));
    if (inserted && !take) claims->copied_files.erase(it);
    return inserted || it->second == path_text(source);
}

// Where a copy of `source` goes: `dst`, or "name (n).ext" beside it when
// `dst` belongs to another source of this run. A candidate that already
// holds the same bytes is taken as it is (`same`); otherwise the first that
// holds an older copy is replaced, else the first free name is used.
std::optional<fs::path> copy_target(Session* claims, const fs::path& source, const fs::path& dst, bool& same) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::optional<fs::path> replaceable, target;
        same = false;
        for (int n = 1; n <= MAX_NUMBERED_NAMES && !target; ++n) {
            const fs::path candidate = numbered_name(dst, n);
            if (!claim_copy_target(claims, candidate, source, false)) continue;
            std::error_code ec;
            if (!fs::exists(fs::symlink_status(candidate, ec))) {
                target = replaceable ? *replaceable : candidate;
            } else if (same_content(source, candidate)) {
                target = candidate;
                same = true;
            } else if (!replaceable) {
                replaceable = candidate;
            }
        }
        if (!target) return std::nullopt;
        if (claim_copy_target(claims, *target, source, true)) return target;
    }
    return std::nullopt;
}

// The file whose content a copy of `file` takes: the file itself, or for a
// link its target, and only while that target lies inside `resolved_top`
// (no value otherwise: a cover that points at a private key elsewhere must
// not carry the key into the output). An empty path for what is not a
// regular file.
std::optional<fs::path> copy_source(const fs::path& file, const fs::path& resolved_top) {
    std::error_code ec;
    const auto link_status = fs::symlink_status(file, ec);
    if (ec) return fs::path();
    fs::path source = file;
    if (fs::is_symlink(link_status)) {
        source = fs::canonical(file, ec);
        if (ec) return std::nullopt;  // a dangling link or a loop
        const auto [top_end, _] = std::mismatch(resolved_top.begin(), resolved_top.end(), source.begin(), source.end());
        if (top_end != resolved_top.end() || source == resolved_top) return std::nullopt;
    }
    return fs::is_regular_file(fs::status(source, ec)) ? source : fs::path();
}

}  // namespace

std::optional<std::string> _find_added_root_for_path(Session& session, const std::string& path) {
    const std::string file = queue_path_form(path);
    std::vector<std::string> roots;
    {
        std::lock_guard guard(session.lock);
        roots.assign(session.added_roots.begin(), session.added_roots.end());
    }
    std::stable_sort(roots.begin(), roots.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
    for (const auto& root : roots)
        if (_is_path_within(root, file)) return root;
    return std::nullopt;
}

namespace {

// Where `path`'s result goes, decided without touching the disk; `redirected`
// tells that the guard moved it into "_processed".
OutputPaths planned_output_paths(Session& session, const std::string& path, bool& redirected) {
    const LayoutSettings settings = layout_settings(session);
    const std::string& out_folder = settings.output_folder;
    OutputPaths result;
    result.root = _find_added_root_for_path(session, path);
    redirected = false;

    const fs::path source = to_path(queue_path_form(path));
    const fs::path base = out_folder.empty() ? fs::current_path() : to_path(out_folder);
    fs::path rel_name, out_dir, out_file;
    try {
        if (result.root) {
            const fs::path rel = source.lexically_relative(to_path(*result.root));
            if (rel.empty()) throw std::runtime_error("no relative path");
            rel_name = with_format(rel, settings.format);
            if (out_folder.empty())
                out_dir = base / rel.parent_path();
            else if (related(out_folder, *result.root))
                out_dir = base / PROCESSED_DIR / rel.parent_path();
            else
                out_dir = base / to_path(*result.root).filename() / rel.parent_path();
        } else {
            rel_name = with_format(source.filename(), settings.format);
            out_dir = out_folder.empty() ? base : base / "";
        }
        out_file = out_dir / rel_name.filename();
    } catch (...) {
        rel_name = with_format(source.filename(), settings.format);
        out_file = base / rel_name;
        out_dir = out_file.parent_path();
    }

    // Keep results out of the source file's own folder and everything below it.
    try {
        const std::string source_dir = path_text(source.parent_path());
        // The same folder by identity as well as by name: a bind mount or a
        // second link shows the source folder under another path.
        const auto out_dir_id = file_id(path_text(out_dir));
        if (!out_folder.empty() && (_resolved_path(path_text(out_dir)) == _resolved_path(source_dir) ||
                                    (out_dir_id && out_dir_id == file_id(source_dir)) ||
                                    _lies_strictly_inside(path_text(out_dir), source_dir))) {
            out_dir = to_path(out_folder) / PROCESSED_DIR;
            out_file = out_dir / rel_name.filename();
            redirected = true;
        }
    } catch (...) {
    }

    result.out_dir = path_text(out_dir);
    result.out_file = path_text(out_file);
    result.rel_output_name = path_text(rel_name);
    return result;
}

}  // namespace

OutputPaths _prepare_output_paths(Session& session, ControlPort& port, const std::string& path) {
    bool redirected = false;
    OutputPaths result = planned_output_paths(session, path, redirected);
    try {
        make_dirs(to_path(result.out_dir));
        if (redirected) port.post_log(text("log_output_redirected", {{"d", result.out_dir}}));
    } catch (...) {
        std::error_code ec;
        fs::create_directories(to_path(result.out_dir), ec);
    }
    return result;
}

std::map<std::string, std::string> distinct_output_names(Session& session, const std::vector<std::string>& queue) {
    std::vector<std::string> planned;
    std::set<std::string> taken;
    for (const auto& path : queue) {
        bool redirected = false;
        planned.push_back(planned_output_paths(session, path, redirected).out_file);
        taken.insert(planned.back());
    }
    std::map<std::string, std::string> renamed;
    std::set<std::string> first_claims;
    for (std::size_t i = 0; i < queue.size(); ++i) {
        if (first_claims.insert(planned[i]).second) continue;
        // "talk.mp3" taken: "talk (2).mp3", or the first number no other source's output has.
        const fs::path file = to_path(planned[i]);
        for (int n = 2;; ++n) {
            const fs::path candidate = numbered_name(file, n);
            if (taken.insert(path_text(candidate)).second) {
                renamed[queue[i]] = path_text(candidate);
                break;
            }
        }
    }
    return renamed;
}

std::size_t copy_non_audio_files(const std::string& src_root, const std::string& dst_root,
                                 const std::vector<std::string>& skip_prefixes,
                                 const std::function<void(const std::string&)>& log, Session* claims,
                                 const std::function<bool(const std::string&)>& take) {
    if (src_root.empty() || dst_root.empty()) return 0;
    std::size_t not_copied = 0;
    auto refuse = [&](const std::string& key, const TemplateArgs& args) {
        ++not_copied;
        if (log) log(text(key, args));
    };
    try {
        const fs::path top = to_path(src_root);
        std::error_code ec;
        const fs::path resolved_top = fs::canonical(top, ec);
        if (ec) {
            refuse("log_not_copied_error", {{"p", src_root}, {"e", ec.message()}});
            return not_copied;
        }
        walk_top_down(top, [&](const fs::path& dir, const std::vector<fs::path>& files) {
            const fs::path rel = dir.lexically_relative(top);
            const fs::path target = rel.empty() || rel == "." ? to_path(dst_root) : to_path(dst_root) / rel;
            std::string folder_error;
            try {
                make_dirs(target);
            } catch (const std::exception& e) {
                folder_error = e.what();
            }
            for (const auto& file : files) {
                const std::string name = path_text(file.filename());
                if (name.empty() || is_audio_name(name)) continue;
                bool skipped = false;
                for (const auto& prefix : skip_prefixes) skipped = skipped || name.rfind(prefix, 0) == 0;
                if (take && !take(path_text(file))) continue;  // another share's file
                if (skipped) {
                    refuse("log_not_copied_reserved_name", {{"p", path_text(file)}});
                    continue;
                }
                if (!folder_error.empty()) {
                    refuse("log_not_copied_error", {{"p", path_text(file)}, {"e", folder_error}});
                    continue;
                }
                const auto source = copy_source(file, resolved_top);
                if (!source) {
                    refuse("log_link_outside_root_skipped", {{"p", path_text(file)}});
                    continue;
                }
                if (source->empty()) {  // not a regular file: a pipe or a device is never read
                    refuse("log_not_copied_not_regular", {{"p", path_text(file)}});
                    continue;
                }
                bool same = false;
                const auto dst = copy_target(claims, *source, target / to_path(name), same);
                if (!dst) {
                    refuse("log_not_copied_error", {{"p", path_text(file)}, {"e", "no free name"}});
                    continue;
                }
                if (same) continue;  // this very file is there already
                std::string error;
                if (copy_file_staged(path_text(*source), path_text(*dst), true, &error) == StagedFile::Placed::Done) {
                    if (log) log(text("log_copied_file", {{"src", path_text(file)}, {"dst", path_text(*dst)}}));
                } else {
                    refuse("log_not_copied_error", {{"p", path_text(file)}, {"e", error}});
                }
            }
        });
    } catch (const std::exception& e) {
        // A folder that cannot be walked is left out; the rest is copied.
        refuse("log_not_copied_error", {{"p", src_root}, {"e", e.what()}});
    }
    return not_copied;
}

std::optional<std::string> _non_audio_target(Session& session, const std::string& root) {
    const std::string out_folder = layout_settings(session).output_folder;
    if (out_folder.empty() || related(out_folder, root)) return std::nullopt;
    return path_text(to_path(out_folder) / to_path(queue_path_form(root)).filename());
}

void _maybe_copy_non_audio(Session& session, ControlPort& port, const std::optional<std::string>& root) {
    try {
        if (!root) return;
        const auto dst_base = _non_audio_target(session, *root);
        if (!dst_base) return;
        const std::string abs_root = queue_path_form(*root);
        {
            // Claim the root: exactly one worker copies it, once per run of the program.
            std::lock_guard guard(session.lock);
            if (!session.copied_roots.insert(abs_root).second) return;
        }
        const std::size_t not_copied = copy_non_audio_files(
            abs_root, *dst_base, {ORIGINALS_DIR, PROCESSED_DIR}, [&](const std::string& line) { port.post_log(line); },
            &session);
        if (not_copied == 0)
            port.post_log(text("log_non_audio_copied", {{"src", abs_root}, {"dst", *dst_base}}));
        else
            port.post_log(text("log_non_audio_copied_except",
                               {{"src", abs_root}, {"dst", *dst_base}, {"n", static_cast<long long>(not_copied)}}));
    } catch (...) {
        // The root's notes and covers are a convenience; the file's own
        // processing goes on without them.
    }
}

void _copy_share_of_non_audio(Session& session, ControlPort& port) {
    std::set<std::string> roots, copies;
    {
        std::lock_guard guard(session.lock);
        if (!session.share.split) return;
        roots = session.share.roots;
        copies = session.share.copies;
    }
    for (const auto& root : roots) {
        try {
            const auto dst_base = _non_audio_target(session, root);
            if (!dst_base) continue;
            // Every share mirrors the root's folders (making a folder that
            // exists is no change); each file is copied by one share alone.
            copy_non_audio_files(root, *dst_base, {ORIGINALS_DIR, PROCESSED_DIR},
                                 [&](const std::string& line) { port.post_log(line); }, &session,
                                 [&](const std::string& file) { return copies.count(file) > 0; });
        } catch (...) {
        }
    }
}

void _maybe_save_original(Session& session, ControlPort& port, const std::string& path,
                          const std::optional<std::string>& root, bool save_originals) {
    if (!save_originals) return;
    const std::string out_folder = layout_settings(session).output_folder;
    try {
        // Laid out as the results are: below the root's own name, or
        // without it where the results go to "_processed".
        const fs::path source = to_path(queue_path_form(path));
        const fs::path source_dir = source.parent_path();
        const fs::path fallback = (out_folder.empty() ? fs::current_path() : to_path(out_folder)) / ORIGINALS_DIR;
        fs::path target_dir = fallback;
        if (!out_folder.empty() && root) {
            const fs::path rel_dir = source.lexically_relative(to_path(*root)).parent_path();
            target_dir = related(out_folder, *root) ? fallback / rel_dir
                                                    : fallback / to_path(*root).filename() / rel_dir;
        }
        try {
            if (_lies_strictly_inside(path_text(target_dir), path_text(source_dir))) target_dir = fallback;
        } catch (...) {
            // Paths that cannot be resolved are taken as they are written.
        }
        make_dirs(target_dir);
        // A copy of this very recording is kept; another recording that
        // had the name first keeps it, and this one takes "name (n).ext".
        for (int n = 1; n <= MAX_NUMBERED_NAMES; ++n) {
            const fs::path target = numbered_name(target_dir / source.filename(), n);
            std::error_code ec;
            if (fs::exists(fs::symlink_status(target, ec))) {
                if (!same_content(source, target)) continue;
                port.post_log(text("log_original_exists", {{"p", path_text(target)}}));
                return;
            }
            std::string error;
            switch (copy_file_staged(path, path_text(target), false, &error)) {
                case StagedFile::Placed::Done:
                    port.post_log(text("log_original_saved", {{"p", path_text(target)}}));
                    return;
                case StagedFile::Placed::AlreadyExists:  // another worker was first
                    if (!same_content(source, target)) continue;
                    port.post_log(text("log_original_exists", {{"p", path_text(target)}}));
                    return;
                case StagedFile::Placed::Failed:
                    port.post_log(text("log_original_save_error", {{"e", error}}));
                    return;
            }
        }
        port.post_log(text("log_original_save_error", {{"e", "no free name in " + path_text(target_dir)}}));
    } catch (const std::exception& e) {
        port.post_log(text("log_original_save_error", {{"e", e.what()}}));
    }
}

}  // namespace zv
