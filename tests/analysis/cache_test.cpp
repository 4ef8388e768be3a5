// The analysis cache: fingerprints, the file's form, lookups, stores and
// pruning, and how scan_file uses it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "analysis/cache.h"
#include "analysis/metrics_json.h"
#include "analysis/scan.h"
#include "support/support.h"
#include "analysis_fixture.h"
#include "config/json_text.h"
#include "platform/process.h"
#include "platform/workspace.h"

namespace zv {
namespace {

using test::read_text;

using test::AnalysisTest;

// Tests the analysis cache from the outside: scans and direct stores fill it, and the checks read
// either the parsed cache under its lock or the raw text of its file. Entries are keyed by the
// path text and carry a fingerprint that decides whether the stored record may answer for the
// file. A store may be held back for a while, so a test that compares the file after several
// stores calls flush_analysis_cache first. The tests built on the fixture keep the cache in a
// scratch folder, while the two-process test hands its folder to child processes.
void set_mtime(const std::string& path, std::int64_t seconds, long nanoseconds) {
    timespec times[2];
    // utimensat takes the access time first and the modification time second; both get the same
    // value here.
    times[0].tv_sec = times[1].tv_sec = seconds;
    times[0].tv_nsec = times[1].tv_nsec = nanoseconds;
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// The lock is held across the whole load. Tests also call this right after a store and before any
// flush, so they expect it to show entries that may not have reached the file yet.
Json cache_on_disk() {
    std::lock_guard guard(analysis_cache_mutex());
    return load_analysis_cache();
}

// The keys come in the object's own order, and the tests rely on that being insertion order: they
// expect lists such as rms, peak, centroid, which no sorting would give.
std::vector<std::string> keys(const Json& obj) {
    std::vector<std::string> k;
    for (const auto& item : obj.items()) k.push_back(item.key());
    return k;
}

class Fingerprint : public AnalysisTest {};

TEST_F(Fingerprint, SizeUnderscoreModificationTime) {
    std::string f = file("data.bin");
    // The temporary stream closes at the end of the statement, so all 500 bytes are on disk before
    // a time is set; a later write would move the time again.
    std::ofstream(f, std::ios::binary) << std::string(500, 'x');
    struct Case {
        std::int64_t sec;
        long nsec;
        const char* expected;
    };
    // The time is printed as a double with its shortest exact text. Near 1.7e9 neighbouring
    // doubles lie about 2.4e-7 apart, so .123456789 comes out as .1234567. A time before 1970 adds
    // the nanoseconds upwards: -2 s plus 0.5 s gives -1.5. The last case lies beyond a signed
    // 32-bit second count.
    const Case cases[] = {
        {1, 0, "500_1.0"},
        {1, 250000000, "500_1.25"},
        {0, 0, "500_0.0"},
        {1700000000, 123456789, "500_1700000000.1234567"},
        {-2, 500000000, "500_-1.5"},
        {4102444800, 0, "500_4102444800.0"},
    };
    for (const auto& c : cases) {
        set_mtime(f, c.sec, c.nsec);
        EXPECT_EQ(_file_fingerprint(f).value_or("none"), c.expected) << c.sec << "." << c.nsec;
    }
    EXPECT_FALSE(_file_fingerprint(file("missing.bin")));
}

// Gives each test three different recordings of the same length and time: 3 s at 8000 Hz, 24000
// samples, seeded by the first letter of the name. The configuration asks for 3 segments, so a
// record with another count must come from another configuration.
class Cache : public AnalysisTest {
protected:
    void SetUp() override {
        AnalysisTest::SetUp();
        cfg_ = config_with_segments(3);
        for (const char* name : {"a.wav", "b.wav", "c.wav"}) {
            test::write_wav(file(name), test::make_noise(8000, 1, 3.0, 0.1, name[0]));
            // The time is set after the file is written, because writing changes it. The fixed
            // value lets a test rewrite a file and restore the same fingerprint.
            set_mtime(file(name), 1'000'000'000, 0);
        }
    }
    std::optional<Metrics> scan(const std::string& name, int seconds = 1) { return scan_file(file(name), seconds, &cfg_); }

    Config cfg_;
};

TEST_F(Cache, FirstScanCreatesTheFileInTheConfigurationForm) {
    ASSERT_FALSE(fs::exists(analysis_cache_path()));
    auto m = scan("a.wav");
    ASSERT_TRUE(m);
    // The file is read without a flush, which works because the first store into a new cache is
    // written at once.
    std::string text = read_text(analysis_cache_path());
    Json cache = parse_json_text(text).value();
    // Parsing and writing again must give the identical text, so this pins spacing, member order
    // and number format, not only the values.
    EXPECT_EQ(text, to_json_text(cache));
    ASSERT_EQ(keys(cache), std::vector<std::string>{file("a.wav")});
    const Json& entry = cache[file("a.wav")];
    EXPECT_EQ(keys(entry), (std::vector<std::string>{"fingerprint", "metrics"}));
    EXPECT_EQ(entry["fingerprint"], _file_fingerprint(file("a.wav")).value());
    EXPECT_EQ(keys(entry["metrics"]),
              (std::vector<std::string>{"rms", "peak", "centroid", "low_freq_ratio", "snr_db", "clip_ratio", "sr",
                                        "segments", "channel_diff_db", "stereo_mono"}));
    EXPECT_EQ(keys(entry["metrics"]["segments"][0]),
              (std::vector<std::string>{"rms", "peak", "centroid", "low_freq_ratio", "snr_db", "clip_ratio", "sr",
                                        "start_frame", "frames"}));
    EXPECT_FALSE(fs::exists(analysis_cache_path().string() + ".tmp"));
    // The stored record reads back to the very same numbers.
    Metrics back = metrics_from_json(entry["metrics"]);
    // Compared for exact equality on purpose: the number must survive the trip through text
    // without losing a bit.
    EXPECT_EQ(back.rms, m->rms);
    EXPECT_EQ(back.segments.size(), m->segments.size());
    EXPECT_EQ(back.segments[2].start_frame, m->segments[2].start_frame);
}

// A hit returns the stored record whatever the length and count asked for,
// without opening the file.
TEST_F(Cache, CurrentEntryAnswersWithoutMeasuring) {
    auto first = scan("a.wav");
    ASSERT_TRUE(first);
    Json cache = cache_on_disk();
    cache[file("a.wav")]["metrics"]["rms"] = 0.123;  // a value only the cache can give
    {
        // save_analysis_cache is called with the lock held, and the block ends before scan_file
        // uses the cache again.
        std::lock_guard guard(analysis_cache_mutex());
        save_analysis_cache(cache);
    }
    // Asking for 7 segments of 3 s would show in the result if the file were measured; the hit
    // still has the 3 segments of the first scan.
    Config other = config_with_segments(7);
    auto hit = scan_file(file("a.wav"), 3, &other);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->rms, 0.123);
    EXPECT_EQ(hit->segments.size(), 3u);

    // Same size and time after a rewrite: still the stored record.
    test::write_wav(file("a.wav"), test::make_noise(8000, 1, 3.0, 0.3, 99));
    // The new noise has the same number of samples and so the same file size. With the time put
    // back, the fingerprint is unchanged although the content differs.
    set_mtime(file("a.wav"), 1'000'000'000, 0);
    EXPECT_EQ(scan("a.wav")->rms, 0.123);
}

TEST_F(Cache, StaleEntryIsReplacedInPlace) {
    scan("a.wav");
    scan("b.wav");
    scan("c.wav");
    Json before = cache_on_disk();
    set_mtime(file("b.wav"), 1'000'000'001, 0);  // touched
    // The segment count marks which scan produced the record: 3 from the first scans, 2 only if
    // b.wav is measured again.
    Config two = config_with_segments(2);
    ASSERT_TRUE(scan_file(file("b.wav"), 2, &two));
    Json after = cache_on_disk();
    // The replaced entry must stay in the middle. Removing and appending it would move it to the
    // end and change which entries count as oldest.
    EXPECT_EQ(keys(after), (std::vector<std::string>{file("a.wav"), file("b.wav"), file("c.wav")}));
    EXPECT_EQ(after[file("a.wav")], before[file("a.wav")]);
    EXPECT_EQ(after[file("c.wav")], before[file("c.wav")]);
    EXPECT_EQ(after[file("b.wav")]["fingerprint"], _file_fingerprint(file("b.wav")).value());
    EXPECT_EQ(after[file("b.wav")]["metrics"]["segments"].size(), 2u) << "measured again";
}

// The key is the path text as given, not a normalised path: the form with "/./" gets an entry of
// its own even though both name one file.
TEST_F(Cache, TwoPathTextsForOneFileHaveTwoEntries) {
    std::string plain = file("a.wav");
    std::string dotted = (dir_.path() / "." / "a.wav").string();
    ASSERT_TRUE(scan_file(plain, 1, &cfg_));
    ASSERT_TRUE(scan_file(dotted, 1, &cfg_));
    EXPECT_EQ(keys(cache_on_disk()), (std::vector<std::string>{plain, dotted}));
}

// Broken text and valid JSON that is not an object are treated alike: the cache reads as empty,
// and the next store replaces the bad file with a whole cache.
TEST_F(Cache, UnreadableCacheFilesReadAsEmpty) {
    const char* contents[] = {"this is not JSON", "[1, 2, 3]", "", "{\"x\": "};
    for (const char* text : contents) {
        SCOPED_TRACE(text);
        std::ofstream(analysis_cache_path(), std::ios::binary) << text;
        EXPECT_TRUE(cache_on_disk().empty());
        ASSERT_TRUE(scan("a.wav"));  // a miss, measured and stored
        EXPECT_EQ(keys(cache_on_disk()), std::vector<std::string>{file("a.wav")});
        // Flushing before the removal leaves no held-back store that could carry over into the
        // next round.
        flush_analysis_cache();  // written, then gone with the file
        fs::remove(analysis_cache_path());
    }
}

TEST_F(Cache, OddEntriesAreMissesOrNoResult) {
    std::string fp = _file_fingerprint(file("a.wav")).value();
    // A real record taken from b.wav, so that each damaged copy below differs from a valid one in
    // exactly one member.
    Json good = metrics_to_json(*scan("b.wav"));
    Json without_rms = good;
    without_rms.erase("rms");
    Json text_peak = good;
    text_peak["peak"] = "0.5";
    struct Case {
        const char* what;
        Json entry;
        bool measured;     // the file is measured again (a miss)
        bool strict_throws;
    };
    // The fingerprint is judged before the record. If it is missing, different or not a text, the
    // file is measured again; if it is current, a missing or damaged record gives no result and is
    // not repaired by measuring.
    const Case cases[] = {
        {"entry is not an object", Json::array(), true, false},
        {"no fingerprint", Json{{"metrics", good}}, true, false},
        {"other fingerprint", Json{{"fingerprint", "1_1.0"}, {"metrics", good}}, true, false},
        {"fingerprint not a text", Json{{"fingerprint", 5}, {"metrics", good}}, true, false},
        {"current without metrics", Json{{"fingerprint", fp}}, false, false},
        {"current, record lacks rms", Json{{"fingerprint", fp}, {"metrics", without_rms}}, false, true},
        {"current, peak is a text", Json{{"fingerprint", fp}, {"metrics", text_peak}}, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Saving a fresh object replaces the whole cache, so each case sees its own entry alone.
        Json cache = Json::object();
        cache[file("a.wav")] = c.entry;
        {
            std::lock_guard guard(analysis_cache_mutex());
            save_analysis_cache(cache);
        }
        auto m = scan("a.wav");
        EXPECT_EQ(m.has_value(), c.measured);
        Json after = cache_on_disk();
        if (c.measured) {
            EXPECT_EQ(after[file("a.wav")]["fingerprint"], fp);
        } else {
            EXPECT_EQ(after[file("a.wav")], c.entry) << "a current entry is left as it is";
            // Both scans give no result here, but the strict one tells the reasons apart: a
            // malformed record throws, while an entry with no metrics at all returns nothing.
            if (c.strict_throws)
                EXPECT_THROW(scan_file_strict(file("a.wav"), 1, &cfg_), std::runtime_error);
            else
                EXPECT_FALSE(scan_file_strict(file("a.wav"), 1, &cfg_));
        }
    }
}

// Five members are required at the top level and the rest have defaults. Segments are read more
// leniently: one that holds only rms is accepted and its snr_db becomes 100, whereas the same
// member missing from the record itself throws.
TEST_F(Cache, RecordDefaultsForMissingMembers) {
    Json j = {{"rms", 0.1}, {"peak", 0.5}, {"centroid", 1000.0}, {"low_freq_ratio", 0.3}, {"snr_db", 20.0},
              {"segments", Json::array({Json{{"rms", 0.1}}})}};
    Metrics m = metrics_from_json(j);
    EXPECT_EQ(m.clip_ratio, 0.0);
    EXPECT_EQ(m.channel_diff_db, 0.0);
    EXPECT_FALSE(m.stereo_mono);
    ASSERT_EQ(m.segments.size(), 1u);
    EXPECT_EQ(m.segments[0].snr_db, 100.0);
    j.erase("segments");
    EXPECT_TRUE(metrics_from_json(j).segments.empty());
    for (const char* required : {"rms", "peak", "centroid", "low_freq_ratio", "snr_db"}) {
        Json lacking = j;
        // Each round removes one member from a fresh copy, so the exception can only come from
        // that member.
        lacking.erase(required);
        EXPECT_THROW(metrics_from_json(lacking), std::runtime_error) << required;
    }
}

TEST_F(Cache, FailedStoreKeepsTheOldFileAndTheResult) {
    scan("a.wav");
    std::string before = read_text(analysis_cache_path());
    fs::create_directory(analysis_cache_path().string() + ".tmp");  // the temporary name is taken
    // The entry inside makes the directory non-empty, so a plain remove cannot clear it out of the
    // way.
    fs::create_directory(analysis_cache_path().string() + ".tmp/x");
    EXPECT_TRUE(scan("b.wav"));
    // The flush forces the write to be tried. Without it an unchanged file could simply mean that
    // the store of b.wav was still held back.
    flush_analysis_cache();
    EXPECT_EQ(read_text(analysis_cache_path()), before);
}

// One NaN is enough to refuse the record. The store reports false and does not even create the
// cache file.
TEST_F(Cache, NonFiniteRecordsAreNotStored) {
    Metrics m;
    m.rms = std::nan("");
    m.segments.push_back(Segment{});
    EXPECT_FALSE(store_analysis(file("a.wav"), "1_1.0", m));
    EXPECT_FALSE(fs::exists(analysis_cache_path()));
}

TEST_F(Cache, PruningKeepsQueuedPathsAndRewritesOnlyWhenNeeded) {
    scan("a.wav");
    scan("b.wav");
    scan("c.wav");
    std::string before = read_text(analysis_cache_path());
    // A queued path without an entry is no reason to rewrite; the return value tells whether
    // anything was removed.
    EXPECT_FALSE(prune_analysis_cache({file("a.wav"), file("b.wav"), file("c.wav"), file("other.wav")}));
    EXPECT_EQ(read_text(analysis_cache_path()), before);

    // The list is only a set of paths to keep. It is passed as c, a, and the cache still holds a
    // before c.
    EXPECT_TRUE(prune_analysis_cache({file("c.wav"), file("a.wav")}));
    EXPECT_EQ(keys(cache_on_disk()), (std::vector<std::string>{file("a.wav"), file("c.wav")}));
    EXPECT_TRUE(prune_analysis_cache({}));
    EXPECT_TRUE(cache_on_disk().empty());
    EXPECT_FALSE(prune_analysis_cache({}));  // nothing left to remove
}

// The process answers from the cache it holds in memory; whatever another
// process or a person does to the file is seen on the next use.
TEST_F(Cache, ChangesByOthersAreSeenOnTheNextUse) {
    ASSERT_TRUE(scan("a.wav"));
    const fs::path cache_file = analysis_cache_path();
    const std::string fp = _file_fingerprint(file("a.wav")).value();
    const double rms = cache_on_disk()[file("a.wav")]["metrics"]["rms"].get<double>();

    // Each rewrite changes one digit of the record's rms and so keeps the
    // file's size; only its inode or its modification time tells it apart.
    const std::string original = read_text(cache_file);
    const std::string rms_text = "\"rms\": " + real_text(rms);  // "0.1..."
    // In this range the number is written as a plain decimal such as 0.1..., without an exponent,
    // so the digit after the point can be swapped.
    ASSERT_TRUE(rms > 0.01 && rms < 1.0);
    // The first match is the record's own rms, because it is written before the segments, which
    // have an rms of their own.
    const std::size_t rms_at = original.find(rms_text);
    ASSERT_NE(rms_at, std::string::npos);
    // The text before the number, "rms" in quotes with colon and space, takes 7 characters, so the
    // point is at offset 8 and the digit at offset 9.
    const std::size_t digit_at = rms_at + rms_text.find('.') + 1;  // the first after the point
    // Falls back to '0' when the digit is already the wanted one, so the text differs from the
    // original while its length stays the same.
    auto variant = [&](char digit) {
        std::string text = original;
        text[digit_at] = digit == text[digit_at] ? '0' : digit;
        return text;
    };
    auto rms_in = [&](const std::string& text) {
        return parse_json_text(text).value()[file("a.wav")]["metrics"]["rms"].get<double>();
    };
    struct stat before {};
    ASSERT_EQ(::stat(cache_file.c_str(), &before), 0);
    {
        SCOPED_TRACE("replaced by rename, same size and time");
        const std::string text = variant('3');
        const fs::path other = cache_file.string() + ".other";
        std::ofstream(other, std::ios::binary) << text;
        // The time is set before the rename, which keeps it. What appears under the cache's name
        // has the old size and time, and only the inode is new.
        set_mtime(other.string(), before.st_mtim.tv_sec, before.st_mtim.tv_nsec);
        fs::rename(other, cache_file);
        EXPECT_EQ(scan("a.wav")->rms, rms_in(text));
        EXPECT_NE(rms_in(text), rms);
    }
    {
        SCOPED_TRACE("rewritten in place, same size, other time");
        const std::string text = variant('7');
        // Opening with in as well as out does not truncate: the bytes are overwritten in place, so
        // inode and size stay and only the time can reveal the change.
        std::ofstream(cache_file, std::ios::binary | std::ios::in) << text;
        set_mtime(cache_file.string(), before.st_mtim.tv_sec + 5, 0);
        EXPECT_EQ(scan("a.wav")->rms, rms_in(text));
        EXPECT_NE(rms_in(text), rms_in(variant('3')));
    }
    {
        SCOPED_TRACE("an entry added by another process survives our store");
        Json cache = parse_json_text(read_text(cache_file)).value();
        cache["/elsewhere/x.mp3"] = Json{{"fingerprint", "1_1.0"}};
        // write_file_atomically returns an error value, so false means success.
        ASSERT_FALSE(write_file_atomically(cache_file.string(), to_json_text(cache)));
        ASSERT_TRUE(scan("b.wav"));
        // The foreign entry keeps its place between the two of this process, which shows that the
        // store was applied to the re-read file and not to the older copy in memory.
        EXPECT_EQ(keys(cache_on_disk()), (std::vector<std::string>{file("a.wav"), "/elsewhere/x.mp3", file("b.wav")}));
        flush_analysis_cache();
        EXPECT_EQ(keys(parse_json_text(read_text(cache_file)).value()),
                  (std::vector<std::string>{file("a.wav"), "/elsewhere/x.mp3", file("b.wav")}));
    }
    {
        SCOPED_TRACE("removed");
        fs::remove(cache_file);
        EXPECT_TRUE(cache_on_disk().empty());
        // The fingerprint is still the right one for a.wav; the lookup fails because the entry
        // vanished with the file.
        EXPECT_FALSE(lookup_analysis(file("a.wav"), fp).current);
        ASSERT_TRUE(scan("c.wav"));
        EXPECT_EQ(keys(cache_on_disk()), std::vector<std::string>{file("c.wav")});
    }
}

// A run of stores, replacements and prunings leaves exactly the text that
// reading, changing and rewriting the whole file each time would leave.
TEST_F(Cache, FileTextFollowsEveryChange) {
    Metrics m = *scan("a.wav");
    Json expected = cache_on_disk();
    // Applies the same change to the cache and to a model object, then compares whole texts. Both
    // m and expected are captured by reference, so a later change to m.rms goes into the stores
    // that follow it.
    auto store = [&](const std::string& path, const std::string& fp) {
        ASSERT_TRUE(store_analysis(path, fp, m));
        expected[path] = Json{{"fingerprint", fp}, {"metrics", metrics_to_json(m)}};
        flush_analysis_cache();
        EXPECT_EQ(read_text(analysis_cache_path()), to_json_text(expected)) << path;
    };
    store(file("b.wav"), "2_2.0");
    store("/books/Čitanka/01.mp3", "3_3.5");
    // Backslashes, quotes and a line break in a path must be escaped in the written key exactly as
    // to_json_text does it.
    store("C:\\Knjige\\\"Na Drini\"\n.mp3", "6_6.0");
    store(file("a.wav"), "4_4.0");  // replaced in place
    m.rms = 0.5;
    store(file("b.wav"), "5_5.0");
    ASSERT_TRUE(prune_analysis_cache({file("b.wav"), file("a.wav")}));
    expected.erase("/books/Čitanka/01.mp3");
    expected.erase("C:\\Knjige\\\"Na Drini\"\n.mp3");
    // Read without a flush: a pruning that removes something must have written the file by the
    // time it returns.
    EXPECT_EQ(read_text(analysis_cache_path()), to_json_text(expected));
    EXPECT_EQ(lookup_analysis(file("b.wav"), "5_5.0").metrics.value()["rms"], 0.5);
}

// Stores from many threads at once: the lock keeps every one of them.
TEST_F(Cache, ConcurrentStoresLoseNothing) {
    Metrics m = *scan("a.wav");
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            // t * 10 + i gives each store a path of its own from p0 to p79. These 80 and the a.wav
            // scanned first make the 81 entries expected below.
            for (int i = 0; i < 10; ++i) store_analysis(file("p" + std::to_string(t * 10 + i)), "1_1.0", m);
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(cache_on_disk().size(), 81u);
}

// Two processes on one home folder (shares of a split run) store into one
// cache file at once, each writing after every store: the file stays a
// whole cache and holds every entry of both.
TEST(SharedCache, TwoProcessesAtOnceLoseNothing) {
    test::ScratchDir home;
    const int each = 150;
    // The arguments after the script become $0, $1 and $2: writer program, folder and count. Both
    // writers start in the background, and waiting for each by its process id makes the exit code
    // non-zero if either fails.
    auto r = run_process({"sh", "-c", "\"$0\" \"$1\" one $2 & a=$!; \"$0\" \"$1\" two $2 & b=$!; wait $a && wait $b",
                          ZVUKOVID_CACHE_WRITER, home.path().string(), std::to_string(each)});
    ASSERT_EQ(r.exit_code, 0) << r.output;
    auto cache = parse_json_text(read_text(home / ANALYSIS_CACHE_NAME));
    ASSERT_TRUE(cache && cache->is_object());
    for (const char* tag : {"one", "two"})
        for (int i = 0; i < each; ++i)
            EXPECT_TRUE(cache->contains("/" + std::string(tag) + "/" + std::to_string(i) + ".mp3")) << tag << " " << i;
}

// The files of the temp workspace are measured but never stored: they are
// never looked up again.
TEST_F(Cache, WorkspaceFilesAreMeasuredButNotStored) {
    const fs::path workspace = dir_.path() / "zvukovid_tmp_x";
    fs::create_directories(workspace);
    // The temp directory is state of the whole process, so it is put back before the test ends.
    const fs::path saved = temp_dir();
    set_temp_dir(workspace);
    const std::string wav = (workspace / "zv_gain_1.wav").string();
    test::write_wav(wav, test::make_noise(8000, 1, 3.0, 0.2, 5));
    EXPECT_TRUE(scan_file(wav, 1, &cfg_));
    EXPECT_TRUE(scan("a.wav"));
    set_temp_dir(saved);
    flush_analysis_cache();
    EXPECT_EQ(keys(parse_json_text(read_text(analysis_cache_path())).value()), std::vector<std::string>{file("a.wav")});
}

// Stores close together reach the file together: a batch writes the cache a
// number of times that follows its length, not its count of files times the
// cache's size. Nothing stored is lost on the way.
TEST_F(Cache, StoresCloseTogetherAreWrittenTogether) {
    Metrics m = *scan("a.wav");  // the first store writes at once
    // Each entry makes the file longer, so the number of distinct sizes seen counts the writes.
    // Two allows the first write and one more during the 20 stores.
    std::set<std::uintmax_t> versions{fs::file_size(analysis_cache_path())};
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(store_analysis(file("p" + std::to_string(i) + ".wav"), "1_1.0", m));
        versions.insert(fs::file_size(analysis_cache_path()));  // each new entry makes the file longer
    }
    EXPECT_LE(versions.size(), 2u) << "rewritten for every store";
    flush_analysis_cache();
    const Json on_disk = parse_json_text(read_text(analysis_cache_path())).value();
    EXPECT_EQ(on_disk.size(), 21u);
    EXPECT_EQ(on_disk, cache_on_disk());
}

// Past the limit, a write drops entries whose file is gone, then the oldest.
TEST_F(Cache, BeyondTheLimitGoneFilesGoFirstThenTheOldest) {
    const fs::path many = dir_.path() / "many";
    fs::create_directories(many);
    auto path_of = [&](std::size_t i) { return (many / std::to_string(i)).string(); };
    std::string text = "{\n";
    for (std::size_t i = 0; i < ANALYSIS_CACHE_MAX_ENTRIES; ++i) {
        std::ofstream(path_of(i)) << "x";
        // The file is built by hand with short entries that have no metrics, which is enough
        // because the limit concerns entries and their files. Loop order makes entry 0 the oldest.
        text += (i ? ",\n  " : "  ") + to_json_text(Json(path_of(i))) + ": {\"fingerprint\": \"1_1.0\"}";
    }
    text += "\n}";
    std::ofstream(analysis_cache_path(), std::ios::binary) << text;
    for (std::size_t gone : {3u, 5u, 9000u}) fs::remove(path_of(gone));

    Metrics m = *scan("a.wav");
    for (const char* name : {"b.wav", "c.wav", "d.wav", "e.wav"}) {
        // The new files really exist; otherwise their entries would count as gone and be dropped
        // before the old ones.
        test::write_wav(file(name), test::make_noise(8000, 1, 1.0, 0.1, 1));
        ASSERT_TRUE(store_analysis(file(name), "1_1.0", m));
    }
    flush_analysis_cache();
    const Json cache = parse_json_text(read_text(analysis_cache_path())).value();
    ASSERT_EQ(cache.size(), ANALYSIS_CACHE_MAX_ENTRIES);
    std::vector<std::string> order = keys(cache);
    // 10,005 entries: the three gone, then the two oldest.
    EXPECT_EQ(std::vector<std::string>(order.begin(), order.begin() + 3),
              (std::vector<std::string>{path_of(2), path_of(4), path_of(6)}));
    // This entry is among the newer ones, so age alone would have kept it; it goes because its
    // file was removed.
    EXPECT_FALSE(cache.contains(path_of(9000)));
    EXPECT_EQ(std::vector<std::string>(order.end() - 5, order.end()),
              (std::vector<std::string>{file("a.wav"), file("b.wav"), file("c.wav"), file("d.wav"), file("e.wav")}));
}

}  // namespace
}  // namespace zv
