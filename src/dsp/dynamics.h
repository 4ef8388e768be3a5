// The two dynamics primitives every stage reuses, on one channel at a time.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace zv {

/// Soft limiter: a channel whose peak exceeds `threshold` is reshaped whole to
/// y = threshold * tanh(x / (peak + 1e-12)); otherwise it is returned as is.
/// The loudest sample lands at about 0.76 x threshold.
std::vector<float> apply_soft_limiter(std::span<const float> x, double threshold = 0.99);
void apply_soft_limiter_in_place(std::span<float> x, double threshold = 0.99);

/// Framed RMS compressor. Frames of F = max(1024, min(n, 4096)) samples start
/// every F/2 samples; a frame whose input RMS r exceeds `threshold` sets its
/// whole segment to input * (T + (r - T) / R) / r, the latest such frame
/// winning. No smoothing: gains change abruptly at frame starts. Should the
/// framed pass be impossible (memory), one gain from the channel's peak is
/// used instead.
std::vector<float> simple_rms_compressor_array(std::span<const float> x, double threshold = 0.9,
                                               double ratio = 3.0);
void simple_rms_compressor_in_place(std::span<float> x, double threshold = 0.9, double ratio = 3.0);

/// The framed compressor on samples [from, to) of a channel of `n` samples,
/// for channels streamed in blocks: `window` holds the channel's samples from
/// position `w0` on and must cover [from - F, to + F) within the channel (F
/// the frame length, 4096 for channels of 4096 samples or more); `from` must
/// lie on the frame grid (a multiple of 2048 then). Writes to - from samples
/// to `out`, which may be the window's own samples [from, to). Gives exactly
/// what the whole-channel compressor gives there.
void compress_framed_range(const float* window, std::size_t w0, std::size_t n, std::size_t from, std::size_t to,
                           double threshold, double ratio, float* out);

/// x = out_scale * tanh(in_scale * x) for every sample, to within 2e-7 of the
/// exact value (a few units in the last place of a float sample).
void tanh_in_place(std::span<float> x, float in_scale, float out_scale = 1.0f);

/// Clips every sample to [-limit, limit].
void clip_in_place(std::span<float> x, float limit);

/// How far a compressor frame reaches beyond the samples it writes: the
/// longest frame. A block streamed through the compressor needs this much of
/// the channel on either side.
inline constexpr std::size_t COMPRESSOR_FRAME_REACH = 4096;

/// The closing dynamics of a stage, in place: the framed compressor, the
/// soft limiter at `limiter` (its peak taken after compression), then a clip
/// to +-`clip`.
void compress_limit_clip_in_place(std::span<float> x, double threshold, double ratio, double limiter, float clip);

}  // namespace zv
