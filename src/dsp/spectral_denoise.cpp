#include "dsp/spectral_denoise.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <stdexcept>

#include "dsp/fft.h"

namespace zv {

namespace {

// The frames of one channel: analysis into spectra and magnitudes, and the
// overlap-add of masked spectra into an output buffer.
class FrameCodec {
public:
    FrameCodec(std::span<const float> x, std::size_t n_fft, std::size_t hop)
        : x_(x), n_fft_(n_fft), hop_(hop), fft_(n_fft), window_(hann_window(n_fft)) {}

    std::size_t bins() const { return fft_.bins(); }

    // Spectrum of frame f into `spec` and its magnitudes into `mag`; samples
    // beyond the channel count as 0 (the padding).
    void analyse(std::size_t f, std::vector<std::complex<float>>& spec, std::vector<float>& mag) {
        const std::size_t start = f * hop_;
        float* t = fft_.time();
        for (std::size_t k = 0; k < n_fft_; ++k) {
            t[k] = start + k < x_.size() ? x_[start + k] * window_[k] : 0.0f;
        }
        fft_.forward();
        spec.assign(fft_.spectrum(), fft_.spectrum() + bins());
        mag.resize(bins());
        for (std::size_t b = 0; b < bins(); ++b) {
            const double re = spec[b].real();
            const double im = spec[b].imag();
            mag[b] = static_cast<float>(std::sqrt(re * re + im * im));
        }
    }

    // Adds frame f, its spectrum scaled bin by bin by `mask`, into `out`.
    void synthesise(std::size_t f, const std::vector<std::complex<float>>& spec, const std::vector<float>& mask,
                    std::vector<float>& out) {
        std::complex<float>* s = fft_.spectrum();
        for (std::size_t b = 0; b < bins(); ++b) s[b] = spec[b] * mask[b];
        fft_.inverse();
        const float* t = fft_.time();
        const float scale = 1.0f / static_cast<float>(n_fft_);
        float* o = out.data() + f * hop_;
        for (std::size_t k = 0; k < n_fft_; ++k) o[k] += t[k] * scale * window_[k];
    }

private:
    std::span<const float> x_;
    std::size_t n_fft_;
    std::size_t hop_;
    RealFft fft_;
    std::vector<float> window_;
};

std::size_t frame_count(std::size_t length, std::size_t n_fft, std::size_t hop) {
    return length >= n_fft ? (length - n_fft) / hop + 1 : 0;
}

// The median; for an even count the mean of the two middle values.
double median_of(std::vector<float> v) {
    const std::size_t m = v.size() / 2;
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(m), v.end());
    if (v.size() % 2) return v[m];
    const float lower = *std::max_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(m));
    return (static_cast<double>(lower) + v[m]) / 2.0;
}

float median3(float a, float b, float c) { return std::max(std::min(a, b), std::min(std::max(a, b), c)); }

// The blend with the input, written over the reconstruction buffer.
std::vector<float> blend(std::span<const float> x, std::vector<float> processed, double strength) {
    processed.resize(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) {
        processed[i] = static_cast<float>((1.0 - strength) * x[i] + strength * processed[i]);
    }
    return processed;
}

void check_framing(std::size_t n_fft, std::size_t hop) {
    if (n_fft < 2 || hop == 0) throw std::invalid_argument("n_fft must be at least 2 and hop at least 1");
}

}  // namespace

std::vector<float> spectral_gate_channel(std::span<const float> x, double strength, std::size_t n_fft,
                                         std::size_t hop) {
    check_framing(n_fft, hop);
    const std::size_t n = x.size();
    const std::size_t pad = (n_fft - n % hop) % hop;
    const std::size_t frames = frame_count(n + pad, n_fft, hop);
    if (frames == 0) return {x.begin(), x.end()};

    FrameCodec codec(x, n_fft, hop);
    const std::size_t bins = codec.bins();
    std::vector<std::complex<float>> spec, next_spec;
    std::vector<float> mag, next_mag;

    // Noise profile from the first M frames.
    const std::size_t m = std::max<std::size_t>(1, std::min<std::size_t>(8, frames / 4));
    std::vector<std::vector<float>> first(m);
    for (std::size_t f = 0; f < m; ++f) codec.analyse(f, spec, first[f]);
    const double factor = 1.0 + 3.0 * (1.0 - strength);
    std::vector<double> threshold(bins);
    std::vector<float> column(m);
    for (std::size_t b = 0; b < bins; ++b) {
        for (std::size_t f = 0; f < m; ++f) column[f] = first[f][b];
        threshold[b] = median_of(column) * factor;
    }
    first = {};

    auto gate = [&](const std::vector<float>& magnitudes, std::vector<float>& mask) {
        mask.resize(bins);
        for (std::size_t b = 0; b < bins; ++b) mask[b] = magnitudes[b] >= threshold[b] ? 1.0f : 0.0f;
    };

    std::vector<float> out(n + pad, 0.0f);
    std::vector<float> mask, next_mask, smooth(bins);
    codec.analyse(0, spec, mag);
    gate(mag, mask);
    float before = 0.0f;  // the last mask value of the previous frame
    for (std::size_t f = 0; f < frames; ++f) {
        float after = 0.0f;  // the first mask value of the next frame
        if (f + 1 < frames) {
            codec.analyse(f + 1, next_spec, next_mag);
            gate(next_mag, next_mask);
            after = next_mask[0];
        }
        for (std::size_t b = 0; b < bins; ++b) {
            const float left = b > 0 ? mask[b - 1] : before;
            const float right = b + 1 < bins ? mask[b + 1] : after;
            smooth[b] = (left + mask[b] + right) / 3.0f;
        }
        codec.synthesise(f, spec, smooth, out);
        before = mask[bins - 1];
        std::swap(spec, next_spec);
        std::swap(mask, next_mask);
    }
    return blend(x, std::move(out), strength);
}

std::vector<float> median_spectrogram_channel(std::span<const float> x, double strength, std::size_t n_fft,
                                              std::size_t hop) {
    check_framing(n_fft, hop);
    const std::size_t frames = frame_count(x.size(), n_fft, hop);
    if (frames == 0) return {x.begin(), x.end()};

    FrameCodec codec(x, n_fft, hop);
    const std::size_t bins = codec.bins();
    const double factor = 1.0 + 0.5 * (1.0 - strength);
    std::vector<std::complex<float>> spec, next_spec;
    std::vector<float> prev_mag, mag, next_mag, mask(bins);
    std::vector<float> out(x.size(), 0.0f);

    codec.analyse(0, spec, mag);
    prev_mag = mag;
    for (std::size_t f = 0; f < frames; ++f) {
        if (f + 1 < frames) {
            codec.analyse(f + 1, next_spec, next_mag);
        } else {
            next_mag = mag;
        }
        for (std::size_t b = 0; b < bins; ++b) {
            const double median = median3(prev_mag[b], mag[b], next_mag[b]);
            mask[b] = mag[b] >= median * factor ? 1.0f : 0.0f;
        }
        codec.synthesise(f, spec, mask, out);
        std::swap(prev_mag, mag);
        std::swap(mag, next_mag);
        std::swap(spec, next_spec);
    }
    return blend(x, std::move(out), strength);
}

}  // namespace zv
