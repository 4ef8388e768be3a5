// zvukovid-batch: the window's batch processing from the command line.
//
//   zvukovid-batch [options] PATH...
//
// Each PATH is added as the add-files command (a file) or the add-folder
// command (a folder) would add it, then the run starts exactly as the start
// command would, with the settings the window would start with as changed by
// the options. Options hold for this run only: the tool never writes its
// configuration file.
#ifdef _WIN32
#include <io.h>
#else
#include <pthread.h>
#include <signal.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <map>

#include <atomic>
#include <chrono>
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
#include "batch/shards.h"
#ifdef _WIN32
#include "cli/console.h"
#endif
#include "cli/options.h"
#include "cli/profile_names.h"
#include "cli/progress_line.h"
#include "config/json_text.h"
#include "encode/loudness.h"
#include "localisation/lang_manager.h"
#include "localisation/names.h"
#include "localisation/texts.h"
#include "localisation/utf8.h"
#include "platform/audio_formats.h"
#include "platform/file_ops.h"
#include "platform/log_line.h"
#include "platform/requested_file.h"
#include "platform/sound_file.h"
#include "platform/whole_file.h"
#include "platform/workspace.h"
#include "preview/analyze_all.h"

#ifndef ZVUKOVID_VERSION
#define ZVUKOVID_VERSION "unknown"
#endif

namespace fs = std::filesystem;

