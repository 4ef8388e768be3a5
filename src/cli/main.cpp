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

#include <atomic>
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

// SIGINT and SIGTERM are taken by one thread with sigwait: the first acts as
// the stop command (files not started are cancelled), a second while files
// still run cancels those at their next block, and one more ends the process
// at once after removing the temp workspace.
void watch_signals(sigset_t set, std::shared_ptr<zv::BatchRunner> runner) {
    int seen = 0;
    for (;;) {
        int sig = 0;
        if (sigwait(&set, &sig) != 0) continue;
        if (++seen <= 2 && runner && runner->session().processing) {
            runner->on_stop_processing();
            continue;
        }
        zv::_cleanup_before_exit();
        std::_Exit(1);
    }
}

bool all_finished_well(zv::Session& session) {
    std::lock_guard guard(session.lock);
    for (const auto& f : session.files)
        if (f.status != zv::STATUS_DONE && f.status != zv::STATUS_SKIPPED) return false;
    return true;
}

// The run's CSV report, one row per queued file in queue order, replacing
// `file` whole through a temporary name.
bool write_report(const std::string& file, zv::Session& session, zv::BatchRunner& runner) {
    std::vector<zv::FileEntry> queue;
    {
        std::lock_guard guard(session.lock);
        queue = session.files;
    }
    if (auto error = zv::write_file_atomically(file, zv::loudness_report_csv(queue, runner.last_run_results()))) {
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

    // Block the two signals in every thread; the watcher takes them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    zv::set_app_base_dir(zv::_app_base_dir());
    if (!opt.config_file.empty()) zv::set_config_path(opt.config_file);
    zv::LANG();
    std::string error;
    if (!zv::create_temp_dir(&error)) {
        std::fprintf(stderr, "zvukovid-batch: cannot create the temp workspace: %s\n", error.c_str());
        return 1;
    }
    std::atexit(zv::_cleanup_temp_dir);

    auto [config, warnings] = zv::load_config();
    for (const auto& w : warnings) std::printf("Config warning: %s\n", w.c_str());
    auto session = std::make_shared<zv::Session>();
    session->init_from_config(std::move(config));
    if (!opt.output.empty()) session->output_folder = fs::absolute(opt.output).lexically_normal().string();
    if (opt.format) session->selected_format = *opt.format;
    if (opt.workers) session->max_workers_ui = std::clamp(*opt.workers, 1, std::max(1, session->cpu_count));
    if (!opt.report_file.empty()) {
        // Found out now rather than after the run.
        const fs::path report(opt.report_file);
        std::error_code ec;
        const fs::path folder = report.has_parent_path() ? report.parent_path() : fs::path(".");
        if (!fs::is_directory(folder, ec) || fs::is_directory(report, ec)) {
            std::fprintf(stderr, "zvukovid-batch: cannot write the report %s: no such folder, or it is a folder\n",
                         opt.report_file.c_str());
            return 2;
        }
    }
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
    std::thread(watch_signals, signals, runner).detach();

    for (const auto& path : opt.paths) {
        std::error_code ec;
        if (fs::is_directory(path, ec))
            zv::add_folder(*session, *controls, path);
        else
            zv::add_chosen_files(*session, *controls, {path});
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
    bool ok = all_finished_well(*session);
    if (!opt.report_file.empty() && !write_report(opt.report_file, *session, *runner)) ok = false;
    return ok ? 0 : 1;
}
