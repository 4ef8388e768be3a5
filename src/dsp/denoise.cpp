/*
 * Runs noise filters from one WAV file to another, one channel at a time, and falls back to
 * another method when one fails. The single-method functions read the header first, set up
 * per-channel state from it and hand callbacks to stream_channels, which does the reading, the
 * writing and the error checks. The spectral and median methods take one pass over the file. The
 * Wiener filter takes two, because its noise estimate must cover the whole channel before the
 * first sample is filtered. During streaming a WriteFailure leaves as an exception, while other
 * standard exceptions become failed results.
 */
#include "dsp/denoise.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "dsp/adaptive_denoise.h"
#include "dsp/block_stream.h"
#include "dsp/spectral_denoise.h"
#include "dsp/wiener.h"
#include "platform/sound_file.h"
#include "localisation/texts.h"

namespace zv {

namespace {

// Where a block's output comes from: channel c of the current window of
// `w`, written to `out` (the block's frames).
using BlockFilter = std::function<void(const BlockWindows& w, int c, float* out)>;
using BlockPass = std::function<void(const BlockWindows& w, int c)>;

// The channel's length while the window has not reached its end yet: far
// beyond anything the filters look at.
std::size_t known_length(const BlockWindows& w) {
    return w.at_end() ? w.total_frames() : std::numeric_limits<std::size_t>::max();
}

// Streams `in_wav` into `out_wav` block by block, each channel on its own:
// an optional first pass over the whole file (`measure`), then `filter`.
// Blocks are seen with `margin` frames on either side.
DspResult stream_channels(const std::string& in_wav, const std::string& out_wav, std::size_t block,
                          std::size_t margin, const BlockPass& measure, const BlockFilter& filter) {
    try {
        // An empty callback skips this pass. Otherwise it runs to the end of the file before any
        // output is opened, so `filter` may rely on totals gathered over the whole channel.
        if (measure) {
            BlockWindows w(block, margin, margin);
            if (!w.open(in_wav)) return DspResult::failed(w.error());
            if (w.header_frames() <= 0) return DspResult::failed(text("log_empty_file"));
            while (w.next()) {
                for (int c = 0; c < w.channels(); ++c) measure(w, c);
            }
            // The loop ends on a read error as well as at the end of the file, so the error text
            // has to be checked before the totals are used.
            if (!w.error().empty()) return DspResult::failed(w.error());
        }
        BlockWindows w(block, margin, margin);
        if (!w.open(in_wav)) return DspResult::failed(w.error());
        if (w.header_frames() <= 0) return DspResult::failed(text("log_empty_file"));
        BlockWriter writer;
        if (!writer.open(out_wav, w.sample_rate(), w.channels())) return DspResult::failed(writer.error());
        std::vector<float> y;
        while (w.next()) {
            writer.start(w.block_frames());
            // The buffer follows the length of each block, so put() hands over exactly the frames
            // that start() announced, also when the last block is shorter.
            y.resize(w.block_frames());
            for (int c = 0; c < w.channels(); ++c) {
                filter(w, c, y.data());
                writer.put(c, y);
            }
            writer.write();
        }
        if (!w.error().empty()) return DspResult::failed(w.error());
        // The callers set up their filters with the header's frame count (the spectral streams'
        // length, the Wiener divisor), so a file that delivers another number of frames is
        // reported as a failure.
        if (static_cast<std::int64_t>(w.total_frames()) != w.header_frames())
            return DspResult::failed(text("log_file_shorter_than_header"));
        writer.close();
        return DspResult::processed(w.sample_rate());
    } catch (const WriteFailure&) {
        // Rethrown so that a WriteFailure reaches the caller as an exception instead of being
        // turned into a failed result by the handler below.
        throw;
    } catch (const std::exception& e) {
        return DspResult::failed(e.what());
    }
}

struct Length {
    int channels = 0;
    int sample_rate = 0;
    std::size_t frames = 0;
};

// The channels, rate and length the header of `path` states.
std::optional<Length> header_of(const std::string& path, std::string& error) {
    SoundReader probe;
    if (!probe.open(path)) {
        error = probe.error();
        return std::nullopt;
    }
    // A negative frame count is raised to 0 before the cast, since -1 as a size_t would become an
    // enormous length.
    return Length{probe.channels(), probe.sample_rate(), static_cast<std::size_t>(std::max<std::int64_t>(0, probe.frames()))};
}

DspResult spectral_stream(const std::string& in_wav, const std::string& out_wav, SpectralStream::Method method,
                          double strength, std::size_t n_fft, std::size_t hop, std::size_t block) {
    std::string error;
    const auto head = header_of(in_wav, error);
    if (!head) return DspResult::failed(error);
    try {
        // One stream per channel, all built with the same arguments. They are created inside the
        // try block, so an exception from a constructor also ends as a failed result.
        std::vector<std::unique_ptr<SpectralStream>> streams;
        for (int c = 0; c < head->channels; ++c) {
            streams.push_back(std::make_unique<SpectralStream>(method, head->frames, strength, n_fft, hop));
        }
        // Blocks must start on the hop grid.
        block = stream_block_size(block);
        // Rounds up to the next multiple of the hop: with hop 256, a block of 1000 becomes (3 + 1)
        // * 256 = 1024. A hop of 0 skips the step and with it the division.
        if (hop > 0 && block % hop != 0) block = (block / hop + 1) * hop;
        // The first stream's margin serves for all of them because their settings are equal. The
        // check for an empty list covers a header that states no channels.
        const std::size_t margin = streams.empty() ? 0 : streams.front()->margin();
        return stream_channels(in_wav, out_wav, block, margin, nullptr, [&](const BlockWindows& w, int c, float* out) {
            streams[static_cast<std::size_t>(c)]->process(w.window(c), w.window_start(), w.block_start(),
                                                          w.block_start() + w.block_frames(), out);
        });
    } catch (const WriteFailure&) {
        throw;
    } catch (const std::exception& e) {
        return DspResult::failed(e.what());
    }
}

}  // namespace

DspResult spectral_gating_denoise(const std::string& in_wav, const std::string& out_wav, double strength,
                                  std::size_t n_fft, std::size_t hop, std::size_t block) {
    return spectral_stream(in_wav, out_wav, SpectralStream::Method::Gate, strength, n_fft, hop, block);
}

DspResult simple_wiener_denoise(const std::string& in_wav, const std::string& out_wav, double strength,
                                std::size_t block) {
    std::string error;
    const auto head = header_of(in_wav, error);
    if (!head) return DspResult::failed(error);
    const std::size_t k = wiener_window(head->sample_rate);
    // One running sum per channel, shared by both callbacks: the first pass adds each block's
    // variances to it, the second only reads it.
    std::vector<double> noise(static_cast<std::size_t>(std::max(head->channels, 0)), 0.0);
    return stream_channels(
        in_wav, out_wav, block, k + 1,
        [&](const BlockWindows& w, int c) {
            wiener_add_variances(w.window(c), w.window_start(), known_length(w), w.block_start(),
                                 w.block_start() + w.block_frames(), k, noise[static_cast<std::size_t>(c)]);
        },
        [&](const BlockWindows& w, int c, float* out) {
            // The sum becomes a mean over the channel's frames. An empty input is turned away in
            // stream_channels before this division is reached.
            const double estimate = noise[static_cast<std::size_t>(c)] / static_cast<double>(head->frames);
            wiener_filter_range(w.window(c), w.window_start(), known_length(w), w.block_start(),
                                w.block_start() + w.block_frames(), k, estimate, strength, out);
        });
}

DspResult median_spectrogram_denoise(const std::string& in_wav, const std::string& out_wav, double strength,
                                     std::size_t n_fft, std::size_t hop, std::size_t block) {
    return spectral_stream(in_wav, out_wav, SpectralStream::Method::Median, strength, n_fft, hop, block);
}

DspResult adaptive_hybrid_denoise(const std::string& in_wav, const std::string& out_wav, const std::string& mode,
                                  double strength, std::optional<double> snr_db) {
    std::vector<std::string> order;
    if (mode == "hybrid") {
        // The limit is strict: exactly 15 dB, like a missing analysis, takes the Wiener-first
        // order.
        if (snr_db && *snr_db < 15.0) {
            order = {"spectral", "median", "wiener"};
        } else {
            order = {"wiener", "spectral", "median"};
        }
    } else {
        // The fixed list follows whatever the mode is, so "median" gives median, wiener, spectral,
        // median, and an unknown name still leads on to the three methods.
        order = {mode, "wiener", "spectral", "median"};
    }

    std::string last_error;
    // Each attempt starts again from `in_wav` and writes to the same `out_wav`. Only failed
    // results move the loop on; a WriteFailure thrown by a method ends it.
    for (const auto& method : order) {
        DspResult r;
        if (method == "wiener") {
            r = simple_wiener_denoise(in_wav, out_wav, strength);
        } else if (method == "spectral") {
            r = spectral_gating_denoise(in_wav, out_wav, strength);
        } else if (method == "median") {
            r = median_spectrogram_denoise(in_wav, out_wav, strength);
        } else if (method == "adaptive") {
            r = adaptive_denoise(in_wav, out_wav, strength);
        } else {
            r = DspResult::failed("unknown mode");
        }
        if (r.ok) return r;
        // Each failure replaces the one before, so the caller sees the description of the last
        // method tried. If that one is empty, the general text is returned.
        last_error = r.message;
    }
    return DspResult::failed(last_error.empty() ? text("log_denoise_none_worked") : last_error);
}

}  // namespace zv
