/*
 * Switches the application between a fixed light palette, a fixed dark one and the platform's own.
 * The appearance text is first mapped to a scheme, where no scheme means following the platform.
 * The scheme's palette then goes to the application and separately to the tooltips, and the icons
 * are refreshed last, from whatever palette is in force by then.
 */
#include "Widgets/Appearance.h"

#include "Widgets/Symbols.h"

#include <QApplication>
#include <QStyle>
#include <QStyleFactory>
#include <QToolTip>

namespace tamrel::app {

namespace {

// Delivers just the palette events, for all receivers, before returning; other posted events stay
// queued.
void setApplicationPalette(const QPalette& palette) {
    QApplication::setPalette(palette);
    // Windows learn of it from a posted event: every window changes now,
    // together with the symbols.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::ApplicationPaletteChange);
}

}  // namespace

// Case-sensitive: "Dark" gives dark, while "dark" or an empty text gives no scheme.
std::optional<ColorScheme> colorScheme(const std::string& appearance) {
    if (appearance == "Light") return ColorScheme::light;
    if (appearance == "Dark") return ColorScheme::dark;
    return std::nullopt;
}

// Each palette is built on the first request for its scheme and then kept; callers get a copy.
QPalette schemePalette(ColorScheme scheme) {
    if (scheme == ColorScheme::light) {
        static const QPalette light = [] {
            // The factory hands over ownership and returns null for a style it cannot create. The
            // fallback then derives a whole palette from one light gray.
            std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
            return fusion ? fusion->standardPalette() : QPalette(QColor(0xef, 0xef, 0xef));
        }();
        return light;
    }
    static const QPalette dark = [] {
        const QColor window(0x2b, 0x2b, 0x2d);
        const QColor base(0x1f, 0x1f, 0x21);
        const QColor alternate(0x27, 0x27, 0x29);
        const QColor text(0xe8, 0xe8, 0xea);
        const QColor disabledText(0x80, 0x80, 0x84);
        const QColor button(0x35, 0x35, 0x38);
        const QColor highlight(0x2f, 0x6f, 0xd6);
        QPalette palette;
        palette.setColor(QPalette::Window, window);
        palette.setColor(QPalette::WindowText, text);
        palette.setColor(QPalette::Base, base);
        palette.setColor(QPalette::AlternateBase, alternate);
        palette.setColor(QPalette::ToolTipBase, window);
        palette.setColor(QPalette::ToolTipText, text);
        palette.setColor(QPalette::PlaceholderText, disabledText);
        palette.setColor(QPalette::Text, text);
        palette.setColor(QPalette::Button, button);
        palette.setColor(QPalette::ButtonText, text);
        palette.setColor(QPalette::BrightText, QColor(0xff, 0x6b, 0x6b));
        // The bevel shades are scaled from the button color, whose brightest channel is 56: about
        // 84 for Light, 70 for Midlight, 45 for Mid and 32 for Dark.
        palette.setColor(QPalette::Light, button.lighter(150));
        palette.setColor(QPalette::Midlight, button.lighter(125));
        palette.setColor(QPalette::Mid, button.darker(125));
        palette.setColor(QPalette::Dark, button.darker(175));
        palette.setColor(QPalette::Shadow, QColor(0x0a, 0x0a, 0x0a));
        palette.setColor(QPalette::Highlight, highlight);
        palette.setColor(QPalette::HighlightedText, QColor(Qt::white));
        palette.setColor(QPalette::Link, QColor(0x6c, 0xa8, 0xff));
        palette.setColor(QPalette::LinkVisited, QColor(0xb4, 0x8c, 0xff));
        // The calls above named no color group and so filled the disabled group too. These
        // overrides must come after them, or disabled text would look enabled.
        for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
            palette.setColor(QPalette::Disabled, role, disabledText);
        }
        palette.setColor(QPalette::Disabled, QPalette::Highlight, button);
        return palette;
    }();
    return dark;
}

void applyAppearance(const std::string& appearance) {
    const auto scheme = colorScheme(appearance);
    if (scheme) {
        const QPalette palette = schemePalette(*scheme);
        // An unchanged palette is not set again, which spares the windows a change event. The
        // attribute tells whether the application set a palette itself: a platform palette that
        // happens to be equal must still be set, or it would keep following the desktop.
        if (QApplication::palette() != palette || !QCoreApplication::testAttribute(Qt::AA_SetPalette)) {
            setApplicationPalette(palette);
        }
        // Tooltips keep a palette of their own.
        if (QToolTip::palette() != palette) QToolTip::setPalette(palette);
    } else if (QCoreApplication::testAttribute(Qt::AA_SetPalette)) {
        // A palette with no role set gives every role back to the platform,
        // which the application and its tooltips then follow as the desktop
        // changes; a copy of the platform's palette would stay as it was.
        setApplicationPalette(QPalette());
        QToolTip::setPalette(QPalette());
    }
    // Runs on every path, even when no palette changed, and reads the palette back because without
    // a scheme the platform decides it.
    ui::followPaletteWithIcons(QApplication::palette());
}

}  // namespace tamrel::app
