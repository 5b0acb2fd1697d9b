#include "Widgets/FirstPaint.h"

#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWindow>

namespace tamrel::app {

namespace {

// Watches one window for its first paint; lives as the window's child, so it
// goes with the window. A window whose children cover it completely gets no
// paint event of its own: the exposure of its native window, which Qt
// answers by painting and flushing the whole window at once, counts too.
class FirstPaintWatch final : public QObject {
public:
    FirstPaintWatch(QWidget* window, std::function<void()> work, std::chrono::milliseconds fallback)
        : QObject(window), window_(window), work_(std::move(work)) {
        window->installEventFilter(this);
        watchNativeWindow();
        fallback_.setSingleShot(true);
        connect(&fallback_, &QTimer::timeout, this, &FirstPaintWatch::run);
        fallback_.start(fallback);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == window_ && event->type() == QEvent::Show) watchNativeWindow();
        const bool painted = watched == window_ && event->type() == QEvent::Paint;
        const bool exposed =
            watched == nativeWindow_ && nativeWindow_ && event->type() == QEvent::Expose && nativeWindow_->isExposed();
        if ((painted || exposed) && !scheduled_) {
            // The paint is under way: run once control is back in the event
            // loop, after the window's contents have been flushed to the screen.
            scheduled_ = true;
            fallback_.stop();
            QTimer::singleShot(0, this, &FirstPaintWatch::run);
        }
        return false;
    }

private:
    void watchNativeWindow() {
        QWindow* handle = window_->windowHandle();
        if (!handle || handle == nativeWindow_) return;
        nativeWindow_ = handle;
        handle->installEventFilter(this);
    }

    void run() {
        if (!work_) return;
        auto work = std::move(work_);
        work_ = nullptr;
        window_->removeEventFilter(this);
        if (nativeWindow_) nativeWindow_->removeEventFilter(this);
        deleteLater();
        work();
    }

    QWidget* window_;
    QPointer<QWindow> nativeWindow_;
    std::function<void()> work_;
    QTimer fallback_;
    bool scheduled_ = false;
};

}  // namespace

void runAfterFirstPaint(QWidget* window, std::function<void()> work, std::chrono::milliseconds fallback) {
    new FirstPaintWatch(window, std::move(work), fallback);
}

}  // namespace tamrel::app
