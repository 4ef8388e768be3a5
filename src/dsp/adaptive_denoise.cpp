#include "localisation/texts.h"
#include "dsp/adaptive_denoise.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdint>
#include <exception>
#include <limits>
#include <numbers>
#include <numeric>

#include "dsp/fft.h"
#include "localisation/texts.h"
#include "platform/sound_file.h"

namespace zv {

namespace {

constexpr double FRAME_SECONDS = 0.032;
constexpr std::size_t OVERLAP = 4;  // hop = frame / 4
constexpr double INIT_SECONDS = 30.0;
constexpr double ALPHA_DD = 0.96;         // decision-directed smoothing
constexpr double XI_MIN_DB = -25.0;       // floor of the a-priori SNR
constexpr double FLOOR_DB_AT_FULL = -30.0;  // gain floor at strength 1
constexpr double XI_SPEECH_DB = 15.0;     // a-priori SNR the presence model assumes under speech
constexpr double SMOOTHING_PER_16MS = 0.9;  // of the noise estimate and of the presence probability
constexpr double PRESENCE_CAP = 0.99;     // keeps the tracker moving under long speech
constexpr double SILENCE_DBFS = -90.0;
constexpr double TINY = 1e-30;
constexpr double PAUSE_SHARE = 0.2;  // the quietest fifth of the frames are taken for pauses

std::size_t hop_of(std::size_t frame) { return frame / OVERLAP; }

// The periodic Hann window: w[k] = 0.5 - 0.5 cos(2 pi k / n).
std::vector<float> periodic_hann(std::size_t n) {
    std::vector<float> w(n);
    for (std::size_t k = 0; k < n; ++k) {
        w[k] = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(k) / n));
    }
    return w;
}

double sum_of_squares(const std::vector<float>& w) {
    double s = 0.0;
    for (float v : w) s += static_cast<double>(v) * v;
    return s;
}

// Frames of the initial estimate: those starting within the first 30 s.
std::size_t init_frames(int sample_rate, std::size_t hop) {
    return static_cast<std::size_t>(INIT_SECONDS / (static_cast<double>(hop) / sample_rate));
}

// The bins from 100 Hz to 8 kHz (or Nyquist), [first, last].
struct Band {
    std::size_t first = 0, last = 0;
    std::size_t count() const { return last >= first ? last - first + 1 : 0; }
};

Band speech_band(int sample_rate, std::size_t frame) {
    const double top = std::min(8000.0, sample_rate / 2.0);
    Band b{frame + 1, 0};
    for (std::size_t k = 0; k <= frame / 2; ++k) {
        const double f = static_cast<double>(k) * sample_rate / static_cast<double>(frame);
        if (f >= 100.0 && f <= top) {
            b.first = std::min(b.first, k);
            b.last = k;
        }
    }
    return b;
}

// Band energy below which a frame is digital silence: white noise at
// -90 dBFS seen through the window, summed over the band.
double silence_energy(const Band& band, const std::vector<float>& window) {
    return static_cast<double>(band.count()) * sum_of_squares(window) * std::pow(10.0, SILENCE_DBFS / 10.0);
}

// Cuts a channel, mirrored at both ends (the edge sample not repeated), into
// frames of `frame` samples every hop and hands each frame to a callback in
// order. The mirror in front is N - hop samples long; the one at the back
// completes the last frame. Holds the channel from the oldest sample a frame
// or the back mirror can still need.
class MirrorFramer {
public:
    explicit MirrorFramer(std::size_t frame) : n_(frame), hop_(hop_of(frame)), front_(frame - hop_of(frame)) {}

    std::size_t front() const { return front_; }
    std::size_t seen() const { return seen_; }
    bool started() const { return started_; }
    /// The samples held back while the channel is still shorter than a frame.
    std::span<const float> held() const { return buf_; }

