/*
 * Applies a three-band equaliser to a WAV file, restores each channel's level and finishes with
 * compression, limiting, clipping and an optional mid/side step. apply_eq_file_safe decides the
 * route: gains close to neutral lead to a copy, a recording of at most one block is processed in
 * memory, and a longer one is streamed in three passes. Both processing routes use the same filter
 * bank and dynamics settings, so a change to one must be made in the other. The helpers for these
 * routes report trouble by throwing, and apply_eq_file_safe turns that into a failed result.
 */
#include "dsp/equaliser.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "dsp/block_stream.h"
#include "dsp/dynamics.h"
#include "dsp/zero_phase.h"
#include "platform/sound_file.h"
#include "localisation/texts.h"

namespace zv {

namespace {

// Root mean square of `n` samples taken `stride` apart, so one channel of interleaved audio can be
// measured in place: with stride 2 it reads x[0], x[2], x[4] and so on. The second loop adds the
// up to three samples left over from the groups of four. No samples give 0 instead of a division
// by zero.
double rms_of(const float* x, std::size_t n, std::size_t stride = 1) {
    double s[4] = {0.0, 0.0, 0.0, 0.0};  // four sums keep the additions apart
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        for (std::size_t k = 0; k < 4; ++k) {
            const double v = x[(i + k) * stride];
            s[k] += v * v;
        }
    }
    for (; i < n; ++i) s[0] += static_cast<double>(x[i * stride]) * x[i * stride];
    return n ? std::sqrt(((s[0] + s[1]) + (s[2] + s[3])) / static_cast<double>(n)) : 0.0;
}

// Nothing is returned when the record is not an object or lacks the key, which lets the caller
// tell a missing gain from one that was set.
std::optional<double> optional_gain(const Json& record, const char* key) {
    if (!record.is_object() || !record.contains(key)) return std::nullopt;
    return to_real(record[key]);
}

// Rate and length of the written file must match the input's.
std::optional<std::string> post_check(const std::string& in_wav, const std::string& out_wav) {
    SoundReader in(in_wav);
    SoundReader out(out_wav);
    if (!in.is_open() || !out.is_open()) return std::nullopt;
    // Lengths may differ by up to 10 frames; 11 counts as a mismatch. The rates must agree
    // exactly.
    if (in.sample_rate() != out.sample_rate() || std::llabs(in.frames() - out.frames()) > 10) {
        std::error_code ec;
        // Uses the overload that reports through `ec`, so a failed removal does not throw and the
        // mismatch is still what the caller hears about.
        std::filesystem::remove(out_wav, ec);
        return "sr/frames mismatch after EQ (orig sr=" + std::to_string(in.sample_rate()) +
               ", out sr=" + std::to_string(out.sample_rate()) + ")";
    }
    return std::nullopt;
}

DspResult copied_or_failed(const std::string& in_wav, const std::string& out_wav) {
    if (auto error = copy_wav(in_wav, out_wav)) return DspResult::failed(*error);
    return DspResult::copied();
}

}  // namespace

// Missing band gains become 1.0, which leaves a band's weight neutral. The mid/side gains stay
// optional here and get their default only in maybe_mid_side.
EqGains eq_gains_from_json(const Json& record) {
    EqGains g;
    g.low = optional_gain(record, "low").value_or(1.0);
    g.mid = optional_gain(record, "mid").value_or(1.0);
    g.high = optional_gain(record, "high").value_or(1.0);
    g.ms_mid = optional_gain(record, "ms_mid");
    g.ms_side = optional_gain(record, "ms_side");
    return g;
}

// Largest distance of the three band gains from 1.0, in either direction: gains of 1.2, 1.0 and
// 0.7 give 0.3. Only the band gains count towards it.
double largest_band_deviation(const EqGains& g) {
    return std::max({std::abs(g.low - 1.0), std::abs(g.mid - 1.0), std::abs(g.high - 1.0)});
}

// Each call names at least one edge, so the returned optional holds a value and can be
// dereferenced. The 3000 Hz edge must lie below half the sample rate, so a rate of 6000 Hz or less
// makes the design throw std::invalid_argument.
EqBands design_eq_bands(int sample_rate) {
    return {*_design_band_sos(sample_rate, {std::nullopt, 200.0}),
            *_design_band_sos(sample_rate, {200.0, 3000.0}),
            *_design_band_sos(sample_rate, {3000.0, std::nullopt})};
}

