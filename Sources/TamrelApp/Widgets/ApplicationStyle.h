#pragma once
// The application's widget style: Fusion everywhere, so the light and dark
// palettes look alike on every desktop, and the application's own widgets,
// menus, message boxes and file choosers all look the same.

#include <QProxyStyle>

namespace tamrel::app::ui {

// Fusion, except that the icons of a tool bar's extension button (shown only
// when the bar runs out of room) are made when first drawn. Qt makes them for
// every tool bar as it is built, and the bitmap behind them loads every
// image-format plugin on the system while the first window is being built.
// The icons drawn are Fusion's own. A text field's clear button shows the
// icon theme's symbol, which follows the palette (Fusion's is a dark picture
// that vanishes on a dark palette).
class ApplicationStyle final : public QProxyStyle {
public:
    ApplicationStyle();

    QIcon standardIcon(StandardPixmap icon, const QStyleOption* option = nullptr,
                       const QWidget* widget = nullptr) const override;
    // Fusion outlines a text field in a shade darker than the window, which
    // does not show on a dark palette (a field on a dark card had no frame at
    // all): there the outline is drawn lighter than the field instead.
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
};

}  // namespace tamrel::app::ui
