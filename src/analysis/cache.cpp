#include "analysis/cache.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <cerrno>
#include <chrono>
#include <set>
#include <unordered_map>

#include "analysis/metrics_json.h"
#include "config/json_text.h"
#include "platform/file_lock.h"
#include "platform/file_ops.h"
#include "platform/workspace.h"

namespace zv {

namespace {

// Stores wait in memory and reach the file at most this often, and when a
// batch or a command ends (flush_analysis_cache): a batch then writes the
// file a number of times that grows with its length, not with its files.
constexpr std::chrono::seconds WRITE_INTERVAL{3};

// The cache as this process last read or wrote it. Guarded by
// analysis_cache_mutex().
struct CacheMemory {
    fs::path file;                          // the cache file it mirrors
    bool valid = false;                     // false: read the file on next use
    std::optional<FileVersion> identity;    // none: the file did not exist
    Json cache = Json::object();
    // The text of each entry as the file holds it ("  \"path\": {...}"), kept
    // so that a store writes out one new entry and copies the rest.
    std::unordered_map<std::string, std::string> entry_text;
    // Entries stored since the last write, in the order stored; set again
    // on the file's content when another process has changed it meanwhile.
    std::vector<std::pair<std::string, Json>> unsaved;
    std::optional<std::chrono::steady_clock::time_point> last_write;
};

CacheMemory& memory() {
    static CacheMemory m;
    return m;
}

Json parse_cache_text(const std::string& text) {
    auto parsed = parse_json_text(text);
    if (!parsed || !parsed->is_object()) return Json::object();
    return std::move(*parsed);
}

// One top-level member as the file's writer puts it: indented one level.
// A text has no raw line break in JSON, so indenting every line break
// shifts the whole value by one level.
std::string member_text(const std::string& key, const Json& value) {
    std::string out = "  " + to_json_text(Json(key)) + ": ";
    for (char c : to_json_text(value)) {
        out += c;
        if (c == '\n') out += "  ";
    }
    return out;
}

// The whole file's text, the same as to_json_text(m.cache).
std::string cache_text(CacheMemory& m) {
    if (m.cache.empty()) return "{}";
    std::string out = "{\n";
    bool first = true;
    for (const auto& item : m.cache.items()) {
        auto it = m.entry_text.find(item.key());
        if (it == m.entry_text.end()) it = m.entry_text.emplace(item.key(), member_text(item.key(), item.value())).first;
        if (!first) out += ",\n";
        out += it->second;
        first = false;
    }
    out += "\n}";
    return out;
}

// Reads the cache file into memory together with the identity of the very
// file that was read. A file that cannot be read counts as empty and is
// tried again on the next use.
void reload(CacheMemory& m, const fs::path& file) {
    m.file = file;
    m.cache = Json::object();
    m.entry_text.clear();
    m.identity.reset();
    m.valid = false;
    FileVersion version;
    auto text = read_file_versioned(path_text(file), &version);
    if (!text) {
        m.valid = errno == ENOENT;  // a missing file is an empty cache until one appears
        return;
    }
    m.cache = parse_cache_text(*text);
    m.identity = version;
    m.valid = true;
}

bool write_cache();

// The cache as the file holds it now: from memory while the file is the one
// last seen, otherwise read again.
Json& current_cache() {
    CacheMemory& m = memory();
    const fs::path file = analysis_cache_path();
    if (m.valid && m.file == file) {
        if (auto version = file_version(path_text(file))) {
            if (m.identity && *m.identity == *version) return m.cache;
        } else if (errno == ENOENT && !m.identity) {
            return m.cache;
        }
    }
    if (m.file != file) {
        // The program's folder moved (tests do this): what was stored goes
        // to the file it was stored for.
        if (!m.unsaved.empty()) (void)write_cache();
        m.unsaved.clear();
        m.last_write.reset();
    }
    reload(m, file);
    // A cache file removed by hand empties the cache, also of what this
    // process has not written yet.
    if (!m.identity) m.unsaved.clear();
    for (const auto& [path, entry] : m.unsaved) {
        m.cache[path] = entry;
        m.entry_text.erase(path);
    }
    return m.cache;
}

// Keeps the cache within MAX_ENTRIES: beyond it, entries whose file is gone
// go first, then the oldest (the first in the file). Rebuilt in one pass.
void bound_entries(CacheMemory& m) {
    if (m.cache.size() <= ANALYSIS_CACHE_MAX_ENTRIES) return;
    using Members = Json::object_t::Container;
    Members& members = m.cache.get_ref<Json::object_t&>();
    std::vector<bool> keep(members.size(), true);
    std::size_t excess = members.size() - ANALYSIS_CACHE_MAX_ENTRIES;
    for (std::size_t i = 0; i < members.size() && excess > 0; ++i) {
        std::error_code ec;
        if (!fs::exists(to_path(members[i].first), ec) && !ec) keep[i] = false, --excess;
    }
    for (std::size_t i = 0; i < members.size() && excess > 0; ++i)
        if (keep[i]) keep[i] = false, --excess;
    Json kept = Json::object();
    Members& into = kept.get_ref<Json::object_t&>();
    into.reserve(ANALYSIS_CACHE_MAX_ENTRIES);
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (keep[i])
            into.emplace_back(members[i].first, std::move(members[i].second));
        else
            m.entry_text.erase(members[i].first);
    }
    m.cache = std::move(kept);
}

// Writes the cache in memory whole. On failure the memory, which may hold
// changes the file lacks, is dropped: the next use reads the file again.
bool write_cache() {
    CacheMemory& m = memory();
    m.valid = false;
    bound_entries(m);
    FileVersion version;
    m.last_write = std::chrono::steady_clock::now();
    if (write_file_atomically(path_text(m.file), cache_text(m), &version)) return false;
    m.identity = version;
    m.valid = true;
    m.unsaved.clear();
    return true;
}

// Writes the cache with what other processes wrote meanwhile. Several
// processes may share one cache file (shares of a split run on a shared home
// folder): under the lock file beside it, the file is read again when it
// changed since this process last saw it, this process's unsaved entries are
// set on what it holds, and the whole is written; no process's stores are
// lost in between.
bool write_cache_shared() {
    FileLock lock(path_text(analysis_cache_path()) + ".lock");
    current_cache();
    return write_cache();
}

// Whether `path` lies in the temp workspace: intermediate WAVs are measured
// but never looked up again, so they are not stored.
bool in_workspace(const std::string& path) {
    const std::string workspace = path_text(temp_dir());
    return !workspace.empty() && path.size() > workspace.size() && path.compare(0, workspace.size(), workspace) == 0 &&
           path[workspace.size()] == '/';
}

// Runs `change` on the current cache and saves it. The memory counts as
// unsaved from the change on, so an exception cannot leave it ahead of the file.
template <class Change>
bool change_and_write(Change&& change) {
    Json& cache = current_cache();
    memory().valid = false;
    if (!change(cache)) {
        memory().valid = true;  // nothing changed
        return false;
    }
    return write_cache();
}

}  // namespace

