// What the window asks of the desktop: modal questions and messages, popup
// menus and the web browser. Tests put a scripted desktop in its place.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <wx/gdicmn.h>
#include <wx/string.h>

class wxMenu;
class wxWindow;

namespace zv {

class Desktop {
public:
    virtual ~Desktop() = default;

    /// A modal Yes/No question with the question icon; true for Yes.
    virtual bool ask_yes_no(wxWindow* parent, const wxString& message, const wxString& title);
    /// A modal message box with an OK button.
    virtual void inform(wxWindow* parent, const wxString& message, const wxString& title);
    /// Shows `menu` at `pos` (window coordinates; wxDefaultPosition: at the
    /// mouse pointer) and returns when it has closed and its command has run.
    virtual void popup_menu(wxWindow* window, wxMenu& menu, const wxPoint& pos);
    /// Hands `url` to the default web browser; false when that request failed.
    virtual bool open_in_browser(const std::string& url);
    /// A modal dialog for opening several files; nothing when cancelled.
    virtual std::optional<std::vector<std::string>> choose_files(wxWindow* parent, const wxString& title,
                                                                 const wxString& wildcard);
    /// A modal folder dialog starting at `start`; nothing when cancelled.
    virtual std::optional<std::string> choose_folder(wxWindow* parent, const wxString& title,
                                                     const std::string& start);
};

}  // namespace zv
