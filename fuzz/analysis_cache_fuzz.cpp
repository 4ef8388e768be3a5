// analysis_cache.json as any earlier run, a crash or a hand edit may leave it:
// the loader, the lookup and the record reader must take whatever is there.
// A record that reads must write and read back to itself.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "analysis/cache.h"
#include "analysis/metrics_json.h"
#include "config/json_text.h"
#include "platform/workspace.h"

namespace {

void scratch_base() {
    static const bool ready = [] {
        char templ[] = "/tmp/zv_fuzz_cache_XXXXXX";
        zv::set_app_base_dir(::mkdtemp(templ));
        return true;
    }();
    (void)ready;
}

bool same(const zv::Metrics& a, const zv::Metrics& b) {
    return zv::metrics_to_json(a) == zv::metrics_to_json(b);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    scratch_base();
    {
        std::ofstream out(zv::analysis_cache_path(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    zv::Json cache;
    {
        std::lock_guard guard(zv::analysis_cache_mutex());
        cache = zv::load_analysis_cache();
    }
    if (!cache.is_object()) std::abort();
    for (const auto& [path, entry] : cache.items()) {
        std::string fingerprint = "0_0.0";
        if (entry.is_object() && entry.contains("fingerprint") && entry["fingerprint"].is_string())
            fingerprint = entry["fingerprint"].get<std::string>();
        zv::CacheLookup hit = zv::lookup_analysis(path, fingerprint);
        if (!hit.metrics) continue;
        zv::Metrics m;
        try {
            m = zv::metrics_from_json(*hit.metrics);
        } catch (const std::runtime_error&) {
            continue;  // an unusable record: the caller measures the file again
        }
        if (!zv::metrics_are_finite(m)) continue;
        auto text = zv::to_json_text(zv::metrics_to_json(m));
        auto back = zv::parse_json_text(text);
        if (!back) std::abort();
        if (!same(zv::metrics_from_json(*back), m)) std::abort();
    }
    return 0;
}
