/*
 * Builds the default configuration, lays the stored file over it, repairs what cannot be used and
 * writes the result back. load_config runs the steps in a fixed order: defaults, upgrade of the
 * stored object, merge, validation. validate_config first fills in absent keys, because its later
 * steps index them directly, then repairs values in place and collects a warning for most repairs.
 * The conversions at the end, to_integer and to_real, set how lenient the checks are: numeric text
 * and booleans count as numbers. Loading falls back to defaults without an error, while saving
 * prints its failure and returns false.
 */
#include "config/config.h"
#include "platform/file_ops.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <iostream>
#include <thread>
#include <unordered_map>

#include "config/json_text.h"
#include "platform/requested_file.h"
#include "platform/workspace.h"
#include "config/output_formats.h"
#include "config/slider_ranges.h"
#include "localisation/texts.h"

namespace zv {

namespace {

// Takes Json rather than double so that "Isključeno" can store null for both figures.
Json loudness(Json target_rms, Json max_gain) { return Json{{"target_rms", target_rms}, {"max_gain", max_gain}}; }

Json eq_gains(double low, double mid, double high) { return Json{{"low", low}, {"mid", mid}, {"high", high}}; }

// A stored "presets" table replaces this one as a whole in merge_members. A profile added here
// therefore reaches users who have a file only if CONFIG_SCHEMA_VERSION is raised too, which makes
// upgrade_earlier_schema append it. The same goes for default_eq_presets.
Json default_presets() {
    Json p = Json::object();
    p["Isključeno"] = loudness(nullptr, nullptr);
    p["Blago"] = loudness(0.14, 1.6);
    p["Blagi fokus"] = loudness(0.16, 1.2);
    p["Jako"] = loudness(0.22, 2.8);
    p["Noćni režim"] = loudness(0.12, 1.4);
    p["Standardno"] = loudness(0.18, 2.2);
    // Works toward the audio-book norms rather than a fixed RMS; its figures
    // are the user's to tune.
    Json book = loudness(0.1, 4.0);
    book["rms_target_dbfs"] = -20.0;
    book["true_peak_ceiling_dbtp"] = -3.5;
    book["room_tone_dbfs"] = -65.0;
    book["noise_floor_max_dbfs"] = -60.0;
    book["mp3_bitrate"] = 192;
    book["mp3_sample_rate"] = 44100;
    p["Audio-knjiga"] = book;
    return p;
}

Json default_eq_presets() {
    Json p = Json::object();
    p["Isključeno"] = eq_gains(1.0, 1.0, 1.0);
    p["Agresivan low-cut"] = eq_gains(0.7, 1.0, 1.02);
    p["Arhivski snimci"] = eq_gains(0.95, 1.08, 1.12);
    p["Blagi fokus EQ"] = eq_gains(0.95, 1.08, 1.0);
    p["Čist glas"] = eq_gains(0.92, 1.05, 1.06);
    p["Ekstremno loše"] = eq_gains(0.7, 1.25, 1.28);
    p["Govorni fokus"] = eq_gains(0.95, 1.12, 1.08);
    p["Jasnije"] = eq_gains(0.95, 1.08, 1.08);
    p["Mid fokus"] = eq_gains(0.95, 1.1, 0.98);
    p["Nerazumljiv govor"] = eq_gains(0.8, 1.18, 1.22);
    p["Neutralno"] = eq_gains(1.0, 1.0, 1.0);
    p["Radio jasnoća"] = eq_gains(0.93, 1.1, 1.08);
    p["Smanjen bas"] = eq_gains(0.85, 1.0, 1.03);
    p["Svetlije"] = eq_gains(0.98, 1.0, 1.06);
    p["Studijska jasnoća"] = eq_gains(0.95, 1.07, 1.1);
    p["Telefon"] = eq_gains(0.92, 1.05, 1.1);
    p["Telefon Plus Popravka"] = eq_gains(0.88, 1.08, 1.15);
    p["Topli glas"] = eq_gains(1.08, 1.02, 0.93);
    p["Lažni stereo"] = eq_gains(0.96, 1.06, 1.04);
    return p;
}

// These values serve a new configuration or a block that is no object. ANALYSIS_RULES holds its
// own copy of most of them for single repairs, so a changed default belongs in both places. The
// two clipping thresholds have no rule and stay as stored.
Json default_analysis() {
    Json a = Json::object();
    a["analysis_seconds"] = slider_figures(SliderRole::AnalysisSeconds).default_value;
    a["analysis_segments"] = 5;
    a["rms_gain_threshold"] = 0.1;
    a["centroid_bright_threshold"] = 1500.0;
    a["snr_denoise_threshold_db"] = 14.0;
    a["low_freq_ratio_demud"] = 0.55;
    a["clip_peak_threshold"] = 0.96;
    a["clipping_ratio_threshold"] = 0.01;
    return a;
}

bool is_text_among(const Json& v, std::initializer_list<const char*> allowed) {
    // get_ref throws on any other type, so the type is tested first.
    if (!v.is_string()) return false;
    const auto& s = v.get_ref<const std::string&>();
    return std::any_of(allowed.begin(), allowed.end(), [&](const char* a) { return s == a; });
}

constexpr std::string_view ASCII_SPACE = " \t\n\r\f\v";

std::string_view trim_ascii(std::string_view s) {
    auto b = s.find_first_not_of(ASCII_SPACE);
    // Text of nothing but spaces ends here; past this line find_last_not_of is certain to find a
    // character.
    if (b == std::string_view::npos) return {};
    return s.substr(b, s.find_last_not_of(ASCII_SPACE) - b + 1);
}

// Truncates toward zero; values beyond the integer range saturate so that
// range checks and clamps still treat them as huge.
std::optional<long long> real_to_integer(double d) {
    if (!std::isfinite(d)) return std::nullopt;
    double t = std::trunc(d);
    // The bound is 2^63, which a double holds exactly, while LLONG_MAX itself does not fit in one.
    // Casting 2^63 to long long would be undefined, hence ">=". The lower bound -2^63 is a valid
    // long long, hence the strict "<" below.
    if (t >= 9223372036854775808.0) return LLONG_MAX;
    if (t < -9223372036854775808.0) return LLONG_MIN;
    return static_cast<long long>(t);
}

// Accepts an optional sign and decimal digits with spaces around them: " +12 " gives 12, while
// "3.5", "1e3" and "" give nothing. Numbers too large saturate, as in real_to_integer, so a range
// check still sees them as too large.
std::optional<long long> text_to_integer(std::string_view s) {
    s = trim_ascii(s);
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    if (s.empty() || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    unsigned long long magnitude = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), magnitude);
    // On overflow from_chars leaves magnitude at 0, so ec has to be looked at as well. Returning
    // here for anything above LLONG_MAX also keeps the negation below from overflowing; the text
    // of LLONG_MIN still comes out right.
    if (ec == std::errc::result_out_of_range || magnitude > static_cast<unsigned long long>(LLONG_MAX))
        return negative ? LLONG_MIN : LLONG_MAX;
    return negative ? -static_cast<long long>(magnitude) : static_cast<long long>(magnitude);
}

// A decimal real: [sign] digits [. digits] or . digits, then an optional
// exponent. Infinity and not-a-number are refused.
std::optional<double> text_to_real(std::string_view s) {
    // The form is checked by hand before from_chars because that function also accepts words such
    // as "inf" and "nan", and would stop quietly at trailing characters.
    s = trim_ascii(s);
    std::string_view body = s;
    if (!body.empty() && (body.front() == '+' || body.front() == '-')) body.remove_prefix(1);
    std::size_t i = 0, mantissa_digits = 0;
    // Moves the shared position i past a run of digits and returns how many there were.
    auto digits = [&] {
        std::size_t n = 0;
        while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++n;
        return n;
    };
    mantissa_digits += digits();
    if (i < body.size() && body[i] == '.') {
        ++i;
        mantissa_digits += digits();
    }
    // Digits on one side of the point are enough: "5." and ".5" pass, "." does not.
    if (mantissa_digits == 0) return std::nullopt;
    if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
        ++i;
        if (i < body.size() && (body[i] == '+' || body[i] == '-')) ++i;
        if (digits() == 0) return std::nullopt;
    }
    if (i != body.size()) return std::nullopt;
    double value = 0;
    auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), value);
    // A real too large for a double, such as "1e999", is refused here, unlike whole numbers, which
    // saturate.
    if (ec != std::errc() || !std::isfinite(value)) return std::nullopt;
    // At least one digit was found, so s is not empty. The sign was cut from body because
    // from_chars takes no "+", and is put back here.
    return s.front() == '-' ? -value : value;
}

