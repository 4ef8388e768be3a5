/*
 * Carries one recording through its processing steps, each of which takes a sound file's path and
 * gives back the path to continue from, or a failure. A step writes into a temporary WAV that is
 * deleted again unless the step hands it on, early returns and exceptions included. Steps made of
 * one file operation share a template for this; the gain step, which fails with a bare message,
 * and the final compression, which can give its input back, spell it out themselves. Figures for
 * later reporting go into the shared context's record once the operation has succeeded.
 */
#include "batch/stages.h"

#include <cerrno>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string_view>

#include "analysis/scan.h"
#include "dsp/audiobook_finish.h"
#include "dsp/denoise.h"
#include "dsp/equaliser.h"
#include "dsp/final_compress.h"
#include "dsp/gain.h"
#include "dsp/peak_normalize.h"
#include "localisation/names.h"
#include "localisation/texts.h"
#include "platform/sound_file.h"
#include "platform/file_ops.h"

namespace zv {

namespace {

std::string base_name(const std::string& path) { return path_text(to_path(path).filename()); }

// A stage's own temporary WAV: on the workspace list from its creation, and
// deleted again unless the stage hands it on.
class StageWav {
public:
    // The body reads errno straight after the file is made; a call placed between the two could
    // overwrite the reason.
    explicit StageWav(CleanupList& workspace) : workspace_(workspace), path_(make_temp_file("stage_", ".wav")) {
        if (path_.empty())
            error_ = std::strerror(errno);
        else
            workspace_.add(path_);
    }
    // Not copyable: two objects holding one path would both delete it, or one would delete what
    // the other had handed on.
    StageWav(const StageWav&) = delete;
    StageWav& operator=(const StageWav&) = delete;
    // Runs before a surrounding catch block does, so the WAV is already dropped when the failure
    // is returned.
    ~StageWav() {
        if (!kept_ && !path_.empty()) delete_temp(workspace_, path_);
    }

