#include "encode/lame_layout.h"

#include "localisation/texts.h"

namespace zv {

namespace {

// LAME's own delay in front of the audio, and the least padding it puts
// behind it, in samples at the output rate.
constexpr std::int64_t ENCODER_DELAY = 576;
constexpr std::int64_t LEAST_END_PADDING = 576;
// Input samples the resampler holds back at the end of the audio, and the
// output samples LAME counts for the resampler's own delay.
constexpr std::int64_t RESAMPLER_LOOKAHEAD = 16;
constexpr double RESAMPLER_DELAY = 16.0;
// The Info frame holds the frame header and side information, then 156
// bytes of its own; LAME leaves it out when a frame is too short for that
// or longer than 2880 bytes.
constexpr int INFO_BYTES = 156;
constexpr int LONGEST_INFO_FRAME = 2880;

// LAME resamples only when the rates differ by more than 0.05 %.
bool resamples(int in_rate, int out_rate) {
    const int low = static_cast<int>(static_cast<float>(out_rate) * 0.9995f);
    const int high = static_cast<int>(static_cast<float>(out_rate) * 1.0005f);
    return in_rate < low || high < in_rate;
}

// Output samples LAME has taken in once the whole input is in. The
// resampler makes output sample k from the input around k × in / out and
// waits for 16 samples beyond it, so the last 16 input samples only reach
// the encoder with the zeros of the flush, which the frame count leaves out.
std::int64_t samples_before_flush(const LameLayout& layout, std::int64_t frames) {
    if (!resamples(layout.in_rate, layout.out_rate)) return frames;
    if (frames <= RESAMPLER_LOOKAHEAD) return 0;
    const std::int64_t span = (frames - RESAMPLER_LOOKAHEAD) * layout.out_rate;
    return (span + layout.in_rate - 1) / layout.in_rate;
}

}  // namespace

LamePtr configured_lame(int bitrate, int in_rate, int channels, std::string* error, std::optional<int> out_rate) {
    LamePtr gf(lame_init());
    if (!gf) {
        if (error) *error = text("log_lame_start_failed");
        return nullptr;
    }
    // Constant bitrate, so that every frame has the length the layout gives.
    lame_set_VBR(gf.get(), vbr_off);
    lame_set_brate(gf.get(), bitrate);
    lame_set_in_samplerate(gf.get(), in_rate);
    lame_set_quality(gf.get(), 2);
    lame_set_num_channels(gf.get(), channels);
    if (out_rate) lame_set_out_samplerate(gf.get(), *out_rate);
    if (lame_init_params(gf.get()) < 0) {
        if (error)
            *error = text("log_lame_settings_refused", {{"br", bitrate}, {"sr", in_rate}});
        return nullptr;
    }
    return gf;
}

LameLayout lame_layout(const lame_global_flags* configured) {
    // The getters take a non-const pointer but change nothing.
    auto* gf = const_cast<lame_global_flags*>(configured);
    LameLayout layout;
    layout.bitrate = lame_get_brate(gf);
    layout.in_rate = lame_get_in_samplerate(gf);
    layout.out_rate = lame_get_out_samplerate(gf);
    layout.frame_samples = lame_get_framesize(gf);
    // Bytes per frame: samples per frame / 8 bits × bits per second / rate.
    const std::int64_t scaled = std::int64_t{layout.frame_samples} * 125 * layout.bitrate;
    layout.frame_bytes = static_cast<int>(scaled / layout.out_rate);
    layout.padding_remainder = static_cast<int>(scaled % layout.out_rate);
    // Frame header and side information: 4 + 17 or 4 + 32 bytes in MPEG-1,
    // 4 + 9 or 4 + 17 in MPEG-2, for one or two channels.
    const bool mono = lame_get_mode(gf) == MONO;
    const int side_info = layout.frame_samples == 1152 ? (mono ? 21 : 36) : (mono ? 13 : 21);
    const bool info_fits = layout.frame_bytes >= side_info + INFO_BYTES && layout.frame_bytes <= LONGEST_INFO_FRAME;
    layout.info_frame_bytes = lame_get_bWriteVbrTag(gf) && info_fits ? layout.frame_bytes : 0;
    return layout;
}

std::optional<LameLayout> lame_layout_for(int bitrate, int in_rate, int channels, std::optional<int> out_rate) {
    LamePtr gf = configured_lame(bitrate, in_rate, channels, nullptr, out_rate);
    if (!gf) return std::nullopt;
    return lame_layout(gf.get());
}

std::int64_t lame_output_bytes(const LameLayout& layout, std::int64_t frames) {
    const std::int64_t spf = layout.frame_samples;
    // The flush pads the delayed audio to whole frames, with at least 576
    // samples of padding.
    std::int64_t samples = ENCODER_DELAY + samples_before_flush(layout, frames);
    if (resamples(layout.in_rate, layout.out_rate))
        samples += static_cast<std::int64_t>(RESAMPLER_DELAY / (static_cast<double>(layout.in_rate) / layout.out_rate));
    std::int64_t padding = spf - samples % spf;
    if (padding < LEAST_END_PADDING) padding += spf;
    const std::int64_t audio_frames = (samples + padding) / spf;
    // The padding byte goes to every frame that brings the running remainder
    // past a whole byte; the first frame never has one.
    const std::int64_t padded =
        audio_frames > 0 ? ((audio_frames - 1) * layout.padding_remainder + layout.out_rate - 1) / layout.out_rate : 0;
    return layout.info_frame_bytes + audio_frames * layout.frame_bytes + padded;
}

std::int64_t lame_fixed_overhead(const LameLayout& layout) {
    const int longest_frame = layout.frame_bytes + (layout.padding_remainder > 0 ? 1 : 0);
    return layout.info_frame_bytes + 2 * std::int64_t{longest_frame};
}

}  // namespace zv
