// What loading config.json costs when the file holds very many members (a
// file grown by hand or by another tool): 100,000 and 1,000,000 extra keys
// by default. Loading must grow in proportion to the file.
//
// Usage: bench_config_load [KEYS...]
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "config/config.h"
#include "platform/workspace.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    std::vector<long> counts;
    for (int i = 1; i < argc; ++i) counts.push_back(std::atol(argv[i]));
    if (counts.empty()) counts = {100000, 1000000};
    const fs::path scratch = fs::temp_directory_path() / ("config_bench_" + std::to_string(::getpid()));
    fs::create_directories(scratch);
    zv::set_app_base_dir(scratch);
    for (long keys : counts) {
        {
            std::ofstream out(zv::config_path());
            out << "{\n  \"max_workers\": 1";
            for (long i = 0; i < keys; ++i) out << ",\n  \"extra_" << i << "\": " << i;
            out << "\n}";
        }
        const auto t0 = std::chrono::steady_clock::now();
        auto [cfg, warnings] = zv::load_config();
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        // About a microsecond a key on a desktop machine; a quadratic load
        // takes minutes at a million.
        const double target = 2e-6 * static_cast<double>(keys) + 0.1;
        std::printf("config load, %8ld extra keys (%zu members): %7.3f s   (target < %.1f s)  %s\n", keys,
                    cfg.size(), s, target, s < target ? "ok" : "MISSED");
    }
    std::error_code ec;
    fs::remove_all(scratch, ec);
    return 0;
}
