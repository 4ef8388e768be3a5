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
#include <memory>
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

class FrameCodec;

/// Either spectral method on a channel of `n` samples streamed in blocks,
/// each block giving exactly the samples the whole-channel function gives
/// there.
class SpectralStream {
public:
    enum class Method { Gate, Median };
    SpectralStream(Method method, std::size_t n, double strength, std::size_t n_fft = 1024, std::size_t hop = 256);
    ~SpectralStream();
    SpectralStream(const SpectralStream&) = delete;
    SpectralStream& operator=(const SpectralStream&) = delete;

    /// How far a block's frames and their neighbours reach beyond it.
    std::size_t margin() const;
    /// Writes samples [from, to) of the result to `out`. `samples` holds the
    /// channel from position `w0` on and covers [from - margin, to + margin)
    /// within it; blocks come in order from the start (the first holds the
    /// frames of the noise profile) and start on the hop grid.
    void process(std::span<const float> samples, std::size_t w0, std::size_t from, std::size_t to, float* out);

private:
    Method method_;
    std::size_t n_;
    double strength_;
    std::size_t n_fft_;
    std::size_t hop_;
    std::size_t frames_ = 0;
    std::vector<double> threshold_;  // per bin, gating only
    std::unique_ptr<FrameCodec> codec_;
};

}  // namespace zv
