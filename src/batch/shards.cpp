/*
 * Divides a run among several shares, so that each can work out its own part without talking to
 * the others. Queued files and the non-audio files under their roots are gathered as keys weighted
 * by size in bytes, then dealt out so the shares' loads come out close. The part belonging to the
 * given index is stored in the session, where the batch thread later asks which queued paths it
 * owns. Shares agree only if they see the same paths, sizes and count.
 */
#include "batch/shards.h"

#include <algorithm>
#include <filesystem>
#include <map>

#include "batch/output_layout.h"
#include "batch/queue.h"
#include "platform/audio_formats.h"
#include "platform/file_ops.h"

namespace zv {

namespace shards {

namespace fs = std::filesystem;

// An unreadable size counts as 0, so the file is still given to a share instead of being dropped.
std::uintmax_t size_of(const fs::path& file) {
    std::error_code ec;
    const auto size = fs::file_size(file, ec);
    return ec ? 0 : size;
}

// The same walk as copying a root along: a folder's files, then its
// subfolders; links to folders are not followed.
void walk(const fs::path& dir, const std::vector<std::string>& skip_prefixes, std::vector<ShardItem>& found) {
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) return;
    std::vector<fs::path> subdirs;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return;
        std::error_code type_ec;
        if (it->is_directory(type_ec)) {
            // is_directory follows links, so a link to a folder gets this far and is then left out
            // entirely, neither walked nor listed.
            if (!it->is_symlink(type_ec)) subdirs.push_back(it->path());
            continue;
        }
        const std::string name = path_text(it->path().filename());
        if (name.empty() || is_audio_file_name(name)) continue;
        bool skipped = false;
        // Prefixes are matched against file names only; folders are entered whatever they are
        // called.
        for (const auto& prefix : skip_prefixes) skipped = skipped || name.rfind(prefix, 0) == 0;
        if (!skipped) found.push_back({path_text(it->path()), size_of(it->path())});
    }
    for (const auto& sub : subdirs) walk(sub, skip_prefixes, found);
}

}  // namespace shards

std::vector<std::size_t> split_into_shards(const std::vector<ShardItem>& items, std::size_t count) {
    count = std::max<std::size_t>(count, 1);
    // One entry per distinct key, ordered by the key's bytes.
    std::map<std::string, std::uintmax_t> work;
    for (const auto& item : items) {
        auto [it, fresh] = work.emplace(item.key, item.weight);
        // A key given twice is placed once, with its larger weight, so its duplicates land in the
        // same share.
        if (!fresh) it->second = std::max(it->second, item.weight);
    }
    std::vector<std::pair<std::string, std::uintmax_t>> order(work.begin(), work.end());
    // Heaviest first, each to the lightest share: weights 5, 4, 3, 3 over two shares give loads 8
    // and 7. Equal weights stay in key order, so the order of the input doesn't change the result.
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.second > b.second; });

    std::vector<std::uintmax_t> load(count, 0);
    std::map<std::string, std::size_t> share_of;
    for (const auto& [key, weight] : order) {
        // On a tie the lowest index wins.
        const auto lightest = static_cast<std::size_t>(std::min_element(load.begin(), load.end()) - load.begin());
        load[lightest] += weight;
        share_of[key] = lightest;
    }
    std::vector<std::size_t> shares;
    shares.reserve(items.size());
    for (const auto& item : items) shares.push_back(share_of[item.key]);
    return shares;
}

std::vector<ShardItem> non_audio_files_below(const std::string& root, const std::vector<std::string>& skip_prefixes) {
    std::vector<ShardItem> found;
    shards::walk(to_path(root), skip_prefixes, found);
    return found;
}

RunSplit apply_run_split(Session& session, const ShardSpec& spec) {
    RunSplit split;
    split.spec = spec;
    std::vector<std::string> queue;
    {
        std::lock_guard guard(session.lock);
        for (const auto& f : session.files) queue.push_back(f.path);
    }
    // The roots a whole run would copy along: those holding a queued file
    // (as its deepest root) and lying apart from the output folder.
    std::set<std::string> roots;
    for (const auto& path : queue)
        if (auto root = _find_added_root_for_path(session, path); root && _non_audio_target(session, *root))
            roots.insert(queue_path_form(*root));

    std::vector<ShardItem> items;
    for (const auto& path : queue) items.push_back({path, shards::size_of(to_path(path))});
    // Queued files come first in items, so an index below this marks a queued file and the rest
    // are copies.
    const std::size_t queued = items.size();
    for (const auto& root : roots) {
        auto below = non_audio_files_below(root);
        items.insert(items.end(), below.begin(), below.end());
    }
    const std::vector<std::size_t> shares = split_into_shards(items, spec.count);

    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i < queued) split.queue_shares.emplace_back(items[i].key, shares[i]);
        if (shares[i] != spec.index) continue;
        (i < queued ? split.own_files : split.own_copies).insert(items[i].key);
    }
    // Sizes and folders were read without the lock; the split is stored under one hold of it.
    std::lock_guard guard(session.lock);
    session.share.split = true;
    session.share.files = split.own_files;
    session.share.copies = split.own_copies;
    session.share.roots = roots;
    // No worker copies a root whole: each share copies its own files.
    session.copied_roots.insert(roots.begin(), roots.end());
    return split;
}

}  // namespace zv