    template <class OnFrame>
    void push(std::span<const float> x, OnFrame&& on_frame) {
        seen_ += x.size();
        buf_.insert(buf_.end(), x.begin(), x.end());
        if (!started_) {
            if (buf_.size() < n_) return;
            std::vector<float> mirrored(buf_.rend() - static_cast<std::ptrdiff_t>(front_) - 1, buf_.rend() - 1);
            buf_.insert(buf_.begin(), mirrored.begin(), mirrored.end());
            started_ = true;
        }
        run(on_frame, std::numeric_limits<std::size_t>::max());
        // Keep what the next frame and the back mirror need (the last n samples).
        const std::size_t end = base_ + buf_.size();
        const std::size_t keep = std::min(next_ * hop_, end - n_);
        if (keep > base_ && keep - base_ >= 4 * n_) {
            buf_.erase(buf_.begin(), buf_.begin() + static_cast<std::ptrdiff_t>(keep - base_));
            base_ = keep;
        }
    }

    /// Completes the last frames with the back mirror; false when the channel
    /// was shorter than a frame (no frame was made).
    template <class OnFrame>
    bool finish(OnFrame&& on_frame, std::size_t max_frames = std::numeric_limits<std::size_t>::max()) {
        if (!started_) return false;
        const std::size_t count = (seen_ + front_ + hop_ - 1) / hop_;
        const std::size_t back = count * hop_ - seen_;
        for (std::size_t j = 0; j < back; ++j) {
            buf_.push_back(buf_[seen_ - 2 - j + front_ - base_]);
        }
        run(on_frame, std::min(count, max_frames));
        return true;
    }

    /// Frames made so far.
    std::size_t frames() const { return next_; }

private:
    template <class OnFrame>
    void run(OnFrame& on_frame, std::size_t limit) {
        while (next_ < limit && next_ * hop_ + n_ <= base_ + buf_.size()) {
            on_frame(next_, buf_.data() + (next_ * hop_ - base_));
            ++next_;
        }
    }

    std::size_t n_, hop_, front_;
    std::vector<float> buf_;  // the mirrored channel from position base_ on
    std::size_t base_ = 0;
    std::size_t seen_ = 0;
    std::size_t next_ = 0;
    bool started_ = false;
};

// E1(v), the exponential integral: its power series up to v = 1, the
// rational approximation of Abramowitz and Stegun 5.1.56 above.
double exp_integral(double v) {
    if (v <= 1.0) {
        double term = 1.0, sum = 0.0;
        for (int k = 1; k <= 30; ++k) {
            term *= -v / k;
            const double add = term / k;
            sum += add;
            if (std::abs(add) < 1e-17) break;
        }
        return -std::numbers::egamma - std::log(v) - sum;
    }
    const double num = v * v + 2.334733 * v + 0.250621;
    const double den = v * v + 3.330657 * v + 1.681534;
    return std::exp(-v) / v * num / den;
}

// exp(E1(v) / 2) from a table over ln v in [-14, 4] (2048 entries, linear
// interpolation), which costs a single-precision logarithm instead of a
// series; it stays well within a 16-bit step of the exact gain. Below the table E1(v) is
// -gamma - ln v + v to double precision; above it, exp(E1 / 2) is 1.
class HalfExpIntegral {
public:
    HalfExpIntegral() {
        for (std::size_t i = 0; i < SIZE; ++i) {
            const double v = std::exp(LOW + static_cast<double>(i) / STEPS);
            table_[i] = v > 50.0 ? 1.0 : std::exp(0.5 * exp_integral(v));
        }
    }

    double operator()(double v) const {
        const double ln_v = std::log(static_cast<float>(v));
        if (ln_v < LOW) return std::exp(0.5 * (-std::numbers::egamma - ln_v + v));
        const double position = (ln_v - LOW) * STEPS;
        if (position >= static_cast<double>(SIZE - 1)) return 1.0;
        const auto i = static_cast<std::size_t>(position);
        const double f = position - static_cast<double>(i);
        return table_[i] + f * (table_[i + 1] - table_[i]);
    }

private:
    static constexpr double LOW = -14.0, HIGH = 4.0;
    static constexpr std::size_t SIZE = 2048;
    static constexpr double STEPS = (SIZE - 1) / (HIGH - LOW);  // table entries per unit of ln v
    std::array<double, SIZE> table_{};
};

