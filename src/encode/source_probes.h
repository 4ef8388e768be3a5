// Three small probes of a source file: its bitrate and channel count as the
// command-line tool ffprobe reports them, and the RMS level of the whole file.
// None of them ever throws. They stand in for the analysis probes of the
// same names until those are in the tree; then this file goes.
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace zv::encode_probes {

/// The first audio stream's bitrate in kbit/s, clamped to 32..320; nothing
/// when ffprobe cannot tell.
std::optional<int> get_source_bitrate(const std::string& path);

/// 2 for two or more channels, otherwise 1 (also when ffprobe cannot tell).
int get_source_channels(const std::string& path);

/// The RMS of the file's mono mix, read in blocks, with its sample rate;
/// (0.0, nothing) when the file cannot be read.
std::pair<double, std::optional<int>> compute_rms_stream(const std::string& path,
                                                          std::size_t block_size = 65536);

}  // namespace zv::encode_probes
