#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

#include "dsp/adaptive_denoise.h"
#include "platform/sound_file.h"
#include "reference.h"

namespace zv {
namespace {

using test::max_abs_diff;
using test::ScratchDir;

// Two steps of 16-bit audio: how far the enhancer may stray from the float64
// reference (single-precision FFTs, the exponential integral by series and
// rational approximation).
constexpr double TOLERANCE = 2.0 / 32768.0;

// A voice-like signal over noise: voiced syllables with harmonics, a pause
// every few seconds, a hiss and a little hum; starts with noise alone only
// when `lead` is set.
std::vector<float> noisy_voice(int rate, double seconds, unsigned seed, double noise_level = 0.01) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> hiss(0.0, noise_level);
    const auto n = static_cast<std::size_t>(seconds * rate);
    std::vector<float> x(n);
    double phase = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / rate;
        phase += 2 * std::numbers::pi * (120.0 + 30.0 * std::sin(0.9 * t)) / rate;
        const double syllable = std::pow(std::max(0.0, std::sin(2 * std::numbers::pi * 3.1 * t)), 2);
        const double phrase = std::fmod(t + 0.7, 3.0) < 2.2 ? 1.0 : 0.0;
        const double voice = 0.15 * syllable * phrase *
                             (std::sin(phase) + 0.5 * std::sin(3 * phase) + 0.25 * std::sin(7 * phase));
        x[i] = static_cast<float>(voice + hiss(rng) + 0.003 * std::sin(2 * std::numbers::pi * 50.0 * t));
    }
    return x;
}

std::vector<float> read_channel(const test::fs::path& path, int& rate, double max_seconds) {
    AudioBuffer a;
    if (!read_audio(path.string(), a)) return {};
    rate = a.sample_rate;
    const std::size_t n = std::min(a.frames(), static_cast<std::size_t>(max_seconds * rate));
    std::vector<float> x(n);
    for (std::size_t i = 0; i < n; ++i) x[i] = a.at(i, 0);
    return x;
}

TEST(AdaptiveDenoise, FrameSizeFollowsTheRate) {
    EXPECT_EQ(adaptive_frame_size(8000), 256u);
    EXPECT_EQ(adaptive_frame_size(16000), 512u);
    EXPECT_EQ(adaptive_frame_size(22050), 768u);
    EXPECT_EQ(adaptive_frame_size(44100), 1536u);
    EXPECT_EQ(adaptive_frame_size(48000), 1536u);
}

TEST(AdaptiveDenoise, MatchesTheReferenceAtEveryRateAndStrength) {
    struct Case {
        std::string name;
        int rate;
        std::vector<float> x;
    };
    std::vector<Case> cases;
    // Real recordings: a radio link with hum and noise, and a narrator with
    // background noise.
    for (const char* file : {"codec2_vk5qi.wav", "librivox_sense_concat_16k.wav"}) {
        int rate = 0;
        auto x = read_channel(test::shared_fixtures_dir() / file, rate, 8.0);
        if (!x.empty()) cases.push_back({file, rate, std::move(x)});
    }
    ASSERT_EQ(cases.size(), 2u) << "the shared recordings are missing";
    cases.push_back({"voice 22.05 kHz", 22050, noisy_voice(22050, 5.0, 3)});
    // Half a second of digital silence first, and a length off the hop grid.
    auto lead = noisy_voice(44100, 4.0, 4, 0.02);
    std::fill(lead.begin(), lead.begin() + 22050, 0.0f);
    lead.resize(lead.size() - 101);
    cases.push_back({"voice 44.1 kHz after silence", 44100, std::move(lead)});

    test::Reference ref;
    std::vector<std::vector<float>> outputs;
    std::vector<std::string> names;
    for (const auto& c : cases) {
        for (int strength : {50, 100}) {
            outputs.push_back(adaptive_denoise_channel(c.x, c.rate, strength / 100.0));
            ref.add("adaptive", c.x, {std::to_string(c.rate), std::to_string(strength)});
            names.push_back(c.name + ", strength " + std::to_string(strength));
        }
    }
    double worst = 0.0;
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        SCOPED_TRACE(names[i]);
        const double d = max_abs_diff(outputs[i], ref.signal(i));
        EXPECT_LT(d, TOLERANCE);
        worst = std::max(worst, d);
    }
    RecordProperty("largest_difference_in_16bit_steps", std::to_string(worst * 32768.0));
}

