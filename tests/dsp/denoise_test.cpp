/*
 * Compares three channel denoisers (spectral gating, median spectrogram and Wiener) with reference
 * results, then checks the file functions and the stage built on them. A channel function maps one
 * float vector to another; a file function reads a WAV, filters its channels separately and writes
 * a WAV. adaptive_hybrid_denoise picks a method by mode and SNR, and the tests recognise its
 * choice by comparing output bytes with those of each method run alone. The stage tests extend the
 * file fixture with settings, logs and a workspace.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <numbers>

#include "analysis/scan.h"
#include "dsp/denoise.h"
#include "dsp/fft.h"
#include "dsp/spectral_denoise.h"
#include "dsp/wiener.h"
#include "localisation/texts.h"
#include "reference.h"
#include "stage_run.h"

namespace zv {
namespace {

using test::max_abs_diff;
using test::ScratchDir;

// Noise alone for the first `quiet` samples (the noise profile), then a
// tone with a slow swell over the same noise.
std::vector<float> noisy_tone(std::size_t n, std::size_t quiet, unsigned seed, double tone = 0.3) {
    auto x = test::noise(n, 0.02, seed);
    for (std::size_t i = quiet; i < n; ++i) {
        // The envelope swings between 0 and 1 over about 9000 samples (2 * pi / 0.0007), so longer
        // signals contain both loud and nearly silent stretches of the tone. The tone is 440 Hz at
        // a rate of 16 kHz.
        const double env = 0.5 + 0.5 * std::sin(i * 0.0007);
        x[i] += static_cast<float>(tone * env * std::sin(2 * std::numbers::pi * 440.0 * i / 16000.0));
    }
    return x;
}

TEST(HannWindow, IsSymmetricWithZeroEnds) {
    const auto w = hann_window(1024);
    EXPECT_EQ(w.front(), 0.0f);
    EXPECT_NEAR(w.back(), 0.0f, 1e-7);
    // With 1024 points the middle falls between 511 and 512, so these two must be equal. A
    // periodic window would have its single maximum at 512 and fail here.
    EXPECT_NEAR(w[511], w[512], 1e-7);
    // The usual formula divides by n - 1, which is 0 for a single point; the window is then 1.
    EXPECT_EQ(hann_window(1), std::vector<float>{1.0f});
}

TEST(SpectralGate, MatchesNumpyForEveryNoiseProfileSize) {
    // Frames after padding: 1 (M = 1), 5 (M = 1), 17 (M = 4, even: mean of
    // the middle two), 45 (M = 8).
    struct Case {
        std::size_t n;
        double strength;
    };
    const Case cases[] = {{769, 0.5}, {2000, 1.0}, {5000, 0.5}, {12000, 0.8}};
    test::Reference ref;
    std::vector<std::vector<float>> outputs;
    for (const auto& c : cases) {
        // The first fifth is noise alone, for example 1000 of 5000 samples, which gives the gate a
        // stretch to learn the noise from. The length doubles as the seed, so the cases differ in
        // their noise.
        const auto x = noisy_tone(c.n, c.n / 5, static_cast<unsigned>(c.n));
        outputs.push_back(spectral_gate_channel(x, c.strength));
        ref.add("spectral", x, {std::to_string(c.strength)});
    }
    // Answers come back in the order of the requests, so index i names the same case in cases,
    // outputs and ref.
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        SCOPED_TRACE(cases[i].n);
        EXPECT_LT(max_abs_diff(outputs[i], ref.signal(i)), 2e-6);
    }
}

TEST(MedianSpectrogram, MatchesNumpyAndLeavesTheFirstFrameToTheInput) {
    struct Case {
        std::size_t n;
        double strength;
    };
    // 1024 is the shortest length this method processes. The check after the loop relies on the
    // third case having strength 0.5: there the filtered part adds nothing to the first 256
    // samples, which leaves 1 - 0.5 = 0.5 of the input.
    const Case cases[] = {{1024, 1.0}, {1300, 0.4}, {6000, 0.5}, {12345, 1.0}};
    test::Reference ref;
    std::vector<std::vector<float>> inputs, outputs;
    for (const auto& c : cases) {
        inputs.push_back(noisy_tone(c.n, 0, static_cast<unsigned>(c.n)));
        outputs.push_back(median_spectrogram_channel(inputs.back(), c.strength));
        ref.add("median", inputs.back(), {std::to_string(c.strength)});
    }
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        SCOPED_TRACE(cases[i].n);
        EXPECT_LT(max_abs_diff(outputs[i], ref.signal(i)), 2e-6);
    }
    // Strength below 1: the first 256 samples are (1 - strength) x.
    for (std::size_t k = 0; k < 256; ++k) ASSERT_NEAR(outputs[2][k], 0.5 * inputs[2][k], 1e-7);
}

TEST(Wiener, WindowFollowsTheRateAndMatchesReferences) {
    // The lengths fit one sample per 800 Hz, rounded down: 44100 / 800 = 55.1 gives 55 and 8000 /
    // 800 gives 10. At 1000 Hz that would be 1, and the lower limit of 3 applies.
    EXPECT_EQ(wiener_window(44100), 55u);
    EXPECT_EQ(wiener_window(48000), 60u);
    EXPECT_EQ(wiener_window(8000), 10u);
    EXPECT_EQ(wiener_window(1000), 3u);

    const auto x = noisy_tone(20000, 3000, 9);
    test::Reference ref;
    ref.add("wiener", x, {"0.7", "44100"});
    ref.add("wiener", x, {"0.7", "48000"});
    ref.add("scipy_wiener", x, {"55"});
    EXPECT_LT(max_abs_diff(wiener_channel(x, 55, 0.7), ref.signal(0)), 1e-6);
    // An even window such as 60 has no centre sample, so its alignment is a matter of convention;
    // it is compared only with the reference that takes the rate.
    EXPECT_LT(max_abs_diff(wiener_channel(x, 60, 0.7), ref.signal(1)), 1e-6);
    // For an odd window scipy's own filter is the same filter.
    EXPECT_LT(max_abs_diff(wiener_channel(x, 55, 1.0), ref.signal(2)), 1e-6);
}

TEST(Denoisers, StrengthZeroReturnsTheInputAndShortChannelsPassThrough) {
    const auto x = noisy_tone(5000, 1000, 4);
    // Strength 0 must return the input exactly, not just closely, so a round trip through the
    // transform would not be good enough.
    EXPECT_EQ(spectral_gate_channel(x, 0.0), x);
    EXPECT_EQ(median_spectrogram_channel(x, 0.0), x);
    EXPECT_EQ(wiener_channel(x, 55, 0.0), x);

    // 768 samples are the longest input that spectral gating hands back untouched; 769 are already
    // processed in the reference test above. The median method needs a full 1024, so 1023 samples
    // change in one and pass through the other.
    const std::vector<float> short768(x.begin(), x.begin() + 768);
    const std::vector<float> short1023(x.begin(), x.begin() + 1023);
    EXPECT_EQ(spectral_gate_channel(short768, 1.0), short768);
    EXPECT_NE(spectral_gate_channel(short1023, 1.0), short1023);
    EXPECT_EQ(median_spectrogram_channel(short1023, 1.0), short1023);

    // Silence has zero variance everywhere, so a gain computed as a ratio of variances would be 0
    // / 0. A NaN in the output would fail this comparison.
    const std::vector<float> silence(3000, 0.0f);
    EXPECT_EQ(wiener_channel(silence, 55, 1.0), silence);
}

class DenoiseFile : public ::testing::Test {
protected:
    ScratchDir dir;
    std::string in = (dir / "in.wav").string();
    std::string out = (dir / "out.wav").string();

    void SetUp() override {
        // The analysis of the chooser keeps its cache beside the program.
        set_app_base_dir(dir.path());
    }
    // The samples are interleaved, so their number should be a multiple of channels. An empty
    // vector writes a WAV without frames.
    void write(const std::vector<float>& interleaved, int sr, int channels) {
        AudioBuffer a;
        a.sample_rate = sr;
        a.channels = channels;
        a.samples = interleaved;
        test::write_wav(in, a);
    }
    AudioBuffer result() {
        AudioBuffer a;
        EXPECT_TRUE(read_audio(out, a));
        return a;
    }
};

// Returns the whole file as a string, so two outputs count as equal only if header and samples
// match exactly.
std::string bytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

TEST_F(DenoiseFile, ProcessesEachChannelOnItsOwnAndSaturatesOvershoots) {
    // A loud tone on the left, noise on the right: at strength 1 spectral
    // gating brings the tone out at about 1.5 times its level, beyond full
    // scale, which must saturate instead of wrapping round.
    const std::size_t n = 8000;
    auto left = noisy_tone(n, 2000, 1, 0.9);
    auto right = test::noise(n, 0.05, 2);
    std::vector<float> stereo(2 * n);
    for (std::size_t i = 0; i < n; ++i) {
        stereo[2 * i] = std::clamp(left[i], -1.0f, 0.999f);
        stereo[2 * i + 1] = right[i];
    }
    write(stereo, 16000, 2);
    AudioBuffer source;
    // Both channels are taken from the file as read back, so the expected values start from the
    // same rounded samples as the denoiser.
    ASSERT_TRUE(read_audio(in, source));
    std::vector<float> l(n), r(n);
    for (std::size_t i = 0; i < n; ++i) {
        l[i] = source.samples[2 * i];
        r[i] = source.samples[2 * i + 1];
    }
    const auto r1 = spectral_gating_denoise(in, out, 1.0);
    ASSERT_TRUE(r1.ok) << r1.message;
    EXPECT_EQ(r1.sample_rate, 16000);
    const auto got = result();
    ASSERT_EQ(got.channels, 2);
    const auto want_l = spectral_gate_channel(l, 1.0);
    const auto want_r = spectral_gate_channel(r, 1.0);
    float peak = 0.0f;
    for (float v : want_l) peak = std::max(peak, std::fabs(v));
    // Makes sure that the signal really overshoots; otherwise the clamp below would never be put
    // to the test.
    EXPECT_GT(peak, 1.1f);
    for (std::size_t i = 0; i < n; ++i) {
        // The upper limit is the largest 16-bit value, 32767 / 32768. A sample of 1.1 that wrapped
        // round would come out near -0.9 and miss it by far.
        ASSERT_NEAR(got.samples[2 * i], std::clamp(want_l[i], -1.0f, 32767.0f / 32768), 1.0 / 32768 + 1e-6) << i;
        ASSERT_NEAR(got.samples[2 * i + 1], want_r[i], 1.0 / 32768 + 1e-6) << i;
    }

    ASSERT_TRUE(simple_wiener_denoise(in, out, 0.5).ok);
    ASSERT_TRUE(median_spectrogram_denoise(in, out, 0.5).ok);
    // The three calls share one output path, so this reads the result of the median method, the
    // last to write it.
    EXPECT_EQ(result().frames(), n);
}

TEST_F(DenoiseFile, EmptyAndUnreadableInputsFail) {
    write({}, 44100, 1);
    using Method = DspResult (*)(const std::string&, const std::string&);
    // Lambdas without captures convert to plain function pointers, and each fills in the arguments
    // its method takes beyond the two paths, so one loop can run all four.
    const Method methods[] = {
        [](const std::string& i, const std::string& o) { return spectral_gating_denoise(i, o); },
        [](const std::string& i, const std::string& o) { return simple_wiener_denoise(i, o); },
        [](const std::string& i, const std::string& o) { return median_spectrogram_denoise(i, o); },
        [](const std::string& i, const std::string& o) { return adaptive_hybrid_denoise(i, o, "hybrid", 0.5, std::nullopt); },
    };
    for (auto method : methods) {
        const auto r = method(in, out);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.message, "prazan fajl");
        // Only the presence of a message is checked for a missing file, while the text for an
        // empty one is fixed.
        const auto missing = method((dir / "missing.wav").string(), out);
        EXPECT_FALSE(missing.ok);
        EXPECT_FALSE(missing.message.empty());
    }
}

TEST_F(DenoiseFile, ChooserTriesTheConfiguredModeThenTheOthers) {
    write(noisy_tone(16000, 3000, 5), 16000, 1);
    // Each call overwrites reference.wav, so its bytes are returned before the next method runs.
    const auto reference = [&](DspResult (*method)(const std::string&, const std::string&, double)) {
        const auto path = (dir / "reference.wav").string();
        EXPECT_TRUE(method(in, path, 0.6).ok);
        return bytes(path);
    };
    const auto wiener = reference([](const std::string& i, const std::string& o, double s) {
        return simple_wiener_denoise(i, o, s);
    });
    const auto spectral = reference([](const std::string& i, const std::string& o, double s) {
        return spectral_gating_denoise(i, o, s);
    });
    const auto median = reference([](const std::string& i, const std::string& o, double s) {
        return median_spectrogram_denoise(i, o, s);
    });
    struct Case {
        const char* mode;
        const std::string* expected;
    };
    // "none" and an unknown mode do not switch the denoiser off here; both end up with the Wiener
    // filter.
    const Case cases[] = {{"wiener", &wiener},     {"spectral", &spectral}, {"median", &median},
                          {"none", &wiener},       {"nepoznat", &wiener}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        const auto r = adaptive_hybrid_denoise(in, out, c.mode, 0.6, std::nullopt);
        ASSERT_TRUE(r.ok) << r.message;
        // Comparing inside EXPECT_TRUE keeps a failure from printing two binary files into the
        // log.
        EXPECT_TRUE(bytes(out) == *c.expected);
    }
    // Hybrid: spectral gating first for a noisy recording (SNR below 15 dB),
    // the Wiener filter first otherwise or without an analysis.
    const auto metrics = scan_file(in, 1);
    // Without metrics the SNR stays empty, and the chooser is then expected to start with the
    // Wiener filter, which is what noisy = false stands for below.
    const std::optional<double> snr = metrics ? std::optional<double>(metrics->snr_db) : std::nullopt;
    ASSERT_TRUE(adaptive_hybrid_denoise(in, out, "hybrid", 0.6, snr).ok);
    const bool noisy = metrics && metrics->snr_db < 15.0;
    EXPECT_TRUE(bytes(out) == (noisy ? spectral : wiener)) << (metrics ? metrics->snr_db : -1.0);
}

TEST_F(DenoiseFile, HybridOnSteadyNoiseUsesSpectralGating) {
    // Steady noise has a noise floor close to its mean energy: a low SNR.
    write(test::noise(3 * 16000, 0.1, 8), 16000, 1);
    const auto metrics = scan_file(in, 1);
    if (!metrics) GTEST_SKIP() << "no recording analysis in this build";
    // The test only means something below 15 dB, the limit for choosing spectral gating; at a
    // higher SNR the comparison further down would expect the wrong method.
    ASSERT_LT(metrics->snr_db, 15.0);
    ASSERT_TRUE(adaptive_hybrid_denoise(in, out, "hybrid", 0.5, metrics->snr_db).ok);
    const auto expected = (dir / "expected.wav").string();
    ASSERT_TRUE(spectral_gating_denoise(in, expected, 0.5).ok);
    EXPECT_TRUE(bytes(out) == bytes(expected));
}

class DenoiseStage : public DenoiseFile {
protected:
    test::StageRun stage{"/knjige/poglavlje 3.wav"};
    Config cfg = Json{{"denoise_strength", 40}, {"enable_denoise", true}};

    // Overriding SetUp replaces the base version, so it is called explicitly; it sets the base
    // directory. Every test then starts with half a second of noisy tone in in.
    void SetUp() override {
        DenoiseFile::SetUp();
        set_temp_dir(dir.path());
        write(noisy_tone(8000, 2000, 6), 16000, 1);
    }
    // Built from cfg at each call, so a change a test makes to cfg takes effect at the next call.
    // A denoise_strength of 40 becomes 0.4.
    StageSettings settings() {
        Plan plan;
        plan.apply_denoise = true;
        return test::settings_for(cfg, plan);
    }
};

TEST_F(DenoiseStage, LogsTheConfiguredModeAndReturnsItsOwnFile) {
    struct Case {
        Json mode;  // null: the configuration has no denoise_mode
        const char* shown;
    };
    // The line shows the configured mode, not the method that ran: "none" is logged as "none"
    // although the chooser falls back to the Wiener filter. A missing setting is shown as
    // "wiener".
    const Case cases[] = {{nullptr, "wiener"}, {"none", "none"}, {"median", "median"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        // cfg lives through the whole loop, so the mode of the previous case is removed first;
        // otherwise the null case would not test a missing key.
        cfg.erase("denoise_mode");
        if (!c.mode.is_null()) cfg["denoise_mode"] = c.mode;
        stage.logs.clear();
        const auto wav = _denoise_stage(in, settings(), stage.context);
        ASSERT_TRUE(wav) << wav.error();
        EXPECT_NE(*wav, in);
        EXPECT_TRUE(stage.workspace.contains(*wav));
        EXPECT_EQ(stage.logs, std::vector<std::string>{text(
                                  "log_denoise_applied",
                                  {{"mode", c.shown}, {"strength", 0.4}, {"file", "poglavlje 3.wav"}})});
    }
}

TEST_F(DenoiseStage, RunsOnlyWhenThePlanAsksAndTheBoxIsOn) {
    struct Case {
        bool plan, box, runs;
    } cases[] = {{true, true, true}, {true, false, false}, {false, true, false}};
    for (const auto& c : cases) {
        cfg["enable_denoise"] = c.box;
        Plan plan;
        plan.apply_denoise = c.plan;
        // Only the derived flag is checked, and no audio is processed: the plan and the box must
        // both be true.
        EXPECT_EQ(test::settings_for(cfg, plan).denoise, c.runs) << c.plan << c.box;
    }
}

TEST_F(DenoiseStage, FailureLeavesNoFile) {
    // Replaces the tone from SetUp with a file without samples, so the stage fails after it has
    // been given valid settings.
    write({}, 16000, 1);
    const auto failed = _denoise_stage(in, settings(), stage.context);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), text("log_denoise_failed", {{"file", "poglavlje 3.wav"}, {"info", "prazan fajl"}}));
    EXPECT_TRUE(stage.workspace.paths().empty());
    EXPECT_TRUE(stage.logs.empty());
    // Only the input is left in the folder: nothing measured was cached.
    for (const auto& entry : fs::directory_iterator(dir.path())) EXPECT_EQ(entry.path(), in);
}

}  // namespace
}  // namespace zv
