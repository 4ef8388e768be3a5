#include "dsp/final_compress.h"

#include "dsp/dynamics.h"

namespace zv {

FinalCompression final_compression_for(const std::optional<Metrics>& metrics) {
    if (metrics && (metrics->snr_db < 18.0 || metrics->low_freq_ratio > 0.55)) return {0.65, 6.0};
    return {0.7, 5.0};
}

void final_compress_channel(std::span<float> x, const FinalCompression& settings) {
    simple_rms_compressor_in_place(x, settings.threshold, settings.ratio);
    apply_soft_limiter_in_place(x, 0.95);
    clip_in_place(x, 0.99f);
}

}  // namespace zv
