// The numeric steps of the recording analysis, on plain arrays.
//
// scan_file reads a few segments of a file and hands each one, mixed down to
// mono, to measure_segment; these functions hold no state and read no files,
// so a test can call them with a handful of samples.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "analysis/metrics.h"
#include "dsp/median.h"

namespace zv {

// Constants of the measurement.
inline constexpr std::int64_t MIN_SEGMENT_FRAMES = 1024;
inline constexpr std::size_t SPECTRUM_MAX_POINTS = 4096;
inline constexpr int LOW_BAND_LIMIT_HZ = 300;      // inclusive
inline constexpr double CLIP_LEVEL = 0.99;         // inclusive
inline constexpr double NOISE_FLOOR_PERCENTILE = 5.0;
inline constexpr double NOISE_FLOOR_LIMIT = 1e-12;
inline constexpr double SILENT_FLOOR_SNR_DB = 100.0;
inline constexpr double CHANNEL_LEVEL_FLOOR = 1e-9;
inline constexpr double FAKE_STEREO_SECONDS = 5.0;
inline constexpr double FAKE_STEREO_RATIO = 0.005;
inline constexpr double FAKE_STEREO_MIN_ENERGY = 1e-9;

/// Frames per segment: min(scan_seconds * rate, max(1024, total / segments)),
/// with `segments` taken as at least 1 for the division.
std::int64_t segment_length(std::int64_t total, int segments, int scan_seconds, int rate);

/// Where the segments start: spread evenly so that the first begins at frame
/// 0 and the last ends at the end of the file (all at 0 when the file is
/// shorter than one segment). No starts for a count below 1.
std::vector<std::int64_t> segment_starts(std::int64_t total, int segments, std::int64_t length);

/// The per-frame mean of the channels of interleaved samples.
std::vector<float> mono_mix(const std::vector<float>& interleaved, int channels);

/// The SNR frame length in samples: 20 ms, truncated (0 below 50 Hz).
int snr_frame_length(int rate);

struct SpectralShape {
    double centroid = 0.0;        // Hz
    double low_freq_ratio = 0.0;  // share of |X|^2 at or below 300 Hz
};

/// Spectral centroid and bass share of the first min(n, 4096) samples under a
/// symmetric Hann window. Zero for a silent window.
SpectralShape spectral_shape(const float* x, std::size_t n, int rate);

/// The energies of the 20 ms frames (hop of half a frame) of x; a single
/// value, the mean square of x, when x is shorter than one frame.
/// `frame` must be at least 1.
std::vector<double> frame_energies(const float* x, std::size_t n, int frame);

/// 10*log10(mean square / noise floor), the floor being the 5th percentile of
/// the frame energies; 100 dB when the floor is exactly 0.
double segment_snr_db(const float* x, std::size_t n, int rate);

/// All measurements of one mono segment (start_frame left at 0).
/// `rate` must be at least 50 Hz.
Segment measure_segment(const float* x, std::size_t n, int rate);

/// Percentile with linear interpolation between neighbouring ranks;
/// `q` in 0..100, `values` not empty.
double percentile(std::vector<double> values, double q);

/// Root mean square of one channel of interleaved samples.
double channel_rms(const std::vector<float>& interleaved, int channels, int channel);

/// 20*log10(median(left) / median(right)), each floored at 1e-9.
double channel_diff_db(const std::vector<double>& left_rms, const std::vector<double>& right_rms);

/// True when the first two channels carry practically the same signal:
/// mean (l-r)^2 below 0.5 % of the mean channel energy, and that energy
/// above 1e-9. False for fewer than two channels or no frames.
bool looks_like_fake_stereo(const std::vector<float>& interleaved, int channels);

/// Aggregates segments into a record: medians of rms, centroid, bass share and
/// SNR, maxima of peak and clipping. `segments` must not be empty.
Metrics aggregate_segments(std::vector<Segment> segments, int rate);

}  // namespace zv
