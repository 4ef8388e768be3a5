#include "dsp/stages.h"

namespace zv {

namespace {

// A number from a configuration or preset record; a value that is not one
// fails the gain stage.
double gain_setting(const Json& value, const char* name) {
    if (auto v = to_real(value)) return *v;
    throw GainError(std::string(name) + " is not a number: " + value.dump());
}

bool has_value(const Json& record, const char* key) {
    return record.is_object() && record.contains(key) && !record[key].is_null();
}

}  // namespace

GainResult _apply_gain_stage(Session& session, const std::string& path, const std::string& tmp_wav_path,
                             const Plan& plan, const Json& preset_info) {
    std::optional<double> target;
    double max_gain = 3.0;
    {
        std::lock_guard guard(session.lock);
        const Json& cfg = session.config;
        const bool cfg_has_max = cfg.is_object() && cfg.contains("max_gain");
        if (!has_value(preset_info, "target_rms")) {
            target = session.rms_target_ui / 100.0;
            if (cfg_has_max) max_gain = gain_setting(cfg["max_gain"], "max_gain");
        } else if (plan.apply_gain) {
            target = gain_setting(preset_info["target_rms"], "target_rms");
            if (preset_info.contains("max_gain")) {
                max_gain = gain_setting(preset_info["max_gain"], "max_gain");
            } else if (cfg_has_max) {
                max_gain = gain_setting(cfg["max_gain"], "max_gain");
            }
        }
    }
    return apply_gain_stream_to_wav(path, tmp_wav_path, target, max_gain);
}

}  // namespace zv
