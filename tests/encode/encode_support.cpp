/*
 * Runs ffprobe and turns its `key=value` lines into maps, and lists folders, so that tests can
 * compare plain strings. Both ffprobe helpers go through `key_values`, which lower-cases the keys
 * and so settles how callers have to spell them. The exit code is not looked at: a file ffprobe
 * cannot read shows up as absent keys.
 */
#include "encode_support.h"

#include <algorithm>
#include <cctype>
#include <sstream>

#include "platform/process.h"

namespace zv::test {

namespace fs = std::filesystem;

namespace {

std::map<std::string, std::string> key_values(const std::string& text) {
    std::map<std::string, std::string> out;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        // The split is at the first equals sign, so a value may contain more of them:
        // `TAG:title=a=b` gives the key `tag:title` and the value `a=b`.
        auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string key = line.substr(0, eq);
        for (auto& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        out.emplace(key, line.substr(eq + 1));  // the first value of a key wins
    }
    return out;
}

}  // namespace

std::map<std::string, std::string> ffprobe_info(const fs::path& file) {
    auto stream = run_process({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                               "stream=codec_name,channels,bit_rate,sample_rate,sample_fmt,bits_per_raw_sample:"
                               "format=duration,nb_streams",
                               "-of", "default=noprint_wrappers=1", file.string()});
    auto info = key_values(stream.output);
    // The guard keeps the lookup from creating an empty entry when ffprobe gave no count.
    if (info.count("nb_streams")) info["streams"] = info["nb_streams"];
    return info;
}

std::map<std::string, std::string> ffprobe_tags(const fs::path& file) {
    auto r = run_process({"ffprobe", "-v", "error", "-show_entries", "format_tags", "-of",
                          "default=noprint_wrappers=1", file.string()});
    std::map<std::string, std::string> tags;
    // The prefix is tested in lower case because the keys have already been converted; cutting 4
    // characters turns `tag:title` into `title`.
    for (auto& [k, v] : key_values(r.output))
        if (k.rfind("tag:", 0) == 0) tags[k.substr(4)] = v;
    return tags;
}

std::vector<std::string> folder_names(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    // With the error code, a folder that cannot be opened gives an empty list instead of an
    // exception.
    for (const auto& e : fs::directory_iterator(folder, ec)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace zv::test
