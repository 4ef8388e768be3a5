// The least any MP3-to-MP3 processing can cost: decoding the source with
// libsndfile and encoding it with LAME at the given bitrate and channel
// count, quality 2 (what the program's encoder sets), in blocks, in this one
// process, with nothing in between. Prints the wall time and the processor
// time (user and system) in seconds. OUT_RATE fixes LAME's output rate (by
// default LAME chooses it, as the program's encoder lets it).
//
// Usage: bench_mp3_floor IN OUT.mp3 BITRATE_KBPS CHANNELS [OUT_RATE]
#include <lame/lame.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/sound_file.h"

int main(int argc, char** argv) {
    if (argc != 5 && argc != 6) {
        std::fprintf(stderr, "usage: %s IN OUT.mp3 BITRATE_KBPS CHANNELS [OUT_RATE]\n", argv[0]);
        return 2;
    }
    const int bitrate = std::atoi(argv[3]), channels = std::atoi(argv[4]);
    const int out_rate = argc == 6 ? std::atoi(argv[5]) : 0;
    if (bitrate <= 0 || (channels != 1 && channels != 2)) {
        std::fprintf(stderr, "bitrate must be positive and channels 1 or 2\n");
        return 2;
    }
    const auto t0 = std::chrono::steady_clock::now();
    zv::SoundReader reader(argv[1]);
    if (!reader.is_open()) {
        std::fprintf(stderr, "cannot open %s: %s\n", argv[1], reader.error().c_str());
        return 1;
    }
    lame_global_flags* gf = lame_init();
    lame_set_brate(gf, bitrate);
    lame_set_in_samplerate(gf, reader.sample_rate());
    lame_set_quality(gf, 2);
    lame_set_num_channels(gf, channels);
    if (out_rate > 0) lame_set_out_samplerate(gf, out_rate);
    if (!gf || lame_init_params(gf) < 0) {
        std::fprintf(stderr, "LAME refuses %d kbps at %d Hz\n", bitrate, reader.sample_rate());
        return 1;
    }
    std::FILE* out = std::fopen(argv[2], "wb");
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", argv[2]);
        return 1;
    }
    constexpr std::size_t BLOCK = 65536;
    const int in_channels = reader.channels();
    std::vector<float> block(BLOCK * in_channels);
    std::vector<short> pcm(BLOCK * channels);
    std::vector<unsigned char> mp3(BLOCK * 5 / 4 + 7200);
    auto to16 = [](float v) { return static_cast<short>(std::lrint(std::clamp(v, -1.0f, 1.0f) * 32767.0f)); };
    for (;;) {
        const std::size_t got = reader.read(block.data(), BLOCK);
        if (got == 0) break;
        for (std::size_t i = 0; i < got; ++i) {
            const float* f = &block[i * in_channels];
            if (channels == 1) {
                float sum = 0.0f;
                for (int c = 0; c < in_channels; ++c) sum += f[c];
                pcm[i] = to16(sum / static_cast<float>(in_channels));
            } else {
                for (int c = 0; c < 2; ++c) pcm[i * 2 + c] = to16(f[in_channels == 1 ? 0 : c]);
            }
        }
        const int n = static_cast<int>(got);
        const int bytes = channels == 2
                              ? lame_encode_buffer_interleaved(gf, pcm.data(), n, mp3.data(), static_cast<int>(mp3.size()))
                              : lame_encode_buffer(gf, pcm.data(), pcm.data(), n, mp3.data(), static_cast<int>(mp3.size()));
        if (bytes < 0 || std::fwrite(mp3.data(), 1, static_cast<std::size_t>(bytes), out) != static_cast<std::size_t>(bytes)) {
            std::fprintf(stderr, "encoding failed\n");
            return 1;
        }
    }
    const int bytes = lame_encode_flush(gf, mp3.data(), static_cast<int>(mp3.size()));
    if (bytes > 0) std::fwrite(mp3.data(), 1, static_cast<std::size_t>(bytes), out);
    std::fclose(out);
    lame_close(gf);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    auto secs = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec * 1e-6; };
    std::printf("%.3f %.3f\n", seconds, secs(usage.ru_utime) + secs(usage.ru_stime));
    return 0;
}
