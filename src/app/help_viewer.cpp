// The help: a small menu under the Help button, a text window and an HTML
// page opened in the web browser.
#include <cerrno>
#include <cstring>
#include <fstream>

#include <wx/button.h>
#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

#include "app/accessible_names.h"
#include "app/help_content.h"
#include "app/main_window.h"
#include "app/wx_text.h"
#include "localisation/lang_manager.h"
#include "localisation/texts.h"
#include "platform/workspace.h"

namespace zv {

namespace {

// A plain, non-modal window with the help text in a fixed-pitch font. It
// keeps the system colours; Escape closes it.
class HelpWindow : public wxFrame {
public:
    HelpWindow(wxWindow* owner, const wxString& title, const wxString& content)
        : wxFrame(owner, wxID_ANY, title, wxDefaultPosition, wxWindow::FromDIP(wxSize(820, 720), owner)) {
        auto* holder = new wxPanel(this);
        auto* view = new wxTextCtrl(holder, wxID_ANY, content, wxDefaultPosition, wxDefaultSize,
                                    wxTE_MULTILINE | wxTE_READONLY | wxTE_RICH2);
        view->SetFont(wxFont(11, wxFONTFAMILY_MODERN, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL));
        view->Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& event) {
            if (event.GetKeyCode() == WXK_ESCAPE)
                Close();
            else
                event.Skip();
        });
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        sizer->Add(view, 1, wxEXPAND | wxALL, 10);
        holder->SetSizer(sizer);
        // A screen reader names the text after the window; the reading
        // starts in the text itself.
        set_accessible_name(view, utf8(title));
        view_ = view;
        CentreOnParent();
    }

    /// Shows the window with the keyboard in its text, at the top.
    void show_text() {
        Show();
        view_->SetInsertionPoint(0);
        view_->SetFocus();
    }

private:
    wxTextCtrl* view_ = nullptr;
};

constexpr int ID_HELP_TEXT = wxID_HIGHEST + 1;
constexpr int ID_HELP_WEB = wxID_HIGHEST + 2;

}  // namespace

void Zvukovid::on_help_button() {
    wxMenu menu;
    menu.Append(ID_HELP_TEXT, wx_text(text("help_menu_text")));
    menu.Append(ID_HELP_WEB, wx_text(text("help_menu_web")));
    menu.Bind(wxEVT_MENU, [this](wxCommandEvent&) { on_help_text(); }, ID_HELP_TEXT);
    menu.Bind(wxEVT_MENU, [this](wxCommandEvent&) { on_help_web(); }, ID_HELP_WEB);

    // Under the button: its lower-left corner in the window's coordinates,
    // with the button scrolled into sight first.
    wxPoint where = wxDefaultPosition;
    if (btn_help != nullptr && btn_help->IsShown()) {
        reveal(btn_help);
        where = ScreenToClient(btn_help->GetScreenPosition());
        where.y += btn_help->GetSize().GetHeight();
    }
    desktop_->popup_menu(this, menu, where);
}

void Zvukovid::on_help_text() {
    auto* window = new HelpWindow(this, wx_text(text("help_window_title")),
                                  wx_text(help_plain_text(_help_sections())));
    window->show_text();
}

void Zvukovid::on_help_web() {
    const std::string page =
        help_html_page(LANG().current(), LANG().app_title(), text("help_window_title"), _help_sections());
    const std::string path = make_temp_file("pomoc_", ".html");
    if (path.empty()) {
        log_message(text("log_help_web_error", {{"e", std::string(std::strerror(errno))}}));
        return;
    }
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << page;
        out.close();
        if (!out) {
            log_message(text("log_help_web_error", {{"e", "cannot write " + path}}));
            return;
        }
    }
    if (!desktop_->open_in_browser("file://" + path))
        log_message(text("log_help_web_error", {{"e", "the web browser could not be started"}}));
}

}  // namespace zv
