#include "dsp/wiener.h"

#include <algorithm>

namespace zv {

namespace {

// Running sums of x and x^2 over the window of each sample in turn. They are
// recomputed from scratch every WIENER_REFRESH samples (counted from the
// channel's start, so that a channel in blocks gives the same sums) and
// rounding cannot drift far from the quiet passages' tiny variances.
// `x` holds the channel's samples from position `w0` on; the channel has
// `n` samples, and those beyond it count as 0.
class LocalStats {
public:
    LocalStats(std::span<const float> x, std::size_t w0, std::size_t n, std::size_t window)
        : x_(x), w0_(w0), n_(n), k_(static_cast<double>(window)),
          before_(window % 2 ? (window - 1) / 2 : window / 2),
          after_(window % 2 ? (window - 1) / 2 : window / 2 - 1) {}

    // Moves to sample i: called with i = from, from + 1, ...
    void at(std::size_t i, bool first) {
        if (first || i % WIENER_REFRESH == 0) {
            recompute(i);
        } else {
            const std::size_t enter = i + after_;
            if (enter < n_) add(sample(enter), 1.0);
            if (i >= before_ + 1) add(sample(i - before_ - 1), -1.0);
        }
        mean = sum_ / k_;
        variance = sum_sq_ / k_ - mean * mean;
    }
    float sample(std::size_t i) const { return x_[i - w0_]; }

    double mean = 0.0;
    double variance = 0.0;

private:
    void add(float v, double sign) {
        sum_ += sign * v;
        sum_sq_ += sign * static_cast<double>(v) * v;
    }
    void recompute(std::size_t i) {
        sum_ = sum_sq_ = 0.0;
        const std::size_t lo = i >= before_ ? i - before_ : 0;
        const std::size_t hi = std::min(n_, i + after_ + 1);
        for (std::size_t j = lo; j < hi; ++j) add(sample(j), 1.0);
    }

    std::span<const float> x_;
    std::size_t w0_, n_;
    double k_;
    std::size_t before_, after_;
    double sum_ = 0.0, sum_sq_ = 0.0;
};

}  // namespace

std::size_t wiener_window(int sample_rate) { return static_cast<std::size_t>(std::max(3, sample_rate / 800)); }

void wiener_add_variances(std::span<const float> samples, std::size_t w0, std::size_t n, std::size_t from,
                          std::size_t to, std::size_t window, double& sum) {
    LocalStats stats(samples, w0, n, std::max<std::size_t>(window, 1));
    for (std::size_t i = from; i < to; ++i) {
        stats.at(i, i == from);
        sum += stats.variance;
    }
}

void wiener_filter_range(std::span<const float> samples, std::size_t w0, std::size_t n, std::size_t from,
                         std::size_t to, std::size_t window, double noise, double strength, float* out) {
    LocalStats stats(samples, w0, n, std::max<std::size_t>(window, 1));
    for (std::size_t i = from; i < to; ++i) {
        stats.at(i, i == from);
        const double mu = stats.mean;
        const double v = stats.variance;
        const double x = stats.sample(i);
        const double filtered = v <= noise ? mu : mu + (1.0 - noise / v) * (x - mu);
        out[i - from] = static_cast<float>((1.0 - strength) * x + strength * filtered);
    }
}

std::vector<float> wiener_channel(std::span<const float> x, std::size_t window, double strength) {
    const std::size_t n = x.size();
    std::vector<float> out(n);
    if (n == 0) return out;
    // Two passes with the same running sums: the noise estimate first, then
    // the filter.
    double noise = 0.0;
    wiener_add_variances(x, 0, n, 0, n, window, noise);
    noise /= static_cast<double>(n);
    wiener_filter_range(x, 0, n, 0, n, window, noise, strength, out.data());
    return out;
}

}  // namespace zv
