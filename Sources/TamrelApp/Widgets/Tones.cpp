#include "Widgets/Tones.h"

#include <QFontDatabase>
#include <QWidget>

namespace tamrel::app::ui {

QString toneName(Tone tone) {
    switch (tone) {
    case Tone::Primary: return "primary";
    case Tone::Secondary: return "secondary";
    case Tone::Red: return "red";
    case Tone::Orange: return "orange";
    case Tone::Green: return "green";
    case Tone::Blue: return "blue";
    case Tone::Purple: return "purple";
    case Tone::Yellow: return "yellow";
    case Tone::Accent: return "accent";
    }
    return "primary";
}

QColor toneColor(Tone tone, const QPalette& palette) {
    const bool dark = palette.color(QPalette::Window).lightness() < 128;
    switch (tone) {
    case Tone::Primary: return palette.color(QPalette::WindowText);
    case Tone::Secondary: return palette.color(QPalette::PlaceholderText);
    case Tone::Red: return dark ? QColor(255, 105, 97) : QColor(215, 0, 21);
    case Tone::Orange: return dark ? QColor(255, 179, 64) : QColor(201, 52, 0);
    case Tone::Green: return dark ? QColor(48, 219, 91) : QColor(36, 138, 61);
    case Tone::Blue: return dark ? QColor(64, 156, 255) : QColor(0, 64, 221);
    case Tone::Purple: return dark ? QColor(218, 143, 255) : QColor(137, 68, 171);
    case Tone::Yellow: return dark ? QColor(255, 212, 38) : QColor(178, 80, 0);
    case Tone::Accent: return palette.color(QPalette::Highlight);
    }
    return palette.color(QPalette::WindowText);
}

void setTone(QWidget* widget, Tone tone) {
    QPalette palette = widget->palette();
    const QColor color = toneColor(tone, palette);
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    palette.setColor(QPalette::ButtonText, color);
    widget->setPalette(palette);
    widget->setProperty("tone", toneName(tone));
}

QString textStyleName(TextStyle style) {
    switch (style) {
    case TextStyle::Body: return "body";
    case TextStyle::Callout: return "callout";
    case TextStyle::Caption: return "caption";
    case TextStyle::Headline: return "headline";
    case TextStyle::Title: return "title";
    case TextStyle::Monospaced: return "monospaced";
    }
    return "body";
}

QFont textStyleFont(TextStyle style, const QFont& base) {
    QFont font = base;
    const qreal size = base.pointSizeF() > 0 ? base.pointSizeF() : 10.0;
    switch (style) {
    case TextStyle::Body: break;
    case TextStyle::Callout: font.setPointSizeF(size * 0.95); break;
    case TextStyle::Caption: font.setPointSizeF(size * 0.85); break;
    case TextStyle::Headline: font.setBold(true); break;
    case TextStyle::Title:
        font.setPointSizeF(size * 1.45);
        font.setBold(true);
        break;
    case TextStyle::Monospaced: {
        QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        fixed.setPointSizeF(size);
        return fixed;
    }
    }
    return font;
}

void setTextStyle(QWidget* widget, TextStyle style) {
    widget->setFont(textStyleFont(style, widget->font()));
    widget->setProperty("textStyle", textStyleName(style));
}

}  // namespace tamrel::app::ui
