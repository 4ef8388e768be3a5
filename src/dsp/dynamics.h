// The two dynamics primitives every stage reuses, on one channel at a time.
#pragma once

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

/// x = out_scale * tanh(in_scale * x) for every sample, to within 2e-7 of the
/// exact value (a few units in the last place of a float sample).
void tanh_in_place(std::span<float> x, float in_scale, float out_scale = 1.0f);

/// Clips every sample to [-limit, limit].
void clip_in_place(std::span<float> x, float limit);

}  // namespace zv
