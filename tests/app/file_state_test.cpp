// The file list during a run: each file's state, length and verdict as the
// batch thread reports them, what a screen reader hears of them, files
// dropped from the file manager, and the command that opens the run's
// report.
#include <algorithm>
#include <chrono>
#include <fstream>
#include <future>
#include <thread>

#include <gtk/gtk.h>
#include <wx/button.h>
#include <wx/dnd.h>
#include <wx/listctrl.h>
#include <wx/textctrl.h>

#include "app/accessible_names.h"
#include "app/wx_text.h"
#include "batch/runner.h"
#include "encode/level_trace.h"
#include "localisation/texts.h"
#include "window_fixture.h"

namespace zv::test {
namespace {

using namespace std::chrono_literals;

void on_list_announcement(AtkObject*, const gchar* message, gpointer data) {
    static_cast<std::vector<std::string>*>(data)->push_back(message);
}

// Every widget of `widget`'s tree passes its announcements to `spoken`.
void collect_announcements(GtkWidget* widget, std::vector<std::string>* spoken) {
    g_signal_connect(gtk_widget_get_accessible(widget), "announcement", G_CALLBACK(on_list_announcement), spoken);
    if (GTK_IS_CONTAINER(widget))
        gtk_container_forall(
            GTK_CONTAINER(widget),
            [](GtkWidget* child, gpointer data) {
                collect_announcements(child, static_cast<std::vector<std::string>*>(data));
            },
            spoken);
}

class FileStateTest : public WindowTest {
protected:
    std::string cell(long row, int column) { return utf8(window->list_files->GetItemText(row, column)); }

    // Pumps until `done` holds or ten seconds have passed.
    template <typename F>
    bool pump_until(F done) {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            pump();
            std::this_thread::sleep_for(5ms);
        }
        return true;
    }

