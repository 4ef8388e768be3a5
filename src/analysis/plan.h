// The processing plan of one recording: threshold rules on its analysis and
// the user's settings, ending in a chain of special cases.
#pragma once

#include <string>
#include <vector>

#include "analysis/metrics.h"
#include "localisation/texts.h"
#include "config/config.h"
#include "config/control_port.h"

namespace zv {

/// The settings the rules read, taken from the configuration.
struct PlanSettings {
    double rms_threshold = 0.10;       // R: analysis_rms_thresh_ui / 100
    double snr_threshold_db = 14.0;    // S: analysis_snr_thresh_db
    double centroid_dark_hz = 1500.0;  // C: analysis.centroid_bright_threshold
    double low_freq_demud = 0.55;      // M: analysis.low_freq_ratio_demud
    double clip_peak = 0.96;           // K: analysis.clip_peak_threshold
    double clipping_ratio = 0.01;      // Q: analysis.clipping_ratio_threshold
    bool enable_denoise = false;
    bool user_eq_in_table = false;     // selected_eq_preset names an entry of eq_presets
    std::string user_eq = "Isključeno";
    std::string selected_preset = "Isključeno";
    bool peak_normalize = false;
    bool only_gain_mode = false;
    // Choices the user made explicitly (the batch tool's --denoise and --eq,
    // listed in the member explicit_choices): they stand whatever the rules
    // would pick, and the plan says what it would have changed.
    bool denoise_explicit = false;
    bool eq_explicit = false;
};

/// Whether `cfg` lists `choice` ("denoise", "eq") among its explicit choices.
bool explicit_choice(const Config& cfg, const char* choice);

/// Reads the settings with the configuration's conversions and the fallbacks
/// for absent keys. Throws std::runtime_error naming the key when a
/// threshold is not a number.
PlanSettings read_plan_settings(const Config& cfg);

/// `analysis_seconds` of the analysis block as a whole number (6 when the
/// block lacks it). Throws std::runtime_error when it is not a number.
int plan_analysis_seconds(const Config& cfg);

/// The plan when there is no analysis: gain, no EQ, no denoise.
Plan default_plan(bool peak_normalize);

/// A plan and the text key of the special case's log line (empty when the
/// case logs nothing).
struct PlanDecision {
    Plan plan;
    std::string log_key;
    TemplateArgs log_args;           // the values the special case's line names
    std::vector<std::string> notes;  // what the plan replaced, or was not let replace, and why
};

/// The rules (gain, denoise, EQ from the user's choice, confidence and its
/// tempering, only-gain mode, special cases) on one analysis.
PlanDecision plan_from_metrics(const Metrics& m, const PlanSettings& settings);

/// decide_pipeline: analyses `path` with the settings `cfg` (the snapshot
/// its caller took when its work started), logs the channel difference and
/// the special case through `port`, and gives the plan; the default plan
/// when the file has no analysis.
/// Throws std::runtime_error with a description when a threshold of the
/// configuration or its analysis_seconds is not a number, or when the
/// analysis cache holds a current record for the file that lacks a required
/// measurement; callers report it as that file's error.
Plan decide_pipeline(const Config& cfg, ControlPort& port, const std::string& path);

}  // namespace zv
