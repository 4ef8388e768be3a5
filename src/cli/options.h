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
};

struct ParsedOptions {
    Options options;
    bool help = false;
    std::string error;  // a one-line description of a usage error
};

ParsedOptions parse_options(const std::vector<std::string>& args);
std::string usage_text();

}  // namespace zv::cli
