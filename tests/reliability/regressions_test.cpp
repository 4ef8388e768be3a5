// Faults found by the bad-input corpus and by fuzzing, pinned where they lived.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <future>

#include <atomic>
#include <thread>

#include "analysis/metrics_json.h"
#include "config/json_text.h"
#include "batch/queue.h"
#include "encode/staged_file.h"
#include "platform/process.h"
#include "platform/workspace.h"
#include "support/recording_port.h"
#include "support/support.h"
#include "tool_run.h"

namespace zv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Runs `work`, which must not block; a named pipe that it opened and waits on
// is released by opening its other end, and the test fails.
template <typename F>
auto without_blocking(const fs::path& fifo, F work) {
    auto done = std::async(std::launch::async, work);
    if (done.wait_for(20s) != std::future_status::ready) {
        int fd = ::open(fifo.c_str(), O_RDWR);  // lets the waiting open through
        ADD_FAILURE() << "blocked on the named pipe " << fifo;
        auto result = done.get();
        if (fd >= 0) ::close(fd);
        return result;
    }
    return done.get();
}

TEST(NamedPipes, AreNeitherCopiedNorQueued) {
    test::ScratchDir dir;
    set_app_base_dir(dir.path());
    fs::create_directories(dir / "in");
    ASSERT_EQ(::mkfifo((dir / "in" / "notes.txt").c_str(), 0644), 0);
    ASSERT_EQ(::mkfifo((dir / "in" / "pipe.mp3").c_str(), 0644), 0);
    std::ofstream(dir / "in" / "real.mp3") << "not empty";

    std::string error;
    auto placed = without_blocking(dir / "in" / "notes.txt", [&] {
        return copy_file_staged((dir / "in" / "notes.txt").string(), (dir / "copy.txt").string(), true, &error);
    });
    EXPECT_EQ(placed, StagedFile::Placed::Failed);
    EXPECT_FALSE(error.empty());
    // Nothing under the copy's name, nor staged beside it.
    for (const auto& entry : fs::directory_iterator(dir.path())) EXPECT_EQ(entry.path().filename(), "in");

    // The folder walk reads a pipe's size as the 0 the system reports and
    // passes over it like an empty file.
    Session session;
    test::RecordingPort port(session);
    add_folder(session, port, (dir / "in").string());
    ASSERT_EQ(session.files.size(), 1u);
    EXPECT_EQ(session.files[0].path, (dir / "in" / "real.mp3").string());
}

TEST(FolderWalk, QueuesLinksThatCannotBeFollowedSoTheirFailureShows) {
    test::ScratchDir dir;
    set_app_base_dir(dir.path());
    fs::create_directories(dir / "in" / "sub");
    fs::create_symlink(dir / "in" / "gone.mp3", dir / "in" / "dangling.mp3");
    fs::create_symlink("b.mp3", dir / "in" / "a.mp3");
    fs::create_symlink("a.mp3", dir / "in" / "b.mp3");
    fs::create_directory_symlink("..", dir / "in" / "sub" / "up.mp3");  // a link to a folder: not followed
    Session session;
    test::RecordingPort port(session);
    add_folder(session, port, (dir / "in").string());
    std::vector<std::string> queued;
    for (const auto& f : session.files) queued.push_back(fs::path(f.path).filename().string());
    std::sort(queued.begin(), queued.end());
    EXPECT_EQ(queued, (std::vector<std::string>{"a.mp3", "b.mp3", "dangling.mp3"}));
}

TEST(CachedRecords, WholeNumbersOutOfRangeMakeTheRecordUnusable) {
    auto record = [](const char* key, Json value) {
        Json j = {{"rms", 0.1}, {"peak", 0.5}, {"centroid", 900.0}, {"low_freq_ratio", 0.2}, {"snr_db", 30.0}};
        Json segment = {{"rms", 0.1}};
        if (std::string(key) == "sr")
            j["sr"] = value;
        else
            segment[key] = value;
        j["segments"] = Json::array({segment});
        return j;
    };
    // Converting these to the record's integers would be undefined.
    const std::pair<const char*, Json> unusable[] = {
        {"sr", 3e9},
        {"sr", -3e9},
        {"sr", 4294967296LL},
        {"sr", 1e300},
        {"start_frame", 1e19},
        {"frames", -1e300},
        {"frames", 18446744073709551615ULL},
    };
    for (const auto& [key, value] : unusable)
        EXPECT_THROW(metrics_from_json(record(key, value)), std::runtime_error) << key << " " << value.dump();

    EXPECT_EQ(metrics_from_json(record("sr", 44100.9)).sr, 44100);
    EXPECT_EQ(metrics_from_json(record("sr", -2147483648.0)).sr, -2147483647 - 1);
    EXPECT_EQ(metrics_from_json(record("frames", 9007199254740992.0)).segments[0].frames, 9007199254740992LL);
    EXPECT_EQ(metrics_from_json(record("start_frame", 9223372036854775807LL)).segments[0].start_frame,
              9223372036854775807LL);
}

}  // namespace
}  // namespace zv

