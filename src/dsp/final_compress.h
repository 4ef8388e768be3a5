// The closing compression of the chain: settings chosen from a quick
// analysis of the recording, then compressor, soft limiter and clip on every
// channel.
#pragma once

#include <optional>
#include <span>

#include "analysis/metrics.h"

namespace zv {

struct FinalCompression {
    double threshold;
    double ratio;
};

/// 0.65 / 6.0 for a noisy (SNR below 18 dB) or bass-heavy (low-frequency
/// share above 0.55) recording, otherwise, and without an analysis, 0.7 / 5.0.
FinalCompression final_compression_for(const std::optional<Metrics>& metrics);

/// Compresses one channel with `settings`, soft-limits it at 0.95 and clips it
/// to +-0.99, in place.
void final_compress_channel(std::span<float> x, const FinalCompression& settings);

}  // namespace zv
