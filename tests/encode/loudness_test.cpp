/*
 * Tests the loudness figures measured from finished outputs, the audio-book limits judged from
 * them, and the log lines and CSV report that pass them on. Signals of known level go through
 * measure_output_loudness and are compared with computed values, with libebur128 used directly or
 * with ffmpeg's meter. The figures then feed check_audiobook_limits, whose misses are turned into
 * text for the log and the report. The later tests run finalisation, a BatchRunner and the batch
 * tool as a process of its own. Language, program folder and temp folder are shared by the whole
 * process, so the fixture classes reset them in TearDown.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#ifdef ZV_HAVE_EBUR128
#include <ebur128.h>
#endif

#include "analysis/source_probes.h"
#include "batch/runner.h"
#include "dsp/gain.h"
#include "encode/finalize.h"
#include "encode/loudness.h"
#include "encode/true_peak.h"
#include "localisation/lang_manager.h"
#include "localisation/texts.h"
#include "platform/workspace.h"
#include "platform/process.h"
#include "support/recording_port.h"
#include "support/support.h"

namespace zv {
namespace {

namespace fs = std::filesystem;
using test::ScratchDir;

// The level of digital silence: the decibel value of an amplitude of zero is minus infinity.
constexpr double kInf = std::numeric_limits<double>::infinity();

// Converts amplitudes, hence the divisor 20: -20 dB gives 0.1 and -6.02 dB gives about 0.5. Mean
// squares, as in construct, take 10 instead.
double from_db(double db) { return std::pow(10.0, db / 20.0); }

// A failed measurement is recorded with its error, and default figures are returned so that the
// calling test can run on instead of throwing on an empty optional.
LoudnessFigures measured(const std::string& path, std::size_t block = 65536) {
    LoudnessMeasurement m = measure_output_loudness(path, block);
    EXPECT_TRUE(m.figures.has_value()) << path << ": " << m.error;
    return m.figures.value_or(LoudnessFigures{});
}

// sox makes the stepped-sine test signals of the loudness standards; no
// dither, so a level is exactly what was asked for.
void sox_sine_steps(const fs::path& out, int rate, const std::vector<std::pair<double, double>>& steps_db_seconds,
                    const ScratchDir& dir) {
    // sox joins its input files in the order given, so the list collects the parts first and gets
    // the output name last. The parts share one rate and channel count, which joining requires.
    std::vector<std::string> argv{"sox", "-D"};
    for (std::size_t i = 0; i < steps_db_seconds.size(); ++i) {
        const auto [db, seconds] = steps_db_seconds[i];
        const std::string part = (dir / ("step" + std::to_string(i) + ".wav")).string();
        const auto r = run_process({"sox", "-D", "-n", "-r", std::to_string(rate), "-c", "2", "-b", "16", part,
                                    "synth", std::to_string(seconds), "sine", "1000", "vol",
                                    std::to_string(db) + "dB"},
                                   StdoutMode::Discard);
        // A fatal assertion needs a function returning void and leaves only this helper; the
        // calling test still goes on to measure the file.
        ASSERT_TRUE(r.started && r.exit_code == 0) << "sox could not make " << part;
        argv.push_back(part);
    }
    argv.push_back(out.string());
    const auto r = run_process(argv, StdoutMode::Discard);
    ASSERT_TRUE(r.started && r.exit_code == 0) << "sox could not join the steps";
}

// Whether loudness is measured is the build's one decision (ZV_HAVE_EBUR128
// from CMake); without the meter every measurement says so plainly.
TEST(Loudness, MeterIsThereExactlyWhenTheBuildDecidedSo) {
#ifdef ZV_HAVE_EBUR128
    EXPECT_TRUE(loudness_meter_available());
#else
    EXPECT_FALSE(loudness_meter_available());
    // The file does not exist either, so the expected text shows that the absent meter is reported
    // in preference to the bad path.
    const LoudnessMeasurement m = measure_output_loudness("/no/such/file.wav");
    EXPECT_EQ(m.error, text("log_loudness_meter_missing"));
#endif
}

TEST(Loudness, StereoSineAtMinus23dBFSReadsMinus23LUFS) {
    ScratchDir dir;
    const auto wav = dir / "sine.wav";
    test::write_wav(wav, test::make_sine(48000, 2, 20.0, 1000.0, from_db(-23.0)));
    const LoudnessFigures f = measured(wav.string());
    // Each channel has a mean square of -23 - 3.01 = -26.01 dB. The powers of the two channels add
    // up, which gives 3.01 dB back, and the weighting filter's gain at 1 kHz cancels the fixed
    // offset of the loudness formula, leaving -23 LUFS.
    EXPECT_NEAR(f.integrated_lufs, -23.0, 0.1);
    // The level never changes, so the short-term loudness has no spread.
    EXPECT_NEAR(f.loudness_range_lu, 0.0, 0.1);
    EXPECT_NEAR(f.true_peak_dbtp, -23.0, 0.2);
    EXPECT_NEAR(f.sample_peak_dbfs, -23.0, 0.01);
    // A sine's RMS sits 3.01 dB under its peak, on both channels alike and
    // so in every window too.
    EXPECT_NEAR(f.rms_dbfs, -26.01, 0.01);
    EXPECT_NEAR(f.noise_floor_dbfs, -26.01, 0.01);
}

// The gating and loudness-range cases of the EBU test signals that are built
// from 1 kHz stereo sines.
TEST(Loudness, EbuSteppedSinesGiveTheirIntegratedLoudnessAndRange) {
    struct Case {
        const char* name;
        std::vector<std::pair<double, double>> steps;  // dBFS, seconds
        // An empty optional means that the case makes no statement about that figure, and it is
        // then not compared.
        std::optional<double> lufs;
        std::optional<double> lra;
    };
    // In "relative gate" the average over all 80 seconds is about -24.2 LUFS, so the gate lies 10
    // LU lower at -34.2; the steps at -36 drop out and -23 remains. The steps at -72 fall to the
    // fixed gate at -70 before that. In "mixed levels" nothing is gated: 40 s at -26 and 20.1 s at
    // -20 average to -23.
    const Case cases[] = {
        {"-33 dBFS", {{-33, 20}}, -33.0, std::nullopt},
        {"relative gate", {{-36, 10}, {-23, 60}, {-36, 10}}, -23.0, std::nullopt},
        {"absolute gate", {{-72, 10}, {-36, 10}, {-23, 60}, {-36, 10}, {-72, 10}}, -23.0, std::nullopt},
        {"mixed levels", {{-26, 20}, {-20, 20.1}, {-26, 20}}, -23.0, std::nullopt},
        {"range 10", {{-20, 20}, {-30, 20}}, std::nullopt, 10.0},
        {"range 5", {{-20, 20}, {-15, 20}}, std::nullopt, 5.0},
        {"range 20", {{-40, 20}, {-20, 20}}, std::nullopt, 20.0},
        {"range 15", {{-50, 20}, {-35, 20}, {-20, 20}, {-35, 20}, {-50, 20}}, std::nullopt, 15.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        const auto wav = dir / "steps.wav";
        sox_sine_steps(wav, 48000, c.steps, dir);
        const LoudnessFigures f = measured(wav.string());
        if (c.lufs) {
            EXPECT_NEAR(f.integrated_lufs, *c.lufs, 0.1);
        }
        // The range is the spread between a low and a high percentile of the gated short-term
        // loudness, so two equal steps at -20 and -15 give 5. In "range 15" the average is about
        // -26.7, the range's gate lies 20 LU below it at -46.7, and the steps at -50 drop out,
        // leaving -35 to -20. Windows that straddle a step blur the result, so the tolerance is 1
        // LU.
        if (c.lra) {
            EXPECT_NEAR(f.loudness_range_lu, *c.lra, 1.0);
        }
    }
}

// A sine at a quarter of the rate, sampled 45 degrees off its crests: every
// sample sits 3.01 dB below the wave's real peak, which only the true peak sees.
TEST(Loudness, TruePeakSeesBetweenTheSamples) {
    ScratchDir dir;
    AudioBuffer a;
    a.sample_rate = 48000;
    a.channels = 1;
    // The phase advances a quarter turn per sample from 45 degrees, so the samples land at 45,
    // 135, 225 and 315 degrees and none ever meets a crest.
    for (int i = 0; i < 48000 * 2; ++i)
        a.samples.push_back(static_cast<float>(0.5 * std::sin(std::numbers::pi / 2 * i + std::numbers::pi / 4)));
    const auto wav = dir / "quarter.wav";
    test::write_wav(wav, a);
    const LoudnessFigures f = measured(wav.string());
    // 0.5 times sin 45 degrees is 0.354, or -9.03 dBFS, while the wave itself reaches 0.5, or
    // -6.02.
    EXPECT_NEAR(f.sample_peak_dbfs, -6.02 - 3.01, 0.01);
    EXPECT_NEAR(f.true_peak_dbtp, -6.02, 0.3);
}

// Reading in small blocks gives the same figures as reading in large ones,
// so the windows and meters carry across block boundaries.
TEST(Loudness, BlockSizeDoesNotChangeTheFigures) {
    ScratchDir dir;
    const auto wav = dir / "steps.wav";
    sox_sine_steps(wav, 44100, {{-40, 1.3}, {-20, 2.1}, {-65, 1.7}, {-30, 1.2}}, dir);
    // The steps last 6.3 s, or about 277,830 frames, so a block of 1,048,576 frames takes the
    // whole file in one read.
    const LoudnessFigures big = measured(wav.string(), 1 << 20);
    // 777 does not divide the 22,050 frames of half a second, so window edges fall inside blocks
    // and partial windows have to be carried over.
    const LoudnessFigures small = measured(wav.string(), 777);
    EXPECT_NEAR(small.integrated_lufs, big.integrated_lufs, 1e-9);
    EXPECT_NEAR(small.loudness_range_lu, big.loudness_range_lu, 1e-9);
    EXPECT_NEAR(small.true_peak_dbtp, big.true_peak_dbtp, 1e-9);
    EXPECT_NEAR(small.rms_dbfs, big.rms_dbfs, 1e-9);
    EXPECT_DOUBLE_EQ(small.sample_peak_dbfs, big.sample_peak_dbfs);
    EXPECT_NEAR(small.noise_floor_dbfs, big.noise_floor_dbfs, 1e-9);
    // The step at -65 dB lasts 1.7 s, long enough to hold a whole half-second window wherever the
    // windows begin. The floor is therefore that sine's RMS, 3.01 dB under its peak.
    EXPECT_NEAR(big.noise_floor_dbfs, -65.0 - 3.01, 0.05);
}

// The measurement's read also gives the RMS check's figure, the very value
// compute_rms_stream gives, for WAV and MP3 outputs alike.
TEST(Loudness, MonoRmsIsTheRmsCheckOfTheSameFile) {
    ScratchDir dir;
    AudioBuffer a = test::make_sine(44100, 2, 3.0, 330, 0.4);
    // Makes the channels differ. With equal channels the RMS of the mono mix equals that of either
    // channel, and a figure taken from the wrong one would go unnoticed.
    for (std::size_t i = 0; i < a.frames(); i += 3) a.at(i, 1) = -0.1f;
    const auto wav = (dir / "two.wav").string();
    test::write_wav(wav, a);
    const auto mp3 = (dir / "two.mp3").string();
    ASSERT_EQ(run_process({"lame", "--silent", "-b", "128", wav, mp3}).exit_code, 0);
    for (const auto& path : {wav, mp3}) {
        const LoudnessMeasurement m = measure_output_loudness(path);
        ASSERT_TRUE(m.mono_rms) << path << ": " << m.error;
        // Compared for exact equality, so both ways of reading must do the same arithmetic on the
        // same samples, for the decoded MP3 as well.
        EXPECT_EQ(*m.mono_rms, compute_rms_stream(path).first) << path;
    }
}

#if __has_include(<ebur128.h>)
// Returns the largest true peak over all channels as a linear amplitude, where 1.0 is full scale;
// callers convert it to decibels. The blocks count frames, so the sample pointer moves on by
// frames times channels.
double library_true_peak(const float* interleaved, std::size_t frames, int channels, int rate, int mode) {
    const std::size_t block = 65536;
    ebur128_state* st = ebur128_init(static_cast<unsigned>(channels), static_cast<unsigned long>(rate), mode);
    EXPECT_NE(st, nullptr);
    if (!st) return 0.0;
    for (std::size_t i = 0; i < frames; i += block)
        ebur128_add_frames_float(st, interleaved + i * channels, std::min(block, frames - i));
    double peak = 0.0;
    for (int c = 0; c < channels; ++c) {
        double p = 0.0;
        // The library keeps the maximum over all frames added so far, so one query per channel at
        // the end is enough.
        ebur128_true_peak(st, static_cast<unsigned>(c), &p);
        peak = std::max(peak, p);
    }
    // Frees the state and sets the pointer to null.
    ebur128_destroy(&st);
    return peak;
}

// The block-wise meter is libebur128's interpolator: fourfold below 96 kHz,
// twofold below 192 kHz, the samples themselves above, carried across
// blocks of any length, on every channel.
TEST(TruePeak, AgreesWithLibebur128AtEveryRateLayoutAndBlockLength) {
    // Covers the three ways of interpolating: fourfold up to 48 kHz, twofold at 96 kHz and none at
    // 192 kHz.
    for (int rate : {8000, 44100, 48000, 96000, 192000}) {
        for (int channels : {1, 2, 6}) {
            // The extra 17 frames leave a partial last block: 8 kHz gives 2,017 frames, which is
            // 403 blocks of 5 and 2 frames over. The longest signal has 48,017 frames, so blocks
            // of 65,536 take each signal whole.
            const std::size_t frames = static_cast<std::size_t>(rate) / 4 + 17;
            std::vector<float> x(frames * channels);
            // A fixed seed per rate and channel count makes each run see the same signal.
            std::uint32_t noise = 12345u + static_cast<std::uint32_t>(rate + channels);
            for (std::size_t i = 0; i < frames; ++i) {
                // The sine grows with the channel number, up to 0.2 * 6 = 1.2 with six channels. A
                // meter that left out the later channels would read low, and levels above full
                // scale are covered as well.
                for (int c = 0; c < channels; ++c) {
                    // The unsigned product wraps modulo 2^32, which is well defined and is what
                    // this kind of generator relies on.
                    noise = noise * 1664525u + 1013904223u;
                    // Dropping the low 8 bits leaves 24, which a float holds exactly; dividing by
                    // 2^24 and subtracting one half gives values from -0.5 up to just under 0.5.
                    const float random = static_cast<float>(noise >> 8) / 16777216.0f - 0.5f;
                    // Loud content near the Nyquist frequency, where the true
                    // peak lies furthest from the samples.
                    x[i * channels + c] = 0.25f * random +
                                          0.2f * (c + 1) * std::sin(2.9f * static_cast<float>(i) + 0.3f * c);
                }
            }
            const double reference =
                library_true_peak(x.data(), frames, channels, rate, EBUR128_MODE_TRUE_PEAK);
            // With one frame per call the interpolator has to work from samples kept from earlier
            // calls; with 65,536 it needs none, and both must give the same peak.
            for (std::size_t block : {std::size_t{1}, std::size_t{5}, std::size_t{777}, std::size_t{65536}}) {
                TruePeakMeter meter(channels, rate);
                for (std::size_t i = 0; i < frames; i += block)
                    meter.add(x.data() + i * channels, std::min(block, frames - i));
                // The ratio of the two linear peaks in decibels is 0 when they agree; 1e-4 dB
                // allows a difference of about one part in 87,000.
                EXPECT_NEAR(20.0 * std::log10(meter.peak() / reference), 0.0, 1e-4)
                    << rate << " Hz, " << channels << " channel(s), blocks of " << block;
            }
        }
    }
    // A meter that was given no samples reads a linear 0, not minus infinity.
    TruePeakMeter silent(2, 44100);
    EXPECT_EQ(silent.peak(), 0.0);
}

// The measured file's true peak is the one a single libebur128 meter taking
// every figure reports.
TEST(Loudness, TruePeakIsTheFigureOfLibebur128) {
    ScratchDir dir;
    AudioBuffer a = test::make_sine(44100, 2, 4.0, 9000, 0.7);
    // The second channel is the louder one, so the file's peak has to come from there.
    for (std::size_t i = 0; i < a.frames(); ++i) a.at(i, 1) = 0.9f * std::sin(0.37f * static_cast<float>(i));
    const auto wav = (dir / "tp.wav").string();
    test::write_wav(wav, a);
    AudioBuffer back;
    // The reference takes the samples read back from the file, as the measurement does, so
    // rounding done while writing affects both alike.
    read_audio(wav, back);
    const double reference =
        library_true_peak(back.samples.data(), back.frames(), 2, 44100,
                          EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK);
    for (std::size_t block : {65536u, 1000u}) {
        const LoudnessMeasurement m = measure_output_loudness(wav, block);
        ASSERT_TRUE(m.figures) << m.error;
        EXPECT_NEAR(m.figures->true_peak_dbtp, 20.0 * std::log10(reference), 1e-4) << block;
    }
}
#endif

// A missing file, a file that cannot be decoded and one without frames must each give empty
// figures with an error text, and none of them may throw.
TEST(Loudness, FailuresComeBackAsValues) {
    ScratchDir dir;
    const auto missing = measure_output_loudness((dir / "missing.wav").string());
    EXPECT_FALSE(missing.figures);
    EXPECT_FALSE(missing.error.empty());

    const auto garbage_path = dir / "garbage.mp3";
    // The temporary stream is closed at the end of the statement, so the bytes are in the file
    // before it is measured.
    std::ofstream(garbage_path) << "not a sound file at all";
    const auto garbage = measure_output_loudness(garbage_path.string());
    EXPECT_FALSE(garbage.figures);
    EXPECT_FALSE(garbage.error.empty());

    AudioBuffer empty;
    empty.sample_rate = 44100;
    empty.channels = 2;
    const auto empty_path = dir / "empty.wav";
    test::write_wav(empty_path, empty);
    // The file is a WAV without frames: that counts as not measurable, unlike the silent file of
    // the next test, which has figures.
    const auto nothing = measure_output_loudness(empty_path.string());
    EXPECT_FALSE(nothing.figures);
    EXPECT_FALSE(nothing.error.empty());
}

TEST(Loudness, SilenceAndShortFiles) {
    ScratchDir dir;
    const auto silent = dir / "silent.wav";
    test::write_wav(silent, test::make_sine(44100, 1, 3.0, 1000.0, 0.0));
    const LoudnessFigures s = measured(silent.string());
    EXPECT_EQ(s.integrated_lufs, -kInf);
    EXPECT_EQ(s.rms_dbfs, -kInf);
    EXPECT_EQ(s.sample_peak_dbfs, -kInf);
    EXPECT_EQ(s.noise_floor_dbfs, -kInf);
    const AudiobookCheck check = check_audiobook_limits(s);
    // RMS is the only figure with a lower bound. Minus infinity lies below the ceilings for peak
    // and noise floor, so silence misses just one limit.
    ASSERT_EQ(check.misses.size(), 1u);
    EXPECT_EQ(check.misses[0].limit, AudiobookLimit::RmsTooLow);

    // Shorter than one window: the noise floor is the whole file's RMS.
    const auto blip = dir / "blip.wav";
    test::write_wav(blip, test::make_sine(44100, 1, 0.3, 1000.0, from_db(-20.0)));
    // At 0.3 s the file is also shorter than one 0.4 s gating block, yet figures still have to
    // come back.
    const LoudnessFigures b = measured(blip.string());
    EXPECT_NEAR(b.noise_floor_dbfs, b.rms_dbfs, 1e-9);
    // The peak is -20 dBFS and a sine's RMS lies 3.01 dB lower.
    EXPECT_NEAR(b.rms_dbfs, -23.01, 0.02);
}

// ---- the distributor's figures and pass rule on files at the limits --------

struct Construction {
    double rms_db;                  // RMS of the whole file
    double hum_db;                  // RMS of its quiet second (a 100 Hz hum)
    std::optional<double> spike_db; // one sample at this level
};

// Three seconds of a 1 kHz tone, then a second of hum; the tone's level is
// set so that the whole file has the asked RMS. Whole periods fill every
// window, so the quietest window is the hum's level exactly.
AudioBuffer construct(const Construction& c) {
    const int rate = 48000;
    const std::size_t tone = 3 * rate, hum = rate, total = tone + hum;
    // Levels become mean squares here, since energies can be added and subtracted while decibels
    // cannot.
    const double hum_ms = std::pow(10.0, c.hum_db / 10.0);
    // Takes the hum's energy from that of the whole file and spreads the rest over the tone. For
    // -20 dB with hum at -70: (0.01 * 4 s - 0.0000001 * 1 s) / 3 s = 0.01333, or -18.75 dB. The
    // hum must not hold more energy than the whole file is to have, or the value turns negative
    // and its square root is not a number.
    const double tone_ms = (std::pow(10.0, c.rms_db / 10.0) * total - hum_ms * hum) / tone;
    // A sine's mean square is half its squared amplitude, hence the factor 2.
    const double tone_amp = std::sqrt(2.0 * tone_ms), hum_amp = std::sqrt(2.0 * hum_ms);
    AudioBuffer a;
    a.sample_rate = rate;
    a.channels = 1;
    for (std::size_t i = 0; i < total; ++i) {
        const double t = static_cast<double>(i) / rate;
        a.samples.push_back(static_cast<float>(i < tone ? tone_amp * std::sin(2 * std::numbers::pi * 1000 * t)
                                                        : hum_amp * std::sin(2 * std::numbers::pi * 100 * t)));
    }
    // Replaces sample 16,007, which lies inside the tone, so the quiet second stays untouched. One
    // sample among 192,000 hardly moves the RMS: a spike at -2.95 dB in a file at -20 dB adds
    // about 0.001 dB, well within the tolerance of 0.01.
    if (c.spike_db) a.samples[rate / 3 + 7] = static_cast<float>(from_db(*c.spike_db));
    return a;
}

TEST(AudiobookCheck, FilesJustInsideAndJustOutsideEachLimit) {
    struct Case {
        const char* name;
        Construction c;
        std::vector<std::pair<AudiobookLimit, double>> misses;  // limit, by how much
    };
    using L = AudiobookLimit;
    // The close cases lie 0.05 dB from a limit, five times the error of 0.01 dB allowed for the
    // figures, so a measurement within tolerance cannot tip the verdict. In the last case -16 is 2
    // dB over -18, -1 is 2 dB over -3, and -50 is 10 dB over -60.
    const Case cases[] = {
        {"RMS just under the range", {-23.05, -70, std::nullopt}, {{L::RmsTooLow, 0.05}}},
        {"RMS at the bottom of the range", {-22.95, -70, std::nullopt}, {}},
        {"RMS at the top of the range", {-18.05, -70, std::nullopt}, {}},
        {"RMS just over the range", {-17.95, -70, std::nullopt}, {{L::RmsTooHigh, 0.05}}},
        {"peak just under the limit", {-20, -70, -3.05}, {}},
        {"peak just over the limit", {-20, -70, -2.95}, {{L::PeakTooHigh, 0.05}}},
        {"noise just under the limit", {-20, -60.05, std::nullopt}, {}},
        {"noise just over the limit", {-20, -59.95, std::nullopt}, {{L::NoiseTooHigh, 0.05}}},
        {"everything missed", {-16, -50, -1}, {{L::RmsTooHigh, 2}, {L::PeakTooHigh, 2}, {L::NoiseTooHigh, 10}}},
    };
    ScratchDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto wav = dir / "case.wav";
        test::write_wav(wav, construct(c.c));
        const LoudnessFigures f = measured(wav.string());
        EXPECT_NEAR(f.rms_dbfs, c.c.rms_db, 0.01);
        EXPECT_NEAR(f.noise_floor_dbfs, c.c.hum_db, 0.01);
        if (c.c.spike_db) {
            EXPECT_NEAR(f.sample_peak_dbfs, *c.c.spike_db, 0.01);
        }

        const AudiobookCheck check = check_audiobook_limits(f);
        EXPECT_EQ(check.passes(), c.misses.empty());
        // Fatal, because the loop below indexes both lists. It also fixes the order of the misses:
        // RMS, then peak, then noise floor.
        ASSERT_EQ(check.misses.size(), c.misses.size());
        for (std::size_t i = 0; i < c.misses.size(); ++i) {
            EXPECT_EQ(check.misses[i].limit, c.misses[i].first);
            EXPECT_NEAR(check.misses[i].by_db, c.misses[i].second, 0.01);
        }
    }
}

// A figure exactly on a bound still passes, at both ends of the RMS range and at the two ceilings.
TEST(AudiobookCheck, BoundsAreIncluded) {
    LoudnessFigures f;
    f.rms_dbfs = -23.0;
    f.sample_peak_dbfs = -3.0;
    f.noise_floor_dbfs = -60.0;
    EXPECT_TRUE(check_audiobook_limits(f).passes());
    f.rms_dbfs = -18.0;
    EXPECT_TRUE(check_audiobook_limits(f).passes());
    // The next double above -18 already misses, so the comparison has no tolerance of its own.
    f.rms_dbfs = std::nextafter(-18.0, 0.0);
    const auto over = check_audiobook_limits(f);
    ASSERT_EQ(over.misses.size(), 1u);
    EXPECT_EQ(over.misses[0].limit, AudiobookLimit::RmsTooHigh);
    // A miss carries the bound that was crossed, not the measured value.
    EXPECT_EQ(over.misses[0].limit_db, -18.0);
}

// ---- agreement with ffmpeg's meter on processed recordings -----------------

struct FfmpegLoudness {
    double integrated_lufs;
    double true_peak_dbtp;
};

// ffmpeg prints its summary on standard error, which run_process drops; its
// per-frame figures come on standard output instead ("file=-", so no file
// name goes into the filter description, where ':' and ',' are syntax). The
// last frame's integrated loudness covers the whole file; the true peak is
// the largest seen.
std::optional<FfmpegLoudness> ffmpeg_loudness(const fs::path& input) {
    // The meter attaches its running figures to each audio frame as metadata and ametadata prints
    // them; the null output throws the audio away.
    const auto r = run_process({"ffmpeg", "-nostdin", "-nostats", "-hide_banner", "-v", "error", "-i", input.string(),
                                "-af", "ebur128=peak=true:metadata=1,ametadata=mode=print:file=-", "-f", "null",
                                "-"});
    if (!r.started || r.exit_code != 0) return std::nullopt;
    std::istringstream in(r.output);
    std::optional<double> lufs;
    double peak = 0.0;
    for (std::string line; std::getline(in, line);) {
        // Removes the carriage return that text output may have on Windows.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Overwritten by each frame, so the last value stays. 13 is the length of the prefix, as
        // 21 is below.
        if (line.rfind("lavfi.r128.I=", 0) == 0) lufs = std::stod(line.substr(13));
        // The equals sign is part of the prefix, so the per-channel keys that begin with the same
        // words do not match. The values are linear amplitudes, converted to decibels at the end.
        if (line.rfind("lavfi.r128.true_peak=", 0) == 0) peak = std::max(peak, std::stod(line.substr(21)));
    }
    // Without a single loudness line the meter saw no audio, and there is nothing to compare.
    if (!lufs) return std::nullopt;
    return FfmpegLoudness{*lufs, 20.0 * std::log10(peak)};
}

// Real recordings through the gain stage and finalisation, in every output
// format: the figures finalisation reports agree with ffmpeg's meter, and its
// log carries them right after the RMS check line.
class FinalisedOutputs : public ::testing::Test {
protected:
    void SetUp() override {
        set_temp_dir(workspace_.path());
        session_.config = Json::object();
    }
    // Runs before the members are destroyed, so the temp folder no longer points into workspace_
    // when that goes away.
    void TearDown() override { set_temp_dir({}); }

    ScratchDir workspace_;
    Session session_;
    // Built from session_, so it has to be declared after it; members are constructed in this
    // order and destroyed in reverse.
    test::RecordingPort port_{session_};
};

TEST_F(FinalisedOutputs, AgreeWithFfmpegAndAreLoggedAfterTheRmsCheck) {
    if (!find_program("ffmpeg")) GTEST_SKIP() << "needs ffmpeg";
    const fs::path fixtures = test::shared_fixtures_dir();
    const char* sources[] = {"librivox_sense_concat_16k.wav", "librivox_sense_concat_44k_mono_64k_id3v23_cover.mp3",
                             "stereo_alsa_left_then_right_48k.wav", "asterisk_demo-congrats.wav"};
    // Counts the outputs compared, so that a machine without the recordings reports a skip instead
    // of an empty pass.
    int compared = 0;
    for (const char* name : sources) {
        const fs::path src = fixtures / name;
        if (!fs::exists(src)) continue;
        SCOPED_TRACE(name);
        ScratchDir dir;
        const auto gained = (dir / "gained.wav").string();
        GainResult gain;
        ASSERT_NO_THROW(gain = apply_gain_stream_to_wav(src.string(), gained, 0.18, 3.0));
        const int channels = SoundReader(gained).channels();
        for (const char* format : {"mp3", "wav", "flac", "m4b"}) {
            SCOPED_TRACE(format);
            // Empties the recorded log, so the search below cannot find the lines of the previous
            // format.
            port_.clear();
            session_.selected_format = format;
            // The four formats start from the same gained WAV. The name passed in ends in .mp3
            // whatever the format, so the checks below go by the path in the result.
            const FileResult r =
                _finalize_and_encode(output_settings_from(settings_snapshot(session_)), port_, gained,
                                     (dir / "out.mp3").string(), src.string(), "Neutralno", gain.gain,
                                     gain.rms_before, 96, channels);
            ASSERT_EQ(r.status, STATUS_DONE) << r.message;
            ASSERT_TRUE(fs::exists(r.output_path)) << r.output_path;
            ASSERT_TRUE(r.loudness.has_value());

            const auto theirs = ffmpeg_loudness(r.output_path);
            ASSERT_TRUE(theirs.has_value()) << "ffmpeg's meter did not answer";
            EXPECT_NEAR(r.loudness->integrated_lufs, theirs->integrated_lufs, 0.1);
            EXPECT_NEAR(r.loudness->true_peak_dbtp, theirs->true_peak_dbtp, 0.2);

            const auto lines = port_.lines();
            const auto rms = std::find_if(lines.begin(), lines.end(),
                                          [](const std::string& l) { return l.rfind("Provera izlaza: ", 0) == 0; });
            // Covers two things at once. If the line is absent, the distance equals the size and
            // the assertion fails; if it is there, two more lines follow it, so rms + 3 is at most
            // the end of the list.
            ASSERT_LT(std::distance(lines.begin(), rms) + 2, static_cast<long>(lines.size()));
            EXPECT_EQ(std::vector<std::string>(rms + 1, rms + 3), loudness_log_lines({r.loudness, {}}));
            ++compared;
        }
    }
    if (compared == 0) GTEST_SKIP() << "no recordings in " << fixtures;
}

// ---- the log lines ------------------------------------------------------------

// Switches the process's language to a copy of the shipped language files in
// a scratch program folder, and back to Serbian afterwards.
class LoudnessLogLines : public ::testing::Test {
protected:
    void SetUp() override {
        saved_base_ = app_base_dir();
        fs::copy(test::source_dir() / "lang", dir_ / "lang");
        set_app_base_dir(dir_.path());
    }
    void TearDown() override {
        // Other tests in this process compare Serbian texts, so the language must not stay on the
        // last one tried.
        LANG().set_lang("sr");
        if (!saved_base_.empty()) set_app_base_dir(saved_base_);
    }

    ScratchDir dir_;
    fs::path saved_base_;
};

TEST_F(LoudnessLogLines, FiguresAndOutcomeInEveryLanguage) {
    LoudnessFigures f;
    // The figures are chosen to show the rounding: the first log line has one decimal, so -19.04
    // becomes -19.0 and -2.46 becomes -2.5, while the misses have two.
    f.integrated_lufs = -19.04;
    f.loudness_range_lu = 5.2;
    f.true_peak_dbtp = -2.46;
    f.rms_dbfs = -20.0;
    f.sample_peak_dbfs = -2.9;
    f.noise_floor_dbfs = -55.0;
    // The RMS of -20 is already within the range, so moving peak and noise floor under their
    // ceilings is enough to pass.
    LoudnessFigures good = f;
    good.sample_peak_dbfs = -3.5;
    good.noise_floor_dbfs = -64.0;

    // The failing case lists both log lines, the passing one only the second, since the first
    // holds nothing but figures. An output that was not measured has a single line.
    struct Case {
        const char* lang;
        std::vector<std::string> failing;
        std::string passing;
        std::string unmeasured;
    };
    const Case cases[] = {
        {"sr",
         {"Glasnoća izlaza: -19.0 LUFS, LRA 5.2 LU, true peak -2.5 dBTP, RMS -20.0 dBFS, vrh -2.9 dBFS, "
          "šum -55.0 dBFS",
          "Provera za audio knjige: ne prolazi; vrh -2.90 dBFS je 0.10 dB iznad granice od -3 dBFS; "
          "šum -55.00 dBFS je 5.00 dB iznad granice od -60 dBFS"},
         "Provera za audio knjige: prolazi (RMS od -23 do -18 dBFS, vrh najviše -3 dBFS, šum najviše -60 dBFS)",
         "Glasnoća izlaza nije izmerena: kvar"},
        {"en",
         {"Output loudness: -19.0 LUFS, LRA 5.2 LU, true peak -2.5 dBTP, RMS -20.0 dBFS, peak -2.9 dBFS, "
          "noise floor -55.0 dBFS",
          "Audio-book check: failed; peak -2.90 dBFS is 0.10 dB above the limit of -3 dBFS; "
          "noise floor -55.00 dBFS is 5.00 dB above the limit of -60 dBFS"},
         "Audio-book check: passed (RMS from -23 to -18 dBFS, peak at most -3 dBFS, noise floor at most -60 dBFS)",
         "Output loudness not measured: kvar"},
        {"de",
         {"Lautheit der Ausgabe: -19.0 LUFS, LRA 5.2 LU, True Peak -2.5 dBTP, RMS -20.0 dBFS, "
          "Spitzenpegel -2.9 dBFS, Grundrauschen -55.0 dBFS",
          "Hörbuch-Prüfung: nicht bestanden; Spitzenpegel -2.90 dBFS liegt 0.10 dB über der Grenze von -3 dBFS; "
          "Grundrauschen -55.00 dBFS liegt 5.00 dB über der Grenze von -60 dBFS"},
         "Hörbuch-Prüfung: bestanden (RMS von -23 bis -18 dBFS, Spitzenpegel höchstens -3 dBFS, "
         "Grundrauschen höchstens -60 dBFS)",
         "Lautheit der Ausgabe nicht gemessen: kvar"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lang);
        LANG().set_lang(c.lang);
        EXPECT_EQ(loudness_log_lines({f, {}}), c.failing);
        const auto pass = loudness_log_lines({good, {}});
        ASSERT_EQ(pass.size(), 2u);
        EXPECT_EQ(pass[1], c.passing);
        // The error text is put into the line as it is, so "kvar" stays the same in each language.
        EXPECT_EQ(loudness_log_lines({std::nullopt, "kvar"}), std::vector<std::string>{c.unmeasured});
    }
}

// The text names the bound that was crossed and the side: -24.5 is 1.5 dB below -23, and -17 is 1
// dB above -18.
TEST_F(LoudnessLogLines, RmsBelowTheRangeIsNamedAsSuch) {
    LoudnessFigures f;
    f.rms_dbfs = -24.5;
    f.sample_peak_dbfs = -10.0;
    f.noise_floor_dbfs = -70.0;
    EXPECT_EQ(describe_misses(check_audiobook_limits(f)), "RMS -24.50 dBFS je 1.50 dB ispod granice od -23 dBFS");
    f.rms_dbfs = -17.0;
    EXPECT_EQ(describe_misses(check_audiobook_limits(f)), "RMS -17.00 dBFS je 1.00 dB iznad granice od -18 dBFS");
}

TEST_F(LoudnessLogLines, FloorThatHoldsSpeechSaysThereIsNoPause) {
    LoudnessFigures f;
    f.rms_dbfs = -20.0;
    f.sample_peak_dbfs = -10.0;
    // The floor lies 9 dB under the RMS here and 11 dB under it further down. Only the first gets
    // the remark that there is no pause, so the turning point must stay between the two.
    f.noise_floor_dbfs = -29.0;  // the quietest half second is speech
    EXPECT_EQ(describe_misses(check_audiobook_limits(f)),
              "šum -29.00 dBFS je 31.00 dB iznad granice od -60 dBFS (nigde nema pauze od pola sekunde: "
              "u najtišoj pola sekunde je govor)");
    f.noise_floor_dbfs = -31.0;  // a noisy pause
    EXPECT_EQ(describe_misses(check_audiobook_limits(f)), "šum -31.00 dBFS je 29.00 dB iznad granice od -60 dBFS");
}

// ---- the run's report: the pass count and the CSV file ------------------------

LoudnessFigures figures_with(double rms, double peak, double floor) {
    // Most figures are derived with small offsets so that neighbouring CSV columns differ and
    // swapped columns show up: -16 and -1 give -15.00 LUFS and a true peak of -0.70.
    LoudnessFigures f;
    f.integrated_lufs = rms + 1.0;
    f.loudness_range_lu = 4.0;
    f.true_peak_dbtp = peak + 0.3;
    f.rms_dbfs = rms;
    f.sample_peak_dbfs = peak;
    f.noise_floor_dbfs = floor;
    return f;
}

// Without figures the result stands for a file that was not measured; its message is the same
// "poruka" for each file.
FileResult result_with(std::string path, std::string status, std::optional<LoudnessFigures> figures = {},
                       std::string output = {}) {
    FileResult r{std::move(path), std::move(status), "poruka"};
    r.output_path = std::move(output);
    r.loudness = figures;
    return r;
}

TEST(LoudnessReport, CsvHasOneRowPerQueuedFileInQueueOrder) {
    // The second name holds a comma, quotes and a line break, which are the characters that force
    // a CSV cell into quotes.
    const std::vector<FileEntry> queue = {
        {"/knjige/a.mp3", STATUS_DONE},
        {"/knjige/b, \"druga\"\nknjiga.wav", STATUS_DONE},
        {"/knjige/c.mp3", STATUS_SKIPPED},
        {"/knjige/d.mp3", STATUS_WAITING},
        {"/knjige/e.mp3", STATUS_ERROR},
    };
    // A file shorter than one gating block: no loudness, no floor.
    LoudnessFigures short_file = figures_with(-20.0, -3.5, -kInf);
    short_file.integrated_lufs = -kInf;
    // Results come in the order the tasks completed, not in queue order.
    const std::vector<FileResult> results = {
        result_with("/knjige/e.mp3", STATUS_ERROR),
        result_with("/knjige/b, \"druga\"\nknjiga.wav", STATUS_DONE, figures_with(-16.0, -1.0, -50.0),
                    "/izlaz/b, \"druga\"\nknjiga.mp3"),
        result_with("/knjige/c.mp3", STATUS_SKIPPED),
        result_with("/knjige/a.mp3", STATUS_DONE, short_file, "/izlaz/a.mp3"),
    };
    // Rows follow the queue although the results start with e.mp3. For d.mp3 there is no result at
    // all, so its status comes from the queue entry and its other cells stay empty.
    const std::string csv = loudness_report_csv(queue, results);
    // Infinite figures leave their cells empty and are named in the note instead. The first file
    // still passes, since its RMS and peak are within the limits and a floor of minus infinity is
    // under its ceiling. The row of a file without figures keeps its commas, so each row has
    // twelve cells.
    EXPECT_EQ(csv,
              "path,status,output,integrated_lufs,loudness_range_lu,true_peak_dbtp,rms_dbfs,sample_peak_dbfs,"
              "noise_floor_dbfs,audiobook_check,missed_limits,note\r\n"
              "/knjige/a.mp3,Gotovo,/izlaz/a.mp3,,4.00,-3.20,-20.00,-3.50,,pass,,"
              "\"nije izmereno: integrated_lufs, noise_floor_dbfs (snimak je prekratak ili tih)\"\r\n"
              "\"/knjige/b, \"\"druga\"\"\nknjiga.wav\",Gotovo,\"/izlaz/b, \"\"druga\"\"\nknjiga.mp3\","
              "-15.00,4.00,-0.70,-16.00,-1.00,-50.00,fail,"
              "RMS -16.00 dBFS je 2.00 dB iznad granice od -18 dBFS; vrh -1.00 dBFS je 2.00 dB iznad granice od "
              "-3 dBFS; šum -50.00 dBFS je 10.00 dB iznad granice od -60 dBFS,\r\n"
              "/knjige/c.mp3,Preskočeno,,,,,,,,,,\r\n"
              "/knjige/d.mp3,Čeka,,,,,,,,,,\r\n"
              "/knjige/e.mp3,Greška,,,,,,,,,,\r\n");
    // A cell is quoted only when it has to be, and quotes inside it are doubled.
    EXPECT_EQ(csv_field("plain"), "plain");
    EXPECT_EQ(csv_field("a,b"), "\"a,b\"");
    EXPECT_EQ(csv_field("say \"hi\""), "\"say \"\"hi\"\"\"");
    EXPECT_EQ(csv_field("line\r\nbreak"), "\"line\r\nbreak\"");
}

// The closing report counts the finished files that pass, after the counts
// and before the list of finished files.
TEST(LoudnessReport, ClosingReportCountsTheFinishedFilesThatPass) {
    ScratchDir dir;
    set_app_base_dir(dir.path());
    auto session = std::make_shared<Session>();
    session->init_from_config(default_config());
    session->output_folder = (dir / "out").string();
    const std::vector<std::string> names = {"pass.mp3", "loud.mp3", "unmeasured.mp3", "skipped.mp3", "bad.mp3"};
    for (const auto& n : names) {
        // The files are never created, as the process_file hook below answers for them by name.
        session->files.push_back({(dir / n).string(), STATUS_WAITING});
        session->added_files.insert((dir / n).string());
    }
    auto port = std::make_shared<test::RecordingPort>(*session);
    BatchHooks hooks;
    // Empty functions in place of both sounds keep the test quiet.
    hooks.beep_ok = hooks.beep_err = [] {};
    // One outcome of each kind: within the limits, outside them, finished without figures, skipped
    // and failed.
    hooks.process_file = [](const std::string& p) {
        if (p.ends_with("pass.mp3")) return result_with(p, STATUS_DONE, figures_with(-20.0, -4.0, -65.0), p + ".out");
        if (p.ends_with("loud.mp3")) return result_with(p, STATUS_DONE, figures_with(-15.0, -1.0, -65.0), p + ".out");
        if (p.ends_with("unmeasured.mp3")) return result_with(p, STATUS_DONE);
        if (p.ends_with("skipped.mp3")) return result_with(p, STATUS_SKIPPED);
        return result_with(p, STATUS_ERROR);
    };
    auto runner = std::make_shared<BatchRunner>(session, port, hooks);
    ASSERT_EQ(runner->check_start(), StartCheck::Ready);
    runner->begin_run();
    // The log and the results are complete only once the runner is idle, so nothing is read before
    // this.
    runner->wait_until_idle();

    const auto lines = port->lines();
    // Gives the position of a line, or the number of lines if it is absent.
    const auto at = [&](const std::string& line) { return std::find(lines.begin(), lines.end(), line) - lines.begin(); };
    // Three files finished, among them the unmeasured one, which counts in the total but not as a
    // pass. Skipped and failed files are in neither number.
    const auto pass_line = at("  Prolazi proveru za audio knjige: 1 od 3 datoteka");
    ASSERT_LT(pass_line, static_cast<long>(lines.size()));
    // An absent line would have the position past the end, so this fails as well when the error
    // count is not logged.
    EXPECT_GT(pass_line, at("  Greške: 1 datoteka"));
    EXPECT_GT(pass_line, at("    - bad.mp3: poruka"));
    EXPECT_LT(pass_line, at("  Obrađene datoteke:"));

    // The figures reach the caller with the run's results.
    const auto results = runner->last_run_results();
    // Skipped and failed files have results too, so there is one for each of the five names.
    ASSERT_EQ(results.size(), names.size());
    const auto first = std::find_if(results.begin(), results.end(),
                                    [](const FileResult& r) { return r.path.ends_with("pass.mp3"); });
    ASSERT_NE(first, results.end());
    ASSERT_TRUE(first->loudness.has_value());
    EXPECT_EQ(first->loudness->rms_dbfs, -20.0);
    EXPECT_EQ(first->output_path, first->path + ".out");
}

// The batch tool writes its report when the run ends, also when it was stopped.
struct ToolRun {
    int exit_code;
    std::string out;
};

ToolRun run_tool(const ScratchDir& dir, std::vector<std::string> args, const std::string& stop_after = {}) {
    auto argv = test::batch_tool_command(dir.path());
    // The wrapper goes in just before the last element, so it starts the program named there. INT
    // is the signal that Ctrl+C sends, and preserving the status returns the tool's own exit code
    // rather than the one timeout uses for an expired time.
    if (!stop_after.empty())
        argv.insert(argv.end() - 1, {"timeout", "--foreground", "--preserve-status", "-s", "INT", stop_after});
    // The tool reads the configuration it is given; the defaults here.
    if (!fs::exists(dir / "config.json")) std::ofstream(dir / "config.json") << "{}";
    argv.insert(argv.end(), {"--config", (dir / "config.json").string()});
    argv.insert(argv.end(), args.begin(), args.end());
    const auto r = run_process(argv);
    return {r.exit_code, r.output};
}

// Binary mode keeps the carriage returns on every platform, so the line ends can be checked. Cells
// are split at each comma without regard to quotes, so this suits only reports whose cells need no
// quoting.
std::vector<std::vector<std::string>> csv_rows(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<std::vector<std::string>> rows;
    for (std::string line; std::getline(in, line);) {
        EXPECT_TRUE(line.ends_with("\r")) << "rows end with CR LF";
        if (line.ends_with("\r")) line.pop_back();
        // Starting with one empty cell makes n commas give n + 1 cells, and empty cells at the end
        // are kept.
        std::vector<std::string> cells(1);
        for (char c : line) {
            if (c == ',')
                cells.emplace_back();
            else
                cells.back().push_back(c);
        }
        rows.push_back(cells);
    }
    return rows;
}

TEST(LoudnessReport, BatchToolWritesTheCsvWhenTheRunEnds) {
    ScratchDir dir;
    fs::create_directories(dir / "lib");
    ASSERT_TRUE(test::make_speech(dir / "lib" / "one.wav", 4, 22050, 1, "The first chapter begins here.", 0.002));
    ASSERT_TRUE(test::make_speech(dir / "lib" / "two.mp3", 3, 44100, 2));
    std::ofstream(dir / "lib" / "three.mp3") << std::string(4000, 'x');  // not audio at all
    const fs::path report = dir / "report.csv";

    const ToolRun run = run_tool(dir, {"-o", (dir / "out").string(), "-f", "flac", "--report", report.string(),
                                       (dir / "lib").string()});
    // One failed file is enough for exit code 1, though the other two finish and have their
    // figures in the report.
    EXPECT_EQ(run.exit_code, 1) << run.out;  // the broken file fails
    EXPECT_NE(run.out.find("Glasnoća izlaza: "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Prolazi proveru za audio knjige: "), std::string::npos) << run.out;
    // No temporary file may be left beside the report.
    EXPECT_FALSE(fs::exists(report.string() + ".tmp"));

    const auto rows = csv_rows(report);
    // The header and one row for each of the three files, including the one that failed.
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0][0], "path");
    std::set<std::string> paths;
    for (std::size_t i = 1; i < rows.size(); ++i) {
        const auto& row = rows[i];
        ASSERT_EQ(row.size(), 12u);
        paths.insert(row[0]);
        SCOPED_TRACE(row[0]);
        if (row[0].ends_with("three.mp3")) {
            EXPECT_EQ(row[1], STATUS_ERROR);
            EXPECT_EQ(row[3], "");
            continue;
        }
        EXPECT_EQ(row[1], STATUS_DONE);
        EXPECT_TRUE(row[2].ends_with(".flac") && fs::exists(row[2])) << row[2];
        // Measures the output file again, independently of the run that wrote the report.
        const LoudnessFigures f = measured(row[2]);
        // The report has two decimals, so rounding alone can account for 0.005; the tolerance is
        // just above that.
        EXPECT_NEAR(std::stod(row[3]), f.integrated_lufs, 0.006);
        EXPECT_NEAR(std::stod(row[6]), f.rms_dbfs, 0.006);
        EXPECT_EQ(row[9], check_audiobook_limits(f).passes() ? "pass" : "fail");
    }
    // Compared as a set, so the order in which the tool found the files does not matter.
    EXPECT_EQ(paths, (std::set<std::string>{(dir / "lib" / "one.wav").string(), (dir / "lib" / "two.mp3").string(),
                                            (dir / "lib" / "three.mp3").string()}));
}

TEST(LoudnessReport, BatchToolWritesTheCsvOfAStoppedRun) {
#ifdef _WIN32
    GTEST_SKIP() << "the run is stopped with a POSIX signal";
#endif
    ScratchDir dir;
    fs::create_directories(dir / "lib");
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(test::make_speech(dir / "lib" / ("long" + std::to_string(i) + ".wav"), 20, 44100, 2));
    const fs::path report = dir / "report.csv";
    // With one job and an interrupt after 2 seconds, part of the 60 seconds of speech should still
    // be waiting when the stop comes.
    const ToolRun run = run_tool(dir, {"-o", (dir / "out").string(), "-j", "1", "--report", report.string(),
                                       (dir / "lib").string()},
                                 "2");
    const auto rows = csv_rows(report);
    // Checked before the skip below, since the report has to be complete whether or not the stop
    // came in time.
    ASSERT_EQ(rows.size(), 4u) << run.out;
    // A fast machine may finish all three files within the 2 seconds, and then there is no stopped
    // run to examine.
    if (run.out.find("Obrada prekinuta") == std::string::npos) GTEST_SKIP() << "the run ended before the stop";
    EXPECT_EQ(run.exit_code, 1);
    int unfinished = 0;
    for (std::size_t i = 1; i < rows.size(); ++i) {
        // Adds 1 for each row that is not finished; at least one is needed to show that the stop
        // took effect.
        unfinished += rows[i][1] != STATUS_DONE;
        // A file the stop kept from starting says so, as the log does.
        EXPECT_NE(rows[i][1], STATUS_WAITING) << rows[i][0];
    }
    EXPECT_GT(unfinished, 0);
}

TEST(LoudnessReport, BatchToolRefusesAReportItCouldNotWrite) {
    ScratchDir dir;
    const ToolRun run = run_tool(dir, {"-o", (dir / "out").string(), "--report",
                                       (dir / "no" / "such" / "r.csv").string(), (dir / "x.wav").string()});
    // Exit code 2 sets this refusal apart from the 1 of a run in which files failed.
    EXPECT_EQ(run.exit_code, 2);
}

}  // namespace
}  // namespace zv