// The log-spectral-amplitude gain xi / (1 + xi) exp(E1(v) / 2), with
// v = xi gamma / (1 + xi), at most 1.
double lsa_gain(double xi, double gamma) {
    static const HalfExpIntegral half_exp_integral;
    const double v = std::max(xi * gamma / (1.0 + xi), 1e-10);
    return std::min(xi / (1.0 + xi) * half_exp_integral(v), 1.0);
}

}  // namespace

std::size_t adaptive_frame_size(int sample_rate) {
    const double target = FRAME_SECONDS * sample_rate;
    std::size_t best = 0;
    double best_distance = std::numeric_limits<double>::infinity();
    for (int k = 4; k < 16; ++k) {
        for (std::size_t base : {2u, 3u}) {
            const std::size_t c = base << k;
            const double d = std::abs(std::log(static_cast<double>(c) / target));
            // On a tie the larger size wins.
            if (d < best_distance || (d == best_distance && c > best)) {
                best = c;
                best_distance = d;
            }
        }
    }
    return best;
}

std::size_t adaptive_head_samples(int sample_rate) {
    const std::size_t frame = adaptive_frame_size(sample_rate);
    return init_frames(sample_rate, hop_of(frame)) * hop_of(frame) + frame;
}

std::vector<double> adaptive_initial_noise(std::span<const float> head, bool whole, int sample_rate) {
    const std::size_t n = adaptive_frame_size(sample_rate);
    const std::size_t bins = n / 2 + 1;
    const std::size_t limit = init_frames(sample_rate, hop_of(n));
    const auto window = periodic_hann(n);
    const Band band = speech_band(sample_rate, n);
    RealFft fft(n);

    // Each frame's periodogram goes to `use` in turn.
    auto frames = [&](auto&& use) {
        MirrorFramer framer(n);
        std::vector<double> power(bins);
        auto on_frame = [&](std::size_t m, const float* seg) {
            if (m >= limit) return;
            for (std::size_t k = 0; k < n; ++k) fft.time()[k] = seg[k] * window[k];
            fft.forward();
            for (std::size_t b = 0; b < bins; ++b) power[b] = std::norm(std::complex<double>(fft.spectrum()[b]));
            use(m, power);
        };
        framer.push(head, on_frame);
        if (whole) framer.finish(on_frame, limit);
    };

    std::vector<double> energy;
    frames([&](std::size_t, const std::vector<double>& p) {
        energy.push_back(std::accumulate(p.begin() + static_cast<std::ptrdiff_t>(band.first),
                                         p.begin() + static_cast<std::ptrdiff_t>(band.last + 1), 0.0));
    });
    const double silent = silence_energy(band, window);
    std::vector<std::size_t> candidates;
    for (std::size_t m = 0; m < energy.size(); ++m) {
        if (energy[m] >= silent) candidates.push_back(m);
    }
    std::vector<double> noise(bins, 1e-20);
    if (candidates.empty()) return noise;
    std::stable_sort(candidates.begin(), candidates.end(),
                     [&](std::size_t a, std::size_t b) { return energy[a] < energy[b]; });
    // The quietest tenth, rounded, at least one.
    const std::size_t quiet = std::max<std::size_t>(1, (candidates.size() + 5) / 10);
    std::vector<char> chosen(energy.size(), 0);
    for (std::size_t i = 0; i < quiet; ++i) chosen[candidates[i]] = 1;

    std::vector<double> sum(bins, 0.0);
    frames([&](std::size_t m, const std::vector<double>& p) {
        if (!chosen[m]) return;
        for (std::size_t b = 0; b < bins; ++b) sum[b] += p[b];
    });
    for (std::size_t b = 0; b < bins; ++b) noise[b] = std::max(sum[b] / static_cast<double>(quiet), 1e-20);
    return noise;
}

