// Closing the window: the question while a batch runs, the configuration
// save, the preview files and the workspace.
#include <chrono>
#include <fstream>
#include <thread>

#include <wx/app.h>

#include "config/json_text.h"
#include "window_fixture.h"

namespace zv::test {
namespace {

using namespace std::chrono_literals;

// Closes the window as its title bar does; gives whether it is on its way
// out (a frame is deleted when the event loop is next idle).
bool close(RecordingWindow* window) {
    window->Close();
    return wxTheApp->IsScheduledForDestruction(window);
}

TEST_F(WindowTest, ClosingWhileIdleSavesAndRemovesTheWorkspace) {
    auto& w = open_window();
    const std::string preview = (workspace / "_preview.flac").string();
    std::ofstream(preview) << "x";
    w.session.preview_files.paths.insert(preview);
    w.session.preview_files.paths.insert((base / "vec_obrisan.flac").string());
    const std::string kept_preview = (base / "_preview_izvan.flac").string();
    std::ofstream(kept_preview) << "x";
    w.session.preview_files.paths.insert(kept_preview);

    EXPECT_TRUE(close(window));
    EXPECT_TRUE(desktop->questions.empty());
    window = nullptr;
    pump();

    EXPECT_FALSE(fs::exists(workspace));
    EXPECT_FALSE(fs::exists(kept_preview));
    const Json saved = config_file();
    std::vector<std::string> keys;
    for (const auto& [key, value] : saved.items()) keys.push_back(key);
    const Config fresh = default_config();
    std::vector<std::string> defaults;
    for (const auto& [key, value] : fresh.items()) defaults.push_back(key);
    ASSERT_EQ(keys.size(), 27u);
    EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.begin() + 26), defaults);
    EXPECT_EQ(keys.back(), "peak_target");
}

TEST_F(WindowTest, ClosingDuringARunAsksAndNoKeepsEverything) {
    auto& w = open_window();
    w.session.processing = true;
    w.Close();
    pump();
    ASSERT_EQ(desktop->questions, std::vector<std::string>{"Obrada je u toku. Zaustaviti i izaći?"});
    EXPECT_FALSE(w.IsBeingDeleted());
    EXPECT_TRUE(w.IsShown());
    EXPECT_FALSE(w.session.cancel_requested);
    EXPECT_FALSE(fs::exists(config_file_path()));
    EXPECT_TRUE(fs::exists(workspace));
    w.session.processing = false;
}

// The system's session ending closes the window with no way to refuse (on
// Windows at WM_ENDSESSION): no question is left open
// to hold up the log-off, and the run stops, the settings are saved and the
// workspace goes as on any close.
TEST_F(WindowTest, ClosingThatCannotBeRefusedDuringARunAsksNothingAndSaves) {
    auto& w = open_window();
    w.session.processing = true;
    EXPECT_TRUE(window->Close(/*force=*/true));
    EXPECT_TRUE(desktop->questions.empty());
    EXPECT_TRUE(w.session.cancel_requested);
    window = nullptr;
    pump();
    EXPECT_TRUE(fs::exists(config_file_path()));
    EXPECT_FALSE(fs::exists(workspace));
}

TEST_F(WindowTest, ClosingDuringARunStopsTheWorkersAndOnlyThenTearsDown) {
    auto& w = open_window();
    auto session = w.session_ptr;
    // Twenty minutes of audio keep the chain busy for many blocks.
    const fs::path book = base / "knjiga.wav";
    write_wav(book, make_sine(8000, 1, 1200.0, 300.0, 0.3));
    const fs::path out = base / "izlaz";
    {
        std::lock_guard guard(session->lock);
        session->files.push_back({book.string(), STATUS_WAITING});
        session->output_folder = out.string();
    }
    w.Zvukovid::on_process();
    ASSERT_TRUE(session->processing);

    // Close once the chain has written its first WAV.
    const auto give_up = std::chrono::steady_clock::now() + 120s;
    auto chain_started = [&] {
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(workspace, ec))
            if (e.path().extension() == ".wav") return true;
        return false;
    };
    while (!chain_started() && std::chrono::steady_clock::now() < give_up) {
        pump();
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(chain_started());

    desktop->answers = {true};
    const auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(close(window));
    // The running file stops at its next block, well before its end.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
    EXPECT_FALSE(session->processing);
    window = nullptr;
    pump();
    EXPECT_TRUE(fs::exists(config_file_path()));
    EXPECT_FALSE(fs::exists(workspace));
    std::error_code ec;
    EXPECT_FALSE(fs::exists(out / "knjiga.mp3", ec));
}

}  // namespace
}  // namespace zv::test
