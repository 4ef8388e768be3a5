// How fast each stage of the processing chain runs on one core, as a
// multiple of real time, and how much memory it needs at most. Every stage
// runs in a child process of its own, pinned to one processor, so that its
// peak resident memory can be read on its own; the chain's peak is the
// largest of its stages'.
// The three noise-reduction methods are timed on their own as well (the
// hybrid mode picks one of them by the recording's noise). Each stage runs
// three times and the fastest run counts, which keeps other
// programs on a busy machine from inflating the figures.
// Usage: bench_chain_speed [seconds] (default 600: ten minutes of 44.1 kHz stereo).
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "batch/stages.h"
#include "dsp/denoise.h"
#include "platform/sound_file.h"
#include "platform/workspace.h"

#include "narration.h"

namespace fs = std::filesystem;

namespace {

constexpr int kRate = bench::NARRATION_RATE;
using bench::write_narration;


struct Measure {
    bool ok = false;
    double seconds = 0.0;
    long peak_kib = 0;
};

double seconds_of(const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; }

// Runs `work` in a child pinned to processor 0; the child exits 0 when the
// work reports success. The time is the child's processor time (user and
// system), which other programs on a busy machine do not inflate.
Measure run_alone(const std::function<bool()>& work) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(0, &one);
        ::sched_setaffinity(0, sizeof one, &one);
        ::_exit(work() ? 0 : 1);
    }
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    Measure m;
    m.seconds = seconds_of(usage.ru_utime) + seconds_of(usage.ru_stime);
    m.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    m.peak_kib = usage.ru_maxrss;
    return m;
}

}  // namespace

int main(int argc, char** argv) {
    const double length = argc > 1 ? std::atof(argv[1]) : 600.0;
    if (!(length > 0)) {
        std::fprintf(stderr, "usage: %s [seconds]\n", argv[0]);
        return 2;
    }
    const fs::path dir = fs::temp_directory_path() / ("zvukovid_chain_bench_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    zv::set_temp_dir(dir);
    zv::set_app_base_dir(dir);  // the analyses' cache and configuration stay here

    const fs::path source = dir / "source.wav";
    if (!write_narration(source, length)) {
        std::fprintf(stderr, "cannot write %s\n", source.c_str());
        return 1;
    }
    std::printf("Chain on %.0f s of 44.1 kHz stereo narration, one core per stage\n"
                "(processor time, best of three runs)\n", length);

    zv::CleanupList keep;  // stage files are handed from child to parent by name
    zv::StageContext context{keep, [](const std::string&) {}, nullptr, source.string(), {}};
    zv::StageSettings settings;
    settings.gain_target_rms = 0.2;
    settings.max_gain = 3.0;
    settings.denoise = true;
    settings.denoise_mode = "hybrid";
    {
        zv::Plan plan;
        plan.eq = "Nerazumljiv govor";
        settings.eq_name = plan.eq;
        settings.eq_gains = zv::stage_settings_for(zv::Json::object(), plan)->eq_gains;
    }
    const auto file = [&](const char* name) { return (dir / name).string(); };
    const std::string gained = file("1_gain.wav"), denoised = file("2_denoise.wav"), eq = file("3_eq.wav"),
                      peak = file("4_peak.wav"), final_ = file("5_final.wav");

    // Each stage writes its own temporary file; the child renames it to a
    // fixed name so that the next stage (another child) can find it.
    const auto handing_on = [&](const zv::StageResult& result, const std::string& input, const std::string& to) {
        if (!result || *result == input) return false;
        std::error_code ec;
        fs::rename(*result, to, ec);
        return !ec;
    };
    enum class Part { Plain, Denoise, Aside };
    struct Stage {
        const char* name;
        Part part;
        std::function<bool()> work;
    };
    const auto method = [&](auto denoise) {
        return [&, denoise] { return denoise(gained, denoised).ok; };
    };
    const std::vector<Stage> stages = {
        {"gain", Part::Plain,
         [&] { return handing_on(zv::_apply_gain_stage(source.string(), settings, context), source.string(), gained); }},
        {"denoise (hybrid)", Part::Denoise,
         [&] { return handing_on(zv::_denoise_stage(gained, settings, context), gained, denoised); }},
        {"  spectral gating", Part::Aside,
         method([](const std::string& in, const std::string& out) { return zv::spectral_gating_denoise(in, out); })},
        {"  median", Part::Aside,
         method([](const std::string& in, const std::string& out) { return zv::median_spectrogram_denoise(in, out); })},
        {"  Wiener", Part::Aside,
         method([](const std::string& in, const std::string& out) { return zv::simple_wiener_denoise(in, out); })},
        {"eq", Part::Plain,
         [&] { return handing_on(zv::_eq_stage(gained, settings, context), gained, eq); }},
        {"peak normalise", Part::Plain,
         [&] { return handing_on(zv::_peak_normalize_stage(eq, settings, context), eq, peak); }},
        {"final compression", Part::Plain,
         [&] { return handing_on(zv::_final_compress_stage(peak, settings, context), peak, final_); }},
    };

    double plain_seconds = 0.0, denoise_seconds = 0.0;
    long plain_peak = 0, denoise_peak = 0;
    int status = 0;
    for (const auto& stage : stages) {
        Measure m = run_alone(stage.work);
        for (int again = 1; again < 3 && m.ok; ++again) {
            const Measure next = run_alone(stage.work);
            m.ok = next.ok;
            m.seconds = std::min(m.seconds, next.seconds);
            m.peak_kib = std::max(m.peak_kib, next.peak_kib);
        }
        if (!m.ok) {
            std::fprintf(stderr, "%s failed\n", stage.name);
            status = 1;
            continue;
        }
        std::printf("  %-18s %7.1fx real time (%6.2f s), peak memory %6.1f MiB\n", stage.name, length / m.seconds,
                    m.seconds, m.peak_kib / 1024.0);
        std::fflush(stdout);
        if (stage.part == Part::Plain) {
            plain_seconds += m.seconds;
            plain_peak = std::max(plain_peak, m.peak_kib);
        } else if (stage.part == Part::Denoise) {
            denoise_seconds = m.seconds;
            denoise_peak = m.peak_kib;
        }
    }
    if (status == 0) {
        std::printf("Chain without noise reduction: %7.1fx real time, peak memory %6.1f MiB (aim: 150x)\n",
                    length / plain_seconds, plain_peak / 1024.0);
        std::printf("Chain with hybrid noise reduction: %7.1fx real time, peak memory %6.1f MiB (aim: 80x)\n",
                    length / (plain_seconds + denoise_seconds), std::max(plain_peak, denoise_peak) / 1024.0);
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
    return status;
}
