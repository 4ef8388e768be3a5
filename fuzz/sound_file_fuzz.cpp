// The sound reader over arbitrary bytes in a file named .wav: the WAV header
// repair (RIFF and data lengths of 0 taken from the file's size), the patched
// reads that serve it, the MP3 found behind other bytes, and the length of a
// file that does not state it. What opens must read and seek within what it
// says it holds.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/sound_file.h"

namespace {

// One file per fuzzing process, in memory.
const std::string& input_path() {
    static const std::string path = "/dev/shm/zv_sound_file_fuzz_" + std::to_string(::getpid()) + ".wav";
    return path;
}

struct RemoveAtExit {
    ~RemoveAtExit() { std::remove(input_path().c_str()); }
} g_remove_at_exit;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& path = input_path();
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
        std::fclose(f);
    } else {
        std::abort();
    }
    zv::SoundReader reader;
    if (!reader.open(path)) return 0;
    if (reader.channels() <= 0 || reader.sample_rate() <= 0) return 0;
    if (reader.channels() > 64) return 0;  // libsndfile allows up to 1024; the buffers below do not need testing
    std::vector<float> block;
    std::int64_t total = 0;
    for (int i = 0; i < 256; ++i) {
        const std::size_t got = reader.read(block, 1024);
        if (got > 1024 || block.size() != got * static_cast<std::size_t>(reader.channels())) std::abort();
        total += static_cast<std::int64_t>(got);
        if (got == 0) break;
    }
    if (reader.seekable() && reader.frames() > 0 && reader.seek(reader.frames() / 2)) (void)reader.read(block, 1024);
    return 0;
}
