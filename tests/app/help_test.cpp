// The help: the menu under the Help button, the text window and the HTML page.
#include <fstream>
#include <functional>

#include <wx/button.h>
#include <wx/textctrl.h>

#include "app/help_content.h"
#include "app/wx_text.h"
#include "localisation/lang_manager.h"
#include "support/support.h"
#include "localisation/texts.h"
#include "window_fixture.h"

namespace zv::test {
namespace {

// Cuts at each line break and drops the break itself. The piece after the last break is added even
// when it is empty, so "a\n" gives {"a", ""} and "" gives one empty line. The tests below rely on
// this: an empty last line means that the text ended with a break.
std::vector<std::string> split_lines(const std::string& s) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t nl; (nl = s.find('\n', start)) != std::string::npos; start = nl + 1)
        lines.push_back(s.substr(start, nl - start));
    lines.push_back(s.substr(start));
    return lines;
}

// The frame's content panel is a child too, but not a top-level one, so the first condition leaves
// it out. A closed wxFrame is deleted later, in idle time, and may still be among the children
// until then; the second condition keeps such a window from being counted.
std::vector<wxWindow*> help_windows(Zvukovid& w) {
    std::vector<wxWindow*> out;
    for (wxWindow* child : w.GetChildren())
        if (child->IsTopLevel() && !child->IsBeingDeleted()) out.push_back(child);
    return out;
}

// Walks the whole tree below the help window, since the text control need not be a direct child.
// If there were several, the last one met would win; with none the result is null, which the
// caller has to check.
wxTextCtrl* text_of(wxWindow* help) {
    wxTextCtrl* found = nullptr;
    // A named std::function, because the lambda calls itself for the children.
    std::function<void(wxWindow*)> look = [&](wxWindow* w) {
        if (auto* t = dynamic_cast<wxTextCtrl*>(w)) found = t;
        for (wxWindow* c : w->GetChildren()) look(c);
    };
    look(help);
    return found;
}

TEST(HelpPage, EscapesTheFiveCharacters) {
    EXPECT_EQ(html_escape("a & <b> \"c\" 'd'\nx"), "a &amp; &lt;b&gt; &quot;c&quot; &#x27;d&#x27;\nx");
    // An entity already in the text gets no special treatment: its ampersand is escaped again.
    // Escaping twice therefore changes the text, so it must happen once for each piece.
    EXPECT_EQ(html_escape("&lt;"), "&amp;lt;");
}

// Compares the whole page line by line. The first section has an empty heading and must give a
// paragraph without an h2. Its line break goes into the page unchanged, so one paragraph takes two
// lines here, and the pre-line style is what makes a browser show the break.
TEST(HelpPage, SectionsBecomeHeadingsAndParagraphs) {
    const std::vector<HelpSection> sections = {{"", "Uvod <1>\ndrugi red"}, {"A & B", "Telo \"x\""}};
    const auto lines = split_lines(help_html_page("sr", "Zvuk<ovid>", "Pomoć", sections));
    const std::vector<std::string> expected = {
        "<!DOCTYPE html>",
        "<html lang=\"sr\">",
        "<head>",
        "<meta charset=\"utf-8\">",
        "<title>Zvuk&lt;ovid&gt; \u2014 Pomoć</title>",
        "<style>body{font-family:Segoe UI,Arial,sans-serif;max-width:860px;margin:24px auto;padding:0 16px;"
        "line-height:1.5;}h1{font-size:1.6em;} h2{margin-top:1.6em;border-bottom:1px solid #ccc;}"
        "p{white-space:pre-line;}</style>",
        "</head>",
        "<body>",
        "<h1>Zvuk&lt;ovid&gt; \u2014 Pomoć</h1>",
        "<p>Uvod &lt;1&gt;",
        "drugi red</p>",
        "<h2>A &amp; B</h2>",
        "<p>Telo &quot;x&quot;</p>",
        "</body></html>",
    };
    EXPECT_EQ(lines, expected);
}

TEST_F(WindowTest, HelpMenuOpensUnderTheButton) {
    auto& w = open_window();
    // At 1200 by 900 the button starts below the part of the panel in sight.
    EXPECT_GT(w.btn_help->GetRect().GetBottom(), w.panel->GetClientSize().GetHeight());
    w.on_help_button();
    // No choice has been set yet, so this first call just shows the menu, and no help window may
    // follow from it.
    EXPECT_EQ(desktop->menu_items, (std::vector<std::string>{"Tekstualna pomoć", "Web pomoć (HTML)"}));
    // The menu position is in the frame's client coordinates, so the button's screen position is
    // converted before comparing. It is read after the call, when any scrolling has already moved
    // the button. Adding the button's height gives the point at its lower left corner.
    const wxPoint corner = w.ScreenToClient(w.btn_help->GetScreenPosition());
    EXPECT_EQ(desktop->menu_position, wxPoint(corner.x, corner.y + w.btn_help->GetSize().GetHeight()));
    // The button is in sight, so the menu opens inside the window.
    EXPECT_GE(corner.y, 0);
    EXPECT_LE(desktop->menu_position.y, w.GetClientSize().GetHeight());
    EXPECT_TRUE(help_windows(w).empty());

    // Entry 0 opens the text window inside the program; entry 1 hands a page to the browser, which
    // the desktop fixture records in `opened`.
    desktop->menu_choice = 0;
    w.on_help_button();
    EXPECT_EQ(help_windows(w).size(), 1u);
    desktop->menu_choice = 1;
    w.on_help_button();
    EXPECT_EQ(desktop->opened.size(), 1u);
}

