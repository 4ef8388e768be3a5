// A file system that fills up, for the tests of what happens then.
#pragma once

#include <filesystem>

namespace zv::test {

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
