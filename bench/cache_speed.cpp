// What one lookup and one store of the analysis cache cost when the cache
// holds many entries (1000 by default), each with the segments of the default
// analysis settings. The lookup answers a current entry; the store replaces
// an entry in memory, as scan_file does after measuring; the write that
// follows within a few seconds (or at the end of a batch) rewrites the file
// whole. A batch of files writes the file a bounded number of times.
//
// Usage: bench_cache_speed [ENTRIES]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "analysis/cache.h"
#include "analysis/metrics_json.h"
#include "config/config.h"
#include "config/json_text.h"
#include "platform/workspace.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

struct Summary {
    double median = 0.0, worst = 0.0;
};

Summary summarise(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return {v[v.size() / 2], v.back()};
}

// Measurements with full-precision numbers, as a real analysis gives them.
zv::Metrics random_metrics(std::mt19937& gen, int segments) {
    std::uniform_real_distribution<double> u(0.0, 1.0);
    auto measure = [&](auto& x) {  // the members a segment and a recording share
        x.rms = 0.05 + 0.2 * u(gen);
        x.peak = 0.5 + 0.5 * u(gen);
        x.centroid = 800.0 + 2000.0 * u(gen);
        x.low_freq_ratio = u(gen);
        x.snr_db = 5.0 + 40.0 * u(gen);
        x.clip_ratio = 0.001 * u(gen);
        x.sr = 44100;
    };
    zv::Metrics m;
    measure(m);
    for (int i = 0; i < segments; ++i) {
        zv::Segment s;
        measure(s);
        s.start_frame = static_cast<std::int64_t>(i) * 44100 * 600;
        s.frames = 44100 * 20;
        m.segments.push_back(s);
    }
    m.channel_diff_db = u(gen) - 0.5;
    return m;
}

}  // namespace

int main(int argc, char** argv) {
    const int entries = argc > 1 ? std::atoi(argv[1]) : 1000;
    if (entries < 2) {
        std::fprintf(stderr, "usage: %s [ENTRIES >= 2]\n", argv[0]);
        return 2;
    }
    // The cache goes to a scratch folder, not beside the program.
    const fs::path scratch = fs::temp_directory_path() / ("cache_bench_" + std::to_string(::getpid()));
    fs::create_directories(scratch);
    zv::set_app_base_dir(scratch);

    const int segments =
        static_cast<int>(zv::default_config()["analysis"]["analysis_segments"].get<long long>());
    std::mt19937 gen(7);
    std::vector<std::string> paths;
    zv::Json full = zv::Json::object();
    for (int i = 0; i < entries; ++i) {
        paths.push_back("/books/Knjiga " + std::to_string(i / 40) + "/poglavlje_" + std::to_string(i) + ".mp3");
        full[paths.back()] = zv::Json{{"fingerprint", std::to_string(1000000 + i) + "_1765800000.123456"},
                                      {"metrics", zv::metrics_to_json(random_metrics(gen, segments))}};
    }
    {
        std::lock_guard guard(zv::analysis_cache_mutex());
        zv::save_analysis_cache(full);
    }
    std::printf("analysis cache: %d entries of %d segments, %.0f KiB\n", entries, segments,
                fs::file_size(zv::analysis_cache_path()) / 1024.0);

    // Lookups of current entries spread over the whole cache.
    std::vector<double> lookups;
    for (int i = 0; i < 400; ++i) {
        const int k = (i * 7919) % entries;
        auto t0 = Clock::now();
        auto hit = zv::lookup_analysis(paths[k], full[paths[k]]["fingerprint"].get<std::string>());
        lookups.push_back(ms_since(t0));
        if (!hit.current || !hit.metrics) {
            std::fprintf(stderr, "the cache did not answer for %s\n", paths[k].c_str());
            return 1;
        }
    }
    // Stores that replace an entry (the file keeps its size class) and add
    // new ones, each followed by the write that would carry it to the file.
    std::vector<double> stores, writes;
    for (int i = 0; i < 40; ++i) {
        const std::string path = i % 2 ? paths[(i * 104729) % entries] : "/books/new/" + std::to_string(i) + ".mp3";
        zv::Metrics m = random_metrics(gen, segments);
        auto t0 = Clock::now();
        bool stored = zv::store_analysis(path, "42_1765800001.5", m);
        stores.push_back(ms_since(t0));
        t0 = Clock::now();
        zv::flush_analysis_cache();
        writes.push_back(ms_since(t0));
        if (!stored) {
            std::fprintf(stderr, "the entry was not stored\n");
            return 1;
        }
    }
    // The first lookup after another process rewrote the file reads it again.
    std::vector<double> reread;
    for (int i = 0; i < 5; ++i) {
        zv::Json text_copy = zv::parse_json_text(*zv::read_file_bytes(zv::analysis_cache_path().string())).value();
        (void)zv::write_file_atomically(zv::analysis_cache_path().string(), zv::to_json_text(text_copy));
        auto t0 = Clock::now();
        zv::lookup_analysis(paths[i], "x");
        reread.push_back(ms_since(t0));
    }

    const Summary l = summarise(lookups), s = summarise(stores), w = summarise(writes), r = summarise(reread);
    std::printf("lookup, file unchanged:             median %7.3f ms, worst %7.3f ms of %zu   (target < 2 ms)  %s\n",
                l.median, l.worst, lookups.size(), l.median < 2.0 ? "ok" : "MISSED");
    std::printf("store (mostly in memory):           median %7.3f ms, worst %7.3f ms of %zu   (target < 30 ms) %s\n",
                s.median, s.worst, stores.size(), s.median < 30.0 ? "ok" : "MISSED");
    std::printf("write, file rewritten whole:        median %7.3f ms, worst %7.3f ms of %zu   (at most every 3 s)\n",
                w.median, w.worst, writes.size());
    std::printf("lookup after another process wrote: median %7.3f ms of %zu (reads and parses the file)\n", r.median,
                reread.size());

    std::error_code ec;
    fs::remove_all(scratch, ec);
    return 0;
}
