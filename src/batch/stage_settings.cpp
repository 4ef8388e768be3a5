#include "batch/stage_settings.h"

#include <algorithm>
#include <cmath>

#include "analysis/plan.h"
#include "config/slider_ranges.h"
#include "localisation/texts.h"

namespace zv {

namespace {

const char* const EQ_NEUTRAL = "Neutralno";
const char* const EQ_UNINTELLIGIBLE = "Nerazumljiv govor";
const char* const EQ_EXTREMELY_POOR = "Ekstremno loše";

const Json& member(const Json& record, const char* key) {
    static const Json none;
    if (!record.is_object()) return none;
    auto it = record.find(key);
    return it == record.end() ? none : *it;
}

bool has_value(const Json& record, const char* key) { return !member(record, key).is_null(); }

double real_or(const Json& record, const char* key, double fallback) {
    const Json& v = member(record, key);
    return v.is_null() ? fallback : to_real(v).value_or(fallback);
}

int int_or(const Json& record, const char* key, int fallback) {
    const Json& v = member(record, key);
    if (v.is_null()) return fallback;
    auto n = to_integer(v);
    return n ? static_cast<int>(std::clamp<long long>(*n, -1'000'000, 1'000'000)) : fallback;
}

// A gain figure that is not a number fails the file's gain stage.
Result<double> gain_figure(const Json& value, const char* name) {
    if (auto v = to_real(value)) return *v;
    return Result<double>::failed(text("log_setting_not_a_number", {{"key", name}, {"value", value.dump()}}));
}

// The loudness preset's record; an empty one when the selected name is not
// in the table.
Json selected_preset(const Config& cfg) {
    const Json& name = member(cfg, "selected_preset");
    if (!name.is_string()) return Json::object();
    const Json& record = member(member(cfg, "presets"), name.get<std::string>().c_str());
    return record.is_null() ? Json::object() : record;
}

// Gain: a preset without a target uses the RMS slider whatever the plan
// says; a plan without gain converts only; otherwise the preset's target and
// its max_gain, or the configuration's, or 3.0.
std::optional<Failure> set_gain(StageSettings& s, const Config& cfg, const Plan& plan) {
    const Json preset = selected_preset(cfg);
    const bool cfg_has_max = cfg.is_object() && cfg.contains("max_gain");
    auto max_from = [&](const Json& value) -> std::optional<Failure> {
        auto v = gain_figure(value, "max_gain");
        if (!v) return v.failure();
        s.max_gain = *v;
        return std::nullopt;
    };
    if (!has_value(preset, "target_rms")) {
        s.gain_target_rms = int_or(cfg, "rms_target_ui", slider_figures(SliderRole::RmsTarget).fallback) / 100.0;
        if (cfg_has_max) return max_from(cfg["max_gain"]);
        return std::nullopt;
    }
    if (!plan.apply_gain) return std::nullopt;
    auto target = gain_figure(preset["target_rms"], "target_rms");
    if (!target) return target.failure();
    s.gain_target_rms = *target;
    if (preset.contains("max_gain")) return max_from(preset["max_gain"]);
    if (cfg_has_max) return max_from(cfg["max_gain"]);
    return std::nullopt;
}

// The EQ: the profile's gains from the table; "Neutralno" for a clean,
// bright recording (SNR above 30 dB, centroid above 1800 Hz) whatever was
// asked; the two repair profiles on fixed gains adjusted to the analysis,
// with fixed mid/side gains.
void set_eq(StageSettings& s, const Config& cfg, const Plan& plan) {
    s.eq_name = plan.eq;
    const Json& entry = member(member(cfg, "eq_presets"), plan.eq.c_str());
    if (entry.is_object()) s.eq_gains = eq_gains_from_json(entry);
    s.eq_gain_threshold = real_or(cfg, "eq_gain_threshold", 0.06);
    const double centroid_bright = real_or(member(cfg, "analysis"), "centroid_bright_threshold", 2000.0);

    const auto& m = plan.metrics;
    if (m && m->snr_db > 30.0 && m->centroid > 1800.0 && !explicit_choice(cfg, "eq")) {
        s.eq_name = EQ_NEUTRAL;
        s.eq_gains = EqGains{};
    }
    auto repair = [&](EqGains fixed, double ms_mid, double ms_side) {
        if (m) fixed = compute_dynamic_eq(fixed, *m, centroid_bright);
        fixed.ms_mid = ms_mid;
        fixed.ms_side = ms_side;
        s.eq_gains = fixed;
    };
    if (s.eq_name == EQ_UNINTELLIGIBLE) {
        repair({0.68, 1.38, 1.25, {}, {}}, 1.18, 0.95);
    } else if (s.eq_name == EQ_EXTREMELY_POOR) {
        repair({0.58, 1.55, 1.3, {}, {}}, 1.22, 0.9);
    }
}

}  // namespace

EqGains compute_dynamic_eq(const EqGains& gains, const Metrics& m, double c) {
    double low = gains.low;
    double mid = gains.mid;
    double high = gains.high;
    if (m.centroid < c) {
        const double boost = std::min(0.18, (c - m.centroid) / (c * 2.5));
        high *= 1.0 + boost;
        mid *= 1.0 + 0.7 * boost;
    }
    if (m.low_freq_ratio > 0.45) {
        const double cut = std::min(0.35, (m.low_freq_ratio - 0.45) * 1.1);
        low *= 1.0 - cut;
    }
    if (m.snr_db < 25.0) {
        mid *= 1.08;
        high = std::max(1.05, high * 1.02);
    }
    EqGains out;
    out.low = std::clamp(low, 0.55, 1.4);
    out.mid = std::clamp(mid, 0.85, 1.6);
    out.high = std::clamp(high, 0.9, 1.8);
    return out;
}

FinalCompression final_compression_for(const std::optional<Metrics>& metrics) {
    if (metrics && (metrics->snr_db < 18.0 || metrics->low_freq_ratio > 0.55)) return {0.65, 6.0};
    return {0.7, 5.0};
}

namespace {

// The audio-book profile: its figures from its entry; the adaptive noise
// reduction whenever the floor the analysis estimates (its RMS less its SNR)
// is above the profile's limit, whatever the SNR threshold and the box say;
// MP3 at its fixed bitrate and rate.
void set_audiobook(StageSettings& s, const Config& cfg, const Plan& plan) {
    const Json& name = member(cfg, "selected_preset");
    if (!name.is_string() || name.get<std::string>() != PRESET_AUDIOBOOK) return;
    const Json entry = selected_preset(cfg);
    AudiobookTargets t;
    t.rms_dbfs = real_or(entry, "rms_target_dbfs", t.rms_dbfs);
    t.true_peak_ceiling_dbtp = real_or(entry, "true_peak_ceiling_dbtp", t.true_peak_ceiling_dbtp);
    t.room_tone_dbfs = real_or(entry, "room_tone_dbfs", t.room_tone_dbfs);
    s.audiobook = t;
    const double limit = real_or(entry, "noise_floor_max_dbfs", -60.0);
    if (plan.metrics && plan.metrics->rms > 0.0) {
        const double floor = 20.0 * std::log10(plan.metrics->rms) - plan.metrics->snr_db;
        if (floor > limit) {
            s.denoise = true;
            s.denoise_mode = "adaptive";
            s.denoise_strength = audiobook_denoise_strength(floor, limit);
        }
    }
    const int bitrate = int_or(entry, "mp3_bitrate", 192);
    s.output.min_bitrate = bitrate;
    s.output.max_bitrate = bitrate;
    s.output.mp3_sample_rate = int_or(entry, "mp3_sample_rate", 44100);
}

}  // namespace

double audiobook_denoise_strength(double floor_db, double limit_db) {
    return std::clamp((floor_db - limit_db + 6.0) / 30.0, 0.3, 1.0);
}

std::optional<AudiobookCorrection> audiobook_correction(const AudiobookTargets& targets,
                                                        const LoudnessFigures& measured) {
    // Margins beyond the bare excess, so the second pass lands inside the
    // limit rather than on it.
    constexpr double PEAK_MARGIN_DB = 0.5;
    constexpr double TRUE_PEAK_MARGIN_DB = 0.2;
    constexpr double FLOOR_MARGIN_DB = 3.0;
    constexpr double LARGEST_RMS_STEP_DB = 6.0;
    constexpr double RMS_MARGIN_DB = 1.0;
    // The target, or the nearest level a decibel inside the window when a
    // tuned target lies outside it.
    const double rms_aim = std::clamp(targets.rms_dbfs, AUDIOBOOK_RMS_MIN_DBFS + RMS_MARGIN_DB,
                                      AUDIOBOOK_RMS_MAX_DBFS - RMS_MARGIN_DB);
    AudiobookCorrection c{targets, {}};
    for (const LimitMiss& m : check_audiobook_limits(measured).misses) {
        switch (m.limit) {
            case AudiobookLimit::RmsTooLow:
            case AudiobookLimit::RmsTooHigh:
                c.targets.rms_dbfs += std::clamp(rms_aim - m.measured_db, -LARGEST_RMS_STEP_DB, LARGEST_RMS_STEP_DB);
                c.changes.push_back(text("log_audiobook_fix_rms", {{"from", targets.rms_dbfs}, {"to", c.targets.rms_dbfs}}));
                break;
            case AudiobookLimit::PeakTooHigh:
                c.targets.true_peak_ceiling_dbtp -= m.by_db + PEAK_MARGIN_DB;
                c.changes.push_back(text("log_audiobook_fix_peak", {{"from", targets.true_peak_ceiling_dbtp},
                                                                    {"to", c.targets.true_peak_ceiling_dbtp}}));
                break;
            case AudiobookLimit::NoiseTooHigh:
                if (m.no_pause) break;
                c.targets.room_tone_dbfs -= m.by_db + FLOOR_MARGIN_DB;
                c.changes.push_back(
                    text("log_audiobook_fix_room", {{"from", targets.room_tone_dbfs}, {"to", c.targets.room_tone_dbfs}}));
                break;
        }
    }
    // The ceiling is the user's promise about the output, held by the
    // output's own true peak: an encoder that raised it past the ceiling
    // gets the finishing once more under a ceiling lowered by as much.
    const double over_ceiling = measured.true_peak_dbtp - targets.true_peak_ceiling_dbtp;
    if (c.targets.true_peak_ceiling_dbtp == targets.true_peak_ceiling_dbtp && std::isfinite(over_ceiling) &&
        over_ceiling > 0.05) {
        c.targets.true_peak_ceiling_dbtp -= over_ceiling + TRUE_PEAK_MARGIN_DB;
        c.changes.push_back(text("log_audiobook_fix_peak", {{"from", targets.true_peak_ceiling_dbtp},
                                                            {"to", c.targets.true_peak_ceiling_dbtp}}));
    }
    if (c.changes.empty()) return std::nullopt;
    return c;
}

double audiobook_excess_db(const LoudnessFigures& measured) {
    double excess = 0.0;
    for (const LimitMiss& m : check_audiobook_limits(measured).misses) excess += m.by_db;
    return excess;
}

Result<StageSettings> stage_settings_for(const Config& cfg, const Plan& plan) {
    StageSettings s;
    if (auto failure = set_gain(s, cfg, plan)) return *failure;

    s.denoise = plan.apply_denoise && truthy(member(cfg, "enable_denoise"));
    const Json& mode = member(cfg, "denoise_mode");
    if (!mode.is_null()) s.denoise_mode = mode.is_string() ? mode.get<std::string>() : mode.dump();
    s.denoise_strength = int_or(cfg, "denoise_strength", 50) / 100.0;

    set_eq(s, cfg, plan);

    s.peak_normalize = plan.peak_normalize || truthy(member(cfg, "peak_normalize"));
    s.peak_target = int_or(cfg, "peak_target", 99) / 100.0;

    // A configuration without an analysis block is given the default one when
    // it is loaded; a saved block without the count measures three segments.
    const Json& analysis = member(cfg, "analysis");
    s.analysis_segments = analysis.is_object() ? std::max(1, int_or(analysis, "analysis_segments", 3)) : 5;

    s.output = output_settings_from(cfg);
    set_audiobook(s, cfg, plan);
    return s;
}

}  // namespace zv
