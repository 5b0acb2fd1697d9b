#pragma once
// Tones and text styles: the few colours and fonts every view speaks in.
// A tone is set on a widget's foreground and recorded as property("tone")
// ("secondary", "red", ...); a text style as property("textStyle").

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>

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

}  // namespace tamrel::app::ui
