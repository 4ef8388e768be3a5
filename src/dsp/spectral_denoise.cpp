/*
 * Masks a channel's spectrum frame by frame, either against a noise profile or against the
 * neighbouring frames in time, and overlap-adds the result. The whole-channel functions run the
 * stream as a single block, so both routes share the same arithmetic. In each block the stream
 * points its codec at the given samples, analyses each frame together with its neighbours, builds
 * the mask and adds the masked frame into a buffer, which is blended with the input at the end.
 * The noise profile and the codec outlive a block; spectra and masks are worked out anew.
 */
#include "dsp/spectral_denoise.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <memory>
#include <stdexcept>

#include "dsp/fft.h"
#include "dsp/median.h"

namespace zv {

// The frames of one channel: analysis into spectra and magnitudes, and the
// overlap-add of masked spectra into an output buffer.
class FrameCodec {
public:
    // `x` holds the channel from position `w0` on; the channel has `n`
    // samples.
    FrameCodec(std::span<const float> x, std::size_t w0, std::size_t n, std::size_t n_fft, std::size_t hop)
        : x_(x), w0_(w0), n_(n), n_fft_(n_fft), hop_(hop), fft_(n_fft), window_(hann_window(n_fft)) {}

    // The codec borrows its samples, so each block must set its own window here before analysing;
    // the FFT and the Hann window are kept from block to block.
    void look_at(std::span<const float> x, std::size_t w0) {
        x_ = x;
        w0_ = w0;
    }

    std::size_t bins() const { return fft_.bins(); }

