// The analysis cache, analysis_cache.json beside the program.
//
// One entry per analysed path text: {"fingerprint": "<size>_<mtime>",
// "metrics": {...}}. An entry counts only while the file's size and
// modification time are those of its fingerprint. Entries keep their order; a
// replaced entry keeps its place and a new one goes to the end. Every lookup,
// store and pruning is one critical section under one process-wide lock, from
// loading the file to saving it.
//
// The process keeps the cache it last read or wrote in memory, beside the
// cache file's identity at that moment (device, inode, size, modification and
// status-change times to the nanosecond). The file is read and parsed again
// only when its identity differs: another process or a person changed,
// replaced or removed it; entries this process stored but has not written yet
// are set again on what it reads. A store reaches the file at once when the
// last write is a few seconds old, otherwise with the next write or with
// flush_analysis_cache, which the end of a batch or a command calls. Every
// write rewrites the file whole and keeps it within ANALYSIS_CACHE_MAX_ENTRIES.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "analysis/metrics.h"
#include "config/config.h"

namespace zv {

/// Beyond this many entries, a write drops those whose file is gone, then the
/// oldest.
inline constexpr std::size_t ANALYSIS_CACHE_MAX_ENTRIES = 10000;

/// The size in bytes, an underscore and the modification time in seconds
/// since the epoch in its shortest round-trip form ("500_1.25"); nothing when
/// the file's metadata cannot be read.
std::optional<std::string> _file_fingerprint(const std::string& path);

/// The lock that serialises every access to the cache file.
std::mutex& analysis_cache_mutex();

/// The whole cache (an object keyed by path text); an empty object when the
/// file is missing, unreadable, not JSON or not a JSON object.
/// Callers hold analysis_cache_mutex(). Answered from memory while the file
/// is the one last read or written.
Json load_analysis_cache();

/// Replaces the cache file through a ".tmp" file and an atomic rename.
/// Failures are not reported; the previous file then stays as it was.
/// Callers hold analysis_cache_mutex().
void save_analysis_cache(const Json& cache);

/// What the cache holds for one path.
struct CacheLookup {
    bool current = false;         // an entry with this fingerprint exists
    std::optional<Json> metrics;  // its "metrics" member, when it has one
};

/// Looks `path` up under the lock: current only when the stored fingerprint
/// equals `fingerprint`.
CacheLookup lookup_analysis(const std::string& path, const std::string& fingerprint);

/// Sets the entry of `path` under the lock; the file is written now or within
/// a few seconds (see above). A record with a measurement that is not a
/// finite number is not stored: it has no JSON form that reads back. Nor is
/// a file of the temp workspace, which is never looked up again. Gives
/// whether the entry was stored.
bool store_analysis(const std::string& path, const std::string& fingerprint, const Metrics& metrics);

/// Writes the stores not yet written, if any; failures are swallowed.
void flush_analysis_cache();

/// Keeps only the entries whose path text is one of `keep`, under the lock;
/// rewrites the file only when an entry was removed. Gives whether it did.
/// Failures are swallowed.
bool prune_analysis_cache(const std::vector<std::string>& keep);

}  // namespace zv
