/*
 * Reaches through the wxWidgets button to its GTK label and turns on line wrapping there; in
 * builds without the GTK 3 headers the call does nothing.
 */
#include "app/wrapping_button.h"

#include <wx/button.h>

#if defined(__WXGTK3__) && __has_include(<gtk/gtk.h>)
#include <gtk/gtk.h>
#define ZV_GTK_LABELS 1
#endif

namespace zv {

void allow_label_wrap(wxButton* button, int max_chars) {
#ifdef ZV_GTK_LABELS
    auto* widget = static_cast<GtkWidget*>(button->GetHandle());
    if (widget == nullptr || !GTK_IS_BIN(widget)) return;
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(widget));
    // A button whose direct child is no plain label is left as it is.
    if (child == nullptr || !GTK_IS_LABEL(child)) return;
    GtkLabel* label = GTK_LABEL(child);
    gtk_label_set_line_wrap(label, TRUE);
    gtk_label_set_max_width_chars(label, max_chars);
    gtk_label_set_justify(label, GTK_JUSTIFY_CENTER);
    // The cached best size was measured for the unwrapped label, so it must be measured again.
    button->InvalidateBestSize();
#else
    (void)button;
    (void)max_chars;
#endif
}

}  // namespace zv
