// zvukovid-batch: the window's batch processing from the command line.
//
//   zvukovid-batch [options] PATH...
//
// Each PATH is added as the add-files command (a file) or the add-folder
// command (a folder) would add it, then the run starts exactly as the start
// command would, with the settings the window would start with.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "batch/headless_controls.h"
#include "batch/queue.h"
#include "batch/runner.h"
#include "cli/options.h"
#include "config/json_text.h"
#include "encode/loudness.h"
#include "localisation/lang_manager.h"
#include "platform/log_line.h"
#include "platform/requested_file.h"
#include "platform/workspace.h"
#include "preview/analyze_all.h"

namespace fs = std::filesystem;

namespace {

std::mutex g_print_mutex;

void print_log_line(const std::string& text) {
    std::lock_guard guard(g_print_mutex);
    std::fputs(zv::format_log_line(text).c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// The controls of the batch tool: plain values, plus a progress line on
// standard error when that is a terminal.
class CliControls : public zv::HeadlessControls {
public:
    using HeadlessControls::HeadlessControls;

    void post_update(zv::ControlUpdate update) override {
        if (auto* p = std::get_if<zv::SetProgress>(&update); p && ::isatty(STDERR_FILENO)) {
            std::lock_guard guard(g_print_mutex);
            std::fprintf(stderr, "\r%s", p->label.c_str());
            if (p->percent >= 100) std::fputc('\n', stderr);
            std::fflush(stderr);
        }
        HeadlessControls::post_update(std::move(update));
    }
};

// The terminal bell stands in for the beeps, and only on a terminal, so that
// standard output carries nothing but log lines.
void terminal_bell() {
    if (!::isatty(STDERR_FILENO)) return;
    std::fputc(7, stderr);
    std::fflush(stderr);
}

// The run the signal watcher stops; none until it exists.
struct SignalTarget {
    std::mutex mutex;
    std::shared_ptr<zv::BatchRunner> runner;
    bool stopped = false;  // a signal stopped the run
};

SignalTarget& signal_target() {
    static SignalTarget target;
    return target;
}

// SIGINT, SIGTERM and SIGHUP (the terminal closed) are taken by one thread
// with sigwait, from the start of the program: the first during a run acts
// as the stop command (files not started are cancelled), a second while
// files still run cancels those at their next block, and any other ends the
// process at once after removing the temp workspace and the outputs being
// written.
void watch_signals(sigset_t set) {
    int seen = 0;
    for (;;) {
        int sig = 0;
        if (sigwait(&set, &sig) != 0) continue;
        SignalTarget& target = signal_target();
        std::shared_ptr<zv::BatchRunner> runner;
        {
            std::lock_guard guard(target.mutex);
            runner = target.runner;
            if (++seen <= 2 && runner && runner->session().processing) target.stopped = true;
            else runner.reset();
        }
        if (runner) {
            runner->on_stop_processing();
            continue;
        }
        zv::_cleanup_before_exit();
        std::_Exit(1);
    }
}

bool stopped_by_signal() {
    std::lock_guard guard(signal_target().mutex);
    return signal_target().stopped;
}

bool all_finished_well(zv::Session& session) {
    std::lock_guard guard(session.lock);
    for (const auto& f : session.files)
        if (f.status != zv::STATUS_DONE && f.status != zv::STATUS_SKIPPED) return false;
    return true;
}

// The files a file written on request must never be: the queued recordings
// and, once the run has ended, its results.
std::vector<zv::FileId> files_of_the_run(zv::Session& session, const std::vector<zv::FileResult>& results) {
    std::vector<std::string> paths;
    {
        std::lock_guard guard(session.lock);
        for (const auto& f : session.files) paths.push_back(f.path);
    }
    for (const auto& r : results)
        if (!r.output_path.empty()) paths.push_back(r.output_path);
    std::vector<zv::FileId> ids;
    for (const auto& p : paths)
        if (auto id = zv::file_id(p)) ids.push_back(*id);
    return ids;
}

// Where a file the user named may be written; prints why not when it may not.
std::optional<std::string> requested_target(const char* what, const std::string& file,
                                            const std::vector<zv::FileId>& run_files) {
    const zv::RequestedFile target = zv::requested_file(file, run_files);
    if (target.refusal.empty()) return target.path;
    std::fprintf(stderr, "zvukovid-batch: will not write the %s %s: %s\n", what, file.c_str(), target.refusal.c_str());
    return std::nullopt;
}

// The run's CSV report, one row per queued file in queue order, replacing
// the file `file` names whole through a temporary name.
bool write_report(const std::string& file, zv::Session& session, zv::BatchRunner& runner) {
    std::vector<zv::FileEntry> queue;
    {
        std::lock_guard guard(session.lock);
        queue = session.files;
    }
    const std::vector<zv::FileResult> results = runner.last_run_results();
    const auto target = requested_target("report", file, files_of_the_run(session, results));
    if (!target) return false;
    if (auto error = zv::write_file_atomically(*target, zv::loudness_report_csv(queue, results))) {
        std::fprintf(stderr, "zvukovid-batch: cannot write the report %s: %s\n", file.c_str(), error->c_str());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    auto parsed = zv::cli::parse_options(std::vector<std::string>(argv + 1, argv + argc));
    if (parsed.help) {
        std::fputs(zv::cli::usage_text().c_str(), stdout);
        return 0;
    }
    if (!parsed.error.empty()) {
        std::fprintf(stderr, "zvukovid-batch: %s\n", parsed.error.c_str());
        return 2;
    }
    const zv::cli::Options& opt = parsed.options;

    // Block the stopping signals in every thread; the watcher takes them.
    // A reader that went away (`| head`) must not end the run before its
    // clean-up: log lines that cannot be written are dropped.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    zv::set_app_base_dir(zv::_app_base_dir());
    if (!opt.config_file.empty()) zv::set_config_path(opt.config_file);
    zv::LANG();
    std::string error;
    if (!zv::create_temp_dir(&error)) {
        std::fprintf(stderr, "zvukovid-batch: cannot create the temp workspace: %s\n", error.c_str());
        return 1;
    }
    std::atexit(zv::_cleanup_temp_dir);
    // Before the configuration loads, which can take a while for a large file.
    std::thread(watch_signals, signals).detach();

    auto [config, warnings] = zv::load_config();
    for (const auto& w : warnings) std::printf("Config warning: %s\n", w.c_str());
    auto session = std::make_shared<zv::Session>();
    session->init_from_config(std::move(config));
    if (!opt.output.empty()) session->output_folder = fs::absolute(opt.output).lexically_normal().string();
    if (opt.format) session->selected_format = *opt.format;
    if (opt.workers) session->max_workers_ui = std::clamp(*opt.workers, 1, std::max(1, session->cpu_count));
    if (session->output_folder.empty() && !opt.analyze) {
        std::fprintf(stderr, "zvukovid-batch: no output folder: give -o DIR or set output_folder in %s\n",
                     zv::config_path().c_str());
        return 2;
    }

    auto controls = std::make_shared<CliControls>(*session, print_log_line);
    zv::BatchHooks hooks = zv::default_batch_hooks();
    hooks.beep_ok = terminal_bell;
    hooks.beep_err = terminal_bell;
    auto runner = std::make_shared<zv::BatchRunner>(session, controls, hooks);
    {
        std::lock_guard guard(signal_target().mutex);
        signal_target().runner = runner;
    }

    for (const auto& path : opt.paths) {
        std::error_code ec;
        if (fs::is_directory(path, ec))
            zv::add_folder(*session, *controls, path);
        else
            zv::add_chosen_files(*session, *controls, {path});
    }

    // The files written on request are checked now rather than after the
    // run. The report may be no device and none of the recordings; nor may
    // the configuration be a recording (saving it elsewhere than in a
    // regular file is refused when it is saved, and the run goes on).
    {
        const auto run_files = files_of_the_run(*session, {});
        if (!opt.report_file.empty() && !requested_target("report", opt.report_file, run_files)) return 2;
        const auto config_id = zv::file_id(zv::config_path().string());
        if (config_id && std::find(run_files.begin(), run_files.end(), *config_id) != run_files.end()) {
            std::fprintf(stderr, "zvukovid-batch: will not use %s as the configuration: it is one of the recordings\n",
                         zv::config_path().c_str());
            return 2;
        }
    }

    if (opt.analyze) {
        zv::analyze_all(*session, *controls, hooks);
        return 0;
    }

    switch (runner->check_start()) {
        case zv::StartCheck::AlreadyRunning:
        case zv::StartCheck::NoFiles: return 0;
        case zv::StartCheck::NeedOutputFolder: runner->log_cancelled_no_output(); return 2;
        case zv::StartCheck::Ready: break;
    }
    runner->begin_run();
    runner->wait_until_idle();
    bool ok = all_finished_well(*session) && !stopped_by_signal();
    if (!opt.report_file.empty() && !write_report(opt.report_file, *session, *runner)) ok = false;
    return ok ? 0 : 1;
}
