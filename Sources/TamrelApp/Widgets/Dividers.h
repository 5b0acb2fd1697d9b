#pragma once
// The lines that part a window's regions: a sunken divider between the
// sections of a sheet, a one-pixel hairline in the window's mid colour
// between bars and columns, and the edge around a sheet.

#include <Qt>

class QColor;
class QFrame;
class QPalette;
class QWidget;

namespace tamrel::app::ui {

// A sunken line across (Qt::Horizontal) or down (Qt::Vertical) its place.
QFrame* divider(Qt::Orientation orientation, QWidget* parent);
// A plain line one pixel thick, drawn in the palette's mid colour.
QFrame* hairline(Qt::Orientation orientation, QWidget* parent);

// Draws a one-pixel edge around a sheet, over its children, so that the
// sheet stands apart from the window under it where no window manager
// frames it (both are drawn in the same window colour). The colour of the
// edge for a palette: darker than a light window, lighter than a dark one.
void addSheetEdge(QWidget* sheet);
QColor sheetEdgeColor(const QPalette& palette);

}  // namespace tamrel::app::ui
