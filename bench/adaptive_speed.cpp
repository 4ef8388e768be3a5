// How fast the "adaptive" noise reduction runs on one core, as a multiple of
// real time, with its file reading and writing, and its peak memory. It runs
// in a child pinned to one processor; the time is the child's processor time,
// best of three runs, so other programs on a busy machine do not inflate it.
// Usage: bench_adaptive_speed [seconds] (default 600: ten minutes of 44.1 kHz mono).
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "dsp/adaptive_denoise.h"
#include "platform/sound_file.h"

namespace fs = std::filesystem;

namespace {

constexpr int kRate = 44100;
constexpr double kTarget = 100.0;

// Voiced syllables with pauses between phrases over hiss and hum.
bool write_narration(const fs::path& path, double seconds) {
    zv::SoundWriter writer;
    if (!writer.open(path.string(), kRate, 1)) return false;
    std::mt19937 rng(11);
    std::normal_distribution<double> hiss(0.0, 0.01);
    const auto total = static_cast<std::size_t>(seconds * kRate);
    std::vector<float> buf(65536);
    double phase = 0.0;
    for (std::size_t start = 0; start < total; start += buf.size()) {
        const std::size_t n = std::min(buf.size(), total - start);
        for (std::size_t i = 0; i < n; ++i) {
            const double t = static_cast<double>(start + i) / kRate;
            phase += 2 * std::numbers::pi * (110.0 + 25.0 * std::sin(0.7 * t)) / kRate;
            const double syllable = std::pow(std::max(0.0, std::sin(2 * std::numbers::pi * 3.3 * t)), 2);
            const double phrase = std::fmod(t, 6.0) < 4.8 ? 1.0 : 0.0;
            const double voice = 0.12 * syllable * phrase * (std::sin(phase) + 0.6 * std::sin(2 * phase));
            buf[i] = static_cast<float>(voice + 0.004 * std::sin(2 * std::numbers::pi * 50.0 * t) + hiss(rng));
        }
        if (!writer.write(buf.data(), n)) return false;
    }
    return writer.close();
}

double seconds_of(const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; }

}  // namespace

int main(int argc, char** argv) {
    const double length = argc > 1 ? std::atof(argv[1]) : 600.0;
    if (!(length > 0)) {
        std::fprintf(stderr, "usage: %s [seconds]\n", argv[0]);
        return 2;
    }
    const fs::path dir = fs::temp_directory_path() / ("zvukovid_adaptive_bench_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path in = dir / "in.wav", out = dir / "out.wav";
    if (!write_narration(in, length)) {
        std::fprintf(stderr, "cannot write %s\n", in.c_str());
        return 1;
    }
    double best = 1e300;
    long peak_kib = 0;
    bool ok = true;
    for (int run = 0; run < 3 && ok; ++run) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(0, &one);
            ::sched_setaffinity(0, sizeof one, &one);
            ::_exit(zv::adaptive_denoise(in.string(), out.string(), 1.0).ok ? 0 : 1);
        }
        int status = 0;
        rusage usage{};
        ::wait4(pid, &status, 0, &usage);
        ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        best = std::min(best, seconds_of(usage.ru_utime) + seconds_of(usage.ru_stime));
        peak_kib = std::max(peak_kib, usage.ru_maxrss);
    }
    fs::remove_all(dir);
    if (!ok) {
        std::fprintf(stderr, "the adaptive noise reduction failed\n");
        return 1;
    }
    const double speed = length / best;
    std::printf("Adaptive noise reduction, %.0f s of 44.1 kHz mono, one core (processor time, best of three,\n"
                "file reading and writing included): %.2f s = %.0fx real time  [target >= %.0fx: %s]; "
                "peak memory %.1f MiB\n",
                length, best, speed, kTarget, speed >= kTarget ? "met" : "MISSED", peak_kib / 1024.0);
    return 0;
}
