#include "Widgets/ApplicationStyle.h"

#include "Widgets/Contrast.h"
#include "Widgets/DeferredIconEngine.h"
#include "Widgets/FocusRing.h"

#include <QPainter>
#include <QPalette>
#include <QPointer>
#include <QStyleFactory>
#include <QStyleOption>
#include <QWidget>

#include <algorithm>
#include <vector>

namespace tamrel::app::ui {

// The palettes drawn so far, one per set of colours: the first instance seen
// with those colours. A few dozen at most (light and dark, each tone).
class ApplicationStyle::SharedPalettes {
public:
    // Whether `palette` is one of the shared instances already.
    bool isShared(const QPalette& palette) const {
        return std::any_of(palettes_.begin(), palettes_.end(),
                           [&palette](const QPalette& shared) { return palette.isCopyOf(shared); });
    }

    // The shared instance with the colours of `palette`, in its colour group.
    QPalette shared(const QPalette& palette) {
        auto found = std::find(palettes_.begin(), palettes_.end(), palette);
        if (found == palettes_.end()) {
            // A bound in case colours keep changing (an animation, say):
            // the oldest goes first.
            if (palettes_.size() >= kMostPalettes) palettes_.erase(palettes_.begin());
            found = palettes_.insert(palettes_.end(), palette);
        }
        QPalette result = *found;
        result.setCurrentColorGroup(palette.currentColorGroup());
        return result;
    }

private:
    static constexpr std::size_t kMostPalettes = 64;
    std::vector<QPalette> palettes_;
};

ApplicationStyle::ApplicationStyle()
    : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))), palettes_(std::make_unique<SharedPalettes>()) {}

ApplicationStyle::~ApplicationStyle() = default;

void ApplicationStyle::polish(QApplication* application) {
    QProxyStyle::polish(application);
    installFocusMarks();
}

void ApplicationStyle::unpolish(QApplication* application) {
    removeFocusMarks();
    QProxyStyle::unpolish(application);
}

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

template <typename Draw>
void ApplicationStyle::drawWithSharedPalette(const QStyleOption* option, Draw draw) const {
    if (option == nullptr || palettes_->isShared(option->palette)) {
        draw(option);
        return;
    }
    const auto withShared = [this, &draw](auto copy) {
        copy.palette = palettes_->shared(copy.palette);
        draw(&copy);
    };
    if (const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option)) return withShared(*button);
    if (const auto* tool = qstyleoption_cast<const QStyleOptionToolButton*>(option)) return withShared(*tool);
    if (const auto* combo = qstyleoption_cast<const QStyleOptionComboBox*>(option)) return withShared(*combo);
    if (const auto* spin = qstyleoption_cast<const QStyleOptionSpinBox*>(option)) return withShared(*spin);
    if (const auto* slider = qstyleoption_cast<const QStyleOptionSlider*>(option)) return withShared(*slider);
    // A later version first: a copy of the earlier one would lose its fields.
    if (const auto* header = qstyleoption_cast<const QStyleOptionHeaderV2*>(option)) return withShared(*header);
    if (const auto* header = qstyleoption_cast<const QStyleOptionHeader*>(option)) return withShared(*header);
    if (const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option)) return withShared(*frame);
    if (const auto* progress = qstyleoption_cast<const QStyleOptionProgressBar*>(option)) return withShared(*progress);
    if (option->type == QStyleOption::SO_Default) return withShared(QStyleOption(*option));
    // Any other kind is drawn as it comes.
    draw(option);
}

void ApplicationStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                                   const QWidget* widget) const {
    drawWithSharedPalette(
        option, [&](const QStyleOption* shared) { QProxyStyle::drawControl(element, shared, painter, widget); });
}

void ApplicationStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                                          const QWidget* widget) const {
    drawWithSharedPalette(option, [&](const QStyleOption* shared) {
        QProxyStyle::drawComplexControl(control, static_cast<const QStyleOptionComplex*>(shared), painter, widget);
    });
}

void ApplicationStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                     const QWidget* widget) const {
    drawWithSharedPalette(option,
                          [&](const QStyleOption* shared) { drawOwnPrimitive(element, shared, painter, widget); });
}

void ApplicationStyle::drawOwnPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                        const QWidget* widget) const {
    const auto* item = qstyleoption_cast<const QStyleOptionViewItem*>(option);
    if (element == PE_PanelItemViewItem && item && (option->state & State_Selected) &&
        (option->state & State_Enabled)) {
        // A selected row in one flat colour that stands out from the rows
        // and under its text (selectionFillColor): Fusion lightens the
        // palette's highlight at the top, and the text read less there.
        QPalette palette = option->palette;
        palette.setCurrentColorGroup((option->state & State_Active) ? QPalette::Active : QPalette::Inactive);
        const QColor fill = selectionFillColor(palette);
        if (item->showDecorationSelected) {
            painter->fillRect(option->rect, fill);
            return;
        }
        if (item->backgroundBrush.style() != Qt::NoBrush) painter->fillRect(option->rect, item->backgroundBrush);
        painter->fillRect(subElementRect(SE_ItemViewItemText, option, widget), fill);
        return;
    }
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
