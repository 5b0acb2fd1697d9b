#include "Widgets/ApplicationStyle.h"

#include "Widgets/DeferredIconEngine.h"

#include <QPointer>
#include <QStyleFactory>
#include <QStyleOption>
#include <QWidget>

namespace tamrel::app::ui {

ApplicationStyle::ApplicationStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

QIcon ApplicationStyle::standardIcon(StandardPixmap icon, const QStyleOption* option, const QWidget* widget) const {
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

}  // namespace tamrel::app::ui
