// What the per-file pipeline learnt and decided on the way, kept with the
// file's result for the run's report (batch/html_report.h).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "analysis/metrics.h"
#include "batch/stage_settings.h"
#include "encode/level_trace.h"

namespace zv {

struct FileReportDetails {
    /// The source's level over time, from the gain stage's measuring pass.
    std::shared_ptr<const LevelCurve> source_levels;
    /// The plan's analysis, when the file could be analysed.
    std::optional<Metrics> metrics;
    double plan_confidence = 0.0;
    /// The loudness profile of the run (canonical name).
    std::string preset;
    /// What the chain ran with, once the plan was made.
    std::optional<StageSettings> settings;
    /// The EQ profile in effect and the gain the gain stage applied.
    std::string eq_in_effect;
    double gain = 1.0;
};

}  // namespace zv