    bool created() const { return !path_.empty(); }
    const std::string& path() const { return path_; }
    const std::string& error() const { return error_; }
    /// The stage succeeded: the WAV stays for the next stage.
    std::string hand_on() {
        // Only switches off the deletion in the destructor; the path stays on the workspace list.
        kept_ = true;
        return path_;
    }

private:
    // Held by reference, so the list must outlive this object.
    CleanupList& workspace_;
    // Empty means that creation failed; created() and the destructor both rely on this.
    std::string path_;
    std::string error_;
    bool kept_ = false;
};

// The one-second measurement the closing stages choose by. Workspace files
// are measured, never cached.
std::optional<Metrics> quick_measure(const std::string& wav, const StageSettings& settings) {
    // An empty result is no failure for the callers: the hybrid denoiser then gets no SNR, and the
    // final compression falls back to 0.7 / 5.0.
    return measure_file(wav, 1, settings.analysis_segments);
}

// A stage made of one file operation into its own WAV: the operation's
// failure becomes the stage's failure line `failure_key` (with {file} and
// {info}); on success `applied` gives the line to log.
template <class Operation, class Applied>
StageResult file_stage(StageContext& context, std::string_view failure_key, Operation&& operation,
                       Applied&& applied) {
    const std::string file = base_name(context.source);
    auto failed = [&](const std::string& info) {
        return StageResult::failed(text(failure_key, {{"file", file}, {"info", info}}));
    };
    try {
        StageWav out(context.workspace);
        if (!out.created()) return failed(out.error());
        const DspResult result = operation(out.path());
        if (!result.ok) return failed(result.message);
        // Called only after the operation succeeded, so `applied` may write to the record. It
        // comes before the hand-over: if it throws, the WAV is still deleted and the stage fails.
        context.log(applied(file));
        return out.hand_on();
    } catch (const WriteFailure&) {
        // Stands ahead of the general handler, so a WriteFailure leaves the stage as an exception
        // instead of becoming a failure line.
        throw;
    } catch (const std::exception& e) {
        return failed(e.what());
    }
}

}  // namespace

StageResult _apply_gain_stage(const std::string& input, const StageSettings& settings, StageContext& context) {
    try {
        StageWav out(context.workspace);
        if (!out.created()) return StageResult::failed(text("log_temp_file_failed", {{"e", out.error()}}));
        // The measuring pass over the source also gives the report its levels.
        std::optional<LevelTrace> trace;
        // The trace is made at the first block, because rate and channel count are known only
        // then. A source that delivers no block leaves it empty, and the record's levels stay as
        // they were.
        const SourceBlockSink keep_levels = [&trace](const float* block, std::size_t frames, int channels, int rate) {
            if (!trace) trace.emplace(rate, channels);
            trace->add(block, frames);
        };
        // Failure arrives here as an exception, so the record below is filled only from a finished
        // pass.
        const GainResult gain = apply_gain_stream_to_wav(input, out.path(), settings.gain_target_rms,
                                                         settings.max_gain, 65536, keep_levels);
        if (trace) context.record.source_levels = std::make_shared<const LevelCurve>(trace->curve());
        context.record.rms_before = gain.rms_before;
        context.record.gain = gain.gain;
        context.record.frames = gain.frames;
        // A source that decodes half a second or more short of the length
        // its header states was cut off: said once per file, the result
        // still made of what there is.
        if (gain.sample_rate > 0 && gain.stated_frames - gain.frames >= gain.sample_rate / 2 &&
            context.record.short_source_note.empty()) {
            // With 480000 frames stated at 48000 Hz and 408000 decoded, 72000 are missing, more
            // than the 24000 allowed, and the texts get 8.5 and 10 seconds. The cast keeps the
            // part seconds, and the test for a positive rate guards the division.
            const TemplateArgs seconds = {{"got", static_cast<double>(gain.frames) / gain.sample_rate},
                                          {"stated", static_cast<double>(gain.stated_frames) / gain.sample_rate}};
            // The log line also names the source; the report's note takes the two durations alone.
            TemplateArgs args = seconds;
            args.push_back({"file", context.source});
            context.log(text("log_source_shorter_than_stated", args));
            // A filled note also marks the message as given, so another gain pass with the same
            // record stays quiet.
            context.record.short_source_note = text("note_source_shorter_than_stated", seconds);
        }
        return out.hand_on();
    } catch (const WriteFailure&) {
        throw;
    } catch (const std::exception& e) {
        return StageResult::failed(e.what());
    }
}

StageResult _denoise_stage(const std::string& input_wav, const StageSettings& settings, StageContext& context) {
    // Carries the enhancer's remark from the first lambda to the second, which runs only on
    // success.
    std::string note;
    return file_stage(
        context, "log_denoise_failed",
        [&](const std::string& out) {
            std::optional<double> snr_db;
            // Other modes skip the measurement and pass no SNR.
            if (settings.denoise_mode == "hybrid") {
                if (auto m = quick_measure(input_wav, settings)) snr_db = m->snr_db;
            }
            DspResult r =
                adaptive_hybrid_denoise(input_wav, out, settings.denoise_mode, settings.denoise_strength, snr_db);
            // A note of the enhancer's own (noise that sounds like speech).
            if (r.ok) note = std::move(r.message);
            return r;
        },
        [&](const std::string& file) {
            // Logged here, the remark comes before the line returned below, which file_stage logs
            // afterwards.
            if (!note.empty()) context.log(note);
            return text("log_denoise_applied",
                        {{"mode", settings.denoise_mode}, {"strength", settings.denoise_strength}, {"file", file}});
        });
}

StageResult _audiobook_finish_stage(const std::string& input_wav, const StageSettings& settings,
                                    StageContext& context) {
    // Without the profile's targets the finishing runs on the defaults of AudiobookTargets.
    const AudiobookTargets targets = settings.audiobook.value_or(AudiobookTargets{});
    AudiobookFinish report;
    return file_stage(
        context, "log_audiobook_finish_failed",
        [&](const std::string& out) { return finish_audiobook(input_wav, out, targets, &report); },
        [&](const std::string& file) {
            // Set on success only, so after a failed first finishing the figure is still negative,
            // meaning it did not run.
            context.record.longest_pause_s = report.longest_pause_s;
            if (report.longest_pause_s < AUDIOBOOK_PAUSE_SECONDS)
                context.log(text("log_audiobook_no_pause_found", {{"file", file}, {"longest", report.longest_pause_s}}));
            // The gain is what the finishing reported; room tone and ceiling are the targets asked
            // for, not measurements.
            return text("log_audiobook_finish_applied", {{"file", file},
                                                         {"gain", report.gain_db},
                                                         {"room", targets.room_tone_dbfs},
                                                         {"ceiling", targets.true_peak_ceiling_dbtp}});
        });
}

StageResult _eq_stage(const std::string& input_wav, const StageSettings& settings, StageContext& context) {
    return file_stage(
        context, "log_eq_failed",
        [&](const std::string& out) {
            return apply_eq_file_safe(input_wav, out, settings.eq_gains, settings.eq_gain_threshold);
        },
        [&](const std::string& file) {
            // The record keeps the untranslated profile name, while the log shows the translated
            // one. A failed equaliser leaves the earlier name in place.
            context.record.eq_in_effect = settings.eq_name;
            return text("log_eq_applied", {{"eq", translated_name(settings.eq_name, EQ_NAME_KEYS)}, {"file", file}});
        });
}

StageResult _peak_normalize_stage(const std::string& input_wav, const StageSettings& settings,
                                  StageContext& context) {
    // Declared outside both lambdas: the operation fills it, and the log line reads it afterwards.
    PeakNormalizeReport report;
    return file_stage(
        context, "log_peak_norm_failed",
        [&](const std::string& out) {
            return peak_normalize_wav(input_wav, out, settings.peak_target, STREAM_BLOCK_FRAMES, &report);
        },
        [&](const std::string& file) {
            // A silent file has no peak to move: it is copied, and said so.
            if (report.copied) return text("log_peak_norm_silent_copied", {{"file", file}});
            return text("log_peak_norm_applied", {{"target", settings.peak_target}, {"gain", report.gain}, {"file", file}});
        });
}

StageResult _final_compress_stage(const std::string& input_wav, const StageSettings& settings,
                                  StageContext& context) {
    const std::string file = base_name(context.source);
    auto failed = [&](const std::string& e) {
        return StageResult::failed(text("log_final_compress_failed", {{"file", file}, {"e", e}}));
    };
    try {
        StageWav out(context.workspace);
        if (!out.created()) return failed(out.error());
        {
            // The inner scope ends the reader before the measurement and the compression open the
            // same file.
            SoundReader probe;
            if (!probe.open(input_wav)) return failed(probe.error());
            // Giving the input back leaves the new WAV unkept, so it is deleted on return.
            if (probe.frames() == 0 || probe.channels() == 0) return input_wav;
        }
        // An SNR of 15 dB, for example, lies below 18 and selects 0.65 / 6.0.
        const FinalCompression strength = final_compression_for(quick_measure(input_wav, settings));
        const StreamOutcome outcome = compress_and_limit_wav(input_wav, out.path(), final_dynamics(strength));
        // Catches an input that passed the probe but still turned out empty while streaming; it
        // too is handed on unchanged.
        if (outcome.kind == StreamOutcome::Empty) return input_wav;
        if (outcome.kind == StreamOutcome::Failed) return failed(outcome.error);
        context.log(text("log_final_compress_applied", {{"file", file}}));
        return out.hand_on();
    } catch (const WriteFailure&) {
        throw;
    } catch (const std::exception& e) {
        return failed(e.what());
    }
}

}  // namespace zv
