// The batch tool's command line.
#pragma once

#include <optional>
#include <string>
#include <vector>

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
};

struct ParsedOptions {
    Options options;
    bool help = false;
    bool version = false;
    std::string error;  // a one-line description of a usage error
};

inline const std::vector<std::string> DENOISE_MODES = {"wiener", "spectral", "median", "hybrid", "adaptive"};

ParsedOptions parse_options(const std::vector<std::string>& args);

/// The help text; the profile lists are the names as the user may type them.
std::string usage_text(const std::vector<std::string>& loudness_profiles, const std::vector<std::string>& eq_profiles);

}  // namespace zv::cli
