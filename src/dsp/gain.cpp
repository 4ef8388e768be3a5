/*
 * Brings a source toward a target level in two reads: the first measures the RMS of the mono mix
 * and feeds the optional sink, the second applies one constant gain and shapes each channel block
 * by block. Without a target the second read is a plain conversion to 16-bit PCM. Failures inside
 * the measuring pass travel as a result without a sample rate, and the public function turns them
 * into GainError.
 */
#include "dsp/gain.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "dsp/block_stream.h"
#include "dsp/dynamics.h"
#include "platform/sound_file.h"
#include "localisation/texts.h"

namespace zv {

namespace {


// An absent sample_rate marks a failed pass, and only then does error matter. frames counts what
// was actually decoded, while stated_frames is the figure the reader reports.
struct RmsPass {
    double rms = 0.0;
    std::optional<int> sample_rate;
    std::int64_t frames = 0;
    std::int64_t stated_frames = 0;
    std::string error;
};

// The reader's failure to open, in the user's language where the log has a
// text for it.
std::string open_failure(const SoundReader& reader) {
    if (const auto& change = reader.rate_change())
        return text("log_mp3_rate_change", {{"first", change->first_rate},
                                            {"other", change->other_rate},
                                            {"at", change->at_seconds}});
    return reader.error();
}

// RMS of the mono mix (the mean of the channels of each frame). Any failure
// to open or read yields no sample rate, and the reader's description.
RmsPass measure_rms(const std::string& path, std::size_t block_size, const SourceBlockSink& on_source) {
    SoundReader reader;
    if (!reader.open(path) || reader.channels() < 1) return {.error = open_failure(reader)};
    const auto channels = static_cast<std::size_t>(reader.channels());
    const int rate = reader.sample_rate();
    std::vector<float> block;
    double sum = 0.0;
    std::size_t count = 0;
    ReadAhead ahead(reader, block_size);
    for (;;) {
        const std::size_t got = ahead.next(block);
        // Zero frames means either the end or a failed read; the error check after the loop tells
        // them apart, so a partial sum is not returned as a measurement.
        if (got == 0) break;
        if (on_source) on_source(block.data(), got, static_cast<int>(channels), rate);
        // Channels are averaged before squaring, so a stereo frame of 0.6 and 0.2 adds 0.16, while
        // 0.5 and -0.5 cancel and add nothing.
        for (std::size_t f = 0; f < got; ++f) {
            double mix = 0.0;
            for (std::size_t c = 0; c < channels; ++c) mix += block[f * channels + c];
            mix /= static_cast<double>(channels);
            sum += mix * mix;
        }
        count += got;
    }
    if (!ahead.error().empty()) return {.error = ahead.error()};
    return {count > 0 ? std::sqrt(sum / static_cast<double>(count)) : 0.0, reader.sample_rate(),
            static_cast<std::int64_t>(count), reader.frames(), {}};
}

}  // namespace

// The order matters: the compressor sees the gained signal, and the clip comes last to bound the
// result. Since tanh stays within 1, the clip only touches samples that leave the compressor above
// about 2.6 in magnitude.
void shape_gained_block(std::span<float> channel) {
    simple_rms_compressor_in_place(channel, 0.85, 3.0);
    tanh_in_place(channel, 1.02f);
    clip_in_place(channel, 0.99f);
}

GainResult apply_gain_stream_to_wav(const std::string& src_path, const std::string& dst_wav,
                                    std::optional<double> target_rms, double max_gain,
                                    std::size_t block_size, const SourceBlockSink& on_source) {
    if (block_size == 0) block_size = 65536;
    const RmsPass pass = measure_rms(src_path, block_size, on_source);
    // The reader's own words say which file and why (a joined MP3 whose
    // parts differ in rate, a path the system refuses).
    if (!pass.sample_rate)
        throw GainError(pass.error.empty() ? text("log_gain_rms_unreadable")
                                           : text("log_gain_rms_unreadable") + " (" + pass.error + ")");

    if (!target_rms) {
        std::string error;
        const std::optional<int> rate = copy_as_pcm16(src_path, dst_wav, PcmContainer::Wav, &error);
        if (!rate) throw GainError(error);
        return {pass.rms, 1.0, *rate, pass.frames, pass.stated_frames};
    }

    // With a target of 0.18 and a cap of 3.0, an RMS of 0.09 gives 2.0, 0.03 would need 6.0 and
    // gets 3.0, and 0.36 gives 0.5. An RMS of zero keeps the gain at 1.0 instead of taking the
    // cap, and the 1e-9 floor keeps the quotient finite for tiny levels.
    const double gain =
        pass.rms <= 0.0 ? 1.0 : std::min(*target_rms / std::max(pass.rms, 1e-9), max_gain);

    SoundReader reader;
    if (!reader.open(src_path)) throw GainError(reader.error());
    SoundWriter writer;
    if (!writer.open(dst_wav, reader.sample_rate(), reader.channels())) throw GainError(writer.error());
    const auto channels = static_cast<std::size_t>(reader.channels());
    std::vector<float> block;
    std::vector<float> channel;
    // The source decodes a block ahead while this one is shaped.
    ReadAhead ahead(reader, block_size);
    for (;;) {
        const std::size_t got = ahead.next(block);
        if (got == 0) break;
        for (auto& v : block) v = static_cast<float>(v * gain);
        // A block may hold fewer frames than requested, so the working channel follows its actual
        // length. Each channel is copied out of the interleaved block, shaped as contiguous
        // samples and put back in its place.
        channel.resize(got);
        for (std::size_t c = 0; c < channels; ++c) {
            for (std::size_t f = 0; f < got; ++f) channel[f] = block[f * channels + c];
            shape_gained_block(channel);
            for (std::size_t f = 0; f < got; ++f) block[f * channels + c] = channel[f];
        }
        writer.write(block.data(), got);
    }
    if (!ahead.error().empty()) throw GainError(ahead.error());
    writer.close();
    return {pass.rms, gain, reader.sample_rate(), pass.frames, pass.stated_frames};
}

}  // namespace zv
