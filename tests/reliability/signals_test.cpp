// Signals and kills in the middle of a run of the batch tool: a first SIGINT,
// SIGTERM or SIGHUP stops the run, a second cuts the running files short at
// their next block (a third ends the process at once); either way the temp
// workspace goes and nothing half-written stays beside the outputs. A reader
// that goes away (SIGPIPE) does not end the run.
// A kill leaves no truncated file under an output name, and the program's
// own files are always whole.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <thread>

#include "config/json_text.h"
#include "config/config.h"
#include "platform/sound_file.h"
#include "platform/workspace.h"
#include "tool_run.h"

extern char** environ;

namespace zv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using rel::ToolPlace;

// A few long recordings, so that signals land in the middle of the work.
struct LongRun {
    ToolPlace place;
    fs::path in = place.dir / "in";
    fs::path log = place.dir / "run.log";

    explicit LongRun(int files = 3, double seconds = 60) {
        fs::create_directories(in);
        for (int i = 0; i < files; ++i)
            EXPECT_TRUE(test::make_speech(in / ("chapter " + std::to_string(i) + ".wav"), seconds, 44100, 2));
    }
    pid_t start(const std::vector<std::string>& extra = {}) {
        std::vector<std::string> args = {"-o", place.out.string(), "-j", "2"};
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back(in.string());
        return place.start(args, log);
    }
};

// Waits until a result file is being written beside its final name.
bool wait_for_staged_output(const fs::path& out, std::chrono::seconds limit) {
    auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        if (!rel::stray_temporaries(out).empty()) return true;
        std::this_thread::sleep_for(2ms);
    }
    return false;
}

// Every file under an output name decodes whole: as long as its source.
void expect_whole_outputs(const fs::path& out, double seconds) {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(out, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!it->is_regular_file() || name.rfind('.', 0) == 0) continue;
        AudioBuffer audio;
        ASSERT_TRUE(read_audio(it->path().string(), audio)) << it->path();
        EXPECT_NEAR(static_cast<double>(audio.frames()) / audio.sample_rate, seconds, 0.2) << it->path();
    }
}

struct SignalCase {
    int signo;
    const char* name;
};
const SignalCase SIGNALS[] = {{SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}};

TEST(ToolSignals, FirstStopsTheRunWhichThenEndsCleanly) {
    for (const auto& sig : SIGNALS) {
        SCOPED_TRACE(sig.name);
        LongRun run(3, 30);
        pid_t pid = run.start({"-j", "1"});
        ASSERT_GT(pid, 0);
        ASSERT_TRUE(rel::wait_for_text(run.log, "ORIG: ", 300s)) << rel::read_text(run.log);
        ::kill(pid, sig.signo);
        int status = rel::wait_for_exit(pid, 300s);
        const std::string out = rel::read_text(run.log);
        ASSERT_TRUE(status != -1 && WIFEXITED(status)) << out;
        EXPECT_EQ(WEXITSTATUS(status), 1) << out;
        EXPECT_NE(out.find("Zahtev za prekid obrade primljen"), std::string::npos) << out;
        // The running file finished, was placed whole and is reported done;
        // the others did not start.
        EXPECT_NE(out.find("Obrada prekinuta: 1/3 datoteka obrađeno."), std::string::npos) << out;
        EXPECT_NE(out.find("Snimljeno: "), std::string::npos) << out;
        auto outputs = std::distance(fs::directory_iterator(run.place.out / "in"), fs::directory_iterator());
        EXPECT_EQ(outputs, 1);
        expect_whole_outputs(run.place.out, 30);
        EXPECT_TRUE(fs::is_empty(run.place.tmp));
        EXPECT_EQ(rel::stray_temporaries(run.place.out), std::vector<std::string>{});
    }
}

TEST(ToolSignals, SecondEndsAtOnceAndLeavesNoHalfWrittenFile) {
    for (const auto& sig : SIGNALS) {
        SCOPED_TRACE(sig.name);
        LongRun run;
        pid_t pid = run.start();
        ASSERT_GT(pid, 0);
        // Both signals while results are being written.
        ASSERT_TRUE(wait_for_staged_output(run.place.out, 300s)) << rel::read_text(run.log);
        ::kill(pid, sig.signo);
        // Signals of one kind do not queue: the second must follow the first's stop.
        ASSERT_TRUE(rel::wait_for_text(run.log, "Zahtev za prekid obrade primljen", 120s));
        // On a busy machine the writes in flight may already have ended here;
        // either way the second signal must leave nothing half-written.
        ::kill(pid, sig.signo);
        int status = rel::wait_for_exit(pid, 120s);
        ASSERT_TRUE(status != -1 && WIFEXITED(status)) << rel::read_text(run.log);
        EXPECT_EQ(WEXITSTATUS(status), 1);
        EXPECT_TRUE(fs::is_empty(run.place.tmp));
        EXPECT_EQ(rel::stray_temporaries(run.place.out), std::vector<std::string>{});
        expect_whole_outputs(run.place.out, 60);
    }
}

