#include "Application/WindowRecovery.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

#include "Store/WorkspaceStore.h"
#include "Window/WorkspaceWindow.h"

namespace tamrel::app {

namespace {

// The application's workspace windows that are on screen or minimised, in
// the application's order.
std::vector<WorkspaceWindow*> presentWindows() {
    std::vector<WorkspaceWindow*> windows;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* window = qobject_cast<WorkspaceWindow*>(widget);
        if (window && (window->isVisible() || window->isMinimized())) windows.push_back(window);
    }
    return windows;
}

}  // namespace

WindowRecovery::WindowRecovery(StoreFactory makeStore, DelayRunner runDelayed, QObject* parent)
    : QObject(parent), makeStore_(std::move(makeStore)), runDelayed_(std::move(runDelayed)) {
    if (!runDelayed_) {
        runDelayed_ = [this](std::chrono::milliseconds delay, std::function<void()> work) {
            QTimer::singleShot(delay, this, std::move(work));
        };
    }
}

WindowRecovery::~WindowRecovery() {
    if (recoveryWindow_) delete recoveryWindow_.data();
}

void WindowRecovery::applicationDidFinishLaunching() { schedule(launchDelay); }

void WindowRecovery::reopen() {
    for (WorkspaceWindow* window : presentWindows()) {
        if (window->isVisible() && !window->isMinimized()) return;
    }
    schedule(reopenDelay);
}

void WindowRecovery::applicationBecameActive() {
    if (!presentWindows().empty()) return;
    schedule(reopenDelay);
}

void WindowRecovery::schedule(std::chrono::milliseconds delay) {
    // The store is made now, whether or not the step ends up using it.
    auto store = makeStore_();
    QPointer<WindowRecovery> self(this);
    runDelayed_(delay, [self, store] {
        if (self) self->recover(store);
    });
}

void WindowRecovery::recover(std::shared_ptr<WorkspaceStore> store) {
    // Each step decides anew: a window an earlier step showed is found here.
    const auto windows = presentWindows();
    if (!windows.empty()) {
        bringWindowToFront(windows.front());
        return;
    }
    if (recoveryWindow_) {
        // The window keeps the store it was made with.
        bringWindowToFront(recoveryWindow_);
        return;
    }
    auto* window = new WorkspaceWindow(std::move(store));
    window->setObjectName(QStringLiteral("recovery-window"));
    window->setWindowTitle(QStringLiteral("Tamrel"));
    window->resize(WorkspaceWindow::defaultSize);
    // Closing it only hides it, so a later step brings back the same window.
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = window->frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        window->move(frame.topLeft());
    }
    recoveryWindow_ = window;
    bringWindowToFront(window);
}

}  // namespace tamrel::app
