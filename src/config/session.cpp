/*
 * Moves settings between the configuration record, the session's own fields and the window's
 * controls. At start the record fills the fields, with fallbacks for missing or unusable members;
 * later the control values are written to both, and a snapshot hands out a copy of the record with
 * current fields laid over it. The session's lock guards each of these steps, and nothing here
 * writes the configuration to disk.
 */
#include "config/session.h"
#include "platform/file_ops.h"

#include <algorithm>
#include <filesystem>
#include <limits>

#include "config/beeps.h"
#include "localisation/names.h"

namespace zv {

namespace {

int int_or(const Json& obj, const char* key, int fallback) {
    // The contains test must come first, because indexing a const object with a missing key is
    // undefined in nlohmann json.
    if (!obj.is_object() || !obj.contains(key)) return fallback;
    auto v = to_integer(obj[key]);
    // A member that is present but not convertible, such as a list, counts as missing.
    if (!v) return fallback;
    // A hand-edited value beyond int's range saturates rather than wraps.
    return static_cast<int>(std::clamp<long long>(*v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

double real_or(const Json& obj, const char* key, double fallback) {
    if (!obj.is_object() || !obj.contains(key)) return fallback;
    auto v = to_real(obj[key]);
    return v ? *v : fallback;
}

}  // namespace

void PreviewFiles::delete_all() {
    std::lock_guard guard(mutex);
    for (const auto& p : paths) {
        std::error_code ec;
        // The error_code form does not throw, so one file that cannot be removed does not stop the
        // rest; its path is still dropped from the list below.
        std::filesystem::remove(to_path(p), ec);
    }
    paths.clear();
}

void Session::init_from_config(Config cfg) {
    std::lock_guard guard(lock);
    config = std::move(cfg);
    // Indexing a non-const record would insert a null member for a missing key, so contains is
    // asked before each access.
    output_folder = config.contains("output_folder") && config["output_folder"].is_string()
                        ? config["output_folder"].get<std::string>()
                        : "";
    denoise_strength = int_or(config, "denoise_strength", slider_figures(SliderRole::Denoise).fallback);
    peak_target = int_or(config, "peak_target", slider_figures(SliderRole::Peak).fallback);
    rms_target_ui = int_or(config, "rms_target_ui", slider_figures(SliderRole::RmsTarget).fallback);
    analysis_rms_thresh_ui = int_or(config, "analysis_rms_thresh_ui", slider_figures(SliderRole::AnalysisRms).fallback);
    analysis_snr_thresh_db = real_or(config, "analysis_snr_thresh_db", slider_figures(SliderRole::AnalysisSnr).fallback);
    // Without an "analysis" member a null value is passed, for which int_or gives the fallback.
    analysis_seconds = int_or(config.contains("analysis") ? config["analysis"] : Json(), "analysis_seconds",
                              slider_figures(SliderRole::AnalysisSeconds).fallback);
    cpu_count = logical_cpu_count().value_or(4);
    // The inner max keeps the upper bound at 1 or more, as clamp requires. With 4 processors a
    // stored 16 becomes 4 and a stored 0 becomes 1.
    max_workers_ui = std::clamp(int_or(config, "max_workers", slider_figures(SliderRole::MaxWorkers).fallback), 1, std::max(1, cpu_count));
    selected_format = config.contains("selected_format") && config["selected_format"].is_string()
                          ? config["selected_format"].get<std::string>()
                          : "mp3";
}

void save_ui_to_config(Session& s, const ControlValues& c) {
    std::lock_guard guard(s.lock);
    Config& cfg = s.config;
    // The output folder, like max_workers below, comes from the session, since ControlValues
    // carries neither.
    cfg["output_folder"] = s.output_folder;
    cfg["save_originals"] = c.save_originals;
    cfg["enable_denoise"] = c.denoise;
    cfg["peak_normalize"] = c.peak_normalize;
    cfg["dark_mode"] = c.dark_mode;
    cfg["selected_preset"] = canonical_name(c.preset_text, PRESET_NAME_KEYS);
    cfg["selected_eq_preset"] = canonical_name(c.eq_text, EQ_NAME_KEYS);
    cfg["selected_format"] = c.format_text;
    // An empty text means no item is selected, so the stored mode is kept.
    if (!c.denoise_mode_text.empty()) cfg["denoise_mode"] = c.denoise_mode_text;
    s.selected_format = c.format_text;
    cfg["max_workers"] = s.max_workers_ui;

    s.denoise_strength = c.slider_denoise;
    cfg["denoise_strength"] = s.denoise_strength;
    s.peak_target = c.slider_peak;
    cfg["peak_target"] = s.peak_target;
    s.rms_target_ui = c.slider_rms_target;
    cfg["rms_target_ui"] = s.rms_target_ui;
    s.analysis_rms_thresh_ui = c.slider_analysis_rms;
    cfg["analysis_rms_thresh_ui"] = s.analysis_rms_thresh_ui;
    // The slider holds whole numbers but the threshold is a real, so 12 is stored as 12.0.
    s.analysis_snr_thresh_db = static_cast<double>(c.slider_analysis_snr);
    cfg["analysis_snr_thresh_db"] = s.analysis_snr_thresh_db;
    s.analysis_seconds = c.slider_analysis_seconds;
    // A missing or wrongly typed "analysis" is replaced first, because indexing a text or number
    // by key throws; in an existing object the other members stay.
    if (!cfg.contains("analysis") || !cfg["analysis"].is_object()) cfg["analysis"] = Json::object();
    cfg["analysis"]["analysis_seconds"] = s.analysis_seconds;
}

bool read_back_controls(Session& session, ControlPort& port) {
    // The controls are read before save_ui_to_config takes the lock, since the port requires its
    // caller to hold none while it waits. Without controls the session stays unchanged.
    auto values = port.read_controls();
    if (!values) return false;
    save_ui_to_config(session, *values);
    return true;
}

bool beeps_enabled(Session& s) {
    std::lock_guard guard(s.lock);
    const Config& cfg = s.config;
    // Beeps are on unless the member exists and is falsy: a missing member gives true, a stored 0
    // or false gives false.
    return !cfg.is_object() || !cfg.contains("enable_beeps") || truthy(cfg["enable_beeps"]);
}

Config settings_snapshot(Session& s) {
    std::lock_guard guard(s.lock);
    // Returns an independent copy, so the caller can read it without the lock and later session
    // changes do not reach it.
    Config cfg = s.config.is_object() ? s.config : Config::object();
    cfg["output_folder"] = s.output_folder;
    // An empty session format leaves the record's own value in place.
    if (!s.selected_format.empty()) cfg["selected_format"] = s.selected_format;
    cfg["denoise_strength"] = s.denoise_strength;
    cfg["peak_target"] = s.peak_target;
    cfg["rms_target_ui"] = s.rms_target_ui;
    return cfg;
}

}  // namespace zv
