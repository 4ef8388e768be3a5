// One queued file through the whole chain: plan, output paths, the skip and
// space rules, the source's probes, the stages and finalisation.
#include <algorithm>
#include <filesystem>
#include "platform/file_ops.h"
#include <functional>
#include <optional>
#include <stdexcept>
#include <sys/stat.h>

#include "analysis/plan.h"
#include "analysis/source_probes.h"
#include "analysis/suggestions.h"
#include "batch/chain.h"
#include "batch/file_details.h"
#include "batch/output_layout.h"
#include "batch/runner.h"
#include "batch/stage_settings.h"
#include "dsp/audiobook_finish.h"
#include "encode/loudness.h"
#include "encode/finalize.h"
#include "encode/space_needs.h"
#include "localisation/texts.h"
#include "platform/requested_file.h"
#include "platform/sound_file.h"
#include "platform/stop_request.h"
#include "platform/work_progress.h"
#include "platform/workspace.h"

namespace zv {

namespace fs = std::filesystem;

namespace {

constexpr std::uintmax_t MIN_FREE_BYTES = 5242880;  // 5 MiB on the output volume
constexpr std::uintmax_t SKIP_MIN_BYTES = 2000;     // smaller outputs are made again

// Failure messages carry "{e}\n{tb}"; no trace is kept, so the line ends
// with the description rather than with an empty second line.
std::string failure_text(std::string_view key, const std::string& description) {
    return text_without_trace(key, {{"e", description}});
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
    auto bytes = fs::file_size(to_path(path), ec);
    if (!reader.open(path) || ec || reader.sample_rate() <= 0) return;
    port.post_log(text("log_orig_info", {{"sr", reader.sample_rate()},
                                         {"frames", static_cast<long long>(reader.frames())},
                                         {"dur", static_cast<double>(reader.frames()) / reader.sample_rate()},
                                         {"size", static_cast<long long>(bytes / 1024)},
                                         {"ch", reader.channels()}}));
    if (const int damaged = reader.damaged_stretches())
        port.post_log(text("log_decoder_damage", {{"file", path}, {"n", damaged}}));
    if (reader.header_repaired()) port.post_log(text("log_wav_header_repaired", {{"file", path}}));
}

bool setting_on(const Config& cfg, const char* key, bool fallback) {
    if (!cfg.is_object() || !cfg.contains(key)) return fallback;
    return truthy(cfg[key]);
}

FileResult cancelled_result(const std::string& path) {
    return {path, STATUS_CANCELLED, text("log_processing_cancelled_for", {{"p", path}})};
}

// Whether `file` is, by device and inode, one of the queued recordings: the
// output folder may show the source folder under another name (a bind mount,
// a link), and a result must never be written over a recording.
bool is_a_source_of_the_run(Session& session, const std::string& file) {
    const auto id = file_id(file);
    if (!id) return false;
    std::vector<std::string> sources;
    {
        std::lock_guard guard(session.lock);
        for (const auto& entry : session.files) sources.push_back(entry.path);
    }
    return std::any_of(sources.begin(), sources.end(), [&](const std::string& p) { return file_id(p) == id; });
}

bool same_volume(const fs::path& a, const fs::path& b) {
    const auto va = file_version(path_text(a));
    const auto vb = file_version(path_text(b));
    return va && vb && va->device == vb->device;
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

SpacePlan plan_space(const OutputSettings& output, const std::string& path, const fs::path& out_dir,
                     std::optional<int> orig_bitrate) {
    SoundReader source(path);
    SpacePlan plan;
    plan.workspace = temp_dir();
    plan.output = out_dir;
    plan.needs = output_space_needs(output, source.frames(), source.channels(), source.sample_rate(), path,
                                    orig_bitrate);
    plan.shared = same_volume(plan.workspace, plan.output);
    return plan;
}

// The message of a file that would not fit, or nothing.
std::optional<std::string> space_shortage(const SpacePlan& plan, const FreeSpace& free_space) {
    for (const fs::path& folder : {plan.output, plan.workspace}) {
        const std::uintmax_t need = plan.need_in(folder);
        const auto free = free_space(folder);
        if (free && *free < need) return no_space_text(path_text(folder), need, *free);
        if (plan.shared) break;
    }
    return std::nullopt;
}

// The file's message for a failed write, with what it needs where it failed.
std::string write_failure_message(const WriteFailure& e, const std::optional<SpacePlan>& plan) {
    const fs::path folder = to_path(e.path()).parent_path();
    return write_failure_text(e, plan ? plan->need_in(folder) : 0);
}

// What the chain's record holds of one audio-book pass that its encoding needs.
struct AudiobookPassRecord {
    std::string eq_in_effect;
    double gain = 1.0;
    double rms_before = 0.0;
};

}  // namespace

FileResult BatchRunner::process_single_file(const std::string& path) {
    read_back_controls(*session_, *port_);
    return process_single_file(path, settings_snapshot(*session_));
}

FileResult BatchRunner::process_single_file(const std::string& path, const Config& settings) {
    auto details = std::make_shared<FileReportDetails>();
    if (settings.is_object() && settings.contains("selected_preset") && settings["selected_preset"].is_string())
        details->preset = settings["selected_preset"].get<std::string>();
    FileResult result = process_file_steps(path, settings, *details);
    result.details = std::move(details);
    return result;
}

FileResult BatchRunner::process_file_steps(const std::string& path, const Config& settings,
                                           FileReportDetails& details) {
    Session& s = *session_;
    ControlPort& port = *port_;
    // Every block loop of this file's work sees a second stop.
    const StopScope stop_scope(&s.cancel_running);
    // Declared first so every temporary file goes, whatever the outcome.
    CleanupList cleanup;
    std::optional<SpacePlan> space;
    try {
        Plan plan = decide_pipeline(settings, port, path);
        details.metrics = plan.metrics;
        details.plan_confidence = plan.confidence;
        if (stop_requested()) return cancelled_result(path);
        apply_plan_to_ui(s, port, plan);

        OutputPaths out = _prepare_output_paths(s, port, path);
        if (auto renamed = renamed_outputs_.find(path); renamed != renamed_outputs_.end()) {
            // Another queued source maps to the same output: both are kept.
            port.post_log(text("log_output_name_taken", {{"file", path_text(to_path(path).filename())},
                                                         {"taken", out.out_file}, {"out", renamed->second}}));
            out.out_file = renamed->second;
            out.rel_output_name = path_text(to_path(out.rel_output_name).parent_path() / to_path(renamed->second).filename());
        }
        _maybe_copy_non_audio(s, port, out.root);

        if (setting_on(settings, "skip_if_exists", true) && !setting_on(settings, "overwrite_existing", false)) {
            std::error_code ec;
            if (fs::exists(to_path(out.out_file), ec)) {
                auto size = fs::file_size(to_path(out.out_file), ec);
                if (!ec && size > SKIP_MIN_BYTES)
                    return {path, STATUS_SKIPPED, text("log_already_exists", {{"p", out.out_file}})};
            }
        }

        if (is_a_source_of_the_run(s, out.out_file))
            return {path, STATUS_ERROR, text("log_output_is_source", {{"p", out.out_file}})};

        std::error_code ec;
        const fs::path space_dir = fs::exists(to_path(out.out_dir), ec) ? to_path(out.out_dir) : fs::current_path();
        auto free_bytes = hooks_.free_space(space_dir);
        if (!free_bytes) throw std::runtime_error("cannot read the free space of " + path_text(space_dir));
        if (*free_bytes < MIN_FREE_BYTES)
            return {path, STATUS_ERROR, text("log_not_enough_space", {{"d", out.out_dir}})};

        log_metrics(port, plan.metrics);
        log_source_format(port, path);
        std::optional<int> orig_bitrate = get_source_bitrate(path);
        if (orig_bitrate) port.post_log(text("log_orig_bitrate", {{"br", *orig_bitrate}}));
        std::optional<int> channels = get_source_channels(path);
        if (channels) port.post_log(text("log_orig_channels", {{"ch", *channels}}));

        const Result<StageSettings> stage_settings = stage_settings_for(settings, plan);
        if (!stage_settings) return {path, STATUS_ERROR, failure_text("log_gain_error", stage_settings.error())};
        details.settings = *stage_settings;
        // Room for the intermediates and the output, before any is written.
        space = plan_space(stage_settings->output, path, space_dir, orig_bitrate);
        if (auto shortage = space_shortage(*space, hooks_.free_space)) return {path, STATUS_ERROR, *shortage};

        if (stop_requested()) return cancelled_result(path);
        _maybe_save_original(s, port, path, out.root, setting_on(settings, "save_originals", false));

        // The stages and the finishing are the passes over the audio.
        const ProgressScope progress(file_pass_costs(*stage_settings), [this, &path](double share) {
            note_file_share(path, share);
            if (hooks_.file_progress) hooks_.file_progress(path, share);
        });
        StageContext context{cleanup, [&port](const std::string& line) { port.post_log(line); },
                             &s.cancel_running, path, {}};
        // What the chain learnt goes to the report whatever becomes of the file.
        struct KeepRecord {
            const ChainRecord& record;
            FileReportDetails& details;
            ~KeepRecord() {
                details.source_levels = record.source_levels;
                details.eq_in_effect = record.eq_in_effect;
                details.gain = record.gain;
            }
        } keep_record{context.record, details};
        const Result<std::string> final_wav = run_chain(path, *stage_settings, context);
        if (final_wav.was_cancelled()) return cancelled_result(path);
        if (!final_wav) return {path, STATUS_ERROR, failure_text("log_gain_error", final_wav.error())};

        {
            SoundReader check;
            if (!check.open(*final_wav))
                return {path, STATUS_ERROR, text("log_final_wav_read_error", {{"e", check.error()}})};
            auto final_bytes = fs::file_size(to_path(*final_wav), ec);
            if (ec) return {path, STATUS_ERROR, text("log_final_wav_read_error", {{"e", ec.message()}})};
            if (check.frames() < 10 || final_bytes < 100)
                return {path, STATUS_ERROR,
                        text("log_final_wav_short", {{"frames", static_cast<long long>(check.frames())},
                                                     {"size", static_cast<long long>(final_bytes)}})};
        }

        FileResult result = _finalize_and_encode(stage_settings->output, port, *final_wav, out.out_file, path,
                                                 context.record.eq_in_effect, context.record.gain,
                                                 context.record.rms_before, orig_bitrate, channels);
        // An audio-book output that missed a limit a pass can mend is made
        // again with corrected figures, at most twice more. A pass that comes
        // out no nearer the limits than the best so far ends the loop, and
        // the best pass's output is put back: the loop never leaves a file
        // worse than its first pass.
        if (stage_settings->audiobook && result.status == STATUS_DONE && result.loudness) {
            constexpr int AUDIOBOOK_PASSES = 3;
            const std::string file = path_text(to_path(path).filename());
            StageSettings best_settings = *stage_settings;
            std::string best_wav = *final_wav;
            double best_excess = audiobook_excess_db(*result.loudness);
            AudiobookPassRecord best_record{context.record.eq_in_effect, context.record.gain, context.record.rms_before};
            int best_pass = 1;
            for (int pass = 2; pass <= AUDIOBOOK_PASSES && best_excess > 0.0 && !stop_requested(); ++pass) {
                const auto correction = audiobook_correction(*best_settings.audiobook, *result.loudness);
                if (!correction) break;
                std::string changes;
                for (const auto& change : correction->changes) changes += (changes.empty() ? "" : ", ") + change;
                port.post_log(text("log_audiobook_second_pass", {{"file", file}, {"changes", changes}}));
                StageSettings again = best_settings;
                again.audiobook = correction->targets;
                details.settings = again;
                const Result<std::string> next_wav = run_chain(path, again, context);
                if (next_wav.was_cancelled()) return cancelled_result(path);
                if (!next_wav) return {path, STATUS_ERROR, failure_text("log_gain_error", next_wav.error())};
                result = _finalize_and_encode(again.output, port, *next_wav, out.out_file, path,
                                              context.record.eq_in_effect, context.record.gain,
                                              context.record.rms_before, orig_bitrate, channels);
                if (result.status != STATUS_DONE || !result.loudness) break;
                const double excess = audiobook_excess_db(*result.loudness);
                if (excess < best_excess) {
                    best_excess = excess;
                    best_settings = again;
                    best_wav = *next_wav;
                    best_record = {context.record.eq_in_effect, context.record.gain, context.record.rms_before};
                    best_pass = pass;
                    continue;
                }
                // No nearer: the best pass's output goes back in place.
                port.post_log(text("log_audiobook_kept_pass",
                                   {{"file", file},
                                    {"pass", pass},
                                    {"best", best_pass},
                                    {"misses", describe_misses(check_audiobook_limits(*result.loudness))}}));
                details.settings = best_settings;
                result = _finalize_and_encode(best_settings.output, port, best_wav, out.out_file, path,
                                              best_record.eq_in_effect, best_record.gain, best_record.rms_before,
                                              orig_bitrate, channels);
                break;
            }
        }
        // An encoding cut short left no output behind (it is staged until
        // complete); one that finished first stands.
        if (result.status == STATUS_ERROR && stop_requested()) return cancelled_result(path);
        if (result.status == STATUS_DONE) {
            result.note = context.record.short_source_note;
            // Speech without a half-second pause: its floor is no room tone,
            // and the report says so beside the figures.
            const double pause = context.record.longest_pause_s;
            if (pause >= 0.0 && pause < AUDIOBOOK_PAUSE_SECONDS && result.loudness &&
                result.loudness->noise_floor_dbfs > AUDIOBOOK_NOISE_FLOOR_MAX_DBFS)
                result.note += (result.note.empty() ? "" : "; ") + text("log_audiobook_miss_no_pause");
        }
        return result;
    } catch (const WriteFailure& e) {
        return {path, STATUS_ERROR, write_failure_message(e, space)};
    } catch (const StopRequested&) {
        return cancelled_result(path);
    } catch (const std::exception& e) {
        return {path, STATUS_ERROR, failure_text("log_generic_error", e.what())};
    } catch (...) {
        return {path, STATUS_ERROR, failure_text("log_generic_error", "unknown error")};
    }
}

}  // namespace zv
