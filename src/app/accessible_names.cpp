#include "app/accessible_names.h"

#include <wx/window.h>

#include "app/wx_text.h"

#if defined(__WXGTK__) && __has_include(<gtk/gtk.h>)
#include <gtk/gtk.h>
#define ZV_ATK 1
#elif wxUSE_ACCESSIBILITY
#include <wx/access.h>
#define ZV_WX_ACCESSIBLE 1
#endif

namespace zv {

#if defined(ZV_ATK)

namespace {

using AtkSetter = void (*)(AtkObject*, const gchar*);

struct Target {
    AtkSetter set;
    const char* value;
};

// Every widget of a composite control that can take the focus (the scale of
// a slider, the text view inside the log's scrolled window, the inner window
// of the file list) gets the text, so the screen reader finds it wherever
// the focus lands.
void apply_inside(GtkWidget* widget, gpointer data) {
    const auto* target = static_cast<const Target*>(data);
    if (gtk_widget_get_can_focus(widget)) target->set(gtk_widget_get_accessible(widget), target->value);
    if (GTK_IS_CONTAINER(widget)) gtk_container_forall(GTK_CONTAINER(widget), apply_inside, data);
}

void apply(wxWindow* control, AtkSetter set, const std::string& value) {
    if (control == nullptr) return;
    auto* widget = static_cast<GtkWidget*>(control->GetHandle());
    if (widget == nullptr) return;
    const Target target{set, value.c_str()};
    set(gtk_widget_get_accessible(widget), target.value);
    if (GTK_IS_CONTAINER(widget)) gtk_container_forall(GTK_CONTAINER(widget), apply_inside, (gpointer)&target);
}

// The widget a screen reader is on when `control` has the focus.
GtkWidget* focus_widget(GtkWidget* widget) {
    if (widget == nullptr || gtk_widget_get_can_focus(widget) || GTK_IS_COMBO_BOX(widget)) return widget;
    GtkWidget* found = nullptr;
    if (GTK_IS_CONTAINER(widget))
        gtk_container_forall(
            GTK_CONTAINER(widget),
            [](GtkWidget* child, gpointer data) {
                auto** out = static_cast<GtkWidget**>(data);
                if (*out == nullptr) {
                    GtkWidget* inner = focus_widget(child);
                    if (inner != nullptr && gtk_widget_get_can_focus(inner)) *out = inner;
                }
            },
            &found);
    return found != nullptr ? found : widget;
}

AtkObject* focus_accessible(wxWindow* control) {
    if (control == nullptr) return nullptr;
    GtkWidget* widget = focus_widget(static_cast<GtkWidget*>(control->GetHandle()));
    return widget != nullptr ? gtk_widget_get_accessible(widget) : nullptr;
}

std::string text_of(const gchar* value) { return value != nullptr ? std::string(value) : std::string(); }

}  // namespace

void set_accessible_name(wxWindow* control, const std::string& name) { apply(control, atk_object_set_name, name); }

void set_accessible_description(wxWindow* control, const std::string& description) {
    apply(control, atk_object_set_description, description);
}

void announce(wxWindow* source, const std::string& message) {
    AtkObject* object = focus_accessible(source);
    if (object == nullptr || message.empty()) return;
    // The signal exists from ATK 2.46 on; older versions have nothing that
    // speaks without moving the focus.
    if (g_signal_lookup("announcement", ATK_TYPE_OBJECT) != 0)
        g_signal_emit_by_name(object, "announcement", message.c_str());
}

std::string accessible_name(wxWindow* control) {
    AtkObject* object = focus_accessible(control);
    return object != nullptr ? text_of(atk_object_get_name(object)) : std::string();
}

std::string accessible_description(wxWindow* control) {
    AtkObject* object = focus_accessible(control);
    return object != nullptr ? text_of(atk_object_get_description(object)) : std::string();
}

#elif defined(ZV_WX_ACCESSIBLE)

namespace {

// Answers the name and description itself and leaves everything else (role,
// state, value) to the system's own object for the control.
class NamedAccessible : public wxAccessible {
public:
    explicit NamedAccessible(wxWindow* window) : wxAccessible(window) {}

    wxString name;
    wxString description;

    wxAccStatus GetName(int child, wxString* out) override {
        if (child != wxACC_SELF || name.empty()) return wxACC_NOT_IMPLEMENTED;
        *out = name;
        return wxACC_OK;
    }
    wxAccStatus GetDescription(int child, wxString* out) override {
        if (child != wxACC_SELF || description.empty()) return wxACC_NOT_IMPLEMENTED;
        *out = description;
        return wxACC_OK;
    }
};

NamedAccessible* named(wxWindow* control) {
    if (auto* existing = dynamic_cast<NamedAccessible*>(control->GetAccessible())) return existing;
    auto* made = new NamedAccessible(control);
    control->SetAccessible(made);
    return made;
}

}  // namespace

void set_accessible_name(wxWindow* control, const std::string& name) {
    if (control == nullptr) return;
    NamedAccessible* acc = named(control);
    const wxString value = wx_text(name);
    if (acc->name == value) return;
    acc->name = value;
    wxAccessible::NotifyEvent(wxACC_EVENT_OBJECT_NAMECHANGE, control, wxOBJID_CLIENT, wxACC_SELF);
}

void set_accessible_description(wxWindow* control, const std::string& description) {
    if (control == nullptr) return;
    NamedAccessible* acc = named(control);
    const wxString value = wx_text(description);
    if (acc->description == value) return;
    acc->description = value;
    wxAccessible::NotifyEvent(wxACC_EVENT_OBJECT_DESCRIPTIONCHANGE, control, wxOBJID_CLIENT, wxACC_SELF);
}

// Screen readers on Windows speak a changed description of the object in
// view; the message becomes the source's description for as long as it is
// the latest one.
void announce(wxWindow* source, const std::string& message) {
    if (source == nullptr || message.empty()) return;
    set_accessible_description(source, message);
}

std::string accessible_name(wxWindow* control) {
    if (control == nullptr) return {};
    auto* acc = dynamic_cast<NamedAccessible*>(control->GetAccessible());
    return acc != nullptr ? utf8(acc->name) : std::string();
}

std::string accessible_description(wxWindow* control) {
    if (control == nullptr) return {};
    auto* acc = dynamic_cast<NamedAccessible*>(control->GetAccessible());
    return acc != nullptr ? utf8(acc->description) : std::string();
}

#else

// No accessibility layer to speak to.
void set_accessible_name(wxWindow*, const std::string&) {}
void set_accessible_description(wxWindow*, const std::string&) {}
void announce(wxWindow*, const std::string&) {}
std::string accessible_name(wxWindow*) { return {}; }
std::string accessible_description(wxWindow*) { return {}; }

#endif

}  // namespace zv
