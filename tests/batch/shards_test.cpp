// A run split into shares: the split itself, and what each share takes of a
// queued tree.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <numeric>
#include <random>
#include <set>

#include "batch/queue.h"
#include "batch/shards.h"
#include "support/fake_control_port.h"
#include "support/support.h"

namespace zv {
namespace {

namespace fs = std::filesystem;

// Zero-padded numbers make the order of the paths the order of the weights for up to 1000 items,
// so a tie broken by path is predictable: /lib/002.mp3 comes before /lib/010.mp3.
std::vector<ShardItem> items_of(const std::vector<std::uintmax_t>& weights) {
    std::vector<ShardItem> items;
    for (std::size_t i = 0; i < weights.size(); ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/lib/%03zu.mp3", i);
        items.push_back({name, weights[i]});
    }
    return items;
}

std::vector<std::uintmax_t> loads(const std::vector<ShardItem>& items, const std::vector<std::size_t>& shares,
                                  std::size_t count) {
    // Starts with a zero for each share, so a share that got nothing still shows up. at() throws
    // on a share number out of range instead of writing past the end.
    std::vector<std::uintmax_t> load(count, 0);
    for (std::size_t i = 0; i < items.size(); ++i) load.at(shares.at(i)) += items[i].weight;
    return load;
}

struct SplitCase {
    const char* name;
    std::vector<std::uintmax_t> weights;
    std::size_t count;
    std::vector<std::uintmax_t> expected_loads;  // by share
};

// The last row traced: 8 goes to share 0, 7 to share 1, 6 to share 1 (13), 5 to share 0 (13). The
// loads are now equal, the lower share number wins, and 4 makes share 0 17 against 13.
TEST(Shards, EachItemGoesToOneShareAndTheSharesAreBalancedByWeight) {
    const std::vector<SplitCase> cases = {
        {"one share takes everything", {5, 1, 9, 3}, 1, {18}},
        {"equal weights spread evenly", {10, 10, 10, 10, 10, 10, 10, 10}, 4, {20, 20, 20, 20}},
        {"one huge file stands alone", {1000, 10, 10, 10, 10, 10, 10}, 2, {1000, 60}},
        {"one huge file, the rest shared out", {1000, 30, 20, 20, 10, 10, 10}, 3, {1000, 50, 50}},
        {"more shares than files leave shares empty", {7, 3, 5}, 5, {7, 5, 3, 0, 0}},
        {"no files at all", {}, 3, {0, 0, 0}},
        {"heaviest first onto the lightest share", {8, 7, 6, 5, 4}, 2, {8 + 5 + 4, 7 + 6}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto items = items_of(c.weights);
        const auto shares = split_into_shards(items, c.count);
        ASSERT_EQ(shares.size(), items.size());
        for (auto s : shares) EXPECT_LT(s, c.count);
        EXPECT_EQ(loads(items, shares, c.count), c.expected_loads);
    }
}

TEST(Shards, TheSplitDependsOnTheItemsNotOnTheOrderTheyWereNamedIn) {
    // A fixed seed gives the same weights in each run, so a failure can be repeated.
    std::mt19937 rng(35);
    std::vector<std::uintmax_t> weights;
    for (int i = 0; i < 40; ++i) weights.push_back(rng() % 5000);
    weights[3] = weights[17] = weights[25];  // ties are broken by the path, not by position
    const auto items = items_of(weights);
    const auto shares = split_into_shards(items, 4);
    // Keyed by path, because after shuffling an item's position no longer says which one it is.
    std::map<std::string, std::size_t> share_of;
    for (std::size_t i = 0; i < items.size(); ++i) share_of[items[i].key] = shares[i];

    for (int round = 0; round < 5; ++round) {
        auto shuffled = items;
        // The generator carries on from round to round, so the five rounds see different orders.
        std::shuffle(shuffled.begin(), shuffled.end(), rng);
        const auto again = split_into_shards(shuffled, 4);
        for (std::size_t i = 0; i < shuffled.size(); ++i) EXPECT_EQ(again[i], share_of[shuffled[i].key]);
    }
    // Longest first onto the least loaded: no share exceeds the mean by more
    // than the heaviest single item.
    const auto load = loads(items, shares, 4);
    const double mean = std::accumulate(load.begin(), load.end(), 0.0) / 4;
    const auto heaviest = *std::max_element(weights.begin(), weights.end());
    // When an item is placed, the least loaded share holds at most the mean, so that share can end
    // at most one item above it.
    for (auto l : load) EXPECT_LE(static_cast<double>(l), mean + static_cast<double>(heaviest));
}

// A queued tree: recordings in folders with a cover and notes beside them.
struct Tree {
    test::ScratchDir dir;
    // Initialised from `dir`, which therefore has to stay declared before it; the same goes for
    // `out`.
    fs::path in = dir / "book";
    fs::path out = dir / "out";
    Session session;
    test::FakeControlPort port;

    Tree() {
        fs::create_directories(in / "cd1");
        fs::create_directories(in / "cd2");
        // The third argument follows the length of the name: "cd1/01.wav" has 10 characters and
        // gives 0.3, "intro.wav" has 9 and gives 0.29. Four of the five recordings are thus alike,
        // which brings ties into the split.
        for (const char* rel : {"cd1/01.wav", "cd1/02.wav", "cd2/01.wav", "cd2/02.wav", "intro.wav"})
            test::write_wav(in / rel, test::make_sine(8000, 1, 0.2 + 0.1 * std::string(rel).size() / 10, 440, 0.1));
        test::write_text(in / "cover.jpg", std::string(3000, 'c'));
        test::write_text(in / "cd1" / "notes.txt", "chapter list");
        test::write_text(in / "_originals_list.txt", "not copied along");
        session.output_folder = out.string();
        // Has to come last, when the files it is to find are on disk.
        add_folder(session, port, in.string());
    }
};

// The places below the book of a share's paths (each share runs in a
// process, here a tree, of its own).
std::multiset<std::string> below(const fs::path& top, const std::set<std::string>& paths) {
    // A multiset keeps duplicates, so a path that turned up twice would not be hidden.
    std::multiset<std::string> rel;
    // Forward slashes on every platform, to match the names written out in the expectations.
    for (const auto& p : paths) rel.insert(fs::path(p).lexically_relative(top).generic_string());
    return rel;
}

TEST(Shards, TheSharesOfARunAreDisjointAndTogetherTheWholeRun) {
    Tree tree;
    std::set<std::string> queue;
    for (const auto& f : tree.session.files) queue.insert(f.path);
    // Only the five recordings are queued. The cover and the notes are copied along instead, and
    // the originals list is in neither group.
    ASSERT_EQ(queue.size(), 5u);
    const std::multiset<std::string> all_files = below(tree.in, queue);
    const std::multiset<std::string> all_copies = {"cd1/notes.txt", "cover.jpg"};

    // 9 is more than the 5 recordings, so it also covers shares that own no recording.
    for (std::size_t count : {1u, 2u, 3u, 9u}) {
        SCOPED_TRACE(count);
        std::multiset<std::string> files, copies;
        for (std::size_t k = 0; k < count; ++k) {
            // Each tree has its own scratch folder, so full paths differ between shares. The
            // splits still have to agree, as a common top folder does not change how the paths
            // below it sort.
            Tree share;
            const RunSplit split = apply_run_split(share.session, {k, count});
            for (const auto& f : below(share.in, split.own_files)) files.insert(f);
            for (const auto& c : below(share.in, split.own_copies)) copies.insert(c);
            EXPECT_TRUE(share.session.share.split);
            EXPECT_EQ(share.session.share.files, split.own_files);
            EXPECT_EQ(split.queue_shares.size(), queue.size());
            // Each share knows the owner of the whole queue, not just its own part, and the two
            // views must match: a path is in own_files exactly when its owner is k.
            for (const auto& [path, owner] : split.queue_shares)
                EXPECT_EQ(split.own_files.count(path) == 1, owner == k) << path;
        }
        // Every file in exactly one share.
        EXPECT_EQ(files, all_files);
        // Equality of multisets rules out both a lost companion file and one copied by two shares.
        EXPECT_EQ(copies, all_copies);
    }
}

TEST(Shards, OneShareIsTheWholeRun) {
    Tree tree;
    // The share's index comes first and the number of shares second, so {0, 1} is the first of
    // one.
    const RunSplit split = apply_run_split(tree.session, {0, 1});
    std::set<std::string> queue;
    for (const auto& f : tree.session.files) queue.insert(f.path);
    EXPECT_EQ(split.own_files, queue);
    EXPECT_EQ(below(tree.in, split.own_copies), (std::multiset<std::string>{"cd1/notes.txt", "cover.jpg"}));
    // With the whole run in one share the book folder itself counts as a copied root, recorded in
    // the form queue paths have and not as it was typed.
    EXPECT_EQ(tree.session.copied_roots, (std::set<std::string>{queue_path_form(tree.in.string())}));
}

}  // namespace
}  // namespace zv
