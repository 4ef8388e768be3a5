// The light and the dark theme of the main window.
#pragma once

#include <wx/colour.h>

class wxTextCtrl;
class wxWindow;

namespace zv {

struct ThemeColours {
    wxColour background;      // panel and every control on it (null: system default)
    wxColour foreground;
    wxColour log_background;  // the log pane's own colours
    wxColour log_foreground;
};

ThemeColours theme_colours(bool dark);

/// Colours `panel` and, recursively, every control on it; then gives the log
/// pane its own colours. A control that refuses its colours is left alone.
void colour_panel(wxWindow* panel, wxTextCtrl* log, bool dark);

}  // namespace zv
