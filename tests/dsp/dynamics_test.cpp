#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

#include "dsp/dynamics.h"
#include "reference.h"

namespace zv {
namespace {

using test::max_abs_diff;
using test::noise;
using test::reference_signal;

// A loud burst in the middle of quiet noise, so that some frames exceed the
// threshold and their neighbours do not.
std::vector<float> bursty(std::size_t n, unsigned seed) {
    auto x = noise(n, 0.2, seed);
    for (std::size_t i = n / 3; i < n / 2; ++i) x[i] *= 6.0f;
    return x;
}

TEST(Compressor, MatchesNumpyAcrossFrameLayouts) {
    // Lengths below one frame, between 1024 and 4096 (F = n) and above 4096,
    // including a short last frame.
    test::Reference ref;
    std::vector<std::vector<float>> outputs;
    // 3001: an odd frame length, whose first frame reaches one sample into the
    // stretch of the third.
    for (std::size_t n : {300u, 1024u, 2000u, 3001u, 4096u, 5000u, 20011u}) {
        const auto x = bursty(n, static_cast<unsigned>(n));
        outputs.push_back(simple_rms_compressor_array(x, 0.5, 3.0));
        ref.add("compressor", x, {"0.5", "3.0"});
    }
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        SCOPED_TRACE(outputs[i].size());
        EXPECT_LT(max_abs_diff(outputs[i], ref.signal(i)), 1e-6);
    }
}

TEST(Compressor, LatestExceedingFrameWinsWithoutSmoothing) {
    // 2000 samples: F = 2000, H = 1000, frames at 0 and 1000. The first frame
    // (everything) has RMS sqrt((0.01 + 1) / 2); the second (the loud half)
    // has RMS 1 and overwrites its half with its own gain.
    std::vector<float> x(2000, 0.1f);
    std::fill(x.begin() + 1000, x.end(), 1.0f);
    const double t = 0.5, r = 4.0;
    const double r0 = std::sqrt((0.01 + 1.0) / 2.0);
    const double g0 = (t + (r0 - t) / r) / r0;
    const double g1 = (t + (1.0 - t) / r) / 1.0;
    const auto y = simple_rms_compressor_array(x, t, r);
    EXPECT_NEAR(y[0], 0.1 * g0, 1e-6);
    EXPECT_NEAR(y[999], 0.1 * g0, 1e-6);
    EXPECT_NEAR(y[1000], g1, 1e-6);
    EXPECT_NEAR(y[1999], g1, 1e-6);
}

TEST(Compressor, FrameAtThresholdAndEmptyInputWriteNothing) {
    std::vector<float> x(3000, 0.5f);  // RMS exactly 0.5
    const auto y = simple_rms_compressor_array(x, 0.5, 3.0);
    EXPECT_EQ(y, x);
    EXPECT_TRUE(simple_rms_compressor_array(std::vector<float>{}, 0.5, 3.0).empty());
}

TEST(Compressor, ShortInputIsOneFrame) {
    // 300 samples: one frame of length 1024 covers everything.
    std::vector<float> x(300, 1.0f);
    const auto y = simple_rms_compressor_array(x, 0.9, 3.0);
    const double g = (0.9 + 0.1 / 3.0);
    for (float v : y) EXPECT_NEAR(v, g, 1e-6);
}

TEST(SoftLimiter, MatchesNumpyAndKeepsQuietChannels) {
    auto x = noise(5000, 0.3, 7);
    x[1234] = 1.2f;
    const auto y = apply_soft_limiter(x, 0.99);
    EXPECT_LT(max_abs_diff(y, reference_signal("limiter", x, {"0.99"})), 1e-6);
    // The loudest sample lands at about threshold * tanh(1).
    EXPECT_NEAR(y[1234], 0.99 * std::tanh(1.0), 1e-6);
    EXPECT_NEAR(y[1234], 0.75, 0.01);

    std::vector<float> at_threshold{0.2f, -0.75f, 0.5f};
    EXPECT_EQ(apply_soft_limiter(at_threshold, 0.75), at_threshold);
    EXPECT_TRUE(apply_soft_limiter(std::vector<float>{}, 0.99).empty());
}

TEST(Tanh, StaysWithinAFewUnitsInTheLastPlaceEverywhere) {
    // A sweep from -12 to 12 (7 values left over after the groups of four),
    // with the special points among them.
    std::vector<float> x;
    for (int i = -1200000; i <= 1200002; ++i) x.push_back(static_cast<float>(i) * 1e-5f);
    x.insert(x.end(), {0.0f, -0.0f, 1e-30f, 1e-6f, 40.0f, -1e5f});
    auto y = x;
    tanh_in_place(y, 1.02f, 0.5f);
    double worst = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        worst = std::max(worst, std::abs(y[i] - 0.5 * std::tanh(1.02f * x[i])));
        ASSERT_EQ(std::signbit(y[i]), std::signbit(x[i])) << x[i];
    }
    EXPECT_LT(worst, 1e-7);
}

}  // namespace
}  // namespace zv