    std::string make_file(const std::string& name, std::size_t bytes = 3000) {
        const fs::path path = base / "in" / name;
        fs::create_directories(path.parent_path());
        std::ofstream(path) << std::string(bytes, 'x');
        return path.string();
    }
};

TEST_F(FileStateTest, TheStateColumnFollowsARunAndTheReportOpensAfterIt) {
    const bool atk_speaks = g_signal_lookup("announcement", ATK_TYPE_OBJECT) != 0;
    const std::string good = make_file("dobar.wav");
    const std::string bad = make_file("los.wav");
    const fs::path out = base / "out";
    fs::create_directory(out);

    // The pipeline's stand-in: the first file waits for the test, so that it
    // is seen running; the second fails.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    LoudnessFigures passing;
    passing.integrated_lufs = -20.0;
    passing.rms_dbfs = -20.0;
    passing.sample_peak_dbfs = -4.0;
    passing.true_peak_dbtp = -3.5;
    passing.noise_floor_dbfs = -70.0;
    auto levels = std::make_shared<LevelCurve>();
    levels->sample_rate = 1000;
    levels->frames = 95'000;  // 95 s

    auto& w = open_window();
    w.process_file_hook = [=](const std::string& path) {
        if (path == good) {
            released.wait();
            FileResult r{path, STATUS_DONE, "ok"};
            r.loudness = passing;
            r.output_levels = levels;
            return r;
        }
        return FileResult{path, STATUS_ERROR, "pokvaren"};
    };
    {
        std::lock_guard guard(w.session.lock);
        w.session.files = {FileEntry{good}, FileEntry{bad}};
        w.session.output_folder = out.string();
        w.session.max_workers_ui = 1;
    }
    w.refresh_file_list();
    EXPECT_EQ(cell(0, 2), "Čeka");
    EXPECT_EQ(cell(1, 2), "Čeka");
    // No run, no report: the command is unavailable and says so.
    EXPECT_FALSE(w.btn_open_report->IsEnabled());
    w.on_open_report();
    EXPECT_TRUE(desktop->opened.empty());
    EXPECT_EQ(unstamped(log_lines().back()), text("log_no_report"));

    // The keyboard is on the first row: its description follows its state.
    w.list_files->SetItemState(0, wxLIST_STATE_FOCUSED | wxLIST_STATE_SELECTED,
                               wxLIST_STATE_FOCUSED | wxLIST_STATE_SELECTED);
    pump();
    EXPECT_EQ(accessible_description(w.list_files), good + ", 2 KB, Čeka");
    std::vector<std::string> spoken;
    if (atk_speaks) collect_announcements(static_cast<GtkWidget*>(w.list_files->GetHandle()), &spoken);

    ASSERT_EQ(w.runner().check_start(), StartCheck::Ready);
    w.runner().begin_run();
    ASSERT_TRUE(pump_until([&] { return cell(0, 2) == "Obrađuje se: 0 %"; })) << cell(0, 2);
    EXPECT_EQ(cell(1, 2), "Čeka");  // one worker: the second file waits
    EXPECT_EQ(accessible_description(w.list_files), good + ", 2 KB, Obrađuje se: 0 %");

    release.set_value();
    ASSERT_TRUE(pump_until([&] { return cell(1, 2) == "Greška" && w.btn_open_report->IsEnabled(); }))
        << cell(0, 2) << " / " << cell(1, 2);
    w.runner().wait_until_idle();
    pump();
    EXPECT_EQ(cell(0, 2), "Gotovo");
    EXPECT_EQ(cell(0, 3), "0:01:35");
    EXPECT_EQ(cell(0, 4), text("report_check_pass"));
    EXPECT_EQ(cell(1, 3), "");  // a failed file has no length or verdict
    EXPECT_EQ(cell(1, 4), "");
    EXPECT_EQ(accessible_description(w.list_files), good + ", 2 KB, Gotovo, 0:01:35, prolazi");

    if (atk_speaks) {
        // Spoken no more often than the bar moved (0, 50 and 100 %), and
        // every state a file reached among it.
        EXPECT_LE(spoken.size(), 3u);
        std::string all;
        for (const auto& message : spoken) all += message + "\n";
        EXPECT_NE(all.find(good + ", 2 KB, Gotovo, 0:01:35, prolazi"), std::string::npos) << all;
        EXPECT_NE(all.find(bad + ", 2 KB, Greška"), std::string::npos) << all;
    }

    // The report lies beside the outputs; the button and the shortcut hand
    // it to the browser.
    const std::string report = w.runner().last_report_path();
    ASSERT_FALSE(report.empty());
    EXPECT_TRUE(fs::is_regular_file(report));
    EXPECT_EQ(fs::path(report).parent_path(), out);
    w.on_open_report();
    w.run_shortcut(ShortcutAction::OpenReport);
    EXPECT_EQ(desktop->opened, (std::vector<std::string>{"file://" + report, "file://" + report}));

    // A browser that cannot be started is logged; a report deleted since
    // makes the command unavailable again.
    desktop->browser_works = false;
    w.on_open_report();
    EXPECT_EQ(unstamped(log_lines().back()), text("log_report_open_error", {{"file", report}}));
    fs::remove(report);
    w.on_open_report();
    EXPECT_EQ(desktop->opened.size(), 3u);
    EXPECT_FALSE(w.btn_open_report->IsEnabled());
}

TEST_F(FileStateTest, DroppedFilesAndFoldersAreQueuedByTheAddCommandsRules) {
    const std::string loose = make_file("sam.mp3");
    const std::string text_file = make_file("beleske.txt");
    make_file("knjiga/01.wav");
    make_file("knjiga/02.mp3");
    make_file("knjiga/korica.jpg");
    make_file("knjiga/_originals/01.wav");
    const std::string saved_original = make_file("_originals/stari.wav");
    const fs::path out = base / "out";
    const std::string result = (out / "gotov.wav").string();
    fs::create_directories(out);
    std::ofstream(result) << std::string(3000, 'x');

    auto& w = open_window();
    {
        std::lock_guard guard(w.session.lock);
        w.session.output_folder = out.string();
    }
    const std::size_t lines_before = log_lines().size();
    // The toolkit's drop, as the file manager makes it, on the file list.
    auto* target = dynamic_cast<wxFileDropTarget*>(w.list_files->GetDropTarget());
    ASSERT_NE(target, nullptr);
    wxArrayString dropped;
    for (const std::string& p : {loose, text_file, (base / "in" / "knjiga").string(), saved_original,
                                 out.string(), result})
        dropped.Add(wx_text(p));
    EXPECT_TRUE(target->OnDropFiles(10, 10, dropped));
    pump();

    std::vector<std::string> queued;
    {
        std::lock_guard guard(w.session.lock);
        for (const auto& f : w.session.files) queued.push_back(fs::path(f.path).lexically_relative(base.path()).string());
    }
    std::sort(queued.begin(), queued.end());
    EXPECT_EQ(queued, (std::vector<std::string>{"in/knjiga/01.wav", "in/knjiga/02.mp3", "in/sam.mp3"}));
    EXPECT_EQ(w.list_files->GetItemCount(), 3);

    std::vector<std::string> lines;
    const auto all = log_lines();
    for (std::size_t i = lines_before; i < all.size(); ++i) lines.push_back(unstamped(all[i]));
    auto logged = [&](const std::string& line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); };
    EXPECT_TRUE(logged(text("log_dropped_not_audio", {{"p", text_file}})));
    EXPECT_TRUE(logged(text("log_ignored_original_copy", {{"p", saved_original}})));
    EXPECT_TRUE(logged(text("log_ignored_original_copy", {{"p", (base / "in/knjiga/_originals/01.wav").string()}})));
    EXPECT_TRUE(logged(text("log_ignored_in_output", {{"p", result}})));
    // The picture in the book's folder is no audio file of a folder: passed
    // over silently, as the add-folder command does.
    for (const auto& line : lines) EXPECT_EQ(line.find("korica.jpg"), std::string::npos) << line;

    // The panel and the log take drops too.
    EXPECT_NE(dynamic_cast<wxFileDropTarget*>(w.panel->GetDropTarget()), nullptr);
    EXPECT_NE(dynamic_cast<wxFileDropTarget*>(w.log->GetDropTarget()), nullptr);
}

}  // namespace
}  // namespace zv::test
