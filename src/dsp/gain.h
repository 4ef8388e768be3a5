// The first stage of the chain: the source brought toward a target RMS level,
// compressed and soft-clipped, streamed into the first temporary 16-bit WAV.
#pragma once

#include <cstdint>

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>

namespace zv {

/// What the gain operation learnt and did.
struct GainResult {
    double rms_before = 0.0;  // RMS of the source's mono mix before any change
    double gain = 1.0;        // the linear gain applied
    int sample_rate = 0;      // the source's rate
    std::int64_t frames = 0;  // the source's length as read: the WAV holds as many
    std::int64_t stated_frames = 0;  // the length the source's header states
};

/// A failure of the gain operation; what() is the description shown to the user.
class GainError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// Told each block of the source as the measuring pass reads it
/// (interleaved samples, their frames, the channels and the rate).
using SourceBlockSink = std::function<void(const float* interleaved, std::size_t frames, int channels, int sample_rate)>;

/// Reads `src_path` twice in blocks of `block_size` frames: first for the RMS
/// of its mono mix, then to write `dst_wav` (16-bit PCM WAV, the source's rate
/// and channels) with every sample multiplied by the gain, each block's
/// channels compressed (0.85 / 3.0, frames restarting at each block), shaped by
/// tanh(1.02 y) and clipped to +-0.99. The gain is target / RMS capped at
/// `max_gain` (1.0 for a silent or empty source); louder sources are attenuated.
///
/// Without a `target_rms` the source is only converted: read whole and written
/// unchanged (gain 1.0).
///
/// `on_source`, when given, sees every block of the measuring pass, so a
/// report can keep the source's levels without a read of its own.
///
/// Throws GainError: "Ne mogu da pročitam audio fajl za RMS." followed by the
/// reader's description in parentheses when the RMS pass cannot read the
/// source (the destination is then untouched), otherwise
/// the underlying description of a failed read or write.
GainResult apply_gain_stream_to_wav(const std::string& src_path, const std::string& dst_wav,
                                    std::optional<double> target_rms = 0.18, double max_gain = 3.0,
                                    std::size_t block_size = 65536, const SourceBlockSink& on_source = {});

/// One gained block of one channel: compressed (0.85 / 3.0), shaped by
/// tanh(1.02 y) and clipped to +-0.99, in place.
void shape_gained_block(std::span<float> channel);

}  // namespace zv
