// The batch tool's command line.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "batch/shards.h"

namespace zv::cli {

struct Options {
    std::vector<std::string> paths;
    std::string output;
    std::optional<std::string> format;
    std::optional<int> workers;
    bool analyze = false;
    std::string config_file;
    std::string report_file;  // CSV of the run's files and their loudness
    std::string profile;      // a loudness profile's name, in any of the languages
    std::string eq;           // a clarity profile's name, in any of the languages
    std::optional<std::string> denoise;  // a denoise mode, or "off"
    std::optional<int> denoise_strength;
    bool overwrite = false;
    std::string lang;         // "sr", "en" or "de" for this run
    bool quiet = false;
    /// --shard: "K/N" as typed (a share of a split run), or "auto" to take
    /// it from a scheduler's variables; empty without the option.
    std::string shard;
    std::optional<std::size_t> shards;  // --shards N, the count for --shard auto
    /// --merge-reports OUT: the shard reports named as PATHs are merged into OUT.
    std::string merge_reports;
};

struct ParsedOptions {
    Options options;
    bool help = false;
    bool version = false;
    std::string error;  // a one-line description of a usage error
};

inline const std::vector<std::string> DENOISE_MODES = {"wiener", "spectral", "median", "hybrid", "adaptive"};

ParsedOptions parse_options(const std::vector<std::string>& args);

/// The share a run takes, or the usage error. Nothing without --shard.
/// "auto" reads a Slurm job array (SLURM_ARRAY_TASK_ID less
/// SLURM_ARRAY_TASK_MIN, divided by SLURM_ARRAY_TASK_STEP, of
/// SLURM_ARRAY_TASK_COUNT tasks) or a Kubernetes Indexed Job
/// (JOB_COMPLETION_INDEX); --shards N gives the count, and with it the task
/// id is the index as it stands, so one failed index submitted again on its
/// own keeps its share.
struct ShardChoice {
    std::optional<ShardSpec> spec;
    std::string error;
};
ShardChoice choose_shard(const Options& options,
                         const std::function<std::optional<std::string>(const char* name)>& environment);

/// The report's file name with %K (the share's index), %N (the count) and
/// %% filled in.
std::string shard_file_name(const std::string& pattern, const ShardSpec& spec);

/// The help text; the profile lists are the names as the user may type them.
std::string usage_text(const std::vector<std::string>& loudness_profiles, const std::vector<std::string>& eq_profiles);

}  // namespace zv::cli
