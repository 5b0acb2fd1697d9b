#pragma once
// Where the keyboard goes when a dialog or a window closes: back to the
// widget that had it when the dialog opened (the one that opened it), or to
// the window that opened the closing one, in a window that is made the
// active one again. A window manager would only hand the window back, and
// without one nothing does: keys would go nowhere until a click, or to
// whatever widget comes first in the window.

class QDialog;
class QWidget;

namespace tamrel::app::ui {

// Call when `dialog` opens (before it takes the focus).
void returnFocusWhenClosed(QDialog* dialog);

// Shows the window (un-minimising it), raises it, and raises its open sheets
// and their confirmations after it, so that a sheet stays over its window
// where no window manager keeps it there; the topmost takes the keyboard.
void bringWindowToFront(QWidget* window);

// Call as the active window `closing` closes: once it has left the screen,
// `next` (a window still shown) comes to the front with the keyboard, its
// open sheets over it. Nothing happens when `closing` does not have the
// keyboard, or `next` is gone or hidden by then.
void handKeyboardOnClose(QWidget* closing, QWidget* next);

}  // namespace tamrel::app::ui
