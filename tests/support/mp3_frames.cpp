/*
 * Loads the whole file, steps over a leading ID3v2 tag and then hops from header to header by
 * computed frame length, collecting rates as it goes. The first bytes that do not form a usable
 * header end the walk, and what was gathered so far is returned.
 */
#include "support/mp3_frames.h"

#include <fstream>
#include <iterator>
#include <vector>

namespace zv::test {

namespace {

// Indexed by the header's four bitrate bits. The zeros at both ends have no fixed bitrate and stop
// the walk.
constexpr int MPEG1_KBPS[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
constexpr int MPEG2_KBPS[16] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0};
constexpr int MPEG1_RATES[3] = {44100, 48000, 32000};

}  // namespace

Mp3Frames read_mp3_frames(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    const std::vector<unsigned char> b{std::istreambuf_iterator<char>(in), {}};
    std::size_t pos = 0;
    // The tag size holds seven bits per byte: 0, 0, 2, 1 means 2 * 128 + 1 = 257, so frames start
    // at 267.
    if (b.size() >= 10 && b[0] == 'I' && b[1] == 'D' && b[2] == '3')
        pos = 10 + ((std::size_t{b[6]} << 21) | (std::size_t{b[7]} << 14) | (std::size_t{b[8]} << 7) | b[9]);
    Mp3Frames frames;
    bool first = true;
    while (pos + 4 <= b.size()) {
        if (b[pos] != 0xFF || (b[pos + 1] & 0xE0) != 0xE0) break;
        const int version = (b[pos + 1] >> 3) & 3;  // 3: MPEG-1, 2: MPEG-2, 0: MPEG-2.5
        const int layer = (b[pos + 1] >> 1) & 3;    // 1: Layer III
        const int kbps_index = b[pos + 2] >> 4;
        const int rate_index = (b[pos + 2] >> 2) & 3;
        if (version == 1 || layer != 1 || rate_index == 3) break;
        const bool mpeg1 = version == 3;
        const int kbps = (mpeg1 ? MPEG1_KBPS : MPEG2_KBPS)[kbps_index];
        const int rate = MPEG1_RATES[rate_index] / (mpeg1 ? 1 : version == 2 ? 2 : 4);
        if (kbps == 0) break;
        // For 128 kbps at 44100 Hz this is 417 bytes, or 418 with the padding bit set.
        const std::size_t length = static_cast<std::size_t>((mpeg1 ? 144000 : 72000) * kbps / rate) + ((b[pos + 2] >> 1) & 1);
        frames.sample_rates.insert(rate);
        const std::string body(b.begin() + static_cast<long>(pos), b.begin() + static_cast<long>(std::min(b.size(), pos + length)));
        const bool header = first && (body.find("Info") != std::string::npos || body.find("Xing") != std::string::npos);
        if (header) {
            frames.header_tag = body.find("Info") != std::string::npos ? "Info" : "Xing";
        } else {
            frames.bitrates.insert(kbps);
            ++frames.audio_frames;
        }
        first = false;
        pos += length;
    }
    return frames;
}

}  // namespace zv::test
