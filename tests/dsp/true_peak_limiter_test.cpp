/*
 * Holds the true-peak limiter to its ceiling as measured by `TruePeakMeter`, a different class
 * from the limiter. Signals whose crests lie between the samples go through `limit`, which feeds
 * the limiter block by block, and `meter_peak` then measures the result. The gain curve and the
 * oversampled peak are also tested alone, and the last test takes the file version from WAV to
 * WAV. Most tests use the default settings, so the -3.5 dB they expect is tied to those defaults.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "dsp/true_peak_limiter.h"
#include "encode/true_peak.h"
#include "platform/sound_file.h"
#include "reference.h"

namespace zv {
namespace {

using test::db;
using test::ScratchDir;

// A new meter for each call, since its peak covers all it has been given. `add` counts frames,
// hence the division by the channels.
double meter_peak(const std::vector<float>& interleaved, int channels, int rate) {
    TruePeakMeter meter(channels, rate);
    meter.add(interleaved.data(), interleaved.size() / static_cast<std::size_t>(channels));
    return meter.peak();
}

std::vector<float> limit(const std::vector<float>& x, int channels, int rate, std::size_t block,
                         const TruePeakLimiterSettings& s = {}) {
    TruePeakLimiter limiter(channels, rate, s);
    std::vector<float> out;
    // The step is in interleaved samples, so every push starts on a frame. With blocks of 1000
    // stereo frames it is 2000 samples, and the last push may be shorter.
    const std::size_t step = block * static_cast<std::size_t>(channels);
    for (std::size_t i = 0; i < x.size(); i += step) {
        limiter.push(std::span(x).subspan(i, std::min(step, x.size() - i)), out);
    }
    // The limiter holds samples back while it looks ahead; this call gives out the rest, without
    // which the output would be shorter than the input.
    limiter.finish(out);
    return out;
}

// Loud syllables whose peaks fall between the samples: a quarter-rate tone
// at 45 degrees puts every sample at 0.71 of its true peak.
std::vector<float> intersample_bursts(int rate, double seconds, int channels, double amplitude) {
    const auto n = static_cast<std::size_t>(seconds * rate);
    std::vector<float> x(n * static_cast<std::size_t>(channels));
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / rate;
        // The sine has a period of 0.4 s and its negative half is cut to zero, so bursts of 0.2 s
        // alternate with silences of 0.2 s in which the gain can recover.
        const double env = std::pow(std::max(0.0, std::sin(2 * std::numbers::pi * 2.5 * t)), 2);
        const double tone = std::sin(2 * std::numbers::pi * rate / 4.0 * t + std::numbers::pi / 4);
        const double voice = 0.5 * std::sin(2 * std::numbers::pi * 180.0 * t);
        for (int c = 0; c < channels; ++c) {
            // At amplitude 1 the first channel's true peak is 1 / 1.2 = 0.83, about -1.6 dB, above
            // the -3.5 dB ceiling. The second channel differs in shape, so the two do not need the
            // same gain at the same time.
            x[i * channels + c] = static_cast<float>(amplitude * env * (c == 0 ? tone : 0.5 * tone + voice) / 1.2);
        }
    }
    return x;
}

TEST(LimiterGains, NeverAboveTheNeedAndGlideOverTheLookahead) {
    struct Case {
        std::vector<double> needs;
        std::size_t lookahead;
    };
    std::vector<double> dip(40, 1.0);
    dip[20] = 0.5;
    std::vector<double> steps(60, 1.0);
    for (std::size_t i = 10; i < 30; ++i) steps[i] = 0.7;
    steps[35] = 0.4;
    // The last case has only 5 needs for a look-ahead of 16, so the whole signal lies inside one
    // look-ahead.
    const Case cases[] = {{dip, 4}, {dip, 1}, {steps, 8}, {std::vector<double>(5, 0.3), 16}};
    for (const auto& c : cases) {
        const auto g = limiter_gains(c.needs, c.lookahead, 0.05);
        ASSERT_EQ(g.size(), c.needs.size());
        const double lowest = *std::min_element(c.needs.begin(), c.needs.end());
        for (std::size_t i = 0; i < g.size(); ++i) {
            EXPECT_LE(g[i], c.needs[i] + 1e-12) << i;
            // Going down, no step larger than the look-ahead's share.
            if (i > 0) {
                // For the dip to 0.5 with a look-ahead of 4 a step may be at most 0.5 / 4 = 0.125:
                // 1 at index 16, then 0.875, 0.75, 0.625 and 0.5 at index 20.
                EXPECT_GE(g[i], g[i - 1] - (1.0 - lowest) / static_cast<double>(c.lookahead) - 1e-12) << i;
            }
        }
    }
    // Far from the dip the gain is 1; it starts down one look-ahead before.
    const auto g = limiter_gains(dip, 4, 0.05);
    EXPECT_EQ(g[15], 1.0);
    EXPECT_EQ(g[16], 1.0);
    EXPECT_LT(g[17], 1.0);
    EXPECT_GT(g[25], g[21]);  // released
}

TEST(OversampledPeak, AgreesWithTheTruePeakMeter) {
    for (double phase : {0.0, std::numbers::pi / 4, 1.0}) {
        std::vector<float> x(4410);
        for (std::size_t i = 0; i < x.size(); ++i) {
            // At 9000 Hz a period is 4.9 samples, so the crests fall at changing places between
            // the samples and the largest sample alone understates the peak.
            x[i] = static_cast<float>(0.8 * std::sin(2 * std::numbers::pi * 9000.0 * i / 44100.0 + phase));
        }
        SCOPED_TRACE(phase);
        EXPECT_NEAR(db(oversampled_peak(x)), db(meter_peak(x, 1, 44100)), 0.05);
    }
}

TEST(TruePeakLimiter, HoldsTheCeilingBetweenTheSamples) {
    for (int channels : {1, 2}) {
        SCOPED_TRACE(channels);
        const auto x = intersample_bursts(44100, 2.0, channels, 1.0);
        ASSERT_GT(db(meter_peak(x, channels, 44100)), -2.0);
        const auto y = limit(x, channels, 44100, 1000);
        ASSERT_EQ(y.size(), x.size());
        EXPECT_LE(db(meter_peak(y, channels, 44100)), -3.5 + 0.05);
        EXPECT_GT(db(meter_peak(y, channels, 44100)), -4.5);  // limited, not squashed
        if (channels == 2) {
            // One gain for both channels: their ratio stays.
            for (std::size_t i = 0; i < y.size(); i += 2) {
                // Quiet samples are left out, because the ratio of output to input is unreliable
                // near zero.
                if (std::abs(x[i]) > 0.05f && std::abs(x[i + 1]) > 0.05f) {
                    ASSERT_NEAR(y[i] / x[i], y[i + 1] / x[i + 1], 1e-4) << i;
                }
            }
        }
    }
}

TEST(TruePeakLimiter, LeavesQuietAudioAloneAndStreamsTheSame) {
    const auto quiet = intersample_bursts(48000, 1.0, 2, 0.5);  // true peak near -6 dBTP
    // Exact equality: below the ceiling the samples come back bit for bit, with no filtering or
    // rounding left on them.
    EXPECT_EQ(limit(quiet, 2, 48000, 333), quiet);

    const auto loud = intersample_bursts(22050, 1.5, 1, 1.0);
    const auto whole = limit(loud, 1, 22050, loud.size());
    for (std::size_t block : {std::size_t{1}, std::size_t{97}, std::size_t{4096}}) {
        EXPECT_EQ(limit(loud, 1, 22050, block), whole) << block;
    }
    // Shorter than the look-ahead.
    const std::vector<float> tiny{0.9f, -0.9f, 0.9f};
    const auto y = limit(tiny, 1, 44100, 2);
    ASSERT_EQ(y.size(), tiny.size());
    // -3.5 dB is a factor of 0.668; the 0.001 allows for the peak estimate.
    EXPECT_LE(oversampled_peak(y), std::pow(10.0, -3.5 / 20.0) + 1e-3);
}

TEST(TruePeakLimiter, LimitsAFile) {
    ScratchDir dir;
    AudioBuffer in{44100, 2, intersample_bursts(44100, 3.0, 2, 1.0)};
    test::write_wav(dir / "in.wav", in);
    ASSERT_TRUE(true_peak_limit((dir / "in.wav").string(), (dir / "out.wav").string(), {}, 10000).ok);
    AudioBuffer out;
    ASSERT_TRUE(read_audio((dir / "out.wav").string(), out));
    EXPECT_EQ(out.frames(), in.frames());
    EXPECT_LE(db(meter_peak(out.samples, 2, 44100)), -3.5 + 0.05);

    test::write_wav(dir / "empty.wav", AudioBuffer{44100, 1, {}});
    // The message is compared word for word, so a change of its wording breaks this check.
    EXPECT_EQ(true_peak_limit((dir / "empty.wav").string(), (dir / "out2.wav").string()).message, "prazan fajl");
    EXPECT_FALSE(true_peak_limit((dir / "missing.wav").string(), (dir / "out3.wav").string()).ok);
}

}  // namespace
}  // namespace zv
