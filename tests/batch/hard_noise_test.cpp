// The audio-book profile on hard noise: short generated chapters of
// narration with pauses under noise that rises through the file, mains hum,
// fan rumble, a crowd of other voices, tape hiss, and a floor that jumps
// between two recording sessions. Every chapter comes out within the norms,
// or, where speech leaves no half-second pause, the log says so and the
// check names it rather than claiming a floor.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iostream>
#include <numbers>
#include <random>

#include "config/config.h"
#include "encode/loudness.h"
#include "platform/process.h"
#include "platform/sound_file.h"
#include "support/support.h"

namespace zv {
namespace {

namespace fs = std::filesystem;

constexpr int HARD_RATE = 22050;  // espeak-ng's own rate: no resampling

enum class HardNoise { Rising, Hum, Fan, Babble, Hiss, Jump };

// One voice reading `words` at espeak-ng's rate; empty when it failed.
std::vector<float> spoken(const fs::path& work, const std::string& voice, const std::string& words, int index) {
    const fs::path file = work / ("spoken" + std::to_string(index) + ".wav");
    AudioBuffer a;
    if (run_process({"espeak-ng", "-v", voice, "-s", "165", "-w", file.string(), words}, StdoutMode::Discard)
                .exit_code != 0 ||
        !read_audio(file.string(), a) || a.sample_rate != HARD_RATE)
        return {};
    return a.samples;
}

const char* const NARRATION[] = {
    "The old house stood at the end of the road, quiet and grey.",
    "Nobody had opened its door for many years.",
    "In the morning the fog rolled slowly over the fields.",
    "She read the letter twice before she put it away.",
    "The train was late again, and the platform was cold.",
};

// Narration: each sentence padded with silence to four seconds, so each is
// followed by a pause of a second or more.
std::vector<float> hard_narration(const fs::path& work, int sentences) {
    std::vector<float> speech;
    for (int i = 0; i < sentences; ++i) {
        std::vector<float> s = spoken(work, "en-us", NARRATION[i % 5], i);
        if (s.empty()) return {};
        s.resize(4 * HARD_RATE, 0.0f);
        speech.insert(speech.end(), s.begin(), s.end());
    }
    return speech;
}

// Six other voices talking at once, each from its own place in its text.
std::vector<float> babble(const fs::path& work, std::size_t frames) {
    static const char* const voices[] = {"en-us+m3", "en+f2", "en-gb+m1", "en+f4", "en-gb-scotland", "en-029+f3"};
    static const char* const texts[] = {
        "We walked along the river until the light began to fade and the birds went quiet in the tall trees.",
        "Could you tell me where the station is, because I think I have lost my way in this part of town.",
        "The meeting went on for hours and nobody could agree about the budget for next year at all.",
        "My grandmother kept a garden full of roses and beans and the biggest pumpkins in the village.",
        "If the weather holds we should reach the top of the hill before noon and have lunch up there.",
        "He said the shop would open at nine but the door was still locked when we arrived this morning.",
    };
    std::vector<float> out(frames, 0.0f);
    for (int v = 0; v < 6; ++v) {
        const std::vector<float> s = spoken(work, voices[v], std::string(texts[v]) + " " + texts[(v + 1) % 6], 100 + v);
        if (s.empty()) return {};
        const std::size_t offset = static_cast<std::size_t>(v) * s.size() / 6;
        for (std::size_t i = 0; i < frames; ++i) out[i] += s[(i + offset) % s.size()];
    }
    return out;
}

// The noise of one kind at unit scale; the level over time is applied later.
std::vector<float> hard_noise(HardNoise kind, const fs::path& work, std::size_t frames, unsigned seed) {
    if (kind == HardNoise::Babble) return babble(work, frames);
    std::mt19937 rng(seed);
    std::normal_distribution<double> white(0.0, 1.0);
    std::vector<float> out(frames);
    double b0 = 0, b1 = 0, b2 = 0, low = 0, previous = 0;
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / HARD_RATE;
        const double w = white(rng);
        double v = 0.0;
        switch (kind) {
            case HardNoise::Hum:  // 50 Hz and its harmonics, odd ones strong
                for (int h = 1; h <= 7; ++h)
                    v += std::sin(2 * std::numbers::pi * 50.0 * h * t + h) / (h % 2 == 1 ? h : 3.0 * h);
                v += 0.01 * w;
                break;
            case HardNoise::Fan:  // low rumble with the blade tone
                low += (w - low) * (2 * std::numbers::pi * 200.0 / HARD_RATE);
                v = 6.0 * low + 0.3 * std::sin(2 * std::numbers::pi * 95.0 * t);
                break;
            case HardNoise::Hiss:  // white noise tilted up, as tape hiss sounds
                v = w - 0.7 * previous;
                previous = w;
                break;
            case HardNoise::Rising:
            case HardNoise::Jump:
            case HardNoise::Babble:  // pink
                b0 = 0.99765 * b0 + w * 0.0990460;
                b1 = 0.96300 * b1 + w * 0.2965164;
                b2 = 0.57000 * b2 + w * 1.0526913;
                v = b0 + b1 + b2 + w * 0.1848;
                break;
        }
        out[i] = static_cast<float>(v);
    }
    return out;
}

// The noise's level in dB at `share` (0..1) of the file, relative to its
// level at the file's loudest point.
double noise_shape_db(HardNoise kind, double share) {
    switch (kind) {
        case HardNoise::Rising: return -24.0 * (1.0 - share);  // an air conditioner starting up
        case HardNoise::Jump: return share < 0.5 ? -18.0 : 0.0;  // a second, noisier session
        default: return 0.0;
    }
}

struct HardCase {
    const char* name;
    HardNoise kind;
    int sentences;
    double snr_db;      // speech against the noise where the noise is loudest
    double level_dbfs;  // the whole recording's RMS on input
};

// Writes the chapter as a 16-bit WAV; false when the speech could not be made.
bool write_hard_chapter(const HardCase& c, const fs::path& work, const fs::path& out, unsigned seed) {
    const std::vector<float> speech = hard_narration(work, c.sentences);
    if (speech.empty()) return false;
    const std::vector<float> n = hard_noise(c.kind, work, speech.size(), seed);
    if (n.empty()) return false;
    double noise_energy = 0.0;
    for (float v : n) noise_energy += double(v) * v;
    const double noise_scale =
        test::active_rms(speech, HARD_RATE) / std::pow(10.0, c.snr_db / 20.0) / std::sqrt(noise_energy / n.size());
    std::vector<double> mix(speech.size());
    double energy = 0.0;
    for (std::size_t i = 0; i < mix.size(); ++i) {
        const double share = static_cast<double>(i) / mix.size();
        mix[i] = speech[i] + noise_scale * std::pow(10.0, noise_shape_db(c.kind, share) / 20.0) * n[i];
        energy += mix[i] * mix[i];
    }
    const double gain = std::pow(10.0, c.level_dbfs / 20.0) / std::sqrt(energy / mix.size());
    AudioBuffer a{HARD_RATE, 1, {}};
    for (double v : mix) a.samples.push_back(static_cast<float>(std::clamp(gain * v, -0.99, 0.99)));
    test::write_wav(out, a);
    return true;
}

TEST(AudiobookHardNoise, EveryChapterMeetsTheNormsOrSaysItHasNoPause) {
    const HardCase cases[] = {
        {"rising", HardNoise::Rising, 5, 6.0, -24.0},
        {"hum", HardNoise::Hum, 3, 10.0, -22.0},
        {"fan", HardNoise::Fan, 3, 5.0, -26.0},
        {"babble", HardNoise::Babble, 3, 6.0, -20.0},
        {"hiss", HardNoise::Hiss, 3, 25.0, -21.0},
        {"jump", HardNoise::Jump, 4, 10.0, -23.0},
    };
    test::ScratchDir dir;
    const fs::path in = dir / "book", out = dir / "out", tmp = dir / "tmp", config = dir / "config.json";
    fs::create_directories(in);
    fs::create_directories(tmp);
    std::ofstream(config) << "{}";
    unsigned seed = 33;
    for (const auto& c : cases)
        ASSERT_TRUE(write_hard_chapter(c, dir.path(), in / (std::string(c.name) + ".wav"), ++seed)) << c.name;

    auto argv = test::batch_tool_command(tmp);
    argv.insert(argv.end(),
                {"--config", config.string(), "--profile", "Audio-knjiga", "-j", "2", "-o", out.string(), in.string()});
    const auto run = run_process(argv);
    ASSERT_EQ(run.exit_code, 0) << run.output;

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const LoudnessMeasurement m = measure_output_loudness((out / "book" / (std::string(c.name) + ".mp3")).string());
        ASSERT_TRUE(m.figures) << m.error;
        const LoudnessFigures& f = *m.figures;
        const AudiobookCheck check = check_audiobook_limits(f);
        std::cout << c.name << ": RMS " << f.rms_dbfs << " dBFS, peak " << f.sample_peak_dbfs << " dBFS, true peak "
                  << f.true_peak_dbtp << " dBTP, floor " << f.noise_floor_dbfs << " dBFS\n";
        EXPECT_LE(f.true_peak_dbtp, -3.0);  // -3.5 before the encoder, a little more after MP3
        for (const LimitMiss& miss : check.misses) {
            // Only a floor measured on speech may miss, and only when the log
            // says that the chapter has no pause.
            EXPECT_TRUE(miss.limit == AudiobookLimit::NoiseTooHigh && miss.no_pause)
                << describe_misses(check) << "\n" << run.output;
            EXPECT_NE(run.output.find("Završna obrada za " + std::string(c.name) + ".wav: nigde nema pauze"),
                      std::string::npos);
        }
        // These chapters all have pauses: none is taken for speech.
        EXPECT_TRUE(check.passes()) << describe_misses(check) << "\n" << run.output;
    }
}

}  // namespace
}  // namespace zv
