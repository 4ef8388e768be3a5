#include "dsp/dynamics.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>

namespace zv {

namespace {

// Four floats at a time (SSE on every x86-64, NEON on ARM).
typedef float Floats __attribute__((vector_size(16)));
typedef std::int32_t Ints __attribute__((vector_size(16)));

// tanh(x) = (1 - e) / (1 + e) with e = exp(-2|x|), the sign put back
// afterwards. e = 2^k 2^f with k the nearest integer and |f| <= 1/2; 2^f
// comes from its Taylor series to the sixth power (relative error 1.2e-7).
// Beyond |x| = 9 tanh is 1 in single precision.
Floats tanh4(Floats x) {
    const Ints bits = reinterpret_cast<Ints>(x);
    const Ints sign = bits & static_cast<std::int32_t>(0x80000000u);
    Floats a = reinterpret_cast<Floats>(bits & 0x7fffffff);
    a = a < 9.0f ? a : 9.0f;
    const Floats z = a * -2.8853900817779268f;  // -2 log2(e) |x|
    const Floats r = (z + 12582912.0f) - 12582912.0f;  // round to nearest (1.5 x 2^23)
    const Floats f = (z - r) * 0.6931471805599453f;
    Floats p = f * (1.0f / 720) + 1.0f / 120;
    p = p * f + 1.0f / 24;
    p = p * f + 1.0f / 6;
    p = p * f + 0.5f;
    p = p * f + 1.0f;
    p = p * f + 1.0f;
    const Ints k = __builtin_convertvector(r, Ints);
    const Floats e = p * reinterpret_cast<Floats>((k + 127) << 23);
    const Floats t = (1.0f - e) / (1.0f + e);
    return reinterpret_cast<Floats>(reinterpret_cast<Ints>(t) | sign);
}

Floats load(const float* p) {
    Floats v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

void store(float* p, Floats v) { std::memcpy(p, &v, sizeof v); }

double peak_of(std::span<const float> x) {
    Floats top{0.0f, 0.0f, 0.0f, 0.0f};
    std::size_t i = 0;
    for (; i + 4 <= x.size(); i += 4) {
        const Floats a = reinterpret_cast<Floats>(reinterpret_cast<Ints>(load(x.data() + i)) & 0x7fffffff);
        top = a > top ? a : top;
    }
    float peak = std::max(std::max(top[0], top[1]), std::max(top[2], top[3]));
    for (; i < x.size(); ++i) peak = std::max(peak, std::fabs(x[i]));
    return peak;
}

// Whole-channel fallback: one gain from the peak.
void compress_by_peak(std::span<float> x, double t, double r) {
    const double p = peak_of(x);
    if (p <= t) return;
    const double g = (t + (p - t) / r) / (p + 1e-12);
    for (auto& v : x) v = static_cast<float>(v * g);
}

double sum_of_squares(const float* x, std::size_t n) {
    // Four running sums, so that the additions do not wait on each other.
    double s[4] = {0.0, 0.0, 0.0, 0.0};
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        for (std::size_t k = 0; k < 4; ++k) s[k] += static_cast<double>(x[i + k]) * x[i + k];
    }
    for (; i < n; ++i) s[0] += static_cast<double>(x[i]) * x[i];
    return (s[0] + s[1]) + (s[2] + s[3]);
}

}  // namespace

// The framed pass over samples [from, to) of a channel of n samples, of
// which `window` holds those from w0 on. Each frame's gain is decided from
// the untouched input; then each sample takes the gain of the latest
// exceeding frame that covers it. With F = 2H or 2H + 1, the frames starting
// in a stretch of H samples and the one before it both cover the whole
// stretch, so every stretch takes one gain; only an odd F lets the frame two
// back reach the stretch's first sample. A stretch's gains are decided before
// it is written, and no later frame reads it, so `out` may be the window.
void compress_framed_range(const float* window, std::size_t w0, std::size_t n, std::size_t from, std::size_t to,
                           double t, double r, float* out) {
    const std::size_t frame = std::max<std::size_t>(1024, std::min<std::size_t>(n, 4096));
    const std::size_t hop = frame / 2;
    auto gain_of = [&](std::size_t k) {  // -1: the frame writes nothing
        const std::size_t start = k * hop;
        const std::size_t end = std::min(n, start + frame);
        const double rms =
            std::sqrt(sum_of_squares(window + (start - w0), end - start) / static_cast<double>(end - start));
        return rms > t ? (t + (rms - t) / r) / std::max(rms, 1e-12) : -1.0;
    };
    const std::size_t first = from / hop;
    double before_previous = first >= 2 && frame > 2 * hop ? gain_of(first - 2) : -1.0;
    double previous = first >= 1 ? gain_of(first - 1) : -1.0;
    for (std::size_t k = first; k * hop < to; ++k) {
        const double current = gain_of(k);
        const std::size_t start = std::max(k * hop, from);
        const std::size_t end = std::min(to, k * hop + hop);
        const double g = current >= 0.0 ? current : previous;
        std::size_t i = start;
        if (g < 0.0 && start == k * hop && k >= 2 && frame > 2 * hop && before_previous >= 0.0) {
            out[i - from] = static_cast<float>(window[i - w0] * before_previous);
            ++i;
        }
        if (g >= 0.0) {
            const auto gf = static_cast<float>(g);
            for (; i < end; ++i) out[i - from] = window[i - w0] * gf;
        } else if (out != window + (from - w0)) {
            for (; i < end; ++i) out[i - from] = window[i - w0];
        }
        before_previous = previous;
        previous = current;
    }
}

void tanh_in_place(std::span<float> x, float in_scale, float out_scale) {
    std::size_t i = 0;
    for (; i + 4 <= x.size(); i += 4) store(x.data() + i, tanh4(load(x.data() + i) * in_scale) * out_scale);
    for (; i < x.size(); ++i) x[i] = tanh4(Floats{x[i] * in_scale, 0, 0, 0})[0] * out_scale;
}

void apply_soft_limiter_in_place(std::span<float> x, double threshold) {
    if (x.empty()) return;
    const double peak = peak_of(x);
    if (peak <= threshold) return;
    tanh_in_place(x, static_cast<float>(1.0 / (peak + 1e-12)), static_cast<float>(threshold));
}

std::vector<float> apply_soft_limiter(std::span<const float> x, double threshold) {
    std::vector<float> y(x.begin(), x.end());
    apply_soft_limiter_in_place(y, threshold);
    return y;
}

void simple_rms_compressor_in_place(std::span<float> x, double threshold, double ratio) {
    if (x.empty()) return;
    try {
        compress_framed_range(x.data(), 0, x.size(), 0, x.size(), threshold, ratio, x.data());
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

void compress_limit_clip_in_place(std::span<float> x, double threshold, double ratio, double limiter, float clip) {
    simple_rms_compressor_in_place(x, threshold, ratio);
    apply_soft_limiter_in_place(x, limiter);
    clip_in_place(x, clip);
}

void clip_in_place(std::span<float> x, float limit) {
    std::size_t i = 0;
    for (; i + 4 <= x.size(); i += 4) {
        Floats v = load(x.data() + i);
        v = v < -limit ? -limit : v;
        v = v > limit ? limit : v;
        store(x.data() + i, v);
    }
    for (; i < x.size(); ++i) x[i] = std::clamp(x[i], -limit, limit);
}

}  // namespace zv
