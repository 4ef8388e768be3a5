/*
 * Checks the equaliser as a file-to-file function, as a pure calculation of gains from measured
 * metrics, and as the batch stage that picks a profile by name and records which one took effect.
 * Synthetic audio goes to a scratch directory, is processed and read back, then compared with a
 * reference chain, with the input's bytes or with a second direct run. The stage tests share one
 * context, whose log and recorded profile are reset before each run.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <numbers>

#include "dsp/equaliser.h"
#include "localisation/names.h"
#include "localisation/texts.h"
#include "reference.h"
#include "stage_run.h"

namespace zv {
namespace {

using test::ScratchDir;

// Speech-like test material: a low hum, a mid tone, a high tone and noise,
// loud enough that the compressor and limiter take part after the boost.
AudioBuffer programme(int sr, int channels, double seconds, double level) {
    AudioBuffer a;
    a.sample_rate = sr;
    a.channels = channels;
    // Truncated to whole frames; 0 seconds gives an empty buffer that still carries its rate and
    // channel count.
    const auto frames = static_cast<std::size_t>(seconds * sr);
    const auto noise = test::noise(frames * channels, 0.05, 21);
    a.samples.resize(frames * channels);
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / sr;
        for (int c = 0; c < channels; ++c) {
            // The mid tone is 900 Hz in the first channel and 1100 Hz in the second, so stereo
            // material has a side signal to reweight. The high tone stays below Nyquist at low
            // rates: at 8000 Hz it is 3200 Hz instead of 5000.
            const double v = 0.3 * std::sin(2 * std::numbers::pi * 110 * t) +
                             0.35 * std::sin(2 * std::numbers::pi * (900 + 200 * c) * t) +
                             0.15 * std::sin(2 * std::numbers::pi * std::min(5000.0, sr * 0.4) * t);
            // The middle third is driven into clipping, so that whole
            // compressor frames exceed its threshold.
            const double drive = (i >= frames / 3 && i < 2 * frames / 3) ? 12.0 : 1.0;
            // With level 1.2 and drive 12 the tones can add up to 0.8 x 14.4 = 11.52, hence the
            // clamp before the samples are stored.
            a.samples[i * channels + c] =
                std::clamp(static_cast<float>(drive * level * v) + noise[i * channels + c], -0.999f, 0.999f);
        }
    }
    return a;
}

std::string file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Compares complete files, headers as well as samples, which is stricter than comparing decoded
// audio.
bool same_bytes(const std::string& a, const std::string& b) { return file_bytes(a) == file_bytes(b); }

// The directory is declared first because both paths are built from it during member
// initialisation. Each test gets a fresh fixture.
class EqFile : public ::testing::Test {
protected:
    ScratchDir dir;
    std::string in = (dir / "in.wav").string();
    std::string out = (dir / "out.wav").string();
};

TEST_F(EqFile, MatchesScipyChainAtEveryRate) {
    struct Case {
        int sr;
        int channels;
        EqGains gains;
    };
    const Case cases[] = {
        {44100, 1, {0.95, 1.08, 1.08, {}, {}}},           // "Jasnije": deviation 0.08
        {48000, 2, {0.58, 1.55, 1.3, 1.22, 0.9}},          // mid/side reweighted
        {22050, 2, {0.7, 1.2, 1.4, 1.0005, 0.9995}},       // mid/side within 0.001: skipped
        {16000, 1, {1.3, 0.8, 1.0, {}, {}}},
        {8000, 2, {1.0, 1.0, 1.5, {}, {}}},
    };
    // Reference entries and outputs are added once per case in the same order, so index i means
    // the same case in both when they are compared after the loop.
    test::Reference ref;
    std::vector<AudioBuffer> inputs, outputs;
    for (const auto& c : cases) {
        test::write_wav(in, programme(c.sr, c.channels, 0.5, 1.2));
        // The reference has to start from the samples as stored, since writing the WAV has already
        // rounded them to 16 bits.
        AudioBuffer read;
        ASSERT_TRUE(read_audio(in, read));
        const auto r = apply_eq_file_safe(in, out, c.gains, 0.06);
        ASSERT_TRUE(r.ok) << r.message;
        EXPECT_EQ(r.sample_rate, c.sr);
        AudioBuffer result;
        ASSERT_TRUE(read_audio(out, result));
        EXPECT_EQ(result.channels, c.channels);
        EXPECT_EQ(result.frames(), read.frames());
        // Absent mid/side weights are passed as 1.0, the neutral weight.
        ref.add("eq", read.samples,
                {std::to_string(c.sr), std::to_string(c.channels), std::to_string(c.gains.low),
                 std::to_string(c.gains.mid), std::to_string(c.gains.high),
                 std::to_string(c.gains.ms_mid.value_or(1.0)), std::to_string(c.gains.ms_side.value_or(1.0))});
        outputs.push_back(std::move(result));
    }
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        SCOPED_TRACE(cases[i].sr);
        // The output went through a 16-bit write: one quantisation step.
        EXPECT_LT(test::max_abs_diff(outputs[i].samples, ref.signal(i)), 1.0 / 32768 + 1e-5);
    }
}

TEST_F(EqFile, FlatOrMissingGainsCopyTheFileByteForByte) {
    test::write_wav(in, programme(44100, 2, 0.2, 0.5));
    // The third set deviates by 0.05 at most, under the 0.06 threshold. Its mid/side weights of
    // 2.0 and 0.5 do not count towards that decision.
    const std::optional<EqGains> cases[] = {std::nullopt, EqGains{}, EqGains{1.05, 0.95, 1.0, 2.0, 0.5}};
    for (const auto& gains : cases) {
        // Removed so that each pass has to create the file; a copy left by the previous pass would
        // otherwise satisfy the comparison.
        std::filesystem::remove(out);
        const auto r = apply_eq_file_safe(in, out, gains, 0.06);
        EXPECT_TRUE(r.ok);
        // A copy reports no sample rate, unlike a filtered file.
        EXPECT_FALSE(r.sample_rate);
        EXPECT_TRUE(same_bytes(out, in));
    }
    // The parent directory does not exist, so even the plain copy fails, and it must say so
    // through the result.
    const auto r = apply_eq_file_safe(in, (dir / "no/such/dir/out.wav").string(), std::nullopt);
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.message.empty());
}

TEST_F(EqFile, FailsOnEmptyShortLowRateAndUnreadableInput) {
    // The gains need a real deviation, because flat ones would take the copy path and not the
    // filter.
    const EqGains clearer{0.95, 1.08, 1.08, {}, {}};
    struct Case {
        const char* name;
        AudioBuffer audio;
        const char* message;  // "" when any description will do
    };
    const Case cases[] = {
        {"empty", programme(44100, 1, 0.0, 0.5), "prazan fajl"},
        {"27 frames", programme(44100, 1, 27.0 / 44100, 0.5), ""},
        {"6 kHz", programme(6000, 1, 0.2, 0.5), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::write_wav(in, c.audio);
        const auto r = apply_eq_file_safe(in, out, clearer);
        EXPECT_FALSE(r.ok);
        if (*c.message) {
            EXPECT_EQ(r.message, c.message);
        }
        EXPECT_FALSE(r.message.empty());
    }
    // One frame more than the failing case above, which pins the shortest accepted length at 28
    // frames for this rate.
    test::write_wav(in, programme(44100, 1, 28.0 / 44100, 0.5));
    EXPECT_TRUE(apply_eq_file_safe(in, out, clearer).ok);
    EXPECT_FALSE(apply_eq_file_safe((dir / "missing.wav").string(), out, clearer).ok);
}

// Without mid/side weights nothing may carry sound from one channel into the other, so the second
// channel is expected to be exactly zero, with no tolerance.
TEST_F(EqFile, SilentChannelStaysSilent) {
    auto a = programme(16000, 2, 0.3, 0.5);
    for (std::size_t i = 0; i < a.frames(); ++i) a.samples[2 * i + 1] = 0.0f;
    test::write_wav(in, a);
    ASSERT_TRUE(apply_eq_file_safe(in, out, EqGains{0.5, 1.5, 1.5, {}, {}}).ok);
    AudioBuffer result;
    ASSERT_TRUE(read_audio(out, result));
    for (std::size_t i = 0; i < result.frames(); ++i) ASSERT_EQ(result.samples[2 * i + 1], 0.0f);
}

TEST(DynamicEq, AdjustsToDarkBassHeavyNoisyRecordings) {
    Metrics m;
    m.centroid = 1000;
    m.low_freq_ratio = 0.6;
    m.snr_db = 10;
    const auto g = compute_dynamic_eq({0.68, 1.38, 1.25, 1.18, 0.95}, m, 1500.0);
    // The boost grows with the distance below the threshold: (1500 - 1000) / 3750 = 0.133. The
    // high gain takes all of it, the mid gain 0.7 of it.
    const double boost = 500.0 / (1500.0 * 2.5);
    EXPECT_NEAR(g.high, 1.25 * (1 + boost) * 1.02, 1e-12);
    EXPECT_NEAR(g.high, 1.45, 0.01);
    EXPECT_DOUBLE_EQ(g.mid, 1.6);  // 1.38 x 1.093 x 1.08 = 1.63, clamped
    // Gives 0.568, just above the lower clamp of 0.55, so the formula itself is what is tested
    // here.
    EXPECT_NEAR(g.low, 0.68 * (1 - 0.15 * 1.1), 1e-12);
    // The mid/side weights passed in are not returned; a caller that wants them must set them on
    // the result.
    EXPECT_FALSE(g.ms_mid);
    EXPECT_FALSE(g.ms_side);

    // A clean, bright, balanced recording only gets the clamps.
    Metrics clean;
    clean.centroid = 2500;
    clean.low_freq_ratio = 0.3;
    clean.snr_db = 40;
    const auto c = compute_dynamic_eq({0.5, 1.7, 1.0, {}, {}}, clean);
    EXPECT_DOUBLE_EQ(c.low, 0.55);
    EXPECT_DOUBLE_EQ(c.mid, 1.6);
    EXPECT_DOUBLE_EQ(c.high, 1.0);
    // Very dark sound: the boost stops at 0.18; noisy: high at least 1.05.
    clean.centroid = 10;
    clean.snr_db = 20;
    const auto d = compute_dynamic_eq({1.0, 1.0, 0.9, {}, {}}, clean);
    // 0.9 x 1.18 x 1.02 = 1.083, so here the boosted value wins over the floor of 1.05.
    EXPECT_NEAR(d.high, std::max(1.05, 0.9 * 1.18 * 1.02), 1e-12);
    EXPECT_NEAR(d.mid, 1.0 * (1 + 0.7 * 0.18) * 1.08, 1e-12);
}

// Runs the stage on current.wav, while the book's path supplies the file name shown in the log
// lines.
class EqStage : public ::testing::Test {
protected:
    ScratchDir dir;
    test::StageRun stage{"/books/knjiga 1.mp3"};
    Config cfg;
    std::string current = (dir / "current.wav").string();

    void SetUp() override {
        // The stage's output files land in the scratch directory, which lets the failure test
        // count what is left there.
        set_temp_dir(dir.path());
        cfg = Json::object();
        cfg["eq_presets"] = {
            {"Isključeno", {{"low", 1.0}, {"mid", 1.0}, {"high", 1.0}}},
            {"Jasnije", {{"low", 0.95}, {"mid", 1.08}, {"high", 1.08}}},
        };
        test::write_wav(current, programme(44100, 2, 0.3, 0.5));
    }
    // The stage's file and the profile in effect ("" when it failed).
    std::pair<std::string, std::string> run(const std::string& name, const std::optional<Metrics>& m = {},
                                            const std::string& input = {}) {
        stage.logs.clear();
        // Set before every run, so a profile name seen afterwards comes from this run and not from
        // the one before.
        stage.context.record.eq_in_effect = "Isključeno";
        Plan plan;
        plan.eq = name;
        plan.metrics = m;
        const auto wav = _eq_stage(input.empty() ? current : input, test::settings_for(cfg, plan), stage.context);
        // The error joins the log, so tests read failures and ordinary messages from one list. A
        // failed run with a single entry therefore logged nothing itself.
        if (!wav) stage.logs.push_back(wav.error());
        return {wav ? *wav : "", stage.context.record.eq_in_effect};
    }
    // Builds the expected line from the same text and name tables as the program, so it follows
    // the language in use.
    std::string applied(const std::string& name) {
        return text("log_eq_applied", {{"eq", translated_name(name, EQ_NAME_KEYS)}, {"file", "knjiga 1.mp3"}});
    }
};

TEST_F(EqStage, CopiesFlatAndUnknownProfilesAndReportsThemApplied) {
    for (const std::string name : {"Isključeno", "Nepoznat profil"}) {
        SCOPED_TRACE(name);
        const auto [wav, in_effect] = run(name);
        // Even a plain copy is a new file listed in the workspace; the input path itself is never
        // handed back here.
        EXPECT_NE(wav, current);
        EXPECT_TRUE(stage.workspace.contains(wav));
        EXPECT_EQ(in_effect, name);
        EXPECT_TRUE(same_bytes(wav, current));
        EXPECT_EQ(stage.logs, std::vector<std::string>{applied(name)});
    }
}

TEST_F(EqStage, FiltersProfilesBeyondTheThreshold) {
    // Not const, because std::tie assigns both names again for the second run.
    auto [wav, name] = run("Jasnije");
    EXPECT_EQ(name, "Jasnije");
    EXPECT_FALSE(same_bytes(wav, current));
    // A threshold above the profile's deviation makes it a copy.
    cfg["eq_gain_threshold"] = 0.1;
    std::tie(wav, name) = run("Jasnije");
    EXPECT_TRUE(same_bytes(wav, current));
    EXPECT_EQ(stage.logs, std::vector<std::string>{applied("Jasnije")});
}

TEST_F(EqStage, CleanBrightRecordingIsTreatedAsNeutral) {
    Metrics m;
    m.snr_db = 35;
    m.centroid = 2500;
    // A high signal-to-noise ratio and a bright centroid replace the repair profile by the neutral
    // one, in the record and the log as well as in the audio. The same profile without metrics
    // does filter, as the next test shows.
    const auto [wav, name] = run("Ekstremno loše", m);
    EXPECT_EQ(name, "Neutralno");
    EXPECT_TRUE(same_bytes(wav, current));
    EXPECT_EQ(stage.logs, std::vector<std::string>{applied("Neutralno")});
}

TEST_F(EqStage, RepairProfilesUseTheirOwnAdjustedGains) {
    // Not in eq_presets, still applied: compare with the file equaliser run on
    // the adjusted gains and the fixed mid/side weights.
    Metrics m;
    m.snr_db = 10;
    m.centroid = 1000;
    m.low_freq_ratio = 0.6;
    // The centroid of 1000 lies below this configured threshold, so the stage must pass 1500 on
    // for the bytes to match.
    cfg["analysis"] = {{"centroid_bright_threshold", 1500.0}};
    const auto [wav, name] = run("Nerazumljiv govor", m);
    EXPECT_EQ(name, "Nerazumljiv govor");
    auto expected = compute_dynamic_eq({0.68, 1.38, 1.25, {}, {}}, m, 1500.0);
    // Added after the adjustment, since compute_dynamic_eq leaves both weights unset.
    expected.ms_mid = 1.18;
    expected.ms_side = 0.95;
    const auto ref_path = (dir / "ref.wav").string();
    ASSERT_TRUE(apply_eq_file_safe(current, ref_path, expected).ok);
    EXPECT_TRUE(same_bytes(wav, ref_path));

    // Without metrics the fixed gains stand as they are.
    const auto [wav2, name2] = run("Ekstremno loše");
    ASSERT_TRUE(apply_eq_file_safe(current, ref_path, EqGains{0.58, 1.55, 1.3, 1.22, 0.9}).ok);
    EXPECT_TRUE(same_bytes(wav2, ref_path));
}

TEST_F(EqStage, FailureLeavesNoFileAndTheOffProfileInEffect) {
    test::write_wav(current, programme(6000, 1, 0.3, 0.5));  // 3000 Hz reaches Nyquist
    // A direct run of the file equaliser supplies the message that the stage's log line must
    // contain at the end.
    const auto direct = apply_eq_file_safe(current, (dir / "direct.wav").string(), EqGains{0.95, 1.08, 1.08, {}, {}});
    ASSERT_FALSE(direct.ok);
    // Anything the direct run left behind would upset the file count below; removing a file that
    // does not exist is no error.
    fs::remove(dir / "direct.wav");
    // Two ways to fail: a rate the filter rejects and an input that cannot be read.
    for (const std::string input : {current, (dir / "missing.wav").string()}) {
        SCOPED_TRACE(input);
        const auto [wav, name] = run("Jasnije", std::nullopt, input);
        EXPECT_EQ(wav, "");
        EXPECT_EQ(name, "Isključeno");
        ASSERT_EQ(stage.logs.size(), 1u);
        // rfind with position 0 can match only at the start, so this tests the prefix and leaves
        // the reason open.
        EXPECT_EQ(stage.logs[0].rfind("EQ nije uspeo za knjiga 1.mp3: ", 0), 0u) << stage.logs[0];
        EXPECT_TRUE(stage.workspace.paths().empty());
        // The one remaining entry is current.wav, so a failed run leaves no partial output.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
    }
    run("Jasnije");
    EXPECT_EQ(stage.logs, std::vector<std::string>{text("log_eq_failed", {{"file", "knjiga 1.mp3"},
                                                                          {"info", direct.message}})});
}

}  // namespace
}  // namespace zv
