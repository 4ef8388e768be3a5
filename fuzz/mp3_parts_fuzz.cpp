// The walker over the frames of a joined MP3 over arbitrary bytes: the
// parts it finds must lie within the file, one after another, each damaged
// stretch inside its part; and the parts must decode, or fail, without
// reading outside what they were given.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/mp3_parts.h"

namespace {

// The bytes as an open file that lives in memory only.
int memory_file(const std::uint8_t* data, std::size_t size) {
    const int fd = memfd_create("mp3_parts_fuzz", 0);
    if (fd < 0) std::abort();
    std::size_t done = 0;
    while (done < size) {
        const auto wrote = ::write(fd, data + done, size - done);
        if (wrote <= 0) std::abort();
        done += static_cast<std::size_t>(wrote);
    }
    ::lseek(fd, 0, SEEK_SET);
    return fd;
}

void check_parts(const std::vector<zv::Mp3Part>& parts, std::int64_t size) {
    std::int64_t last_end = 0;
    for (const zv::Mp3Part& part : parts) {
        if (part.begin < last_end || part.begin >= part.end || part.end > size) std::abort();
        if (part.sample_rate < 8000 || part.sample_rate > 48000 || (part.channels != 1 && part.channels != 2))
            std::abort();
        std::int64_t gap_end = part.begin;
        for (const zv::ByteRange& gap : part.damaged) {
            if (gap.begin < gap_end || gap.begin >= gap.end || gap.end > part.end) std::abort();
            gap_end = gap.end;
        }
        last_end = part.end;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const int fd = memory_file(data, size);
    (void)zv::begins_as_mp3(fd);
    std::vector<zv::Mp3Part> parts = zv::find_mp3_parts(fd);
    check_parts(parts, static_cast<std::int64_t>(size));
    if (parts.empty()) {
        ::close(fd);
        return 0;
    }
    // The decoder takes its own descriptor and closes it.
    zv::JoinedMp3 mp3(fd, std::move(parts));
    if (!mp3.ok()) return 0;
    if (mp3.channels() != 1 && mp3.channels() != 2) std::abort();
    std::vector<float> block(4096 * 2);
    std::size_t total = 0;
    for (int i = 0; i < 64; ++i) {
        const std::size_t got = mp3.read(block.data(), 4096);
        if (got > 4096) std::abort();
        total += got;
        if (got == 0) break;
    }
    if (total > 0 && mp3.seek(static_cast<std::int64_t>(total / 2))) (void)mp3.read(block.data(), 4096);
    return 0;
}
