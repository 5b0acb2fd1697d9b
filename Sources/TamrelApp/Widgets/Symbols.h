#pragma once
// Symbols: the views name their icons by symbol ("exclamationmark.triangle.fill",
// "sidebar.right", ...). This registry maps each name to an icon of the
// freedesktop icon theme and records the name on the widget as
// property("symbol"), so tests check names rather than pixels.

#include <QIcon>
#include <QString>
#include <QStringList>

class QAbstractButton;
class QAction;
class QLabel;

namespace tamrel::app::ui {

// The freedesktop icon name for a symbol; empty when none is registered.
QString themeIconName(const QString& symbol);
// Every symbol name the registry knows.
QStringList registeredSymbols();
// The theme icon for a symbol (a null icon when none is registered).
QIcon symbolIcon(const QString& symbol);

// Set the icon and property("symbol") on a widget or action.
void setSymbol(QAbstractButton* button, const QString& symbol);
void setSymbol(QAction* action, const QString& symbol);
// A label shows the icon as a pixmap of the given size (device-independent pixels).
void setSymbol(QLabel* label, const QString& symbol, int size = 16);

// Outside a desktop session Qt's icon theme is the bare "hicolor": pick Breeze
// then. Called once by the application and the test fixtures.
void installIconTheme();

}  // namespace tamrel::app::ui
