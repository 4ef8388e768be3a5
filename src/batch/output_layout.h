// Where each result goes: the output folder mirrors the added folders (the
// roots), results are kept out of the source tree, the non-audio files of a
// root are copied along once, and copies of the sources are saved on request.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "config/session.h"

namespace zv {

/// Where one source's result goes.
struct OutputPaths {
    std::string out_dir;          // created (unless that failed)
    std::string out_file;         // carries the output format's extension
    std::string rel_output_name;  // the source's place below its root, new extension
    std::optional<std::string> root;
};

/// The registered root that holds `path` (the deepest when roots nest).
std::optional<std::string> _find_added_root_for_path(Session& session, const std::string& path);

/// The output directory and file for `path`, by the mirrored layout, moved
/// to "_processed" in the output folder when it would land in the source
/// file's own folder. Creates the directory; never fails to its caller.
OutputPaths _prepare_output_paths(Session& session, ControlPort& port, const std::string& path);

/// Sources of `queue` whose result would take the output file of a source
/// before them in the queue, each with the distinct output file it gets
/// instead: "talk (2).mp3" beside "talk.mp3" (the first number no other
/// source's output has). Decided once for a run, in queue order, so the same
/// queue gives the same names whatever the number of workers.
std::map<std::string, std::string> distinct_output_names(Session& session, const std::vector<std::string>& queue);

/// Copies the non-audio files of `root` into the output folder, once per
/// program run per root; failures pass silently.
void _maybe_copy_non_audio(Session& session, ControlPort& port, const std::optional<std::string>& root);

/// Copies every file below `src_root` that is not a recording by its name
/// (is_audio_file_name) to the same place below `dst_root`, with its
/// permission bits and times, and logs "Kopirano: {src} -> {dst}" for each.
/// A target that holds the same bytes is left alone; one that holds others
/// is replaced, unless `claims` shows that another source of this program
/// run took it: the copy then goes to "name (n).ext" beside it. Every
/// directory is mirrored. A link is copied (as its target's content) only
/// when its target lies inside `src_root`. A file not copied (a name that
/// begins with one of `skip_prefixes`, a link that leads out, what is not a
/// regular file, a failed copy) is logged with its reason; gives how many.
/// `take`, when given, chooses the files (by their path below `src_root` as
/// the walk names them) that are copied; the others are left to another
/// process of a split run.
std::size_t copy_non_audio_files(const std::string& src_root, const std::string& dst_root,
                                 const std::vector<std::string>& skip_prefixes = {"_originals", "_processed"},
                                 const std::function<void(const std::string&)>& log = {}, Session* claims = nullptr,
                                 const std::function<bool(const std::string&)>& take = {});

/// Where the non-audio files of `root` go when it is copied along: the
/// output folder's mirror of the root; nothing when the root is not copied
/// (no output folder, or one related to the root).
std::optional<std::string> _non_audio_target(Session& session, const std::string& root);

/// A split run (Session::share): copies the share's files of every root it
/// copies along, each to where copying the root whole would put it.
void _copy_share_of_non_audio(Session& session, ControlPort& port);

/// Saves a copy of the source under "_originals" in the output folder, laid
/// out as the results are, when the user asked for it. An existing copy is
/// never replaced: a copy of the same bytes counts as saved, another
/// recording's keeps its name and this one takes "name (n).ext".
void _maybe_save_original(Session& session, ControlPort& port, const std::string& path,
                          const std::optional<std::string>& root, bool save_originals);

}  // namespace zv
