// What a screen reader hears: the accessible name and description of a
// control, and short announcements that do not move the focus. The toolkit
// does not hand a window's name to the accessibility layer by itself, so the
// names are set on the native widgets here.
#pragma once

#include <string>

class wxWindow;

namespace zv {

/// Gives `control` the name a screen reader announces for it. Composite
/// controls get it on the inner widget that takes the keyboard focus too.
void set_accessible_name(wxWindow* control, const std::string& name);
/// Gives `control` the description read after its name (its tooltip).
void set_accessible_description(wxWindow* control, const std::string& description);

/// Has a screen reader speak `message` at once, without moving the focus;
/// `source` is the control the message comes from.
void announce(wxWindow* source, const std::string& message);

/// The name and description the accessibility layer reports for the widget
/// of `control` that takes the focus; empty where there is no such layer.
std::string accessible_name(wxWindow* control);
std::string accessible_description(wxWindow* control);

}  // namespace zv
