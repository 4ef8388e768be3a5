#include "encode/true_peak.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace zv {

namespace {

constexpr int TAPS = 49;
constexpr double ALMOST_ZERO = 1e-6;  // smaller coefficients are left out

typedef float Floats __attribute__((vector_size(16)));
constexpr std::size_t LANES = 4;

Floats load(const float* p) {
    Floats v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

Floats splat(float x) { return Floats{x, x, x, x}; }

int upsampling_factor(int sample_rate) {
    if (sample_rate < 96000) return 4;
    if (sample_rate < 192000) return 2;
    return 1;
}

// The largest |y| of every sub-filter's output over a block, where the
// output of sub-filter p is y_p[n] = sum over k of taps[k * P + p] * x[n - k]
// and `x` points at the block's first sample with `LAGS - 1` samples of
// history in front of it. The sub-filters share each load of the input, and
// their sums form P independent chains, so the loop is not held up by the
// latency of one long chain of additions.
template <std::size_t P, std::size_t LAGS>
float subfilters_peak(const float* x, std::size_t frames, const std::vector<float>& tap_list) {
    Floats taps[LAGS * P];
    for (std::size_t i = 0; i < LAGS * P; ++i) taps[i] = splat(tap_list[i]);
    Floats most = splat(0.0f);
    std::size_t n = 0;
    for (; n + LANES <= frames; n += LANES) {
        Floats acc[P];
        for (auto& a : acc) a = splat(0.0f);
        for (std::size_t k = 0; k < LAGS; ++k) {
            const Floats v = load(x + n - k);
            for (std::size_t p = 0; p < P; ++p) acc[p] += taps[k * P + p] * v;
        }
        for (const Floats& a : acc) {
            const Floats magnitude = a < 0.0f ? -a : a;
            most = most > magnitude ? most : magnitude;
        }
    }
    float peak = std::max(std::max(most[0], most[1]), std::max(most[2], most[3]));
    for (; n < frames; ++n) {
        for (std::size_t p = 0; p < P; ++p) {
            float acc = 0.0f;
            for (std::size_t k = 0; k < LAGS; ++k) acc += tap_list[k * P + p] * x[n - k];
            peak = std::max(peak, std::abs(acc));
        }
    }
    return peak;
}

}  // namespace

// With the Hann window's zero end points left out, the interpolator's
// sub-filters reach (TAPS - 1) / factor samples, the current one included.
constexpr std::size_t lags_for(int factor) { return (TAPS - 1) / static_cast<std::size_t>(factor); }

TruePeakMeter::TruePeakMeter(int channels, int sample_rate)
    : channels_(static_cast<std::size_t>(std::max(channels, 1))),
      factor_(upsampling_factor(sample_rate)),
      peaks_(channels_, 0.0) {
    if (factor_ == 1) return;
    // Coefficient j belongs to sub-filter j % factor and reaches j / factor
    // samples back. Sub-filter 0 holds only the centre coefficient, 1: it
    // delays the samples by a whole number of them and adds nothing to their
    // own peak, so it is left out.
    const std::size_t phases = static_cast<std::size_t>(factor_) - 1;
    taps_.assign(lags_for(factor_) * phases, 0.0f);
    for (int j = 0; j < TAPS; ++j) {
        const double m = j - (TAPS - 1) / 2.0;
        const double x = m * std::numbers::pi / factor_;
        double c = std::abs(m) > ALMOST_ZERO ? std::sin(x) / x : 1.0;
        c *= 0.5 * (1.0 - std::cos(2.0 * std::numbers::pi * j / (TAPS - 1)));
        const auto phase = static_cast<std::size_t>(j % factor_);
        const auto lag = static_cast<std::size_t>(j / factor_);
        if (phase != 0 && std::abs(c) > ALMOST_ZERO) taps_[lag * phases + phase - 1] = static_cast<float>(c);
    }
    lines_.assign(channels_, std::vector<float>(lags_for(factor_) - 1, 0.0f));
}

void TruePeakMeter::add(const float* interleaved, std::size_t frames) {
    if (frames == 0) return;
    for (std::size_t c = 0; c < channels_; ++c) {
        if (factor_ == 1) {
            float sample_peak = 0.0f;
            for (std::size_t i = 0; i < frames; ++i)
                sample_peak = std::max(sample_peak, std::abs(interleaved[i * channels_ + c]));
            peaks_[c] = std::max(peaks_[c], static_cast<double>(sample_peak));
        } else {
            add_channel(c, interleaved, frames);
        }
    }
}

void TruePeakMeter::add_channel(std::size_t channel, const float* interleaved, std::size_t frames) {
    std::vector<float>& line = lines_[channel];
    const std::size_t history = line.size();
    line.resize(history + frames);
    float peak = 0.0f;  // the samples' own peak, then the sub-filters'
    for (std::size_t i = 0; i < frames; ++i) {
        const float v = interleaved[i * channels_ + channel];
        line[history + i] = v;
        peak = std::max(peak, std::abs(v));
    }
    const float* block = line.data() + history;
    if (factor_ == 4)
        peak = std::max(peak, subfilters_peak<3, lags_for(4)>(block, frames, taps_));
    else
        peak = std::max(peak, subfilters_peak<1, lags_for(2)>(block, frames, taps_));
    peaks_[channel] = std::max(peaks_[channel], static_cast<double>(peak));
    // The last samples become the next block's history.
    std::copy(line.end() - static_cast<std::ptrdiff_t>(history), line.end(), line.begin());
    line.resize(history);
}

double TruePeakMeter::peak() const { return *std::max_element(peaks_.begin(), peaks_.end()); }

}  // namespace zv
