// Shared set-up of the analysis tests: a scratch program directory (so the
// analysis cache and config.json live there) and generated recordings.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>

#include "config/config.h"
#include "platform/process.h"
#include "platform/sound_file.h"
#include "platform/workspace.h"
#include "support/support.h"

namespace zv::test {

/// Points the program directory and config.json at a scratch folder for the
/// length of a test.
class AnalysisTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_base_ = app_base_dir();
        set_app_base_dir(dir_.path());
        set_config_path(dir_ / "config.json");
    }
    void TearDown() override {
        if (!saved_base_.empty()) set_app_base_dir(saved_base_);
        set_config_path({});
    }

    std::string file(const std::string& name) const { return (dir_ / name).string(); }

    /// A configuration with an analysis block of `segments` segments.
    static Config config_with_segments(int segments) {
        Config cfg = default_config();
        cfg["analysis"] = Json::object();
        cfg["analysis"]["analysis_seconds"] = 20;
        cfg["analysis"]["analysis_segments"] = segments;
        return cfg;
    }

    ScratchDir dir_;

private:
    fs::path saved_base_;
};

/// Speech from espeak-ng (22050 Hz, mono) or nothing when it is missing.
inline std::optional<AudioBuffer> espeak_speech(const fs::path& wav, const std::string& words) {
    auto run = run_process({"espeak-ng", "-w", wav.string(), words}, StdoutMode::Discard);
    if (!run.started || run.exit_code != 0) return std::nullopt;
    AudioBuffer audio;
    if (!read_audio(wav.string(), audio)) return std::nullopt;
    return audio;
}

/// Seeded white noise of `amplitude` (standard deviation), independent per channel.
inline AudioBuffer make_noise(int rate, int channels, double seconds, double amplitude, unsigned seed = 1) {
    AudioBuffer a;
    a.sample_rate = rate;
    a.channels = channels;
    a.samples.resize(static_cast<std::size_t>(seconds * rate) * channels);
    std::mt19937 gen(seed);
    std::normal_distribution<float> dist(0.0f, static_cast<float>(amplitude));
    for (auto& s : a.samples) s = std::clamp(dist(gen), -1.0f, 1.0f);
    return a;
}

}  // namespace zv::test