// One sub-rule of the analysis block: the stored value (or the check value
// when missing) must convert and lie in range; otherwise the default goes in.
struct AnalysisRule {
    const char* key;
    // When set, the value is truncated to a whole number before the range check.
    bool integer;
    // Tested in place of an absent key; it is never stored.
    double check_value;
    bool (*passes)(double);
    // What goes into the block when the check fails, which need not equal check_value.
    Json written_on_failure;
    const char* out_of_range_text;
    const char* invalid_text;
};

// Changes the block only on failure. An absent key whose check value passes stays absent: without
// "snr_denoise_threshold_db" the rule tests 18.0, which is in range, and nothing is written or
// warned about.
void apply_analysis_rule(Json& block, const AnalysisRule& rule, std::vector<std::string>& warnings) {
    Json value = block.contains(rule.key) ? block[rule.key] : Json(rule.check_value);
    std::optional<double> number;
    if (rule.integer) {
        if (auto n = to_integer(value)) number = static_cast<double>(*n);
    } else {
        number = to_real(value);
    }
    // The stored form is left alone, so 12.7 or the text "12" for analysis_segments passes as 12
    // and remains 12.7 or "12". Whoever reads the block has to convert again.
    if (number && rule.passes(*number)) return;
    block[rule.key] = rule.written_on_failure;
    warnings.emplace_back(number ? rule.out_of_range_text : rule.invalid_text);
}

