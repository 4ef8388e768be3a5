/*
 * Prepares and plays a short processed sample of the first queued recording. A clip is cut from
 * the source, run through the processing chain with the current settings, re-encoded as FLAC and
 * played. Each file made on the way is on a clean-up list owned by the call. After playback the
 * list's files pass to the session's pending set and a delayed deletion thread; after a stop or an
 * error they are deleted before the call returns. Stops are tested between the steps and surface
 * as StopRequested.
 */
#include "preview/test_preview.h"
#include "platform/file_ops.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <thread>
#include <vector>

#include "analysis/cache.h"
#include "analysis/plan.h"
#include "batch/chain.h"
#include "config/beeps.h"
#include "dsp/block_stream.h"
#include "localisation/texts.h"
#include "platform/beep.h"
#include "platform/process.h"
#include "platform/sound_file.h"
#include "platform/stop_request.h"
#include "platform/workspace.h"

#if defined(_WIN32)
#include <windows.h>
#include <shellapi.h>
#endif

namespace zv {

namespace fs = std::filesystem;

namespace {

constexpr int CLIP_SECONDS = 60;

// A new empty file in the workspace, put on the clean-up list.
std::string new_temp(CleanupList& cleanup, const char* suffix) {
    std::string path = make_temp_file("zv_preview_", suffix);
    if (path.empty()) throw std::runtime_error("cannot create a temporary file in " + path_text(temp_dir()));
    // Listed before it is handed out, so a later exception in the caller still leaves the file to
    // the list's owner.
    cleanup.add(path);
    return path;
}

// Copies a file with its content and times, replacing the target.
bool copy_replacing(const std::string& from, const std::string& to) {
    std::error_code ec;
    fs::copy_file(to_path(from), to_path(to), fs::copy_options::overwrite_existing, ec);
    if (ec) return false;
    // Only the content decides the result; a failure to carry the time over still counts as a
    // copy.
    fs::last_write_time(to_path(to), fs::last_write_time(to_path(from), ec), ec);
    return true;
}

// The first 60 seconds of the source as a 16-bit FLAC clip; false when the
// source holds nothing.
bool cut_clip(const std::string& source, const std::string& clip) {
    SoundReader reader;
    if (!reader.open(source)) throw std::runtime_error(reader.error());
    // At 44100 Hz the limit is 2,646,000 frames; a shorter source is taken whole. The product is
    // formed in 64 bits.
    const auto frames = static_cast<std::size_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(CLIP_SECONDS) * reader.sample_rate(), reader.frames()));
    AudioBuffer audio;
    audio.sample_rate = reader.sample_rate();
    audio.channels = reader.channels();
    reader.read(audio.samples, frames);
    // Tests what was really read, not the length the reader announced.
    if (audio.frames() == 0) return false;
    std::string error;
    // A failed write is tried once more; only a second failure ends the preview with an error.
    if (!write_pcm16(clip, audio, PcmContainer::Flac, &error) &&
        !write_pcm16(clip, audio, PcmContainer::Flac, &error))
        throw std::runtime_error(error);
    return true;
}

// The final WAV re-encoded as FLAC; nothing when that fails.
std::optional<std::string> render(const std::string& final_wav, CleanupList& cleanup) {
    // Failure of any kind becomes an empty result, so that the caller can play the WAV instead. A
    // FLAC file begun here is already on the clean-up list by then.
    try {
        const std::string flac = new_temp(cleanup, ".flac");
        if (!copy_as_pcm16(final_wav, flac, PcmContainer::Flac)) return std::nullopt;
        return flac;
    } catch (...) {
        return std::nullopt;
    }
}

// A stop ends ffplay at once.
void play(ControlPort& port, const std::string& file, bool beeps, const std::function<void()>& beep,
          const std::atomic<bool>& stop) {
    if (beeps) beep();
    auto ffplay = run_process({"ffplay", "-nodisp", "-autoexit", "-t", "60", "-loglevel", "error", file},
                              StdoutMode::Discard, &stop);
    // Only a failure to start leads to the fallback below; once ffplay has run, its exit status is
    // not looked at.
    if (ffplay.started) {
        if (beeps) beep();
        return;
    }
    // The fallback hands the file to the system's player and does not wait for it to finish. The
    // file must therefore outlive this call, which is what the delay before deletion allows for.
    if (beeps) beep();
#if defined(_WIN32)
    // The shell's default action for the file: its associated player.
    if (reinterpret_cast<intptr_t>(ShellExecuteW(nullptr, L"open", to_path(file).c_str(), nullptr, nullptr,
                                                 SW_SHOWNORMAL)) > 32) {
        port.post_log(text("log_preview_played_default_win"));
        if (beeps) beep();
        return;
    }
    port.post_log(text("log_preview_play_failed", {{"e", "ShellExecute failed"}}));
#elif defined(__APPLE__)
    if (start_detached({"open", file})) {
        port.post_log(text("log_preview_played_default_mac"));
        if (beeps) beep();
        return;
    }
    port.post_log(text("log_preview_play_failed", {{"e", "open could not be started"}}));
#else
    if (start_detached({"xdg-open", file})) {
        port.post_log(text("log_preview_played_default_linux"));
        if (beeps) beep();
        return;
    }
    port.post_log(text("log_preview_play_failed", {{"e", "xdg-open could not be started"}}));
#endif
}