namespace zv {
namespace {

// config.json and analysis_cache.json are shared by every process of the
// program (the window and batch tools run side by side) and all of them write
// through the one ".tmp" name: writers must not mix their bytes there.
TEST(AtomicWrites, ConcurrentWritersLeaveOneWholeFile) {
    test::ScratchDir dir;
    const std::string path = (dir / "analysis_cache.json").string();
    std::vector<std::string> texts;
    for (int w = 0; w < 4; ++w) texts.push_back(std::string(200000 + 50000 * w, static_cast<char>('a' + w)));
    std::vector<std::thread> writers;
    std::atomic<int> failures{0};
    for (int w = 0; w < 4; ++w)
        writers.emplace_back([&, w] {
            for (int i = 0; i < 25; ++i)
                if (write_file_atomically(path, texts[w])) ++failures;
        });
    for (auto& t : writers) t.join();
    EXPECT_EQ(failures, 0);
    auto text = read_file_bytes(path);
    ASSERT_TRUE(text.has_value());
    EXPECT_NE(std::find(texts.begin(), texts.end(), *text), texts.end()) << "mixed file of " << text->size() << " bytes";
    EXPECT_FALSE(fs::exists(path + ".tmp"));
}

// Opus files cut off in the middle of a page (an interrupted download) do
// not say how long they are: the decoder, asked to seek past the audio
// that is there, searched for ever. Each such file now ends with a result
// and the batch goes on to the file after it.
TEST(CutOffFiles, OpusCutMidPageNeitherHangsNorStopsTheBatch) {
    rel::ToolPlace place;
    const fs::path in = place.dir / "in";
    fs::create_directories(in);
    const fs::path whole = place.dir / "whole.opus";
    auto made = run_process({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=f=300:d=60", "-ac", "1", "-ar",
                             "48000", "-c:a", "libopus", "-b:a", "32k", whole.string()});
    if (made.exit_code != 0) GTEST_SKIP() << "ffmpeg cannot write Opus here: " << made.output;
    const std::string bytes = test::read_text(whole);
    for (int percent : {30, 50, 71, 90})
        test::write_text(in / ("cut" + std::to_string(percent) + ".opus"), bytes.substr(0, bytes.size() * percent / 100));
    ASSERT_TRUE(test::make_speech(in / "zz after.wav", 2, 16000, 1));
    std::ofstream(place.config) << "{}";
    const auto r = place.run({"-o", place.out.string(), "-f", "wav", in.string()}, 240);
    ASSERT_NE(r.exit_code, -1) << "killed after 240 s: a hang\n" << r.out;
    for (int percent : {30, 50, 71, 90}) {
        const fs::path result = place.out / "in" / ("cut" + std::to_string(percent) + ".wav");
        const std::string source = (in / ("cut" + std::to_string(percent) + ".opus")).string();
        EXPECT_TRUE(fs::exists(result) || r.has(source)) << percent << "\n" << r.out;
    }
    EXPECT_TRUE(fs::exists(place.out / "in" / "zz after.wav")) << r.out;
}

// What a run leaves when it dies carries its owner's mark: files of a
// process of this host that is gone are removed, those of a live process,
// of another host, or without a mark are never touched.
TEST(Leftovers, OnlyThoseOfDeadRunsOfThisHostAreRemoved) {
    const std::string mine = owner_mark();
    ASSERT_EQ(mine.rfind("zv" + std::to_string(::getpid()) + "-", 0), 0u) << mine;
    const std::string host = mine.substr(mine.find('-') + 1);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    const std::string dead = "zv" + std::to_string(child) + "-" + host;
    EXPECT_TRUE(owner_mark_is_stale(dead));
    EXPECT_FALSE(owner_mark_is_stale(mine));
    EXPECT_FALSE(owner_mark_is_stale("zv" + std::to_string(child) + "-00000000"));  // another host
    for (const char* junk : {"", "zv", "zv-12345678", "zv12x-12345678", "zv1-1234567", "zv1-123456789", "zv1-ABCDEF12"})
        EXPECT_FALSE(owner_mark_is_stale(junk)) << junk;

    test::ScratchDir dir;
    const fs::path out = dir / "out" / "book";
    fs::create_directories(out);
    const std::vector<std::string> names = {".ch01.mp3.abcdEFGH." + dead + ".part", ".ch02.mp3.abcdEFGH." + mine + ".part",
                                            ".ch03.mp3.abcdEFGH.zv" + std::to_string(child) + "-00000000.part",
                                            ".ch04.mp3.abcdEFGH.part", ".ch05.m4b.abcdEFGH." + dead + ".m4b"};
    for (const auto& n : names) std::ofstream(out / n) << "half";
    auto removed = remove_stale_staged_files((dir / "out").string());
    std::sort(removed.begin(), removed.end());
    EXPECT_EQ(removed, (std::vector<std::string>{(out / names[0]).string(), (out / names[4]).string()}));
    for (std::size_t i : {1u, 2u, 3u}) EXPECT_TRUE(fs::exists(out / names[i])) << names[i];
}

}  // namespace
}  // namespace zv
