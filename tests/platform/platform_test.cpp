#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

#include "platform/file_ops.h"
#include "platform/process.h"
#include "platform/sound_file.h"
#include "platform/stop_signals.h"
#include "platform/workspace.h"
#include "support/support.h"

namespace zv {
namespace {

#ifndef _WIN32
TEST(Process, PassesArgumentsUntouchedByAnyShell) {
    // A name a shell would expand or split reaches the program as it is.
    auto r = run_process({"printf", "%s|", "a b", "$HOME", "*; rm -rf x", "'q\""});
    ASSERT_TRUE(r.started);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.output, "a b|$HOME|*; rm -rf x|'q\"|");
}

TEST(Process, ReportsMissingProgramAndExitStatus) {
    EXPECT_FALSE(run_process({"no-such-program-zv"}).started);
    auto r = run_process({"sh", "-c", "exit 3"}, StdoutMode::Discard);
    EXPECT_TRUE(r.started);
    EXPECT_EQ(r.exit_code, 3);
}

// Installing again replaces the callback; it starts no second watcher that
// could take a signal to the old one. Run in a child process of its own, as
// the handlers stay for the life of the process.
TEST(StopSignals, OneWatcherCallsOnlyTheLatestCallback) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto body = [] {
        std::atomic<int> old_calls{0}, new_calls{0};
        install_signal_handlers([&](int) { ++old_calls; });
        install_signal_handlers([&](int) { ++new_calls; });
        for (int i = 0; i < 40; ++i) {
            ::raise(SIGHUP);
            for (int wait = 0; wait < 500 && old_calls + new_calls <= i; ++wait)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        std::fprintf(stderr, "old=%d new=%d\n", old_calls.load(), new_calls.load());
        std::_Exit(old_calls == 0 && new_calls == 40 ? 0 : 1);
    };
    EXPECT_EXIT(body(), ::testing::ExitedWithCode(0), "old=0 new=40");
}
#endif

TEST(SoundFile, WritesOutOfRangeSamplesSaturatedAndKeepsInRangeSamplesExact) {
    test::ScratchDir dir;
    AudioBuffer a;
    a.sample_rate = 8000;
    a.channels = 1;
    // 1.3 and -1.5 would wrap round to the opposite sign without clipping mode.
    a.samples = {0.5f, 1.3f, -1.5f, 12345.0f / 32768.0f, -1.0f};
    auto path = (dir / "clip.wav").string();
    ASSERT_TRUE(write_pcm16(path, a));
    AudioBuffer back;
    ASSERT_TRUE(read_audio(path, back));
    ASSERT_EQ(back.frames(), 5u);
    EXPECT_FLOAT_EQ(back.samples[0], 0.5f);
    EXPECT_GT(back.samples[1], 0.999f);
    EXPECT_FLOAT_EQ(back.samples[2], -1.0f);
    EXPECT_FLOAT_EQ(back.samples[3], 12345.0f / 32768.0f);  // read, write, read: unchanged
    EXPECT_FLOAT_EQ(back.samples[4], -1.0f);
}

// Headers that do not state the length, each read whole and seekable: a
// FLAC written to a pipe (STREAMINFO's total samples 0) and WAVs that a
// crashed recorder left (data length 0, RIFF length 0 or not). The WAVs'
// lengths come from the file's size, which the reader says; the file on
// the disk is left as it is.
TEST(SoundFile, ReadsWholeFilesWhoseHeaderStatesNoLength) {
    test::ScratchDir dir;
    const AudioBuffer tone = test::make_sine(8000, 2, 1.5, 440, 0.3);
    auto zero_at = [](std::string& bytes, std::size_t at, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) bytes[at + i] = 0;
    };
    struct Case {
        const char* name;
        PcmContainer container;
        bool zero_riff;
        bool zero_data;
        bool repaired;
    } cases[] = {
        {"piped.flac", PcmContainer::Flac, false, false, false},
        {"crashed.wav", PcmContainer::Wav, true, true, true},
        {"data-only.wav", PcmContainer::Wav, false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = dir / c.name;
        ASSERT_TRUE(write_pcm16(path.string(), tone, c.container));
        std::string bytes = test::read_text(path);
        if (c.container == PcmContainer::Flac) {
            ASSERT_EQ(bytes.compare(0, 4, "fLaC"), 0);
            bytes[21] = static_cast<char>(bytes[21] & 0xF0);  // the 36 bits of total samples
            zero_at(bytes, 22, 4);
        } else {
            if (c.zero_riff) zero_at(bytes, 4, 4);
            const auto data = bytes.find("data");
            ASSERT_NE(data, std::string::npos);
            if (c.zero_data) zero_at(bytes, data + 4, 4);
        }
        test::write_text(path, bytes);

        SoundReader reader(path.string());
        ASSERT_TRUE(reader.is_open()) << reader.error();
        EXPECT_EQ(reader.frames(), static_cast<std::int64_t>(tone.frames()));
        EXPECT_EQ(reader.header_repaired(), c.repaired);
        std::vector<float> all;
        EXPECT_EQ(reader.read(all, tone.frames() + 100), tone.frames());
        ASSERT_TRUE(reader.seek(6000));
        std::vector<float> later;
        ASSERT_EQ(reader.read(later, 1), 1u);
        EXPECT_NEAR(later[0], tone.at(6000, 0), 1e-4);
        EXPECT_EQ(test::read_text(path), bytes);
    }
}

// A file that is no sound leaves every other file alone: one worker fails
// to open junk again and again while another opens, reads and closes a file
// of its own, which must read whole every time. (On Windows a failed open
// once closed the system handle twice; the second close hit whichever file
// the other worker had just been given the same handle value.)
TEST(SoundFile, FailedOpensLeaveOtherWorkersFilesAlone) {
    test::ScratchDir dir;
    const std::string junk = (dir / "junk.wav").string();
    {
        std::ofstream out(junk, std::ios::binary);
        for (int i = 0; i < 3000; ++i) out.put(static_cast<char>((i * 7919) % 251));
    }
    const std::string own = (dir / "own.txt").string();
    std::ofstream(own, std::ios::binary) << "ZVUK";

    std::atomic<bool> done{false};
    std::thread failing([&] {
        for (int i = 0; i < 2000; ++i) {
            SoundReader reader;
            EXPECT_FALSE(reader.open(junk));
        }
        done = true;
    });
    int reads = 0, bad_reads = 0;
    while (!done) {
        const int fd = open_descriptor(own, OpenMode::Read);
        char got[4] = {};
        if (fd < 0 || read_at(fd, got, 4, 0) != 4 || std::memcmp(got, "ZVUK", 4) != 0) ++bad_reads;
        if (fd >= 0) ::close(fd);
        ++reads;
    }
    failing.join();
    EXPECT_EQ(bad_reads, 0) << "of " << reads << " reads";
}

TEST(Workspace, IsPrivateAndRemovedIdempotently) {
    ASSERT_TRUE(create_temp_dir());
    auto dir = temp_dir();
    EXPECT_EQ(dir.filename().string().rfind("zvukovid_tmp_", 0), 0u);
#ifndef _WIN32
    // (On Windows the user's own temp folder keeps others out.)
    auto perms = fs::status(dir).permissions();
    EXPECT_EQ(perms & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);
#endif
    auto f = make_temp_file("tmp_", ".wav");
    ASSERT_FALSE(f.empty());
    EXPECT_TRUE(fs::exists(f));
    {
        CleanupList list;
        list.add(f);
    }
    EXPECT_FALSE(fs::exists(f));
    _cleanup_temp_dir();
    EXPECT_FALSE(fs::exists(dir));
    _cleanup_temp_dir();  // a second removal does nothing
}

}  // namespace
}  // namespace zv
