// What a process ending at once relies on: a result file the clean-up removed
// does not come back when a worker goes on writing it, and no child encoder
// outlives the process.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>
#include <set>
#include <thread>

#include "encode/mp3_attempts.h"
#include "encode/staged_file.h"
#include "platform/process.h"
#include "platform/sound_file.h"
#include "support/support.h"

namespace zv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Writers of staged results open them without creating: once the file is
// gone, the write fails and nothing appears under the name.
TEST(RemovedStagedFiles, AreNotMadeAgainByTheirWriters) {
    test::ScratchDir dir;
    const fs::path wav = dir / "source.wav";
    test::write_wav(wav, test::make_sine(44100, 1, 1.0, 440, 0.3));

    const fs::path pcm = dir / ".out.wav.ab12.part";
    std::string error;
    EXPECT_FALSE(write_pcm16(pcm.string(), test::make_sine(44100, 1, 0.1, 440, 0.3), PcmContainer::Wav, &error,
                             FileCreation::ExistingOnly));
    EXPECT_FALSE(fs::exists(pcm));

    const fs::path mp3 = dir / ".out.mp3.cd34.part";
    AttemptResult r = _encode_once_lame({wav.string(), 44100}, mp3.string(), 64, 1);
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(fs::exists(mp3));

    // A staged file that exists is written as before.
    { std::ofstream(mp3.string()).put('x'); }
    EXPECT_TRUE(_encode_once_lame({wav.string(), 44100}, mp3.string(), 64, 1).ok);
    { std::ofstream(pcm.string()).put('x'); }
    EXPECT_TRUE(write_pcm16(pcm.string(), test::make_sine(44100, 1, 0.1, 440, 0.3), PcmContainer::Wav, &error,
                            FileCreation::ExistingOnly))
        << error;
    AudioBuffer back;
    ASSERT_TRUE(read_audio(pcm.string(), back));
    EXPECT_EQ(back.frames(), 4410u);
}

// A writer killed in the middle of a result leaves its staged file; the next
// process that writes the same output removes it, but never one a living
// writer still holds, nor a file of another output or of the user.
TEST(StagedFilesOfAKilledWriter, AreRemovedByTheNextWriterOfTheOutput) {
    test::ScratchDir dir;
    const std::string final_path = (dir / "book.mp3").string();
    auto staged_names = [&] {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(dir.path())) names.insert(e.path().filename().string());
        return names;
    };
    test::write_text(dir / ".book.mp3.notes", "the user's own");
    test::write_text(dir / ".other.mp3.ABCD1234.part", "another output's");

    const pid_t killed = ::fork();
    ASSERT_GE(killed, 0);
    if (killed == 0) {
        StagedFile staged;
        if (!staged.create(final_path)) ::_exit(2);
        std::ofstream(staged.path()) << "half a book";
        ::raise(SIGKILL);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(killed, &status, 0), killed);
    ASSERT_TRUE(WIFSIGNALED(status));
    const auto left = staged_names();
    ASSERT_EQ(left.size(), 3u);

    StagedFile live;
    ASSERT_TRUE(live.create(final_path));  // removes what the killed writer left
    std::set<std::string> expected = {".book.mp3.notes", ".other.mp3.ABCD1234.part",
                                      fs::path(live.path()).filename().string()};
    EXPECT_EQ(staged_names(), expected);

    // Another process finds the living writer's file in use.
    const pid_t sweeper = ::fork();
    ASSERT_GE(sweeper, 0);
    if (sweeper == 0) ::_exit(remove_abandoned_staged_files(final_path));
    ASSERT_EQ(::waitpid(sweeper, &status, 0), sweeper);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(staged_names(), expected);
    live.discard();
}

// Whether any thread of this process has a child.
bool has_child() {
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        std::ifstream children(task.path() / "children");
        std::string pid;
        if (children >> pid) return true;
    }
    return false;
}

// A child being waited for is killed, and none starts afterwards.
TEST(RunningChildren, AreKilledWhenTheProcessEndsAtOnce) {
    auto waiting = std::async(std::launch::async, [] { return run_process({"sleep", "60"}, StdoutMode::Discard); });
    for (int i = 0; i < 3000 && !has_child(); ++i) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(has_child());
    const auto started = std::chrono::steady_clock::now();
    stop_running_processes();
    ASSERT_EQ(waiting.wait_for(30s), std::future_status::ready);
    const ProcessResult killed = waiting.get();
    EXPECT_TRUE(killed.started);
    EXPECT_EQ(killed.exit_code, -1);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);

    EXPECT_FALSE(run_process({"true"}).started);
}

}  // namespace
}  // namespace zv