struct AdaptiveDenoiser::State {
    State(int sample_rate, double strength, std::vector<double> initial_noise)
        : n(adaptive_frame_size(sample_rate)),
          hop(hop_of(n)),
          bins(n / 2 + 1),
          pass_through(strength <= 0.0),
          framer(n),
          fft(n),
          window(periodic_hann(n)),
          band(speech_band(sample_rate, n)),
          silent(silence_energy(band, window)),
          noise(std::move(initial_noise)),
          presence(bins, 0.0),
          previous(bins, 0.0),
          overlap(n, 0.0) {
        const double hop_seconds = static_cast<double>(hop) / sample_rate;
        smoothing = std::pow(SMOOTHING_PER_16MS, hop_seconds / 0.016);
        gain_floor = std::pow(10.0, FLOOR_DB_AT_FULL * std::min(strength, 1.0) / 20.0);
        // irfft's 1 / n and the windows' overlap sum(w^2) / hop.
        scale = 1.0 / static_cast<double>(n) / (sum_of_squares(window) / static_cast<double>(hop));
        noise.resize(bins, 1e-20);
    }

    // Follows the noise spectrum from the frame's periodogram: the posterior
    // probability of speech in each bin decides how much of the bin's power
    // counts as noise.
    // Gives the mean posterior probability over the speech band.
    double track(const std::vector<double>& power) {
        const double xi1 = std::pow(10.0, XI_SPEECH_DB / 10.0);
        const double c = xi1 / (1.0 + xi1);
        double in_band = 0.0;
        for (std::size_t b = 0; b < bins; ++b) {
            const double g = power[b] / std::max(noise[b], TINY);
            // Single precision is ample here and twice as fast; beyond e^-80
            // the probability is 1 to double precision.
            const float decay = std::exp(static_cast<float>(-std::min(g * c, 80.0)));
            double p = 1.0 / (1.0 + (1.0 + xi1) * static_cast<double>(decay));
            if (b >= band.first && b <= band.last) in_band += p;
            presence[b] = smoothing * presence[b] + (1.0 - smoothing) * p;
            if (presence[b] > PRESENCE_CAP) p = std::min(p, PRESENCE_CAP);
            const double now = (1.0 - p) * power[b] + p * noise[b];
            noise[b] = smoothing * noise[b] + (1.0 - smoothing) * now;
        }
        return in_band / static_cast<double>(std::max<std::size_t>(band.count(), 1));
    }

    void frame(const float* seg, std::vector<float>& out) {
        float* t = fft.time();
        for (std::size_t k = 0; k < n; ++k) t[k] = seg[k] * window[k];
        fft.forward();
        std::complex<float>* spec = fft.spectrum();
        power.resize(bins);
        double band_energy = 0.0;
        for (std::size_t b = 0; b < bins; ++b) {
            power[b] = std::norm(std::complex<double>(spec[b]));
            if (b >= band.first && b <= band.last) band_energy += power[b];
        }
        // Digital silence holds the tracker where it is.
        if (band_energy >= silent) {
            const double p = track(power);
            if (keep_presence) frame_presence.emplace_back(band_energy, p);
        }

        const double xi_min = std::pow(10.0, XI_MIN_DB / 10.0);
        for (std::size_t b = 0; b < bins; ++b) {
            const double lambda = std::max(noise[b], TINY);
            const double gamma = power[b] / lambda;
            double xi = first_frame ? gamma - 1.0
                                    : ALPHA_DD * previous[b] / lambda + (1.0 - ALPHA_DD) * std::max(gamma - 1.0, 0.0);
            xi = std::max(xi, xi_min);
            const double g = lsa_gain(xi, gamma);
            previous[b] = g * g * power[b];
            spec[b] *= static_cast<float>(std::max(g, gain_floor));
        }
        first_frame = false;

        fft.inverse();
        for (std::size_t k = 0; k < n; ++k) overlap[k] += static_cast<double>(t[k]) * window[k] * scale;
        // The first hop is final: no later frame reaches it.
        for (std::size_t k = 0; k < hop; ++k, ++position) {
            if (position >= framer.front() && position - framer.front() < length) {
                out.push_back(static_cast<float>(overlap[k]));
            }
        }
        std::copy(overlap.begin() + static_cast<std::ptrdiff_t>(hop), overlap.end(), overlap.begin());
        std::fill(overlap.end() - static_cast<std::ptrdiff_t>(hop), overlap.end(), 0.0);
    }

