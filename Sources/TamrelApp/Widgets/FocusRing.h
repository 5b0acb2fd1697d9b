#pragma once
// The mark around the control that has the keyboard: a ring two pixels wide
// just inside the control's edge, in the palette's highlight moved until it
// stands at least 3:1 against the window, fields, lists and buttons
// (ui::focusMarkColor). It is drawn over the control by a small transparent
// widget, so every control gets it alike, lists without a frame and text
// fields included; the application's style installs it (ApplicationStyle).
//
// As on the desktop, the mark shows while the keyboard is in use: after the
// focus came by Tab, a shortcut or any key, and also when a sheet or a
// window gives the focus back; a click hides it until the next key.

#include <QPalette>
#include <QRect>

class QPainter;
class QWidget;

namespace tamrel::app::ui {

// How far from a control's edge the ring reaches: texts inside a control
// that the ring goes round (a scrolling area's content, a button's labels)
// keep at least this far from its edge.
inline constexpr int focusMarkRoom = 4;

// A widget with this property set to true draws its own mark (a switch's
// segment, whose fill is the accent colour), and gets no ring over it.
inline constexpr char kDrawsOwnFocusMark[] = "drawsOwnFocusMark";

// Whether `widget` has the keyboard and shows it now.
bool showsFocusMark(const QWidget* widget);

// The control whose mark shows for the focus on `focused`: the widget whose
// focus proxy it is where it is that widget's only part taking the keyboard
// (an editable combo box for its text field, but not a button box for its
// default button), else itself; null for a window itself or a popup's
// content.
QWidget* focusMarkTarget(QWidget* focused);

// The part of `widget` on screen, in its own coordinates: its rectangle cut
// by every widget around it up to its window (a scrolled area's viewport).
// The ring goes round this part.
QRect shownRect(const QWidget* widget);

// Draws the ring inside `rect`.
void paintFocusMark(QPainter& painter, const QRect& rect, const QPalette& palette);

// Starts and stops marking the focus in the whole application (idempotent).
void installFocusMarks();
void removeFocusMarks();

}  // namespace tamrel::app::ui
