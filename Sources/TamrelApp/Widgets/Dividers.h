#pragma once
// The lines that part a window's regions: a sunken divider between the
// sections of a sheet, and a one-pixel hairline in the window's mid colour
// between bars and columns.

#include <Qt>

class QFrame;
class QWidget;

namespace tamrel::app::ui {

// A sunken line across (Qt::Horizontal) or down (Qt::Vertical) its place.
QFrame* divider(Qt::Orientation orientation, QWidget* parent);
// A plain line one pixel thick, drawn in the palette's mid colour.
QFrame* hairline(Qt::Orientation orientation, QWidget* parent);

}  // namespace tamrel::app::ui
