// Measuring a recording from a few segments spread over it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "analysis/metrics.h"
#include "config/config.h"
#include "platform/sound_file.h"

namespace zv {

/// Measures `path` (answered from the analysis cache while the file is
/// unchanged). Without `cfg` the configuration is loaded from config.json.
/// `scan_seconds` bounds the length of each segment; the segment count is
/// `analysis_segments` of the configuration's analysis block (3 when absent).
/// Reads only the segments (each after a short decoder pre-roll) and the
/// first 5 seconds of the file. Gives nothing when the file cannot be
/// analysed, and for a current cache entry that has no usable record.
/// Never throws.
std::optional<Metrics> scan_file(const std::string& path, int scan_seconds = 6,
                                 const Config* cfg = nullptr);

/// As scan_file, except that a current cache entry whose record lacks one of
/// the required measurements (or holds one of the wrong kind) throws
/// std::runtime_error describing it instead of giving nothing. The plan uses
/// it, so that such a file ends with an error rather than a default plan.
std::optional<Metrics> scan_file_strict(const std::string& path, int scan_seconds, const Config* cfg);

/// Measures the file itself, without the cache: the segments, the channel
/// balance and the fake-stereo test. The chain measures its own workspace
/// WAVs this way, so that temporary files never enter the cache. Nothing when
/// the file cannot be measured. Never throws for an unreadable file.
std::optional<Metrics> measure_file(const std::string& path, int scan_seconds, int segment_count);

/// Frames decoded and dropped before a segment: an MP3 decoder that seeks
/// into the middle of a stream gives silence until its bit reservoir has
/// refilled, which would otherwise open the segment with a gap.
inline constexpr std::int64_t SEEK_PREROLL_FRAMES = 16384;

/// Reads up to `frames` frames from frame `start` of an open file into `out`
/// (interleaved), decoding a short pre-roll first so that the samples equal
/// those of a decode of the whole file. Gives the number of frames read, or
/// nothing when the file cannot seek.
std::optional<std::size_t> read_segment(SoundReader& reader, std::int64_t start, std::int64_t frames,
                                        std::vector<float>& out);

}  // namespace zv