// Hands the preview's files to the session's pending set and to a thread
// that deletes them after the delay.
void schedule_cleanup(const std::shared_ptr<Session>& session, CleanupList& cleanup,
                      std::chrono::milliseconds delay) {
    // Ownership moves in two steps: existing files enter the pending set under its mutex, then
    // leave the clean-up list. If they stayed on the list, the caller's final delete_all would
    // remove them before the delay had passed.
    std::vector<std::string> files;
    {
        std::lock_guard guard(session->preview_files.mutex);
        for (const auto& p : cleanup.paths()) {
            std::error_code ec;
            if (fs::exists(to_path(p), ec) && std::find(files.begin(), files.end(), p) == files.end()) {
                files.push_back(p);
                session->preview_files.paths.insert(p);
            }
        }
    }
    for (const auto& p : files) cleanup.remove(p);
    // The thread is detached and may outlast the preview, so it holds its own reference to the
    // session and its own copy of the paths.
    std::thread([session, files, delay] {
        std::this_thread::sleep_for(delay);
        // Locked only after the sleep, so the pending set stays usable during the delay.
        std::lock_guard guard(session->preview_files.mutex);
        for (const auto& p : files) {
            std::error_code ec;
            // A path leaves the pending set once its file is gone, whoever removed it. One that
            // cannot be deleted yet, perhaps because a player has it open, stays in the set.
            if (fs::remove(to_path(p), ec) || !fs::exists(to_path(p), ec)) session->preview_files.paths.erase(p);
        }
    }).detach();
}

}  // namespace

void run_test_preview(const std::shared_ptr<Session>& session_ptr, ControlPort& port, PreviewHooks hooks) {
    Session& session = *session_ptr;
    // play calls the beep without testing it, so an empty hook has to be filled here.
    if (!hooks.beep_ok) hooks.beep_ok = [] { beep_ok(); };
    std::string source;
    std::string output_folder;
    {
        std::lock_guard guard(session.lock);
        if (session.files.empty()) {
            port.post_log(text("log_no_files_preview"));
            return;
        }
        source = session.files.front().path;
        output_folder = session.output_folder;
    }
    port.post_log(text("log_preparing_preview", {{"p", source}}));
    // Files from an earlier preview that still await deletion go before new ones are made.
    session.preview_files.delete_all();

    // A stop ends the preview at the next block or step, and ends playback;
    // what it made goes at once.
    const std::atomic<bool>& stop = session.cancel_requested;
    const StopScope stop_scope(&stop);

    // Files made before a failure stay with the workspace, as the list is
    // only handed on once the preview has played.
    CleanupList cleanup;
    try {
        const std::string clip = new_temp(cleanup, ".flac");
        if (!cut_clip(source, clip)) {
            port.post_log(text("log_preview_empty_file"));
            cleanup.delete_all();
            return;
        }
        // play_file names the best version so far and moves on as later steps succeed; until then
        // it is the unprocessed clip.
        std::string play_file = clip;
        std::optional<std::string> output_copy;
        if (!output_folder.empty()) {
            std::error_code ec;
            fs::create_directories(to_path(output_folder), ec);
            const std::string copy = path_text(to_path(output_folder) / "_preview.flac");
            // The copy in the output folder is optional: if the folder or the copy fails, the
            // preview goes on with the workspace file.
            if (!ec && copy_replacing(clip, copy)) {
                cleanup.add(copy);
                output_copy = copy;
                play_file = copy;
                port.post_log(text("log_preview_copied_output", {{"p", copy}}));
            }
        }

        read_back_controls(session, port);
        const Config settings = settings_snapshot(session);
        // The plan is made from the whole source, while the chain below processes only the clip.
        // The sample is thus treated as the full recording's analysis suggests, not as its first
        // minute alone would.
        const Plan plan = decide_pipeline(settings, port, source);
        throw_if_stop_requested();
        const Result<StageSettings> stage_settings = stage_settings_for(settings, plan);
        StageContext context{cleanup, [&port](const std::string& line) { port.post_log(line); }, &stop, source, {}};
        // Settings that could not be made are turned into a failed chain result, so one branch
        // below reports both kinds of failure.
        const Result<std::string> final_wav =
            stage_settings ? run_chain(clip, *stage_settings, context) : Result<std::string>(stage_settings.failure());
        // Tested before the result, so that a chain cut short by a stop is reported as stopped and
        // not as a processing error.
        throw_if_stop_requested();
        if (!final_wav) {
            port.post_log(text("log_preview_gain_error", {{"e", final_wav.error()}}));
            cleanup.delete_all();
            return;
        }
        const std::string& current = *final_wav;

        if (auto rendered = render(current, cleanup)) {
            play_file = *rendered;
            // The processed version replaces the raw clip in the output folder; if that copy
            // fails, the rendered workspace file is played.
            if (output_copy && copy_replacing(*rendered, *output_copy)) play_file = *output_copy;
        } else {
            play_file = current;
        }
        throw_if_stop_requested();
        port.post_log(text("log_preview_ready", {{"p", play_file}}));
        play(port, play_file, beeps_enabled(session), hooks.beep_ok, stop);
        // A stop during playback skips the delayed deletion, so the files are still listed and go
        // at the end of this function.
        throw_if_stop_requested();
        schedule_cleanup(session_ptr, cleanup, hooks.cleanup_delay);
    } catch (const StopRequested&) {
        port.post_log(text("log_preview_stopped"));
    } catch (const std::exception& e) {
        port.post_log(text_without_trace("log_preview_prep_error", {{"e", e.what()}}));
    }
    // Reached after a finished, a stopped and a failed preview alike, since both handlers fall
    // through to here.
    flush_analysis_cache();
    // Whatever is still listed was not handed on: it goes now.
    cleanup.delete_all();
}

}  // namespace zv