    std::size_t n, hop, bins;
    bool pass_through;
    MirrorFramer framer;
    RealFft fft;
    std::vector<float> window;
    Band band;
    double silent;
    double smoothing = 0.0;
    double gain_floor = 0.0;
    double scale = 0.0;
    std::vector<double> noise;     // the tracked noise spectrum
    std::vector<double> presence;  // smoothed speech-presence probability
    std::vector<double> previous;  // last frame's estimated clean power
    std::vector<double> power;
    std::vector<double> overlap;   // overlap-add from the current frame's start on
    bool first_frame = true;
    bool keep_presence = false;
    std::vector<std::pair<double, double>> frame_presence;  // band energy and presence of each non-silent frame
    std::size_t position = 0;  // mirrored position of overlap[0]
    std::size_t length = std::numeric_limits<std::size_t>::max();  // the channel's, once known
};

AdaptiveDenoiser::AdaptiveDenoiser(int sample_rate, double strength, std::vector<double> initial_noise)
    : s_(std::make_unique<State>(sample_rate, strength, std::move(initial_noise))) {}

AdaptiveDenoiser::~AdaptiveDenoiser() = default;

void AdaptiveDenoiser::push(std::span<const float> x, std::vector<float>& out) {
    if (s_->pass_through) {
        out.insert(out.end(), x.begin(), x.end());
        return;
    }
    s_->framer.push(x, [&](std::size_t, const float* seg) { s_->frame(seg, out); });
}

const std::vector<double>& AdaptiveDenoiser::noise_estimate() const { return s_->noise; }

void AdaptiveDenoiser::finish(std::vector<float>& out) {
    if (s_->pass_through) return;
    s_->length = s_->framer.seen();
    if (!s_->framer.finish([&](std::size_t, const float* seg) { s_->frame(seg, out); })) {
        // Shorter than a frame: unchanged.
        const auto held = s_->framer.held();
        out.insert(out.end(), held.begin(), held.end());
        return;
    }
    // The last frame's tail.
    for (std::size_t k = 0; k < s_->n; ++k, ++s_->position) {
        const std::size_t front = s_->framer.front();
        if (s_->position >= front && s_->position - front < s_->length) {
            out.push_back(static_cast<float>(s_->overlap[k]));
        }
    }
}

std::vector<float> adaptive_denoise_channel(std::span<const float> x, int sample_rate, double strength) {
    if (strength <= 0.0 || x.size() < adaptive_frame_size(sample_rate)) return {x.begin(), x.end()};
    const std::size_t head = std::min(x.size(), adaptive_head_samples(sample_rate));
    AdaptiveDenoiser d(sample_rate, strength,
                       adaptive_initial_noise(x.first(head), head == x.size(), sample_rate));
    std::vector<float> out;
    out.reserve(x.size());
    d.push(x, out);
    d.finish(out);
    return out;
}

double adaptive_pause_presence(std::span<const float> head, int sample_rate, std::vector<double> initial_noise) {
    if (head.size() < adaptive_frame_size(sample_rate)) return 0.0;
    AdaptiveDenoiser d(sample_rate, 1.0, std::move(initial_noise));
    d.s_->keep_presence = true;
    std::vector<float> out;
    d.push(head, out);
    auto& frames = d.s_->frame_presence;
    if (frames.empty()) return 0.0;
    const std::size_t quiet = std::max<std::size_t>(1, static_cast<std::size_t>(PAUSE_SHARE * frames.size()));
    std::nth_element(frames.begin(), frames.begin() + static_cast<std::ptrdiff_t>(quiet - 1), frames.end());
    double sum = 0.0;
    for (std::size_t i = 0; i < quiet; ++i) sum += frames[i].second;
    return sum / static_cast<double>(quiet);
}

namespace {

void split_channel(const std::vector<float>& interleaved, std::size_t frames, int channels, int c,
                   std::vector<float>& out) {
    out.resize(frames);
    for (std::size_t i = 0; i < frames; ++i) out[i] = interleaved[i * channels + c];
}

}  // namespace

