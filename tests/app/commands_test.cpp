// The window's commands doing the product's work: adding a folder, analysing,
// processing, stopping, switching language and closing mid-run, previewing.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <thread>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/gauge.h>
#include <wx/listctrl.h>
#include <wx/textctrl.h>

#include "app/app.h"
#include "platform/stop_signals.h"
#include "app/wx_text.h"
#include "localisation/lang_manager.h"
#include "localisation/texts.h"
#include "platform/workspace.h"
#include "window_fixture.h"

namespace zv::test {
namespace {

using namespace std::chrono_literals;

// A desktop whose file and folder dialogs answer from a script.
class DialogDesktop : public ScriptedDesktop {
public:
    std::deque<std::optional<std::string>> folders;
    std::vector<std::string> folder_starts;  // where each folder dialog opened
    std::optional<std::vector<std::string>> files;

    std::optional<std::vector<std::string>> choose_files(wxWindow*, const wxString&, const wxString&) override {
        return files;
    }
    std::optional<std::string> choose_folder(wxWindow*, const wxString&, const std::string& start) override {
        folder_starts.push_back(start);
        if (folders.empty()) return std::nullopt;
        auto answer = folders.front();
        folders.pop_front();
        return answer;
    }
};

class CommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        set_app_base_dir(base.path());
        fs::copy(binary_dir() / "lang", base / "lang", fs::copy_options::recursive);
        fs::create_directory(base / "workspace");
        set_temp_dir(base / "workspace");
        LANG().set_lang("sr");
        Json cfg = Json::object();
        cfg["enable_beeps"] = false;
        std::ofstream(base / "config.json") << cfg.dump();
        auto scripted = std::make_unique<DialogDesktop>();
        desktop = scripted.get();
        window = new Zvukovid(nullptr, wxString(), std::move(scripted));
        pump();
    }
    void TearDown() override {
        if (window) {
            wait_idle();
            window->Destroy();
            pump();
        }
        LANG().set_lang("sr");
    }

    void pump() {
        for (int i = 0; i < 4; ++i) {
            wxTheApp->ProcessPendingEvents();
            wxYield();
            wxTheApp->ProcessIdle();
        }
    }
    // Keeps the window responsive until the run has ended and its lines arrived.
    void wait_idle(std::chrono::seconds limit = 120s) {
        auto until = std::chrono::steady_clock::now() + limit;
        auto session = window->session_ptr;
        while (session->processing && std::chrono::steady_clock::now() < until) {
            pump();
            std::this_thread::sleep_for(10ms);
        }
        for (int i = 0; i < 20; ++i) {
            pump();
            std::this_thread::sleep_for(5ms);
        }
    }
    // Pumps until `part` is in the log or the run has ended; whether it is.
    bool pump_until_logged(const std::string& part) {
        auto until = std::chrono::steady_clock::now() + 120s;
        while (!logged(part) && window->session.processing && std::chrono::steady_clock::now() < until) {
            pump();
            std::this_thread::sleep_for(1ms);
        }
        pump();
        return logged(part);
    }
    void press_escape() {
        wxKeyEvent escape(wxEVT_CHAR_HOOK);
        escape.m_keyCode = WXK_ESCAPE;
        window->on_key_press(escape);
    }
    // Whether the buttons that start a run can be pressed.
    std::vector<bool> start_buttons_enabled() {
        return {window->btn_test->IsEnabled(), window->btn_analyze->IsEnabled(), window->btn_process->IsEnabled()};
    }
    // A folder of `n` spoken files, queued.
    void queue_folder(int n, double seconds) {
        fs::path lib = base / "many";
        fs::create_directories(lib);
        for (int i = 0; i < n; ++i)
            ASSERT_TRUE(make_speech(lib / ("f" + std::to_string(i) + ".wav"), seconds, 44100, 2));
        desktop->folders = {lib.string()};
        window->on_insert_folder();
    }
    // A stand-in ffplay (`body` is its shell script) first on the PATH; gives
    // the PATH to put back.
    std::string put_ffplay_first(const std::string& body) {
        const fs::path bin = base / "bin";
        fs::create_directories(bin);
        std::ofstream(bin / "ffplay") << "#!/bin/sh\n" << body;
        fs::permissions(bin / "ffplay", fs::perms::owner_all);
        const std::string old_path = std::getenv("PATH");
        setenv("PATH", (bin.string() + ":" + old_path).c_str(), 1);
        return old_path;
    }
    // A three-second MP3 queued and the output folder chosen; gives the
    // MP3's folder.
    fs::path queue_preview_source() {
        fs::path lib = make_library(3.0);
        desktop->files = std::vector<std::string>{(lib / "a.mp3").string()};
        desktop->folders = {(base / "out").string()};
        window->on_insert_files();
        window->on_choose_output();
        return lib;
    }
    std::string log_text() { return utf8(window->log->GetValue()); }
    bool logged(const std::string& part) { return log_text().find(part) != std::string::npos; }
    std::vector<std::string> statuses() {
        std::lock_guard guard(window->session.lock);
        std::vector<std::string> s;
        for (const auto& f : window->session.files) s.push_back(f.status);
        return s;
    }
    // A small library of two spoken files.
    fs::path make_library(double seconds = 2.0) {
        fs::path lib = base / "books";
        fs::create_directories(lib / "part2");
        EXPECT_TRUE(make_speech(lib / "a.mp3", seconds, 44100, 1));
        EXPECT_TRUE(make_speech(lib / "part2" / "b.wav", seconds, 22050, 2));
        return lib;
    }