// Equalises one channel of interleaved audio in place. The input level is measured first because
// the filter mix overwrites the samples it would be measured from. `scratch` is first the filter's
// working memory and then the contiguous copy, so its contents do not outlive either step; passing
// it in lets the channels share one buffer.
void equalise_channel(const EqBands& bands, const EqGains& gains, float* x, std::size_t n, std::size_t stride,
                      std::vector<float>& scratch) {
    const double rms_in = rms_of(x, n, stride);
    const SosCascade bank[] = {bands.low, bands.mid, bands.high};
    const double weights[] = {gains.low, gains.mid, gains.high};
    sosfiltfilt_mix(bank, weights, x, n, stride, scratch);

    // The dynamics work on a contiguous copy of the channel.
    scratch.resize(n);
    std::span<float> y(scratch.data(), n);
    for (std::size_t i = 0; i < n; ++i) y[i] = x[i * stride];
    const double rms_out = rms_of(y.data(), n);
    // The gain brings the channel back to its input level: 0.1 before and 0.2 after filtering
    // gives 0.5. A nearly silent result is left alone, since dividing by it would blow up rounding
    // noise.
    if (rms_out > 1e-9 && rms_in > 0.0) {
        const auto k = static_cast<float>(rms_in / rms_out);
        for (auto& v : y) v *= k;
    }
    // Compressor threshold 0.9 and ratio 3.5, limiter 0.98, clip 0.99; equalise_streamed repeats
    // these numbers. A frame with an RMS of 0.95 gets the gain (0.9 + 0.05 / 3.5) / 0.95, about
    // 0.962.
    compress_limit_clip_in_place(y, 0.9, 3.5, 0.98, 0.99f);
    for (std::size_t i = 0; i < n; ++i) x[i * stride] = y[i];
}

// Scales the sum and the difference of each left/right pair. The halving is folded into both
// factors, so gains of 1 give the input back. With left 0.6, right 0.2, ms_mid 1 and ms_side 1.5,
// mid is 0.4 and side 0.3, giving 0.7 and 0.1. Both are computed before either sample is
// overwritten. The clamp is needed because a pair can grow here after the limiter has already run.
void apply_mid_side(std::span<float> lr, double ms_mid, double ms_side) {
    const auto m = static_cast<float>(0.5 * ms_mid);
    const auto s = static_cast<float>(0.5 * ms_side);
    for (std::size_t i = 0; i + 1 < lr.size(); i += 2) {
        const float mid = (lr[i] + lr[i + 1]) * m;
        const float side = (lr[i] - lr[i + 1]) * s;
        lr[i] = std::clamp(mid + side, -0.99f, 0.99f);
        lr[i + 1] = std::clamp(mid - side, -0.99f, 0.99f);
    }
}

std::optional<std::string> copy_wav(const std::string& from, const std::string& to) {
    // The chain's WAVs are written once and never changed in place, so a
    // second name for the same bytes serves as a copy, at no cost for a
    // recording of many hours; where the file system has no such links, the
    // bytes are copied.
    std::error_code ec;
    // Has to come before the removal below: if both names already lead to the same file, removing
    // `to` could delete the source itself.
    if (std::filesystem::equivalent(from, to, ec)) return std::nullopt;
    ec.clear();
    // A hard link cannot be created over an existing name, so the old target goes first. This
    // drops only the name; another link to the old bytes keeps them.
    std::filesystem::remove(to, ec);
    ec.clear();
    std::filesystem::create_hard_link(from, to, ec);
    if (!ec) return std::nullopt;
    ec.clear();
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) return ec.message();
    return std::nullopt;
}

