#pragma once
// Tones and text styles: the few colours and fonts every view speaks in.
// A tone is set on a widget's foreground and recorded as property("tone")
// ("secondary", "red", ...); a text style as property("textStyle").

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>

#include <functional>

class QWidget;

namespace tamrel::app::ui {

enum class Tone { Primary, Secondary, Red, Orange, Green, Blue, Purple, Yellow, Accent };
enum class TextStyle { Body, Callout, Caption, Headline, Title, Monospaced };

QString toneName(Tone tone);
QColor toneColor(Tone tone, const QPalette& palette);
void setTone(QWidget* widget, Tone tone);

QString textStyleName(TextStyle style);
QFont textStyleFont(TextStyle style, const QFont& base);
void setTextStyle(QWidget* widget, TextStyle style);

// Calls `action` whenever the widget's palette changes (a new appearance),
// for colours a widget keeps outside its palette (item foregrounds, text
// formats).
void whenPaletteChanges(QWidget* widget, std::function<void()> action);

// Sets a style sheet on a widget that keeps the palette of the widget
// around it. Qt gives a widget with a style sheet, and the widgets inside it,
// the application's palette and leaves them out when their window's palette
// changes, so in the dark appearance they kept light colours (black text on
// the dark sidebar). Here the widget and everything inside it take the
// palette around it, and take it again whenever it changes; tones stay.
void setStyleSheetFollowingPalette(QWidget* widget, const QString& sheet);
// The same for a sheet that names colours of the palette (a tinted badge):
// it is built from the palette around the widget, and built again when that
// palette changes.
void setStyleSheetFollowingPalette(QWidget* widget, std::function<QString(const QPalette&)> sheet);

}  // namespace tamrel::app::ui