    void signal_mid_run(int signo);

    ScratchDir base;
    DialogDesktop* desktop = nullptr;
    Zvukovid* window = nullptr;
};

TEST_F(CommandsTest, AddAnalyseProcessAndRunAgain) {
    const fs::path lib = make_library();
    desktop->folders = {lib.string()};
    window->on_insert_folder();
    pump();
    EXPECT_EQ(window->list_files->GetItemCount(), 2);
    EXPECT_TRUE(logged("Dodato 2 datoteka iz originalne fascikle: " + lib.string()));
    // The dialog opens on a folder, where a typed path can be chosen.
    ASSERT_EQ(desktop->folder_starts.size(), 1u);
    EXPECT_EQ(desktop->folder_starts[0], std::getenv("HOME") ? std::getenv("HOME") : "");

    window->on_analyze_all();
    wait_idle();
    EXPECT_TRUE(logged("Pokrećem analizu svih ubačenih datoteka (po fajlu)..."));
    EXPECT_TRUE(logged("Analiza a.mp3: "));
    EXPECT_TRUE(logged("Predložen preset za b.wav: "));
    EXPECT_TRUE(logged("Prosečna analiza: rms="));
    EXPECT_EQ(window->gauge->GetValue(), 100);

    // No output folder yet: the start command asks, and the user picks one.
    const fs::path out = base / "out";
    desktop->answers = {true};
    desktop->folders = {out.string()};
    window->on_process();
    wait_idle();
    EXPECT_EQ(desktop->questions.size(), 1u);
    EXPECT_EQ(statuses(), (std::vector<std::string>{STATUS_DONE, STATUS_DONE}));
    EXPECT_EQ(window->gauge->GetValue(), 100);
    EXPECT_TRUE(logged("IZVEŠTAJ O OBRADI:"));
    EXPECT_TRUE(fs::exists(out / "books" / "a.mp3"));
    EXPECT_TRUE(fs::exists(out / "books" / "part2" / "b.mp3"));
    EXPECT_EQ(utf8(window->list_files->GetItemText(0, 2)), "Gotovo");

    window->on_process();
    wait_idle();
    EXPECT_EQ(statuses(), (std::vector<std::string>{STATUS_SKIPPED, STATUS_SKIPPED}));
    EXPECT_TRUE(logged("  Preskočeno (već postoji): 2 datoteka"));
    EXPECT_TRUE(fs::is_empty(base / "workspace"));
}

TEST_F(CommandsTest, StartWithoutOutputFolderAnsweredNoIsCalledOff) {
    desktop->files = std::vector<std::string>{};
    fs::path lib = make_library(1.0);
    desktop->files = std::vector<std::string>{(lib / "a.mp3").string()};
    window->on_insert_files();
    desktop->answers = {false};
    window->on_process();
    pump();
    EXPECT_TRUE(logged("Obrada otkazana: izlazna fascikla nije postavljena."));
    EXPECT_FALSE(window->session.processing);
}