// Where the two figures of a rule differ, as with 2000 and 1500, the first only decides whether an
// absent key passes and the second is what a repair stores. Warnings come out in the order of this
// table.
const AnalysisRule ANALYSIS_RULES[] = {
    {"analysis_seconds", true, slider_figures(SliderRole::AnalysisSeconds).default_value, [](double v) { return v >= 1 && v <= 120; },
     slider_figures(SliderRole::AnalysisSeconds).default_value,
     "analysis_seconds out of range, reset.", "Invalid analysis_seconds, reset."},
    {"analysis_segments", true, 5, [](double v) { return v >= 1 && v <= 20; }, 5,
     "analysis_segments out of range, reset.", "Invalid analysis_segments, reset."},
    {"rms_gain_threshold", false, 0.1, [](double v) { return v >= 0.0 && v < 1.0; }, 0.1,
     "rms_gain_threshold out of range, reset.", "Invalid rms_gain_threshold, reset."},
    {"centroid_bright_threshold", false, 2000.0, [](double v) { return v > 0; }, 1500.0,
     "centroid_bright_threshold invalid, reset.", "Invalid centroid_bright_threshold, reset."},
    {"snr_denoise_threshold_db", false, 18.0, [](double v) { return v >= -10 && v <= 100; }, 14.0,
     "snr_denoise_threshold_db out of range, reset.", "Invalid snr_denoise_threshold_db, reset."},
    {"low_freq_ratio_demud", false, 0.45, [](double v) { return v >= 0 && v <= 1; }, 0.55,
     "low_freq_ratio_demud out of range, reset.", "Invalid low_freq_ratio_demud, reset."},
};

