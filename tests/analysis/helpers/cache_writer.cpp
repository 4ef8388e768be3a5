// A process that stores analyses into the cache of the program folder it is
// given, writing the file after every store: two of them at once show
// whether stores of one process survive the other's writes.
//
//   cache_writer FOLDER TAG COUNT
#include <cstdlib>
#include <string>

#include "analysis/cache.h"
#include "platform/workspace.h"

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    zv::set_app_base_dir(argv[1]);
    const std::string tag = argv[2];
    const int count = std::atoi(argv[3]);
    zv::Metrics metrics;
    for (int i = 0; i < count; ++i) {
        metrics.rms = 0.001 * (i + 1);
        if (!zv::store_analysis("/" + tag + "/" + std::to_string(i) + ".mp3", "1_1.0", metrics)) return 1;
        zv::flush_analysis_cache();
    }
    return 0;
}