TEST_F(CommandsTest, EscapeStopsARunAndTheLanguageCanChangeMeanwhile) {
    fs::path lib = base / "long";
    fs::create_directories(lib);
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(make_speech(lib / ("l" + std::to_string(i) + ".wav"), 20, 44100, 2));
    desktop->folders = {lib.string(), (base / "out").string()};
    window->on_insert_folder();
    window->on_choose_output();
    window->on_process();
    pump();
    ASSERT_TRUE(window->session.processing);

    // A language switch rebuilds every control while the run goes on.
    window->choice_lang->SetSelection(1);
    wxCommandEvent pick(wxEVT_CHOICE, window->choice_lang->GetId());
    pick.SetInt(1);
    window->choice_lang->GetEventHandler()->ProcessEvent(pick);
    pump();
    EXPECT_EQ(utf8(window->GetTitle()), "Sonivell");

    wxKeyEvent escape(wxEVT_CHAR_HOOK);
    escape.m_keyCode = WXK_ESCAPE;
    window->on_key_press(escape);
    wait_idle();
    EXPECT_FALSE(window->session.processing);
    const std::string text = log_text();
    // The rebuilt log shows the stop request and the interruption in English.
    EXPECT_NE(text.find(utf8(wx_text(zv::text("log_stop_requested")))), std::string::npos) << text;
    EXPECT_NE(text.find(zv::text("log_processing_interrupted", {{"done", 0}, {"total", 4}}).substr(0, 10)),
              std::string::npos)
        << text;
    // The running file finishes and is reported as it ended; the files not
    // yet started keep their status.
    auto s = statuses();
    EXPECT_EQ(std::count(s.begin(), s.end(), std::string(STATUS_CANCELLED)), 0);
}