// Repairs the worker count in order: no number, below 1, CPU count unknown, too many. With 4 CPUs
// the limit is 8, so 8 stays, while 9 is capped to 4, the CPU count itself and not the limit.
void validate_max_workers(Config& cfg, std::optional<int> cpu_count, std::vector<std::string>& warnings) {
    auto invalid = [&] {
        cfg["max_workers"] = slider_figures(SliderRole::MaxWorkers).default_value;
        warnings.emplace_back("Invalid max_workers, set to 1.");
    };
    auto workers = to_integer(cfg["max_workers"]);
    if (!workers) return invalid();
    // Stores the converted number, so the text "4" becomes 4 even when no later check applies.
    cfg["max_workers"] = *workers;
    if (*workers < 1) {
        *workers = 1;
        cfg["max_workers"] = slider_figures(SliderRole::MaxWorkers).default_value;
        warnings.emplace_back("max_workers < 1, set to 1.");
    }
    // Without a CPU count there is no limit to check against, so even a sound value is replaced; a
    // value below 1 then produces two warnings.
    if (!cpu_count) return invalid();
    long long n = *cpu_count;
    // The floor of 1 keeps a CPU count of zero or less from forbidding a single worker.
    if (*workers > std::max(1LL, 2 * n)) {
        long long capped = std::max(1LL, n);
        cfg["max_workers"] = capped;
        warnings.push_back("max_workers too large, capped to " + std::to_string(capped) + ".");
    }
}

// A rate outside the range goes to the fallback, not to the nearer end: 600 for max_bitrate_limit
// becomes 320, not 512. A rate that passes is stored back as a whole number.
void validate_bitrate(Config& cfg, const char* key, long long low, long long high, long long fallback,
                      std::vector<std::string>& warnings) {
    auto rate = to_integer(cfg[key]);
    if (rate && *rate >= low && *rate <= high) {
        cfg[key] = *rate;
        return;
    }
    cfg[key] = fallback;
    warnings.push_back((rate ? std::string(key) + " out of range" : "Invalid " + std::string(key)) + ", set to " +
                       std::to_string(fallback) + ".");
}

// The gain figures of the loudness profiles (and the file-only top-level
// max_gain): a target RMS within the RMS slider's range, a gain limit from 1
// (never attenuating, never inverting) to 10 (20 dB). A number outside is
// repaired to the nearer end with a warning; what is no number is left for
// the file's gain stage to report.
constexpr double MAX_GAIN_LOW = 1.0;
constexpr double MAX_GAIN_HIGH = 10.0;

void clamp_gain_figure(Json& record, const char* key, double low, double high, const std::string& name,
                       std::vector<std::string>& warnings) {
    if (!record.is_object() || !record.contains(key)) return;
    const auto v = to_real(record[key]);
    // The null figures of "Isključeno" convert to nothing and leave here without a warning. A
    // figure in range also keeps its stored form, even if that is text.
    if (!v || (*v >= low && *v <= high)) return;
    record[key] = std::clamp(*v, low, high);
    warnings.push_back(name + " out of range, set to " + record[key].dump() + ".");
}

void validate_gain_figures(Config& cfg, std::vector<std::string>& warnings) {
    // The slider counts in hundredths of the stored figure: 18 on the slider stands for a
    // target_rms of 0.18.
    const SliderRange rms = slider_range(SliderRole::RmsTarget, 1);
    clamp_gain_figure(cfg, "max_gain", MAX_GAIN_LOW, MAX_GAIN_HIGH, "max_gain", warnings);
    if (!cfg["presets"].is_object()) return;
    // preset refers to the record inside cfg, so the repairs land in the configuration itself; an
    // entry that is no object is skipped by clamp_gain_figure.
    for (auto& [name, preset] : cfg["presets"].items()) {
        clamp_gain_figure(preset, "target_rms", rms.min / 100.0, rms.max / 100.0, "presets." + name + ".target_rms",
                          warnings);
        clamp_gain_figure(preset, "max_gain", MAX_GAIN_LOW, MAX_GAIN_HIGH, "presets." + name + ".max_gain", warnings);
    }
}

// A slider's key holds a whole number in the slider's range; no number at
// all becomes the slider's fallback.
void clamp_slider_key(Config& cfg, const char* key, SliderRole role) {
    const SliderRange range = slider_range(role, 1);
    auto v = to_integer(cfg[key]);
    // Written back in either case, so numeric text and fractions end up as whole numbers in range.
    // No warning is given.
    cfg[key] = v ? std::clamp<long long>(*v, range.min, range.max) : slider_figures(role).fallback;
}

