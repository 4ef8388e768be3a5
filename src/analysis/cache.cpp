#include "analysis/cache.h"

#include <sys/stat.h>

#include <set>

#include "analysis/json_member.h"
#include "analysis/metrics_json.h"
#include "config/json_text.h"
#include "platform/workspace.h"

namespace zv {

namespace {

Json parse_cache_text(const std::string& text) {
    auto parsed = parse_json_text(text);
    if (!parsed || !parsed->is_object()) return Json::object();
    return std::move(*parsed);
}

/// The entry of `path` in the cache file, or null. The file is read and
/// checked whole, but only the one entry is built: a cache of a thousand
/// entries is answered in a few milliseconds.
Json cached_entry(const std::string& path) {
    auto text = read_file_bytes(analysis_cache_path().string());
    if (!text) return nullptr;
    MemberScan scan = find_top_level_member(*text, path);
    if (scan.result == MemberScan::Result::Absent) return nullptr;
    if (scan.result == MemberScan::Result::Found) {
        if (auto entry = parse_json_text(std::string(scan.value))) return std::move(*entry);
    }
    Json cache = parse_cache_text(*text);
    auto it = cache.find(path);
    return it == cache.end() ? Json() : std::move(*it);
}

}  // namespace

std::optional<std::string> _file_fingerprint(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    // Seconds plus nanoseconds as one double, the way the system's time
    // is commonly given in seconds.
    double mtime = static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) * 1e-9;
    return std::to_string(static_cast<long long>(st.st_size)) + "_" + real_text(mtime);
}

std::mutex& analysis_cache_mutex() {
    static std::mutex m;
    return m;
}

Json load_analysis_cache() {
    auto text = read_file_bytes(analysis_cache_path().string());
    return text ? parse_cache_text(*text) : Json::object();
}

void save_analysis_cache(const Json& cache) {
    (void)write_file_atomically(analysis_cache_path().string(), to_json_text(cache));
}

CacheLookup lookup_analysis(const std::string& path, const std::string& fingerprint) {
    std::lock_guard guard(analysis_cache_mutex());
    Json entry = cached_entry(path);
    CacheLookup result;
    if (!entry.is_object()) return result;
    auto fp = entry.find("fingerprint");
    if (fp == entry.end() || !fp->is_string() || fp->get<std::string>() != fingerprint) return result;
    result.current = true;
    if (auto m = entry.find("metrics"); m != entry.end()) result.metrics = std::move(*m);
    return result;
}

bool store_analysis(const std::string& path, const std::string& fingerprint, const Metrics& metrics) {
    if (!metrics_are_finite(metrics)) return false;
    Json entry = Json::object();
    entry["fingerprint"] = fingerprint;
    entry["metrics"] = metrics_to_json(metrics);

    std::lock_guard guard(analysis_cache_mutex());
    Json cache = load_analysis_cache();
    cache[path] = std::move(entry);  // an existing entry keeps its place
    return !write_file_atomically(analysis_cache_path().string(), to_json_text(cache)).has_value();
}

bool prune_analysis_cache(const std::vector<std::string>& keep) {
    try {
        std::set<std::string> wanted(keep.begin(), keep.end());
        std::lock_guard guard(analysis_cache_mutex());
        Json cache = load_analysis_cache();
        Json kept = Json::object();
        for (auto& item : cache.items())
            if (wanted.count(item.key())) kept[item.key()] = std::move(item.value());
        if (kept.size() == cache.size()) return false;
        return !write_file_atomically(analysis_cache_path().string(), to_json_text(kept)).has_value();
    } catch (...) {
        return false;
    }
}

}  // namespace zv
