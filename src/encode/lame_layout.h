// How LAME lays out a constant-bitrate MP3, and so how large its output will
// be before a single sample is encoded.
//
// At a constant bitrate every frame has the same length, give or take one
// padding byte that LAME spreads evenly over the stream. The output is the
// Info frame at the start (length and encoder delay for exact durations),
// then one frame per 1152 samples at the output rate (576 below 32 kHz),
// counting LAME's 576 samples of delay in front of the audio and at least
// 576 samples of padding behind it. The output rate is LAME's own choice for
// the bitrate and the input rate; a configured encoder tells it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <lame/lame.h>

namespace zv {

struct LameDeleter {
    void operator()(lame_global_flags* gf) const { lame_close(gf); }
};
using LamePtr = std::unique_ptr<lame_global_flags, LameDeleter>;

/// A LAME encoder set up as every encoding sets it up: the bitrate, the input
/// rate, the channel count and quality 2, LAME's defaults for the rest;
/// `out_rate` fixes the output rate as the ffmpeg tool's "-ar" does. Empty,
/// with `error` set, when LAME cannot start or refuses the settings.
LamePtr configured_lame(int bitrate, int in_rate, int channels, std::string* error,
                        std::optional<int> out_rate = std::nullopt);

/// The frame layout of one configured constant-bitrate encoder.
struct LameLayout {
    int bitrate = 0;           ///< kbps in the frames: the table step nearest the one asked for
    int in_rate = 0;           ///< Hz
    int out_rate = 0;          ///< Hz
    int frame_samples = 0;     ///< 1152, or 576 below 32 kHz
    int frame_bytes = 0;       ///< one frame without its padding byte
    int padding_remainder = 0; ///< bytes per frame = frame_bytes + padding_remainder / out_rate
    int info_frame_bytes = 0;  ///< 0 when the Info frame does not fit a frame at this bitrate
};

/// The layout LAME chose for an encoder set up by configured_lame.
LameLayout lame_layout(const lame_global_flags* configured);

/// The layout for these settings; nothing when LAME refuses them.
std::optional<LameLayout> lame_layout_for(int bitrate, int in_rate, int channels,
                                          std::optional<int> out_rate = std::nullopt);

/// The bytes LAME writes for `frames` frames of input with this layout.
std::int64_t lame_output_bytes(const LameLayout& layout, std::int64_t frames);

/// What LAME adds to any recording whatever its length: the Info frame and
/// two whole frames (padding byte included) for its delay and padding.
std::int64_t lame_fixed_overhead(const LameLayout& layout);

}  // namespace zv
