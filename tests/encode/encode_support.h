// Helpers for the encoding tests: ffprobe's view of a file, folder
// listings (and the tiny file system that fills up).
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/tiny_disk.h"


namespace zv::test {

/// ffprobe's entries for the first audio stream and the container:
/// codec_name, channels, bit_rate, sample_rate, sample_fmt,
/// bits_per_raw_sample, duration, and "streams" (count of all streams).
std::map<std::string, std::string> ffprobe_info(const std::filesystem::path& file);

/// The container's tags as ffprobe reads them (keys lower-cased).
std::map<std::string, std::string> ffprobe_tags(const std::filesystem::path& file);

/// The names in a folder, sorted.
std::vector<std::string> folder_names(const std::filesystem::path& folder);


}  // namespace zv::test
