#include "Widgets/Tones.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QFontDatabase>
#include <QPointer>
#include <QVariant>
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

namespace {

// The palette a widget would have without its tone: its parent's, or the
// application's for a window.
QPalette untonedPalette(const QWidget* widget) {
    if (widget->parentWidget() && !widget->isWindow()) return widget->parentWidget()->palette();
    return QApplication::palette(widget);
}

void applyTone(QWidget* widget, Tone tone) {
    const QPalette untoned = untonedPalette(widget);
    const QColor color = toneColor(tone, untoned);
    // A button that cannot be pressed looks so whatever its tone (a red
    // "Clear History" drawn red while disabled reads as a button to press).
    // The primary tone is the text colour, which a disabled button keeps:
    // the context bar's open collection is no link, but reads as text.
    const bool disabledLooksDisabled = qobject_cast<QAbstractButton*>(widget) && tone != Tone::Primary;
    QPalette palette = widget->palette();
    const auto roles = {QPalette::WindowText, QPalette::Text, QPalette::ButtonText};
    const auto disabledColor = [&](QPalette::ColorRole role) {
        return disabledLooksDisabled ? untoned.color(QPalette::Disabled, role) : color;
    };
    bool same = true;
    for (const auto role : roles) {
        same = same && palette.isBrushSet(QPalette::Active, role) && palette.color(role) == color &&
               palette.color(QPalette::Disabled, role) == disabledColor(role);
    }
    if (same) return;
    for (const auto role : roles) {
        palette.setColor(role, color);
        palette.setColor(QPalette::Disabled, role, disabledColor(role));
    }
    widget->setPalette(palette);
}

// Keeps a widget's tone in step with the palette around it, so a tone set
// under the light palette turns into its dark variant when the window's
// appearance changes, and the secondary tone follows the new placeholder
// colour.
class ToneKeeper : public QObject {
public:
    ToneKeeper(QWidget* widget, Tone tone) : QObject(widget), widget_(widget), tone_(tone) {
        setObjectName(QStringLiteral("tamrel-tone-keeper"));
        widget->installEventFilter(this);
    }
    void setTone(Tone tone) { tone_ = tone; }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == widget_ && (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange)) {
            applyTone(widget_, tone_);
        }
        return false;
    }

private:
    QWidget* widget_;
    Tone tone_;
};

// Every colour role set, so that the palette survives the style sheet's
// polish (which resolves unset roles against the application's palette).
QPalette everyRoleSet(QPalette palette) {
    palette.setResolveMask(~QPalette::ResolveMask(0));
    return palette;
}

// Gives the widgets inside `widget` its palette, top down; a toned widget
// takes its tone again over it.
void givePaletteToChildren(QWidget* widget) {
    for (QObject* object : widget->children()) {
        auto* child = qobject_cast<QWidget*>(object);
        if (!child || child->isWindow()) continue;
        child->setPalette(everyRoleSet(widget->palette()));
        givePaletteToChildren(child);
    }
}

class PaletteSheetKeeper : public QObject {
public:
    PaletteSheetKeeper(QWidget* widget, std::function<QString(const QPalette&)> sheet)
        : QObject(widget), widget_(widget), sheet_(std::move(sheet)) {
        setObjectName(QStringLiteral("tamrel-palette-sheet-keeper"));
        widget->installEventFilter(this);
        watchParent();
    }

    void setSheet(std::function<QString(const QPalette&)> sheet) {
        sheet_ = std::move(sheet);
        applied_ = false;
    }

    void apply() {
        if (applying_) return;
        const QPalette around = untonedPalette(widget_);
        const QString sheet = sheet_(around);
        if (applied_ && around == around_ && sheet == widget_->styleSheet()) return;
        applying_ = true;
        applied_ = true;
        around_ = around;
        // Without its sheet the widget is polished afresh when the sheet
        // comes back, over the palette given in between, and keeps the
        // colours the sheet names.
        widget_->setStyleSheet(QString());
        widget_->setPalette(everyRoleSet(around));
        givePaletteToChildren(widget_);
        widget_->setStyleSheet(sheet);
        applying_ = false;
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == parent_ && event->type() == QEvent::PaletteChange) {
            apply();
        } else if (watched == widget_) {
            switch (event->type()) {
            case QEvent::ParentChange:
                watchParent();
                applied_ = false;
                apply();
                break;
            case QEvent::ApplicationPaletteChange:
                // The window around takes the new palette first.
                QMetaObject::invokeMethod(this, [this] { apply(); }, Qt::QueuedConnection);
                break;
            case QEvent::ChildPolished:
                // A widget added inside later was polished over the
                // application's palette.
                if (auto* child = qobject_cast<QWidget*>(static_cast<QChildEvent*>(event)->child());
                    child && !child->isWindow() && !applying_) {
                    child->setPalette(everyRoleSet(widget_->palette()));
                    givePaletteToChildren(child);
                }
                break;
            default: break;
            }
        }
        return false;
    }

private:
    void watchParent() {
        if (parent_) parent_->removeEventFilter(this);
        parent_ = widget_->isWindow() ? nullptr : widget_->parentWidget();
        if (parent_) parent_->installEventFilter(this);
    }

    QWidget* widget_;
    QPointer<QWidget> parent_;
    std::function<QString(const QPalette&)> sheet_;
    QPalette around_;
    bool applied_ = false;
    bool applying_ = false;
};

class PaletteWatcher : public QObject {
public:
    PaletteWatcher(QWidget* widget, std::function<void()> action) : QObject(widget), action_(std::move(action)) {
        widget->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::PaletteChange) action_();
        return false;
    }

private:
    std::function<void()> action_;
};

}  // namespace

void whenPaletteChanges(QWidget* widget, std::function<void()> action) { new PaletteWatcher(widget, std::move(action)); }

void setStyleSheetFollowingPalette(QWidget* widget, const QString& sheet) {
    setStyleSheetFollowingPalette(widget, [sheet](const QPalette&) { return sheet; });
}

void setStyleSheetFollowingPalette(QWidget* widget, std::function<QString(const QPalette&)> sheet) {
    auto* keeper = static_cast<PaletteSheetKeeper*>(
        widget->findChild<QObject*>(QStringLiteral("tamrel-palette-sheet-keeper"), Qt::FindDirectChildrenOnly));
    if (keeper) {
        keeper->setSheet(std::move(sheet));
    } else {
        keeper = new PaletteSheetKeeper(widget, std::move(sheet));
    }
    keeper->apply();
}

void setTone(QWidget* widget, Tone tone) {
    widget->setProperty("tone", toneName(tone));
    if (auto* found = widget->findChild<QObject*>(QStringLiteral("tamrel-tone-keeper"), Qt::FindDirectChildrenOnly)) {
        static_cast<ToneKeeper*>(found)->setTone(tone);
    } else {
        new ToneKeeper(widget, tone);
    }
    applyTone(widget, tone);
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
    // Styles derive from the font the widget had before its first style, so
    // setting a style again (or another one) never compounds the sizes.
    QVariant base = widget->property("textStyleBaseFont");
    if (!base.isValid()) {
        base = widget->font();
        widget->setProperty("textStyleBaseFont", base);
    }
    widget->setFont(textStyleFont(style, base.value<QFont>()));
    widget->setProperty("textStyle", textStyleName(style));
}

}  // namespace tamrel::app::ui
