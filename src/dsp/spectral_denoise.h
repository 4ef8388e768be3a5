// The two spectral denoisers, on one channel. Both cut the channel into
// Hann-windowed frames of n_fft samples every `hop` samples, keep or drop
// each frame's frequency bins by a mask, and add the masked frames back
// together (windowed again, not normalised by the windows' overlap: with the
// defaults passing components come out at about 1.5 times their level). The
// result is blended with the input: (1 - strength) x + strength x processed.
//
// Frames are processed as they are reached, so memory stays at the channel
// plus a few spectra.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace zv {

/// Spectral gating against a noise profile: the per-bin median magnitude of
/// the first M = max(1, min(8, frames / 4)) frames. A bin passes where its
/// magnitude reaches profile x (1 + 3 (1 - strength)). The 0/1 mask is
/// smoothed by a three-point mean along the frames laid end to end (so the
/// last bin of a frame meets the first of the next). The channel is padded
/// with zeros to a whole number of hops; with no whole frame it is returned
/// unchanged.
std::vector<float> spectral_gate_channel(std::span<const float> x, double strength, std::size_t n_fft = 1024,
                                         std::size_t hop = 256);

/// Spectral masking against a running median over time: a bin passes where
/// its magnitude reaches the median of the previous, the same and the next
/// frame (the ends repeating themselves) x (1 + 0.5 (1 - strength)). No
/// padding: samples after the last whole frame get only (1 - strength) x;
/// with no whole frame the channel is returned unchanged.
std::vector<float> median_spectrogram_channel(std::span<const float> x, double strength,
                                              std::size_t n_fft = 1024, std::size_t hop = 256);

}  // namespace zv