TEST_F(CommandsTest, ClosingDuringARunAsksAndLeavesTheWorkersHarmless) {
    fs::path lib = base / "long";
    fs::create_directories(lib);
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(make_speech(lib / ("l" + std::to_string(i) + ".wav"), 15, 44100, 2));
    desktop->folders = {lib.string(), (base / "out").string()};
    window->on_insert_folder();
    window->on_choose_output();
    window->on_process();
    pump();
    auto session = window->session_ptr;
    desktop->answers = {true};
    window->Close();
    pump();
    window = nullptr;  // destroyed by its close
    // The run ends on its own; nothing it posts reaches the destroyed window.
    auto until = std::chrono::steady_clock::now() + 120s;
    while (session->processing && std::chrono::steady_clock::now() < until) {
        pump();
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_FALSE(session->processing);
    pump();
}

// Results being written beside their final names anywhere under `out`.
std::vector<std::string> staged_outputs(const fs::path& out) {
    std::vector<std::string> found;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(out, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        if (it->path().filename().string().rfind('.', 0) == 0) found.push_back(it->path().string());
    return found;
}

// SIGINT or SIGTERM while results are being written: the process ends with
// status 0, the workspace is gone, and every file under an output name is
// whole. The window runs in a child process (a death test), which re-runs
// this test from its start; the folder both share is named in the environment.
void CommandsTest::signal_mid_run(int signo) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string var = "ZV_SIGNAL_RUN_DIR_" + std::to_string(signo);
    const char* given = std::getenv(var.c_str());
    const fs::path dir = given ? fs::path(given) : base / "signal_run";
    const fs::path books = dir / "books", out = dir / "out", workspace = dir / "workspace";
    if (!given) {
        fs::create_directories(books);
        for (int i = 0; i < 3; ++i) ASSERT_TRUE(make_speech(books / ("c" + std::to_string(i) + ".wav"), 20, 44100, 2));
        ::setenv(var.c_str(), dir.string().c_str(), 1);
    }
    auto run_and_signal = [&] {
            fs::create_directories(workspace);
            set_temp_dir(workspace);
            desktop->folders = {books.string(), out.string()};
            window->on_insert_folder();
            window->on_choose_output();
            window->on_process();
            const auto until = std::chrono::steady_clock::now() + 120s;
            while (staged_outputs(out).empty() && std::chrono::steady_clock::now() < until) {
                pump();
                std::this_thread::sleep_for(2ms);
            }
            install_signal_handlers(end_on_signal);
            ::raise(signo);
            for (;;) {
                pump();
                std::this_thread::sleep_for(10ms);
            }
    };
    EXPECT_EXIT(run_and_signal(), ::testing::ExitedWithCode(0), "");
    ::unsetenv(var.c_str());
    EXPECT_FALSE(fs::exists(workspace));
    EXPECT_EQ(staged_outputs(out), std::vector<std::string>{});
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(out, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (!it->is_regular_file()) continue;
        AudioBuffer audio;
        ASSERT_TRUE(read_audio(it->path().string(), audio)) << it->path();
        EXPECT_NEAR(static_cast<double>(audio.frames()) / audio.sample_rate, 20, 0.2) << it->path();
    }
}

TEST_F(CommandsTest, SigtermMidRunEndsAtOnceAndLeavesNothingHalfWritten) { signal_mid_run(SIGTERM); }
TEST_F(CommandsTest, SigintMidRunEndsAtOnceAndLeavesNothingHalfWritten) { signal_mid_run(SIGINT); }

TEST_F(CommandsTest, PreviewPlaysThroughFfplayAndCleansUpLater) {
    // A stand-in ffplay that records its arguments.
    const fs::path args = base / "ffplay_args.txt";
    const std::string old_path = put_ffplay_first("printf '%s\\n' \"$@\" > '" + args.string() + "'\n");
    const fs::path lib = queue_preview_source();
    // Long enough to see the files after the job has ended.
    window->preview_hooks.cleanup_delay = 2s;
    window->on_test_preview();
    wait_idle();
    setenv("PATH", old_path.c_str(), 1);

    EXPECT_TRUE(logged("Priprema preview-a za: " + (lib / "a.mp3").string()));
    const fs::path preview = base / "out" / "_preview.flac";
    EXPECT_TRUE(logged("Preview kopiran u izlaznu fasciklu: " + preview.string()));
    EXPECT_TRUE(logged("Preview spreman: " + preview.string()));
    std::ifstream in(args);
    std::vector<std::string> got;
    for (std::string l; std::getline(in, l);) got.push_back(l);
    EXPECT_EQ(got, (std::vector<std::string>{"-nodisp", "-autoexit", "-t", "60", "-loglevel", "error",
                                             preview.string()}));
    EXPECT_TRUE(fs::exists(preview));
    for (auto until = std::chrono::steady_clock::now() + 20s;
         fs::exists(preview) && std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(fs::exists(preview));
    std::lock_guard guard(window->session.preview_files.mutex);
    EXPECT_TRUE(window->session.preview_files.paths.empty());
}

const std::vector<bool> ALL_ENABLED{true, true, true};
const std::vector<bool> NONE_ENABLED{false, false, false};

TEST_F(CommandsTest, AnalyseAllRunsBesideTheWindowAndAppliesTheSuggestionsInFileOrder) {
    // Loud and clean, then quiet and noisy, then loud again: the suggestions
    // differ from file to file, so the order they are applied in shows.
    fs::path lib = base / "mixed";
    fs::create_directories(lib);
    ASSERT_TRUE(make_speech(lib / "a.wav", 4, 44100, 1));
    ASSERT_TRUE(make_speech(lib / "b.wav", 4, 44100, 1, "quiet", 0.02));
    ASSERT_TRUE(make_speech(lib / "c.wav", 4, 44100, 1, "A third voice, loud and close to the microphone."));
    desktop->folders = {lib.string()};
    window->on_insert_folder();
    pump();

    {
        // The job waits for the queue while the test holds it: the command
        // has returned and the window answers events all the same.
        std::unique_lock hold(window->session.lock);
        window->on_analyze_all();
        pump();
        EXPECT_TRUE(window->session.processing);
        EXPECT_EQ(start_buttons_enabled(), NONE_ENABLED);
        EXPECT_TRUE(window->btn_stop->IsEnabled());
        // A second job, by shortcut, is refused.
        window->run_shortcut(ShortcutAction::AnalyzeAll);
        window->run_shortcut(ShortcutAction::TestPreview);
        window->run_shortcut(ShortcutAction::Process);
        pump();
        EXPECT_FALSE(logged("Pokrećem analizu"));
    }
    wait_idle();
    EXPECT_FALSE(window->session.processing);
    EXPECT_EQ(start_buttons_enabled(), ALL_ENABLED);
    const std::string text = log_text();
    std::size_t refused = 0;
    for (auto at = text.find("Obrada već radi."); at != std::string::npos; at = text.find("Obrada već radi.", at + 1))
        ++refused;
    EXPECT_EQ(refused, 3u) << text;
    // One start line: the refused jobs never ran.
    EXPECT_EQ(text.find("Pokrećem analizu"), text.rfind("Pokrećem analizu"));

    // The suggestion lines come in the queue's order, and the controls end
    // with the last file's suggestion.
    std::vector<std::size_t> at;
    for (const auto& entry : window->session.files)
        at.push_back(text.find("Predložen preset za " + fs::path(entry.path).filename().string() + ": "));
    ASSERT_EQ(at.size(), 3u);
    ASSERT_NE(at[0], std::string::npos) << text;
    EXPECT_LT(at[0], at[1]);
    EXPECT_LT(at[1], at[2]);
    ASSERT_NE(at[2], std::string::npos) << text;
    const std::string line = text.substr(at[2], text.find('\n', at[2]) - at[2]);
    const std::size_t preset_from = line.find(": ") + 2, eq_from = line.find(", EQ: ");
    EXPECT_EQ(utf8(window->choice_preset->GetStringSelection()), line.substr(preset_from, eq_from - preset_from));
    EXPECT_EQ(utf8(window->choice_eq->GetStringSelection()),
              line.substr(eq_from + 6, line.find(", confidence=") - eq_from - 6));
    EXPECT_TRUE(logged("Prosečna analiza: rms="));
    EXPECT_EQ(window->gauge->GetValue(), 100);
}

TEST_F(CommandsTest, EscapeStopsAnalyseAllBetweenItsProgressLines) {
    queue_folder(8, 20);
    window->on_analyze_all();
    // The first file's result reaches the window while the job goes on.
    ASSERT_TRUE(pump_until_logged("Predložen preset za "));
    EXPECT_TRUE(window->session.processing) << "the analysis ended before the window heard of the first file";
    EXPECT_EQ(start_buttons_enabled(), NONE_ENABLED);
    press_escape();
    wait_idle();
    EXPECT_FALSE(window->session.processing);
    EXPECT_EQ(start_buttons_enabled(), ALL_ENABLED);
    const std::string text = log_text();
    EXPECT_TRUE(logged("Zahtev za prekid obrade primljen")) << text;
    const auto stopped = text.find("Analiza prekinuta: analizirano ");
    ASSERT_NE(stopped, std::string::npos) << text;
    EXPECT_NE(text.find(" od 8 datoteka.", stopped), std::string::npos) << text;
    const std::string last = fs::path(window->session.files.back().path).filename().string();
    EXPECT_FALSE(logged("Analiza " + last + ": ")) << text;
    EXPECT_FALSE(logged("Prosečna analiza")) << text;

    // The next analysis starts afresh and runs to its end.
    window->on_analyze_all();
    wait_idle();
    EXPECT_TRUE(logged("Analiza " + last + ": "));
    EXPECT_TRUE(logged("Prosečna analiza"));
}

TEST_F(CommandsTest, ClosingDuringAnalyseAllStopsItAndWaitsForIt) {
    queue_folder(8, 20);
    window->on_analyze_all();
    ASSERT_TRUE(pump_until_logged("Predložen preset za "));
    auto session = window->session_ptr;
    desktop->answers = {true};
    window->Close();
    // Closing returned only once the job had ended.
    EXPECT_FALSE(session->processing);
    EXPECT_EQ(desktop->questions.size(), 1u);
    pump();
    window = nullptr;  // destroyed by its close
    EXPECT_FALSE(fs::exists(base / "workspace"));
}

TEST_F(CommandsTest, PreviewPlaysOnAWorkerAndEscapeEndsPlayback) {
    // A stand-in ffplay that says it started and plays for a long time.
    const fs::path playing = base / "playing";
    const std::string old_path = put_ffplay_first(": > '" + playing.string() + "'\nexec sleep 60\n");
    queue_preview_source();
    const fs::path preview = base / "out" / "_preview.flac";
    window->on_test_preview();
    EXPECT_TRUE(pump_until_logged("Preview spreman: " + preview.string())) << log_text();
    for (auto until = std::chrono::steady_clock::now() + 20s;
         !fs::exists(playing) && std::chrono::steady_clock::now() < until;)
        pump();
    // Playing: the window answers, the start buttons wait.
    EXPECT_TRUE(fs::exists(playing));
    EXPECT_TRUE(window->session.processing);
    EXPECT_EQ(start_buttons_enabled(), NONE_ENABLED);
    EXPECT_TRUE(fs::exists(preview));

    const auto pressed = std::chrono::steady_clock::now();
    press_escape();
    wait_idle(20s);
    // The search path goes back only once the job, which looks ffplay up, has ended.
    setenv("PATH", old_path.c_str(), 1);
    EXPECT_LT(std::chrono::steady_clock::now() - pressed, 15s);
    EXPECT_FALSE(window->session.processing);
    EXPECT_EQ(start_buttons_enabled(), ALL_ENABLED);
    EXPECT_TRUE(logged("Preview prekinut.")) << log_text();
    // What the stopped preview made is gone at once, nothing left listed.
    EXPECT_FALSE(fs::exists(preview));
    std::lock_guard guard(window->session.preview_files.mutex);
    EXPECT_TRUE(window->session.preview_files.paths.empty());
}

}  // namespace
}  // namespace zv::test
