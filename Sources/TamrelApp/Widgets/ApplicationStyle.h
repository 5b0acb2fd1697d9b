#pragma once
// The application's widget style: Fusion everywhere, so the light and dark
// palettes look alike on every desktop, and the application's own widgets,
// menus, message boxes and file choosers all look the same.

#include <QProxyStyle>

#include <memory>

namespace tamrel::app::ui {

// Fusion, except that the icons of a tool bar's extension button (shown only
// when the bar runs out of room) are made when first drawn. Qt makes them for
// every tool bar as it is built, and the bitmap behind them loads every
// image-format plugin on the system while the first window is being built.
// The icons drawn are Fusion's own. A text field's clear button shows the
// icon theme's symbol, which follows the palette (Fusion's is a dark picture
// that vanishes on a dark palette).
//
// Fusion keeps what it draws of buttons, combo boxes, spin boxes, sliders
// and arrows in Qt's pixmap cache, under keys that name the palette's
// instance rather than its colours. A widget with a palette of its own (a
// toned button, a child of a styled card) has an instance no other widget
// shares, made anew with each sheet: every sheet opened put new images in
// the cache that no later drawing found again, until the cache's limit. So
// each option is drawn with the palette first seen with the same colours,
// and equal colours draw from the same images.
//
// The control that has the keyboard is marked by a ring of its own
// (Widgets/FocusRing.h), in every window, while the application has this
// style.
class ApplicationStyle final : public QProxyStyle {
public:
    ApplicationStyle();
    ~ApplicationStyle() override;

    void polish(QApplication* application) override;
    void unpolish(QApplication* application) override;
    using QProxyStyle::polish;
    using QProxyStyle::unpolish;

    QIcon standardIcon(StandardPixmap icon, const QStyleOption* option = nullptr,
                       const QWidget* widget = nullptr) const override;
    // Fusion outlines a text field in a shade darker than the window, which
    // does not show on a dark palette (a field on a dark card had no frame at
    // all): there the outline is drawn lighter than the field instead.
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget = nullptr) const override;

private:
    class SharedPalettes;
    // Calls `draw` with `option`, or with a copy of it whose palette is the
    // shared one of its colours.
    template <typename Draw>
    void drawWithSharedPalette(const QStyleOption* option, Draw draw) const;
    void drawOwnPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                          const QWidget* widget) const;

    std::unique_ptr<SharedPalettes> palettes_;
};

}  // namespace tamrel::app::ui