// Shallow merge: known members keep their place and take the stored value,
// others are appended in the file's order. Positions are looked up in an
// index, so a file with very many members merges in linear time.
void merge_members(Config& cfg, Json stored) {
    using Members = Json::object_t::Container;
    // Works on the vector behind the ordered object. Since the merge is shallow, a stored
    // "presets" table takes the place of the default one entirely, and a profile the user has
    // removed does not come back from the defaults.
    Members& into = cfg.get_ref<Json::object_t&>();
    std::unordered_map<std::string, std::size_t> position;
    // Holds positions rather than pointers, because appending may move the members.
    for (std::size_t i = 0; i < into.size(); ++i) position.emplace(into[i].first, i);
    for (auto& [key, value] : static_cast<Members&>(stored.get_ref<Json::object_t&>())) {
        // into.size() is read before the append, so it is exactly the position a new member will
        // get.
        auto [at, fresh] = position.try_emplace(key, into.size());
        if (fresh)
            into.emplace_back(key, std::move(value));
        else
            into[at->second].second = std::move(value);
    }
}

// A selected name the table lacks would run as no profile at all; the record
// says so and names "Isključeno", which behaves the same. "Isključeno" itself
// needs no entry, and a table that is no object is left to its readers.
void warn_unknown_selection(Config& cfg, const char* key, const char* table, std::vector<std::string>& warnings) {
    // Both keys must already exist: indexing an absent one would insert it, which can move the
    // members and leave this reference dangling. validate_config has filled them in by then.
    const Json& name = cfg[key];
    if (!cfg[table].is_object() || !name.is_string()) return;
    const auto& text = name.get_ref<const std::string&>();
    if (text == "Isključeno" || cfg[table].contains(text)) return;
    // The message is built before the assignment because text refers to the very string the
    // assignment replaces.
    warnings.push_back(std::string(key) + " '" + text + "' is not among the " + table + ", set to 'Isključeno'.");
    cfg[key] = "Isključeno";
}

// A file from before the schema version (or an earlier one) gains the
// built-in profiles its tables lack, appended after the user's entries; the
// entries it holds are kept as they are. Then it carries today's version.
void upgrade_earlier_schema(Json& stored) {
    // A version that is absent or cannot be converted counts as 1. A file of the current version
    // or a later one is left untouched.
    long long version = 1;
    if (stored.contains("config_version")) version = to_integer(stored["config_version"]).value_or(1);
    if (version >= CONFIG_SCHEMA_VERSION) return;
    const Json builtin_tables[][2] = {{Json("presets"), default_presets()}, {Json("eq_presets"), default_eq_presets()}};
    for (const auto& [name, builtin] : builtin_tables) {
        const std::string key = name.get<std::string>();
        // An absent table needs nothing here, since the merge keeps the default one; a table that
        // is no object is left as it is.
        if (!stored.contains(key) || !stored[key].is_object()) continue;
        Json& table = stored[key];
        for (const auto& [entry, value] : builtin.items())
            if (!table.contains(entry)) table[entry] = value;
    }
    // Stamped in memory only, so a file that is never saved goes through the upgrade again at each
    // load. Once saved, a built-in profile the user then deletes stays deleted until the version
    // next rises.
    stored["config_version"] = CONFIG_SCHEMA_VERSION;
}

}  // namespace

// Also serves as the list of required top-level keys: validate_config adds any that a
// configuration lacks, in this order. A setting that validation indexes directly needs its entry
// here.
Config default_config() {
    Config cfg = Json::object();
    cfg["output_folder"] = "";
    cfg["presets"] = default_presets();
    cfg["selected_preset"] = "Isključeno";
    cfg["eq_presets"] = default_eq_presets();
    cfg["selected_eq_preset"] = "Isključeno";
    cfg["save_originals"] = false;
    cfg["enable_beeps"] = true;
    cfg["enable_denoise"] = false;
    cfg["denoise_mode"] = "wiener";
    cfg["denoise_strength"] = slider_figures(SliderRole::Denoise).default_value;
    cfg["peak_normalize"] = false;
    cfg["rms_target_ui"] = slider_figures(SliderRole::RmsTarget).default_value;
    cfg["analysis"] = default_analysis();
    cfg["analysis_rms_thresh_ui"] = slider_figures(SliderRole::AnalysisRms).default_value;
    cfg["analysis_snr_thresh_db"] = static_cast<double>(slider_figures(SliderRole::AnalysisSnr).default_value);
    cfg["eq_gain_threshold"] = 0.06;
    cfg["fast_eq_mode"] = true;
    cfg["proc_sr_limit_eq"] = 22050;
    cfg["max_workers"] = slider_figures(SliderRole::MaxWorkers).default_value;
    cfg["max_bitrate_limit"] = 320;
    cfg["min_bitrate_limit"] = 32;
    cfg["skip_if_exists"] = true;
    cfg["overwrite_existing"] = false;
    cfg["selected_format"] = "mp3";
    cfg["dark_mode"] = false;
    cfg["config_version"] = CONFIG_SCHEMA_VERSION;
    return cfg;
}

