// Closing the window: the question while a batch runs, the configuration
// save, the preview files and the workspace.
#include <chrono>
#include <fstream>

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
    ASSERT_EQ(keys.size(), 26u);
    EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.begin() + 25), defaults);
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

TEST_F(WindowTest, ClosingDuringARunAnsweredYesCancelsAndWaits) {
    auto& w = open_window();
    auto session = w.session_ptr;
    session->processing = true;
    desktop->answers = {true};
    const auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(close(window));
    EXPECT_GE(std::chrono::steady_clock::now() - started, 200ms);
    window = nullptr;
    pump();
    EXPECT_TRUE(session->cancel_requested);
    EXPECT_TRUE(fs::exists(config_file_path()));
    EXPECT_FALSE(fs::exists(workspace));
}

}  // namespace
}  // namespace zv::test
