// config.json as a user may leave it: arbitrary bytes through the loader and
// the validator. A validated record must save to a file that loads back, and
// validating it again must change nothing.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "config/config.h"
#include "config/json_text.h"
#include "platform/workspace.h"

namespace {

std::filesystem::path scratch_file() {
    static const std::filesystem::path file = [] {
        char templ[] = "/tmp/zv_fuzz_config_XXXXXX";
        std::filesystem::path dir = ::mkdtemp(templ);
        zv::set_app_base_dir(dir);
        return dir / "config.json";
    }();
    return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::filesystem::path file = scratch_file();
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    auto [cfg, warnings] = zv::load_config();
    if (!cfg.is_object()) std::abort();

    // The record as save_config would write it must read back.
    const std::string saved = zv::to_json_text(cfg);
    auto reread = zv::parse_json_text(saved);
    if (!reread || !reread->is_object()) std::abort();

    // A repaired record needs no further repair, with any processor count.
    for (std::optional<int> cpus : {std::optional<int>(1), std::optional<int>(64)}) {
        zv::Config copy = cfg;
        auto first = zv::validate_config(copy, cpus);
        zv::Config again = copy;
        if (!zv::validate_config(again, cpus).empty() || again != copy) std::abort();
    }
    return 0;
}