namespace {

// The weighted mid/side step, when the profile asks for it.
void maybe_mid_side(std::span<float> interleaved, std::size_t channels, const EqGains& gains) {
    const double ms_mid = gains.ms_mid.value_or(1.0);
    const double ms_side = gains.ms_side.value_or(1.0);
    // Runs only for stereo and only when a gain is more than 0.001 away from 1. Missing gains
    // count as 1, so a profile without them skips the step and its clamp.
    if (channels == 2 && (std::abs(ms_side - 1.0) > 0.001 || std::abs(ms_mid - 1.0) > 0.001)) {
        apply_mid_side(interleaved, ms_mid, ms_side);
    }
}

// A recording no longer than one block: held whole.
void equalise_whole(const std::string& in_wav, const std::string& out_wav, const EqGains& gains) {
    AudioBuffer audio;
    std::string error;
    if (!read_audio(in_wav, audio, &error)) throw std::runtime_error(error);
    if (audio.samples.empty()) throw std::runtime_error(text("log_empty_file"));
    const EqBands bands = design_eq_bands(audio.sample_rate);
    const std::size_t n = audio.frames();
    const auto channels = static_cast<std::size_t>(audio.channels);
    std::vector<float> scratch;
    for (std::size_t c = 0; c < channels; ++c) {
        // Starting at sample c and stepping by the channel count picks one channel out of the
        // interleaved data: for stereo, c = 1 visits samples 1, 3, 5 and so on.
        equalise_channel(bands, gains, audio.samples.data() + c, n, channels, scratch);
    }
    scratch = {};
    maybe_mid_side(audio.samples, channels, gains);
    if (!write_pcm16(out_wav, audio, PcmContainer::Wav, &error)) throw std::runtime_error(error);
}

// The band sum of one channel across the current window, filtered as if the
// window were the whole channel. Where the window stops inside the channel
// the filter starts from a reflection instead of the true neighbours; the
// margin lets that transient die away before the samples that are kept.
class WindowFilter {
public:
    WindowFilter(const EqBands& bands, const EqGains& gains)
        : bank_{bands.low, bands.mid, bands.high}, weights_{gains.low, gains.mid, gains.high} {}

    // Leaves in `y` one filtered sample for each window sample, at the same index, margins
    // included. The caller has to skip the margins, and the next call overwrites `y`.
    void run(std::span<const float> window, std::vector<float>& y) {
        y.assign(window.begin(), window.end());
        sosfiltfilt_mix(bank_, weights_, y.data(), y.size(), 1, scratch_);
    }

private:
    // Bands and weights are matched by position, so both arrays must keep the order low, mid,
    // high.
    SosCascade bank_[3];
    double weights_[3];
    std::vector<float> scratch_;
};

// The three bands are filtered over the same window, so the band that needs the longest margin
// sets it for all.
std::size_t eq_margin(const EqBands& bands) {
    return std::max({zero_phase_margin(bands.low), zero_phase_margin(bands.mid), zero_phase_margin(bands.high)});
}

// A longer recording in blocks, three passes over the file: the band sums'
// RMS (for the level restoration), the peak after compression (for the
// limiter), then the output.
void equalise_streamed(const std::string& in_wav, const std::string& out_wav, const EqGains& gains,
                       std::size_t block) {
    std::vector<SquareSum> rms_in, rms_out;
    EqBands bands;
    std::size_t margin = 0;
    std::vector<float> y;
    {
        // This reader only supplies the sample rate. The margin follows from the filters and the
        // filters from the rate, yet BlockWindows wants its margins when it is constructed, so the
        // passes need readers of their own.
        BlockWindows w(block, 0, 0);
        if (!w.open(in_wav)) throw std::runtime_error(w.error());
        bands = design_eq_bands(w.sample_rate());
        margin = eq_margin(bands);
    }
    WindowFilter filter(bands, gains);

    BlockWindows first(block, margin, margin);
    if (!first.open(in_wav)) throw std::runtime_error(first.error());
    const auto channels = static_cast<std::size_t>(first.channels());
    rms_in.resize(channels);
    rms_out.resize(channels);
    while (first.next()) {
        // Index of the block's first frame within the window: a block at 100000 in a window that
        // starts at 96000 begins at 4000. Without it the margins would be counted into the output
        // level, and twice over, since neighbouring windows overlap.
        const std::size_t offset = first.block_start() - first.window_start();
        for (std::size_t c = 0; c < channels; ++c) {
            rms_in[c].add(first.block(static_cast<int>(c)), first.block_start());
            filter.run(first.window(static_cast<int>(c)), y);
            rms_out[c].add(std::span<const float>(y).subspan(offset, first.block_frames()), first.block_start());
        }
    }
    if (!first.error().empty()) throw std::runtime_error(first.error());
    std::vector<float> scale(channels, 1.0f);
    for (std::size_t c = 0; c < channels; ++c) {
        const double in = rms_in[c].rms();
        const double out = rms_out[c].rms();
        // Same rule as in equalise_channel, but with sums over the whole file. A channel with a
        // silent input or result keeps the factor 1.
        if (out > 1e-9 && in > 0.0) scale[c] = static_cast<float>(in / out);
    }

    // The band sum, level restored and compressed, over the current block.
    std::vector<float> compressed;
    auto compress_block = [&](const BlockWindows& w, std::size_t c) {
        filter.run(w.window(static_cast<int>(c)), y);
        // The whole window is scaled, not just the block, because the compressor also measures
        // frames that reach into the samples around the block.
        for (auto& v : y) v *= scale[c];
        // Until the end of the file is in the window, the length is given as the largest possible
        // value. That keeps the compressor's frame at 4096 samples and stops it from cutting a
        // frame short; at the end the true length applies.
        const std::size_t n = w.at_end() ? w.total_frames() : std::numeric_limits<std::size_t>::max();
        compressed.resize(w.block_frames());
        compress_framed_range(y.data(), w.window_start(), n, w.block_start(), w.block_start() + w.block_frames(),
                              0.9, 3.5, compressed.data());
    };

    std::vector<float> peak(channels, 0.0f);
    {
        // The two reaches add up: the compressor looks up to 4096 filtered samples beyond the
        // block, and each of those needs the filter margin beyond it to have settled.
        BlockWindows w(block, margin + COMPRESSOR_FRAME_REACH, margin + COMPRESSOR_FRAME_REACH);
        if (!w.open(in_wav)) throw std::runtime_error(w.error());
        while (w.next()) {
            for (std::size_t c = 0; c < channels; ++c) {
                compress_block(w, c);
                // The limiter's curve depends on the peak of the complete channel, so every block
                // has to be compressed and measured before the first one can be written.
                for (float v : compressed) peak[c] = std::max(peak[c], std::fabs(v));
            }
        }
        if (!w.error().empty()) throw std::runtime_error(w.error());
    }

    // The margins must equal those of the peak pass, so that compress_block produces again the
    // very samples whose peak was taken.
    BlockWindows w(block, margin + COMPRESSOR_FRAME_REACH, margin + COMPRESSOR_FRAME_REACH);
    if (!w.open(in_wav)) throw std::runtime_error(w.error());
    BlockWriter writer;
    if (!writer.open(out_wav, w.sample_rate(), w.channels())) throw std::runtime_error(writer.error());
    while (w.next()) {
        writer.start(w.block_frames());
        for (std::size_t c = 0; c < channels; ++c) {
            compress_block(w, c);
            // Does to a block what the soft limiter does to a whole channel, with the peak from
            // the previous pass. For a peak of 1.2 the loudest sample becomes 0.98 * tanh(1),
            // about 0.75.
            if (peak[c] > 0.98) {
                tanh_in_place(compressed, static_cast<float>(1.0 / (peak[c] + 1e-12)), 0.98f);
            }
            clip_in_place(compressed, 0.99f);
            writer.put(static_cast<int>(c), compressed);
        }
        // Mid/side needs left and right together, so it waits until all channels of the block have
        // been put into the interleaved buffer.
        maybe_mid_side(writer.interleaved(), channels, gains);
        if (!writer.write()) throw std::runtime_error(writer.error());
    }
    if (!w.error().empty()) throw std::runtime_error(w.error());
    if (!writer.close()) throw std::runtime_error(writer.error());
}

}  // namespace

