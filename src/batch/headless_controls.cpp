/*
 * Keeps the state of the main controls in plain members, so a run can read and change them with no
 * window. The constructor fills the choice lists and first values from the session; after that,
 * post_update applies single changes and set_values replaces the whole set. Readers get copies.
 * Values, worker count and progress are shared between threads under mutex_, which the public
 * methods take and the private helpers expect to be held already.
 */
#include "batch/headless_controls.h"

#include <algorithm>

#include "config/profile_lists.h"
#include "config/slider_ranges.h"
#include "localisation/names.h"
#include "config/output_formats.h"

namespace zv {

namespace {

// Translation comes after sorting, so the order is the one sorted_profile_names gives the stored
// names, not that of the shown ones.
std::vector<std::string> shown_names(const Json& table, const NameMap& map) {
    std::vector<std::string> shown;
    for (const auto& name : sorted_profile_names(table)) shown.push_back(translated_name(name, map));
    return shown;
}

bool contains(const std::vector<std::string>& items, const std::string& text) {
    return std::find(items.begin(), items.end(), text) != items.end();
}

// A missing key and a value of the wrong type both give the fallback: a number under
// "denoise_mode" reads as "wiener".
std::string string_member(const Json& cfg, const char* key, const char* fallback) {
    return cfg.contains(key) && cfg[key].is_string() ? cfg[key].get<std::string>() : fallback;
}

}  // namespace

HeadlessControls::HeadlessControls(Session& session, std::function<void(const std::string&)> log_sink)
    : log_sink_(std::move(log_sink)) {
    // Held to the end of the constructor, because the config and the slider fields must be read as
    // one consistent state. mutex_ is not needed yet, as no other thread can know this object.
    std::lock_guard guard(session.lock);
    // A config that is not an object is replaced by an empty one, so the lookups below find
    // nothing and use their defaults.
    const Config cfg = session.config.is_object() ? session.config : Config::object();
    preset_items_ = shown_names(cfg.value("presets", Json::object()), PRESET_NAME_KEYS);
    eq_items_ = shown_names(cfg.value("eq_presets", Json::object()), EQ_NAME_KEYS);
    format_items_.assign(OUTPUT_FORMATS.begin(), OUTPUT_FORMATS.end());
    denoise_items_ = {"wiener", "spectral", "median", "hybrid", "none", "adaptive"};

    // First selections as the window makes them; a name the list lacks
    // leaves the list without a selection.
    std::string preset = translated_name(string_member(cfg, "selected_preset", ""), PRESET_NAME_KEYS);
    // Both sides of the comparison are translated names, since the lists hold the shown texts.
    values_.preset_text = contains(preset_items_, preset) ? preset : "";
    std::string eq_name = string_member(cfg, "selected_eq_preset", "");
    const Json eq_table = cfg.value("eq_presets", Json::object());
    // This check uses the stored name, so it has to come before the translation. An EQ name the
    // table lacks falls back to "Isključeno"; a preset has no such second choice.
    if (!eq_table.is_object() || !eq_table.contains(eq_name)) eq_name = "Isključeno";
    std::string eq = translated_name(eq_name, EQ_NAME_KEYS);
    values_.eq_text = contains(eq_items_, eq) ? eq : "";
    values_.format_text = contains(format_items_, session.selected_format) ? session.selected_format : "";
    values_.denoise_mode_text = string_member(cfg, "denoise_mode", "wiener");

    values_.save_originals = cfg.contains("save_originals") && truthy(cfg["save_originals"]);
    values_.denoise = cfg.contains("enable_denoise") && truthy(cfg["enable_denoise"]);
    values_.peak_normalize = cfg.contains("peak_normalize") && truthy(cfg["peak_normalize"]);
    values_.dark_mode = cfg.contains("dark_mode") && truthy(cfg["dark_mode"]);

    // Must be set before the first set_slider call, which passes it to slider_range. A cpu_count
    // of 0 still gives an upper limit of 1.
    workers_max_ = std::max(1, session.cpu_count);
    set_slider(SliderRole::Denoise, session.denoise_strength);
    set_slider(SliderRole::Peak, session.peak_target);
    set_slider(SliderRole::RmsTarget, session.rms_target_ui);
    set_slider(SliderRole::AnalysisRms, session.analysis_rms_thresh_ui);
    // The threshold loses its fraction here: 14.5 dB puts the slider at 14.
    set_slider(SliderRole::AnalysisSnr, static_cast<int>(session.analysis_snr_thresh_db));
    set_slider(SliderRole::AnalysisSeconds, session.analysis_seconds);
    set_slider(SliderRole::MaxWorkers, session.max_workers_ui);
}

// Always holds a value here, so callers never see the empty case.
std::optional<ControlValues> HeadlessControls::read_controls() { return values(); }

ControlValues HeadlessControls::values() const {
    std::lock_guard guard(mutex_);
    return values_;
}

// Stores the values as given, without the range and list checks of post_update. The worker count
// and the progress live outside ControlValues and keep their state.
void HeadlessControls::set_values(const ControlValues& values) {
    std::lock_guard guard(mutex_);
    values_ = values;
}

int HeadlessControls::workers_slider() const {
    std::lock_guard guard(mutex_);
    return workers_slider_;
}

std::string HeadlessControls::denoise_mode() const {
    std::lock_guard guard(mutex_);
    return values_.denoise_mode_text;
}

int HeadlessControls::last_progress() const {
    std::lock_guard guard(mutex_);
    return progress_;
}

std::vector<std::string> HeadlessControls::items(ChoiceRole role) const {
    std::lock_guard guard(mutex_);
    switch (role) {
        case ChoiceRole::Preset: return preset_items_;
        case ChoiceRole::Eq: return eq_items_;
        case ChoiceRole::Format: return format_items_;
        case ChoiceRole::DenoiseMode: return denoise_items_;
    }
    return {};
}

// Runs without mutex_, so the sink may call back into this object without a deadlock. With no sink
// the line is dropped.
void HeadlessControls::post_log(const std::string& text) {
    if (log_sink_) log_sink_(text);
}

// A value outside the slider's range puts it at the nearer end.
void HeadlessControls::set_slider(SliderRole role, int value) {
    // Takes no lock itself, because post_update already holds mutex_ when it calls this.
    const int v = slider_range(role, workers_max_).clamp(value);
    switch (role) {
        case SliderRole::Denoise: values_.slider_denoise = v; break;
        case SliderRole::Peak: values_.slider_peak = v; break;
        case SliderRole::RmsTarget: values_.slider_rms_target = v; break;
        case SliderRole::AnalysisRms: values_.slider_analysis_rms = v; break;
        case SliderRole::AnalysisSnr: values_.slider_analysis_snr = v; break;
        case SliderRole::AnalysisSeconds: values_.slider_analysis_seconds = v; break;
        case SliderRole::MaxWorkers: workers_slider_ = v; break;
    }
}

// The pointer leads into values_, so it may be used only while mutex_ is held.
std::string* HeadlessControls::selection(ChoiceRole role) {
    switch (role) {
        case ChoiceRole::Preset: return &values_.preset_text;
        case ChoiceRole::Eq: return &values_.eq_text;
        case ChoiceRole::Format: return &values_.format_text;
        case ChoiceRole::DenoiseMode: return &values_.denoise_mode_text;
    }
    return nullptr;
}

// Applies the one kind of change the update carries; a kind not tested for here has no effect.
void HeadlessControls::post_update(ControlUpdate update) {
    std::lock_guard guard(mutex_);
    if (auto* choice = std::get_if<SelectChoice>(&update)) {
        const std::vector<std::string>* list = nullptr;
        switch (choice->role) {
            case ChoiceRole::Preset: list = &preset_items_; break;
            case ChoiceRole::Eq: list = &eq_items_; break;
            case ChoiceRole::Format: list = &format_items_; break;
            case ChoiceRole::DenoiseMode: list = &denoise_items_; break;
        }
        // A text the list lacks selects the first item if the update allows it, and otherwise
        // leaves the selection alone. For the noise reduction list, "off" gives "wiener" with
        // fallback_to_first and changes nothing without it.
        if (contains(*list, choice->text))
            *selection(choice->role) = choice->text;
        else if (choice->fallback_to_first && !list->empty())
            *selection(choice->role) = list->front();
    } else if (auto* slider = std::get_if<SetSlider>(&update)) {
        set_slider(slider->role, slider->value);
    } else if (auto* progress = std::get_if<SetProgress>(&update)) {
        progress_ = progress->percent;
    }
}

}  // namespace zv
