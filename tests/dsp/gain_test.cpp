/*
 * Checks the gain path from one file to another: measure the RMS, derive a gain from target and
 * cap, compress block by block, shape with tanh, clip at 0.99 and write 16-bit samples. GainFile
 * calls the function directly on waves of known level. GainStage builds on it and checks how
 * preset, plan and configuration decide the target and the cap. Expected samples come from closed
 * formulas or the reference compressor, usually within one 16-bit step.
 */
#include <gtest/gtest.h>

#include <sndfile.h>

#include <cmath>

#include "localisation/texts.h"
#include "dsp/gain.h"
#include "batch/stages.h"
#include "reference.h"

namespace zv {
namespace {

using test::ScratchDir;

AudioBuffer buffer(int sr, int channels, std::vector<float> samples) {
    AudioBuffer a;
    a.sample_rate = sr;
    a.channels = channels;
    a.samples = std::move(samples);
    return a;
}

// A square wave of +-amplitude: its RMS is the amplitude.
AudioBuffer square(double amplitude, std::size_t frames, int channels = 1) {
    std::vector<float> s(frames * channels);
    for (std::size_t i = 0; i < frames; ++i) {
        // The sign flips every 50 frames and is the same in all channels; opposite signs would
        // cancel when the channels are averaged for the RMS.
        for (int c = 0; c < channels; ++c) s[i * channels + c] = static_cast<float>((i / 50) % 2 ? amplitude : -amplitude);
    }
    return buffer(8000, channels, std::move(s));
}

AudioBuffer read_back(const std::string& path) {
    AudioBuffer a;
    // EXPECT and not ASSERT, because ASSERT macros return without a value and cannot be used in a
    // function that returns one.
    EXPECT_TRUE(read_audio(path, a)) << path;
    return a;
}

class GainFile : public ::testing::Test {
protected:
    ScratchDir dir;
    std::string src = (dir / "src.wav").string();
    std::string dst = (dir / "dst.wav").string();
};

TEST_F(GainFile, AttenuatesLoudSourcesAndCapsTheBoost) {
    // 0.25 and 0.0625 are exact 16-bit values, so the RMS is exact.
    test::write_wav(src, square(0.25, 8000));
    // 0.18 / 0.25 = 0.72: a source above the target is turned down.
    EXPECT_NEAR(apply_gain_stream_to_wav(src, dst, 0.18, 3.0).gain, 0.72, 1e-9);
    // 0.18 / 0.03125 = 5.76, which the cap reduces to 3.0.
    test::write_wav(src, square(0.03125, 8000, 2));
    auto r = apply_gain_stream_to_wav(src, dst, 0.18, 3.0);
    EXPECT_NEAR(r.rms_before, 0.03125, 1e-9);
    EXPECT_DOUBLE_EQ(r.gain, 3.0);
    EXPECT_EQ(r.sample_rate, 8000);
    EXPECT_EQ(read_back(dst).channels, 2);
}

TEST_F(GainFile, SilentEmptyAndOppositeChannelSourcesKeepUnitGain) {
    struct Case {
        const char* name;
        AudioBuffer audio;
    };
    std::vector<float> opposite(2 * 4000);
    for (std::size_t i = 0; i < 4000; ++i) {
        // Whole 16-bit steps, so that the file holds exact opposites.
        opposite[2 * i] = std::round(9830.0f * static_cast<float>(std::sin(i * 0.05))) / 32768.0f;
        // Each pair sums to zero, so the measured level is 0 although both channels carry sound.
        opposite[2 * i + 1] = -opposite[2 * i];
    }
    const Case cases[] = {
        {"silent", buffer(8000, 1, std::vector<float>(4000, 0.0f))},
        {"no frames", buffer(8000, 1, {})},
        {"opposite channels", buffer(8000, 2, opposite)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::write_wav(src, c.audio);
        const auto r = apply_gain_stream_to_wav(src, dst, 0.18, 3.0);
        EXPECT_EQ(r.rms_before, 0.0);
        // With an RMS of zero the quotient target / RMS has no usable value, so the gain stays at
        // 1.
        EXPECT_EQ(r.gain, 1.0);
        const auto out = read_back(dst);
        EXPECT_EQ(out.frames(), c.audio.frames());
        EXPECT_EQ(out.channels, c.audio.channels);
    }
    // The destination still holds the last case of the loop, so the opposite channels must remain
    // last in the table.
    const auto out = read_back(dst);  // the opposite channels, compressed and shaped
    for (std::size_t i = 0; i < out.samples.size(); ++i) {
        // The peak of 0.3 is far below the compressor's threshold, which leaves only the tanh
        // shaping and the 16-bit rounding.
        EXPECT_NEAR(out.samples[i], std::tanh(1.02 * opposite[i]), 1.0 / 32768 + 1e-6);
    }
}

TEST_F(GainFile, ShapesAndClipsEachSampleAfterCompression) {
    // A single spike in silence: no frame reaches the compressor's threshold,
    // so 3.0 after gain comes out clipped at 0.99 and 0.5 as tanh(0.51).
    std::vector<float> s(8192, 0.0f);
    s[100] = 1.0f;
    s[5000] = 1.0f / 6;
    test::write_wav(src, buffer(8000, 1, s));
    // The source RMS is about 0.011, so the target of 1.0 asks for a gain near 90 and the cap of
    // 3.0 decides.
    const auto r = apply_gain_stream_to_wav(src, dst, 1.0, 3.0);
    ASSERT_DOUBLE_EQ(r.gain, 3.0);
    const auto out = read_back(dst);
    // tanh(1.02 x 3.0) is about 0.996, so the clip at 0.99 is what sets this sample.
    EXPECT_NEAR(out.samples[100], 0.99, 1.0 / 32768);
    // 32768 / 6 = 5461.33 is stored as 5461, and the expected value starts from that stored step.
    EXPECT_NEAR(out.samples[5000], std::tanh(1.02 * 3.0 * (5461.0 / 32768)), 1.0 / 32768);
    EXPECT_NEAR(std::tanh(0.51), 0.47, 0.005);
}

TEST_F(GainFile, CompressesEveryBlockOnItsOwnFrameGrid) {
    // Loud noise with a block size that cuts the compressor's frames: every
    // block must match numpy's compressor run on that block alone.
    const std::size_t block = 3000;
    auto x = test::noise(10000, 0.9, 3);
    for (auto& v : x) v = std::clamp(v, -1.0f, 1.0f);
    test::write_wav(src, buffer(8000, 1, x));
    // Read back so that the reference sees the samples after their 16-bit rounding.
    const auto in = read_back(src);
    // A target far above the level with max gain 1 keeps the gain at exactly 1.
    const auto r = apply_gain_stream_to_wav(src, dst, 100.0, 1.0, block);
    ASSERT_EQ(r.gain, 1.0);
    const auto out = read_back(dst);

    test::Reference ref;
    // The blocks are 3000, 3000, 3000 and 1000 samples long. Each becomes its own reference entry,
    // because one run over the whole signal would lay frames across the block boundaries.
    for (std::size_t start = 0; start < in.samples.size(); start += block) {
        const std::size_t len = std::min(block, in.samples.size() - start);
        ref.add("compressor", std::span(in.samples).subspan(start, len), {"0.85", "3.0"});
    }
    std::size_t k = 0;
    // Visits the same starts in the same order as the loop above, so k is the entry number of the
    // block.
    for (std::size_t start = 0; start < in.samples.size(); start += block, ++k) {
        const auto expected = ref.signal(k);
        for (std::size_t i = 0; i < expected.size(); ++i) {
            const double want = std::clamp(std::tanh(1.02 * expected[i]), -0.99, 0.99);
            ASSERT_NEAR(out.samples[start + i], want, 1.0 / 32768 + 1e-6) << start + i;
        }
    }
}

TEST_F(GainFile, UnreadableSourceFailsBeforeTouchingTheDestination) {
    std::ofstream(dst) << "keep";
    std::ofstream(src) << "not audio";
    // Caught by hand because the message is checked too, which EXPECT_THROW alone does not allow.
    try {
        apply_gain_stream_to_wav(src, dst);
        FAIL() << "no error";
    } catch (const GainError& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Ne mogu da pročitam audio fajl za RMS. (", 0), 0u) << e.what();
    }
    // Still the four bytes of "keep": the source is read before the destination is opened for
    // writing.
    EXPECT_EQ(fs::file_size(dst), 4u);
    EXPECT_THROW(apply_gain_stream_to_wav((dir / "missing.wav").string(), dst), GainError);
}

TEST_F(GainFile, ConversionSaturatesHotSamplesInsteadOfWrapping) {
    // A float source (as an MP3 decode can be) with samples beyond full scale.
    SF_INFO info{};
    info.samplerate = 8000;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    // Written through libsndfile directly, since a 16-bit file could not hold 1.3 or -1.6.
    SNDFILE* f = sf_open(src.c_str(), SFM_WRITE, &info);
    ASSERT_TRUE(f);
    const float hot[] = {0.5f, 1.3f, -1.6f, 0.25f};
    sf_writef_float(f, hot, 4);
    sf_close(f);

    // Without a target the samples are only converted: 0.5 stays 0.5, where the shaping would give
    // tanh(0.51) = 0.47.
    const auto r = apply_gain_stream_to_wav(src, dst, std::nullopt);
    EXPECT_EQ(r.gain, 1.0);
    EXPECT_EQ(r.sample_rate, 8000);
    const auto out = read_back(dst);
    ASSERT_EQ(out.samples.size(), 4u);
    EXPECT_FLOAT_EQ(out.samples[0], 0.5f);
    // The largest 16-bit value is 32767 / 32768, just under 1; a wrapped sample would come out
    // negative.
    EXPECT_GT(out.samples[1], 0.999f);
    EXPECT_FLOAT_EQ(out.samples[2], -1.0f);
    EXPECT_FLOAT_EQ(out.samples[3], 0.25f);
}

// The gain stage with its target and cap chosen from the settings snapshot.
class GainStage : public GainFile {
protected:
    Config cfg;
    Plan plan;
    CleanupList workspace;
    void SetUp() override {
        set_temp_dir(dir.path());
        test::write_wav(src, square(0.0625, 8000));  // RMS exactly 0.0625
        cfg = Json{{"rms_target_ui", 20}};
    }
    // Runs the stage with the preset selected in a copy of cfg, so cfg keeps no trace of it. An
    // error can come from reading the settings or from the stage, and both reach the caller the
    // same way.
    Result<double> gain_for(const Json& preset) {
        Config snapshot = cfg;
        snapshot["presets"] = Json{{"Izabrani", preset}};
        snapshot["selected_preset"] = "Izabrani";
        const auto settings = stage_settings_for(snapshot, plan);
        if (!settings) return settings.failure();
        StageContext context{workspace, [](const std::string&) {}, nullptr, src, {}};
        const auto out = _apply_gain_stage(src, *settings, context);
        if (!out) return out.failure();
        return context.record.gain;
    }
};

TEST_F(GainStage, ChoosesTargetAndCapByPresetPlanAndConfiguration) {
    struct Case {
        const char* name;
        Json preset;
        bool apply_gain;
        Json config_max;  // null: the configuration has no max_gain
        double gain;
    };
    // The source level is 0.0625, so the slider asks for 0.20 / 0.0625 = 3.2 and a preset target
    // of 0.25 asks for 4. A preset's own cap goes before the configuration's, and the default of
    // 3.0 applies when neither is given.
    const Case cases[] = {
        {"no preset: slider 0.20, default cap", Json::object(), true, nullptr, 3.0},
        {"null target ignores the plan", Json{{"target_rms", nullptr}}, false, 4.0, 3.2},
        {"plan says no gain", Json{{"target_rms", 0.25}, {"max_gain", 2.0}}, false, nullptr, 1.0},
        {"preset target and cap", Json{{"target_rms", 0.25}, {"max_gain", 2.0}}, true, 9.0, 2.0},
        {"preset without cap takes the configuration's", Json{{"target_rms", 0.25}}, true, 3.5, 3.5},
        {"preset without cap, no configuration cap", Json{{"target_rms", 0.125}}, true, nullptr, 2.0},
        {"attenuation", Json{{"target_rms", 0.03125}, {"max_gain", 3.0}}, true, nullptr, 0.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A null config_max stands for an absent key, so the value of the previous case has to be
        // erased and not overwritten with null.
        cfg.erase("max_gain");
        if (!c.config_max.is_null()) cfg["max_gain"] = c.config_max;
        plan.apply_gain = c.apply_gain;
        const auto gain = gain_for(c.preset);
        ASSERT_TRUE(gain) << gain.error();
        EXPECT_NEAR(*gain, c.gain, 1e-9);
    }
}

TEST_F(GainStage, NullCapWithATargetFails) {
    plan.apply_gain = true;
    // A cap given as null is an error, unlike a missing one, which falls back to the
    // configuration.
    EXPECT_FALSE(gain_for(Json{{"target_rms", 0.2}, {"max_gain", nullptr}}));
    // The empty preset brings no cap of its own, so the text in the configuration is reached and
    // rejected by name.
    cfg["max_gain"] = "lots";
    const auto failed = gain_for(Json::object());
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), text("log_setting_not_a_number", {{"key", "max_gain"}, {"value", "\"lots\""}}));
}

}  // namespace
}  // namespace zv
