#include "Widgets/ApplicationStyle.h"

#include "Widgets/DeferredIconEngine.h"

#include <QPainter>
#include <QPointer>
#include <QStyleFactory>
#include <QStyleOption>
#include <QWidget>

namespace tamrel::app::ui {

ApplicationStyle::ApplicationStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

QIcon ApplicationStyle::standardIcon(StandardPixmap icon, const QStyleOption* option, const QWidget* widget) const {
    if (icon == SP_LineEditClearButton) {
        // The theme's symbol, pointing into the text, which follows the
        // palette as the other symbols do; Fusion's own is a dark picture.
        const bool rightToLeft = widget ? widget->layoutDirection() == Qt::RightToLeft
                                        : option != nullptr && option->direction == Qt::RightToLeft;
        const QString name =
            rightToLeft ? QStringLiteral("edit-clear-locationbar-ltr") : QStringLiteral("edit-clear-locationbar-rtl");
        return QIcon(new DeferredIconEngine([style = QPointer<QStyle>(baseStyle()), name] {
            if (QIcon::hasThemeIcon(name)) return QIcon::fromTheme(name);
            return style ? style->standardIcon(SP_LineEditClearButton) : QIcon();
        }));
    }
    if (icon != SP_ToolBarHorizontalExtensionButton && icon != SP_ToolBarVerticalExtensionButton) {
        return QProxyStyle::standardIcon(icon, option, widget);
    }
    // Fusion reads the layout direction off the option; the widget may be
    // gone by the time the icon is drawn.
    QStyleOption kept;
    if (option) kept = *option;
    kept.styleObject = nullptr;
    return QIcon(new DeferredIconEngine(
        [style = QPointer<QStyle>(baseStyle()), icon, kept, hasOption = option != nullptr,
         widget = QPointer<const QWidget>(widget)] {
            return style ? style->standardIcon(icon, hasOption ? &kept : nullptr, widget) : QIcon();
        }));
}

void ApplicationStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                     const QWidget* widget) const {
    const bool dark = option && option->palette.color(QPalette::Window).lightness() < 128;
    if (element != PE_FrameLineEdit || !dark) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    // Fusion's own shape, in a colour between the field and its text.
    const QPalette& palette = option->palette;
    const QColor base = palette.color(QPalette::Base);
    const QColor text = palette.color(QPalette::Text);
    const auto mix = [](int from, int to) { return from + (to - from) * 3 / 10; };
    const QColor outline(mix(base.red(), text.red()), mix(base.green(), text.green()), mix(base.blue(), text.blue()));
    const bool focused = option->state & State_HasFocus;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->translate(0.5, 0.5);
    painter->setPen(focused ? palette.color(QPalette::Highlight) : outline);
    painter->setBrush(Qt::NoBrush);
    painter->drawRoundedRect(QRectF(option->rect).adjusted(0, 0, -1, -1), 2, 2);
    painter->restore();
}

}  // namespace tamrel::app::ui
