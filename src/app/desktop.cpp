#include "app/desktop.h"

#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/utils.h>
#include <wx/window.h>

#include "app/wx_text.h"

namespace zv {

bool Desktop::ask_yes_no(wxWindow* parent, const wxString& message, const wxString& title) {
    return wxMessageBox(message, title, wxYES_NO | wxICON_QUESTION, parent) == wxYES;
}

void Desktop::inform(wxWindow* parent, const wxString& message, const wxString& title) {
    wxMessageBox(message, title, wxOK | wxICON_INFORMATION, parent);
}

void Desktop::popup_menu(wxWindow* window, wxMenu& menu, const wxPoint& pos) {
    window->PopupMenu(&menu, pos);
}

bool Desktop::open_in_browser(const std::string& url) {
    // Hands the address to xdg-open (or the platform's equivalent) as one
    // argument; no shell sees it.
    return wxLaunchDefaultBrowser(wx_text(url));
}

}  // namespace zv
