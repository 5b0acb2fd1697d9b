#pragma once
// Symbols: the views name their icons by symbol ("exclamationmark.triangle.fill",
// "sidebar.right", ...). This registry maps each name to an icon of the
// freedesktop icon theme and records the name on the widget as
// property("symbol"), so tests check names rather than pixels.

#include <QIcon>
#include <QPalette>
#include <QString>
#include <QStringList>

class QAbstractButton;
class QAction;
class QLabel;
class QPainter;
class QRect;
class QColor;

namespace tamrel::app::ui {

// The freedesktop icon name for a symbol; empty when none is registered.
QString themeIconName(const QString& symbol);
// Every symbol name the registry knows.
QStringList registeredSymbols();
// The theme icon for a symbol (a null icon when none is registered). It is
// looked up in the theme when first drawn, measured or asked whether it is
// null, so a control that is never shown never loads it. Qt's icon loader is
// not made for two threads: symbols are looked up and drawn on the GUI
// thread only.
QIcon symbolIcon(const QString& symbol);

// Draws a symbol in one colour, its shape taken from the icon's alpha. A row
// drawn as selected gives its symbols the row's text colour, as it does its
// texts, so a red or blue symbol never sits unseen on the selection.
void paintSymbolInColor(QPainter* painter, const QIcon& icon, const QRect& rect, const QColor& color);

// Set the icon and property("symbol") on a widget or action.
void setSymbol(QAbstractButton* button, const QString& symbol);
void setSymbol(QAction* action, const QString& symbol);
// A label shows the icon as a pixmap of the given size (device-independent
// pixels), drawn when the label is polished (before it is first laid out or
// shown), or at once on a label already polished.
void setSymbol(QLabel* label, const QString& symbol, int size = 16);

// Outside a desktop session Qt's icon theme is the bare "hicolor": pick Breeze
// then, in the variant that reads on the application's palette. Called once
// by the application and the test fixtures.
void installIconTheme();
// The icon theme whose symbols read on a palette: the dark variant of the
// theme (light strokes, Breeze's "breeze-dark") on a dark window, the light
// one on a light window. A theme without such a variant is kept.
QString iconThemeForPalette(const QPalette& palette);
// Switches the icon theme to iconThemeForPalette(palette). Buttons and
// actions draw their symbols from the new theme; labels showing a symbol are
// drawn anew.
void followPaletteWithIcons(const QPalette& palette);

}  // namespace tamrel::app::ui
