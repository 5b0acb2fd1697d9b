#pragma once
// Contrast between colours, as the accessibility guidelines measure it, and
// colours moved just far enough to reach a contrast: what the switches and
// the focus marks are drawn in, under any palette (light, dark, the
// desktop's).

#include <QColor>
#include <QPalette>

#include <vector>

namespace tamrel::app::ui {

// The relative luminance of an sRGB colour, 0 (black) to 1 (white); alpha is
// not counted.
double relativeLuminance(const QColor& color);
// (lighter + 0.05) / (darker + 0.05): 1 for equal colours, 21 for black on
// white.
double contrastRatio(const QColor& first, const QColor& second);

// `color` moved toward `end` by `amount` (0 to 1), channel by channel.
QColor mixed(const QColor& color, const QColor& end, double amount);

struct ContrastNeed {
    QColor against;
    double minimum = 1;
};

// `color` itself when it meets every need, else the colour nearest to it,
// on its way to black or to white, that does; failing both, the end (black
// or white) that comes closest.
QColor withContrast(const QColor& color, const std::vector<ContrastNeed>& needs);

// The colour of the mark around the control that has the keyboard: the
// palette's highlight, moved until it stands at least 3.4:1 against the
// window, a field, a list's alternate rows and a button's face (as Fusion
// draws it, lighter than the palette's button colour).
QColor focusMarkColor(const QPalette& palette);

// The fill of a list's selected rows (the application's style draws every
// list's so): the palette's highlight,
// moved until its text (the highlighted text) stands at least 4.5:1 on it,
// with room for anti-aliased strokes, and it stands at least 3:1 against the
// list's rows.
QColor selectionFillColor(const QPalette& palette);

}  // namespace tamrel::app::ui
