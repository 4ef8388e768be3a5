// What a screen reader is told: the controls' names and descriptions in the
// current language, names that follow the sliders and the progress, and the
// lines spoken as they are logged. The whole tree as the accessibility bus
// sees it is walked by tests/app/a11y.
#include <chrono>
#include <thread>

#include <gtk/gtk.h>
#include <wx/button.h>
#include <wx/gauge.h>
#include <wx/listctrl.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "app/accessible_names.h"
#include "app/announcements.h"
#include "app/wx_text.h"
#include "localisation/texts.h"
#include "window_fixture.h"

namespace zv::test {
namespace {

// Checks what assistive technology is told, from plain text matching up to signals sent by the
// real log pane. The first tests decide which log lines are worth speaking by comparing them with
// message templates whose placeholders stand for varying text. The others open the real window,
// change it by hand or through updates posted to its port, and read back the accessible names.
// Posted updates take effect only when the event loop runs, so each change is followed by pump()
// before anything is checked.
TEST(Announcements, TemplatesMatchTheirFilledLines) {
    struct Case {
        const char* line;
        const char* tmpl;
        bool matches;
    };
    const Case cases[] = {
        {"Obrada završena: 3/3 datoteka obrađeno.", "Obrada završena: {done}/{total} datoteka obrađeno.", true},
        {"Obrada završena: 3 datoteka obrađeno.", "Obrada završena: {done}/{total} datoteka obrađeno.", false},
        {"Dodato 12 datoteka.", "Dodato {n} datoteka.", true},
        {"Dodato 12 datoteka. Više", "Dodato {n} datoteka.", false},
        {"Preview spreman: /tmp/a b.flac", "Preview spreman: {p}", true},
        {"Podešavanja sačuvana.", "Podešavanja sačuvana.", true},
        {"Podešavanja sačuvana", "Podešavanja sačuvana.", false},
        {"rms=0.1000 peak=0.5", "rms={rms:.4f} peak={peak:.4f}", true},
        {"{x} 3", "{{x}} {n}", true},
        // A placeholder's text may not eat into the closing piece.
        {"ab", "a{x}b{y}b", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(matches_template(c.line, c.tmpl), c.matches);
    }
}

// The lines are made from the same message keys the program logs with, so the test does not depend
// on the wording. One carries two leading spaces, as report lines do, and must still be
// recognised.
TEST(Announcements, TheRunsMilestonesAreSpokenAndItsDetailIsNot) {
    EXPECT_TRUE(is_announced_line(text("log_starting_workers", {{"n", 2}})));
    EXPECT_TRUE(is_announced_line(text("log_processing_finished", {{"done", 3}, {"total", 3}})));
    EXPECT_TRUE(is_announced_line(text("log_processing_interrupted", {{"done", 1}, {"total", 5}})));
    EXPECT_TRUE(is_announced_line("  " + text("log_report_success", {{"n", 3}})));
    EXPECT_TRUE(is_announced_line(text("log_no_files_to_process")));
    EXPECT_FALSE(is_announced_line(text("log_report_title")));
    EXPECT_FALSE(is_announced_line(text("log_report_success_item", {{"file", "a.mp3"}})));
    EXPECT_FALSE(is_announced_line(text("log_app_started", {{"app", "Zvukovid"}})));
}

std::string tooltip_of(wxWindow* w) { return utf8(w->GetToolTipText()); }

TEST_F(WindowTest, EveryControlIsNamedInTheCurrentLanguage) {
    auto& w = open_window();
    struct Case {
        wxWindow* control;
        std::string name;
    };
    // Compares the names in one go, so that the same check can run before and after the language
    // switch. The trace names the expected text, since all failures come from the same line.
    const auto check_names = [&](const std::vector<Case>& cases) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(accessible_name(c.control), c.name);
        }
    };
    // Controls with a fixed caption are checked against literal text. The slider is checked
    // against the label beside it, because its name contains the present value.
    check_names({{w.log, "Dnevnik poruka"},
                 {w.list_files, "Spisak ubačenih datoteka"},
                 {w.choice_denoise_mode, "Algoritam uklanjanja šuma"},
                 {w.choice_preset, "Profil jačine (gornji izbor)"},
                 {w.choice_lang, "Jezik (Ctrl+F2)"},
                 {w.btn_help, "Pomoć (F1)"},
                 {w.chk_denoise, "Uklanjanje šuma (pre normalizacije)"},
                 {w.slider_rms_target, label_of(w.lbl_rms_target)},
                 {w.gauge, "Napredak obrade"}});
    // The tooltips are the descriptions.
    EXPECT_EQ(accessible_description(w.choice_preset), tooltip_of(w.choice_preset));
    EXPECT_EQ(accessible_description(w.slider_peak), tooltip_of(w.slider_peak));
    EXPECT_EQ(accessible_description(w.chk_save_originals), tooltip_of(w.chk_save_originals));

