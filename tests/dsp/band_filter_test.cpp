/*
 * Checks the band filter design and the zero-phase filtering against a reference queried by names
 * such as butter and sosfiltfilt. The tests queue requests with reference.add and read the answers
 * by position, so the queueing and checking loops must visit rates and bands in the same order. A
 * designed cascade goes into sosfiltfilt as doubles, or into sosfiltfilt_mix, which filters float
 * samples in place and weights each cascade's output. The remaining cases pin the limits: edges at
 * the Nyquist frequency, open bands and inputs too short to pad.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "dsp/butterworth.h"
#include "dsp/zero_phase.h"
#include "reference.h"

namespace zv {
namespace {


// An absent edge leaves that side open: only high set means a low-pass, only low set a high-pass.
// sections is the expected number of biquads: order 4 gives 2, and a band-pass doubles the order
// to 8, hence 4.
struct BandCase {
    const char* name;
    std::optional<double> low;
    std::optional<double> high;
    std::size_t sections;
};

const BandCase kBands[] = {
    {"low", std::nullopt, 200.0, 2},
    {"mid", 200.0, 3000.0, 4},
    {"high", 3000.0, std::nullopt, 2},
};

std::string edge_text(std::optional<double> v) { return v ? std::to_string(*v) : "none"; }

const int kRates[] = {8000, 16000, 22050, 44100, 48000};

std::vector<std::string> band_params(int sr, const BandCase& band) {
    return {std::to_string(sr), edge_text(band.low), edge_text(band.high)};
}

TEST(BandDesign, MatchesScipyButterSectionsAtEveryRate) {
    test::Reference reference;
    for (int sr : kRates) {
        for (const auto& band : kBands) {
            auto params = band_params(sr, band);
            params.push_back("4");
            reference.add("butter", {}, params);
        }
    }
    std::size_t request = 0;
    for (int sr : kRates) {
        for (const auto& band : kBands) {
            SCOPED_TRACE(std::string(band.name) + " @ " + std::to_string(sr));
            const auto sos = _design_band_sos(sr, {band.low, band.high});
            ASSERT_TRUE(sos);
            ASSERT_EQ(sos->size(), band.sections);
            const auto& ref = reference.answers().at(request++);
            ASSERT_EQ(ref.size(), band.sections);
            for (std::size_t i = 0; i < band.sections; ++i) {
                for (int j = 0; j < 3; ++j) {
                    // Numerator coefficients above 1 are held to a relative tolerance, smaller
                    // ones to an absolute 1e-9. A reference row holds three b values and then
                    // three a values, hence the 3 + j.
                    const double scale = std::max(1.0, std::abs(ref[i][j].get<double>()));
                    EXPECT_NEAR((*sos)[i].b[j], ref[i][j].get<double>(), 1e-9 * scale) << i << "," << j;
                    EXPECT_NEAR((*sos)[i].a[j], ref[i][3 + j].get<double>(), 1e-9) << i << "," << j;
                }
            }
        }
    }
}

TEST(BandDesign, OddOrderAndOpenBand) {
    // With both edges open there is no filter to design, and the result is empty instead of an
    // exception.
    EXPECT_FALSE(_design_band_sos(44100, {}));
    const auto sos = _design_band_sos(44100, {std::nullopt, 1000.0}, 3);
    ASSERT_TRUE(sos);
    test::Reference reference;
    reference.add("butter", {}, {"44100", "none", "1000", "3"});
    const auto ref = reference.answers().at(0);
    ASSERT_EQ(sos->size(), ref.size());
    for (std::size_t i = 0; i < ref.size(); ++i) {
        for (int j = 0; j < 3; ++j) {
            EXPECT_NEAR((*sos)[i].b[j], ref[i][j].get<double>(), 1e-12);
            EXPECT_NEAR((*sos)[i].a[j], ref[i][3 + j].get<double>(), 1e-12);
        }
    }
}

TEST(BandDesign, EdgeAtOrAboveNyquistFails) {
    // At 6 kHz the 3000 Hz edge is the Nyquist frequency itself.
    EXPECT_THROW(_design_band_sos(6000, {200.0, 3000.0}), std::invalid_argument);
    // 3000 Hz fails as a low edge too, and at 5000 Hz it lies above the limit of 2500. A 200 Hz
    // low-pass still works at 6000 Hz, so the rate alone is no ground for refusal. An explicit
    // edge of 0 throws, unlike an absent one.
    EXPECT_THROW(_design_band_sos(6000, {3000.0, std::nullopt}), std::invalid_argument);
    EXPECT_THROW(_design_band_sos(5000, {200.0, 3000.0}), std::invalid_argument);
    EXPECT_NO_THROW(_design_band_sos(6000, {std::nullopt, 200.0}));
    EXPECT_THROW(_design_band_sos(44100, {0.0, std::nullopt}), std::invalid_argument);
}

TEST(ZeroPhase, MatchesScipySosfiltfiltIncludingEdges) {
    // Noise with an offset and a step, so that both edges start far from zero.
    auto x = test::noise(3000, 0.2, 11);
    for (std::size_t i = 0; i < x.size(); ++i) x[i] += i < 1500 ? 0.4f : -0.3f;
    test::Reference reference;
    for (int sr : kRates) {
        for (const auto& band : kBands) reference.add("sosfiltfilt", x, band_params(sr, band));
    }
    std::size_t request = 0;
    for (int sr : kRates) {
        for (const auto& band : kBands) {
            SCOPED_TRACE(std::string(band.name) + " @ " + std::to_string(sr));
            const auto sos = _design_band_sos(sr, {band.low, band.high});
            std::vector<double> xd(x.begin(), x.end());
            const auto y = sosfiltfilt(*sos, xd);
            const auto ref = reference.signal(request++);
            EXPECT_LT(test::max_abs_diff(y, ref), 1e-9);

            // The single-precision form used by the equaliser.
            auto y1 = x;
            std::vector<float> scratch;
            const double two = 2.0;
            // A bank of one cascade with weight 2 doubles the output, and halving it must give the
            // reference back, so an ignored weight would show. y1 is both input and output.
            sosfiltfilt_mix(std::span(&*sos, 1), std::span(&two, 1), y1.data(), y1.size(), 1, scratch);
            for (auto& v : y1) v *= 0.5f;
            EXPECT_LT(test::max_abs_diff(y1, ref), 2e-6);
        }
    }
}

TEST(ZeroPhase, BankOnAStridedChannelAndTooShortInput) {
    const auto sos = *_design_band_sos(44100, {200.0, 3000.0});
    // Four sections give 3 * (2 * 4 + 1) = 27 samples of padding, and the input must be longer: 27
    // samples throw below, 28 pass. The two-section low-pass has 3 * (2 * 2 + 1) = 15, so it takes
    // 16.
    ASSERT_EQ(zero_phase_edge(sos), 27u);
    auto mono = test::noise(500, 0.3, 5);
    std::vector<float> stereo(1000);
    for (std::size_t i = 0; i < 500; ++i) {
        stereo[2 * i] = 9.0f;
        stereo[2 * i + 1] = mono[i];
    }
    // The equaliser's bank on one channel of an interleaved pair, in place,
    // equals the weighted sum of the three filters; the other channel stays.
    const auto lp = *_design_band_sos(44100, {std::nullopt, 200.0});
    const auto hp = *_design_band_sos(44100, {3000.0, std::nullopt});
    const SosCascade bank[] = {lp, sos, hp};
    const double weights[] = {0.7, 1.3, 1.1};
    std::vector<float> scratch;
    // Starting one float in with a stride of 2 addresses the odd indices, the right channel. The
    // exact check of 9.0 on the even ones finds a stray write.
    sosfiltfilt_mix(bank, weights, stereo.data() + 1, 500, 2, scratch);
    std::vector<double> md(mono.begin(), mono.end());
    const auto yl = sosfiltfilt(lp, md), ym = sosfiltfilt(sos, md), yh = sosfiltfilt(hp, md);
    for (std::size_t i = 0; i < 500; ++i) {
        ASSERT_EQ(stereo[2 * i], 9.0f);
        ASSERT_NEAR(stereo[2 * i + 1], 0.7 * yl[i] + 1.3 * ym[i] + 1.1 * yh[i], 2e-6) << i;
    }
    // A bank of another shape goes one cascade at a time, to the same result.
    const auto odd = *_design_band_sos(44100, {std::nullopt, 1000.0}, 3);
    const SosCascade bank3[] = {odd, lp};
    const double w3[] = {0.5, 2.0};
    auto m3 = mono;
    sosfiltfilt_mix(bank3, w3, m3.data(), 500, 1, scratch);
    const auto yo = sosfiltfilt(odd, md);
    for (std::size_t i = 0; i < 500; ++i) ASSERT_NEAR(m3[i], 0.5 * yo[i] + 2.0 * yl[i], 4e-6) << i;

    EXPECT_THROW(sosfiltfilt(sos, std::vector<double>(27, 0.1)), std::invalid_argument);
    EXPECT_NO_THROW(sosfiltfilt(sos, std::vector<double>(28, 0.1)));
    // The cascade with the widest edge decides: lp alone would accept 27 samples, the band-pass
    // beside it does not.
    std::vector<float> short_channel(27, 0.1f);
    EXPECT_THROW(sosfiltfilt_mix(bank, weights, short_channel.data(), 27, 1, scratch), std::invalid_argument);
    EXPECT_THROW(sosfiltfilt(lp, std::vector<double>(15, 0.1)), std::invalid_argument);
    EXPECT_NO_THROW(sosfiltfilt(lp, std::vector<double>(16, 0.1)));
}

TEST(ZeroPhase, ConstantPassesWithoutTransient) {
    const auto lp = *_design_band_sos(16000, {std::nullopt, 200.0});
    // A low-pass has unit gain at zero frequency. Without matching padding and starting state the
    // output would climb towards 0.25 at the ends instead of holding it.
    const auto y = sosfiltfilt(lp, std::vector<double>(200, 0.25));
    for (double v : y) EXPECT_NEAR(v, 0.25, 1e-12);
}

}  // namespace
}  // namespace zv
