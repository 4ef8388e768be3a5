// How fast the MP3 encoder runs on a long recording, as a multiple of real
// time, beside the lame command-line encoder at the same quality on the same
// WAV. Usage: bench_encode_speed [seconds] (default 3600: one hour).
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "encode/mp3_encoder.h"
#include "platform/process.h"
#include "platform/sound_file.h"

namespace fs = std::filesystem;

namespace {

// A voice-like test signal: a few harmonics of a wandering pitch, shaped into
// syllables and pauses, over a little noise. Written in blocks, so an hour of
// stereo never sits in memory.
bool write_speechlike_wav(const fs::path& path, int rate, int channels, double seconds) {
    zv::SoundWriter writer;
    if (!writer.open(path.string(), rate, channels)) return false;
    // The fixed seed makes the noise sequence the same on each run, so figures from separate runs
    // come from the same signal.
    std::mt19937 gen(1);
    std::normal_distribution<float> noise(0.0f, 0.003f);
    // Both figures count frames, not samples; the buffer holds `channels` interleaved samples for
    // each frame.
    const std::size_t total = static_cast<std::size_t>(seconds * rate), block = 65536;
    std::vector<float> buf(block * channels);
    double phase = 0.0;
    for (std::size_t start = 0; start < total; start += block) {
        // The last block is usually short: 3600 s at 44100 Hz is 158,760,000 frames, which makes
        // 2422 full blocks and one of 31,808.
        const std::size_t n = std::min(block, total - start);
        for (std::size_t i = 0; i < n; ++i) {
            const double t = static_cast<double>(start + i) / rate;
            const double pitch = 120.0 + 30.0 * std::sin(2 * M_PI * 0.3 * t);
            // The phase is summed step by step and carried across blocks because the pitch moves
            // between 90 and 150 Hz; computing it as pitch times t would distort the frequency as
            // t grows.
            phase += 2 * M_PI * pitch / rate;
            // Only the positive half of a 4 Hz sine sounds, giving 125 ms syllables with equal
            // gaps, and the last 1.5 s of every 7 s stay silent.
            const double syllable = std::max(0.0, std::sin(2 * M_PI * 4.0 * t)) * (std::fmod(t, 7.0) < 5.5 ? 1.0 : 0.0);
            const double voice = 0.25 * syllable * (std::sin(phase) + 0.5 * std::sin(2 * phase) + 0.3 * std::sin(3 * phase));
            // The harmonics sum to less than 1.8, so the voice stays under 0.45 and leaves ample
            // headroom for the noise. The second channel is quieter and draws its own noise, so
            // stereo is not two identical channels.
            for (int c = 0; c < channels; ++c) buf[i * channels + c] = static_cast<float>(voice * (c ? 0.9 : 1.0)) + noise(gen);
        }
        writer.write(buf.data(), n);  // throws WriteFailure
    }
    writer.close();
    return true;
}

// Measures elapsed time, not processor time, so the work of a child process such as lame counts
// too.
template <class F>
double seconds_of(F&& work) {
    auto t0 = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
    const double length = argc > 1 ? std::atof(argv[1]) : 3600.0;
    // Written as a negation so that NaN is refused along with zero, negatives and text that atof
    // reads as 0.
    if (!(length > 0)) {
        std::fprintf(stderr, "usage: %s [seconds]\n", argv[0]);
        return 2;
    }
    const fs::path dir = fs::temp_directory_path() / ("zvukovid_bench_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const bool have_lame = zv::find_program("lame").has_value();
    std::printf("Encoding %.0f s of 44.1 kHz speech-like audio at 128 kbps, quality 2\n", length);

    int status = 0;
    for (int channels : {1, 2}) {
        const char* label = channels == 1 ? "mono  " : "stereo";
        const fs::path wav = dir / "in.wav", ours = dir / "ours.mp3", theirs = dir / "lame.mp3";
        if (!write_speechlike_wav(wav, 44100, channels, length)) {
            // Leaves the loop instead of returning, so the scratch folder is still removed.
            std::fprintf(stderr, "cannot write %s\n", wav.c_str());
            status = 1;
            break;
        }
        zv::Mp3EncodeOptions options;
        options.bitrate = 128;
        options.force_mono = channels == 1;
        std::string error;
        double t = seconds_of([&] {
            try {
                zv::encode_wav_to_mp3_chunked(wav.string(), ours.string(), options);
            } catch (const std::exception& e) {
                error = e.what();
            }
        });
        // A failed encode marks the exit status, but lame and the remaining channel count still
        // run.
        if (!error.empty()) {
            std::fprintf(stderr, "%s: %s\n", label, error.c_str());
            status = 1;
        } else {
            std::printf("%s  zvukovid encoder: %7.1fx real time (%6.1f s)", label, length / t, t);
        }
        if (have_lame) {
            int rc = 0;
            double tl = seconds_of([&] {
                rc = zv::run_process({"lame", "--quiet", "-q", "2", "-b", "128", wav.string(), theirs.string()},
                                     zv::StdoutMode::Discard).exit_code;
            });
            // A failing lame only drops its figure from the line; the exit status is unaffected.
            if (rc == 0) std::printf("   lame -q 2: %7.1fx real time (%6.1f s)", length / tl, tl);
        }
        std::printf("\n");
        std::fflush(stdout);
    }
    if (!have_lame) std::printf("(lame is not installed: no comparison)\n");
    std::error_code ec;
    fs::remove_all(dir, ec);
    return status;
}
