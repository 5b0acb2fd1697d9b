#include "Widgets/FocusRing.h"

#include "Widgets/Contrast.h"

#include <QApplication>
#include <QChildEvent>
#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QWidget>

#include <algorithm>

namespace tamrel::app::ui {

namespace {

constexpr double kRingWidth = 2;
// The ring starts one pixel inside the control's edge, so the control's own
// outline stays and the ring lies on its face.
constexpr double kRingInset = 1;

// Drawn over the control it marks, as its last child: takes no clicks and no
// keys, and follows the control's size.
class FocusRingOverlay : public QWidget {
public:
    FocusRingOverlay() {
        setObjectName(QStringLiteral("focus-ring"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoChildEventsForParent);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
    }

    void mark(QWidget* target) {
        if (parentWidget() != target) {
            if (parentWidget()) parentWidget()->removeEventFilter(this);
            setParent(target);
            target->installEventFilter(this);
        }
        setGeometry(target->rect());
        raise();
        show();
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        paintFocusMark(painter, rect(), palette());
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == parentWidget()) {
            if (event->type() == QEvent::Resize) {
                setGeometry(parentWidget()->rect());
            } else if (event->type() == QEvent::ChildAdded &&
                       static_cast<QChildEvent*>(event)->child() != this) {
                // A child added later would stack over the ring.
                QMetaObject::invokeMethod(this, &QWidget::raise, Qt::QueuedConnection);
            }
        }
        return false;
    }
};

// Follows the focus and the keyboard in the whole application.
class FocusMarks : public QObject {
public:
    static FocusMarks* instance;

    FocusMarks() : QObject(qApp) { qApp->installEventFilter(this); }
    ~FocusMarks() override {
        if (instance == this) instance = nullptr;
        delete overlay_.data();
    }

    bool keyboardInUse() const { return keyboardInUse_; }

    bool eventFilter(QObject*, QEvent* event) override {
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::ShortcutOverride: {
            const int key = static_cast<QKeyEvent*>(event)->key();
            const bool modifierAlone = key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt ||
                                       key == Qt::Key_Meta || key == Qt::Key_AltGr || key == Qt::Key_Super_L ||
                                       key == Qt::Key_Super_R;
            if (!modifierAlone && !keyboardInUse_) {
                keyboardInUse_ = true;
                refresh();
            }
            break;
        }
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            if (keyboardInUse_) {
                keyboardInUse_ = false;
                refresh();
            }
            break;
        case QEvent::FocusIn: {
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            if (reason == Qt::MouseFocusReason) keyboardInUse_ = false;
            if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
                reason == Qt::ShortcutFocusReason) {
                keyboardInUse_ = true;
            }
            refresh();
            break;
        }
        case QEvent::FocusOut: refresh(); break;
        default: break;
        }
        return false;
    }

private:
    void refresh() {
        QWidget* target = focusMarkTarget(QApplication::focusWidget());
        // A control that draws its own mark repaints as the mark comes and
        // goes.
        if (marked_ != target) {
            if (marked_ && marked_->property(kDrawsOwnFocusMark).toBool()) marked_->update();
            marked_ = target;
        }
        if (target && target->property(kDrawsOwnFocusMark).toBool()) {
            target->update();
            target = nullptr;
        }
        if (!keyboardInUse_ || target == nullptr) {
            if (overlay_) overlay_->hide();
            return;
        }
        if (!overlay_) overlay_ = new FocusRingOverlay;
        overlay_->mark(target);
    }

    bool keyboardInUse_ = true;
    QPointer<QWidget> marked_;
    QPointer<FocusRingOverlay> overlay_;
};

FocusMarks* FocusMarks::instance = nullptr;

// Whether `child` is the only part of `parent` that takes the keyboard: a
// combo box's or a spin box's text field is, and the mark belongs around the
// whole control; a button box's default button is not, and the mark belongs
// around that button alone.
bool onlyFocusableChild(const QWidget* parent, const QWidget* child) {
    const auto children = parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    return std::none_of(children.begin(), children.end(), [child](const QWidget* other) {
        return other != child && !other->isWindow() && other->focusPolicy() != Qt::NoFocus;
    });
}

}  // namespace

bool showsFocusMark(const QWidget* widget) {
    if (widget == nullptr || !widget->hasFocus()) return false;
    return FocusMarks::instance == nullptr || FocusMarks::instance->keyboardInUse();
}

QWidget* focusMarkTarget(QWidget* focused) {
    if (focused == nullptr || focused->isWindow()) return nullptr;
    const Qt::WindowType type = focused->window()->windowType();
    if (type == Qt::Popup || type == Qt::ToolTip) return nullptr;
    QWidget* target = focused;
    while (target->parentWidget() && !target->isWindow() && target->parentWidget()->focusProxy() == target &&
           onlyFocusableChild(target->parentWidget(), target)) {
        target = target->parentWidget();
    }
    return target->isWindow() ? focused : target;
}

void paintFocusMark(QPainter& painter, const QRect& rect, const QPalette& palette) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(focusMarkColor(palette), kRingWidth));
    painter.setBrush(Qt::NoBrush);
    const double edge = kRingInset + kRingWidth / 2;
    painter.drawRoundedRect(QRectF(rect).adjusted(edge, edge, -edge, -edge), 3, 3);
    painter.restore();
}

void installFocusMarks() {
    if (FocusMarks::instance == nullptr && qApp != nullptr) FocusMarks::instance = new FocusMarks;
}

void removeFocusMarks() {
    delete FocusMarks::instance;
    FocusMarks::instance = nullptr;
}

}  // namespace tamrel::app::ui
