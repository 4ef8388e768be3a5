// One run split into shares for several processes (zvukovid-batch --shard
// K/N): every process computes the same split from the same inputs, with no
// word between them, and runs only its own share.
//
// The work of a run is its queued recordings and the non-audio files of its
// roots that are copied along. Each is one item, named by its absolute path
// and weighed by its size in bytes. The items are ordered by their paths as
// bytes, so the order in which the inputs were named does not matter; then,
// heaviest first, each goes to the share with the least weight so far (the
// lowest index on a tie). One long book thus fills a share of its own while
// the short ones even out the rest.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "config/session.h"

namespace zv {

/// Share `index` of `count` (0 <= index < count).
struct ShardSpec {
    std::size_t index = 0;
    std::size_t count = 1;
};

/// One piece of work: its path text and its weight.
struct ShardItem {
    std::string key;
    std::uintmax_t weight = 0;
};

/// The share (0..count-1) of each item, in the items' order. Items with the
/// same key are one piece of work and share a share. `count` 0 is taken as 1.
std::vector<std::size_t> split_into_shards(const std::vector<ShardItem>& items, std::size_t count);

/// The whole run's split as one process sees it.
struct RunSplit {
    ShardSpec spec;
    /// The share of each queued file, by its queue path.
    std::vector<std::pair<std::string, std::size_t>> queue_shares;
    /// The copied-along files (absolute source paths) of this process's share.
    std::set<std::string> own_copies;
    /// This process's queued files.
    std::set<std::string> own_files;
};

/// The non-audio files below `root` that copying it along would copy, each
/// with its size: every file whose name is no recording and begins with none
/// of `skip_prefixes`, links included (copying decides about their targets).
std::vector<ShardItem> non_audio_files_below(const std::string& root,
                                             const std::vector<std::string>& skip_prefixes = {"_originals",
                                                                                              "_processed"});

/// Splits the session's queue and the non-audio files of the roots it would
/// copy along, and makes the session run only share `spec.index`: its
/// queued files and its copied-along files. The roots are marked as copied,
/// so no worker copies a whole root; the runner copies the share's files
/// when the run starts (_copy_share_of_non_audio, batch/output_layout.h).
RunSplit apply_run_split(Session& session, const ShardSpec& spec);

}  // namespace zv
