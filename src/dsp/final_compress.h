// The closing compression of the chain: compressor, soft limiter and clip
// on every channel, with the strength the stage chose from a quick analysis
// of the recording (batch/stage_settings.h).
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>

#include "dsp/block_stream.h"

namespace zv {

struct FinalCompression {
    double threshold;
    double ratio;
};

/// Compresses one channel with `settings`, soft-limits it at 0.95 and clips it
/// to +-0.99, in place.
void final_compress_channel(std::span<float> x, const FinalCompression& settings);

/// The closing dynamics of a whole file, channel by channel: the framed
/// compressor, then the soft limiter (its peak taken over the compressed
/// channel), then, when given, a clip.
struct ClosingDynamics {
    double threshold;
    double ratio;
    double limiter;
    std::optional<float> clip;
};

/// The final compression stage's dynamics: `settings`, limiter 0.95, clip 0.99.
ClosingDynamics final_dynamics(const FinalCompression& settings);

/// What a streamed file operation did: wrote the output, found an input
/// without samples (nothing written), or failed with a description.
struct StreamOutcome {
    enum Kind { Written, Empty, Failed } kind = Failed;
    std::string error;
    int sample_rate = 0;
};

/// Applies `dynamics` to every channel of `in_wav` and writes `out_wav`
/// (16-bit PCM WAV, same rate), in blocks: a first pass finds each
/// channel's peak after compression, the second compresses again, limits,
/// clips and writes. The result equals the whole-channel computation.
StreamOutcome compress_and_limit_wav(const std::string& in_wav, const std::string& out_wav,
                                     const ClosingDynamics& dynamics, std::size_t block = STREAM_BLOCK_FRAMES);

}  // namespace zv
