#include "support/tiny_disk.h"

#ifndef _WIN32
#include <sys/mount.h>
#endif

namespace zv::test {

namespace fs = std::filesystem;

TinyDisk::TinyDisk(const fs::path& mount_point, long bytes) : path_(mount_point) {
    std::error_code ec;
    fs::create_directories(path_, ec);
#ifdef _WIN32
    // Windows has no small volume to mount on the fly: the tests that need
    // one skip there.
    (void)bytes;
#else
    std::string options = "size=" + std::to_string(bytes);
    mounted_ = ::mount("tmpfs", path_.c_str(), "tmpfs", 0, options.c_str()) == 0;
#endif
}

TinyDisk::~TinyDisk() {
#ifndef _WIN32
    if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
#endif
}

}  // namespace zv::test