TEST(AdaptiveDenoise, StrengthZeroAndShortChannelsPassUnchanged) {
    const auto x = noisy_voice(16000, 2.0, 5);
    EXPECT_EQ(adaptive_denoise_channel(x, 16000, 0.0), x);
    const std::vector<float> short_one(x.begin(), x.begin() + 511);  // one sample short of a frame
    EXPECT_EQ(adaptive_denoise_channel(short_one, 16000, 1.0), short_one);
    const std::vector<float> one_frame(x.begin(), x.begin() + 512);
    EXPECT_NE(adaptive_denoise_channel(one_frame, 16000, 1.0), one_frame);
}

// Longer than the 30 seconds of the initial estimate, so the start is read
// apart from the rest; blocks of odd sizes give the same samples as the
// channel pushed whole.
TEST(AdaptiveDenoise, SameOutputWholeAndInBlocks) {
    const int rate = 8000;
    const auto x = noisy_voice(rate, 34.0, 6);
    const auto whole = adaptive_denoise_channel(x, rate, 0.8);
    ASSERT_EQ(whole.size(), x.size());

    const std::size_t head = adaptive_head_samples(rate);
    ASSERT_LT(head, x.size());
    for (std::size_t block : {std::size_t{1}, std::size_t{333}, std::size_t{4096}}) {
        SCOPED_TRACE(block);
        AdaptiveDenoiser d(rate, 0.8, adaptive_initial_noise(std::span(x).first(head), false, rate));
        std::vector<float> out;
        for (std::size_t i = 0; i < x.size(); i += block) {
            d.push(std::span(x).subspan(i, std::min(block, x.size() - i)), out);
        }
        d.finish(out);
        EXPECT_EQ(out, whole);
    }

    // The file-level stage, stereo with different noise on each side.
    ScratchDir dir;
    AudioBuffer stereo{rate, 2, {}};
    const auto right = noisy_voice(rate, 34.0, 7, 0.02);
    for (std::size_t i = 0; i < x.size(); ++i) {
        stereo.samples.push_back(x[i]);
        stereo.samples.push_back(right[i]);
    }
    test::write_wav(dir / "in.wav", stereo);
    ASSERT_TRUE(adaptive_denoise((dir / "in.wav").string(), (dir / "out.wav").string(), 0.8, 5000).ok);
    AudioBuffer in, out;
    ASSERT_TRUE(read_audio((dir / "in.wav").string(), in));
    ASSERT_TRUE(read_audio((dir / "out.wav").string(), out));
    ASSERT_EQ(out.frames(), in.frames());
    ASSERT_EQ(out.channels, 2);
    for (int c = 0; c < 2; ++c) {
        std::vector<float> channel(in.frames()), got(in.frames());
        for (std::size_t i = 0; i < in.frames(); ++i) {
            channel[i] = in.at(i, c);
            got[i] = out.at(i, c);
        }
        const auto expected = adaptive_denoise_channel(channel, rate, 0.8);
        // The file holds 16-bit samples: a step of rounding.
        EXPECT_LE(max_abs_diff(got, expected), 1.0 / 32768.0 + 1e-9) << "channel " << c;
    }
}

TEST(AdaptiveDenoise, FileFailuresAreReported) {
    ScratchDir dir;
    EXPECT_FALSE(adaptive_denoise((dir / "missing.wav").string(), (dir / "out.wav").string(), 0.5).ok);
    test::write_wav(dir / "empty.wav", AudioBuffer{16000, 1, {}});
    const auto r = adaptive_denoise((dir / "empty.wav").string(), (dir / "out.wav").string(), 0.5);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message, "prazan fajl");
}

}  // namespace
}  // namespace zv
