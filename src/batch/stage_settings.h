// What one file's chain of stages runs with: one plain value, derived once
// per file from the run's settings snapshot and the file's plan. A value can
// be followed from config.json to the sample loops through this struct, and
// a stage needs neither the session nor the window to run.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "analysis/metrics.h"
#include "dsp/audiobook_finish.h"
#include "config/config.h"
#include "dsp/equaliser.h"
#include "dsp/final_compress.h"
#include "encode/finalize.h"
#include "encode/loudness.h"
#include "platform/result.h"

namespace zv {

struct StageSettings {
    // Gain: the RMS level the source is brought towards and the largest gain
    // allowed; without a target the source is converted unchanged.
    std::optional<double> gain_target_rms;
    double max_gain = 3.0;

    // Noise reduction: runs when the plan asks for it and the user's box is on.
    bool denoise = false;
    std::string denoise_mode = "wiener";
    double denoise_strength = 0.5;  // 0..1

    // Equaliser: the profile in effect and its gains (none when the profile
    // table lacks it; the repair profiles already adapted to the analysis),
    // and the flatness below which the file is copied unchanged.
    std::string eq_name = "Isključeno";
    std::optional<EqGains> eq_gains;
    double eq_gain_threshold = 0.06;

    // Peak normalisation: runs when the plan or the user's box asks for it.
    bool peak_normalize = false;
    double peak_target = 0.99;

    // The segment count of the quick measurements the chain makes of its own
    // WAVs (final compression, the hybrid denoiser's choice).
    int analysis_segments = 5;

    // The audio-book profile's finishing (quiet pauses, the level, true
    // peaks), last in the chain; none for the other profiles.
    std::optional<AudiobookTargets> audiobook;

    OutputSettings output;
};

/// The canonical name of the audio-book profile.
inline constexpr const char* PRESET_AUDIOBOOK = "Audio-knjiga";

/// The adaptive noise reduction's strength for the audio-book profile from
/// the estimated noise floor: more noise, more reduction, from 0.3 (-9 dB
/// at most) at 6 dB under the limit up to 1 (-30 dB) 24 dB above it.
double audiobook_denoise_strength(double floor_db, double limit_db);

/// The figures of the audio-book finishing's second pass, and what changed,
/// in words for the log.
struct AudiobookCorrection {
    AudiobookTargets targets;
    std::vector<std::string> changes;
};

/// What a second pass changes when the written output (`measured`) missed a
/// limit: the RMS target moved by the RMS's distance from the target (kept a
/// decibel inside the window), the ceiling
/// lowered below the peak's excess (or below the true peak's excess over the
/// ceiling, when the encoder raised it past), the room tone lowered below the
/// floor's. Nothing when the output passes and holds its ceiling, or when the
/// only miss is a floor that a pause-less recording cannot meet.
std::optional<AudiobookCorrection> audiobook_correction(const AudiobookTargets& targets,
                                                        const LoudnessFigures& measured);

/// How far an output lies outside the audio-book limits: the sum of its
/// misses' distances past their bounds in dB, 0 when it passes. Of two
/// passes over a file the one with the smaller figure is the better.
double audiobook_excess_db(const LoudnessFigures& measured);

// Settings chosen from an analysis of the recording.

/// Adjusts band gains to a recording: more presence for a dark sound (centroid
/// below `centroid_thresh`), less bass when low frequencies dominate, more mid
/// and high for a noisy one; then clamps them. The result carries only the
/// three band gains.
EqGains compute_dynamic_eq(const EqGains& gains, const Metrics& metrics, double centroid_thresh = 2000.0);

/// 0.65 / 6.0 for a noisy (SNR below 18 dB) or bass-heavy (low-frequency
/// share above 0.55) recording, otherwise, and without an analysis, 0.7 / 5.0.
FinalCompression final_compression_for(const std::optional<Metrics>& metrics);

/// The settings of one file's chain from the run's snapshot (the
/// configuration with the controls read back into it, config/session.h)
/// and the file's plan. The loudness preset is the snapshot's
/// `selected_preset`: the plan's suggested preset is shown, never applied.
/// Fails with a description when a gain figure of the preset or of the
/// configuration is not a number.
Result<StageSettings> stage_settings_for(const Config& snapshot, const Plan& plan);

}  // namespace zv