TEST_F(WindowTest, TextHelpWindowReadsTheSectionsAndEscapeClosesIt) {
    auto& w = open_window();
    w.on_help_text();
    w.on_help_text();
    // Each call opens a window of its own instead of raising the first, which leaves one to close
    // and one to stay.
    auto windows = help_windows(w);
    ASSERT_EQ(windows.size(), 2u);
    wxWindow* help = windows[0];
    EXPECT_EQ(utf8(dynamic_cast<wxFrame*>(help)->GetTitle()), "Pomoć");
    EXPECT_EQ(help->GetSize(), wxSize(820, 720));
    wxTextCtrl* view = text_of(help);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->GetFont().GetPointSize(), 11);
    EXPECT_TRUE(view->GetFont().IsFixedWidth());
    EXPECT_FALSE(view->IsEditable());

    const auto lines = split_lines(utf8(view->GetValue()));
    ASSERT_GT(lines.size(), 8u);
    EXPECT_EQ(lines[0], "Dobrodošao-la u alatku za poboljšanje audio knjiga.");
    EXPECT_EQ(lines[1], "Program obrađuje snimke i čini ih glasnijim, jasnijim i prijatnijim za sluh.");
    EXPECT_EQ(lines[2], "");
    EXPECT_EQ(lines[3], "KAKO DA KORISTIŠ:");
    EXPECT_EQ(lines[4], "");
    EXPECT_EQ(lines[5], "");
    EXPECT_EQ(lines[6], "1. Ubaci datoteke (Ctrl+O) ili fasciklu (Ctrl+Shift+O).");
    EXPECT_EQ(lines[lines.size() - 2], "Hvala što koristiš ovu alatku.");
    EXPECT_EQ(lines.back(), "");  // the text ends with one line break

    // The key is sent to the text control, where the focus would be. A char hook event travels up
    // through the parents, so the help window can act on it although the control received it.
    wxKeyEvent escape(wxEVT_CHAR_HOOK);
    escape.m_keyCode = WXK_ESCAPE;
    escape.SetEventObject(view);
    view->GetEventHandler()->ProcessEvent(escape);
    pump();
    // Only the window that got the key goes; the other help window and the main frame must
    // survive.
    EXPECT_EQ(help_windows(w).size(), 1u);
    EXPECT_TRUE(w.IsShown());
}

TEST_F(WindowTest, WebHelpWritesAnEscapedPageInTheWorkspace) {
    // A language file whose help texts hold the characters HTML must escape.
    fs::remove_all(base / "lang");
    // The folder is replaced before the window opens, and holds nothing but the two help texts
    // under test.
    fs::create_directory(base / "lang");
    std::ofstream(base / "lang" / "en.ini") << "[strings]\n"
                                               "help_window_title = Help & <info>\n"
                                               "help_intro = Tom's \"quiet\" <book> & more\n";
    auto& w = open_window("en");
    w.on_help_web();
    w.on_help_web();
    ASSERT_EQ(desktop->opened.size(), 2u);
    // Every call writes a new page under another name, so a page still open in the browser is not
    // overwritten.
    EXPECT_NE(desktop->opened[0], desktop->opened[1]);
    for (const auto& url : desktop->opened) {
        ASSERT_EQ(url.rfind("file://", 0), 0u);
        const fs::path page = url.substr(7);
        EXPECT_EQ(page.parent_path(), workspace);
        EXPECT_EQ(page.filename().string().rfind("pomoc_", 0), 0u);
        EXPECT_EQ(page.extension(), ".html");
    }
    const std::string page = read_text(desktop->opened[0].substr(7));
    const auto lines = split_lines(page);
    EXPECT_EQ(lines[0], "<!DOCTYPE html>");
    EXPECT_EQ(lines[1], "<html lang=\"en\">");
    EXPECT_EQ(lines[4], "<title>Sonivell \u2014 Help &amp; &lt;info&gt;</title>");
    // Index 9 is the first paragraph: the style is one line at index 5, followed by the end of the
    // head, the start of the body and the h1.
    EXPECT_EQ(lines[9], "<p>Tom&#x27;s &quot;quiet&quot; &lt;book&gt; &amp; more</p>");
    EXPECT_EQ(lines.back(), "</body></html>");
    EXPECT_NE(page.back(), '\n');
}

// Two different failures share one log message: first the page is written but the browser does not
// start, then the page itself cannot be written. Just the start of the line is compared, since the
// detail after it varies.
TEST_F(WindowTest, WebHelpFailuresAreLogged) {
    auto& w = open_window();
    desktop->browser_works = false;
    w.on_help_web();
    EXPECT_EQ(unstamped(log_lines().back()).rfind("Greška pri otvaranju web pomoći: ", 0), 0u);

    desktop->browser_works = true;
    // A failed attempt to start the browser is recorded as well, so the list is emptied before the
    // second case. It must stay empty there: without a page the browser is not even asked.
    desktop->opened.clear();
    fs::remove_all(workspace);
    w.on_help_web();
    EXPECT_TRUE(desktop->opened.empty());
    EXPECT_EQ(unstamped(log_lines().back()).rfind("Greška pri otvaranju web pomoći: ", 0), 0u);
}

}  // namespace
}  // namespace zv::test
