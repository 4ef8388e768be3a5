// The measurements of one recording and the processing plan made from them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zv {

/// The measurements of one sampled stretch of a recording.
struct Segment {
    double rms = 0.0;
    double peak = 0.0;
    double centroid = 0.0;        // Hz
    double low_freq_ratio = 0.0;  // share of spectral energy at or below 300 Hz
    double snr_db = 100.0;
    double clip_ratio = 0.0;
    int sr = 0;
    std::int64_t start_frame = 0;
    std::int64_t frames = 0;
};

/// The analysis of a whole recording: medians and maxima of its segments.
struct Metrics {
    double rms = 0.0;
    double peak = 0.0;
    double centroid = 0.0;
    double low_freq_ratio = 0.0;
    double snr_db = 0.0;
    double clip_ratio = 0.0;
    int sr = 0;
    std::vector<Segment> segments;
    double channel_diff_db = 0.0;  // left over right; positive: left louder
    bool stereo_mono = false;      // the first two channels carry the same signal
};

struct Suggested {
    std::string preset;  // canonical loudness preset name
    std::string eq;      // canonical EQ profile name (equals the plan's eq)
};

/// What to do with one recording.
struct Plan {
    bool apply_gain = true;
    std::string eq = "Isključeno";
    bool apply_denoise = false;
    bool peak_normalize = false;
    std::optional<Metrics> metrics;
    double confidence = 0.0;
    std::optional<Suggested> suggested;
};

}  // namespace zv
