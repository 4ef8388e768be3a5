#include "dsp/wiener.h"

#include <algorithm>

namespace zv {

namespace {

// Running sums of x and x^2 over the window of each sample in turn. They are
// recomputed from scratch every few thousand samples so that rounding cannot
// drift far from the quiet passages' tiny variances.
class LocalStats {
public:
    LocalStats(std::span<const float> x, std::size_t window)
        : x_(x), k_(static_cast<double>(window)),
          before_(window % 2 ? (window - 1) / 2 : window / 2),
          after_(window % 2 ? (window - 1) / 2 : window / 2 - 1) {}

    // Moves to sample i (called with i = 0, 1, 2, ...).
    void at(std::size_t i) {
        if (i % kRefresh == 0) {
            recompute(i);
        } else {
            const std::size_t enter = i + after_;
            if (enter < x_.size()) add(x_[enter], 1.0);
            if (i >= before_ + 1) add(x_[i - before_ - 1], -1.0);
        }
        mean = sum_ / k_;
        variance = sum_sq_ / k_ - mean * mean;
    }

    double mean = 0.0;
    double variance = 0.0;

private:
    static constexpr std::size_t kRefresh = 4096;

    void add(float v, double sign) {
        sum_ += sign * v;
        sum_sq_ += sign * static_cast<double>(v) * v;
    }
    void recompute(std::size_t i) {
        sum_ = sum_sq_ = 0.0;
        const std::size_t lo = i >= before_ ? i - before_ : 0;
        const std::size_t hi = std::min(x_.size(), i + after_ + 1);
        for (std::size_t j = lo; j < hi; ++j) add(x_[j], 1.0);
    }

    std::span<const float> x_;
    double k_;
    std::size_t before_, after_;
    double sum_ = 0.0, sum_sq_ = 0.0;
};

}  // namespace

std::size_t wiener_window(int sample_rate) { return static_cast<std::size_t>(std::max(3, sample_rate / 800)); }

std::vector<float> wiener_channel(std::span<const float> x, std::size_t window, double strength) {
    const std::size_t n = x.size();
    std::vector<float> out(n);
    if (n == 0) return out;
    window = std::max<std::size_t>(window, 1);

    // Two passes with the same running sums: the noise estimate first, then
    // the filter.
    double noise = 0.0;
    {
        LocalStats stats(x, window);
        for (std::size_t i = 0; i < n; ++i) {
            stats.at(i);
            noise += stats.variance;
        }
        noise /= static_cast<double>(n);
    }
    LocalStats stats(x, window);
    for (std::size_t i = 0; i < n; ++i) {
        stats.at(i);
        const double mu = stats.mean;
        const double v = stats.variance;
        const double filtered = v <= noise ? mu : mu + (1.0 - noise / v) * (x[i] - mu);
        out[i] = static_cast<float>((1.0 - strength) * x[i] + strength * filtered);
    }
    return out;
}

}  // namespace zv