std::optional<std::string> _file_fingerprint(const std::string& path) {
#ifdef _WIN32
    auto version = file_version(path);
    if (!version) return std::nullopt;
    const long long size = static_cast<long long>(version->size);
    const std::int64_t seconds = version->modified_ns / 1000000000, nanoseconds = version->modified_ns % 1000000000;
#else
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    const long long size = static_cast<long long>(st.st_size);
    const auto seconds = st.st_mtim.tv_sec, nanoseconds = st.st_mtim.tv_nsec;
#endif
    // Seconds plus nanoseconds as one double, the way the system's time
    // is commonly given in seconds.
    double mtime = static_cast<double>(seconds) + static_cast<double>(nanoseconds) * 1e-9;
    return std::to_string(size) + "_" + real_text(mtime);
}

std::mutex& analysis_cache_mutex() {
    static std::mutex m;
    return m;
}

Json load_analysis_cache() { return current_cache(); }

void save_analysis_cache(const Json& cache) {
    CacheMemory& m = memory();
    if (m.file != analysis_cache_path()) {  // stored for another file
        m.unsaved.clear();
        m.last_write.reset();
    }
    m.file = analysis_cache_path();
    m.valid = false;
    m.cache = cache.is_object() ? cache : Json::object();
    m.entry_text.clear();
    if (!cache.is_object()) {
        // Not a cache: written as given, and read back when next used.
        (void)write_file_atomically(path_text(m.file), to_json_text(cache));
        return;
    }
    (void)write_cache();
}

CacheLookup lookup_analysis(const std::string& path, const std::string& fingerprint) {
    std::lock_guard guard(analysis_cache_mutex());
    const Json& cache = current_cache();
    CacheLookup result;
    auto it = cache.find(path);
    if (it == cache.end() || !it->is_object()) return result;
    auto fp = it->find("fingerprint");
    if (fp == it->end() || !fp->is_string() || fp->get_ref<const std::string&>() != fingerprint) return result;
    result.current = true;
    if (auto m = it->find("metrics"); m != it->end()) result.metrics = *m;
    return result;
}

bool store_analysis(const std::string& path, const std::string& fingerprint, const Metrics& metrics) {
    if (!metrics_are_finite(metrics) || in_workspace(path)) return false;
    Json entry = Json::object();
    entry["fingerprint"] = fingerprint;
    entry["metrics"] = metrics_to_json(metrics);

    std::lock_guard guard(analysis_cache_mutex());
    CacheMemory& m = memory();
    Json& cache = current_cache();
    const bool was_valid = m.valid;
    m.valid = false;  // unsaved until the memory holds the whole change
    cache[path] = entry;  // an existing entry keeps its place
    m.entry_text.erase(path);
    m.unsaved.emplace_back(path, std::move(entry));
    m.valid = was_valid;
    const auto now = std::chrono::steady_clock::now();
    if (!m.last_write || now - *m.last_write >= WRITE_INTERVAL) (void)write_cache_shared();
    return true;
}

void flush_analysis_cache() {
    try {
        std::lock_guard guard(analysis_cache_mutex());
        CacheMemory& m = memory();
        if (m.unsaved.empty() || m.file != analysis_cache_path()) return;
        (void)write_cache_shared();
    } catch (...) {
    }
}

bool prune_analysis_cache(const std::vector<std::string>& keep) {
    try {
        std::set<std::string> wanted(keep.begin(), keep.end());
        std::lock_guard guard(analysis_cache_mutex());
        FileLock lock(path_text(analysis_cache_path()) + ".lock");
        return change_and_write([&](Json& cache) {
            std::size_t kept_count = 0;
            for (const auto& item : cache.items()) kept_count += wanted.count(item.key());
            if (kept_count == cache.size()) return false;
            Json kept = Json::object();
            for (auto& item : cache.items()) {
                if (wanted.count(item.key()))
                    kept[item.key()] = std::move(item.value());
                else
                    memory().entry_text.erase(item.key());
            }
            cache = std::move(kept);
            return true;
        });
    } catch (...) {
        return false;
    }
}

}  // namespace zv
