/*
 * Drives BatchRunner through whole runs on its own worker threads, with the processing step
 * replaced by a lambda, and then checks the session, the recorded log lines, the progress updates
 * and the beep counts. The fixture fills the session first and builds the port and the runner on
 * top of it; its run() asks for permission, begins and waits for idle, so the checks after it read
 * a settled session. Lambdas that must reach the runner go through a pointer set after the fixture
 * is built but before the run. The last test checks the percent arithmetic by itself.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "batch/runner.h"
#include "encode/loudness.h"
#include "platform/workspace.h"
#include "support/recording_port.h"
#include "support/support.h"

namespace zv {
namespace {

using namespace std::chrono_literals;

// A runner over a queue of made-up paths, with the pipeline replaced by
// `process` and the beeps counted.
struct RunnerFixture {
    test::ScratchDir dir;
    std::shared_ptr<Session> session = std::make_shared<Session>();
    // Made in the constructor body because the port takes a reference to *session, which has to
    // exist and be filled by then.
    std::shared_ptr<test::RecordingPort> port;
    std::shared_ptr<BatchRunner> runner;
    // Atomic, so a hook can count on whichever thread the runner calls it.
    std::atomic<int> ok_beeps{0}, err_beeps{0};

    explicit RunnerFixture(int files, std::function<FileResult(const std::string&)> process) {
        // Comes before the configuration is applied, so that the program folder is already the
        // scratch directory when the session is set up.
        set_app_base_dir(dir.path());
        Config cfg = default_config();
        session->init_from_config(cfg);
        session->output_folder = (dir / "out").string();
        for (int i = 1; i <= files; ++i) {
            // Only names: no such file is written to disk, since the replaced step looks at
            // nothing but the path. Numbering starts at 1, so f1.mp3 sits at index 0.
            std::string p = (dir / ("f" + std::to_string(i) + ".mp3")).string();
            session->files.push_back({p, STATUS_WAITING});
            session->added_files.insert(p);
        }
        port = std::make_shared<test::RecordingPort>(*session);
        BatchHooks hooks;
        // The hooks hold `this`, so the fixture has to stay in place and outlive any run; run()
        // ensures the latter by waiting for idle.
        hooks.beep_ok = [this] { ++ok_beeps; };
        hooks.beep_err = [this] { ++err_beeps; };
        hooks.process_file = std::move(process);
        runner = std::make_shared<BatchRunner>(session, port, hooks);
    }

    void run() {
        // A failed ASSERT leaves only run(), not the calling test, whose own checks then still
        // execute.
        ASSERT_EQ(runner->check_start(), StartCheck::Ready);
        runner->begin_run();
        runner->wait_until_idle();
    }
    std::string status(int i) {
        // The lock matters while a run is active: the stop test polls a status from inside the
        // processing step while the runner may be writing it.
        std::lock_guard guard(session->lock);
        // Takes the number in the file name, so status(1) reads the entry of f1.mp3.
        return session->files[i - 1].status;
    }
    std::vector<int> progress() {
        std::vector<int> pcts;
        for (const auto& u : port->updates())
            if (auto* p = std::get_if<SetProgress>(&u)) pcts.push_back(p->percent);
        return pcts;
    }
};

FileResult done(const std::string& path) { return {path, STATUS_DONE, "Sačuvano: " + path}; }

TEST(Runner, FinishedRunShowsProgressStatusesAndReport) {
    RunnerFixture f(3, [](const std::string& p) {
        if (p.ends_with("f2.mp3")) return FileResult{p, STATUS_SKIPPED, "Već postoji: x"};
        return done(p);
    });
    f.run();
    // The leading 0 is posted before any file ends. One of three is 33.3 and two of three 66.7,
    // both cut, not rounded, to 33 and 66.
    EXPECT_EQ(f.progress(), (std::vector<int>{0, 33, 66, 100}));
    EXPECT_EQ(f.status(1), STATUS_DONE);
    EXPECT_EQ(f.status(2), STATUS_SKIPPED);
    EXPECT_EQ(f.status(3), STATUS_DONE);
    EXPECT_FALSE(f.session->processing);
    EXPECT_EQ(f.ok_beeps, 2);  // start and a clean finish
    EXPECT_EQ(f.err_beeps, 0);

    auto lines = f.port->lines();
    std::string sep;
    for (int i = 0; i < 50; ++i) sep += "\u2500";
    // Nine lines make up the closing count and the report: count, rule, title, two totals,
    // heading, two file names and the closing rule. The skipped f2.mp3 is counted but not named.
    std::vector<std::string> tail(lines.end() - 9, lines.end());
    EXPECT_EQ(tail, (std::vector<std::string>{
                        "Obrada završena: 3/3 datoteka obrađeno.", sep, "IZVEŠTAJ O OBRADI:",
                        "  Uspešno obrađeno: 2 datoteka", "  Preskočeno (već postoji): 1 datoteka",
                        "  Obrađene datoteke:", "    ✓ f1.mp3", "    ✓ f3.mp3", sep}));
    EXPECT_TRUE(f.port->logged("Pokrećem obradu sa 1 worker-a..."));
}

TEST(Runner, ErrorsAndEscapedFailuresGiveTheErrorBeepAndReportLines) {
    RunnerFixture f(2, [](const std::string& p) -> FileResult {
        // An exception leaving the processing step must not end the run: the runner turns it into
        // an error result whose message is the exception's text, here "boom", and goes on to
        // f2.mp3.
        if (p.ends_with("f1.mp3")) throw std::runtime_error("boom");
        return {p, STATUS_ERROR, "Greška: loše"};
    });
    f.run();
    EXPECT_EQ(f.status(1), STATUS_ERROR);
    EXPECT_EQ(f.status(2), STATUS_ERROR);
    EXPECT_TRUE(f.port->logged("Neočekivana greška pri " + (f.dir / "f1.mp3").string() + ": boom"));
    EXPECT_TRUE(f.port->logged("  Greške: 2 datoteka"));
    EXPECT_TRUE(f.port->logged("    - f1.mp3: boom"));
    EXPECT_TRUE(f.port->logged("    - f2.mp3: Greška: loše"));
    EXPECT_TRUE(f.port->logged("  Uspešno obrađeno: 0 datoteka"));
    EXPECT_FALSE(f.port->logged("Obrađene datoteke"));
    // The single good beep is the one at the start. Two failed files still give one error beep,
    // because the closing beep sounds once for the run and not for each file.
    EXPECT_EQ(f.ok_beeps, 1);
    EXPECT_EQ(f.err_beeps, 1);
}

// A stop drops the files that have not started; a file that was running
// ends and is reported as it ended: its output is in place. The files not
// started say so alike in their status, their log line and the closing count.
TEST(Runner, StopReportsTheRunningFileAsItEndedAndTheRestAsNotStarted) {
    RunnerFixture* fp = nullptr;
    // Captures the pointer by reference, as the fixture does not exist yet when the lambda is
    // made. It is filled in before run(), so no worker sees it null.
    RunnerFixture f(5, [&fp](const std::string& p) {
        if (p.ends_with("f2.mp3")) {
            // Ask to stop once the first file's result has been taken.
            while (fp->status(1) != STATUS_DONE) std::this_thread::sleep_for(1ms);
            // Called from within the processing step of f2.mp3, which makes it certain that this
            // file is running, not waiting, when the stop arrives.
            fp->runner->on_stop_processing();
        }
        return done(p);
    });
    fp = &f;
    // Index 3 is f4.mp3. Its old status must not survive: the loop below expects it to read as not
    // started, like f3.mp3 and f5.mp3.
    f.session->files[3].status = STATUS_DONE;  // done in an earlier run
    f.run();
    EXPECT_EQ(f.status(1), STATUS_DONE);
    EXPECT_EQ(f.status(2), STATUS_DONE);
    for (int i : {3, 4, 5}) EXPECT_EQ(f.status(i), STATUS_NOT_STARTED) << i;
    auto lines = f.port->lines();
    ASSERT_GE(lines.size(), 2u);
    // f1.mp3 and f2.mp3 ended, so 2 of 5; the other 3 appear in the line after it. No report
    // follows an interrupted run.
    EXPECT_EQ(lines[lines.size() - 2], "Obrada prekinuta: 2/5 datoteka obrađeno.");
    EXPECT_EQ(lines.back(), "  Nije započeto (obrada prekinuta): 3 datoteka");
    EXPECT_TRUE(f.port->logged("Zahtev za prekid obrade primljen"));
    EXPECT_TRUE(f.port->logged("Sačuvano: " + (f.dir / "f2.mp3").string()));
    EXPECT_FALSE(f.port->logged("Obrada otkazana za"));
    EXPECT_FALSE(f.port->logged("Nije započeto (obrada prekinuta): " + (f.dir / "f2.mp3").string()));
    for (int i : {3, 4, 5})
        EXPECT_TRUE(f.port->logged("Nije započeto (obrada prekinuta): " +
                                   (f.dir / ("f" + std::to_string(i) + ".mp3")).string()));
    EXPECT_FALSE(f.port->logged("IZVEŠTAJ"));
    EXPECT_EQ(f.err_beeps, 1);
    // The request is cleared with the end of the run, otherwise it would still stand when the next
    // one begins.
    EXPECT_FALSE(f.session->cancel_requested);
    // Holds results only for files that ran, so its size is 2 and not 5, and index 1 is f2.mp3.
    auto results = f.runner->last_run_results();
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[1].status, STATUS_DONE);
    // The report shows the status the list shows.
    const std::string csv = loudness_report_csv(f.session->files, results);
    EXPECT_NE(csv.find((f.dir / "f3.mp3").string() + ",Nije započeto,"), std::string::npos) << csv;
}

// The stop arrives while every worker is busy: each running file ends, and
// each is counted and reported with its own outcome.
TEST(Runner, StopWhileEveryWorkerIsBusyKeepsEveryOutcome) {
    // With one processor the runner would use one worker, the second file would never start beside
    // the first, and the waiting loop below would never end.
    if (logical_cpu_count().value_or(1) < 2) GTEST_SKIP() << "needs two processors for two workers";
    std::atomic<int> started{0};
    RunnerFixture* fp = nullptr;
    RunnerFixture f(2, [&](const std::string& p) -> FileResult {
        // The second file to start asks for the stop. Both then wait until two have started and
        // the request is visible, so neither can end before the stop has arrived.
        if (++started == 2) fp->runner->on_stop_processing();
        while (started < 2 || !fp->session->cancel_requested) std::this_thread::sleep_for(1ms);
        if (p.ends_with("f1.mp3")) return done(p);
        return {p, STATUS_ERROR, "Greška: loše"};
    });
    fp = &f;
    f.session->max_workers_ui = 2;
    f.run();
    EXPECT_EQ(f.status(1), STATUS_DONE);
    EXPECT_EQ(f.status(2), STATUS_ERROR);
    // The run counts as interrupted even though no file was left to start, hence 2/2 together with
    // the wording of a stop.
    EXPECT_EQ(f.port->lines().back(), "Obrada prekinuta: 2/2 datoteka obrađeno.");
    EXPECT_FALSE(f.port->logged("Obrada otkazana za"));
    auto results = f.runner->last_run_results();
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(f.progress().back(), 100);
}

TEST(Runner, NeverRunsMoreFilesAtOnceThanItHasWorkers) {
    std::atomic<int> running{0}, most{0};
    RunnerFixture f(6, [&](const std::string& p) {
        int now = ++running;
        int seen = most.load();
        // Raises the recorded maximum without a lock. A failed exchange reloads `seen`; if another
        // thread has stored 2 meanwhile and `now` is 2, the loop ends, so a smaller value never
        // overwrites a larger one.
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        // Holds the file open long enough for others to overlap with it; instant files could hide
        // a runner that starts too many.
        std::this_thread::sleep_for(20ms);
        --running;
        return done(p);
    });
    f.session->max_workers_ui = 2;
    f.run();
    // Only an upper bound, since a machine with one processor legitimately runs one at a time.
    EXPECT_LE(most.load(), 2);
    const int expected = std::min(2, std::max(1, logical_cpu_count().value_or(4)));
    EXPECT_TRUE(f.port->logged("Pokrećem obradu sa " + std::to_string(expected) + " worker-a..."));
    for (int i = 1; i <= 6; ++i) EXPECT_EQ(f.status(i), STATUS_DONE);
}

TEST(Runner, StartChecksAndStopWhileIdle) {
    RunnerFixture f(0, done);
    EXPECT_EQ(f.runner->check_start(), StartCheck::NoFiles);
    EXPECT_TRUE(f.port->logged("Nema datoteka za obradu."));
    f.session->files.push_back({"/x.mp3", STATUS_WAITING});
    f.session->output_folder.clear();
    EXPECT_EQ(f.runner->check_start(), StartCheck::NeedOutputFolder);
    // The output folder is still empty here, so the answer also shows that a running state is
    // tested before the folder.
    f.session->processing = true;
    EXPECT_EQ(f.runner->check_start(), StartCheck::AlreadyRunning);
    EXPECT_TRUE(f.port->logged("Obrada već radi."));
    f.session->processing = false;
    f.runner->on_stop_processing();
    EXPECT_TRUE(f.port->logged("Nema aktivne obrade za prekid."));
}

// Notes, at the moment the window is told the run has ended, whether the
// run still counts as active.
class EndOfRunWatchPort : public test::RecordingPort {
public:
    EndOfRunWatchPort(Session& session, std::shared_ptr<Session> watched)
        : RecordingPort(session), watched_(std::move(watched)) {}
    void post_update(ControlUpdate update) override {
        // Sampled before the update is passed on, and only for the update that says running has
        // become false.
        if (auto* r = std::get_if<SetRunning>(&update); r && !r->running)
            active_at_end.push_back(watched_->processing.load());
        RecordingPort::post_update(std::move(update));
    }
    // One entry for each ending, so a run followed by a job leaves two.
    std::vector<bool> active_at_end;

private:
    std::shared_ptr<Session> watched_;
};

// Until a run (or a job) has wholly ended, a start is refused: a run begun in
// the gap would have its state cleared by the old one's ending, and the
// wait for idle would return while it still runs.
TEST(Runner, RunStaysActiveUntilItsEndIsComplete) {
    RunnerFixture f(1, done);
    // A second runner over the fixture's session, because the port has to be the watching one. The
    // fixture's own runner is never started here.
    auto port = std::make_shared<EndOfRunWatchPort>(*f.session, f.session);
    std::vector<StartCheck> checks_in_beeps;
    BatchHooks hooks;
    std::shared_ptr<BatchRunner> runner;
    // Asks for a start from inside the beep, the moment when a gap would show. `runner` is
    // captured by reference because it is assigned only further down.
    hooks.beep_ok = [&] { checks_in_beeps.push_back(runner->check_start()); };
    hooks.beep_err = hooks.beep_ok;
    hooks.process_file = done;
    runner = std::make_shared<BatchRunner>(f.session, port, hooks);

    ASSERT_EQ(runner->check_start(), StartCheck::Ready);
    runner->begin_run();
    runner->wait_until_idle();
    ASSERT_TRUE(runner->begin_job([](const std::shared_ptr<Session>&, ControlPort&, const BatchHooks&) {}));
    runner->wait_until_idle();

    // Both entries come from the run, its start beep and its closing beep; the empty job adds
    // none.
    EXPECT_EQ(checks_in_beeps, (std::vector<StartCheck>{StartCheck::AlreadyRunning, StartCheck::AlreadyRunning}));
    EXPECT_EQ(port->active_at_end, (std::vector<bool>{true, true}));
    EXPECT_FALSE(f.session->processing);
    EXPECT_EQ(runner->check_start(), StartCheck::Ready);
}

TEST(Runner, EndOfRunDeletesPendingPreviewFiles) {
    RunnerFixture f(1, done);
    auto preview = (f.dir / "_preview.flac").string();
    std::ofstream(preview) << "x";
    // The end of the run works from this set, so the file must be registered here as well as exist
    // on disk. Afterwards both the file and the entry are gone.
    f.session->preview_files.paths.insert(preview);
    f.run();
    EXPECT_FALSE(std::filesystem::exists(preview));
    EXPECT_TRUE(f.session->preview_files.paths.empty());
}

TEST(Runner, ProgressPercentTruncatesAsDoubleDivision) {
    // 29.0 / 100 * 100 is 28.999... in doubles and is cut to 28, where whole-number arithmetic
    // would give 29. In the same way 29 of 50 gives 57 and not 58.
    EXPECT_EQ(progress_percent(29, 100), 28);
    EXPECT_EQ(progress_percent(29, 50), 57);
    EXPECT_EQ(progress_percent(2, 3), 66);
    EXPECT_EQ(progress_percent(3, 3), 100);
}

}  // namespace
}  // namespace zv
