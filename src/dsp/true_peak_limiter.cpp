#include "dsp/true_peak_limiter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <numbers>

#include "dsp/block_stream.h"
#include "dsp/lookahead_envelope.h"
#include "platform/sound_file.h"

namespace zv {

namespace {

// The interpolator: the points a quarter, a half and three quarters of the
// way from sample k to k + 1, each from the samples k - 5 .. k + 6.
constexpr int BEFORE = 5;
constexpr int AFTER = 6;
constexpr int TAPS = BEFORE + AFTER + 1;
constexpr int PHASES = 3;

using Kernel = std::array<std::array<float, TAPS>, PHASES>;

const Kernel& kernel() {
    static const Kernel k = [] {
        Kernel h{};
        const double half_width = AFTER + 0.5;
        for (int p = 0; p < PHASES; ++p) {
            const double phi = (p + 1) / 4.0;
            for (int t = -BEFORE; t <= AFTER; ++t) {
                const double d = phi - t;
                const double sinc = std::sin(std::numbers::pi * d) / (std::numbers::pi * d);
                const double window = 0.5 + 0.5 * std::cos(std::numbers::pi * d / half_width);
                h[static_cast<std::size_t>(p)][static_cast<std::size_t>(t + BEFORE)] = static_cast<float>(sinc * window);
            }
        }
        return h;
    }();
    return k;
}

// The true peak around sample k: |x[k]| and the three points after it.
// `at(t)` gives the sample t places from k, for t in -BEFORE .. AFTER.
template <class At>
double peak_around(const At& at) {
    const Kernel& h = kernel();
    double peak = std::abs(at(0));
    for (const auto& taps : h) {
        double s = 0.0;
        for (int t = -BEFORE; t <= AFTER; ++t) s += static_cast<double>(at(t)) * taps[static_cast<std::size_t>(t + BEFORE)];
        peak = std::max(peak, std::abs(s));
    }
    return peak;
}

// Recovery toward 1 by a fixed share of the way per sample.
struct Release {
    double share;
    double operator()(double held) const { return held + (1.0 - held) * share; }
};
using GainCurve = LookaheadEnvelope<Release>;

double release_per_sample(double release_ms, int sample_rate) {
    return 1.0 - std::exp(-1.0 / std::max(release_ms * 1e-3 * sample_rate, 1.0));
}

std::size_t lookahead_samples(double lookahead_ms, int sample_rate) {
    return std::max<std::size_t>(1, static_cast<std::size_t>(std::lround(lookahead_ms * 1e-3 * sample_rate)));
}

}  // namespace

double oversampled_peak(std::span<const float> x) {
    const auto n = static_cast<std::ptrdiff_t>(x.size());
    double peak = 0.0;
    for (std::ptrdiff_t k = -1; k < n; ++k) {
        peak = std::max(peak, peak_around([&](int t) {
                            const std::ptrdiff_t i = k + t;
                            return i >= 0 && i < n ? x[static_cast<std::size_t>(i)] : 0.0f;
                        }));
    }
    return peak;
}

std::vector<double> limiter_gains(std::span<const double> needed, std::size_t lookahead, double release) {
    lookahead = std::max<std::size_t>(lookahead, 1);
    GainCurve curve(lookahead, lookahead, 1.0, Release{release});
    std::vector<double> gains;
    gains.reserve(needed.size());
    const std::size_t lead = lookahead - 1;
    // Needs of 1 before and after the samples, so the first and the last
    // samples have whole windows.
    for (std::size_t k = 0; k < needed.size() + 2 * lead; ++k) {
        const double need = k >= lead && k - lead < needed.size() ? std::min(needed[k - lead], 1.0) : 1.0;
        const double g = curve.add(need);
        if (k >= 2 * lead) gains.push_back(g);
    }
    return gains;
}

// The stream runs on the input with lookahead - 1 silent frames in front and
// lookahead - 1 + AFTER behind; frame k's need is known once frame k + AFTER
// has arrived, and its gain lookahead - 1 needs later.
struct TruePeakLimiter::State {
    State(int ch, int sample_rate, const TruePeakLimiterSettings& s)
        : channels(static_cast<std::size_t>(std::max(ch, 1))),
          lookahead(lookahead_samples(s.lookahead_ms, sample_rate)),
          ceiling(std::pow(10.0, s.ceiling_dbtp / 20.0)),
          curve(lookahead, lookahead, 1.0, Release{release_per_sample(s.release_ms, sample_rate)}) {
        // History for the interpolator, then the silent lead.
        buf.assign((BEFORE + lookahead - 1) * channels, 0.0f);
        base = -BEFORE;
    }

    std::size_t frames_held() const { return buf.size() / channels; }
    float at(std::ptrdiff_t frame, std::size_t c) const {
        return buf[static_cast<std::size_t>(frame - base) * channels + c];
    }

    void run(std::vector<float>& out, std::size_t limit) {
        const auto end = base + static_cast<std::ptrdiff_t>(frames_held());
        while (next_need + AFTER < end) {
            double peak = 0.0;
            for (std::size_t c = 0; c < channels; ++c) {
                peak = std::max(peak, peak_around([&](int t) { return at(next_need + t, c); }));
            }
            const double gain = curve.add(peak > ceiling ? ceiling / peak : 1.0);
            const std::ptrdiff_t j = next_need - static_cast<std::ptrdiff_t>(lookahead) + 1;
            const auto lead = static_cast<std::ptrdiff_t>(lookahead) - 1;
            if (j >= lead && static_cast<std::size_t>(j - lead) < limit) {
                for (std::size_t c = 0; c < channels; ++c) out.push_back(static_cast<float>(at(j, c) * gain));
            }
            ++next_need;
        }
        // Keep the interpolator's history and the frames still to be output.
        const std::ptrdiff_t keep = next_need - static_cast<std::ptrdiff_t>(lookahead) - BEFORE;
        if (keep - base > 65536) {
            buf.erase(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>((keep - base) * channels));
            base = keep;
        }
    }

    std::size_t channels;
    std::size_t lookahead;
    double ceiling;
    GainCurve curve;
    std::vector<float> buf;   // interleaved frames from position `base` on
    std::ptrdiff_t base = 0;
    std::ptrdiff_t next_need = 0;
    std::size_t seen = 0;
};

TruePeakLimiter::TruePeakLimiter(int channels, int sample_rate, const TruePeakLimiterSettings& settings)
    : s_(std::make_unique<State>(channels, sample_rate, settings)) {}

TruePeakLimiter::~TruePeakLimiter() = default;

void TruePeakLimiter::push(std::span<const float> interleaved, std::vector<float>& out) {
    s_->buf.insert(s_->buf.end(), interleaved.begin(), interleaved.end());
    s_->seen += interleaved.size() / s_->channels;
    s_->run(out, s_->seen);
}

void TruePeakLimiter::finish(std::vector<float>& out) {
    s_->buf.insert(s_->buf.end(), (s_->lookahead - 1 + AFTER + 1) * s_->channels, 0.0f);
    s_->run(out, s_->seen);
}

DspResult true_peak_limit(const std::string& in_wav, const std::string& out_wav,
                          const TruePeakLimiterSettings& settings, std::size_t block) {
    return stream_through(in_wav, out_wav, block,
                          [&](int channels, int rate) { return TruePeakLimiter(channels, rate, settings); });
}

}  // namespace zv
