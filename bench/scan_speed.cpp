// How long scan_file takes on one recording with the default settings: cold
// (measured and stored), and answered from a cache of many entries.
//
// Usage: bench_scan_speed FILE [CACHE_ENTRIES]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "analysis/cache.h"
#include "analysis/scan.h"
#include "config/config.h"
#include "platform/sound_file.h"
#include "platform/workspace.h"

namespace {

using Clock = std::chrono::steady_clock;

// The steady clock does not jump when the system time is set, and the double count keeps fractions
// of a millisecond, which cache hits need.
double ms_since(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// Takes a copy, so sorting leaves the caller's run order alone. An even count gives the upper
// middle value: 20 runs give index 10, the eleventh smallest. The list must not be empty.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE [CACHE_ENTRIES]\n", argv[0]);
        return 2;
    }
    // The same text later indexes the cache, whose keys are path texts.
    const std::string path = std::filesystem::absolute(argv[1]).string();
    const int entries = argc > 2 ? std::atoi(argv[2]) : 1000;

    // The cache goes to a scratch folder, not beside the program.
    auto scratch = std::filesystem::temp_directory_path() / ("scan_bench_" + std::to_string(::getpid()));
    std::filesystem::create_directories(scratch);
    // Must precede the first use of analysis_cache_path(), which follows this folder.
    zv::set_app_base_dir(scratch);

    const zv::Config cfg = zv::default_config();
    const int seconds = static_cast<int>(cfg["analysis"]["analysis_seconds"].get<long long>());
    zv::SoundReader probe(path);
    if (!probe.is_open()) {
        std::fprintf(stderr, "cannot open %s\n", path.c_str());
        return 1;
    }
    // The cast keeps the division fractional: 7938000 frames at 44100 Hz are 180 s, printed as 3.0
    // min.
    std::printf("file: %s\n  %.1f min, %d Hz, %d channels; %lld segments of at most %d s\n", path.c_str(),
                probe.frames() / double(probe.sample_rate()) / 60.0, probe.sample_rate(), probe.channels(),
                static_cast<long long>(cfg["analysis"]["analysis_segments"].get<long long>()), seconds);

    std::vector<double> cold;
    std::optional<zv::Metrics> metrics;
    for (int i = 0; i < 3; ++i) {
        std::filesystem::remove(zv::analysis_cache_path());
        auto t0 = Clock::now();
        metrics = zv::scan_file(path, seconds, &cfg);
        cold.push_back(ms_since(t0));
    }
    // Past this check metrics holds a value, which the hit loop dereferences.
    if (!metrics) {
        std::fprintf(stderr, "no analysis for %s\n", path.c_str());
        return 1;
    }
    std::printf("cold (measure and store in an empty cache): median %.1f ms of %zu runs\n", median(cold), cold.size());

    // A cache of `entries` entries with this file's among them, in the middle.
    {
        // The guard ends with this block because lookup_analysis takes the same non-recursive
        // mutex.
        std::lock_guard guard(zv::analysis_cache_mutex());
        zv::Json cache = zv::load_analysis_cache();
        // The load includes entries stored but not yet written to the file.
        zv::Json own = cache[path];
        zv::Json full = zv::Json::object();
        for (int i = 0; i < entries - 1; ++i) {
            // With 1000 entries, i runs from 0 to 998 and the real entry goes in at 500, with 500
            // made-up entries before it and 499 after.
            if (i == entries / 2) full[path] = own;
            full["/books/other/chapter_" + std::to_string(i) + ".mp3"] = own;
        }
        // With 1 or 2 entries the loop ends before reaching the middle index, so the real entry is
        // added last.
        if (!full.contains(path)) full[path] = own;
        // Writes at once, without the wait store_analysis applies, and leaves the parsed cache in
        // memory. While the file stays unchanged, later lookups check its identity but do not
        // parse it again.
        zv::save_analysis_cache(full);
    }
    std::printf("cache file: %d entries, %.0f KiB\n", entries,
                std::filesystem::file_size(zv::analysis_cache_path()) / 1024.0);

    std::vector<double> hits;
    for (int i = 0; i < 20; ++i) {
        auto t0 = Clock::now();
        auto m = zv::scan_file(path, seconds, &cfg);
        hits.push_back(ms_since(t0));
        if (!m || m->rms != metrics->rms) {
            std::fprintf(stderr, "the cache did not answer\n");
            return 1;
        }
    }
    std::printf("from the cache: median %.2f ms, best %.2f ms of %zu runs\n", median(hits),
                *std::min_element(hits.begin(), hits.end()), hits.size());

    // A miss with the big cache: measure, then read and rewrite the whole file.
    {
        std::lock_guard guard(zv::analysis_cache_mutex());
        zv::Json cache = zv::load_analysis_cache();
        // A real fingerprint is a size, an underscore and a time, so this text matches none and
        // lookup_analysis reports the entry as not current.
        cache[path]["fingerprint"] = "stale";
        zv::save_analysis_cache(cache);
    }
    auto t0 = Clock::now();
    zv::scan_file(path, seconds, &cfg);
    std::printf("cold with the %d-entry cache (measure, reload, rewrite): %.1f ms\n", entries, ms_since(t0));

    std::filesystem::remove_all(scratch);
    return 0;
}
