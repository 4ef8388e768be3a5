/*
 * Turns the measurements of a recording and the user's configuration into a processing plan.
 * decide_pipeline scans the file, reads the settings and hands both to plan_from_metrics, which
 * returns the plan together with the messages to post. Its rules run in a fixed order in which
 * later ones may overwrite earlier ones: thresholds, confidence, gain-only mode, special cases,
 * then explicit user choices. A scan without a result yields default_plan, while a configured
 * number that cannot be converted throws.
 */
#include "analysis/plan.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "analysis/scan.h"
#include "config/slider_ranges.h"
#include "localisation/names.h"
#include "localisation/texts.h"

namespace zv {

namespace {

// Canonical profile names the rules choose.
constexpr const char* EQ_OFF = "Isključeno";
constexpr const char* EQ_NEUTRAL = "Neutralno";
constexpr const char* EQ_CLEARER = "Jasnije";
constexpr const char* EQ_SOFT_FOCUS = "Blagi fokus EQ";
constexpr const char* EQ_EXTREME = "Ekstremno loše";
constexpr const char* EQ_UNINTELLIGIBLE = "Nerazumljiv govor";
constexpr const char* EQ_FAKE_STEREO = "Lažni stereo";
constexpr const char* EQ_SPEECH_FOCUS = "Govorni fokus";
constexpr const char* EQ_WARM_VOICE = "Topli glas";
constexpr const char* PRESET_OFF = "Isključeno";
constexpr const char* PRESET_STRONG = "Jako";
constexpr const char* PRESET_SOFT_FOCUS = "Blagi fokus";

/// A member converted to a real; `fallback` when absent.
double real_setting(const Json& obj, const char* key, double fallback, const char* name) {
    auto it = obj.find(key);
    if (it == obj.end()) return fallback;
    auto v = to_real(*it);
    if (!v) throw std::runtime_error(std::string("configuration value ") + name + " is not a number");
    return *v;
}

bool flag_setting(const Config& cfg, const char* key) {
    auto it = cfg.find(key);
    return it != cfg.end() && truthy(*it);
}

std::string text_setting(const Config& cfg, const char* key, const char* fallback) {
    auto it = cfg.find(key);
    // Unlike the numbers, a value of the wrong kind gives the fallback without an error.
    return it != cfg.end() && it->is_string() ? it->get<std::string>() : fallback;
}

/// The analysis block; an empty one when absent. A block that is not an
/// object has no members to read.
const Json& analysis_block(const Config& cfg) {
    // Static so that the returned reference stays valid. Otherwise the reference points into cfg,
    // which must outlive it.
    static const Json empty = Json::object();
    auto it = cfg.find("analysis");
    if (it == cfg.end()) return empty;
    if (!it->is_object()) throw std::runtime_error("configuration value analysis is not an object");
    return *it;
}

}  // namespace

bool explicit_choice(const Config& cfg, const char* choice) {
    auto it = cfg.find("explicit_choices");
    if (it == cfg.end() || !it->is_array()) return false;
    return std::any_of(it->begin(), it->end(), [&](const Json& c) { return c.is_string() && c == choice; });
}

PlanSettings read_plan_settings(const Config& cfg) {
    PlanSettings s;
    // The setting and its slider fallback are both in hundredths, so a value of 5 becomes a
    // threshold of 0.05, comparable with rms.
    s.rms_threshold = real_setting(cfg, "analysis_rms_thresh_ui", slider_figures(SliderRole::AnalysisRms).fallback, "analysis_rms_thresh_ui") / 100.0;
    s.snr_threshold_db = real_setting(cfg, "analysis_snr_thresh_db", 14.0, "analysis_snr_thresh_db");
    const Json& block = analysis_block(cfg);
    // plan_from_metrics uses this as an upper limit: a centroid below it counts as dark, whatever
    // the key's name suggests.
    s.centroid_dark_hz = real_setting(block, "centroid_bright_threshold", 1500.0, "analysis.centroid_bright_threshold");
    s.low_freq_demud = real_setting(block, "low_freq_ratio_demud", 0.55, "analysis.low_freq_ratio_demud");
    s.clip_peak = real_setting(block, "clip_peak_threshold", 0.96, "analysis.clip_peak_threshold");
    s.clipping_ratio = real_setting(block, "clipping_ratio_threshold", 0.01, "analysis.clipping_ratio_threshold");
    s.enable_denoise = flag_setting(cfg, "enable_denoise");
    s.peak_normalize = flag_setting(cfg, "peak_normalize");
    s.only_gain_mode = flag_setting(cfg, "only_gain_mode");
    s.selected_preset = text_setting(cfg, "selected_preset", PRESET_OFF);
    s.denoise_explicit = explicit_choice(cfg, "denoise");
    s.eq_explicit = explicit_choice(cfg, "eq");

    auto user = cfg.find("selected_eq_preset");
    auto table = cfg.find("eq_presets");
    // No selection means EQ_OFF, which must still be in the table for user_eq_in_table to hold. A
    // selection that is not a string leaves both fields as PlanSettings initialises them.
    if (user == cfg.end()) {
        s.user_eq = EQ_OFF;
        s.user_eq_in_table = table != cfg.end() && table->is_object() && table->contains(EQ_OFF);
    } else if (user->is_string()) {
        s.user_eq = user->get<std::string>();
        s.user_eq_in_table = table != cfg.end() && table->is_object() && table->contains(s.user_eq);
    }
    return s;
}

int plan_analysis_seconds(const Config& cfg) {
    const Json& block = analysis_block(cfg);
    auto it = block.find("analysis_seconds");
    if (it == block.end()) return slider_figures(SliderRole::AnalysisSeconds).fallback;
    auto v = to_integer(*it);
    if (!v) throw std::runtime_error("configuration value analysis.analysis_seconds is not a number");
    // Clamped before the cast, since a long long outside the range of int would change its value.
    // Negative numbers down to the limit are let through.
    return static_cast<int>(std::clamp<long long>(*v, -1'000'000, 1'000'000));
}

Plan default_plan(bool peak_normalize) {
    Plan p;
    p.apply_gain = true;
    p.eq = EQ_OFF;
    p.apply_denoise = false;
    p.peak_normalize = peak_normalize;
    p.confidence = 0.0;
    return p;
}

PlanDecision plan_from_metrics(const Metrics& m, const PlanSettings& s) {
    PlanDecision d;
    Plan& p = d.plan;
    p.apply_gain = m.rms < s.rms_threshold && m.peak < s.clip_peak;

    std::size_t noisy = std::count_if(m.segments.begin(), m.segments.end(),
                                      [&](const Segment& seg) { return seg.snr_db < s.snr_threshold_db; });
    // Half the segments, rounded down, but at least one: 5 segments need 2, and 1 needs 1. With no
    // segments noisy stays 0, so only the peak test can pass.
    std::size_t needed = std::max<std::size_t>(1, m.segments.size() / 2);
    const bool noisy_enough = noisy >= needed || m.peak >= s.clip_peak;
    p.apply_denoise = s.enable_denoise && noisy_enough;
    const TemplateArgs denoise_reason = {{"noisy", static_cast<long long>(noisy)},
                                         {"total", static_cast<long long>(m.segments.size())},
                                         {"needed", static_cast<long long>(needed)},
                                         {"threshold", s.snr_threshold_db}};

    const bool muddy = m.low_freq_ratio > s.low_freq_demud;
    std::string eq;
    if (!s.user_eq_in_table)
        eq = EQ_OFF;
    else if (s.user_eq == EQ_NEUTRAL)
        eq = muddy && m.centroid < s.centroid_dark_hz ? EQ_CLEARER : EQ_NEUTRAL;
    else
        eq = s.user_eq;

    // Four yes-or-no signs worth 0.25 each, so confidence is 0, 0.25, 0.5, 0.75 or 1. These are
    // exact in binary, and the comparisons below need no tolerance.
    int indicators = (m.rms < s.rms_threshold) + (m.snr_db < s.snr_threshold_db) +
                     (m.centroid < s.centroid_dark_hz) + muddy;
    p.confidence = indicators / 4.0;
    const std::string asked_eq = eq;
    double confidence_limit = 0.0;
    if (p.confidence <= 0.25) {
        // With at most one sign, neutral replaces whatever was chosen. With two, a profile such as
        // Jasnije is softened to Blagi fokus EQ; with three or four it stands.
        eq = EQ_NEUTRAL;
        confidence_limit = 0.25;
    } else if (p.confidence <= 0.5 && eq != EQ_OFF && eq != EQ_NEUTRAL) {
        eq = EQ_SOFT_FOCUS;
        confidence_limit = 0.5;
    }
    // Kept so that the notes can tell this replacement from one made by the steps below.
    const std::string tempered_eq = eq;

    // Placed before the special cases, which can set the EQ and denoising again.
    if (s.only_gain_mode) {
        eq = EQ_OFF;
        p.apply_denoise = false;
    }

    std::string preset = s.selected_preset;
    // The first matching case wins, so the order matters: a clipped recording is treated as
    // clipped even if its channels are also identical or unbalanced.
    if (m.peak >= 0.995 || m.clip_ratio > s.clipping_ratio) {
        preset = PRESET_STRONG;
        eq = EQ_EXTREME;
        p.apply_denoise = true;
        d.log_key = "log_pipeline_clipped";
    } else if (m.peak < 0.15 && m.rms < 0.04 && m.snr_db < 5 && m.centroid < 900.0) {
        preset = PRESET_STRONG;
        eq = EQ_EXTREME;
        p.apply_denoise = true;
        d.log_key = "log_pipeline_extreme";
    } else if (m.snr_db < 15.0 && m.centroid < 2000.0 && m.low_freq_ratio > 0.6) {
        preset = PRESET_STRONG;
        eq = EQ_UNINTELLIGIBLE;
        p.apply_denoise = true;
    } else if (m.stereo_mono) {
        eq = EQ_FAKE_STEREO;
        d.log_key = "log_pipeline_fake_stereo";
    } else if (std::fabs(m.channel_diff_db) > 6.0) {
        // Past 6 dB one side has about twice the amplitude of the other; fabs covers both
        // directions. Gain is turned on even where the level rule refused it.
        preset = PRESET_SOFT_FOCUS;
        eq = EQ_SPEECH_FOCUS;
        p.apply_gain = true;
        d.log_key = "log_pipeline_channel_balance";
    } else if (m.centroid > 3000.0 && m.snr_db > 20.0 && m.rms > 0.06) {
        eq = EQ_WARM_VOICE;
        d.log_key = "log_pipeline_warm_voice";
    }

    if (d.log_key == "log_pipeline_clipped")
        d.log_args = {{"preset", translated_name(s.selected_preset, PRESET_NAME_KEYS)}};

    // Noise reduction: a choice made explicitly stands; otherwise a box that
    // is ticked but not followed is explained by the segment rule's figures.
    if (s.denoise_explicit && p.apply_denoise != s.enable_denoise) {
        // Reached in two ways: the user ticked denoising and the rules left it off, or a special
        // case asked for denoising the user had turned off.
        d.notes.push_back(s.enable_denoise ? text("log_plan_denoise_kept_explicit", denoise_reason)
                                           : text("log_plan_denoise_off_explicit"));
        p.apply_denoise = s.enable_denoise;
    } else if (!s.denoise_explicit && s.enable_denoise && !p.apply_denoise && !noisy_enough) {
        // noisy_enough is part of the test so that nothing is said when gain-only mode removed
        // denoising, which these figures would not explain.
        d.notes.push_back(text("log_plan_denoise_skipped", denoise_reason));
    }
    // The EQ: an explicit choice from the table stands; the confidence rule's
    // replacement is said with its figure (the special cases say their own).
    auto shown = [](const std::string& name) { return translated_name(name, EQ_NAME_KEYS); };
    if (s.eq_explicit && s.user_eq_in_table) {
        if (eq != s.user_eq)
            d.notes.push_back(text("log_plan_eq_kept_explicit", {{"eq", shown(s.user_eq)}, {"plan_eq", shown(eq)}}));
        eq = s.user_eq;
    } else if (tempered_eq != asked_eq && eq == tempered_eq) {
        // Nothing after the confidence rule changed the EQ, so the note names the profile that
        // will be used.
        d.notes.push_back(text("log_plan_eq_tempered", {{"eq", shown(asked_eq)},
                                                         {"plan_eq", shown(eq)},
                                                         {"confidence", p.confidence},
                                                         {"limit", confidence_limit}}));
    }

    p.eq = eq;
    p.peak_normalize = s.peak_normalize;
    p.metrics = m;
    // Built after the explicit choices, so its EQ matches p.eq. The preset is carried here alone
    // and changes no other field of the plan.
    p.suggested = Suggested{preset, eq};
    return d;
}

Plan decide_pipeline(const Config& cfg, ControlPort& port, const std::string& path) {
    auto metrics = scan_file_strict(path, plan_analysis_seconds(cfg), &cfg);
    if (!metrics) return default_plan(flag_setting(cfg, "peak_normalize"));

    port.post_log(text("log_channel_analysis", {{"v", metrics->channel_diff_db}}));
    PlanDecision decision = plan_from_metrics(*metrics, read_plan_settings(cfg));
    // The Nerazumljiv govor case sets no log_key, so it is not announced by a message of its own.
    if (!decision.log_key.empty()) port.post_log(text(decision.log_key, decision.log_args));
    for (const auto& note : decision.notes) port.post_log(note);
    return decision.plan;
}

}  // namespace zv
