// The M4B output: AAC-LC in an MP4 container made for audio books, through
// libavcodec's AAC encoder and libavformat's muxer, a block at a time.
#pragma once

#include <string>
#include <vector>

#include "encode/metadata.h"

namespace zv {

struct M4bEncodeOptions {
    int bitrate = 128;        // kbit/s, lowered where AAC allows less per channel
    bool force_mono = false;  // one channel, the mean of the WAV's channels
    std::vector<Chapter> chapters;
};

/// Encodes `wav_path` into `m4b_path` (any name; the container is chosen
/// here, not from the name), writing the chapters into the container's
/// chapter track. Gives an empty text on success, else the failure; a failed
/// encoding may leave a partial file, which the caller's staging removes.
std::string encode_wav_to_m4b(const std::string& wav_path, const std::string& m4b_path,
                              const M4bEncodeOptions& options);

/// The bitrate actually asked of the encoder: `kbps`, but no more than
/// AAC's frame can carry per channel at `sample_rate`.
int m4b_bitrate(int kbps, int sample_rate, int channels);

}  // namespace zv
