/*
 * Checks how the audiobook profile becomes stage settings, how a second pass corrects its targets,
 * and whether the whole chain delivers audio within the limits. The settings tests feed a
 * configuration and hand-made metrics to settings_for and inspect the result, with no audio
 * involved. The correction test is a table of measured figures against expected new targets. The
 * last test joins these parts: it synthesises a narration, derives settings, runs the chain and
 * measures the file it returns.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

#include "batch/chain.h"
#include "encode/loudness.h"
#include "platform/sound_file.h"
#include "reference.h"
#include "stage_run.h"

namespace zv {
namespace {

// Noise reduction is switched off in the configuration, so where a test finds it on, the profile
// must have decided that.
Config audiobook_snapshot() {
    Config cfg = default_config();
    cfg["selected_preset"] = PRESET_AUDIOBOOK;
    cfg["enable_denoise"] = false;
    return cfg;
}

// Fills in just the metrics these tests vary: rms is linear full scale, while snr_db is in
// decibels.
Plan plan_with(double rms, double snr_db) {
    Plan p;
    Metrics m;
    m.rms = rms;
    m.snr_db = snr_db;
    p.metrics = m;
    return p;
}

TEST(AudiobookSettings, FollowTheProfileEntryAndTheMeasuredFloor) {
    struct Case {
        const char* name;
        double rms, snr_db;  // the floor the analysis estimates is 20 log10(rms) - snr
        bool denoise;
        double strength;
    };
    // An rms of 0.1 is -20 dBFS, so an SNR of 30 dB gives a floor of -50 dBFS and turns noise
    // reduction on, while 41 dB gives -61 and leaves it off.
    const Case cases[] = {
        {"floor -50 dBFS: noise reduction whatever the box says", 0.1, 30.0, true, 16.0 / 30.0},
        {"floor -70 dBFS: none", 0.1, 50.0, false, 0.5},
        {"floor -30 dBFS: the strongest", 0.1, 10.0, true, 1.0},
        {"floor -61 dBFS: none", 0.1, 41.0, false, 0.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const StageSettings s = test::settings_for(audiobook_snapshot(), plan_with(c.rms, c.snr_db));
        ASSERT_TRUE(s.audiobook.has_value());
        EXPECT_EQ(s.denoise, c.denoise);
        // The mode matters just when noise reduction is on, so it is not checked otherwise.
        if (c.denoise) EXPECT_EQ(s.denoise_mode, "adaptive");
        EXPECT_NEAR(s.denoise_strength, c.strength, 1e-12);
        // Equal minimum and maximum pin the MP3 to a single bitrate.
        EXPECT_EQ(s.output.min_bitrate, 192);
        EXPECT_EQ(s.output.max_bitrate, 192);
        EXPECT_EQ(s.output.mp3_sample_rate, 44100);
    }

    // The user's figures from the entry.
    Config tuned = audiobook_snapshot();
    // Each figure is changed in the profile's own entry, to a value unlike the one used elsewhere
    // in these tests, so a setting that ignored the entry would show.
    tuned["presets"][PRESET_AUDIOBOOK]["rms_target_dbfs"] = -21.0;
    tuned["presets"][PRESET_AUDIOBOOK]["true_peak_ceiling_dbtp"] = -4.0;
    tuned["presets"][PRESET_AUDIOBOOK]["room_tone_dbfs"] = -68.0;
    tuned["presets"][PRESET_AUDIOBOOK]["mp3_bitrate"] = 128;
    const StageSettings s = test::settings_for(tuned, plan_with(0.1, 50.0));
    ASSERT_TRUE(s.audiobook.has_value());
    EXPECT_EQ(s.audiobook->rms_dbfs, -21.0);
    EXPECT_EQ(s.audiobook->true_peak_ceiling_dbtp, -4.0);
    EXPECT_EQ(s.audiobook->room_tone_dbfs, -68.0);
    EXPECT_EQ(s.output.max_bitrate, 128);

    // Other profiles have no finishing and keep the configured bitrates.
    Config standard = audiobook_snapshot();
    standard["selected_preset"] = "Standardno";
    // The floor here is -30 dBFS, where the audiobook profile would use full strength; another
    // profile must still respect the switched-off box.
    const StageSettings other = test::settings_for(standard, plan_with(0.1, 10.0));
    EXPECT_FALSE(other.audiobook.has_value());
    EXPECT_FALSE(other.denoise);
    EXPECT_EQ(other.output.max_bitrate, 320);
    EXPECT_EQ(other.output.mp3_sample_rate, 0);
}

TEST(AudiobookSettings, SecondPassCorrectsWhatTheOutputMissed) {
    struct Case {
        const char* name;
        double target, rms, peak, floor;  // the target RMS, then the output's figures (peak: sample and true)
        std::optional<AudiobookTargets> expected;
        std::size_t changes;
    };
    auto targets = [](double rms, double ceiling, double room) { return AudiobookTargets{rms, ceiling, room}; };
    // Corrections are added to the old target. Output at -24 against a target of -20 is 4 dB
    // short, so the target becomes -16; a shortfall of 10 is capped at 6, giving -14. In the tuned
    // case the aim is -19, and -17.2 is 1.8 too loud, so -17 becomes -18.8. A peak of -2.6 lowers
    // the ceiling by 0.9 to -4.4, and a floor of -58 lowers the room tone by 5 to -70.
    const Case cases[] = {
        {"passing output", -20.0, -20.3, -3.8, -65.0, std::nullopt, 0},
        {"too quiet: the target rises by the shortfall", -20.0, -24.0, -8.0, -70.0, targets(-16.0, -3.5, -65.0), 1},
        {"far too quiet: one step of 6 dB at most", -20.0, -30.0, -12.0, -75.0, targets(-14.0, -3.5, -65.0), 1},
        {"tuned target past the window: aimed a decibel inside", -17.0, -17.2, -4.0, -70.0, targets(-18.8, -3.5, -65.0), 1},
        {"peak over: the ceiling goes below by the excess and a margin", -20.0, -20.0, -2.6, -70.0,
         targets(-20.0, -4.4, -65.0), 1},
        {"true peak past the ceiling under the peak limit: the ceiling goes below by the excess and a margin",
         -20.0, -20.0, -3.2, -70.0, targets(-20.0, -4.0, -65.0), 1},
        {"noisy pauses: the room tone goes lower", -20.0, -20.0, -4.0, -58.0, targets(-20.0, -3.5, -70.0), 1},
        {"no pause anywhere: nothing a second pass can do", -20.0, -20.0, -4.0, -27.0, std::nullopt, 0},
        {"all three", -20.0, -17.0, -2.0, -55.0, targets(-23.0, -5.0, -73.0), 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoudnessFigures f;
        f.rms_dbfs = c.rms;
        f.sample_peak_dbfs = c.peak;
        // One table figure serves as both peaks, so a row can exceed the true-peak ceiling while
        // its sample peak is still within the limit.
        f.true_peak_dbtp = c.peak;
        f.noise_floor_dbfs = c.floor;
        const auto correction = audiobook_correction(targets(c.target, -3.5, -65.0), f);
        // Both sides must agree on whether there is a correction before either optional is
        // dereferenced; when both are empty the row ends here.
        ASSERT_EQ(correction.has_value(), c.expected.has_value());
        if (!correction) continue;
        EXPECT_NEAR(correction->targets.rms_dbfs, c.expected->rms_dbfs, 1e-9);
        EXPECT_NEAR(correction->targets.true_peak_ceiling_dbtp, c.expected->true_peak_ceiling_dbtp, 1e-9);
        EXPECT_NEAR(correction->targets.room_tone_dbfs, c.expected->room_tone_dbfs, 1e-9);
        EXPECT_EQ(correction->changes.size(), c.changes);
    }
}

// The whole chain with the profile on a noisy narration with pauses: the
// finishing runs last and its output meets the three limits.
TEST(AudiobookSettings, TheChainEndsWithinTheNorms) {
    test::ScratchDir dir;
    // Set before the chain runs, so that its temporary files go under the scratch directory.
    set_temp_dir(dir.path());
    const int rate = 22050;
    std::vector<float> x(static_cast<std::size_t>(12.0 * rate));
    std::mt19937 rng(4);
    std::normal_distribution<double> hiss(0.0, 0.003);
    double phase = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double t = static_cast<double>(i) / rate;
        // The pitch glides between 110 and 150 Hz, so phase is accumulated step by step to keep
        // the waveform continuous.
        phase += 2 * std::numbers::pi * (130.0 + 20.0 * std::sin(1.3 * t)) / rate;
        // Every 4 seconds hold 2.6 of pulsing voice and 1.4 of bare hiss, which gives the meter
        // pauses in which to find a noise floor.
        const double phrase = std::fmod(t, 4.0) < 2.6 ? std::pow(std::sin(2 * std::numbers::pi * 3.0 * t), 2) : 0.0;
        x[i] = static_cast<float>(0.05 * phrase * (std::sin(phase) + 0.5 * std::sin(3 * phase)) + hiss(rng));
    }
    test::write_wav(dir / "in.wav", AudioBuffer{rate, 1, x});

    // These metrics are written by hand, not measured: 0.03 is about -30.5 dBFS, and 20 dB below
    // that matches the generated hiss of 0.003. At this floor the profile turns noise reduction
    // on.
    Plan plan = plan_with(0.03, 20.0);  // floor near -50 dBFS
    const StageSettings settings = test::settings_for(audiobook_snapshot(), plan);
    test::StageRun run((dir / "in.wav").string());
    const auto out = run_chain((dir / "in.wav").string(), settings, run.context);
    ASSERT_TRUE(out.ok()) << out.error();
    bool finished = false;
    // The log line shows that finishing really ran, which the levels alone would not prove.
    for (const auto& line : run.logs) finished = finished || line.find("audio-knjigu primenjena") != std::string::npos;
    EXPECT_TRUE(finished);

    AudioBuffer y;
    ASSERT_TRUE(read_audio(out.value(), y));
    // The meter is set up for the input's rate and one channel, so the measurement relies on the
    // chain keeping both.
    LevelMeter meter(rate, 1);
    meter.add(y.samples.data(), y.frames());
    LoudnessFigures f;
    f.rms_dbfs = meter.rms_dbfs();
    f.sample_peak_dbfs = meter.sample_peak_dbfs();
    f.noise_floor_dbfs = meter.noise_floor_dbfs();
    EXPECT_TRUE(check_audiobook_limits(f).passes())
        << "RMS " << f.rms_dbfs << ", peak " << f.sample_peak_dbfs << ", floor " << f.noise_floor_dbfs;
}

}  // namespace
}  // namespace zv
