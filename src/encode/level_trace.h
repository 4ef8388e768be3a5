// A recording's level over time, gathered from blocks the processing reads
// anyway (the gain stage's measuring pass over the source, the read-back of
// the output), for the run's report.
//
// The audio is cut into points of equal length; each point keeps the mean
// square of every sample of every channel, and the smallest and the largest
// sample. A point starts at a tenth of a second; whenever the points reach
// LEVEL_TRACE_MAX_POINTS, neighbours are merged pairwise and the point
// length doubles, so a ten-hour book keeps as little as a minute's talk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "encode/loudness.h"

namespace zv {

inline constexpr std::size_t LEVEL_TRACE_MAX_POINTS = 2048;
inline constexpr double LEVEL_TRACE_FIRST_POINT_SECONDS = 0.1;

/// What a trace gathered: the curve and the whole stream's figures.
struct LevelCurve {
    int sample_rate = 0;
    std::int64_t frames = 0;
    std::int64_t point_frames = 0;  // the frames each point covers (the last may cover fewer)
    std::vector<double> mean_square;  // per point, over every sample of every channel
    std::vector<float> low, high;     // the smallest and largest sample per point
    double rms_dbfs = 0.0;
    double sample_peak_dbfs = 0.0;
    double noise_floor_dbfs = 0.0;  // as LevelMeter measures it

    double seconds() const { return sample_rate > 0 ? static_cast<double>(frames) / sample_rate : 0.0; }
    double point_seconds() const { return sample_rate > 0 ? static_cast<double>(point_frames) / sample_rate : 0.0; }
    /// The RMS of point `i` in dBFS; silence gives `floor_db`.
    double rms_db_at(std::size_t i, double floor_db = -120.0) const;
};

class LevelTrace {
public:
    LevelTrace(int sample_rate, int channels);

    void add(const float* interleaved, std::size_t frames);
    LevelCurve curve() const;
    const LevelMeter& meter() const { return meter_; }

private:
    struct Point {
        double energy = 0.0;  // summed over the point's samples
        std::int64_t frames = 0;
        float low = 0.0f, high = 0.0f;
    };
    void merge_pairs();

    int sample_rate_;
    int channels_;
    std::int64_t point_frames_;
    std::vector<Point> points_;
    LevelMeter meter_;
};

}  // namespace zv
