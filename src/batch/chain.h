// The order of the processing chain, written once: the per-file pipeline and
// the test preview both run it.
#pragma once

#include <string>
#include <vector>

#include "batch/stages.h"

namespace zv {

/// Runs `source` through gain, noise reduction (when `settings.denoise`),
/// EQ, peak normalisation (when `settings.peak_normalize`) and final
/// compression, and gives the final WAV. Each stage's input is deleted once
/// its output exists, so a long recording keeps at most two of its
/// intermediate WAVs on disk; a stage that fails is logged and its input
/// goes on. Fails only when the gain stage fails (with its description) or
/// when the stop flag is set (cancelled); `context.record` then holds what
/// the stages learnt.
/// Each stage that runs is one pass over the audio for the work's progress
/// (platform/work_progress.h).
Result<std::string> run_chain(const std::string& source, const StageSettings& settings, StageContext& context);

/// How many stages run_chain runs with `settings`.
int chain_stage_count(const StageSettings& settings);

/// What each pass over the audio of one file's work costs, in the order the
/// passes run: the stages run_chain runs with `settings`, then finalisation's
/// finishing, encoding and read-back of the output (FINISHING_PASSES), the
/// encoding's cost by the output format. For the work's progress
/// (platform/work_progress.h), so that the share done follows the time spent.
std::vector<double> file_pass_costs(const StageSettings& settings);

}  // namespace zv
