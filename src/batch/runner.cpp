#include "batch/runner.h"
#include "platform/file_ops.h"

#include <algorithm>
#include <exception>
#include <thread>

#include "analysis/cache.h"
#include "batch/file_details.h"
#include "batch/output_layout.h"
#include "analysis/suggestions.h"
#include "batch/worker_pool.h"
#include "config/beeps.h"
#include "encode/loudness.h"
#include "encode/staged_file.h"
#include "localisation/texts.h"
#include "platform/beep.h"
#include "platform/whole_file.h"

namespace zv {

namespace fs = std::filesystem;

BatchHooks default_batch_hooks() {
    BatchHooks h;
    h.beep_ok = [] { beep_ok(); };
    h.beep_err = [] { beep_err(); };
    h.free_space = [](const fs::path& dir) -> std::optional<std::uintmax_t> {
        std::error_code ec;
        auto info = fs::space(dir, ec);
        if (ec) return std::nullopt;
        return info.available;
    };
    return h;
}

namespace {

// A text member of the run's settings snapshot; `fallback` when absent.
std::string run_setting_text(const Config& settings, const char* key, const char* fallback) {
    if (settings.is_object() && settings.contains(key) && settings[key].is_string())
        return settings[key].get<std::string>();
    return fallback;
}

}  // namespace

int progress_percent(std::size_t processed, std::size_t total) {
    if (total == 0) return 0;
    return static_cast<int>(static_cast<double>(processed) / static_cast<double>(total) * 100.0);
}

BatchRunner::BatchRunner(std::shared_ptr<Session> session, std::shared_ptr<ControlPort> port,
                         BatchHooks hooks)
    : session_(std::move(session)), port_(std::move(port)), hooks_(std::move(hooks)) {
    BatchHooks defaults = default_batch_hooks();
    if (!hooks_.beep_ok) hooks_.beep_ok = defaults.beep_ok;
    if (!hooks_.beep_err) hooks_.beep_err = defaults.beep_err;
    if (!hooks_.free_space) hooks_.free_space = defaults.free_space;
}

StartCheck BatchRunner::check_start() {
    if (session_->processing) {
        port_->post_log(text("log_processing_already_running"));
        return StartCheck::AlreadyRunning;
    }
    std::lock_guard guard(session_->lock);
    if (session_->files.empty()) {
        port_->post_log(text("log_no_files_to_process"));
        return StartCheck::NoFiles;
    }
    if (session_->output_folder.empty()) return StartCheck::NeedOutputFolder;
    return StartCheck::Ready;
}

void BatchRunner::log_cancelled_no_output() { port_->post_log(text("log_processing_cancelled_no_output")); }

void BatchRunner::begin_run() {
    read_back_controls(*session_, *port_);
    std::vector<std::string> warnings;
    Config snapshot;
    {
        std::lock_guard guard(session_->lock);
        warnings = validate_config(session_->config);
        snapshot = session_->config;
    }
    for (const auto& w : warnings) port_->post_log(text("log_config_warning", {{"w", w}}));
    if (hooks_.save_config) save_config(snapshot);
    // Every file of the run is planned and processed with these settings,
    // whatever the controls show meanwhile.
    run_settings_ = settings_snapshot(*session_);
    {
        std::lock_guard guard(session_->lock);
        session_->run_output = Session::RunOutput{run_setting_text(run_settings_, "output_folder", ""),
                                                  run_setting_text(run_settings_, "selected_format", "mp3")};
    }
    run_started_ = std::chrono::system_clock::now();
    run_clock_ = std::chrono::steady_clock::now();

    port_->post_update(SetProgress{0, text("progress_name_pct", {{"pct", 0}}), text("progress_label_0")});
    start_thread([](BatchRunner& self) { self._process_thread(); });
}

namespace {

// The port of a job: reads answer with the controls as they were when the
// job was given; log lines and updates go to the window's port.
class FixedControlsPort : public ControlPort {
public:
    FixedControlsPort(std::shared_ptr<ControlPort> port, std::optional<ControlValues> values)
        : port_(std::move(port)), values_(std::move(values)) {}
    std::optional<ControlValues> read_controls() override { return values_; }
    void post_log(const std::string& text) override { port_->post_log(text); }
    void post_update(ControlUpdate update) override { port_->post_update(std::move(update)); }

private:
    std::shared_ptr<ControlPort> port_;
    std::optional<ControlValues> values_;
};

}  // namespace

bool BatchRunner::begin_job(Job job) {
    if (session_->processing) {
        port_->post_log(text("log_processing_already_running"));
        return false;
    }
    auto port = std::make_shared<FixedControlsPort>(port_, port_->read_controls());
    start_thread([job = std::move(job), port](BatchRunner& self) {
        try {
            job(self.session_, *port, self.hooks_);
        } catch (...) {
            // The job reports its own failures; whatever escapes still ends the run.
        }
        self.end_run();
    });
    return true;
}

void BatchRunner::start_thread(std::function<void(BatchRunner&)> body) {
    {
        std::lock_guard guard(idle_mutex_);
        session_->cancel_requested = false;
        session_->cancel_running = false;
        session_->processing = true;
        thread_running_ = true;
    }
    port_->post_update(SetRunning{true});
    // The thread owns a reference to the runner, so the runner outlives the
    // window if the window closes mid-run; detached, it never holds the
    // process open.
    std::thread([self = shared_from_this(), body = std::move(body)] { body(*self); }).detach();
}

// The one place a run or a job ends. The window hears it first; then the
// run's flags and the idle mark are cleared together under the idle lock, so
// a start is refused until the whole ending is done, and a run started after
// it is never touched by it.
void BatchRunner::end_run() {
    port_->post_update(SetRunning{false});
    {
        std::lock_guard guard(session_->lock);
        session_->run_output.reset();
    }
    {
        std::lock_guard guard(idle_mutex_);
        session_->cancel_requested = false;
        session_->cancel_running = false;
        session_->processing = false;
        thread_running_ = false;
    }
    idle_.notify_all();
}

void BatchRunner::on_stop_processing() {
    if (session_->processing && session_->cancel_requested) {
        if (!session_->cancel_running.exchange(true)) port_->post_log(text("log_stop_running_files"));
    } else if (session_->processing) {
        session_->cancel_requested = true;
        port_->post_log(text("log_stop_requested"));
    } else {
        port_->post_log(text("log_no_active_processing"));
    }
}

std::vector<FileResult> BatchRunner::last_run_results() {
    std::lock_guard guard(idle_mutex_);
    return last_results_;
}

void BatchRunner::wait_until_idle() {
    std::unique_lock guard(idle_mutex_);
    idle_.wait(guard, [this] { return !thread_running_; });
}

std::size_t BatchRunner::worker_count() {
    int slider;
    {
        std::lock_guard guard(session_->lock);
        slider = session_->max_workers_ui;
    }
    auto cpus = logical_cpu_count();
    int n = cpus ? std::min(slider, std::max(1, *cpus)) : std::min(slider, 4);
    return static_cast<std::size_t>(std::max(1, n));
}

void BatchRunner::_set_file_status(const std::string& path, const std::string& status) {
    {
        std::lock_guard guard(session_->lock);
        for (auto& entry : session_->files) {
            if (entry.path == path) {
                entry.status = status;
                break;
            }
        }
    }
    port_->post_update(SetFileStatus{path, status});
}

void BatchRunner::_set_file_running(const std::string& path) {
    {
        std::lock_guard guard(session_->lock);
        for (auto& entry : session_->files) {
            if (entry.path == path) {
                entry.status = STATUS_RUNNING;
                entry.percent = 0;
                entry.duration_seconds.reset();
                entry.loudness.reset();
                break;
            }
        }
    }
    port_->post_update(SetFileStatus{path, STATUS_RUNNING});
}

void BatchRunner::_set_file_outcome(const FileResult& result) {
    std::optional<double> seconds;
    if (result.details && result.details->source_levels) seconds = result.details->source_levels->seconds();
    else if (result.output_levels) seconds = result.output_levels->seconds();
    {
        std::lock_guard guard(session_->lock);
        for (auto& entry : session_->files) {
            if (entry.path == result.path) {
                entry.status = result.status;
                entry.duration_seconds = seconds;
                entry.loudness = result.loudness;
                break;
            }
        }
    }
    port_->post_update(SetFileStatus{result.path, result.status});
}

void BatchRunner::post_progress(int percent) {
    port_->post_update(SetProgress{percent, text("progress_name_pct", {{"pct", percent}}),
                                   text("progress_label_pct", {{"pct", percent}})});
    port_->post_update(RefreshFileList{});
}

void BatchRunner::note_file_share(const std::string& path, double share) {
    {
        std::lock_guard guard(session_->lock);
        for (auto& entry : session_->files)
            if (entry.path == path && entry.status == STATUS_RUNNING) {
                entry.percent = static_cast<int>(std::clamp(share, 0.0, 0.99) * 100.0);
                break;
            }
    }
    std::lock_guard guard(progress_mutex_);
    if (progress_total_ == 0) return;
    running_shares_[path] = std::clamp(share, 0.0, 0.99);
    double done = static_cast<double>(progress_done_);
    for (const auto& [p, s] : running_shares_) done += s;
    const int percent = static_cast<int>(done / static_cast<double>(progress_total_) * 100.0);
    if (percent <= progress_told_) return;
    progress_told_ = percent;
    port_->post_update(SetProgress{percent, text("progress_name_pct", {{"pct", percent}}),
                                   text("progress_label_pct", {{"pct", percent}})});
    // The running files' rows show their own percentages, as often as the bar moves.
    port_->post_update(RefreshFileList{});
}

// The file's result always moves the bar, to the count of results taken.
void BatchRunner::note_file_done(const std::string& path, std::size_t processed) {
    std::lock_guard guard(progress_mutex_);
    running_shares_.erase(path);
    progress_done_ = processed;
    const int percent = progress_percent(processed, progress_total_);
    progress_told_ = std::max(progress_told_, percent);
    post_progress(percent);
}

void BatchRunner::_process_thread() {
    std::size_t processed = 0;
    std::size_t total = 0;
    bool had_error = false;
    std::size_t not_started_count = 0;
    std::vector<Outcome> results;
    try {
        if (beeps_enabled(*session_)) hooks_.beep_ok();
        std::vector<std::string> queue, snapshot;
        bool split = false;
        {
            std::lock_guard guard(session_->lock);
            split = session_->share.split;
            for (const auto& entry : session_->files) {
                queue.push_back(entry.path);
                if (session_->share.owns(entry.path)) snapshot.push_back(entry.path);
            }
        }
        total = snapshot.size();
        {
            std::lock_guard guard(progress_mutex_);
            running_shares_.clear();
            progress_done_ = 0;
            progress_total_ = total;
            progress_told_ = 0;
        }
        // What runs that died left half-written beside their outputs.
        const std::string output_folder = run_setting_text(run_settings_, "output_folder", "");
        if (!output_folder.empty())
            for (const auto& stale : remove_stale_staged_files(output_folder))
                port_->post_log(text("log_stale_removed", {{"p", stale}}));
        // Names are given over the whole queue, so a share of a split run
        // names its outputs as the whole run would.
        renamed_outputs_ = distinct_output_names(*session_, queue);
        if (split) _copy_share_of_non_audio(*session_, *port_);
        const std::size_t workers = worker_count();
        port_->post_log(text("log_starting_workers", {{"n", static_cast<long long>(workers)}}));

        struct TaskResult {
            std::optional<FileResult> result;
            std::string failure;       // a failure that escaped the pipeline
            bool not_started = false;  // the stop came before the task began
        };
        WorkerPool<TaskResult> pool(workers);
        for (const auto& path : snapshot) {
            pool.submit([this, path]() -> TaskResult {
                // A worker may take the next file before the batch thread has
                // seen the stop; that file is left as it was.
                if (session_->cancel_requested) return {std::nullopt, {}, true};
                try {
                    _set_file_running(path);
                    if (hooks_.file_started) hooks_.file_started(path);
                    return {hooks_.process_file ? hooks_.process_file(path) : process_single_file(path, run_settings_),
                            {}};
                } catch (const std::exception& e) {
                    return {std::nullopt, e.what()};
                } catch (...) {
                    return {std::nullopt, "unknown error"};
                }
            });
        }
        // A stop drops the files that have not started; the ones running
        // finish, and their results are taken like any other, so a file whose
        // output was placed is reported done. The files the stop kept from
        // starting say so alike in their status, the log and the closing count.
        bool stopping = false;
        auto not_started = [&](const std::string& path) {
            ++not_started_count;
            _set_file_status(path, STATUS_NOT_STARTED);
            port_->post_log(text("log_not_started_for", {{"p", path}}));
        };
        while (auto done = pool.next_completed()) {
            if (session_->cancel_requested && !stopping) {
                stopping = true;
                for (std::size_t index : pool.cancel_pending()) not_started(snapshot[index]);
            }
            const std::string& path = snapshot[done->index];
            if (done->result.not_started) {
                not_started(path);
                continue;
            }
            if (done->result.result && done->result.result->status == STATUS_CANCELLED) {
                {
                    std::lock_guard guard(progress_mutex_);
                    running_shares_.erase(path);
                }
                // Cut short by a second stop: no output, not counted as processed.
                _set_file_status(done->result.result->path, STATUS_CANCELLED);
                port_->post_log(done->result.result->message);
                continue;
            }
            Outcome outcome{path, STATUS_ERROR, {}};
            if (done->result.result) {
                const FileResult& r = *done->result.result;
                outcome = r;
                _set_file_outcome(r);
                port_->post_log(r.message);
                if (r.status == STATUS_ERROR) had_error = true;
            } else {
                had_error = true;
                outcome.message = done->result.failure;
                _set_file_status(path, STATUS_ERROR);
                port_->post_log(text_without_trace("log_unexpected_error", {{"p", path}, {"e", done->result.failure}}));
            }
            ++processed;
            note_file_done(path, processed);
            results.push_back(std::move(outcome));
        }
        // Leaving the scope waits for the tasks still running.
    } catch (...) {
        // A failure of the runner itself still runs the closing steps.
    }
    finish_run(processed, total, not_started_count, had_error, results);
}

namespace {

// The report's lines are indented by their Serbian texts; a language file
// cannot carry leading blanks, so the indent is restored from the default.
std::string report_line(std::string_view key, const TemplateArgs& args = {}) {
    const std::string_view serbian = serbian_default(key);
    const std::size_t indent = serbian.find_first_not_of(' ');
    std::string line = text(key, args);
    const std::size_t start = line.find_first_not_of(' ');
    line.erase(0, start == std::string::npos ? line.size() : start);
    return std::string(indent == std::string_view::npos ? 0 : indent, ' ') + line;
}

}  // namespace

void BatchRunner::finish_run(std::size_t processed, std::size_t total, std::size_t not_started, bool had_error,
                             const std::vector<Outcome>& results) {
    const bool beeps = beeps_enabled(*session_);
    {
        std::lock_guard guard(progress_mutex_);
        progress_total_ = 0;
        running_shares_.clear();
    }
    const TemplateArgs counts = {{"done", static_cast<long long>(processed)}, {"total", static_cast<long long>(total)}};
    if (session_->cancel_requested) {
        port_->post_log(text("log_processing_interrupted", counts));
        if (not_started > 0)
            port_->post_log(report_line("log_report_not_started", {{"n", static_cast<long long>(not_started)}}));
        if (beeps) hooks_.beep_err();
    } else {
        port_->post_log(text("log_processing_finished", counts));
        if (!results.empty()) log_report(results);
        if (beeps) had_error ? hooks_.beep_err() : hooks_.beep_ok();
    }
    session_->preview_files.delete_all();
    show_user_settings();
    flush_analysis_cache();
    RunReportInfo info{run_started_,
                       std::chrono::duration<double>(std::chrono::steady_clock::now() - run_clock_).count(),
                       run_settings_};
    {
        std::lock_guard guard(idle_mutex_);
        last_results_ = results;
        last_info_ = std::move(info);
        last_report_.clear();
    }
    if (hooks_.report_in_output_folder) {
        if (!results.empty()) write_report_in_output_folder(results);
        port_->post_update(SetReport{last_report_path()});
    }
    end_run();
}

RunReportInfo BatchRunner::last_run_info() {
    std::lock_guard guard(idle_mutex_);
    return last_info_;
}

std::string BatchRunner::last_report_path() {
    std::lock_guard guard(idle_mutex_);
    return last_report_;
}

// The report beside the outputs, named by the run's start; written whole
// through a temporary name, so a half-written page is never seen.
void BatchRunner::write_report_in_output_folder(const std::vector<Outcome>& results) {
    std::vector<FileEntry> queue;
    const std::string folder = run_setting_text(run_settings_, "output_folder", "");
    {
        std::lock_guard guard(session_->lock);
        queue = session_->files;
    }
    if (folder.empty()) return;
    const RunReportInfo info = last_run_info();
    const std::string file = path_text(to_path(folder) / report_file_name(info.started));
    if (auto error = write_file_atomically(file, run_report_html(info, queue, results))) {
        port_->post_log(text("log_report_html_error", {{"file", file}, {"e", *error}}));
        return;
    }
    {
        std::lock_guard guard(idle_mutex_);
        last_report_ = file;
    }
    port_->post_log(text("log_report_html_written", {{"file", file}}));
}

// The run showed each file's plan in the controls; they go back to the
// settings the user chose, which the session's fields and configuration hold.
void BatchRunner::show_user_settings() {
    for (auto& update : user_settings_updates(*session_)) port_->post_update(std::move(update));
}

// How many finished files pass the audio-book check; a finished file that
// could not be measured counts as not passing. Left out when no result
// carries figures at all.
void BatchRunner::log_audiobook_pass_count(const std::vector<Outcome>& results) {
    long long finished = 0, passing = 0;
    bool measured = false;
    for (const auto& o : results) {
        if (o.status != STATUS_DONE) continue;
        ++finished;
        measured = measured || o.loudness.has_value();
        if (o.loudness && check_audiobook_limits(*o.loudness).passes()) ++passing;
    }
    if (measured)
        port_->post_log(report_line("log_report_audiobook_pass", {{"n", passing}, {"total", finished}}));
}

void BatchRunner::log_report(const std::vector<Outcome>& results) {
    auto count = [&](const char* status) {
        return static_cast<long long>(std::count_if(results.begin(), results.end(),
                                                    [&](const Outcome& o) { return o.status == status; }));
    };
    auto file_name = [](const std::string& path) { return path_text(to_path(path).filename()); };
    std::string separator;
    for (int i = 0; i < 50; ++i) separator += "\u2500";

    port_->post_log(separator);
    port_->post_log(report_line("log_report_title"));
    port_->post_log(report_line("log_report_success", {{"n", count(STATUS_DONE)}}));
    if (auto skipped = count(STATUS_SKIPPED)) port_->post_log(report_line("log_report_skipped", {{"n", skipped}}));
    if (auto errors = count(STATUS_ERROR)) {
        port_->post_log(report_line("log_report_errors", {{"n", errors}}));
        for (const auto& o : results)
            if (o.status == STATUS_ERROR)
                port_->post_log(report_line("log_report_error_item", {{"file", file_name(o.path)}, {"info", o.message}}));
    }
    if (auto noted = std::count_if(results.begin(), results.end(), [](const Outcome& o) { return !o.note.empty(); })) {
        port_->post_log(report_line("log_report_notes", {{"n", static_cast<long long>(noted)}}));
        for (const auto& o : results)
            if (!o.note.empty())
                port_->post_log(report_line("log_report_note_item", {{"file", file_name(o.path)}, {"info", o.note}}));
    }
    log_audiobook_pass_count(results);
    if (!loudness_meter_available() && count(STATUS_DONE) > 0)
        port_->post_log(report_line("log_report_loudness_unavailable"));
    if (count(STATUS_DONE) > 0) {
        port_->post_log(report_line("log_report_files_header"));
        for (const auto& o : results)
            if (o.status == STATUS_DONE)
                port_->post_log(report_line("log_report_success_item", {{"file", file_name(o.path)}}));
    }
    port_->post_log(separator);
}

}  // namespace zv