namespace {

std::mutex g_print_mutex;
// The progress line shown on standard error, "" when none is shown. Log
// lines on standard output clear it first and draw it again after, so the
// two never share a line of the terminal.
std::string g_progress_shown;

void erase_progress() {
    if (!g_progress_shown.empty()) std::fputs("\r\033[K", stderr);
}

void draw_progress() {
    if (g_progress_shown.empty()) return;
    std::fputs(("\r" + g_progress_shown + "\033[K").c_str(), stderr);
    std::fflush(stderr);
}

void print_log_line(const std::string& text) {
    std::lock_guard guard(g_print_mutex);
    erase_progress();
    std::fflush(stderr);
    std::fputs(zv::format_log_line(text).c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    draw_progress();
}

bool is_terminal(std::FILE* stream) {
#ifdef _WIN32
    return ::_isatty(::_fileno(stream)) != 0;
#else
    return ::isatty(::fileno(stream)) != 0;
#endif
}

void print_error(const std::string& text) {
    std::lock_guard guard(g_print_mutex);
    std::fprintf(stderr, "zvukovid-batch: %s\n", text.c_str());
}

// The terminal bell stands in for the beeps, and only when standard output
// is a terminal: in a file or a pipe it would be a stray byte.
void terminal_bell() {
    if (!is_terminal(stdout)) return;
    std::lock_guard guard(g_print_mutex);
    std::fputc(7, stdout);
    std::fflush(stdout);
}

// Redraws the progress line twice a second until told to stop.
class ProgressTicker {
public:
    explicit ProgressTicker(std::shared_ptr<zv::cli::ProgressLine> line)
        : line_(std::move(line)), thread_([this] { run(); }) {}
    ~ProgressTicker() {
        {
            std::lock_guard guard(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        thread_.join();
        std::lock_guard guard(g_print_mutex);
        erase_progress();
        g_progress_shown.clear();
        std::fflush(stderr);
    }

private:
    void run() {
        std::unique_lock lock(mutex_);
        while (!stop_) {
            {
                std::lock_guard guard(g_print_mutex);
                g_progress_shown = line_->render(zv::cli::ProgressLine::Clock::now());
                draw_progress();
            }
            wake_.wait_for(lock, std::chrono::milliseconds(500), [this] { return stop_; });
        }
    }

    std::shared_ptr<zv::cli::ProgressLine> line_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::thread thread_;
};

// The controls of the batch tool: plain values; finished files move the
// progress line when there is one.
class CliControls : public zv::HeadlessControls {
public:
    using HeadlessControls::HeadlessControls;
    std::shared_ptr<zv::cli::ProgressLine> progress;

    void post_update(zv::ControlUpdate update) override {
        if (auto* s = std::get_if<zv::SetFileStatus>(&update); s && progress && s->status != zv::STATUS_WAITING &&
            s->status != zv::STATUS_RUNNING)
            progress->file_finished(s->path);
        HeadlessControls::post_update(std::move(update));
    }
};

// Each queued file's length in seconds, for the progress line.
std::map<std::string, double> queued_durations(zv::Session& session) {
    std::vector<std::string> paths;
    {
        std::lock_guard guard(session.lock);
        for (const auto& f : session.files)
            if (session.share.owns(f.path)) paths.push_back(f.path);
    }
    std::map<std::string, double> durations;
    for (const auto& p : paths) {
        zv::SoundReader reader(p);
        durations[p] = reader.is_open() && reader.sample_rate() > 0
                           ? static_cast<double>(reader.frames()) / reader.sample_rate()
                           : 0.0;
    }
    return durations;
}

// A configuration file named on the command line must be there and be JSON:
// running with defaults in its place would process a library with settings
// nobody chose. The description of the fault, or nothing.
std::optional<std::string> config_file_fault(const std::string& file) {
    auto bytes = zv::read_file_bytes(file);
    if (!bytes) {
        std::error_code ec;
        const bool exists = fs::exists(zv::to_path(file), ec);
        return "cannot read the configuration file " + file + ": " +
               (exists ? (fs::is_directory(zv::to_path(file), ec) ? "it is a folder" : "permission denied")
                       : "no such file");
    }
    if (auto error = zv::json_syntax_error(*bytes); !error.empty())
        return "the configuration file " + file + " is not valid JSON: " + error;
    if (!zv::parse_json_text(*bytes)->is_object())
        return "the configuration file " + file + " holds no JSON object";
    return std::nullopt;
}

// An input that does not exist, cannot be read or, named as a file, is no
// audio the queue takes (it would be passed over in silence); the
// description, or nothing.
std::optional<std::string> input_fault(const std::string& path) {
    std::error_code ec;
    const auto status = fs::status(zv::to_path(path), ec);
    if (!fs::exists(status)) return "no such file or folder: " + path;
    const bool folder = fs::is_directory(status);
#ifndef _WIN32
    // Windows grants reading through access lists that only opening tells.
    if (::access(path.c_str(), folder ? (R_OK | X_OK) : R_OK) != 0) return "cannot read " + path + ": permission denied";
#endif
    if (!folder && !zv::is_audio_file_name(zv::path_text(zv::to_path(path).filename())))
        return "not an audio file this tool reads: " + path;
    return std::nullopt;
}

// Takes the profile and processing options into the configuration the run
// starts from; the usage error when a name is unknown.
std::optional<std::string> apply_run_options(const zv::cli::Options& opt, zv::Config& cfg) {
    struct Choice {
        const std::string& typed;
        const char* option;
        const char* table;
        const char* key;
        const zv::NameMap& names;
    };
    for (const Choice& c : {Choice{opt.profile, "--profile", "presets", "selected_preset", zv::PRESET_NAME_KEYS},
                            Choice{opt.eq, "--eq", "eq_presets", "selected_eq_preset", zv::EQ_NAME_KEYS}}) {
        if (c.typed.empty()) continue;
        const zv::Json table = cfg.value(c.table, zv::Json::object());
        auto canonical = zv::cli::find_profile(c.typed, table, c.names);
        if (!canonical) {
            std::string valid;
            for (const auto& n : zv::cli::shown_profile_names(table, c.names)) valid += (valid.empty() ? "" : ", ") + n;
            return std::string("unknown profile '") + c.typed + "' for " + c.option + " (use one of: " + valid + ")";
        }
        cfg[c.key] = *canonical;
    }
    if (opt.denoise) {
        cfg["enable_denoise"] = *opt.denoise != "off";
        if (*opt.denoise != "off") cfg["denoise_mode"] = *opt.denoise;
    }
    // Given on the command line, these stand whatever the plan would pick;
    // the log says what it would have changed.
    zv::Json chosen = zv::Json::array();
    if (opt.denoise) chosen.push_back("denoise");
    if (!opt.eq.empty()) chosen.push_back("eq");
    if (!chosen.empty()) cfg["explicit_choices"] = chosen;
    if (opt.denoise_strength) cfg["denoise_strength"] = *opt.denoise_strength;
    if (opt.overwrite) {
        cfg["overwrite_existing"] = true;
        cfg["skip_if_exists"] = false;
    }
    return std::nullopt;
}

// The run the signal watcher stops; none until it exists.
struct SignalTarget {
    std::mutex mutex;
    std::shared_ptr<zv::BatchRunner> runner;
    int seen = 0;          // stop requests so far
    bool stopped = false;  // a signal stopped the run
};

SignalTarget& signal_target() {
    static SignalTarget target;
    return target;
}

// A stop request (SIGINT, SIGTERM, SIGHUP when the terminal closed; Ctrl+C
// or Ctrl+Break on Windows): the first during a run acts as the stop command
// (files not started are cancelled), a second while files still run cancels
// those at their next block. A worker stuck inside a library never reaches
// its next block: if the run has not ended 0.8 s after the second request,
// the process ends then, with the clean-up done. False when the request did
// not stop a run: the process is then to end at once.
bool stop_the_run() {
    SignalTarget& target = signal_target();
    std::shared_ptr<zv::BatchRunner> runner;
    bool second = false;
    {
        std::lock_guard guard(target.mutex);
        runner = target.runner;
        if (++target.seen <= 2 && runner && runner->session().processing) {
            target.stopped = true;
            second = target.seen == 2;
        } else {
            runner.reset();
        }
    }
    if (runner) runner->on_stop_processing();
    if (second) {
        std::thread([runner] {
            std::this_thread::sleep_for(std::chrono::milliseconds(800));
            if (!runner->session().processing) return;
            zv::_cleanup_before_exit();
            std::_Exit(1);
        }).detach();
    }
    return runner != nullptr;
}

#ifdef _WIN32
void hold_stop_requests() { zv::cli::use_utf8_console(); }

// The console's handler, which Windows runs on a thread of its own, removes
// the workspace and the outputs being written before the process ends.
void watch_stop_requests() { zv::cli::on_console_break(stop_the_run); }

std::vector<std::string> program_arguments(int, char**) { return zv::cli::utf8_arguments(); }
#else
// The stopping signals are blocked in every thread from the start and taken
// by one watcher thread with sigwait. A reader that went away (`| head`)
// must not end the run before its clean-up: log lines that cannot be
// written are dropped.
sigset_t stop_signals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
}

void hold_stop_requests() {
    const sigset_t set = stop_signals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
}

// Any request that stops no run ends the process at once after removing the
// temp workspace and the outputs being written.
void watch_stop_requests() {
    std::thread([] {
        const sigset_t set = stop_signals();
        for (;;) {
            int sig = 0;
            if (sigwait(&set, &sig) != 0) continue;
            if (stop_the_run()) continue;
            zv::_cleanup_before_exit();
            std::_Exit(1);
        }
    }).detach();
}

std::vector<std::string> program_arguments(int argc, char** argv) { return {argv + 1, argv + argc}; }
#endif

bool stopped_by_signal() {
    std::lock_guard guard(signal_target().mutex);
    return signal_target().stopped;
}

// Files of other shares of a split run are not this process's to finish.
bool all_finished_well(zv::Session& session) {
    std::lock_guard guard(session.lock);
    for (const auto& f : session.files) {
        if (!session.share.owns(f.path)) continue;
        if (f.status != zv::STATUS_DONE && f.status != zv::STATUS_SKIPPED) return false;
    }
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
    print_error(std::string("will not write the ") + what + " " + file + ": " + target.refusal);
    return std::nullopt;
}

// A report file named ".html" or ".htm" is the page with pictures;
// anything else is CSV.
bool is_html_report(const std::string& file) {
    const std::string ext = zv::utf8::ascii_lower(zv::path_text(zv::to_path(file).extension()));
    return ext == ".html" || ext == ".htm";
}

// The run's report, one row per queued file in queue order, replacing the
// file `file` names whole through a temporary name. A share of a split run
// lists the whole run, with each file's share.
bool write_report(const std::string& file, zv::Session& session, zv::BatchRunner& runner,
                  const std::optional<zv::RunSplit>& split) {
    std::vector<zv::FileEntry> queue;
    {
        std::lock_guard guard(session.lock);
        queue = session.files;
    }
    const std::vector<zv::FileResult> results = runner.last_run_results();
    const auto target = requested_target("report", file, files_of_the_run(session, results));
    if (!target) return false;
    std::optional<zv::ReportShares> shares;
    if (split) {
        auto label = [&](std::size_t index) { return std::to_string(index) + "/" + std::to_string(split->spec.count); };
        shares.emplace();
        shares->own = label(split->spec.index);
        for (const auto& [path, share] : split->queue_shares) shares->label[path] = label(share);
    }
    const std::string report = is_html_report(file)
                                   ? zv::run_report_html(runner.last_run_info(), queue, results)
                                   : zv::loudness_report_csv(queue, results, shares ? &*shares : nullptr);
    if (auto error = zv::write_file_atomically(*target, report)) {
        print_error("cannot write the report " + file + ": " + *error);
        return false;
    }
    return true;
}

// --merge-reports: the shares' reports into one; the exit status.
int merge_reports(const std::string& out, const std::vector<std::string>& inputs) {
    std::vector<std::pair<std::string, std::string>> reports;
    std::vector<zv::FileId> input_ids;
    for (const auto& input : inputs) {
        auto bytes = zv::read_file_bytes(input);
        if (!bytes) {
            print_error("cannot read the report " + input);
            return 2;
        }
        reports.emplace_back(input, std::move(*bytes));
        if (auto id = zv::file_id(input)) input_ids.push_back(*id);
    }
    const zv::MergedReport merged = zv::merge_shard_reports(reports, zv::text("report_missing"));
    if (!merged.error.empty()) {
        print_error(merged.error);
        return 2;
    }
    const auto target = requested_target("merged report", out, input_ids);
    if (!target) return 2;
    if (auto error = zv::write_file_atomically(*target, merged.csv)) {
        print_error("cannot write the merged report " + out + ": " + *error);
        return 2;
    }
    print_log_line(zv::text("log_reports_merged", {{"reports", static_cast<long long>(reports.size())},
                                                   {"out", out},
                                                   {"files", static_cast<long long>(merged.files)}}));
    if (merged.missing.empty()) return 0;
    std::string shares;
    for (const auto& s : merged.missing_shares) shares += (shares.empty() ? "" : ", ") + s;
    print_log_line(zv::text("log_reports_missing", {{"n", static_cast<long long>(merged.missing.size())}, {"shards", shares}}));
    return 1;
}

std::optional<std::string> environment_variable(const char* name) {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
}

}  // namespace

int main(int argc, char** argv) {
    hold_stop_requests();
    // From the start: a stop that comes while a large configuration file is
    // read ends the process then (with nothing to stop, at once).
    watch_stop_requests();
    auto parsed = zv::cli::parse_options(program_arguments(argc, argv));
    if (parsed.version) {
        std::printf("zvukovid-batch %s\n", ZVUKOVID_VERSION);
        return 0;
    }
    if (!parsed.error.empty()) {
        print_error(parsed.error);
        return 2;
    }
    const zv::cli::Options& opt = parsed.options;
    const zv::cli::ShardChoice shard = zv::cli::choose_shard(opt, environment_variable);
    if (!shard.error.empty()) {
        print_error(shard.error);
        return 2;
    }
    const std::string report_file = shard.spec ? zv::cli::shard_file_name(opt.report_file, *shard.spec) : opt.report_file;

    zv::set_app_base_dir(zv::_app_base_dir());
    if (!opt.config_file.empty()) {
        if (auto fault = config_file_fault(opt.config_file)) {
            print_error(*fault);
            return 2;
        }
        zv::set_config_path(opt.config_file);
    }
    bool failed = zv::LANG().first_start_save_failed();
    if (!opt.lang.empty()) zv::LANG().use_lang(opt.lang);
    if (!opt.merge_reports.empty()) return merge_reports(opt.merge_reports, opt.paths);

    auto [config, warnings] = zv::load_config();
    if (parsed.help) {
        std::fputs(zv::cli::usage_text(zv::cli::shown_profile_names(config["presets"], zv::PRESET_NAME_KEYS),
                                       zv::cli::shown_profile_names(config["eq_presets"], zv::EQ_NAME_KEYS))
                       .c_str(),
                   stdout);
        return 0;
    }
    if (auto error = apply_run_options(opt, config)) {
        print_error(*error);
        return 2;
    }
    for (const auto& w : warnings) std::printf("Config warning: %s\n", w.c_str());

    std::string error;
    if (!zv::create_temp_dir(&error)) {
        print_error("cannot create the temp workspace: " + error);
        return 1;
    }
    std::atexit(zv::_cleanup_temp_dir);
    for (const auto& stale : zv::remove_stale_workspaces())
        print_log_line(zv::text("log_stale_removed", {{"p", stale}}));

    auto session = std::make_shared<zv::Session>();
    session->init_from_config(std::move(config));
    if (!opt.output.empty()) session->output_folder = zv::path_text(fs::absolute(zv::to_path(opt.output)).lexically_normal());
    if (opt.format) session->selected_format = *opt.format;
    if (opt.workers) session->max_workers_ui = std::clamp(*opt.workers, 1, std::max(1, session->cpu_count));
    if (session->output_folder.empty() && !opt.analyze) {
        print_error("no output folder: give -o DIR or set output_folder in " + zv::path_text(zv::config_path()));
        return 2;
    }

    auto controls = std::make_shared<CliControls>(*session, print_log_line);
    zv::BatchHooks hooks = zv::default_batch_hooks();
    hooks.beep_ok = terminal_bell;
    hooks.beep_err = terminal_bell;
    hooks.save_config = false;
    const bool show_progress = !opt.quiet && is_terminal(stderr);
    if (show_progress) {
        hooks.file_started = [controls](const std::string& path) {
            if (auto line = controls->progress) line->file_started(path);
        };
        hooks.file_progress = [controls](const std::string& path, double share) {
            if (auto line = controls->progress) line->file_progress(path, share);
        };
    }
    auto runner = std::make_shared<zv::BatchRunner>(session, controls, hooks);
    {
        std::lock_guard guard(signal_target().mutex);
        signal_target().runner = runner;
    }

    bool unreadable_input = false;
    // Files the user gave that the queue could not take; each is named in
    // the log with its reason.
    std::size_t not_queued = 0;
    for (const auto& path : opt.paths) {
        if (auto fault = input_fault(path)) {
            print_error(*fault);
            unreadable_input = true;
            continue;
        }
        std::error_code ec;
        if (fs::is_directory(zv::to_path(path), ec))
            not_queued += zv::add_folder(*session, *controls, path);
        else
            not_queued += zv::add_chosen_files(*session, *controls, {path});
    }
    bool nothing_queued;
    {
        std::lock_guard guard(session->lock);
        nothing_queued = session->files.empty();
    }
    if (unreadable_input && nothing_queued) return 2;
    failed = failed || unreadable_input || not_queued > 0;
    auto log_not_queued = [&] {
        if (not_queued > 0)
            print_log_line(zv::text("log_files_not_queued", {{"n", static_cast<long long>(not_queued)}}));
    };

    // Every share splits the same queue the same way and then runs its own.
    std::optional<zv::RunSplit> split;
    if (shard.spec && !nothing_queued) {
        split = zv::apply_run_split(*session, *shard.spec);
        print_log_line(zv::text("log_shard_share", {{"k", static_cast<long long>(shard.spec->index)},
                                                    {"n", static_cast<long long>(shard.spec->count)},
                                                    {"files", static_cast<long long>(split->own_files.size())},
                                                    {"copies", static_cast<long long>(split->own_copies.size())}}));
    }

    // The files written on request are checked now rather than after the
    // run. The report may be no device and none of the recordings; nor may
    // the configuration be a recording (saving it elsewhere than in a
    // regular file is refused when it is saved, and the run goes on).
    {
        const auto run_files = files_of_the_run(*session, {});
        if (!report_file.empty() && !requested_target("report", report_file, run_files)) return 2;
        const auto config_id = zv::file_id(zv::path_text(zv::config_path()));
        if (config_id && std::find(run_files.begin(), run_files.end(), *config_id) != run_files.end()) {
            print_error("will not use " + zv::path_text(zv::config_path()) + " as the configuration: it is one of the recordings");
            return 2;
        }
    }

    if (opt.analyze) {
        zv::analyze_all(*session, *controls, hooks);
        log_not_queued();
        return failed ? 1 : 0;
    }

    switch (runner->check_start()) {
        case zv::StartCheck::AlreadyRunning: return failed ? 1 : 0;
        case zv::StartCheck::NoFiles: log_not_queued(); return 1;  // nothing the user gave could be queued
        case zv::StartCheck::NeedOutputFolder: runner->log_cancelled_no_output(); return 2;
        case zv::StartCheck::Ready: break;
    }
    {
        std::optional<ProgressTicker> ticker;
        if (show_progress) {
            controls->progress = std::make_shared<zv::cli::ProgressLine>(queued_durations(*session),
                                                                          zv::cli::ProgressLine::Clock::now());
            ticker.emplace(controls->progress);
        }
        runner->begin_run();
        runner->wait_until_idle();
    }
    log_not_queued();
    bool ok = all_finished_well(*session) && !failed && !stopped_by_signal();
    if (!report_file.empty() && !write_report(report_file, *session, *runner, split)) ok = false;
    return ok ? 0 : 1;
}
