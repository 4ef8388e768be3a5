// One encoding attempt at one bitrate, by LAME or by the ffmpeg tool. An
// attempt either leaves a finished MP3 that passed the suspicious-size rule
// at `mp3_path` or leaves nothing there. It never throws.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "encode/bitrate_stepping.h"

namespace zv {

/// The WAV being encoded: its path and the frame count the size rule uses.
struct WavSource {
    std::string path;
    std::int64_t frames = 0;
};

/// Turns a block of float frames with `in_channels` channels into the 16-bit
/// frames LAME takes with `out_channels` (1 or 2): one channel is doubled
/// for two, several are averaged for one, extra ones are dropped; each sample
/// is clipped to [-1, 1], scaled by 32767 and cut toward zero.
void _block_to_pcm16(const float* in, std::size_t frames, int in_channels, int out_channels,
                     std::vector<short>& out);

/// The failure text of a LAME encoding that the suspicious-size rule turns down.
std::string _suspicious_lame_size_text(std::int64_t size);

/// Encodes with LAME at a constant bitrate: rate and channel count from the
/// arguments, quality 2, everything else at LAME's defaults; `out_rate`
/// fixes the output rate (none: LAME's own choice).
AttemptResult _encode_once_lame(const WavSource& wav, const std::string& mp3_path, int bitrate,
                                int channels, std::optional<int> out_rate = std::nullopt);

/// Encodes with "ffmpeg -y -hide_banner -loglevel error -i WAV -b:a <br>k
/// -ac <channels> [-ar <rate>] MP3" (no shell involved).
AttemptResult _encode_once_command(const WavSource& wav, const std::string& mp3_path, int bitrate,
                                   int channels, std::optional<int> target_sr);

/// The ffmpeg argument list of one attempt.
std::vector<std::string> _ffmpeg_arguments(const std::string& wav_path, const std::string& mp3_path,
                                           int bitrate, int channels, std::optional<int> target_sr);

}  // namespace zv
