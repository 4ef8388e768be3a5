// Faults found by the bad-input corpus and by fuzzing, pinned where they lived.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>

#include <atomic>
#include <thread>

#include "analysis/metrics_json.h"
#include "config/json_text.h"
#include "batch/queue.h"
#include "encode/staged_file.h"
#include "platform/workspace.h"
#include "support/recording_port.h"
#include "support/support.h"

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

}  // namespace
}  // namespace zv
