/*
 * Carries one recording through gain, equaliser, denoiser, peak normalisation and final
 * compression, leaving the signal work to the functions it calls. What is decided here is which
 * parameters apply, which WAV moves on and what gets logged. The gain stage writes to a path
 * chosen by its caller and reports trouble by exception; the other four obtain their own file from
 * new_stage_wav and return a path that can be fed to the next stage. Settings are copied into
 * locals inside a short scope holding `session.lock`, which ends before the audio is processed, so
 * a long run does not block other users of the session.
 */
#include "dsp/stages.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "analysis/scan.h"
#include "dsp/denoise.h"
#include "dsp/equaliser.h"
#include "dsp/final_compress.h"
#include "dsp/peak_normalize.h"
#include "platform/sound_file.h"
#include "localisation/names.h"
#include "localisation/texts.h"

namespace zv {

namespace {

// These untranslated names are matched against the requested profile and returned as the profile
// in effect; translated_name is applied just for the log line. Changing a spelling here would stop
// a repair profile from being recognised.
const char* const EQ_OFF = "Isključeno";
const char* const EQ_NEUTRAL = "Neutralno";
const char* const EQ_UNINTELLIGIBLE = "Nerazumljiv govor";
const char* const EQ_EXTREMELY_POOR = "Ekstremno loše";

std::string base_name(const std::string& path) { return std::filesystem::path(path).filename().string(); }

// A stage's own temporary WAV, registered for clean-up from its creation.
// Empty (with `error` set) when it cannot be created.
std::string new_stage_wav(CleanupList& cleanup, std::string& error) {
    std::string tmp = make_temp_file("stage_", ".wav");
    if (tmp.empty()) {
        // errno has to be read straight after the failed creation, before another library call can
        // overwrite it.
        error = std::strerror(errno);
        return tmp;
    }
    cleanup.add(tmp);
    return tmp;
}

// The lenient reader: a record that is not an object, a missing key and a value to_real cannot
// convert all give `fallback`. gain_setting, by contrast, throws on a value it cannot convert.
double real_setting(const Json& record, const char* key, double fallback) {
    if (!record.is_object() || !record.contains(key)) return fallback;
    return to_real(record[key]).value_or(fallback);
}

// A number from a configuration or preset record; a value that is not one
// fails the gain stage.
double gain_setting(const Json& value, const char* name) {
    if (auto v = to_real(value)) return *v;
    throw GainError(std::string(name) + " is not a number: " + value.dump());
}

// A key holding null counts as absent, so a preset with `target_rms` set to null follows the
// slider.
bool has_value(const Json& record, const char* key) {
    return record.is_object() && record.contains(key) && !record[key].is_null();
}

}  // namespace

GainResult _apply_gain_stage(Session& session, const std::string& path, const std::string& tmp_wav_path,
                             const Plan& plan, const Json& preset_info) {
    // Stays empty when the preset has a target but the plan declines gain; that empty value is how
    // apply_gain_stream_to_wav is told to convert only.
    std::optional<double> target;
    double max_gain = 3.0;
    {
        std::lock_guard guard(session.lock);
        const Json& cfg = session.config;
        const bool cfg_has_max = cfg.is_object() && cfg.contains("max_gain");
        if (!has_value(preset_info, "target_rms")) {
            // The slider holds hundredths: 12 becomes a target of 0.12. This branch never consults
            // the preset's own `max_gain`.
            target = session.rms_target_ui / 100.0;
            if (cfg_has_max) max_gain = gain_setting(cfg["max_gain"], "max_gain");
        } else if (plan.apply_gain) {
            // A GainError thrown here or below leaves the scope through the guard's destructor, so
            // the lock is released on that path too.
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

std::pair<std::string, std::string> _eq_stage(Session& session, ControlPort& port,
                                              const std::string& current_wav, CleanupList& cleanup,
                                              const std::string& eq_name,
                                              const std::optional<Metrics>& metrics,
                                              const std::string& path) {
    const std::string file = base_name(path);
    std::string error;
    const std::string tmp = new_stage_wav(cleanup, error);
    if (tmp.empty()) {
        port.post_log(text("log_eq_failed", {{"file", file}, {"info", error}}));
        return {current_wav, EQ_OFF};
    }

    std::optional<EqGains> gains;
    double threshold = 0.06;
    double centroid_thresh = 2000.0;
    {
        std::lock_guard guard(session.lock);
        const Json& cfg = session.config;
        if (cfg.contains("eq_presets") && cfg["eq_presets"].is_object() && cfg["eq_presets"].contains(eq_name)) {
            const Json& entry = cfg["eq_presets"][eq_name];
            // An entry that is not an object is treated like a missing one: `gains` stays empty.
            if (entry.is_object()) gains = eq_gains_from_json(entry);
        }
        threshold = real_setting(cfg, "eq_gain_threshold", 0.06);
        // `analysis` may be of any JSON type, since real_setting checks for an object itself.
        if (cfg.contains("analysis")) {
            centroid_thresh = real_setting(cfg["analysis"], "centroid_bright_threshold", 2000.0);
        }
    }

    std::string name = eq_name;
    // Both limits are strict, so an SNR of exactly 30 does not qualify. Replacing `name` as well
    // as `gains` matters: it keeps the repair branches below from firing when a repair profile was
    // requested for such a recording.
    if (metrics && metrics->snr_db > 30.0 && metrics->centroid > 1800.0) {
        name = EQ_NEUTRAL;
        gains = EqGains{};
    }
    // Replaces whatever `eq_presets` supplied. The mid/side gains are assigned after
    // compute_dynamic_eq so that its result cannot alter them; without metrics the fixed gains are
    // used as they stand.
    auto repair = [&](EqGains fixed, double ms_mid, double ms_side) {
        if (metrics) fixed = compute_dynamic_eq(fixed, *metrics, centroid_thresh);
        fixed.ms_mid = ms_mid;
        fixed.ms_side = ms_side;
        gains = fixed;
    };
    if (name == EQ_UNINTELLIGIBLE) {
        repair({0.68, 1.38, 1.25, {}, {}}, 1.18, 0.95);
    } else if (name == EQ_EXTREMELY_POOR) {
        repair({0.58, 1.55, 1.3, {}, {}}, 1.22, 0.9);
    }

    const DspResult result = apply_eq_file_safe(current_wav, tmp, gains, threshold);
    if (result.ok) {
        port.post_log(text("log_eq_applied", {{"eq", translated_name(name, EQ_NAME_KEYS)}, {"file", file}}));
        return {tmp, name};
    }
    // A true result means the copy failed, so the temporary file is dropped and the input goes on.
    // Otherwise the copy takes the place of anything the failed equaliser left in `tmp`, and `tmp`
    // stays registered because it is handed on.
    if (copy_wav(current_wav, tmp)) {
        delete_temp(cleanup, tmp);
        return {current_wav, EQ_OFF};
    }
    port.post_log(text("log_eq_failed", {{"file", file}, {"info", result.message}}));
    return {tmp, EQ_OFF};
}

std::string _denoise_stage(Session& session, ControlPort& port, const std::string& current_wav,
                           CleanupList& cleanup, const std::string& path) {
    // The controls are read before the session lock is taken and before a temporary file exists,
    // so a switched-off stage leaves nothing to clean up.
    const auto controls = port.read_controls();
    if (!controls || !controls->denoise) return current_wav;

    const std::string file = base_name(path);
    std::string mode = "wiener";
    double strength = 0.5;
    {
        std::lock_guard guard(session.lock);
        const Json& cfg = session.config;
        if (cfg.is_object() && cfg.contains("denoise_mode")) {
            const Json& m = cfg["denoise_mode"];
            // A value that is not a string is passed on as its JSON text, so the number 2 becomes
            // "2".
            mode = m.is_string() ? m.get<std::string>() : m.dump();
        }
        strength = session.denoise_strength / 100.0;
    }

    std::string error;
    const std::string tmp = new_stage_wav(cleanup, error);
    // Starts out as a failure carrying the creation error, so an empty `tmp` skips the denoiser
    // and falls through to the failure log below.
    DspResult result = DspResult::failed(error);
    if (!tmp.empty()) {
        try {
            result = adaptive_hybrid_denoise(current_wav, tmp, mode, strength);
        } catch (const WriteFailure&) {
            throw;
        } catch (const std::exception& e) {
            result = DspResult::failed(e.what());
        }
    }
    if (result.ok) {
        port.post_log(text("log_denoise_applied", {{"mode", mode}, {"strength", strength}, {"file", file}}));
        return tmp;
    }
    if (!tmp.empty()) delete_temp(cleanup, tmp);
    port.post_log(text("log_denoise_failed", {{"file", file}, {"info", result.message}}));
    return current_wav;
}

std::string _peak_normalize_stage(Session& session, ControlPort& port, const std::string& current_wav,
                                  CleanupList& cleanup, const std::string& path) {
    const std::string file = base_name(path);
    std::string error;
    const std::string tmp = new_stage_wav(cleanup, error);
    double target = 0.99;
    {
        std::lock_guard guard(session.lock);
        // The slider holds hundredths: 95 gives a peak of 0.95.
        target = session.peak_target / 100.0;
    }
    // The normaliser runs only if the temporary file exists. There is no handler here, so anything
    // it throws goes to the caller.
    const DspResult result = tmp.empty() ? DspResult::failed(error) : peak_normalize_wav(current_wav, tmp, target);
    if (result.ok) {
        port.post_log(text("log_peak_norm_applied", {{"target", target}, {"file", file}}));
        return tmp;
    }
    if (!tmp.empty()) delete_temp(cleanup, tmp);
    port.post_log(text("log_peak_norm_failed", {{"file", file}, {"info", result.message}}));
    return current_wav;
}

// The session parameter is unnamed because nothing is read from it: the settings come from the
// audio alone, and no lock is needed.
std::string _final_compress_stage(Session&, ControlPort& port, const std::string& current_wav,
                                  CleanupList& cleanup, const std::string& path) {
    const std::string file = base_name(path);
    std::string error;
    const std::string tmp = new_stage_wav(cleanup, error);
    try {
        // Failures inside the block are thrown as exceptions so that one handler does the clean-up
        // and logging for them all.
        if (tmp.empty()) throw std::runtime_error(error);
        {
            // The inner braces destroy the reader before scan_file and compress_and_limit_wav are
            // given the same path.
            SoundReader probe;
            if (!probe.open(current_wav)) throw std::runtime_error(probe.error());
            if (probe.frames() == 0 || probe.channels() == 0) return current_wav;
        }
        // The analysis runs on the WAV as the earlier stages left it, not on the source file;
        // `path` serves only to name the file in the log.
        const FinalCompression settings = final_compression_for(scan_file(current_wav, 1));
        const StreamOutcome outcome = compress_and_limit_wav(current_wav, tmp, final_dynamics(settings));
        if (outcome.kind == StreamOutcome::Empty) return current_wav;
        if (outcome.kind == StreamOutcome::Failed) throw std::runtime_error(outcome.error);
        port.post_log(text("log_final_compress_applied", {{"file", file}}));
        return tmp;
    } catch (const WriteFailure&) {
        throw;
    } catch (const std::exception& e) {
        // `tmp` is empty when its creation was what failed, and then there is nothing to delete.
        if (!tmp.empty()) delete_temp(cleanup, tmp);
        port.post_log(text("log_final_compress_failed", {{"file", file}, {"e", e.what()}}));
        return current_wav;
    }
}

}  // namespace zv
