/*
 * Runs synthetic audiobook chapters through noise reduction and finishing, then measures the
 * result with the level and true-peak meters. Each case mixes generated speech with one kind of
 * noise at set levels, writes it as a WAV file and passes file paths from stage to stage. The
 * chapter is measured before processing, because its noise floor decides whether noise reduction
 * runs, and again afterwards for the limits. A separate test covers input with no frames.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

#include "dsp/adaptive_denoise.h"
#include "dsp/audiobook_finish.h"
#include "encode/loudness.h"
#include "encode/true_peak.h"
#include "platform/sound_file.h"
#include "reference.h"

namespace zv {
namespace {

using test::ScratchDir;

enum class Noise { Hum, Fan, Pink };

// The sum is kept in double so that long signals do not lose small squares. The input must not be
// empty, as the mean would be zero divided by zero.
double rms_of(const std::vector<float>& x) {
    double s = 0.0;
    for (float v : x) s += static_cast<double>(v) * v;
    return std::sqrt(s / static_cast<double>(x.size()));
}

// Seeded noise of a kind, unit RMS.
std::vector<float> noise_of(Noise kind, std::size_t n, int rate) {
    // The fixed seed gives the same noise on every run with a given standard library.
    std::mt19937 rng(9);
    std::normal_distribution<double> white(0.0, 1.0);
    std::vector<float> x(n);
    // Filter memory lives outside the loop, since each sample depends on the ones before it.
    double b0 = 0, b1 = 0, b2 = 0, low = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / rate, w = white(rng);
        switch (kind) {
            case Noise::Hum:  // mains hum with harmonics and a little hiss
                x[i] = static_cast<float>(std::sin(2 * std::numbers::pi * 50 * t) + 0.5 * std::sin(2 * std::numbers::pi * 100 * t) +
                                          0.3 * std::sin(2 * std::numbers::pi * 150 * t) + 0.05 * w);
                break;
            case Noise::Fan:  // low-passed rumble and a blade tone
                // A one-pole low-pass: at 22050 Hz the 0.97 feedback puts its corner near 107 Hz,
                // so mostly rumble is left.
                low = 0.97 * low + 0.03 * w;
                x[i] = static_cast<float>(low + 0.05 * std::sin(2 * std::numbers::pi * 120 * t));
                break;
            case Noise::Pink:  // Paul Kellet's economy filter
                // Three one-pole low-passes with different corners, summed with some unfiltered
                // white noise, approximate the falling spectrum of pink noise.
                b0 = 0.99765 * b0 + w * 0.0990460;
                b1 = 0.96300 * b1 + w * 0.2965164;
                b2 = 0.57000 * b2 + w * 1.0526913;
                x[i] = static_cast<float>(b0 + b1 + b2 + w * 0.1848);
                break;
        }
    }
    // Scaling to unit RMS lets the caller's gain set the noise level directly, whatever the kind.
    const double r = rms_of(x);
    for (float& v : x) v = static_cast<float>(v / r);
    return x;
}

// A chapter: espeak-ng sentences, each followed by a pause, the speech at
// `speech_db` dBFS RMS over noise `snr_db` below it.
std::vector<float> chapter(const test::fs::path& dir, int rate, Noise kind, double snr_db, double speech_db) {
    const char* sentences[] = {"It was the best of times, it was the worst of times.",
                               "The rain had stopped, and the street was quiet again.",
                               "She opened the letter slowly, and read it twice."};
    std::vector<float> speech;
    int i = 0;
    for (const char* s : sentences) {
        const auto path = dir / ("s" + std::to_string(i++) + ".wav");
        // An empty result stands for failure here and below; the test asserts on it before using
        // the samples.
        if (!test::make_speech(path, 5.0, rate, 1, s)) return {};
        AudioBuffer a;
        if (!read_audio(path.string(), a)) return {};
        speech.insert(speech.end(), a.samples.begin(), a.samples.end());
    }
    // The speech RMS is taken over the joined recordings, pauses included, so the spoken parts
    // themselves lie above speech_db.
    const double speech_gain = std::pow(10.0, speech_db / 20.0) / rms_of(speech);
    const auto noise = noise_of(kind, speech.size(), rate);
    // For speech at -14 dBFS and an SNR of 10 dB the noise goes to -24 dBFS, a gain of about
    // 0.063.
    const double noise_gain = std::pow(10.0, (speech_db - snr_db) / 20.0);
    for (std::size_t k = 0; k < speech.size(); ++k) {
        speech[k] = static_cast<float>(speech[k] * speech_gain + noise[k] * noise_gain);
    }
    return speech;
}

// Measures mono samples, so the sample count is also the frame count. The true peak is not filled
// in; the test reads it from its own TruePeakMeter.
LoudnessFigures figures_of(const std::vector<float>& x, int rate) {
    LevelMeter meter(rate, 1);
    meter.add(x.data(), x.size());
    LoudnessFigures f;
    f.rms_dbfs = meter.rms_dbfs();
    f.sample_peak_dbfs = meter.sample_peak_dbfs();
    f.noise_floor_dbfs = meter.noise_floor_dbfs();
    return f;
}

// Generated chapters, too loud, too quiet and already compliant, with hum,
// fan and pink noise from 10 to 30 dB below the speech: after the adaptive
// noise reduction (when the floor is above -60 dBFS) and the finishing,
// every one meets the three limits, with the true peak under the ceiling.
TEST(AudiobookFinish, GeneratedChaptersMeetTheNorms) {
    struct Case {
        Noise noise;
        double snr_db, speech_db;
    };
    // The SNR is a positive distance below the speech, so the second case has its noise at -50
    // dBFS.
    const Case cases[] = {{Noise::Hum, 10.0, -14.0}, {Noise::Fan, 20.0, -30.0}, {Noise::Pink, 30.0, -20.0},
                          {Noise::Pink, 15.0, -25.0}};
    const int rate = 22050;
    for (const auto& c : cases) {
        SCOPED_TRACE("noise " + std::to_string(static_cast<int>(c.noise)) + ", SNR " + std::to_string(c.snr_db) +
                     ", speech " + std::to_string(c.speech_db));
        ScratchDir dir;
        const auto x = chapter(dir.path(), rate, c.noise, c.snr_db, c.speech_db);
        ASSERT_FALSE(x.empty()) << "espeak-ng or sox failed";
        test::write_wav(dir / "in.wav", AudioBuffer{rate, 1, x});
        const LoudnessFigures before = figures_of(x, rate);
        std::string in = (dir / "in.wav").string();
        // Noise reduction is conditional, and `in` is redirected to its output so that finishing
        // reads the cleaned file.
        if (before.noise_floor_dbfs > -60.0) {
            ASSERT_TRUE(adaptive_denoise(in, (dir / "clean.wav").string(), 1.0).ok);
            in = (dir / "clean.wav").string();
        }
        AudiobookFinish report;
        ASSERT_TRUE(finish_audiobook(in, (dir / "out.wav").string(), {}, &report).ok);
        AudioBuffer out;
        ASSERT_TRUE(read_audio((dir / "out.wav").string(), out));
        // Neither stage may add or drop samples, so the length must equal that of the generated
        // chapter.
        ASSERT_EQ(out.frames(), x.size());
        const LoudnessFigures after = figures_of(out.samples, rate);
        const AudiobookCheck check = check_audiobook_limits(after);
        EXPECT_TRUE(check.passes()) << "RMS " << after.rms_dbfs << ", peak " << after.sample_peak_dbfs << ", floor "
                                    << after.noise_floor_dbfs << " (before: " << before.rms_dbfs << ", "
                                    << before.sample_peak_dbfs << ", " << before.noise_floor_dbfs << ")";
        // Passing the limits is not enough: the level must also land within 0.7 dB of the -20 dBFS
        // target.
        EXPECT_NEAR(after.rms_dbfs, -20.0, 0.7);
        TruePeakMeter tp(1, rate);
        tp.add(out.samples.data(), out.frames());
        // The meter returns a linear peak, converted to decibels here; 0.05 dB is allowed over the
        // -3.5 ceiling.
        EXPECT_LE(20.0 * std::log10(tp.peak()), -3.5 + 0.05);
        // Room tone, not digital silence.
        EXPECT_GT(after.noise_floor_dbfs, -80.0);
    }
}

TEST(AudiobookFinish, ReportsAnEmptyInput) {
    ScratchDir dir;
    test::write_wav(dir / "empty.wav", AudioBuffer{44100, 1, {}});
    // Comparing the message, not just the failure, tells an empty file from one that could not be
    // read.
    EXPECT_EQ(finish_audiobook((dir / "empty.wav").string(), (dir / "out.wav").string(), {}).message, "prazan fajl");
}

}  // namespace
}  // namespace zv
