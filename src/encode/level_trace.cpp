/*
 * Sums a stream's blocks into a table of energy and extremes, and hands the same blocks to a
 * LevelMeter for the whole-stream figures. Blocks may have any size: add fills the last point to
 * its full length before it opens another, and merge_pairs makes room when the table is full.
 * curve() divides the sums into means and changes nothing, so it can be taken midway.
 */
#include "encode/level_trace.h"

#include <algorithm>
#include <cmath>

namespace zv {

double LevelCurve::rms_db_at(std::size_t i, double floor_db) const {
    const double ms = i < mean_square.size() ? mean_square[i] : 0.0;
    return ms > 0.0 ? std::max(floor_db, 10.0 * std::log10(ms)) : floor_db;
}

// At 44100 Hz a point starts as 4410 frames. The length is kept at 1 or more because add could
// never advance through points of zero frames.
LevelTrace::LevelTrace(int sample_rate, int channels)
    : sample_rate_(std::max(sample_rate, 1)),
      channels_(std::max(channels, 1)),
      point_frames_(std::max<std::int64_t>(1, std::llround(LEVEL_TRACE_FIRST_POINT_SECONDS * sample_rate_))),
      meter_(sample_rate_, channels_) {
    points_.reserve(LEVEL_TRACE_MAX_POINTS);
}

void LevelTrace::add(const float* interleaved, std::size_t frames) {
    meter_.add(interleaved, frames);
    std::size_t i = 0;
    while (i < frames) {
        if (points_.empty() || points_.back().frames == point_frames_) {
            // At a tenth of a second per point the first merge comes after 204.8 s: 2048 points
            // become 1024 of 0.2 s each.
            if (points_.size() == LEVEL_TRACE_MAX_POINTS) merge_pairs();
            // After a merge the last point may have room again.
            if (points_.empty() || points_.back().frames == point_frames_) points_.push_back({});
        }
        Point& p = points_.back();
        const std::size_t take =
            std::min<std::size_t>(frames - i, static_cast<std::size_t>(point_frames_ - p.frames));
        const float* s = interleaved + i * channels_;
        const std::size_t n = take * static_cast<std::size_t>(channels_);
        // Starting from a real sample, not from 0, keeps a point whose samples are all positive
        // from reporting a low of 0.
        if (p.frames == 0) p.low = p.high = s[0];
        double energy = 0.0;
        float low = p.low, high = p.high;
        for (std::size_t k = 0; k < n; ++k) {
            const float v = s[k];
            energy += static_cast<double>(v) * v;
            low = std::min(low, v);
            high = std::max(high, v);
        }
        p.energy += energy;
        p.low = low;
        p.high = high;
        p.frames += static_cast<std::int64_t>(take);
        i += take;
    }
}

// Neighbours become one point of twice the length; an odd last point stays
// alone, now half full.
void LevelTrace::merge_pairs() {
    std::vector<Point> merged;
    merged.reserve(LEVEL_TRACE_MAX_POINTS);
    for (std::size_t i = 0; i < points_.size(); i += 2) {
        Point p = points_[i];
        if (i + 1 < points_.size()) {
            const Point& q = points_[i + 1];
            p.energy += q.energy;
            p.frames += q.frames;
            p.low = std::min(p.low, q.low);
            p.high = std::max(p.high, q.high);
        }
        merged.push_back(p);
    }
    points_ = std::move(merged);
    point_frames_ *= 2;
}

LevelCurve LevelTrace::curve() const {
    LevelCurve c;
    c.sample_rate = sample_rate_;
    c.frames = static_cast<std::int64_t>(meter_.frames());
    c.point_frames = point_frames_;
    for (const Point& p : points_) {
        // Energy is summed over every channel but frames are counted once, hence the factor: 100
        // stereo frames of 0.5 give 50 / 200 = 0.25, about -6 dB.
        c.mean_square.push_back(p.frames > 0 ? p.energy / (static_cast<double>(p.frames) * channels_) : 0.0);
        c.low.push_back(p.low);
        c.high.push_back(p.high);
    }
    c.rms_dbfs = meter_.rms_dbfs();
    c.sample_peak_dbfs = meter_.sample_peak_dbfs();
    c.noise_floor_dbfs = meter_.noise_floor_dbfs();
    return c;
}

}  // namespace zv
