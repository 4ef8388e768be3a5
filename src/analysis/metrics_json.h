// Metrics records in the JSON form of analysis_cache.json.
#pragma once

#include "analysis/metrics.h"
#include "config/config.h"

namespace zv {

/// The record with its members in table order, segments included.
Json metrics_to_json(const Metrics& m);

/// Reads a record written by metrics_to_json or by an earlier version.
/// Missing `clip_ratio` and `channel_diff_db` read as 0.0, a missing
/// `stereo_mono` as false, missing `segments` as none, a segment's missing
/// `snr_db` as 100.0 and its other missing members as 0. Throws
/// std::runtime_error naming the member when `rms`, `peak`, `centroid`,
/// `low_freq_ratio` or `snr_db` is missing or not a number, or when a member
/// that is present has the wrong kind.
Metrics metrics_from_json(const Json& j);

/// True when every measurement of the record is a finite number (a record
/// that is not has no faithful JSON form).
bool metrics_are_finite(const Metrics& m);

}  // namespace zv
