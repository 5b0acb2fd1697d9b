#include "Widgets/FocusRing.h"

#include "Widgets/Contrast.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QChildEvent>
#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QWidget>

#include <algorithm>
#include <vector>

namespace tamrel::app::ui {

namespace {

constexpr double kRingWidth = 2;
// The ring starts one pixel inside the control's edge, so the control's own
// outline stays and the ring lies on its face.
constexpr double kRingInset = 1;
static_assert(kRingInset + kRingWidth < focusMarkRoom, "texts kept this far from the edge stay clear of the ring");

// Drawn over the control it marks, as its last child: takes no clicks and no
// keys, and follows the control's size. It covers the part of the control
// on screen (a control in a scrolled area may stand partly outside it), so
// the ring is drawn whole around what shows; and it stays over the control's
// own scroll bars, which a scroll area raises whenever it lays them out.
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
            unwatch();
            setParent(target);
            watch(target);
        }
        follow();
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
        if (!parentWidget()) return false;
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
            follow();
            if (watched == parentWidget()) raiseLater();
            break;
        case QEvent::LayoutRequest:
        case QEvent::Show:
            if (watched == parentWidget()) raiseLater();
            break;
        case QEvent::ChildAdded:
            // A child added later would stack over the ring.
            if (watched == parentWidget() && static_cast<QChildEvent*>(event)->child() != this) raiseLater();
            break;
        default: break;
        }
        return false;
    }

private:
    // The control and every widget around it up to its window: a move or a
    // resize of any of them changes what of the control shows.
    void watch(QWidget* target) {
        for (QWidget* widget = target; widget != nullptr; widget = widget->parentWidget()) {
            widget->installEventFilter(this);
            watched_.push_back(widget);
            if (widget->isWindow()) break;
        }
        if (auto* area = qobject_cast<QAbstractScrollArea*>(target)) {
            // Scroll bars that come and go are laid out, and raised, anew.
            for (QScrollBar* bar : {area->horizontalScrollBar(), area->verticalScrollBar()}) {
                connections_.push_back(connect(bar, &QScrollBar::rangeChanged, this, [this] { raiseLater(); }));
            }
        }
    }

    void unwatch() {
        for (const QPointer<QWidget>& widget : watched_) {
            if (widget) widget->removeEventFilter(this);
        }
        watched_.clear();
        for (const auto& connection : connections_) disconnect(connection);
        connections_.clear();
    }

    void follow() {
        const QRect shown = shownRect(parentWidget());
        if (geometry() != shown) setGeometry(shown);
    }

    void raiseLater() { QMetaObject::invokeMethod(this, &QWidget::raise, Qt::QueuedConnection); }

    std::vector<QPointer<QWidget>> watched_;
    std::vector<QMetaObject::Connection> connections_;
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

QRect shownRect(const QWidget* widget) {
    QRect shown = widget->rect();
    for (const QWidget* inner = widget; !inner->isWindow() && inner->parentWidget() != nullptr;
         inner = inner->parentWidget()) {
        const QWidget* outer = inner->parentWidget();
        shown &= QRect(widget->mapFrom(outer, QPoint(0, 0)), outer->size());
    }
    return shown.isEmpty() ? widget->rect() : shown;
}

bool showsFocusMark(const QWidget* widget) {
    if (widget == nullptr || !widget->hasFocus()) return false;
    return FocusMarks::instance == nullptr || FocusMarks::instance->keyboardInUse();
}

QWidget* focusMarkTarget(QWidget* focused) {
    if (focused == nullptr || focused->isWindow()) return nullptr;
    const Qt::WindowType type = focused->window()->windowType();
    if (type == Qt::Popup || type == Qt::ToolTip) return nullptr;
    // The ring climbs to a control that takes the keyboard itself and hands it
    // to its one part (a combo box, a spin box), never to a mere holder of
    // parts such as a button box left with one button.
    QWidget* target = focused;
    while (target->parentWidget() && !target->isWindow() && target->parentWidget()->focusProxy() == target &&
           target->parentWidget()->focusPolicy() != Qt::NoFocus &&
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
