#pragma once
// Where the keyboard goes when a dialog closes: back to the widget that had
// it when the dialog opened (the one that opened it), in a window that is
// made the active one again. A window manager would only hand the window
// back, and without one nothing does: keys would go nowhere until a click,
// or to whatever widget comes first in the window.

class QDialog;

namespace tamrel::app::ui {

// Call when `dialog` opens (before it takes the focus).
void returnFocusWhenClosed(QDialog* dialog);

}  // namespace tamrel::app::ui
