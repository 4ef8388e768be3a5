// Three small probes of a source file: its bitrate and channel count as the
// command-line tool ffprobe reports them, and the RMS level of the whole file.
// Without ffprobe (most Windows machines lack it) or when it fails, bitrate
// and channels are read in-process: a stereo recording stays stereo.
// None of them ever throws.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zv {

/// The first audio stream's bitrate in kbit/s: ffprobe's bits per second,
/// truncated, floor-divided by 1000 and clamped to 32..320. A stream that
/// states none (FLAC, Opus) is rated by its PCM bitrate when lossless, else
/// by its container's. The in-process reading when ffprobe is missing,
/// fails or prints no number; nothing when neither can tell.
std::optional<int> get_source_bitrate(const std::string& path);

/// 2 for two or more channels, otherwise 1 (also when neither ffprobe nor
/// the in-process reading can tell).
int get_source_channels(const std::string& path);

/// The in-process readings behind the two probes: the bitrate in kbit/s
/// (an MP3's from its frame headers, a PCM file's from its format), floored
/// to whole kbit/s and clamped to 32..320; and the channel count.
std::optional<int> read_source_bitrate(const std::string& path);
std::optional<int> read_source_channels(const std::string& path);

/// The RMS of the file's mono mix, read in blocks of `block_size` frames, with
/// its sample rate; 0.0 with the rate for a file without frames, and
/// (0.0, nothing) when the file cannot be read.
std::pair<double, std::optional<int>> compute_rms_stream(const std::string& path,
                                                          std::size_t block_size = 65536);

/// The ffprobe command line asking for `entry` ("bit_rate", "channels") of
/// the first audio stream of `path`. A relative path is given as "./path", so
/// that a name beginning with "-" or a "protocol:" prefix is read as a file.
std::vector<std::string> ffprobe_stream_entry_command(const std::string& entry, const std::string& path);

/// Parsing of ffprobe's output, for the probes and their tests.
std::optional<int> parse_bitrate_kbps(const std::string& output);
int parse_channel_count(const std::string& output);

}  // namespace zv
