// One queued file through the whole chain: plan, output paths, the skip and
// space rules, the source's probes, the stages and finalisation.
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <sys/stat.h>

#include "analysis/plan.h"
#include "analysis/source_probes.h"
#include "analysis/suggestions.h"
#include "batch/output_layout.h"
#include "batch/runner.h"
#include "dsp/block_stream.h"
#include "dsp/stages.h"
#include "encode/finalize.h"
#include "encode/space_needs.h"
#include "localisation/texts.h"
#include "platform/sound_file.h"
#include "platform/workspace.h"

namespace zv {

namespace fs = std::filesystem;

namespace {

constexpr std::uintmax_t MIN_FREE_BYTES = 5242880;  // 5 MiB on the output volume
constexpr std::uintmax_t SKIP_MIN_BYTES = 2000;     // smaller outputs are made again

// Failure messages carry "{e}\n{tb}"; no trace is kept, so the line ends
// with the description rather than with an empty second line.
std::string failure_text(std::string_view key, const std::string& description) {
    std::string t = text(key, {{"e", description}, {"tb", ""}});
    while (!t.empty() && t.back() == '\n') t.pop_back();
    return t;
}

void log_metrics(ControlPort& port, const std::optional<Metrics>& m) {
    if (!m) {
        port.post_log(text("log_analysis_unavailable"));
        return;
    }
    port.post_log(text("log_analysis_metrics", {{"rms", m->rms},
                                                {"peak", m->peak},
                                                {"centroid", m->centroid},
                                                {"low", m->low_freq_ratio},
                                                {"snr", m->snr_db},
                                                {"clip", m->clip_ratio}}));
}

// The ORIG line: the source's format as libsndfile sees it; nothing when it
// cannot be read.
void log_source_format(ControlPort& port, const std::string& path) {
    SoundReader reader;
    std::error_code ec;
    auto bytes = fs::file_size(path, ec);
    if (!reader.open(path) || ec || reader.sample_rate() <= 0) return;
    port.post_log(text("log_orig_info", {{"sr", reader.sample_rate()},
                                         {"frames", static_cast<long long>(reader.frames())},
                                         {"dur", static_cast<double>(reader.frames()) / reader.sample_rate()},
                                         {"size", static_cast<long long>(bytes / 1024)},
                                         {"ch", reader.channels()}}));
}

bool setting_on(Session& session, const char* key, bool fallback) {
    std::lock_guard guard(session.lock);
    const Config& cfg = session.config;
    if (!cfg.is_object() || !cfg.contains(key)) return fallback;
    return truthy(cfg[key]);
}

Json selected_preset_record(Session& session) {
    std::lock_guard guard(session.lock);
    const Config& cfg = session.config;
    if (!cfg.is_object() || !cfg.contains("selected_preset") || !cfg["selected_preset"].is_string())
        return Json::object();
    const std::string name = cfg["selected_preset"].get<std::string>();
    if (!cfg.contains("presets") || !cfg["presets"].is_object() || !cfg["presets"].contains(name))
        return Json::object();
    return cfg["presets"][name];
}

// Moves the chain on to a stage's output, deleting the stage's input once
// the output exists, so that a long recording keeps at most two of its
// intermediate WAVs on disk. A stage that failed hands on its input, which
// then stays. The source is never on the list, so it is never touched.
// Every WAV handed on holds the source's `frames`, or the file fails.
void hand_on(CleanupList& cleanup, std::string& current, const std::string& next, std::int64_t frames) {
    if (next != current) expect_frames(next, frames);
    if (next != current && cleanup.contains(current)) delete_temp(cleanup, current);
    current = next;
}

bool same_volume(const fs::path& a, const fs::path& b) {
    struct stat sa {}, sb {};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev;
}

// Where a file's processing writes and how much it needs there; the
// workspace and the output folder share the need when they share a volume.
struct SpacePlan {
    fs::path workspace, output;
    SpaceNeeds needs;
    bool shared = false;

