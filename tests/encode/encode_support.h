// Helpers for the encoding tests: ffprobe's view of a file, a tiny file
// system that fills up, folder listings.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>


namespace zv::test {

/// ffprobe's entries for the first audio stream and the container:
/// codec_name, channels, bit_rate, sample_rate, sample_fmt,
/// bits_per_raw_sample, duration, and "streams" (count of all streams).
std::map<std::string, std::string> ffprobe_info(const std::filesystem::path& file);

/// The container's tags as ffprobe reads them (keys lower-cased).
std::map<std::string, std::string> ffprobe_tags(const std::filesystem::path& file);

/// The names in a folder, sorted.
std::vector<std::string> folder_names(const std::filesystem::path& folder);

/// A tmpfs of `bytes` mounted on a fresh folder while it lives (needs root).
class TinyDisk {
public:
    explicit TinyDisk(const std::filesystem::path& mount_point, long bytes);
    ~TinyDisk();
    TinyDisk(const TinyDisk&) = delete;
    TinyDisk& operator=(const TinyDisk&) = delete;
    bool mounted() const { return mounted_; }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
    bool mounted_ = false;
};

}  // namespace zv::test
