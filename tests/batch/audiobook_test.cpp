// The audio-book profile end to end through the batch tool: generated
// chapters of narration with pauses, under hum, fan and pink noise, some
// already within the norms, some too loud, some too quiet, all come out
// within them as 44.1 kHz MP3 at a constant 192 kbit/s.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iostream>
#include <numbers>
#include <random>
#include <sstream>

#include "config/config.h"
#include "encode/loudness.h"
#include "platform/process.h"
#include "platform/sound_file.h"
#include "support/mp3_frames.h"
#include "support/support.h"

namespace zv {
namespace {

namespace fs = std::filesystem;

enum class Noise { Hum, Fan, Pink };

using test::db;

// Narration: each sentence spoken by espeak-ng and padded with silence to
// four seconds, so every sentence is followed by a pause of a second or more.
std::vector<float> narration(const fs::path& work, int rate, int sentences) {
    static const char* const words[] = {
        "The old house stood at the end of the road, quiet and grey.",
        "Nobody had opened its door for many years.",
        "In the morning the fog rolled slowly over the fields.",
        "She read the letter twice before she put it away.",
    };
    std::vector<float> speech;
    for (int i = 0; i < sentences; ++i) {
        const fs::path part = work / ("sentence" + std::to_string(i) + ".wav");
        AudioBuffer a;
        if (!test::make_speech(part, 4.0, rate, 1, words[i % 4]) || !read_audio(part.string(), a)) return {};
        speech.insert(speech.end(), a.samples.begin(), a.samples.end());
    }
    return speech;
}

using test::active_rms;

std::vector<float> noise(Noise kind, std::size_t frames, int rate, unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> white(0.0, 1.0);
    std::vector<float> out(frames);
    double b0 = 0, b1 = 0, b2 = 0, low = 0;
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        const double w = white(rng);
        double v = 0.0;
        switch (kind) {
            case Noise::Hum:  // mains hum with its harmonics and a little hiss
                for (int h = 1; h <= 5; ++h) v += std::sin(2 * std::numbers::pi * 50.0 * h * t) / h;
                v += 0.05 * w;
                break;
            case Noise::Fan:  // low rumble with the blade tone
                low += (w - low) * (2 * std::numbers::pi * 300.0 / rate);
                v = 6.0 * low + 0.3 * std::sin(2 * std::numbers::pi * 110.0 * t);
                break;
            case Noise::Pink:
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

struct ChapterCase {
    const char* name;
    int rate, channels, sentences;
    Noise kind;
    double snr_db;     // speech against noise
    double level_dbfs; // the whole recording's RMS on input
    double ceiling_dbfs = -0.1;  // peaks rounded off below it
};

// Writes the chapter and gives its figures as the check measures them.
LoudnessFigures write_chapter(const ChapterCase& c, const fs::path& work, const fs::path& out) {
    std::vector<float> speech = narration(work, c.rate, c.sentences);
    if (speech.empty()) return {};
    const double speech_rms = active_rms(speech, c.rate);
    std::vector<float> n = noise(c.kind, speech.size(), c.rate, static_cast<unsigned>(c.rate + c.sentences));
    double noise_energy = 0.0;
    for (float v : n) noise_energy += double(v) * v;
    const double noise_scale = speech_rms / std::pow(10.0, c.snr_db / 20.0) / std::sqrt(noise_energy / n.size());
    std::vector<double> mix(speech.size());
    double energy = 0.0;
    for (std::size_t i = 0; i < mix.size(); ++i) {
        mix[i] = speech[i] + noise_scale * n[i];
        energy += mix[i] * mix[i];
    }
    const double gain = std::pow(10.0, c.level_dbfs / 20.0) / std::sqrt(energy / mix.size());
    const double ceiling = std::pow(10.0, c.ceiling_dbfs / 20.0);
    AudioBuffer a{c.rate, c.channels, {}};
    for (double v : mix)
        for (int ch = 0; ch < c.channels; ++ch)
            a.samples.push_back(static_cast<float>(ceiling * std::tanh(gain * v / ceiling)));
    test::write_wav(out, a);
    const LoudnessMeasurement m = measure_output_loudness(out.string());
    return m.figures.value_or(LoudnessFigures{});
}

TEST(AudiobookProfile, GeneratedChaptersComeOutWithinTheNormsAsConstantBitrateMp3) {
    const ChapterCase chapters[] = {
        {"compliant", 44100, 1, 3, Noise::Pink, 55.0, -20.0, -3.6},
        {"too_loud_hum", 48000, 2, 3, Noise::Hum, 20.0, -11.0},
        {"too_quiet_fan", 22050, 1, 3, Noise::Fan, 25.0, -33.0},
        {"noisy_pink", 44100, 1, 4, Noise::Pink, 10.0, -20.0},
        {"quiet_hum", 16000, 1, 3, Noise::Hum, 30.0, -27.0},
    };
    test::ScratchDir dir;
    const fs::path in = dir / "book", out = dir / "out", tmp = dir / "tmp", config = dir / "config.json";
    fs::create_directories(in);
    fs::create_directories(tmp);
    std::ofstream(config) << "{}";
    for (const auto& c : chapters) {
        SCOPED_TRACE(c.name);
        const LoudnessFigures f = write_chapter(c, dir.path(), in / (std::string(c.name) + ".wav"));
        const bool compliant = check_audiobook_limits(f).passes();
        // The cases are what their names say.
        EXPECT_EQ(compliant, std::string(c.name) == "compliant")
            << "RMS " << f.rms_dbfs << ", peak " << f.sample_peak_dbfs << ", floor " << f.noise_floor_dbfs;
    }

    auto argv = test::batch_tool_command(tmp);
    argv.insert(argv.end(),
                {"--config", config.string(), "--profile", "Audiobook", "-j", "2", "-o", out.string(), in.string()});
    const auto run = run_process(argv);
    ASSERT_EQ(run.exit_code, 0) << run.output;

    for (const auto& c : chapters) {
        SCOPED_TRACE(c.name);
        const fs::path mp3 = out / "book" / (std::string(c.name) + ".mp3");
        const auto probe = run_process({"ffprobe", "-v", "error", "-show_entries",
                                        "stream=sample_rate,bit_rate,channels", "-of", "default=nw=1", mp3.string()});
        EXPECT_EQ(probe.output, "sample_rate=44100\nchannels=" + std::to_string(c.channels) + "\nbit_rate=192000\n");
        const test::Mp3Frames frames = test::read_mp3_frames(mp3);
        EXPECT_EQ(frames.bitrates, std::set<int>{192});
        EXPECT_EQ(frames.header_tag, "Info");

        const LoudnessMeasurement m = measure_output_loudness(mp3.string());
        ASSERT_TRUE(m.figures) << m.error;
        const LoudnessFigures& f = *m.figures;
        EXPECT_TRUE(check_audiobook_limits(f).passes())
            << "RMS " << f.rms_dbfs << ", peak " << f.sample_peak_dbfs << ", floor " << f.noise_floor_dbfs << "\n"
            << run.output;
        std::cout << c.name << ": RMS " << f.rms_dbfs << " dBFS, peak " << f.sample_peak_dbfs << " dBFS, floor "
                  << f.noise_floor_dbfs << " dBFS\n";
    }
}

// A user's tuning that puts the output past the limits is mended by one
// more pass; a recording with no pause anywhere says why its floor fails.
TEST(AudiobookProfile, MissedLimitsGetOneCorrectedPassAndAFloorWithoutPausesSaysWhy) {
    test::ScratchDir dir;
    const fs::path in = dir / "book", out = dir / "out", tmp = dir / "tmp", config = dir / "config.json";
    fs::create_directories(in);
    fs::create_directories(tmp);
    Config cfg = default_config();
    cfg["presets"]["Audio-knjiga"]["rms_target_dbfs"] = -17.0;
    cfg["presets"]["Audio-knjiga"]["true_peak_ceiling_dbtp"] = -2.0;
    std::ofstream(config) << cfg.dump();
    write_chapter({"tuned", 44100, 1, 3, Noise::Pink, 30.0, -24.0}, dir.path(), in / "tuned.wav");
    // Running speech cut to eight seconds: no pause of half a second.
    ASSERT_TRUE(test::make_speech(in / "running.wav", 8.0, 22050, 1,
                                  "Without a single breath the narrator went on and on and on, reading line after "
                                  "line after line of the long chapter without any pause at all, faster and faster.",
                                  0.02));

    auto tool_run = [&](const fs::path& file) {
        auto argv = test::batch_tool_command(tmp);
        argv.insert(argv.end(), {"--config", config.string(), "--profile", "Audio-knjiga", "-o", out.string(),
                                 file.string()});
        return run_process(argv);
    };
    const auto tuned = tool_run(in / "tuned.wav");
    ASSERT_EQ(tuned.exit_code, 0) << tuned.output;
    EXPECT_NE(tuned.output.find("završna obrada još jednom sa ispravljenim vrednostima: ciljni RMS -17.0 → "),
              std::string::npos) << tuned.output;
    EXPECT_NE(tuned.output.find("granica vrhova -2.0 → "), std::string::npos) << tuned.output;
    const LoudnessMeasurement m = measure_output_loudness((out / "tuned.mp3").string());
    ASSERT_TRUE(m.figures) << m.error;
    EXPECT_TRUE(check_audiobook_limits(*m.figures).passes())
        << "RMS " << m.figures->rms_dbfs << ", peak " << m.figures->sample_peak_dbfs << "\n" << tuned.output;

    const auto running = tool_run(in / "running.wav");
    ASSERT_EQ(running.exit_code, 0) << running.output;
    EXPECT_NE(running.output.find("(nigde nema pauze od pola sekunde: u najtišoj pola sekunde je govor)"),
              std::string::npos) << running.output;
    // Its level and peaks are mended as the tuned file's are, its room tone is not.
    EXPECT_NE(running.output.find("još jednom"), std::string::npos) << running.output;
    EXPECT_EQ(running.output.find("šum u pauzama -65 →"), std::string::npos) << running.output;
}

// The true peak by ffmpeg's meter (the stream upsampled to 192 kHz), a
// reference independent of this system's; NaN when it printed none. The
// meter's running figure goes, frame by frame, into a file the test reads
// (the tool's own log is not kept, and under Wine ffmpeg is the host's,
// reached through the file's host path).
double true_peak_by_ffmpeg(const fs::path& file) {
    const fs::path peaks = file.string() + ".peaks.txt";
    // A colon in the path (Wine's "dosdevices/c:") would end the filter's
    // option: escaped once for the option and once for the filter graph.
    std::string target;
    for (char c : test::host_path(peaks.parent_path()) + "/" + peaks.filename().string()) {
        if (c == ':' || c == '\\') target += "\\\\";
        target += c;
    }
    run_process({"ffmpeg", "-hide_banner", "-nostats", "-y", "-i", test::host_path(file), "-af",
                 "ebur128=peak=true:metadata=1,ametadata=mode=print:file=" + target, "-f", "null",
                 "-"});
    std::istringstream lines(test::read_text(peaks));
    double highest = -1.0;
    const std::string key = "lavfi.r128.true_peak=";
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(key, 0) == 0) highest = std::max(highest, std::strtod(line.c_str() + key.size(), nullptr));
    return highest > 0.0 ? 20.0 * std::log10(highest) : NAN;
}

// The report's true_peak_dbtp of the row whose output ends with `name`.
double reported_true_peak(const fs::path& report, const std::string& name) {
    std::istringstream lines(test::read_text(report));
    std::string line;
    while (std::getline(lines, line)) {
        std::vector<std::string> cells;
        std::istringstream row(line);
        for (std::string cell; std::getline(row, cell, ',');) cells.push_back(cell);
        if (cells.size() > 5 && cells[2].ends_with(name)) return std::strtod(cells[5].c_str(), nullptr);
    }
    return NAN;
}

// Pure tones: a steady sine is no room noise, however steady, and a square
// wave's peaks between the samples stay under the ceiling by a meter that is
// not this system's, which finds the true peak the log and report state.
TEST(AudiobookProfile, PureTonesKeepTheirLevelAndTheirTruePeakUnderTheCeiling) {
    test::ScratchDir dir;
    const fs::path in = dir / "tones", out = dir / "out", tmp = dir / "tmp", config = dir / "config.json";
    const fs::path report = dir / "report.csv";
    fs::create_directories(in);
    fs::create_directories(tmp);
    std::ofstream(config) << "{}";
    const int rate = 44100;
    test::write_wav(in / "sine.wav", test::make_sine(rate, 1, 6.0, 440.0, std::pow(10.0, -9.0 / 20.0)));
    // Full-scale squares, as sox makes them: one low, one near the top of the band.
    const std::pair<const char*, const char*> squares[] = {{"square_100", "44100"}, {"square_5000", "48000"}};
    for (const auto& [name, square_rate] : squares) {
        const auto made = run_process({"sox", "-n", "-r", square_rate, "-c", "1", "-b", "16",
                                       (in / (std::string(name) + ".wav")).string(), "synth", "4", "square",
                                       std::string(name).substr(7)});
        ASSERT_EQ(made.exit_code, 0) << made.output;
    }

    auto argv = test::batch_tool_command(tmp);
    argv.insert(argv.end(), {"--config", config.string(), "--profile", "Audiobook", "--report", report.string(), "-o",
                             out.string(), in.string()});
    const auto run = run_process(argv);
    ASSERT_EQ(run.exit_code, 0) << run.output;

    // The sine keeps one level from its first half second to its last.
    AudioBuffer sine;
    ASSERT_TRUE(read_audio((out / "tones" / "sine.mp3").string(), sine));
    const std::size_t window = rate / 10;
    std::vector<double> levels;
    for (std::size_t i = rate / 2; i + window + rate / 2 <= sine.samples.size(); i += window) {
        double e = 0.0;
        for (std::size_t k = i; k < i + window; ++k) e += double(sine.samples[k]) * sine.samples[k];
        levels.push_back(10.0 * std::log10(e / window + 1e-30));
    }
    ASSERT_FALSE(levels.empty());
    const auto [low, high] = std::minmax_element(levels.begin(), levels.end());
    EXPECT_LT(*high - *low, 1.0) << "from " << *low << " to " << *high << " dBFS\n" << run.output;
    EXPECT_GT(*low, -24.0) << run.output;

    // The two meters upsample differently: a few hundredths of a dB apart.
    const double ceiling = -3.5;
    for (const auto& [name, square_rate] : squares) {
        SCOPED_TRACE(name);
        const std::string mp3 = std::string(name) + ".mp3";
        const double by_ffmpeg = true_peak_by_ffmpeg(out / "tones" / mp3);
        const double reported = reported_true_peak(report, mp3);
        ASSERT_FALSE(std::isnan(by_ffmpeg));
        ASSERT_FALSE(std::isnan(reported)) << test::read_text(report);
        EXPECT_LE(by_ffmpeg, ceiling) << run.output;
        EXPECT_NEAR(reported, by_ffmpeg, 0.15) << run.output;
    }
}

}  // namespace
}  // namespace zv
