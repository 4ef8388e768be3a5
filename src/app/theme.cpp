#include "app/theme.h"

#include <wx/choice.h>
#include <wx/listctrl.h>
#include <wx/panel.h>
#include <wx/settings.h>
#include <wx/textctrl.h>
#include <wx/window.h>

#include "app/main_window.h"
#include "config/config.h"

namespace zv {

ThemeColours theme_colours(bool dark) {
    if (dark) return {wxColour(30, 30, 30), wxColour(220, 220, 220), wxColour(20, 20, 20), wxColour(200, 200, 200)};
    // A null colour hands the control back to the system's own colours.
    return {wxNullColour, wxNullColour, wxColour(255, 255, 255), wxColour(0, 0, 0)};
}

namespace {

void colour_tree(wxWindow* w, const ThemeColours& c) {
    try {
        w->SetBackgroundColour(c.background);
        w->SetForegroundColour(c.foreground);
    } catch (...) {
    }
    // A list colours its own parts; its column headings are drawn as system
    // buttons and keep the system's text colour to stay readable on them.
    if (auto* list = dynamic_cast<wxListCtrl*>(w)) {
        list->SetHeaderAttr(wxItemAttr(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNTEXT), wxNullColour, wxNullFont));
        return;
    }
    for (wxWindow* child : w->GetChildren())
        if (!child->IsTopLevel()) colour_tree(child, c);
}

}  // namespace

void colour_panel(wxWindow* panel, wxTextCtrl* log, bool dark) {
    if (panel == nullptr) return;
    const ThemeColours c = theme_colours(dark);
    colour_tree(panel, c);
    if (log != nullptr) {
        log->SetBackgroundColour(c.log_background);
        log->SetForegroundColour(c.log_foreground);
    }
    panel->Refresh();
}

}  // namespace zv

// ---- the window's theme commands ------------------------------------------------

namespace zv {

void Zvukovid::apply_theme(bool dark) {
    // Only the window's own content panel; help windows keep their colours.
    colour_panel(panel, log, dark);
    Refresh();
}

void Zvukovid::on_theme_change() {
    const bool dark = choice_theme->GetSelection() == 1;
    {
        std::lock_guard guard(session.lock);
        session.config["dark_mode"] = dark;
        save_config(session.config);
    }
    apply_theme(dark);
}

}  // namespace zv
