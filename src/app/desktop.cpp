#include "app/desktop.h"

#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/utils.h>
#include <wx/window.h>

#include "app/wx_text.h"

#ifdef _WIN32
#include <wx/msw/wrapwin.h>

#include <shellapi.h>

#include "platform/file_ops.h"
#endif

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
#ifdef _WIN32
    // The shell's default action: a page on this computer is handed over as
    // its own path, which opens in the program that owns .html files (the
    // browser); a path with non-ASCII letters goes through whole.
    constexpr std::string_view file_scheme = "file://";
    std::string target = url;
    if (target.compare(0, file_scheme.size(), file_scheme) == 0) target.erase(0, file_scheme.size());
    const std::wstring wide = to_path(target).wstring();
    const auto result = reinterpret_cast<INT_PTR>(
        ::ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    return result > 32;
#else
    // Hands the address to xdg-open (or the platform's equivalent) as one
    // argument; no shell sees it.
    return wxLaunchDefaultBrowser(wx_text(url));
#endif
}

std::optional<std::vector<std::string>> Desktop::choose_files(wxWindow* parent, const wxString& title,
                                                             const wxString& wildcard) {
    wxFileDialog dialog(parent, title, wxEmptyString, wxEmptyString, wildcard,
                        wxFD_OPEN | wxFD_MULTIPLE | wxFD_FILE_MUST_EXIST);
    if (dialog.ShowModal() != wxID_OK) return std::nullopt;
    wxArrayString paths;
    dialog.GetPaths(paths);
    std::vector<std::string> chosen;
    for (const auto& p : paths) chosen.push_back(utf8(p));
    return chosen;
}

std::optional<std::string> Desktop::choose_folder(wxWindow* parent, const wxString& title,
                                                  const std::string& start) {
    wxDirDialog dialog(parent, title, wx_text(start), wxDD_DEFAULT_STYLE | wxDD_DIR_MUST_EXIST);
    if (dialog.ShowModal() != wxID_OK) return std::nullopt;
    return utf8(dialog.GetPath());
}

}  // namespace zv
