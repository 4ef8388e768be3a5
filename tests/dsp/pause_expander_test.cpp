#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

#include "dsp/pause_expander.h"
#include "platform/sound_file.h"
#include "reference.h"

namespace zv {
namespace {

using test::ScratchDir;

double rms_db(const std::vector<float>& x, std::size_t from, std::size_t to, int channels) {
    double s = 0.0;
    for (std::size_t i = from * channels; i < to * channels; ++i) s += static_cast<double>(x[i]) * x[i];
    return 10.0 * std::log10(s / static_cast<double>((to - from) * channels) + 1e-30);
}

// Phrases of `speech` seconds and pauses of `pause` seconds over steady
// noise at `noise_db` dBFS RMS; the phrases are voiced syllables.
struct Chapter {
    std::vector<float> samples;  // interleaved
    std::vector<std::pair<std::size_t, std::size_t>> phrases, pauses;  // frames [from, to)
};

Chapter spoken_chapter(int rate, int channels, double noise_db, int phrases, double speech = 1.2, double pause = 1.6) {
    Chapter c;
    std::mt19937 rng(5);
    std::normal_distribution<double> noise(0.0, std::pow(10.0, noise_db / 20.0));
    std::size_t pos = 0;
    const auto pause_n = static_cast<std::size_t>(pause * rate), speech_n = static_cast<std::size_t>(speech * rate);
    for (int p = 0; p <= phrases; ++p) {
        c.pauses.emplace_back(pos, pos + pause_n);
        for (std::size_t i = 0; i < pause_n; ++i, ++pos) {
            for (int ch = 0; ch < channels; ++ch) c.samples.push_back(static_cast<float>(noise(rng)));
        }
        if (p == phrases) break;
        c.phrases.emplace_back(pos, pos + speech_n);
        for (std::size_t i = 0; i < speech_n; ++i, ++pos) {
            const double t = static_cast<double>(i) / rate;
            const double syllable = 0.3 + 0.7 * std::pow(std::sin(std::numbers::pi * 4.0 * t), 2);
            const double ramp = std::min({1.0, t / 0.02, (speech - t) / 0.02});  // 20 ms onset and end
            const double v = 0.2 * syllable * ramp * std::sin(2 * std::numbers::pi * 150.0 * t);
            for (int ch = 0; ch < channels; ++ch) c.samples.push_back(static_cast<float>(v + noise(rng)));
        }
    }
    return c;
}

std::vector<float> expand(const std::vector<float>& x, int channels, int rate, double floor_db, std::size_t block) {
    PauseExpander e(channels, rate, floor_db);
    std::vector<float> out;
    const std::size_t step = block * static_cast<std::size_t>(channels);
    for (std::size_t i = 0; i < x.size(); i += step) e.push(std::span(x).subspan(i, std::min(step, x.size() - i)), out);
    e.finish(out);
    return out;
}

TEST(LevelHistogram, GivesPercentilesInTenthsOfADecibel) {
    LevelHistogram h;
    EXPECT_EQ(h.percentile(0.1), -120.0);
    for (int i = 0; i < 90; ++i) h.add(-20.0);
    for (int i = 0; i < 10; ++i) h.add(-50.04);
    h.add(-200.0);  // digital silence is not counted
    EXPECT_NEAR(h.percentile(0.1), -50.0, 1e-9);
    EXPECT_NEAR(h.percentile(0.5), -20.0, 1e-9);
}

TEST(PauseCuts, SpeechAndItsHoldAreNeverCut) {
    // 10 ms frames, floor -50 dB: speech above -42 dB, 300 ms (30 frames) of hold.
    std::vector<double> levels(60, -50.0);
    levels[5] = -30.0;
    levels[50] = -43.0;  // within 8 dB of the floor: a pause frame, louder than the rest
    const auto cuts = pause_cuts(levels, -50.0, 0.01, {});
    for (std::size_t i = 0; i < cuts.size(); ++i) {
        SCOPED_TRACE(i);
        if (i >= 5 && i <= 35) {
            EXPECT_EQ(cuts[i], 0.0);
        } else if (i < 50) {
            EXPECT_NEAR(cuts[i], 15.0, 1e-9);  // the pauses, -50, down to -65
        } else {
            EXPECT_GT(cuts[i], 15.0);  // the louder frame raises the pauses' level a little
            EXPECT_LT(cuts[i], 16.0);
        }
    }
    PauseExpanderSettings s;
    s.max_cut_db = 10.0;
    EXPECT_DOUBLE_EQ(pause_cuts(levels, -50.0, 0.01, s)[0], 10.0);
    // Room tone already below the target is not raised.
    EXPECT_EQ(pause_cuts(std::vector<double>(20, -80.0), -80.0, 0.01, {}), std::vector<double>(20, 0.0));
}

TEST(PauseExpander, LowersPausesTowardTheTargetAndLeavesSpeech) {
    for (int channels : {1, 2}) {
        for (double noise_db : {-45.0, -55.0}) {
            SCOPED_TRACE(std::to_string(channels) + " channels, noise " + std::to_string(noise_db));
            const int rate = 44100;
            const auto c = spoken_chapter(rate, channels, noise_db, 4);
            ScratchDir dir;
            test::write_wav(dir / "in.wav", AudioBuffer{rate, channels, c.samples});
            ASSERT_TRUE(expand_pauses((dir / "in.wav").string(), (dir / "out.wav").string(), {}, 30000).ok);
            AudioBuffer in, out;
            ASSERT_TRUE(read_audio((dir / "in.wav").string(), in));
            ASSERT_TRUE(read_audio((dir / "out.wav").string(), out));
            ASSERT_EQ(out.samples.size(), in.samples.size());
            for (const auto& [from, to] : c.phrases) {
                // Every sample of a phrase is the input's.
                for (std::size_t i = from * channels; i < to * channels; ++i) ASSERT_EQ(out.samples[i], in.samples[i]) << i;
            }
            // The middle of each inner pause (after the fade) sits near the target,
            // and no stretch of a pause is digital silence.
            for (std::size_t p = 1; p + 1 < c.pauses.size(); ++p) {
                const auto [from, to] = c.pauses[p];
                const double level = rms_db(out.samples, from + rate * 3 / 4, to - rate / 10, channels);
                EXPECT_NEAR(level, -65.0, 2.5) << "pause " << p;
                for (std::size_t s = from; s + rate / 20 <= to; s += rate / 20) {
                    EXPECT_GT(rms_db(out.samples, s, s + rate / 20, channels), -80.0) << "pause " << p << " at " << s;
                }
            }
        }
    }
}

TEST(PauseExpander, QuietRoomToneStaysAndBlocksGiveTheSameSamples) {
    const int rate = 16000;
    const auto quiet = spoken_chapter(rate, 1, -75.0, 2);
    EXPECT_EQ(expand(quiet.samples, 1, rate, -75.0, 4096), quiet.samples);

    const auto c = spoken_chapter(rate, 2, -48.0, 3);
    const auto whole = expand(c.samples, 2, rate, -48.0, c.samples.size());
    ASSERT_EQ(whole.size(), c.samples.size());
    for (std::size_t block : {std::size_t{1}, std::size_t{100}, std::size_t{7777}}) {
        EXPECT_EQ(expand(c.samples, 2, rate, -48.0, block), whole) << block;
    }
}

}  // namespace
}  // namespace zv
