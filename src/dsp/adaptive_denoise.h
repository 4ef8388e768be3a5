// The "adaptive" noise reduction: a statistical speech enhancer in the
// short-time Fourier domain. Per channel, each frame's bins are scaled by the
// log-spectral-amplitude gain (decision-directed a-priori SNR) against a
// noise spectrum that a speech-presence tracker follows through the whole
// recording, so noise that changes over a chapter is followed. The gain never
// falls below a floor set by the strength (strength 1 gives -30 dB, 0.5 gives
// -15 dB); strength 0 returns the input unchanged.
//
// Frames of about 32 ms (a size 2^k or 3 * 2^k), a quarter hop, periodic Hann
// windows for analysis and synthesis; the channel is mirrored at both ends so
// the first and last samples are treated like any other. A channel shorter
// than one frame passes through unchanged. Frames quieter than white noise at
// -90 dBFS (digital silence) leave the tracker alone.
//
// The tracker starts from the mean spectrum of the quietest tenth of the
// frames among the first 30 seconds; everything else runs frame by frame, so
// a recording is processed in two passes (its start, then the whole) with
// memory that does not grow with its length.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "dsp/block_stream.h"
#include "dsp/result.h"

namespace zv {

/// The frame length at a sample rate: of the sizes 2^k and 3 * 2^k the one
/// nearest to 32 ms on a log scale (8 kHz 256, 16 kHz 512, 44.1 kHz 1536).
std::size_t adaptive_frame_size(int sample_rate);

/// How many samples of a channel's start the initial noise estimate reads.
std::size_t adaptive_head_samples(int sample_rate);

/// The initial noise spectrum (per bin, the mean periodogram of the quietest
/// non-silent frames among the first 30 seconds) from `head`, the channel's
/// first adaptive_head_samples() samples or, when `whole`, all of it.
std::vector<double> adaptive_initial_noise(std::span<const float> head, bool whole, int sample_rate);

/// One channel streamed through the enhancer: samples in, the same number of
/// samples out, delayed by up to a frame. Pushing the channel whole or in
/// blocks of any size gives the same samples.
class AdaptiveDenoiser {
public:
    AdaptiveDenoiser(int sample_rate, double strength, std::vector<double> initial_noise);
    ~AdaptiveDenoiser();
    AdaptiveDenoiser(const AdaptiveDenoiser&) = delete;
    AdaptiveDenoiser& operator=(const AdaptiveDenoiser&) = delete;

    /// Feeds the next samples; appends the output samples now finished to `out`.
    void push(std::span<const float> x, std::vector<float>& out);
    /// After the last sample: appends the rest of the output.
    void finish(std::vector<float>& out);
    /// The tracked noise spectrum (per bin, the periodogram's scale) after
    /// the frames processed so far.
    const std::vector<double>& noise_estimate() const;

private:
    friend double adaptive_pause_presence(std::span<const float>, int, std::vector<double>);
    struct State;
    std::unique_ptr<State> s_;
};

/// How much the noise of `head` looks like speech: the tracker runs over it
/// from `initial_noise`, and this is the mean speech-presence probability
/// (over the 100 Hz to 8 kHz bins) of its quietest fifth of frames, the
/// pauses. Steady noise (hiss, hum, fan) gives about 0.1 to 0.2, other
/// voices (a crowd, babble) 0.3 and more.
double adaptive_pause_presence(std::span<const float> head, int sample_rate, std::vector<double> initial_noise);

/// Above this presence in the pauses the noise is taken for other voices.
inline constexpr double SPEECHLIKE_PAUSE_PRESENCE = 0.26;
/// The strength the file-level enhancer keeps to on such noise (a gain
/// floor of -6 dB): lowering it further lowers intelligibility.
inline constexpr double SPEECHLIKE_NOISE_STRENGTH = 0.2;

/// A whole channel: the reference computation.
std::vector<float> adaptive_denoise_channel(std::span<const float> x, int sample_rate, double strength);

/// The enhancer on a WAV, every channel on its own, into a 16-bit PCM WAV at
/// the input's rate; strength in 0..1. Reads the input twice: its first 30
/// seconds for the initial noise, then the whole in blocks of `block` frames.
/// Where the noise of the first 30 seconds looks like speech (presence in the
/// pauses above SPEECHLIKE_PAUSE_PRESENCE) the strength is limited to
/// SPEECHLIKE_NOISE_STRENGTH and the result's message says so.
/// Never throws; the catalogue's "log_empty_file" for an input without samples.
DspResult adaptive_denoise(const std::string& in_wav, const std::string& out_wav, double strength,
                           std::size_t block = STREAM_BLOCK_FRAMES);

}  // namespace zv