    std::uintmax_t need_in(const fs::path& folder) const {
        if (shared) return needs.workspace + needs.output;
        return folder == workspace ? needs.workspace : needs.output;
    }
};

using FreeSpace = std::function<std::optional<std::uintmax_t>(const fs::path&)>;

SpacePlan plan_space(Session& session, const std::string& path, const fs::path& out_dir,
                     std::optional<int> orig_bitrate) {
    SoundReader source(path);
    SpacePlan plan;
    plan.workspace = temp_dir();
    plan.output = out_dir;
    plan.needs = output_space_needs(session, source.frames(), source.channels(), source.sample_rate(), path,
                                    orig_bitrate);
    plan.shared = same_volume(plan.workspace, plan.output);
    return plan;
}

// The message of a file that would not fit, or nothing.
std::optional<std::string> space_shortage(const SpacePlan& plan, const FreeSpace& free_space) {
    for (const fs::path& folder : {plan.output, plan.workspace}) {
        const std::uintmax_t need = plan.need_in(folder);
        const auto free = free_space(folder);
        if (free && *free < need) return no_space_text(folder.string(), need, *free);
        if (plan.shared) break;
    }
    return std::nullopt;
}

// The file's message for a failed write, with what it needs where it failed.
std::string write_failure_message(const WriteFailure& e, const std::optional<SpacePlan>& plan) {
    const fs::path folder = fs::path(e.path()).parent_path();
    return write_failure_text(e, plan ? plan->need_in(folder) : 0);
}

// The check boxes as they are at this moment.
ControlValues current_controls(ControlPort& port) { return port.read_controls().value_or(ControlValues{}); }

}  // namespace

FileResult BatchRunner::process_single_file(const std::string& path) {
    Session& s = *session_;
    ControlPort& port = *port_;
    // Declared first so every temporary file goes, whatever the outcome.
    CleanupList cleanup;
    std::optional<SpacePlan> space;
    try {
        Plan plan = decide_pipeline(s, port, path);
        try {
            apply_plan_to_ui(s, port, plan);
        } catch (...) {
        }

        OutputPaths out = _prepare_output_paths(s, port, path);
        _maybe_copy_non_audio(s, port, out.root);

        if (setting_on(s, "skip_if_exists", true) && !setting_on(s, "overwrite_existing", false)) {
            std::error_code ec;
            if (fs::exists(out.out_file, ec)) {
                auto size = fs::file_size(out.out_file, ec);
                if (!ec && size > SKIP_MIN_BYTES)
                    return {path, STATUS_SKIPPED, text("log_already_exists", {{"p", out.out_file}})};
            }
        }

        std::error_code ec;
        const fs::path space_dir = fs::exists(out.out_dir, ec) ? fs::path(out.out_dir) : fs::current_path();
        auto free_bytes = hooks_.free_space(space_dir);
        if (!free_bytes) throw std::runtime_error("cannot read the free space of " + space_dir.string());
        if (*free_bytes < MIN_FREE_BYTES)
            return {path, STATUS_ERROR, text("log_not_enough_space", {{"d", out.out_dir}})};

        log_metrics(port, plan.metrics);
        log_source_format(port, path);
        std::optional<int> orig_bitrate = get_source_bitrate(path);
        if (orig_bitrate) port.post_log(text("log_orig_bitrate", {{"br", *orig_bitrate}}));
        std::optional<int> channels = get_source_channels(path);
        if (channels) port.post_log(text("log_orig_channels", {{"ch", *channels}}));

        // Room for the intermediates and the output, before any is written.
        space = plan_space(s, path, space_dir, orig_bitrate);
        if (auto shortage = space_shortage(*space, hooks_.free_space)) return {path, STATUS_ERROR, *shortage};

        _maybe_save_original(s, port, path, out.root);

        const std::string gain_wav = make_temp_file("zv_gain_", ".wav");
        if (gain_wav.empty()) throw std::runtime_error("cannot create a temporary file in " + temp_dir().string());
        cleanup.add(gain_wav);

        GainResult gain;
        try {
            gain = _apply_gain_stage(s, path, gain_wav, plan, selected_preset_record(s));
        } catch (const WriteFailure&) {
            throw;
        } catch (const std::exception& e) {
            return {path, STATUS_ERROR, failure_text("log_gain_error", e.what())};
        }
        expect_frames(gain_wav, gain.frames);

        std::string current = gain_wav;
        if (plan.apply_denoise && current_controls(port).denoise)
            hand_on(cleanup, current, _denoise_stage(s, port, current, cleanup, path), gain.frames);
        auto [eq_wav, eq_name] = _eq_stage(s, port, current, cleanup, plan.eq, plan.metrics, path);
        hand_on(cleanup, current, eq_wav, gain.frames);
        if (plan.peak_normalize || current_controls(port).peak_normalize)
            hand_on(cleanup, current, _peak_normalize_stage(s, port, current, cleanup, path), gain.frames);
        hand_on(cleanup, current, _final_compress_stage(s, port, current, cleanup, path), gain.frames);
        const std::string final_wav = current;

        {
            SoundReader check;
            if (!check.open(final_wav))
                return {path, STATUS_ERROR, text("log_final_wav_read_error", {{"e", check.error()}})};
            auto final_bytes = fs::file_size(final_wav, ec);
            if (ec) return {path, STATUS_ERROR, text("log_final_wav_read_error", {{"e", ec.message()}})};
            if (check.frames() < 10 || final_bytes < 100)
                return {path, STATUS_ERROR,
                        text("log_final_wav_short", {{"frames", static_cast<long long>(check.frames())},
                                                     {"size", static_cast<long long>(final_bytes)}})};
        }

        return _finalize_and_encode(s, port, final_wav, out.out_file, path, eq_name, gain.gain, gain.rms_before,
                                    orig_bitrate, channels);
    } catch (const WriteFailure& e) {
        return {path, STATUS_ERROR, write_failure_message(e, space)};
    } catch (const std::exception& e) {
        return {path, STATUS_ERROR, failure_text("log_generic_error", e.what())};
    } catch (...) {
        return {path, STATUS_ERROR, failure_text("log_generic_error", "unknown error")};
    }
}

}  // namespace zv
