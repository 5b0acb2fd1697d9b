#include "Application/SignInHandOver.h"

#include "Application/WindowRecovery.h"
#include "Store/WorkspaceStore.h"
#include "Window/PresentationCoordinator.h"
#include "Window/WorkspaceWindow.h"

#include <QApplication>

#include <vector>

namespace tamrel::app {

namespace {

// Every workspace window, on screen or not (a closed recovery window is
// kept, with its store).
std::vector<WorkspaceWindow*> workspaceWindows() {
    std::vector<WorkspaceWindow*> windows;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* window = qobject_cast<WorkspaceWindow*>(widget)) windows.push_back(window);
    }
    return windows;
}

// The window of `store` to bring forward: the one showing a sheet (the
// accounts sheet the sign-in was started from), else one on screen, else any.
WorkspaceWindow* windowOf(const WorkspaceStore& store) {
    WorkspaceWindow* chosen = nullptr;
    int chosenRank = -1;
    for (WorkspaceWindow* window : workspaceWindows()) {
        if (&window->store() != &store) continue;
        const QDialog* sheet = window->presentations().currentDialog();
        const int rank = sheet && sheet->isVisible() ? 2 : window->isVisible() ? 1 : 0;
        if (rank > chosenRank) {
            chosen = window;
            chosenRank = rank;
        }
    }
    return chosen;
}

}  // namespace

WorkspaceStore* storeAwaitingSignInCallback(const QString& url) {
    const std::string address = url.toStdString();
    std::vector<WorkspaceStore*> waiting;
    for (WorkspaceWindow* window : workspaceWindows()) {
        WorkspaceStore* store = &window->store();
        if (!store->isAwaitingGoogleSignInCallback()) continue;
        if (store->expectsGoogleSignInCallback(address)) return store;
        if (std::find(waiting.begin(), waiting.end(), store) == waiting.end()) waiting.push_back(store);
    }
    return waiting.size() == 1 ? waiting.front() : nullptr;
}

bool deliverSignInCallback(const QString& url) {
    WorkspaceStore* store = storeAwaitingSignInCallback(url);
    if (!store) return false;
    store->deliverGoogleSignInCallback(url.toStdString());
    if (WorkspaceWindow* window = windowOf(*store)) bringWindowToFront(window);
    return true;
}

}  // namespace tamrel::app
