#pragma once

// Workspace windows for view tests: a shown window on a demo store or on a
// store connected through a scripted Firestore client, with helpers to find
// widgets by identifier (object name) and to wait for a presentation.
//
// Call prepareWindowTests() once in initTestCase(); the program's main is
// QTEST_MAIN (a QApplication on the offscreen platform).

#include "StoreFixture.h"
#include "Window/PresentationCoordinator.h"
#include "Window/WorkspaceWindow.h"

#include <QAction>
#include <QDialog>
#include <QPointer>
#include <QTest>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

namespace tamrel::app::testing {

// Test mode paths, en_US and UTC, the Fusion style, the icon theme and the
// worker pool.
void prepareWindowTests();

class WindowFixture {
public:
    WindowFixture();
    ~WindowFixture();
    WindowFixture(const WindowFixture&) = delete;
    WindowFixture& operator=(const WindowFixture&) = delete;

    // The services, files and clock behind the fixture's stores.
    StoreFixture& stores() { return stores_; }

    // A shown, exposed window on the demo workspace ("users" open, five
    // documents, "users/orla" selected).
    WorkspaceWindow& openDemoWindow();
    // A shown window on a store connected to `projectID` through `client`
    // (resolved, "Connected", nothing loaded yet).
    WorkspaceWindow& openConnectedWindow(std::shared_ptr<FirestoreClient> client = reachableFirestore(),
                                         const std::string& projectID = "test-project");
    // A shown window on a disconnected store.
    WorkspaceWindow& openDisconnectedWindow();
    // A shown window on any store. Accounts are restored on first show only
    // when `restoreAccounts` is true.
    WorkspaceWindow& openWindow(std::shared_ptr<WorkspaceStore> store, bool restoreAccounts = false);

    // The window opened last, and its store.
    WorkspaceWindow& window() const;
    WorkspaceStore& store() const;

    // The widget with this identifier in the window or in one of its open
    // dialogs; null when there is none.
    template <typename T = QWidget>
    T* find(const QString& identifier) const {
        return qobject_cast<T*>(findWidget(identifier));
    }
    QWidget* findWidget(const QString& identifier) const;
    // Every widget of the window and its dialogs with this identifier.
    QList<QWidget*> findAll(const QString& identifier) const;

    // The action with this identifier (menus, toolbar); null when none.
    QAction* findAction(const QString& identifier) const;

    // Makes the window the active one, as keyboard shortcuts need; false
    // when it did not become active in time.
    bool activate(QWidget& window) const;

    // The dialog the window presents now (null when none).
    QDialog* presentation() const;
    // Waits until the window presents a dialog (with this identifier, when
    // one is given) and returns it; null after the timeout.
    QDialog* waitForPresentation(const QString& identifier = {}, int timeoutMs = 5000) const;
    // Waits until the window presents nothing; false after the timeout.
    bool waitForNoPresentation(int timeoutMs = 5000) const;

    // Presents each sheet of the window in turn and calls `check` with it and
    // its name: every presentation, then the developer tools on each of their
    // tabs. `prepare` runs before a sheet is presented (it may give the store
    // what the sheet shows) and returns false to pass the sheet over; `shown`
    // runs once it is presented. Returns at the first failed check.
    void forEachSheet(const std::function<void(QWidget*, const QString&)>& check,
                      const std::function<bool(Presentation)>& prepare = {},
                      const std::function<void(Presentation)>& shown = {});

private:
    StoreFixture stores_;
    std::vector<QPointer<WorkspaceWindow>> windows_;
};

}  // namespace tamrel::app::testing
