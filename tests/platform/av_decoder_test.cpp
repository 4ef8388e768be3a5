// The compressed sources read through libavformat/libavcodec: the same
// samples ffmpeg itself decodes, exact positions after a seek, and a clear
// failure for a file cut short.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "platform/process.h"
#include "platform/sound_file.h"
#include "support/support.h"

namespace zv {
namespace {

namespace fs = std::filesystem;

// Runs ffmpeg with args placed after the common options and gives true only for exit status 0. The
// -y matters because ffmpeg would otherwise ask before overwriting a file. Each argument stays a
// separate entry, so paths need no quoting.
bool ffmpeg(std::vector<std::string> args) {
    std::vector<std::string> argv{"ffmpeg", "-v", "error", "-y"};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_process(argv, StdoutMode::Discard).exit_code == 0;
}

// Collects the whole file as interleaved samples, in blocks of up to 4000 frames. A read of 0 ends
// the loop both at the end of the file and on a failure, so error() is checked afterwards to tell
// them apart.
std::vector<float> read_all(const std::string& path, int* channels = nullptr) {
    SoundReader reader(path);
    EXPECT_TRUE(reader.is_open()) << path << ": " << reader.error();
    if (channels) *channels = reader.channels();
    std::vector<float> all, block;
    while (reader.read(block, 4000) > 0) all.insert(all.end(), block.begin(), block.end());
    EXPECT_EQ(reader.error(), "") << path;
    return all;
}

TEST(AvDecoder, GivesTheSamplesFfmpegDecodesForEveryCompressedContainer) {
    test::ScratchDir dir;
    const auto wav = dir / "tone.wav";
    test::write_wav(wav, test::make_sine(44100, 2, 3.3, 440.0, 0.5));
    for (const std::string ext : {"m4a", "m4b", "aac"}) {
        SCOPED_TRACE(ext);
        const auto coded = dir / ("tone." + ext);
        const auto reference = dir / ("tone_" + ext + ".wav");
        ASSERT_TRUE(ffmpeg({"-i", wav.string(), "-c:a", "aac", "-b:a", "96k", coded.string()}));
        // Float output keeps the reference unrounded: 16-bit samples could be off by half a step,
        // about 1.5e-5, well over the 1e-6 allowed below.
        ASSERT_TRUE(ffmpeg({"-i", coded.string(), "-c:a", "pcm_f32le", reference.string()}));
        int channels = 0;
        const std::vector<float> ours = read_all(coded.string(), &channels);
        const std::vector<float> theirs = read_all(reference.string());
        EXPECT_EQ(channels, 2);
        // Must stop the test on a mismatch, as the loop below indexes both vectors by the size of
        // the first.
        ASSERT_EQ(ours.size(), theirs.size());
        double worst = 0.0;
        for (std::size_t i = 0; i < ours.size(); ++i) worst = std::max(worst, std::fabs(double(ours[i]) - theirs[i]));
        EXPECT_LT(worst, 1e-6);
        // MP4 trims the encoder's priming; the last frame's padding stays.
        if (ext != "aac") EXPECT_NEAR(static_cast<double>(ours.size() / 2), 3.3 * 44100 + 512, 512.0);
    }
}

TEST(AvDecoder, SeeksToTheExactFrame) {
    test::ScratchDir dir;
    const auto wav = dir / "tone.wav";
    // Mono, so a frame number is also an index into whole. The 20 s give 441000 frames, which
    // leaves room for the last seek: 440000 + 64 = 440064.
    test::write_wav(wav, test::make_sine(22050, 1, 20.0, 330.0, 0.4));
    const auto m4b = dir / "tone.m4b";
    ASSERT_TRUE(ffmpeg({"-i", wav.string(), "-c:a", "aac", m4b.string()}));
    const std::vector<float> whole = read_all(m4b.string());
    SoundReader reader(m4b.string());
    ASSERT_TRUE(reader.is_open());
    EXPECT_NEAR(static_cast<double>(reader.frames()), 20.0 * 22050, 1.0);
    // Forward, backward, to the start, inside the first frame, near the end.
    // One frame off would differ by about 0.04 (330 Hz at 22050 Hz, 0.4 peak).
    for (std::int64_t at : {300000LL, 123457LL, 0LL, 700LL, 440000LL}) {
        // One reader serves all the seeks in turn, so each also starts from the state the previous
        // seek and read left behind.
        ASSERT_TRUE(reader.seek(at)) << at;
        std::vector<float> got;
        ASSERT_EQ(reader.read(got, 64), 64u) << at;
        for (std::size_t i = 0; i < got.size(); ++i)
            ASSERT_NEAR(got[i], whole[static_cast<std::size_t>(at) + i], 1e-4) << "frame " << at + i;
    }
}

TEST(AvDecoder, AFileCutShortIsAnErrorNotAShortRecording) {
    test::ScratchDir dir;
    const auto wav = dir / "tone.wav";
    test::write_wav(wav, test::make_sine(44100, 1, 10.0, 440.0, 0.5));
    const auto whole = dir / "whole.m4b";
    // The index first, so a cut file still opens and ends early.
    ASSERT_TRUE(ffmpeg({"-i", wav.string(), "-c:a", "aac", "-movflags", "+faststart", whole.string()}));
    const auto cut = dir / "cut.m4b";
    fs::copy_file(whole, cut);
    fs::resize_file(cut, fs::file_size(whole) / 2);
    SoundReader reader(cut.string());
    ASSERT_TRUE(reader.is_open()) << reader.error();
    std::vector<float> block;
    // The samples themselves don't matter here. The loop ends with 0 whether the file is complete
    // or broken off, so only error() can show the cut.
    while (reader.read(block, 65536) > 0) {
    }
    EXPECT_NE(reader.error(), "");

    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // reader opens it.
    std::ofstream(dir / "junk.m4a") << "not a recording at all";
    SoundReader junk((dir / "junk.m4a").string());
    EXPECT_FALSE(junk.is_open());
    EXPECT_NE(junk.error(), "");
}

}  // namespace
}  // namespace zv
