// The stages of the processing chain. Every stage has one shape:
//
//     Result<std::string> stage(const std::string& input_wav,
//                               const StageSettings& settings,
//                               StageContext& context);
//
// It reads `input_wav`, writes a new temporary WAV of its own (registered in
// the context's workspace list from its creation) and gives that WAV's path,
// or a failure whose message is the log line that says so; it never throws.
// A stage that fails has deleted its own temporary WAV; the chain
// (batch/chain.h) logs the failure and goes on with the stage's input. A
// stage that finds nothing to do gives its input back. A stop request ends a
// stage with a cancelled failure.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "batch/stage_settings.h"
#include "encode/level_trace.h"
#include "platform/result.h"
#include "platform/workspace.h"

namespace zv {

/// What the stages learn on the way that finalisation reports.
struct ChainRecord {
    double rms_before = 0.0;  // the source's RMS before the gain stage
    double gain = 1.0;        // the gain the gain stage applied
    std::int64_t frames = 0;  // the source's length: every WAV of the chain holds as many
    std::string eq_in_effect = "Isključeno";
    /// For the report when the source decoded shorter than its header
    /// states (a download cut off): what was decoded of what.
    std::string short_source_note;
    /// The source's level over time, gathered by the gain stage's measuring pass.
    std::shared_ptr<const LevelCurve> source_levels;
    /// The audio-book finishing's longest pause in seconds; negative when it
    /// did not run.
    double longest_pause_s = -1.0;
};

/// What a stage works in: the file's workspace list, the log, the stop flag.
struct StageContext {
    CleanupList& workspace;
    std::function<void(const std::string&)> log;
    /// Set when the work should stop at the next block; may be null.
    const std::atomic<bool>* stop = nullptr;
    /// The recording the chain works on, named in the log lines.
    std::string source;
    ChainRecord record;

    bool stop_requested() const { return stop != nullptr && stop->load(); }
};

using StageResult = Result<std::string>;

/// The gain stage: `input` is the source recording (MP3, WAV or the
/// preview's FLAC clip), brought towards `gain_target_rms` (converted
/// unchanged without one). Records the RMS before and the gain applied. Its
/// failure message is the bare description: the caller ends the file with it.
StageResult _apply_gain_stage(const std::string& input, const StageSettings& settings, StageContext& context);

/// Noise reduction with `denoise_mode` and `denoise_strength`; the hybrid
/// mode chooses its methods from a one-second measurement of the input.
StageResult _denoise_stage(const std::string& input_wav, const StageSettings& settings, StageContext& context);

/// The three-band equaliser with `eq_gains` (copied unchanged when flat).
/// Records the profile in effect.
StageResult _eq_stage(const std::string& input_wav, const StageSettings& settings, StageContext& context);

/// Peak normalisation to `peak_target`.
StageResult _peak_normalize_stage(const std::string& input_wav, const StageSettings& settings,
                                  StageContext& context);

/// The audio-book profile's finishing with `audiobook`: quiet pauses, the
/// level at its target, true peaks under the ceiling.
StageResult _audiobook_finish_stage(const std::string& input_wav, const StageSettings& settings,
                                    StageContext& context);

/// The final compression, which always runs: its strength chosen from a
/// one-second measurement of the input, soft limiter at 0.95, clip at 0.99.
/// An input without samples is handed on as it is, without a log line.
StageResult _final_compress_stage(const std::string& input_wav, const StageSettings& settings,
                                  StageContext& context);

}  // namespace zv