// SIGTERM while two files are being encoded: both run to their end, are
// placed whole, and are reported done in the log, the count and the report.
TEST(ToolSignals, StopDuringTwoEncodesReportsBothFilesDone) {
    if (logical_cpu_count().value_or(1) < 2) GTEST_SKIP() << "needs two processors for two workers";
    LongRun run(2, 30);
    const fs::path report = run.place.dir / "report.csv";
    pid_t pid = run.start({"--report", report.string()});
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(wait_for_staged_output(run.place.out, 300s)) << rel::read_text(run.log);
    ::kill(pid, SIGTERM);
    int status = rel::wait_for_exit(pid, 300s);
    const std::string out = rel::read_text(run.log);
    ASSERT_TRUE(status != -1 && WIFEXITED(status)) << out;
    EXPECT_EQ(WEXITSTATUS(status), 1) << out;  // the run was stopped
    EXPECT_NE(out.find("Obrada prekinuta: 2/2 datoteka obrađeno."), std::string::npos) << out;
    EXPECT_EQ(out.find("Obrada otkazana za"), std::string::npos) << out;
    expect_whole_outputs(run.place.out, 30);
    const std::string csv = rel::read_text(report);
    for (const char* name : {"chapter 0", "chapter 1"}) {
        const std::string row_start = (run.in / name).string() + ".wav,Gotovo," + (run.place.out / "in" / name).string();
        EXPECT_NE(csv.find(row_start), std::string::npos) << name << "\n" << csv;
    }
    EXPECT_TRUE(fs::is_empty(run.place.tmp));
}