DspResult adaptive_denoise(const std::string& in_wav, const std::string& out_wav, double strength,
                           std::size_t block) {
    try {
        SoundReader head_reader;
        if (!head_reader.open(in_wav)) return DspResult::failed(head_reader.error());
        if (head_reader.frames() <= 0) return DspResult::failed(text("log_empty_file"));
        const int rate = head_reader.sample_rate();
        const int channels = head_reader.channels();
        const auto header_frames = static_cast<std::size_t>(head_reader.frames());

        // First pass: the initial noise of each channel from its start, and
        // whether that noise sounds like speech.
        std::vector<std::vector<double>> initial(static_cast<std::size_t>(channels));
        double presence = 0.0;
        if (strength > 0.0) {
            const std::size_t wanted = adaptive_head_samples(rate);
            std::vector<float> interleaved;
            const std::size_t got = head_reader.read(interleaved, wanted);
            const bool whole = got < wanted || got == header_frames;
            std::vector<float> channel;
            for (int c = 0; c < channels; ++c) {
                split_channel(interleaved, got, channels, c, channel);
                initial[static_cast<std::size_t>(c)] = adaptive_initial_noise(channel, whole, rate);
                if (strength > SPEECHLIKE_NOISE_STRENGTH)
                    presence = std::max(presence,
                                        adaptive_pause_presence(channel, rate, initial[static_cast<std::size_t>(c)]));
            }
        }
        // Other voices under the speech: taking them away takes the speech
        // the listener needs with them, so the gain goes down only a little.
        std::string note;
        if (presence > SPEECHLIKE_PAUSE_PRESENCE) {
            strength = SPEECHLIKE_NOISE_STRENGTH;
            note = text("log_denoise_speechlike_noise",
                        {{"presence", presence}, {"floor", FLOOR_DB_AT_FULL * SPEECHLIKE_NOISE_STRENGTH}});
        }

        // Second pass: the whole recording, block by block.
        SoundReader reader;
        if (!reader.open(in_wav)) return DspResult::failed(reader.error());
        BlockWriter writer;
        if (!writer.open(out_wav, rate, channels)) return DspResult::failed(writer.error());
        std::vector<std::unique_ptr<AdaptiveDenoiser>> denoisers;
        for (int c = 0; c < channels; ++c) {
            denoisers.push_back(
                std::make_unique<AdaptiveDenoiser>(rate, strength, std::move(initial[static_cast<std::size_t>(c)])));
        }
        std::vector<std::vector<float>> pending(static_cast<std::size_t>(channels));
        auto write_pending = [&]() {
            const std::size_t ready = pending.front().size();
            if (ready == 0) return;
            writer.start(ready);
            for (int c = 0; c < channels; ++c) {
                writer.put(c, pending[static_cast<std::size_t>(c)]);
                pending[static_cast<std::size_t>(c)].clear();
            }
            writer.write();
        };

        const std::size_t step = std::max<std::size_t>(block, 1);
        std::vector<float> interleaved, channel;
        std::size_t total = 0;
        while (true) {
            const std::size_t got = reader.read(interleaved, step);
            if (got == 0) break;
            total += got;
            for (int c = 0; c < channels; ++c) {
                split_channel(interleaved, got, channels, c, channel);
                denoisers[static_cast<std::size_t>(c)]->push(channel, pending[static_cast<std::size_t>(c)]);
            }
            write_pending();
        }
        if (!reader.error().empty()) return DspResult::failed(reader.error());
        if (total != header_frames) return DspResult::failed(text("log_file_shorter_than_header"));
        for (int c = 0; c < channels; ++c) {
            denoisers[static_cast<std::size_t>(c)]->finish(pending[static_cast<std::size_t>(c)]);
        }
        write_pending();
        writer.close();
        return DspResult{true, rate, note};
    } catch (const WriteFailure&) {
        throw;
    } catch (const std::exception& e) {
        return DspResult::failed(e.what());
    }
}

}  // namespace zv
