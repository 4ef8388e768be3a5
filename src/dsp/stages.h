// The stages of the processing chain as the per-file pipeline and the
// preview run them. Each stage reads what it needs from the session (the
// configuration and the slider values, under `session.lock`) and reaches the
// window only through the port: its log lines, and the check boxes it reads.
//
// Every stage after the gain stage takes the current WAV and returns the WAV
// to continue with: a new temporary WAV of its own (created in the temp
// workspace and added to `cleanup` at once) on success, or the WAV it received
// on failure, after logging the failure. A stage that hands on its input has
// deleted its own temporary file and taken it off `cleanup`. A write that
// fails (a full disk) is no such failure: its WriteFailure ends the file.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "analysis/metrics.h"
#include "config/config.h"
#include "config/session.h"
#include "dsp/gain.h"
#include "platform/workspace.h"

namespace zv {

/// The gain stage: fills `tmp_wav_path` (an empty temporary WAV the caller
/// created and registered) from the source `path`. `preset_info` is the
/// selected loudness preset's record (an empty object when the name is not in
/// the table). Three cases, in order:
///  1. the preset has no `target_rms` (null or absent): target = the RMS
///     slider / 100 and max gain = the configuration's `max_gain` or 3.0,
///     whatever the plan says;
///  2. the plan's `apply_gain` is false: conversion only (gain 1.0);
///  3. otherwise the preset's target, and its `max_gain` (or the
///     configuration's `max_gain`, or 3.0 when the preset has no such key).
/// Throws GainError when the operation fails or a value is not a number.
GainResult _apply_gain_stage(Session& session, const std::string& path, const std::string& tmp_wav_path,
                             const Plan& plan, const Json& preset_info);

/// The EQ stage. Gains come from the configuration's `eq_presets` entry named
/// `eq_name` (none when it has no such entry). A clean, bright recording
/// (`snr_db` above 30 and `centroid` above 1800) gets "Neutralno" whatever was
/// asked. The repair profiles "Nerazumljiv govor" and "Ekstremno loše" use
/// fixed gains adjusted to `metrics` by compute_dynamic_eq, with fixed
/// mid/side gains. Profiles within `eq_gain_threshold` of flat are copied.
/// Logs "EQ applied" (for copies too) and returns the new WAV with the profile
/// name in effect; on failure logs it, continues with a copy of its input (or
/// the input itself when even the copy fails) and "Isključeno".
std::pair<std::string, std::string> _eq_stage(Session& session, ControlPort& port,
                                              const std::string& current_wav, CleanupList& cleanup,
                                              const std::string& eq_name,
                                              const std::optional<Metrics>& metrics,
                                              const std::string& path);

/// The denoise stage: when the noise-reduction check box is on, runs
/// adaptive_hybrid_denoise with the configuration's `denoise_mode` ("wiener"
/// when absent) and the noise slider / 100 as strength, and logs it (naming
/// the configured mode). With the box off (or no window to ask) it returns
/// `current_wav` without a word.
std::string _denoise_stage(Session& session, ControlPort& port, const std::string& current_wav,
                           CleanupList& cleanup, const std::string& path);

/// The peak stage: normalises to the peak slider / 100 and logs it.
std::string _peak_normalize_stage(Session& session, ControlPort& port, const std::string& current_wav,
                                  CleanupList& cleanup, const std::string& path);

/// The final compression stage, which always runs: compression chosen from a
/// one-second analysis of `current_wav`, soft limiter at 0.95, clip at 0.99.
/// An input without samples is handed on at once, without a log line (its
/// temporary file stays on `cleanup`).
std::string _final_compress_stage(Session& session, ControlPort& port, const std::string& current_wav,
                                  CleanupList& cleanup, const std::string& path);

}  // namespace zv
