// The last step of a file's processing: one gentle compression and limiting
// pass, then the output file in the chosen format.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "config/session.h"
#include "encode/space_needs.h"

namespace zv {

/// The output's format ("mp3", "wav" or "flac") and the MP3 bitrate limits.
struct OutputSettings {
    std::string format = "mp3";
    int max_bitrate = 320;
    int min_bitrate = 32;
    /// The MP3's sample rate in Hz; 0: the encoder's own choice for the
    /// source's rate. WAV and FLAC always keep the source's rate.
    int mp3_sample_rate = 0;
};

/// `selected_format` ("mp3" when absent or empty), `max_bitrate_limit` and
/// `min_bitrate_limit` of a configuration.
OutputSettings output_settings_from(const Config& cfg);

/// Finishes `final_wav` and writes it to `out_path` as `settings` ask: as MP3
/// at the source's probed bitrate (64 kbit/s when it could not be probed)
/// within the bitrate limits, mono unless the source was probed as having
/// two channels, with the ID3 tag of an MP3 source copied; as 16-bit WAV or
/// FLAC; or as AAC-LC M4B at the MP3's bitrate (the path's extension
/// replaced to match). Any other source's tags, cover and chapters are
/// written into every output in its own form. `path` is the queued
/// source, `eq_name` the canonical EQ profile in effect, `orig_bitrate` the
/// source's probed kbit/s and `detected_channels` its probed channel count
/// (nothing when probing failed). Logs through `port` and returns "Gotovo"
/// or "Greška" with the message; never throws for an encoding or writing
/// failure. The output only ever appears complete, and an earlier output at
/// `out_path` stays until the new one replaces it. A write that fails for
/// want of space names the folder and the space the file needs; a WAV past
/// 4 GiB is written as RF64, and the log says so.
/// It makes FINISHING_PASSES passes over the audio for the work's progress
/// (platform/work_progress.h): the finishing dynamics, the encoding and the
/// read-back of the output.
inline constexpr int FINISHING_PASSES = 3;
FileResult _finalize_and_encode(const OutputSettings& settings, ControlPort& port, const std::string& final_wav,
                                const std::string& out_path, const std::string& path,
                                const std::string& eq_name, double gain_applied, double rms_before,
                                std::optional<int> orig_bitrate, std::optional<int> detected_channels);

/// What a source of `frames` frames of `channels` channels at `sample_rate`
/// takes on the disk in the output format the session asks for, its MP3
/// bitrate following `orig_bitrate` as finalisation's does.
SpaceNeeds output_space_needs(const OutputSettings& settings, std::int64_t frames, int channels, int sample_rate,
                              const std::string& path, std::optional<int> orig_bitrate);

/// The MP3's bitrate: the source's (64 kbps when unknown) within the limits,
/// the minimum winning when they contradict each other.
int mp3_output_bitrate(std::optional<int> orig_bitrate, int max_limit, int min_limit);

/// The finishing pass on one channel: the compressor at 0.78 with ratio 3.5,
/// then the soft limiter at 0.96.
std::vector<float> _finishing_pass_channel(std::span<const float> channel);

}  // namespace zv
