// What each pass over the audio of one file's work costs in processor time,
// the figures behind the pass costs the progress counts with
// (file_pass_costs, batch/chain.h). One file of 44.1 kHz stereo narration
// runs through the chain and finalisation with every pass counted alike;
// the process's processor time (every thread's) is read each time the share
// done grows, and a pass's cost is the time between its first read and the
// next pass's. Each set of settings runs three times and the cheapest run
// of each pass counts, which keeps other programs on a busy machine from
// inflating the figures.
// Usage: bench_pass_costs [seconds] (default 120).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "batch/chain.h"
#include "batch/headless_controls.h"
#include "encode/finalize.h"
#include "platform/sound_file.h"
#include "platform/work_progress.h"
#include "platform/workspace.h"

#include "narration.h"

namespace fs = std::filesystem;

namespace {

constexpr int kRate = bench::NARRATION_RATE;
using bench::write_narration;


double cpu_seconds() {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
}

// The processor seconds of each pass of one run.
std::vector<double> pass_seconds(const std::string& source, const zv::StageSettings& settings, const fs::path& out) {
    const std::size_t passes = zv::file_pass_costs(settings).size();
    std::vector<double> starts(passes + 1, -1.0);
    zv::Session session;
    zv::HeadlessControls port(session);
    zv::CleanupList cleanup;
    {
        const zv::ProgressScope scope(static_cast<int>(passes), [&](double share) {
            const auto pass = std::min(passes - 1, static_cast<std::size_t>(share * static_cast<double>(passes)));
            for (std::size_t p = 0; p <= pass; ++p)
                if (starts[p] < 0) starts[p] = cpu_seconds();
        });
        starts[0] = cpu_seconds();
        zv::StageContext context{cleanup, [](const std::string&) {}, nullptr, source, {}};
        const auto wav = zv::run_chain(source, settings, context);
        if (!wav) return {};
        zv::_finalize_and_encode(settings.output, port, *wav, out.string(), source, "Isključeno", 1.0, 0.1, 128, 2);
    }
    starts[passes] = cpu_seconds();
    std::vector<double> seconds;
    for (std::size_t p = 0; p < passes; ++p) {
        double next = starts[passes];
        for (std::size_t q = p + 1; q <= passes; ++q)
            if (starts[q] >= 0) {
                next = starts[q];
                break;
            }
        seconds.push_back(starts[p] >= 0 ? next - starts[p] : 0.0);
    }
    return seconds;
}

}  // namespace

int main(int argc, char** argv) {
    const double length = argc > 1 ? std::atof(argv[1]) : 120.0;
    if (!(length > 0)) {
        std::fprintf(stderr, "usage: %s [seconds]\n", argv[0]);
        return 2;
    }
    const fs::path dir = fs::temp_directory_path() / ("zvukovid_pass_bench_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    zv::set_temp_dir(dir);
    zv::set_app_base_dir(dir);
    const fs::path source = dir / "source.wav";
    if (!write_narration(source, length)) {
        std::fprintf(stderr, "cannot write %s\n", source.c_str());
        return 1;
    }
    std::printf("Processor time of each pass over %.0f s of 44.1 kHz stereo narration, in ms per minute of audio\n"
                "(cheapest of three runs; beside it the cost the progress counts with)\n",
                length);
    struct Setup {
        const char* name;
        const char* denoise;  // nullptr: none
        const char* format;
        bool audiobook;
    };
    for (const Setup& setup : {Setup{"mp3, adaptive denoise", "adaptive", "mp3", false},
                               Setup{"mp3, hybrid denoise, audio-book", "hybrid", "mp3", true},
                               Setup{"wav, wiener denoise", "wiener", "wav", false},
                               Setup{"flac, median denoise", "median", "flac", false},
                               Setup{"m4b, spectral denoise", "spectral", "m4b", false}}) {
        zv::StageSettings s;
        s.gain_target_rms = 0.2;
        s.denoise = setup.denoise != nullptr;
        if (setup.denoise) s.denoise_mode = setup.denoise;
        s.peak_normalize = true;
        s.output.format = setup.format;
        if (setup.audiobook) s.audiobook = zv::AudiobookTargets{};
        const std::vector<double> costs = zv::file_pass_costs(s);
        std::vector<double> best(costs.size(), std::numeric_limits<double>::infinity());
        for (int run = 0; run < 3; ++run) {
            const auto seconds = pass_seconds(source.string(), s, dir / (std::string("out.") + setup.format));
            if (seconds.size() != costs.size()) {
                std::fprintf(stderr, "%s: the chain failed\n", setup.name);
                return 1;
            }
            for (std::size_t p = 0; p < costs.size(); ++p) best[p] = std::min(best[p], seconds[p]);
        }
        std::printf("%s:\n", setup.name);
        for (std::size_t p = 0; p < costs.size(); ++p)
            std::printf("  pass %zu: %8.0f ms/min   (counted as %6.0f)\n", p + 1, best[p] * 1000.0 * 60.0 / length,
                        costs[p]);
        std::fflush(stdout);
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
    return 0;
}