    // Spectrum of frame f into `spec` and its magnitudes into `mag`; samples
    // beyond the channel count as 0 (the padding).
    void analyse(std::size_t f, std::vector<std::complex<float>>& spec, std::vector<float>& mag) {
        const std::size_t start = f * hop_;
        float* t = fft_.time();
        for (std::size_t k = 0; k < n_fft_; ++k) {
            // The test against n_ comes first, so padding is never read from x_. The window must
            // begin at or before the frame, or the index would wrap.
            t[k] = start + k < n_ ? x_[start + k - w0_] * window_[k] : 0.0f;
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

    // Adds frame f, its spectrum scaled bin by bin by `mask`, into `out`,
    // which holds positions [from, to) of the output.
    void synthesise(std::size_t f, const std::vector<std::complex<float>>& spec, const std::vector<float>& mask,
                    float* out, std::size_t from, std::size_t to) {
        // This overwrites the FFT's own spectrum, which is why analyse() hands out a copy: the
        // next frame is analysed before this one is synthesised.
        std::complex<float>* s = fft_.spectrum();
        for (std::size_t b = 0; b < bins(); ++b) s[b] = spec[b] * mask[b];
        fft_.inverse();
        const float* t = fft_.time();
        const float scale = 1.0f / static_cast<float>(n_fft_);
        const std::size_t start = f * hop_;
        // Only the part inside the block is added; the neighbouring block synthesises the same
        // frame for the rest. A frame at 768 of 1024 samples adds 1024 to 1791 to a block that
        // starts at 1024.
        const std::size_t lo = std::max(start, from);
        const std::size_t hi = std::min(start + n_fft_, to);
        for (std::size_t p = lo; p < hi; ++p) {
            const std::size_t k = p - start;
            out[p - from] += t[k] * scale * window_[k];
        }
    }

private:
    std::span<const float> x_;
    std::size_t w0_;
    std::size_t n_;
    std::size_t n_fft_;
    std::size_t hop_;
    RealFft fft_;
    std::vector<float> window_;
};

namespace {

// The comparison keeps the unsigned subtraction from wrapping on a short channel. With n_fft 1024
// and hop 256, 1536 samples give 3 frames and 1000 give none.
std::size_t frame_count(std::size_t length, std::size_t n_fft, std::size_t hop) {
    return length >= n_fft ? (length - n_fft) / hop + 1 : 0;
}

float median3(float a, float b, float c) { return std::max(std::min(a, b), std::min(std::max(a, b), c)); }

// Must run before the frames are counted, since a hop of 0 would divide by zero there.
void check_framing(std::size_t n_fft, std::size_t hop) {
    if (n_fft < 2 || hop == 0) throw std::invalid_argument("n_fft must be at least 2 and hop at least 1");
}

// The whole channel as one block of the stream.
std::vector<float> whole_channel(SpectralStream::Method method, std::span<const float> x, double strength,
                                 std::size_t n_fft, std::size_t hop) {
    SpectralStream stream(method, x.size(), strength, n_fft, hop);
    std::vector<float> out(x.size());
    stream.process(x, 0, 0, x.size(), out.data());
    return out;
}

}  // namespace

std::vector<float> spectral_gate_channel(std::span<const float> x, double strength, std::size_t n_fft,
                                         std::size_t hop) {
    return whole_channel(SpectralStream::Method::Gate, x, strength, n_fft, hop);
}

std::vector<float> median_spectrogram_channel(std::span<const float> x, double strength, std::size_t n_fft,
                                              std::size_t hop) {
    return whole_channel(SpectralStream::Method::Median, x, strength, n_fft, hop);
}

SpectralStream::SpectralStream(Method method, std::size_t n, double strength, std::size_t n_fft, std::size_t hop)
    : method_(method), n_(n), strength_(strength), n_fft_(n_fft), hop_(hop) {
    check_framing(n_fft, hop);
    if (method == Method::Gate) {
        // Makes the last frame end exactly at the padded end: 1000 samples with n_fft 1024 and hop
        // 256 get 24 zeros and so one frame.
        const std::size_t pad = (n_fft - n % hop) % hop;
        frames_ = frame_count(n + pad, n_fft, hop);
    } else {
        frames_ = frame_count(n, n_fft, hop);
    }
}

// Defined here because the header only declares FrameCodec, and the unique_ptr needs the full type
// to delete it.
SpectralStream::~SpectralStream() = default;

// A frame touching the block can reach almost n_fft beyond it, and its neighbour one hop further.
std::size_t SpectralStream::margin() const { return n_fft_ + hop_; }

void SpectralStream::process(std::span<const float> samples, std::size_t w0, std::size_t from, std::size_t to,
                             float* out) {
    auto x = [&](std::size_t i) { return samples[i - w0]; };
    // Leaving here also keeps frames_ - 1 below from wrapping.
    if (frames_ == 0) {
        for (std::size_t i = from; i < to; ++i) out[i - from] = x(i);
        return;
    }
    if (!codec_) codec_ = std::make_unique<FrameCodec>(samples, w0, n_, n_fft_, hop_);
    codec_->look_at(samples, w0);
    FrameCodec& codec = *codec_;
    const std::size_t bins = codec.bins();
    if (method_ == Method::Gate && threshold_.empty()) {
        // The noise profile from the first frames, which the first block's
        // window holds.
        const std::size_t m = std::max<std::size_t>(1, std::min<std::size_t>(8, frames_ / 4));
        std::vector<std::vector<float>> first(m);
        std::vector<std::complex<float>> spec;
        for (std::size_t f = 0; f < m; ++f) codec.analyse(f, spec, first[f]);
        // Strength 1 puts the threshold at the median itself, 0.5 at 2.5 times and 0 at 4 times.
        const double factor = 1.0 + 3.0 * (1.0 - strength_);
        threshold_.resize(bins);
        std::vector<float> column(m);
        for (std::size_t b = 0; b < bins; ++b) {
            for (std::size_t f = 0; f < m; ++f) column[f] = first[f][b];
            threshold_[b] = median(column) * factor;
        }
    }

    // The frames that reach into [from, to), each with its neighbours.
    const std::size_t f_lo = from >= n_fft_ ? (from - n_fft_) / hop_ + 1 : 0;
    // The last frame starting before `to`, which must be at least 1: 4096 with hop 256 gives frame
    // 15, if there are that many.
    const std::size_t f_hi = std::min(frames_ - 1, (to - 1) / hop_);
    std::vector<float> buffer(to - from, 0.0f);
    std::vector<std::complex<float>> spec, next_spec, unused;
    std::vector<float> prev_mag, mag, next_mag, mask(bins), next_mask, smooth(bins);

    if (f_lo > f_hi) {
        // Only the samples after the last frame: no frame reaches them.
    } else if (method_ == Method::Gate) {
        auto gate = [&](const std::vector<float>& magnitudes, std::vector<float>& m) {
            m.resize(bins);
            // Equality passes, so a bin whose profile is 0 is never gated.
            for (std::size_t b = 0; b < bins; ++b) m[b] = magnitudes[b] >= threshold_[b] ? 1.0f : 0.0f;
        };
        float before = 0.0f;  // the last mask value of the previous frame
        // The frame before the block is analysed again only for its last mask value, so the
        // smoothing does not depend on where blocks are cut.
        if (f_lo > 0) {
            codec.analyse(f_lo - 1, unused, prev_mag);
            gate(prev_mag, next_mask);
            before = next_mask[bins - 1];
        }
        codec.analyse(f_lo, spec, mag);
        gate(mag, mask);
        for (std::size_t f = f_lo; f <= f_hi; ++f) {
            float after = 0.0f;
            if (f + 1 < frames_) {
                codec.analyse(f + 1, next_spec, next_mag);
                gate(next_mag, next_mask);
                after = next_mask[0];
            }
            for (std::size_t b = 0; b < bins; ++b) {
                const float left = b > 0 ? mask[b - 1] : before;
                const float right = b + 1 < bins ? mask[b + 1] : after;
                // Beyond the first and last frames the neighbour counts as 0 but the divisor stays
                // 3, so those outermost bins reach at most 2/3.
                smooth[b] = (left + mask[b] + right) / 3.0f;
            }
            codec.synthesise(f, spec, smooth, buffer.data(), from, to);
            // Taken before the swap, which makes the next frame's mask the current one and saves
            // analysing that frame twice.
            before = mask[bins - 1];
            std::swap(spec, next_spec);
            std::swap(mask, next_mask);
        }
    } else {
        // Strength 1 gives 1, 0.5 gives 1.25 and 0 gives 1.5.
        const double factor = 1.0 + 0.5 * (1.0 - strength_);
        codec.analyse(f_lo, spec, mag);
        if (f_lo > 0) {
            codec.analyse(f_lo - 1, unused, prev_mag);
        } else {
            // With the frame standing in for its missing neighbour, the median is its own
            // magnitude.
            prev_mag = mag;
        }
        for (std::size_t f = f_lo; f <= f_hi; ++f) {
            if (f + 1 < frames_) {
                codec.analyse(f + 1, next_spec, next_mag);
            } else {
                next_mag = mag;
            }
            for (std::size_t b = 0; b < bins; ++b) {
                const double median = median3(prev_mag[b], mag[b], next_mag[b]);
                mask[b] = mag[b] >= median * factor ? 1.0f : 0.0f;
            }
            codec.synthesise(f, spec, mask, buffer.data(), from, to);
            // The order matters: the current magnitudes must become the previous ones before the
            // next ones replace them. The oldest buffer is left for reuse.
            std::swap(prev_mag, mag);
            std::swap(mag, next_mag);
            std::swap(spec, next_spec);
        }
    }
    for (std::size_t i = from; i < to; ++i) {
        // Where no frame reached, the buffer is still 0 and only the input's share remains.
        out[i - from] = static_cast<float>((1.0 - strength_) * x(i) + strength_ * buffer[i - from]);
    }
}

}  // namespace zv
