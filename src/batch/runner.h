// The batch runner: the start and stop commands and the batch thread that
// runs every queued file through the pipeline on a pool of workers.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "batch/html_report.h"
#include "config/session.h"

namespace zv {

/// What the runner needs from its surroundings, replaceable in tests and in
/// the batch tool.
struct BatchHooks {
    std::function<void()> beep_ok;   // default: zv::beep_ok
    std::function<void()> beep_err;  // default: zv::beep_err
    /// Free bytes on the volume holding `dir`; nothing when it cannot be read.
    std::function<std::optional<std::uintmax_t>(const std::filesystem::path& dir)> free_space;
    /// Whether the start command writes the configuration it read back. The
    /// batch tool's options hold for one run, so it writes nothing.
    bool save_config = true;
    /// Told on the worker when a queued file begins its pipeline (the batch
    /// tool's progress line); may be empty.
    std::function<void(const std::string& path)> file_started;
    /// Told on the worker each time a file's share done (0..1, by the audio
    /// its stages and its encoding have read) grows by a whole percent; may
    /// be empty.
    std::function<void(const std::string& path, double share)> file_progress;
    /// Stands in for the per-file pipeline when set (tests of the runner).
    std::function<FileResult(const std::string& path)> process_file;
    /// Whether the end of a run writes its report with pictures into the
    /// output folder as report-<date-time>.html and logs its name (the
    /// window); the batch tool writes its report where --report says.
    bool report_in_output_folder = false;
};

/// The default hooks: the system beeps and the file system's free space.
BatchHooks default_batch_hooks();

/// How far the start command got before it needs the window.
enum class StartCheck {
    AlreadyRunning,    // logged "Obrada već radi."
    NoFiles,           // logged "Nema datoteka za obradu."
    NeedOutputFolder,  // the window asks for an output folder
    Ready,
};

class BatchRunner : public std::enable_shared_from_this<BatchRunner> {
public:
    BatchRunner(std::shared_ptr<Session> session, std::shared_ptr<ControlPort> port,
                BatchHooks hooks = default_batch_hooks());

    /// The first checks of the start command (UI thread).
    StartCheck check_start();
    /// Logs that the run was called off for want of an output folder.
    void log_cancelled_no_output();
    /// The rest of the start command: read the controls back, validate and
    /// save the configuration, reset the progress, and start the batch thread.
    /// The thread holds this runner alive; it never keeps the process alive.
    void begin_run();
    /// Starts `job` (analyse-all, the test preview) on a thread of its own as
    /// the active run: the start checks refuse another run meanwhile, and the
    /// stop command and closing reach it through the session's flags as they
    /// reach processing. The controls are read here, on the UI thread, and
    /// the job's port answers its reads with those values, so the job never
    /// waits for the UI thread. False (and logged) while a run is active.
    using Job = std::function<void(const std::shared_ptr<Session>&, ControlPort&, const BatchHooks&)>;
    bool begin_job(Job job);

    /// The stop command. The first stop cancels the files not yet started
    /// and lets the running ones finish; a second one, while files still run,
    /// cancels those at their next block.
    void on_stop_processing();

    /// Blocks until no run is active (for the batch tool and tests).
    void wait_until_idle();

    /// One queued file through the whole chain with the run's settings
    /// snapshot (config/session.h); never throws.
    FileResult process_single_file(const std::string& path, const Config& settings);
    /// The steps of process_single_file, noting what the report shows in `details`.
    FileResult process_file_steps(const std::string& path, const Config& settings, FileReportDetails& details);
    /// The same with settings read from the controls now (a file on its own).
    FileResult process_single_file(const std::string& path);

    /// The body of the batch thread.
    void _process_thread();

    /// Sets a queued file's status and shows it in the list.
    void _set_file_status(const std::string& path, const std::string& status);
    /// A worker took the file: it runs from 0 %, and what an earlier run
    /// learnt of it no longer holds.
    void _set_file_running(const std::string& path);
    /// The file's result was taken: its status, its length and the output's
    /// figures go into its queue entry and the list shows them.
    void _set_file_outcome(const FileResult& result);

    Session& session() { return *session_; }
    ControlPort& port() { return *port_; }
    const BatchHooks& hooks() const { return hooks_; }

    /// The results the last run took, in the order taken (with the outputs'
    /// loudness figures); empty before the first run ends.
    std::vector<FileResult> last_run_results();
    /// When the last run started, how long it took and its settings; for
    /// the report with pictures.
    RunReportInfo last_run_info();
    /// The report with pictures written by the last run into the output
    /// folder; empty when none was written.
    std::string last_report_path();

private:
    using Outcome = FileResult;

    /// Marks the run active and starts `body` on a detached thread that holds
    /// this runner alive; the body ends with end_run().
    void start_thread(std::function<void(BatchRunner&)> body);
    /// Tells the window the run is over, then clears the run's flags and
    /// marks the runner idle in one step.
    void end_run();
    std::size_t worker_count();
    void post_progress(int percent);
    /// A running file's share of its work done (0..1): the bar moves within
    /// files too, each file counting alike, by the same weighted passes the
    /// batch tool's progress line counts.
    void note_file_share(const std::string& path, double share);
    /// A file's result was taken: it counts whole from now on.
    void note_file_done(const std::string& path, std::size_t processed);
    void log_report(const std::vector<Outcome>& results);
    void log_audiobook_pass_count(const std::vector<Outcome>& results);
    void finish_run(std::size_t processed, std::size_t total, std::size_t not_started, bool had_error,
                    const std::vector<Outcome>& results);
    void show_user_settings();
    void write_report_in_output_folder(const std::vector<Outcome>& results);

    std::shared_ptr<Session> session_;
    std::shared_ptr<ControlPort> port_;
    BatchHooks hooks_;

    std::mutex idle_mutex_;
    std::condition_variable idle_;
    bool thread_running_ = false;  // guarded by idle_mutex_; the whole thread, closing lines included
    std::vector<FileResult> last_results_;  // guarded by idle_mutex_
    RunReportInfo last_info_;               // guarded by idle_mutex_
    std::mutex progress_mutex_;
    std::map<std::string, double> running_shares_;  // guarded by progress_mutex_
    std::size_t progress_done_ = 0, progress_total_ = 0;  // guarded by progress_mutex_
    int progress_told_ = 0;                          // guarded by progress_mutex_
    std::string last_report_;               // guarded by idle_mutex_
    std::chrono::system_clock::time_point run_started_;
    std::chrono::steady_clock::time_point run_clock_;
    Config run_settings_;  // the run's snapshot; written before the thread starts, then only read
    /// This run's sources whose output name another source had first, with
    /// the name each gets instead; set before the first task starts.
    std::map<std::string, std::string> renamed_outputs_;
};

/// The closing report's percentage: processed / total * 100, truncated.
int progress_percent(std::size_t processed, std::size_t total);

}  // namespace zv
