/*
 * Finds the largest absolute sample over all channels in a first pass, then reads the file again,
 * multiplies the samples by the one gain this gives and writes them out. The output is opened only
 * after the first pass has ended without a read error and with at least one frame. Both passes
 * share the same buffer and block size.
 */
#include "dsp/peak_normalize.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <vector>

#include "dsp/block_stream.h"
#include "platform/sound_file.h"
#include "localisation/texts.h"

namespace zv {

DspResult peak_normalize_wav(const std::string& src_path, const std::string& dst_path, double target_peak,
                             std::size_t block, PeakNormalizeReport* report) {
    try {
        block = stream_block_size(block);
        // The peak over every channel first, then the scaled copy.
        float peak = 0.0f;
        std::size_t frames = 0;
        std::vector<float> buf;
        {
            SoundReader reader;
            if (!reader.open(src_path)) return DspResult::failed(reader.error());
            for (;;) {
                const std::size_t got = reader.read(buf, block);
                if (got == 0) break;
                frames += got;
                for (float v : buf) peak = std::max(peak, std::fabs(v));
            }
            // The loop ends on 0 frames at the end of the file and on a read failure alike;
            // unchecked, the peak of a partly read file would set the gain.
            if (!reader.error().empty()) return DspResult::failed(reader.error());
            if (frames == 0 || reader.channels() < 1) return DspResult::failed(text("log_empty_file"));
        }
        // A peak of 0.5 with a target of 0.99 gives 1.98; a peak of 0 takes gain 1 instead of
        // dividing by zero.
        const double gain = peak <= 0.0f ? 1.0 : target_peak / peak;
        const auto g = static_cast<float>(gain);
        SoundReader reader;
        SoundWriter writer;
        if (!reader.open(src_path)) return DspResult::failed(reader.error());
        if (!writer.open(dst_path, reader.sample_rate(), reader.channels())) return DspResult::failed(writer.error());
        for (;;) {
            const std::size_t got = reader.read(buf, block);
            if (got == 0) break;
            if (peak > 0.0f) {
                for (auto& v : buf) v = std::clamp(v * g, -1.0f, 1.0f);
            }
            writer.write(buf.data(), got);
        }
        if (!reader.error().empty()) return DspResult::failed(reader.error());
        writer.close();
        if (report) *report = {gain, peak <= 0.0f};
        if (peak <= 0.0f) return DspResult::note(text("log_peak_zero_copied"));
        return DspResult::note(text("log_peak_norm_gain", {{"gain", gain}}));
    } catch (const WriteFailure&) {
        throw;
    } catch (const std::exception& e) {
        return DspResult::failed(e.what());
    }
}

}  // namespace zv
