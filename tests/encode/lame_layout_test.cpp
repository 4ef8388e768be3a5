#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <numbers>

#include "encode/lame_layout.h"
#include "encode/mp3_attempts.h"
#include "support/support.h"

namespace zv {
namespace {

namespace fs = std::filesystem;
using test::ScratchDir;

// A chirp that never repeats, so that LAME has real work in every frame.
AudioBuffer chirp(int rate, int channels, std::int64_t frames) {
    AudioBuffer a;
    a.sample_rate = rate;
    a.channels = channels;
    a.samples.resize(static_cast<std::size_t>(frames * channels));
    for (std::int64_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        for (int c = 0; c < channels; ++c)
            a.samples[static_cast<std::size_t>(i * channels + c)] =
                static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * (200 + 40 * c) * t * (1 + t)));
    }
    return a;
}

// The real size of an encoding at `bitrate`, through the encoder's own path.
std::int64_t encoded_size(const fs::path& dir, int rate, int channels, std::int64_t frames, int bitrate,
                          std::optional<int> out_rate = std::nullopt) {
    const fs::path wav = dir / "in.wav", mp3 = dir / "out.mp3";
    test::write_wav(wav, chirp(rate, channels, frames));
    std::ofstream(mp3).close();  // attempts write into a file made beforehand
    AttemptResult r = _encode_once_lame({wav.string(), frames}, mp3.string(), bitrate, channels, out_rate);
    // Results the suspicious-size rule turns down still tell their size.
    if (!r.ok && r.error.rfind("MP3 veličina sumnjiva (", 0) == 0)
        return std::stoll(r.error.substr(std::string("MP3 veličina sumnjiva (").size()));
    EXPECT_TRUE(r.ok) << r.error;
    return r.size;
}

// Lengths around the points where one more sample of input adds a frame:
// the delay (576) plus the audio plus at least 576 samples of padding fill
// whole frames at the output rate.
std::vector<std::int64_t> lengths_around_frame_edges(const LameLayout& layout, int whole_frames) {
    const std::int64_t spf = layout.frame_samples;
    const double ratio = static_cast<double>(layout.in_rate) / layout.out_rate;
    // Output samples at which the frame count steps, mapped back to input.
    const auto edge = static_cast<std::int64_t>(std::llround((whole_frames * spf - 2 * 576) * ratio));
    std::vector<std::int64_t> lengths;
    for (std::int64_t d : {-1, 0, 1})
        if (edge + d > 0) lengths.push_back(edge + d);
    return lengths;
}

TEST(LameLayout, PredictedSizeIsTheRealSizeAcrossRatesChannelsBitratesAndLengths) {
    ScratchDir dir;
    const int rates[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};
    // At, between and beside the steps of the MPEG bitrate tables, and the
    // bitrates the 16 kbps stepping reaches from them.
    const int bitrates[] = {8, 24, 32, 40, 48, 56, 64, 80, 84, 96, 100, 112, 128, 144, 160, 192, 256, 320};
    int compared = 0;
    for (int rate : rates)
        for (int channels : {1, 2})
            for (int bitrate : bitrates) {
                auto layout = lame_layout_for(bitrate, rate, channels);
                if (!layout) continue;  // LAME refuses some pairs; the stepping then sees a failed attempt
                std::vector<std::int64_t> lengths = {1, 1152};
                for (int frames_out : {3, 12}) {
                    auto more = lengths_around_frame_edges(*layout, frames_out);
                    lengths.insert(lengths.end(), more.begin(), more.end());
                }
                for (std::int64_t frames : lengths) {
                    SCOPED_TRACE(testing::Message() << rate << " Hz, " << channels << " ch, " << bitrate
                                                    << " kbps (LAME " << layout->bitrate << " kbps at "
                                                    << layout->out_rate << " Hz), " << frames << " frames");
                    EXPECT_EQ(lame_output_bytes(*layout, frames), encoded_size(dir.path(), rate, channels, frames, bitrate));
                    ++compared;
                }
            }
    EXPECT_GT(compared, 1500);  // pairs LAME refuses are left out
}

TEST(LameLayout, PredictedSizeStaysExactWithTheOutputRateFixed) {
    ScratchDir dir;
    int compared = 0;
    for (int rate : {8000, 16000, 22050, 32000, 44100, 48000, 96000})
        for (int channels : {1, 2})
            for (int bitrate : {128, 192}) {
                auto layout = lame_layout_for(bitrate, rate, channels, 44100);
                ASSERT_TRUE(layout) << rate << " Hz, " << channels << " ch, " << bitrate << " kbps";
                EXPECT_EQ(layout->out_rate, 44100);
                EXPECT_EQ(layout->bitrate, bitrate);
                std::vector<std::int64_t> lengths = {1, 1152, 3 * static_cast<std::int64_t>(rate)};
                auto more = lengths_around_frame_edges(*layout, 12);
                lengths.insert(lengths.end(), more.begin(), more.end());
                for (std::int64_t frames : lengths) {
                    SCOPED_TRACE(testing::Message() << rate << " Hz, " << channels << " ch, " << bitrate << " kbps, "
                                                    << frames << " frames");
                    EXPECT_EQ(lame_output_bytes(*layout, frames),
                              encoded_size(dir.path(), rate, channels, frames, bitrate, 44100));
                    ++compared;
                }
            }
    EXPECT_EQ(compared, 7 * 2 * 2 * 6);
}

// Encoding an hour takes too long for a test. These sizes were measured once
// by encoding an hour of pink noise with the lame command at quality 2 (the
// same library, the same frame layout).
TEST(LameLayout, HourLongRecordingsHaveTheSizesMeasuredOnce) {
    struct Case { int rate, channels, bitrate; std::int64_t frames, bytes; } cases[] = {
        {8000, 1, 32, 28'800'000, 14'400'864},    // kept at 8 kHz
        {44100, 1, 48, 158'760'000, 21'600'432},  // resampled to 32 kHz
        {22050, 2, 40, 79'368'975, 17'998'200},   // resampled to 16 kHz; half a second short of an hour
    };
    for (const auto& c : cases) {
        auto layout = lame_layout_for(c.bitrate, c.rate, c.channels);
        ASSERT_TRUE(layout);
        EXPECT_EQ(lame_output_bytes(*layout, c.frames), c.bytes) << c.rate << " Hz";
    }
}

}  // namespace
}  // namespace zv