    // Switches the running window to English. The names must be set again on the existing
    // controls, because the window is not opened a second time.
    choose(w.choice_lang, 1);
    pump();
    check_names({{w.log, "Message log"},
                 {w.list_files, "List of added files"},
                 {w.choice_denoise_mode, "Noise removal method"},
                 {w.choice_lang, "Language (Ctrl+F2)"},
                 {w.btn_help, label_of(w.btn_help)},
                 {w.slider_rms_target, label_of(w.lbl_rms_target)},
                 {w.gauge, text("progress_name")}});
    EXPECT_EQ(accessible_description(w.choice_lang), tooltip_of(w.choice_lang));
}

// A slider's name carries its value, so it has to be renewed on both paths: when the user moves it
// and when a suggestion sets it through the port. The peak slider counts in hundredths, so
// position 85 reads as 0.85.
TEST_F(WindowTest, SliderNamesFollowMovesAndSuggestions) {
    auto& w = open_window();
    move_slider(w.slider_peak, 85);
    EXPECT_EQ(accessible_name(w.slider_peak), "Ciljni peak: 0.85");
    w.port()->post_update(SetSlider{SliderRole::AnalysisSeconds, 12});
    pump();
    EXPECT_EQ(accessible_name(w.slider_analysis_seconds), "Analiza: trajanje (s): 12");
}

TEST_F(WindowTest, EveryProgressStepRenamesTheBar) {
    auto& w = open_window();
    // The first text is the name given to the bar for a screen reader. The value and that name
    // travel in one update, so they cannot disagree.
    w.port()->post_update(SetProgress{33, "Napredak obrade: 33 posto", "Napredak: 33%"});
    pump();
    EXPECT_EQ(accessible_name(w.gauge), "Napredak obrade: 33 posto");
    EXPECT_EQ(w.gauge->GetValue(), 33);
    // An update without a name leaves the last one.
    w.port()->post_update(SetProgress{0, "", "Napredak: 0%"});
    pump();
    EXPECT_EQ(accessible_name(w.gauge), "Napredak obrade: 33 posto");
}

// Collects what the log pane asks a screen reader to speak.
void on_announcement(AtkObject*, const gchar* message, gpointer data) {
    // The pointer passed at connection time is the test's vector. The message is copied into a
    // std::string, since the text belongs to the sender of the signal and need not outlive the
    // call.
    static_cast<std::vector<std::string>*>(data)->push_back(message);
}

TEST_F(WindowTest, TheRunsEndAndOutcomeAreSpokenAsOneMessage) {
    auto& w = open_window();
    // Not every ATK has this signal, and connecting to one that does not exist would only log a
    // warning and leave the test waiting in vain.
    if (g_signal_lookup("announcement", ATK_TYPE_OBJECT) == 0) GTEST_SKIP() << "ATK without announcements";
    std::vector<std::string> spoken;
    // The handle of the log control is its scrolled container. The text view inside it is the
    // widget whose accessible object sends the announcements.
    GtkWidget* view = gtk_bin_get_child(GTK_BIN(w.log->GetHandle()));
    ASSERT_NE(view, nullptr);
    g_signal_connect(gtk_widget_get_accessible(view), "announcement", G_CALLBACK(on_announcement), &spoken);

    auto port = w.port();
    // Three lines are posted back to back, and the title between the two milestones is not one to
    // be spoken. The result must therefore be one message from the first and third lines, without
    // the indent of the third and with a single space between them.
    port->post_log(text("log_processing_finished", {{"done", 2}, {"total", 2}}));
    port->post_log(text("log_report_title"));
    port->post_log("  " + text("log_report_success", {{"n", 2}}));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The announcement does not have to come with the first pump, so events are processed in short
    // steps until something arrives. The limit of ten seconds turns a missing announcement into a
    // failure instead of a hang.
    while (spoken.empty() && std::chrono::steady_clock::now() < deadline) {
        pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_EQ(spoken.size(), 1u);
    EXPECT_EQ(spoken[0], "Obrada završena: 2/2 datoteka obrađeno. Uspešno obrađeno: 2 datoteka");
    // The focus stays where it was.
    EXPECT_TRUE(has_keyboard_focus(&w, w.log));
}

TEST_F(WindowTest, TheHelpTextIsNamedAndTakesTheKeyboard) {
    auto& w = open_window();
    w.on_help_text();
    pump();
    wxTextCtrl* view = nullptr;
    wxWindow* help = nullptr;
    // The help window is found as the one top-level child besides the main panel. Its text control
    // lies two levels down, inside a container, so the search looks at the children of the
    // children.
    for (wxWindow* child : w.GetChildren()) {
        if (child == w.panel || !child->IsTopLevel()) continue;
        help = child;
        for (wxWindow* inner : child->GetChildren())
            for (wxWindow* c : inner->GetChildren())
                if (auto* t = dynamic_cast<wxTextCtrl*>(c)) view = t;
    }
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(accessible_name(view), "Pomoć");
    // Focus must be on the text itself and the caret at its start, so that a screen reader begins
    // with the first line and the arrow keys work at once.
    EXPECT_TRUE(has_keyboard_focus(help, view));
    EXPECT_EQ(view->GetInsertionPoint(), 0);
}

}  // namespace
}  // namespace zv::test
