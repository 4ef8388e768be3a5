#include "support/tiny_disk.h"

#include <sys/mount.h>

namespace zv::test {

namespace fs = std::filesystem;

TinyDisk::TinyDisk(const fs::path& mount_point, long bytes) : path_(mount_point) {
    std::error_code ec;
    fs::create_directories(path_, ec);
    std::string options = "size=" + std::to_string(bytes);
    mounted_ = ::mount("tmpfs", path_.c_str(), "tmpfs", 0, options.c_str()) == 0;
}

TinyDisk::~TinyDisk() {
    if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
}

}  // namespace zv::test
