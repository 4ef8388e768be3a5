#include "dsp/dynamics.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace zv {

namespace {

double peak_of(std::span<const float> x) {
    float peak = 0.0f;
    for (float v : x) peak = std::max(peak, std::fabs(v));
    return peak;
}

// Whole-channel fallback: one gain from the peak.
void compress_by_peak(std::span<float> x, double t, double r) {
    const double p = peak_of(x);
    if (p <= t) return;
    const double g = (t + (p - t) / r) / (p + 1e-12);
    for (auto& v : x) v = static_cast<float>(v * g);
}

// The framed pass. Every frame's gain is decided from the untouched input
// first; then each sample takes the gain of the latest exceeding frame that
// covers it. A frame is at most 2H + 1 long, so at most three frames cover a
// sample.
void compress_framed(std::span<float> x, double t, double r) {
    const std::size_t n = x.size();
    const std::size_t frame = std::max<std::size_t>(1024, std::min<std::size_t>(n, 4096));
    const std::size_t hop = frame / 2;
    const std::size_t frames = (n + hop - 1) / hop;
    std::vector<double> gain(frames, -1.0);  // -1: the frame writes nothing
    for (std::size_t k = 0; k < frames; ++k) {
        const std::size_t start = k * hop;
        const std::size_t end = std::min(n, start + frame);
        double sum = 0.0;
        for (std::size_t i = start; i < end; ++i) sum += static_cast<double>(x[i]) * x[i];
        const double rms = std::sqrt(sum / static_cast<double>(end - start));
        if (rms > t) gain[k] = (t + (rms - t) / r) / std::max(rms, 1e-12);
    }
    for (std::size_t k = 0; k < frames; ++k) {
        const std::size_t end = std::min(n, (k + 1) * hop);
        for (std::size_t i = k * hop; i < end; ++i) {
            for (std::size_t j = k + 1; j-- > 0 && j * hop + frame > i;) {
                if (gain[j] >= 0.0) {
                    x[i] = static_cast<float>(x[i] * gain[j]);
                    break;
                }
            }
        }
    }
}

}  // namespace

void apply_soft_limiter_in_place(std::span<float> x, double threshold) {
    if (x.empty()) return;
    const double peak = peak_of(x);
    if (peak <= threshold) return;
    const double scale = 1.0 / (peak + 1e-12);
    for (auto& v : x) v = static_cast<float>(threshold * std::tanh(v * scale));
}

std::vector<float> apply_soft_limiter(std::span<const float> x, double threshold) {
    std::vector<float> y(x.begin(), x.end());
    apply_soft_limiter_in_place(y, threshold);
    return y;
}

void simple_rms_compressor_in_place(std::span<float> x, double threshold, double ratio) {
    if (x.empty()) return;
    try {
        compress_framed(x, threshold, ratio);
    } catch (const std::bad_alloc&) {
        compress_by_peak(x, threshold, ratio);
    }
}

std::vector<float> simple_rms_compressor_array(std::span<const float> x, double threshold,
                                               double ratio) {
    std::vector<float> y(x.begin(), x.end());
    simple_rms_compressor_in_place(y, threshold, ratio);
    return y;
}

void clip_in_place(std::span<float> x, float limit) {
    for (auto& v : x) v = std::clamp(v, -limit, limit);
}

}  // namespace zv