DspResult apply_eq_file_safe(const std::string& in_wav, const std::string& out_wav,
                             const std::optional<EqGains>& preset_gains, double gain_threshold, std::size_t block) {
    // A deviation equal to the threshold still counts as neutral and leads to a copy, as does a
    // missing preset.
    if (!preset_gains || largest_band_deviation(*preset_gains) <= gain_threshold) {
        return copied_or_failed(in_wav, out_wav);
    }
    try {
        int sr = 0;
        std::int64_t frames = 0;
        {
            SoundReader probe;
            if (!probe.open(in_wav)) return DspResult::failed(probe.error());
            sr = probe.sample_rate();
            frames = probe.frames();
        }
        block = stream_block_size(block);
        // The size is compared after stream_block_size has settled it, and a recording of exactly
        // one block is still handled in memory.
        if (frames <= static_cast<std::int64_t>(block)) {
            equalise_whole(in_wav, out_wav, *preset_gains);
        } else {
            equalise_streamed(in_wav, out_wav, *preset_gains, block);
        }
        // Runs after either route has finished writing. On a mismatch the output has already been
        // removed by the time the failure is returned.
        if (auto mismatch = post_check(in_wav, out_wav)) return DspResult::failed(*mismatch);
        return DspResult::processed(sr);
    } catch (const std::exception& e) {
        return DspResult::failed(e.what());
    }
}

}  // namespace zv
