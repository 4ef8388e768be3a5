// Buttons whose long label may break onto a second line, so a column of
// large-type buttons does not take half the window's width.
#pragma once

class wxButton;

namespace zv {

/// Lets the label of `button` wrap at about `max_chars` characters. Where the
/// toolkit cannot do that, the button keeps its one-line label.
void allow_label_wrap(wxButton* button, int max_chars);

}  // namespace zv
