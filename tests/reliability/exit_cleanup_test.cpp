// What a process ending at once relies on: a result file the clean-up removed
// does not come back when a worker goes on writing it, and no child encoder
// outlives the process.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <thread>

#include "encode/mp3_attempts.h"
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
