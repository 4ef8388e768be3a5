/*
 * Applies the closing dynamics either to one channel in memory or to a whole file in blocks. The
 * file path reads its input twice, because the limiter's drive depends on each channel's peak
 * after compression, which is known only once the whole channel has been compressed. Both passes
 * go through the same block helper, so the peaks found in the first fit the samples limited in the
 * second.
 */
#include "dsp/final_compress.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "dsp/dynamics.h"

namespace zv {

void final_compress_channel(std::span<float> x, const FinalCompression& settings) {
    compress_limit_clip_in_place(x, settings.threshold, settings.ratio, 0.95, 0.99f);
}

// Holds the same limiter and clip values as final_compress_channel; change both together, or the
// file and in-memory results diverge.
ClosingDynamics final_dynamics(const FinalCompression& settings) {
    return {settings.threshold, settings.ratio, 0.95, 0.99f};
}

namespace {

// The compressor's output over the current block of channel c.
void compress_block(const BlockWindows& w, int c, const ClosingDynamics& d, std::vector<float>& out) {
    const std::span<const float> window = w.window(c);
    // The channel's length is passed only once the window has reached the end of the recording.
    // Until then the largest size_t takes its place, so the end of a window is not taken for the
    // end of the channel.
    const std::size_t n = w.at_end() ? w.total_frames() : std::numeric_limits<std::size_t>::max();
    out.resize(w.block_frames());
    compress_framed_range(window.data(), w.window_start(), n, w.block_start(), w.block_start() + w.block_frames(),
                          d.threshold, d.ratio, out.data());
}

}  // namespace

StreamOutcome compress_and_limit_wav(const std::string& in_wav, const std::string& out_wav,
                                     const ClosingDynamics& d, std::size_t block) {
    StreamOutcome result;
    try {
        std::vector<float> peaks;
        std::vector<float> y;
        {
            // The margins on both sides give the compressor the neighbouring samples that its
            // frames need at a block's borders. The inner scope closes this reader before the
            // second pass opens the file again.
            BlockWindows w(block, COMPRESSOR_FRAME_REACH, COMPRESSOR_FRAME_REACH);
            if (!w.open(in_wav)) return {StreamOutcome::Failed, w.error(), 0};
            peaks.assign(static_cast<std::size_t>(w.channels()), 0.0f);
            bool any = false;
            while (w.next()) {
                any = any || w.block_frames() > 0;
                for (int c = 0; c < w.channels(); ++c) {
                    compress_block(w, c, d, y);
                    for (float v : y) peaks[static_cast<std::size_t>(c)] = std::max(peaks[static_cast<std::size_t>(c)], std::fabs(v));
                }
            }
            // The loop ends on a read error as well as at the end of the input, so the error is
            // checked before an input without frames is reported as empty. Both returns come
            // before the output is opened.
            if (!w.error().empty()) return {StreamOutcome::Failed, w.error(), 0};
            if (!any) return {StreamOutcome::Empty, {}, w.sample_rate()};
        }

        BlockWindows w(block, COMPRESSOR_FRAME_REACH, COMPRESSOR_FRAME_REACH);
        if (!w.open(in_wav)) return {StreamOutcome::Failed, w.error(), 0};
        BlockWriter writer;
        if (!writer.open(out_wav, w.sample_rate(), w.channels())) return {StreamOutcome::Failed, writer.error(), 0};
        while (w.next()) {
            writer.start(w.block_frames());
            for (int c = 0; c < w.channels(); ++c) {
                compress_block(w, c, d, y);
                const double peak = peaks[static_cast<std::size_t>(c)];
                // The peak is the whole channel's, so every block gets the same curve and no level
                // step appears at block borders. With limiter 0.95, a peak of 1.25 gives a drive
                // of 0.8, while a channel peaking at 0.9 skips the limiter.
                if (peak > d.limiter) {
                    tanh_in_place(y, static_cast<float>(1.0 / (peak + 1e-12)), static_cast<float>(d.limiter));
                }
                if (d.clip) clip_in_place(y, *d.clip);
                writer.put(c, y);
            }
            if (!writer.write()) return {StreamOutcome::Failed, writer.error(), 0};
        }
        if (!w.error().empty()) return {StreamOutcome::Failed, w.error(), 0};
        if (!writer.close()) return {StreamOutcome::Failed, writer.error(), 0};
        result = {StreamOutcome::Written, {}, w.sample_rate()};
    } catch (const std::exception& e) {
        result = {StreamOutcome::Failed, e.what(), 0};
    }
    return result;
}

}  // namespace zv
