/*
 * Turns samples into the level, spectrum, noise and clipping figures of a recording.
 * segment_length and segment_starts choose where to sample, and measure_segment joins a pass over
 * the samples with spectral_shape and segment_snr_db. aggregate_segments then reduces the segments
 * to one record by medians and maxima. The channel functions work on interleaved samples instead,
 * since a mono mix has lost the difference between the sides. Data passes through arguments and
 * results alone, with no shared state.
 */
#include "analysis/measure.h"

#include <algorithm>
#include <cmath>
#include <complex>

#include "dsp/fft.h"

namespace zv {

namespace {

double mean_square(const float* x, std::size_t n) {
    if (n == 0) return 0.0;
    double sum = 0.0;
    for (std::size_t i = 0; i < n; ++i) sum += static_cast<double>(x[i]) * x[i];
    return sum / static_cast<double>(n);
}

}  // namespace

std::int64_t segment_length(std::int64_t total, int segments, int scan_seconds, int rate) {
    std::int64_t per_segment = total / std::max(1, segments);
    std::int64_t longest = static_cast<std::int64_t>(scan_seconds) * rate;
    // With 480000 frames and 5 segments the share is 96000, below the 480000 that 10 seconds at
    // 48000 Hz allow. With 3000 frames the share of 600 is raised to 1024, so neighbouring
    // segments overlap.
    return std::min(longest, std::max(MIN_SEGMENT_FRAMES, per_segment));
}

std::vector<std::int64_t> segment_starts(std::int64_t total, int segments, std::int64_t length) {
    std::vector<std::int64_t> starts;
    if (segments < 1) return starts;
    // Handled before the loop, whose divisor would be 0 for a single segment.
    if (segments == 1) return {0};
    // Multiplying before dividing makes the last start exactly total - length: 1000 frames with 4
    // segments of 100 give 0, 300, 600 and 900.
    for (int i = 0; i < segments; ++i)
        starts.push_back(total < length ? 0 : (total - length) * i / (segments - 1));
    return starts;
}

std::vector<float> mono_mix(const std::vector<float>& interleaved, int channels) {
    if (channels <= 1) return interleaved;
    // Integer division drops an incomplete last frame, so the loop does not read past the end.
    std::size_t frames = interleaved.size() / static_cast<std::size_t>(channels);
    std::vector<float> mono(frames);
    for (std::size_t f = 0; f < frames; ++f) {
        const float* frame = &interleaved[f * channels];
        float sum = 0.0f;
        for (int c = 0; c < channels; ++c) sum += frame[c];
        mono[f] = sum / static_cast<float>(channels);
    }
    return mono;
}

int snr_frame_length(int rate) { return static_cast<int>(0.02 * rate); }

// Centroid = sum(f_k |X_k|) / sum |X_k| and bass share = sum_{f_k <= 300} |X_k|^2 / sum |X_k|^2
// over the bins k = 0 .. N/2 of an N-point real FFT, f_k = k * rate / N. The
// window is the symmetric Hann window w_k = 0.5 - 0.5 cos(2 pi k / (N - 1)).
SpectralShape spectral_shape(const float* x, std::size_t n, int rate) {
    SpectralShape shape;
    // Only the start of a long segment is transformed, so both figures describe at most its first
    // 4096 samples, while rms and peak cover all of it.
    std::size_t points = std::min(n, SPECTRUM_MAX_POINTS);
    if (points == 0) return shape;

    // Planned under the planner lock shared with the denoisers' transforms.
    RealFft fft(points);
    const std::vector<float> window = hann_window(points);
    float* in = fft.time();
    for (std::size_t k = 0; k < points; ++k) in[k] = window[k] * x[k];
    fft.forward();

    const std::complex<float>* out = fft.spectrum();
    double weighted = 0.0, magnitudes = 0.0, low_power = 0.0, power = 0.0;
    for (std::size_t k = 0; k <= points / 2; ++k) {
        double re = out[k].real(), im = out[k].imag();
        double p = re * re + im * im;
        double mag = std::sqrt(p);
        double freq = static_cast<double>(k) * rate / static_cast<double>(points);
        weighted += freq * mag;
        magnitudes += mag;
        power += p;
        // Compared in integers so that a bin at exactly 300 Hz counts as low.
        if (static_cast<std::int64_t>(k) * rate <= static_cast<std::int64_t>(LOW_BAND_LIMIT_HZ) * static_cast<std::int64_t>(points))
            low_power += p;
    }
    // Silence leaves the sums at 0; dividing by 1 then gives 0 rather than NaN.
    shape.centroid = weighted / (magnitudes == 0.0 ? 1.0 : magnitudes);
    shape.low_freq_ratio = low_power / (power == 0.0 ? 1.0 : power);
    return shape;
}

// Each frame is summed on its own rather than from running sums, so a frame
// of digital silence has an energy of exactly 0 and keeps the floor at 0.
std::vector<double> frame_energies(const float* x, std::size_t n, int frame) {
    const std::size_t f = static_cast<std::size_t>(frame);
    if (n < f) return {mean_square(x, n)};
    const std::size_t hop = std::max<std::size_t>(1, f / 2);
    std::vector<double> energies;
    energies.reserve((n - f) / hop + 1);
    // Only full frames are measured: with n = 1000 and a frame of 400 the starts are 0, 200, 400
    // and 600, matching the four places reserved. A shorter tail is left out.
    for (std::size_t start = 0; start + f <= n; start += hop) energies.push_back(mean_square(x + start, f));
    return energies;
}

double segment_snr_db(const float* x, std::size_t n, int rate) {
    double floor = percentile(frame_energies(x, n, snr_frame_length(rate)), NOISE_FLOOR_PERCENTILE);
    // A mean square of 0.01 over a floor of 0.0001 gives 20 dB. The limit stops a floor barely
    // above 0 from inflating the ratio.
    if (floor > 0.0) return 10.0 * std::log10(mean_square(x, n) / std::max(floor, NOISE_FLOOR_LIMIT));
    return SILENT_FLOOR_SNR_DB;
}

Segment measure_segment(const float* x, std::size_t n, int rate) {
    Segment s;
    double peak = 0.0;
    std::size_t clipped = 0;
    for (std::size_t i = 0; i < n; ++i) {
        double a = std::fabs(static_cast<double>(x[i]));
        peak = std::max(peak, a);
        if (a >= CLIP_LEVEL) ++clipped;
    }
    s.rms = std::sqrt(mean_square(x, n));
    s.peak = peak;
    SpectralShape shape = spectral_shape(x, n, rate);
    s.centroid = shape.centroid;
    s.low_freq_ratio = shape.low_freq_ratio;
    s.snr_db = segment_snr_db(x, n, rate);
    s.clip_ratio = static_cast<double>(clipped) / static_cast<double>(std::max<std::size_t>(1, n));
    s.sr = rate;
    s.frames = static_cast<std::int64_t>(n);
    return s;
}

double percentile(std::vector<double> values, double q) {
    const std::size_t m = values.size();
    if (m == 0) return 0.0;
    // For the values 10, 20, 30, 40, 50 and q = 5, pos is 0.2, so lo is 0, hi is 1 and the result
    // is 10 + 10 * 0.2 = 12.
    double pos = q / 100.0 * static_cast<double>(m - 1);
    std::size_t lo = std::min(static_cast<std::size_t>(std::floor(pos)), m - 1);
    std::size_t hi = std::min(lo + 1, m - 1);
    double t = pos - static_cast<double>(lo);
    // Only rank lo is put in place. Everything after it is no smaller, so the minimum of that part
    // is the next rank, without a full sort. The reordering touches this function's own copy.
    std::nth_element(values.begin(), values.begin() + lo, values.end());
    double a = values[lo];
    double b = hi == lo ? a : *std::min_element(values.begin() + lo + 1, values.end());
    // The same two-sided form numpy uses, exact at both ends.
    double diff = b - a;
    return t >= 0.5 ? b - diff * (1.0 - t) : a + diff * t;
}

double channel_rms(const std::vector<float>& interleaved, int channels, int channel) {
    if (channels < 1 || channel >= channels) return 0.0;
    std::size_t frames = interleaved.size() / static_cast<std::size_t>(channels);
    if (frames == 0) return 0.0;
    double sum = 0.0;
    for (std::size_t f = 0; f < frames; ++f) {
        double v = interleaved[f * channels + channel];
        sum += v * v;
    }
    return std::sqrt(sum / static_cast<double>(frames));
}

double channel_diff_db(const std::vector<double>& left_rms, const std::vector<double>& right_rms) {
    // The floors keep the logarithm finite when a side is silent: medians of 0 on both sides give
    // 0 dB, and 0.2 against 0.1 gives about 6 dB.
    double a = std::max(median(left_rms), CHANNEL_LEVEL_FLOOR);
    double b = std::max(median(right_rms), CHANNEL_LEVEL_FLOOR);
    return 20.0 * std::log10(a / b);
}

bool looks_like_fake_stereo(const std::vector<float>& interleaved, int channels) {
    if (channels < 2) return false;
    std::size_t frames = interleaved.size() / static_cast<std::size_t>(channels);
    if (frames == 0) return false;
    double diff = 0.0, energy = 0.0;
    for (std::size_t f = 0; f < frames; ++f) {
        double l = interleaved[f * channels], r = interleaved[f * channels + 1];
        diff += (l - r) * (l - r);
        energy += (l * l + r * r) / 2.0;
    }
    diff /= static_cast<double>(frames);
    energy /= static_cast<double>(frames);
    // The energy test comes first and so also guards the division. With l = 0.5 and r = 0.48
    // throughout, the ratio is 0.0004 / 0.2402, about 0.0017, hence true; a polarity-inverted copy
    // gives 4, hence false.
    return energy > FAKE_STEREO_MIN_ENERGY && diff / energy < FAKE_STEREO_RATIO;
}

Metrics aggregate_segments(std::vector<Segment> segments, int rate) {
    auto column = [&](double Segment::*field) {
        std::vector<double> v;
        v.reserve(segments.size());
        for (const auto& s : segments) v.push_back(s.*field);
        return v;
    };
    auto largest = [&](double Segment::*field) {
        double m = 0.0;
        for (const auto& s : segments) m = std::max(m, s.*field);
        return m;
    };
    Metrics m;
    m.rms = median(column(&Segment::rms));
    m.peak = largest(&Segment::peak);
    m.centroid = median(column(&Segment::centroid));
    m.low_freq_ratio = median(column(&Segment::low_freq_ratio));
    m.snr_db = median(column(&Segment::snr_db));
    m.clip_ratio = largest(&Segment::clip_ratio);
    m.sr = rate;
    // Moved last because column and largest read segments by reference. channel_diff_db and
    // stereo_mono keep their defaults here.
    m.segments = std::move(segments);
    return m;
}

}  // namespace zv