// Repairs cfg in place and returns the warnings in the order of the checks. Something that is no
// object is replaced by an empty one and so comes out as the full defaults, with a warning for
// each setting.
std::vector<std::string> validate_config(Config& cfg, std::optional<int> cpu_count) {
    std::vector<std::string> warnings;
    if (!cfg.is_object()) cfg = Json::object();

    // Missing top-level keys, in default order.
    const Config defaults = default_config();
    for (const auto& [key, value] : defaults.items()) {
        // Tested with contains because indexing would itself insert the key, holding null.
        if (cfg.contains(key)) continue;
        cfg[key] = value;
        if (key == "config_version") continue;  // a stamp, not a setting
        warnings.push_back("Missing config key '" + key + "' - set to default.");
    }
    // Workers and bitrate limits (the two limits are not compared).
    validate_max_workers(cfg, cpu_count, warnings);
    validate_bitrate(cfg, "max_bitrate_limit", 32, 512, 320, warnings);
    validate_bitrate(cfg, "min_bitrate_limit", 16, 128, 32, warnings);
    validate_gain_figures(cfg, warnings);
    // Noise-reduction algorithm, matched exactly.
    if (!is_text_among(cfg["denoise_mode"], {"wiener", "spectral", "median", "hybrid", "none", "adaptive"})) {
        cfg["denoise_mode"] = "wiener";
        warnings.emplace_back("Invalid denoise_mode, set to 'wiener'.");
    }
    // The analysis block: values that pass stay exactly as stored.
    if (!cfg["analysis"].is_object()) {
        cfg["analysis"] = default_analysis();
        warnings.emplace_back("Invalid analysis block, reset to defaults.");
    } else {
        // The rules index the block by key, which throws on anything but an object or null, so
        // they run only in this branch; a block just reset needs no check.
        for (const auto& rule : ANALYSIS_RULES) apply_analysis_rule(cfg["analysis"], rule, warnings);
    }
    // Silent repairs; two of them fall back to values other than the defaults.
    clamp_slider_key(cfg, "denoise_strength", SliderRole::Denoise);
    clamp_slider_key(cfg, "rms_target_ui", SliderRole::RmsTarget);
    clamp_slider_key(cfg, "analysis_rms_thresh_ui", SliderRole::AnalysisRms);
    auto snr = to_real(cfg["analysis_snr_thresh_db"]);
    // Only the type is repaired: any finite number is kept, without a range check, and numeric
    // text becomes a real.
    cfg["analysis_snr_thresh_db"] = snr ? *snr : static_cast<double>(slider_figures(SliderRole::AnalysisSnr).fallback);
    // Selected profiles the tables lack: "Isključeno" runs in their place.
    warn_unknown_selection(cfg, "selected_preset", "presets", warnings);
    warn_unknown_selection(cfg, "selected_eq_preset", "eq_presets", warnings);
    // Output format.
    if (!cfg["selected_format"].is_string() || !is_output_format(cfg["selected_format"].get<std::string>())) {
        cfg["selected_format"] = "mp3";
        warnings.emplace_back("selected_format invalid, set to 'mp3'.");
    }
    return warnings;
}

std::vector<std::string> validate_config(Config& cfg) { return validate_config(cfg, logical_cpu_count()); }

