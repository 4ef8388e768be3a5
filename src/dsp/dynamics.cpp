#include "dsp/dynamics.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace zv {

std::vector<float> apply_soft_limiter(std::span<const float> x, double threshold) {
    std::vector<float> y(x.begin(), x.end());
    if (x.empty()) return y;
    double peak = 0.0;
    for (float v : x) peak = std::max(peak, static_cast<double>(std::fabs(v)));
    if (peak <= threshold) return y;
    const double scale = 1.0 / (peak + 1e-12);
    for (auto& v : y) v = static_cast<float>(threshold * std::tanh(v * scale));
    return y;
}

namespace {

// Whole-channel fallback: one gain from the peak.
std::vector<float> compress_by_peak(std::span<const float> x, double t, double r) {
    std::vector<float> y(x.begin(), x.end());
    double p = 0.0;
    for (float v : x) p = std::max(p, static_cast<double>(std::fabs(v)));
    if (p <= t) return y;
    const double g = (t + (p - t) / r) / (p + 1e-12);
    for (auto& v : y) v = static_cast<float>(v * g);
    return y;
}

}  // namespace

std::vector<float> simple_rms_compressor_array(std::span<const float> x, double threshold,
                                               double ratio) {
    const std::size_t n = x.size();
    if (n == 0) return {};
    try {
        std::vector<float> y(x.begin(), x.end());
        const std::size_t frame = std::max<std::size_t>(1024, std::min<std::size_t>(n, 4096));
        const std::size_t hop = frame / 2;
        for (std::size_t start = 0; start < n; start += hop) {
            const std::size_t end = std::min(n, start + frame);
            double sum = 0.0;
            for (std::size_t i = start; i < end; ++i) sum += static_cast<double>(x[i]) * x[i];
            const double r = std::sqrt(sum / static_cast<double>(end - start));
            if (r > threshold) {
                const double g = (threshold + (r - threshold) / ratio) / std::max(r, 1e-12);
                for (std::size_t i = start; i < end; ++i) y[i] = static_cast<float>(x[i] * g);
            }
        }
        return y;
    } catch (const std::bad_alloc&) {
        return compress_by_peak(x, threshold, ratio);
    }
}

}  // namespace zv
