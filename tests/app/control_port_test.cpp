// The core's way into the window: control reads and updates from other
// threads, resolved on the UI thread, and dropped once the window is gone.
#include <chrono>
#include <future>
#include <thread>

#include <wx/app.h>
#include <wx/choice.h>
#include <wx/gauge.h>
#include <wx/listctrl.h>
#include <wx/slider.h>
#include <wx/stattext.h>

#include "app/wx_text.h"
#include "window_fixture.h"

namespace zv::test {
namespace {

using namespace std::chrono_literals;

// Pumps the UI thread until `done` is ready or two seconds have passed.
template <typename T>
bool pump_until(WindowTest* fixture, std::future<T>& done, const std::function<void()>& pump) {
    for (int i = 0; i < 200; ++i) {
        if (done.wait_for(10ms) == std::future_status::ready) return true;
        pump();
    }
    (void)fixture;
    return false;
}

TEST_F(WindowTest, AWorkerReadsTheControlsThroughTheUiThread) {
    auto& w = open_window();
    move_slider(w.slider_analysis_seconds, 7);
    tick(w.chk_peak_normalize, true);
    auto port = w.port();
    auto answer = std::async(std::launch::async, [port] { return port->read_controls(); });
    ASSERT_TRUE(pump_until(this, answer, [this] { pump(); }));
    auto values = answer.get();
    ASSERT_TRUE(values.has_value());
    EXPECT_EQ(values->slider_analysis_seconds, 7);
    EXPECT_TRUE(values->peak_normalize);
    EXPECT_EQ(values->preset_text, "Isključeno");
    // On the UI thread itself the read is direct.
    EXPECT_EQ(port->read_controls()->slider_analysis_seconds, 7);

    // The shared read-back a plan starts with, from a worker.
    auto copied = std::async(std::launch::async, [&] { return read_back_controls(w.session, *port); });
    ASSERT_TRUE(pump_until(this, copied, [this] { pump(); }));
    EXPECT_TRUE(copied.get());
    std::lock_guard guard(w.session.lock);
    EXPECT_EQ(w.session.config["analysis"]["analysis_seconds"], 7);
}

TEST_F(WindowTest, PostedLinesAndUpdatesFindTheRebuiltControls) {
    auto& w = open_window();
    auto port = w.port();
    {
        std::lock_guard guard(w.session.lock);
        w.session.files = {{"/a.wav", "Čeka"}};
    }
    std::thread worker([port] {
        port->post_log("prva");
        port->post_update(SetSlider{SliderRole::Peak, 90});
        port->post_update(SelectChoice{ChoiceRole::Eq, "Telefon"});
        port->post_update(SelectChoice{ChoiceRole::Preset, "Nema ga", true});
        port->post_update(SelectChoice{ChoiceRole::DenoiseMode, "hybrid"});
        port->post_update(SetFileStatus{"/a.wav", "Gotovo"});
        port->post_update(SetProgress{40, "Napredak obrade: 40 posto", "Napredak: 40%"});
        port->post_log("druga");
    });
    worker.join();
    // The panel is rebuilt before any of it runs.
    w.reload_ui_language();
    pump();

    auto lines = log_lines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(unstamped(lines[2]), "prva");
    EXPECT_EQ(unstamped(lines[3]), "druga");
    EXPECT_EQ(w.slider_peak->GetValue(), 90);
    EXPECT_EQ(label_of(w.lbl_peak), "Ciljni peak: 0.90");
    EXPECT_EQ(utf8(w.lbl_peak->GetToolTipText()), "Ciljni peak: 0.90");
    EXPECT_EQ(utf8(w.choice_eq->GetStringSelection()), "Telefon");
    EXPECT_EQ(w.choice_preset->GetSelection(), 0);
    EXPECT_EQ(utf8(w.choice_denoise_mode->GetStringSelection()), "hybrid");
    EXPECT_EQ(utf8(w.list_files->GetItemText(0, 2)), "Gotovo");
    EXPECT_EQ(w.gauge->GetValue(), 40);
    EXPECT_EQ(utf8(w.gauge->GetName()), "Napredak obrade: 40 posto");
    EXPECT_EQ(label_of(w.progress_label), "Napredak: 40%");
    std::lock_guard guard(w.session.lock);
    // Updates move controls only: the fields and config wait for a read-back.
    EXPECT_EQ(w.session.peak_target, 99);
    EXPECT_EQ(w.session.config["selected_eq_preset"], "Isključeno");
}

TEST_F(WindowTest, AfterTheWindowIsGoneThePortAnswersNothing) {
    auto& w = open_window();
    auto port = w.port();
    auto session = w.session_ptr;
    // A worker waiting for a read when the window goes away is let go.
    auto answer = std::async(std::launch::async, [port] { return port->read_controls(); });
    std::this_thread::sleep_for(50ms);
    // The frame is deleted before the queued read gets its turn.
    window->Destroy();
    wxTheApp->ProcessIdle();
    window = nullptr;
    desktop = nullptr;
    pump();
    ASSERT_EQ(answer.wait_for(2s), std::future_status::ready);
    EXPECT_FALSE(answer.get().has_value());

    std::thread late([port] {
        port->post_log("kasno");
        port->post_update(SetSlider{SliderRole::Peak, 90});
        EXPECT_FALSE(port->read_controls().has_value());
    });
    late.join();
    pump();
    EXPECT_FALSE(port->read_controls().has_value());
    // The session stays usable for whoever still holds it.
    std::lock_guard guard(session->lock);
    EXPECT_TRUE(session->files.empty());
}

}  // namespace
}  // namespace zv::test