// Gives a complete configuration whatever state the file is in. As the defaults are laid down
// first, a setting the file lacks is filled in without the "Missing config key" warning, which
// appears only when validate_config gets a configuration not built on the defaults.
std::pair<Config, std::vector<std::string>> load_config() {
    Config cfg = default_config();
    // A missing, unreadable or malformed file leaves the defaults, silently.
    if (auto text = read_file_bytes(path_text(config_path()))) {
        auto stored = parse_json_text(*text);
        if (stored && stored->is_object()) {
            // Has to come before the merge: cfg already carries the current config_version from
            // the defaults, which would hide that the file has none.
            upgrade_earlier_schema(*stored);
            merge_members(cfg, std::move(*stored));
        }
    }
    auto warnings = validate_config(cfg);
    return {std::move(cfg), std::move(warnings)};
}

// Returns true only once the file has been written. A refused target, a failed write and an
// exception all end in the same printed message and false.
bool save_config(const Config& cfg) {
    try {
        // Through a link to the file it names; never over a device or a folder.
        const RequestedFile target = requested_file(path_text(config_path()));
        // Nothing is written when the target was refused; the refusal becomes the error text. An
        // empty optional means success.
        auto error = target.refusal.empty() ? write_file_atomically(target.path, to_json_text(cfg))
                                            : std::optional<std::string>(target.refusal + ": '" + target.path + "'");
        if (!error) return true;
        std::cout << text("log_config_save_error", {{"e", *error}}) << std::endl;
    } catch (const std::exception& e) {
        std::cout << text("log_config_save_error", {{"e", e.what()}}) << std::endl;
    }
    return false;
}

// Conversion used by the whole-number checks: true gives 1, the number 3.9 gives 3 and the text
// "12" gives 12, but the text "3.9" gives nothing, as do null, arrays and objects.
std::optional<long long> to_integer(const Json& v) {
    switch (v.type()) {
        case Json::value_t::boolean: return v.get<bool>() ? 1 : 0;
        case Json::value_t::number_integer: return v.get<std::int64_t>();
        case Json::value_t::number_unsigned: {
            auto u = v.get<std::uint64_t>();
            // A stored number above LLONG_MAX is capped instead of wrapping to a negative one.
            return u > static_cast<std::uint64_t>(LLONG_MAX) ? LLONG_MAX : static_cast<long long>(u);
        }
        case Json::value_t::number_float: return real_to_integer(v.get<double>());
        case Json::value_t::string: return text_to_integer(v.get_ref<const std::string&>());
        default: return std::nullopt;
    }
}

// Like to_integer but keeps fractions, in text as well: " .5 " gives 0.5. Infinity and
// not-a-number give nothing, so callers may compare and clamp the result freely.
std::optional<double> to_real(const Json& v) {
    switch (v.type()) {
        case Json::value_t::boolean: return v.get<bool>() ? 1.0 : 0.0;
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
        case Json::value_t::number_float: {
            double d = v.get<double>();
            if (!std::isfinite(d)) return std::nullopt;
            return d;
        }
        case Json::value_t::string: return text_to_real(v.get_ref<const std::string&>());
        default: return std::nullopt;
    }
}

// Judges by emptiness or zero, not by meaning: the texts "false" and "0" count as true, while "",
// 0, null and an empty array or object count as false.
bool truthy(const Json& v) {
    switch (v.type()) {
        case Json::value_t::null: return false;
        case Json::value_t::boolean: return v.get<bool>();
        case Json::value_t::number_integer: return v.get<std::int64_t>() != 0;
        case Json::value_t::number_unsigned: return v.get<std::uint64_t>() != 0;
        case Json::value_t::number_float: return v.get<double>() != 0.0;
        case Json::value_t::string: return !v.get_ref<const std::string&>().empty();
        case Json::value_t::array:
        case Json::value_t::object: return !v.empty();
        default: return true;
    }
}

std::optional<int> logical_cpu_count() {
    unsigned n = std::thread::hardware_concurrency();
    // The library reports 0 when it cannot tell; passed on as nothing, that makes
    // validate_max_workers reset the setting.
    if (n == 0) return std::nullopt;
    return static_cast<int>(n);
}

}  // namespace zv