// `zvukovid-batch ... | head -1`: the reader goes after the first line; the
// run goes on to its end and cleans up as any other.
TEST(ToolSignals, AReaderThatGoesAwayDoesNotEndTheRun) {
    LongRun run(2, 5);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    std::vector<std::string> all = run.place.command({"-o", run.place.out.string(), run.in.string()});
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    pid_t pid = -1;
    ASSERT_EQ(posix_spawnp(&pid, "env", &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    char c = 0;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') {
    }
    ::close(fds[0]);
    int status = rel::wait_for_exit(pid, 300s);
    ASSERT_NE(status, -1);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(fs::is_empty(run.place.tmp));
    EXPECT_EQ(rel::stray_temporaries(run.place.out), std::vector<std::string>{});
    EXPECT_EQ(std::distance(fs::directory_iterator(run.place.out / "in"), fs::directory_iterator()), 2);
    expect_whole_outputs(run.place.out, 5);
}

// A signal that comes while a large configuration file loads ends the
// process then, not after the load, and still removes the workspace.
TEST(ToolSignals, ASignalDuringALargeConfigurationLoadIsHandled) {
    LongRun run(1, 5);
    {
        std::ofstream config(run.place.config);
        config << "{\n  \"max_workers\": 1";
        for (int i = 0; i < 300000; ++i) config << ",\n  \"extra_" << i << "\": " << i;
        config << "\n}";
    }
    pid_t pid = run.start();
    ASSERT_GT(pid, 0);
    // The workspace exists once the signals are in the program's hands.
    auto until = std::chrono::steady_clock::now() + 60s;
    while (fs::is_empty(run.place.tmp) && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
    ASSERT_FALSE(fs::is_empty(run.place.tmp));
    ::kill(pid, SIGTERM);
    int status = rel::wait_for_exit(pid, 60s);
    ASSERT_TRUE(status != -1 && WIFEXITED(status)) << rel::read_text(run.log);
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_TRUE(fs::is_empty(run.place.tmp));
    EXPECT_EQ(rel::stray_temporaries(run.place.out), std::vector<std::string>{});
}

// Whether process `pid` blocks SIGINT on its main thread (as the batch tool
// does from its first line, for its signal watcher) within `limit`.
bool holds_stop_signals(pid_t pid, std::chrono::seconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("SigBlk:", 0) == 0 &&
                (std::stoull(line.substr(7), nullptr, 16) >> (SIGINT - 1) & 1u))
                return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

// A stop while the configuration is still being read (a file of a million
// keys takes seconds) ends the process at once, not after the read.
TEST(ToolSignals, ASignalWhileTheConfigurationIsReadEndsTheProcessAtOnce) {
    LongRun run(1, 5);
    {
        std::ofstream config(run.place.config);
        config << "{\n  \"max_workers\": 1";
        for (int i = 0; i < 1000000; ++i) config << ",\n  \"extra_" << i << "\": " << i;
        config << "\n}";
    }
    const auto started = std::chrono::steady_clock::now();
    pid_t pid = run.start();
    ASSERT_GT(pid, 0);
    // The signal is sent once the program's first line has run (its stop
    // signals held for the watcher), which a sanitizer's start-up can delay
    // by more than the wait below; before that, no program can handle one.
    ASSERT_TRUE(holds_stop_signals(pid, 30s)) << "the tool never held its stop signals";
    std::this_thread::sleep_for(300ms);
    ::kill(pid, SIGINT);
    const auto signalled = std::chrono::steady_clock::now();
    int status = rel::wait_for_exit(pid, 120s);
    const auto ended = std::chrono::steady_clock::now();
    ASSERT_TRUE(status != -1 && WIFEXITED(status)) << rel::read_text(run.log);
    EXPECT_EQ(WEXITSTATUS(status), 1);
    // Still reading when the signal came: the run never started.
    EXPECT_EQ(rel::read_text(run.log).find("Pokrećem obradu"), std::string::npos) << rel::read_text(run.log);
    EXPECT_LT(ended - signalled, 2s) << "the read took "
                                      << std::chrono::duration_cast<std::chrono::milliseconds>(ended - started).count()
                                      << " ms in all";
    EXPECT_TRUE(fs::is_empty(run.place.tmp));
}

// kill -9 at random moments of runs that write outputs and the analysis
// cache: whatever stands under an output name is whole, the cache is the old
// or the new whole file, and the configuration, which the tool only reads,
// is as it was.
TEST(ToolKills, NothingIsEverHalfWrittenUnderItsName) {
    LongRun run(2, 20);
    // The analysis cache lives beside the tool; a copy of the tool in the
    // scratch folder keeps these kills away from the one the other tests use.
    const fs::path app = run.place.dir / "app";
    fs::create_directories(app);
    fs::copy_file(test::binary_dir() / "zvukovid-batch", app / "zvukovid-batch");
    const fs::path config = app / "config.json";
    const fs::path cache = app / "analysis_cache.json";
    const std::string stored = "{\n  \"max_workers\": 2\n}";
    std::ofstream(config) << stored;
    auto tool_args = [&](const char* format) {
        return std::vector<std::string>{"env", "TMPDIR=" + run.place.tmp.string(), (app / "zvukovid-batch").string(),
                                        "--config", config.string(), "-o", run.place.out.string(), "-f", format,
                                        "-j", "2", run.in.string()};
    };
    std::mt19937 rng(11);
    const char* formats[] = {"mp3", "wav", "flac"};
    int killed = 0;
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // A new output each round for half the rounds, so outputs are written.
        if (round % 2 == 0) fs::remove_all(run.place.out);
        std::vector<std::string> argv = tool_args(formats[round % 3]);
        std::vector<char*> cargv;
        for (auto& a : argv) cargv.push_back(a.data());
        cargv.push_back(nullptr);
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // The child's output is not needed.
            std::freopen("/dev/null", "w", stdout);
            ::execvp("env", cargv.data());
            ::_exit(127);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(50, 2500)(rng)));
        if (::kill(pid, SIGKILL) == 0) ++killed;
        ::waitpid(pid, nullptr, 0);

        for (const auto& file : {config, cache}) {
            if (!fs::exists(file)) continue;
            auto text = read_file_bytes(file.string());
            ASSERT_TRUE(text.has_value()) << file;
            auto parsed = parse_json_text(*text);
            ASSERT_TRUE(parsed && parsed->is_object()) << file << " is not whole:\n" << *text;
        }
        expect_whole_outputs(run.place.out, 20);
    }
    EXPECT_GT(killed, 6);
    EXPECT_EQ(read_file_bytes(config.string()), stored);
}

}  // namespace
}  // namespace zv
