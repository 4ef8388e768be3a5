/*
 * Covers the last processing steps: peak normalisation, the final compression tuned by the
 * analysis, and the refusal of empty files. The fixture keeps its WAV files in a scratch folder,
 * and the tests call either a file processor, which reports a DspResult, or the stage around it,
 * which returns a path and logs a line on success. A failed stage hands its message back through
 * error() and leaves logs and workspace as they were. Sample comparisons on written files allow
 * one 16-bit step.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "analysis/scan.h"
#include "dsp/adaptive_denoise.h"
#include "dsp/audiobook_finish.h"
#include "dsp/final_compress.h"
#include "dsp/peak_normalize.h"
#include "dsp/true_peak_limiter.h"
#include "localisation/lang_manager.h"
#include "localisation/texts.h"
#include "platform/workspace.h"
#include "reference.h"
#include "stage_run.h"

namespace zv {
namespace {

using test::ScratchDir;

// The loop runs over left, so right must be at least as long. Two empty vectors give a stereo
// buffer without frames, which the empty-file tests use.
AudioBuffer stereo(std::vector<float> left, std::vector<float> right, int sr = 22050) {
    AudioBuffer a;
    a.sample_rate = sr;
    a.channels = 2;
    for (std::size_t i = 0; i < left.size(); ++i) {
        a.samples.push_back(left[i]);
        a.samples.push_back(right[i]);
    }
    return a;
}

// A ramp up to `peak` and down again; every value an exact 16-bit step.
std::vector<float> ramp(float peak, std::size_t n = 2001) {
    std::vector<float> v(n);
    for (std::size_t i = 0; i < n; ++i) {
        // t runs from 0 to 1 and back: with n = 2001 it is 0 at i = 0, 1 at i = 1000 and 0 at i =
        // 2000. n must be at least 2, or the division is by zero.
        const double t = 1.0 - std::abs(2.0 * i / (n - 1) - 1.0);
        v[i] = std::round(static_cast<float>(peak * t) * 32768.0f) / 32768.0f;
    }
    return v;
}

// dir has to stay the first member, since in and out are built from it during construction. The
// stage's source path is just a name: the log lines show its last part, snimak.mp3, while the
// audio comes from in.
class ClosingStages : public ::testing::Test {
protected:
    ScratchDir dir;
    test::StageRun stage{"/a/b/snimak.mp3"};
    StageSettings settings;
    std::string in = (dir / "in.wav").string();
    std::string out = (dir / "out.wav").string();

    void SetUp() override {
        set_temp_dir(dir.path());
        set_app_base_dir(dir.path());
    }
    AudioBuffer read(const std::string& path) {
        AudioBuffer a;
        EXPECT_TRUE(read_audio(path, a)) << path;
        return a;
    }
};

TEST_F(ClosingStages, PeakNormaliseScalesAllChannelsByOneGain) {
    struct Case {
        float left_peak, right_peak;
        double target;
        const char* note;
    };
    const Case cases[] = {
        {0.5f, 0.25f, 0.9, "Peak normalizacija primenjena, gain=1.800"},
        {0.96f, -0.5f, 0.8, "Peak normalizacija primenjena, gain=0.833"},  // attenuates
        {0.8f, 0.4f, 0.96, "Peak normalizacija primenjena, gain=1.200"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.note);
        const auto a = stereo(ramp(c.left_peak), ramp(c.right_peak));
        test::write_wav(in, a);
        const auto r = peak_normalize_wav(in, out, c.target);
        ASSERT_TRUE(r.ok) << r.message;
        EXPECT_EQ(r.message, c.note);
        const auto b = read(out);
        // The louder channel sets one gain for both: peaks 0.96 and -0.5 with target 0.8 give 0.8
        // / 0.96 = 0.833. Separate gains would shift the stereo balance.
        const double gain = c.target / std::max(std::abs(c.left_peak), std::abs(c.right_peak));
        for (std::size_t i = 0; i < a.samples.size(); ++i) {
            ASSERT_NEAR(b.samples[i], a.samples[i] * gain, 1.0 / 32768 + 1e-6) << i;
        }
    }
}

TEST_F(ClosingStages, PeakNormaliseCopiesSilenceAndFailsOnEmptyFiles) {
    // A peak of zero offers nothing to divide the target by, so silence is copied and counts as
    // success. A file without frames is a failure instead.
    test::write_wav(in, stereo(std::vector<float>(100, 0.0f), std::vector<float>(100, 0.0f)));
    auto r = peak_normalize_wav(in, out, 0.9);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.message, "Peak je nula, fajl kopiran bez promene");
    EXPECT_EQ(read(out).frames(), 100u);

    test::write_wav(in, stereo({}, {}));
    r = peak_normalize_wav(in, out);
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.message.empty());
}

TEST_F(ClosingStages, PeakStageLogsTheTargetOrFailsWithoutLeavingItsFile) {
    settings = test::settings_for(Json{{"peak_target", 90}});
    test::write_wav(in, stereo(ramp(0.5f), ramp(0.2f)));
    const auto wav = _peak_normalize_stage(in, settings, stage.context);
    ASSERT_TRUE(wav) << wav.error();
    EXPECT_NE(*wav, in);
    EXPECT_TRUE(stage.workspace.contains(*wav));
    // Index 2 * 1000 is the left sample at frame 1000, the top of the ramp: 0.5 * 1.8 = 0.9. The
    // setting of 90 is a percentage.
    EXPECT_NEAR(read(*wav).samples[2 * 1000], 0.9, 1e-3);
    EXPECT_EQ(stage.logs, std::vector<std::string>{text("log_peak_norm_applied",
                                                        {{"target", 0.9}, {"gain", 1.8}, {"file", "snimak.mp3"}})});

    stage.logs.clear();
    test::write_wav(in, stereo({}, {}));
    // The first run's output is still listed, so the failed run is compared with this snapshot and
    // not with an empty list.
    const auto before = stage.workspace.paths();
    const auto failed = _peak_normalize_stage(in, settings, stage.context);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), text("log_peak_norm_failed", {{"file", "snimak.mp3"}, {"info", "prazan fajl"}}));
    EXPECT_EQ(stage.workspace.paths(), before);
    // The stage returns its failure message without logging it; the log line for a failed stage
    // appears when the chain runs it.
    EXPECT_TRUE(stage.logs.empty());
}

// The line says what was done: the gain a normalisation applied, and a copy
// (not a normalisation) when the file was silent.
TEST_F(ClosingStages, PeakStageSaysTheGainOrThatSilenceWasCopied) {
    settings = test::settings_for(Json{{"peak_target", 90}});
    test::write_wav(in, stereo(ramp(0.5f), ramp(0.2f)));
    ASSERT_TRUE(_peak_normalize_stage(in, settings, stage.context));
    EXPECT_EQ(stage.logs, std::vector<std::string>{text("log_peak_norm_applied",
                                                        {{"target", 0.9}, {"gain", 1.8}, {"file", "snimak.mp3"}})});
    EXPECT_NE(stage.logs.front().find("1.800"), std::string::npos) << stage.logs.front();

    stage.logs.clear();
    test::write_wav(in, stereo(std::vector<float>(100, 0.0f), std::vector<float>(100, 0.0f)));
    ASSERT_TRUE(_peak_normalize_stage(in, settings, stage.context));
    EXPECT_EQ(stage.logs, std::vector<std::string>{text("log_peak_norm_silent_copied", {{"file", "snimak.mp3"}})});
    EXPECT_EQ(stage.logs.front().find("primenjen"), std::string::npos) << stage.logs.front();
}

// A file without samples is refused in the user's language by every
// processor that reads a WAV, not in one fixed language.
TEST_F(ClosingStages, EmptyInputIsRefusedInTheUsersLanguage) {
    set_app_base_dir(dir.path());
    fs::create_directories(dir / "lang");
    // Language files are looked up under the application base directory, which is the scratch
    // folder here, so the English one has to be copied in before use_lang.
    fs::copy_file(test::source_dir() / "lang" / "en.ini", dir / "lang" / "en.ini");
    // LANG() is shared by the whole process and other tests expect Serbian texts. The destructor
    // switches back even if the test is left early.
    struct BackToSerbian {
        ~BackToSerbian() { LANG().use_lang("sr"); }
    } back;
    LANG().use_lang("en");
    test::write_wav(in, stereo({}, {}));
    const DspResult results[] = {adaptive_denoise(in, out, 0.5), finish_audiobook(in, out, AudiobookTargets{}),
                                 true_peak_limit(in, out)};
    for (const DspResult& r : results) {
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.message, "empty file");
    }
}

TEST(FinalCompression, SettingsFollowTheAnalysis) {
    struct Case {
        std::optional<double> snr, low;
        double threshold, ratio;
    };
    // Either measure alone brings the stronger setting: an SNR of 17.5, or a low-frequency share
    // of 0.56 despite an SNR of 30. The values 18.0 and 0.55 themselves still get 0.7 and 5.0, as
    // does a file without an analysis.
    const Case cases[] = {
        {17.5, 0.2, 0.65, 6.0}, {25.0, 0.4, 0.7, 5.0}, {30.0, 0.56, 0.65, 6.0},
        {18.0, 0.55, 0.7, 5.0}, {std::nullopt, std::nullopt, 0.7, 5.0},
    };
    for (const auto& c : cases) {
        std::optional<Metrics> m;
        // snr decides whether metrics exist at all, and low is then read without a check, so a
        // case must set both or neither.
        if (c.snr) {
            m = Metrics{};
            m->snr_db = *c.snr;
            m->low_freq_ratio = *c.low;
        }
        const auto s = final_compression_for(m);
        EXPECT_EQ(s.threshold, c.threshold);
        EXPECT_EQ(s.ratio, c.ratio);
    }
}

TEST(FinalCompression, ChannelMatchesNumpyAndQuietChannelsPassTheLimiter) {
    auto loud = test::noise(9000, 0.8, 12);
    for (auto& v : loud) v = std::clamp(v, -1.0f, 1.0f);
    test::Reference ref;
    ref.add("final", loud, {"0.65", "6.0"});
    auto y = loud;
    final_compress_channel(y, {0.65, 6.0});
    EXPECT_LT(test::max_abs_diff(y, ref.signal(0)), 1e-6);
    float peak = 0.0f;
    for (float v : y) peak = std::max(peak, std::fabs(v));
    // tanh(1) is about 0.7616, and 0.95 times that is 0.7235.
    EXPECT_NEAR(peak, 0.95 * std::tanh(1.0), 1e-4);  // reshaped by the limiter, about 0.72

    auto quiet = test::noise(9000, 0.05, 13);
    // One sample at 0.95 lies above the threshold of 0.7, yet the channel must come back bit for
    // bit: a lone peak does not start the compression, and a peak of exactly 0.95 does not start
    // the limiter.
    quiet[100] = 0.95f;
    auto q = quiet;
    final_compress_channel(q, {0.7, 5.0});
    EXPECT_EQ(q, quiet);
}

TEST_F(ClosingStages, FinalStageCompressesWithTheAnalysedSettings) {
    auto left = test::noise(30000, 0.7, 14);
    auto right = test::noise(30000, 0.2, 15);
    for (auto& v : left) v = std::clamp(v, -1.0f, 0.999f);
    test::write_wav(in, stereo(left, right));
    // The expected output is computed from the samples as read back, because the stage sees them
    // after rounding to 16 bits.
    const auto source_audio = read(in);

    const auto wav = _final_compress_stage(in, settings, stage.context);
    ASSERT_TRUE(wav) << wav.error();
    ASSERT_NE(*wav, in);
    EXPECT_TRUE(stage.workspace.contains(*wav));
    EXPECT_EQ(stage.logs, std::vector<std::string>{text("log_final_compress_applied", {{"file", "snimak.mp3"}})});

    // Measuring the same file with the same segment count yields the settings the stage should
    // have used, so the test does not depend on how this noise is rated.
    const auto strength = final_compression_for(measure_file(in, 1, settings.analysis_segments));
    const auto got = read(*wav);
    for (int c = 0; c < 2; ++c) {
        std::vector<float> x(source_audio.frames());
        for (std::size_t i = 0; i < x.size(); ++i) x[i] = source_audio.at(i, c);
        final_compress_channel(x, strength);
        for (std::size_t i = 0; i < x.size(); ++i) ASSERT_NEAR(got.at(i, c), x[i], 1.0 / 32768 + 1e-6);
    }
}

TEST_F(ClosingStages, FinalStageHandsOnEmptyInputsAndFailsOnUnreadableOnes) {
    test::write_wav(in, stereo({}, {}));
    const auto empty = _final_compress_stage(in, settings, stage.context);
    ASSERT_TRUE(empty);
    // With nothing to compress, the stage hands back the input path itself and creates no file.
    // Callers can therefore not assume that the returned path is a new one.
    EXPECT_EQ(*empty, in);
    EXPECT_TRUE(stage.logs.empty());
    EXPECT_TRUE(stage.workspace.paths().empty());

    const auto missing = (dir / "missing.wav").string();
    const auto failed = _final_compress_stage(missing, settings, stage.context);
    ASSERT_FALSE(failed);
    // An empty e leaves the part of the text before the reason, so the check holds whatever the
    // reader says about the missing file.
    EXPECT_EQ(failed.error().rfind(text("log_final_compress_failed", {{"file", "snimak.mp3"}, {"e", ""}}), 0), 0u);
    EXPECT_TRUE(stage.workspace.paths().empty());
    EXPECT_TRUE(stage.logs.empty());
}

}  // namespace
}  // namespace zv
