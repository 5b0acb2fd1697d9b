/*
 * Opens real workspace windows for tests and finds or waits for the widgets and dialogs in them.
 * prepareWindowTests() first sets process-wide state: paths, time zone, locale, style, icons and
 * the worker pool. The open functions differ in the store they hand to openWindow(), which shows
 * the window and records it in windows_; lookups, waits and store() then go through window(), the
 * newest recorded window that still exists. forEachSheet() builds on the waits to present, check
 * and close one dialog after another.
 */
#include "WindowFixture.h"

#include "Store/AsyncBridge.h"
#include "Values/Presentation.h"
#include "Widgets/ApplicationStyle.h"
#include "Widgets/Symbols.h"

#include <QApplication>
#include <QLocale>
#include <QStandardPaths>

#include <cstdlib>
#include <ctime>

namespace tamrel::app::testing {

void prepareWindowTests() {
    QStandardPaths::setTestModeEnabled(true);
    // tzset() reads TZ from the environment, so the variable has to be set first for the C time
    // functions to use UTC.
    qputenv("TZ", "UTC");
    ::tzset();
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    presentation::setSettings({"en_US", "UTC"});
    QApplication::setStyle(new ui::ApplicationStyle);
    ui::installIconTheme();
    WorkerPool::shared().attachToMainThread();
}

WindowFixture::WindowFixture() = default;

WindowFixture::~WindowFixture() {
    // The entries are QPointers: a window that a test already destroyed reads as null, and
    // deleting null does nothing. The loop runs before the members are destroyed, so the windows
    // go before stores_.
    for (auto& window : windows_) delete window.data();
}

WorkspaceWindow& WindowFixture::openDemoWindow() { return openWindow(stores_.demoStore()); }

WorkspaceWindow& WindowFixture::openConnectedWindow(std::shared_ptr<FirestoreClient> client,
                                                    const std::string& projectID) {
    return openWindow(stores_.connectedStore(std::move(client), projectID));
}

WorkspaceWindow& WindowFixture::openDisconnectedWindow() { return openWindow(stores_.makeStore()); }

WorkspaceWindow& WindowFixture::openWindow(std::shared_ptr<WorkspaceStore> store, bool restoreAccounts) {
    auto* window = new WorkspaceWindow(std::move(store));
    // Set before show(), because the first show is when accounts would be restored.
    window->setRestoresAccountsWhenShown(restoreAccounts);
    windows_.emplace_back(window);
    window->show();
    if (!QTest::qWaitForWindowExposed(window)) qFatal("the workspace window was not exposed");
    return *window;
}

WorkspaceWindow& WindowFixture::window() const {
    // Walks back from the newest entry and skips windows that were deleted: with three opened and
    // the third gone, the second is returned.
    for (auto it = windows_.rbegin(); it != windows_.rend(); ++it) {
        if (*it) return **it;
    }
    qFatal("no workspace window is open");
}

WorkspaceStore& WindowFixture::store() const { return window().store(); }

QList<QWidget*> WindowFixture::findAll(const QString& identifier) const {
    QList<QWidget*> found;
    WorkspaceWindow& root = window();
    // findChildren() leaves out the object it is called on, so the window itself is compared
    // separately.
    if (root.objectName() == identifier) found.append(&root);
    // Dialogs are children of the window, so one search covers them.
    found.append(root.findChildren<QWidget*>(identifier));
    return found;
}

QWidget* WindowFixture::findWidget(const QString& identifier) const {
    const QList<QWidget*> found = findAll(identifier);
    // An open dialog's widget before a hidden one of the same name.
    for (QWidget* widget : found) {
        if (widget->isVisible()) return widget;
    }
    return found.isEmpty() ? nullptr : found.first();
}

QAction* WindowFixture::findAction(const QString& identifier) const { return window().findChild<QAction*>(identifier); }

bool WindowFixture::activate(QWidget& window) const {
    window.raise();
    window.activateWindow();
    return QTest::qWaitForWindowActive(&window);
}

QDialog* WindowFixture::presentation() const { return window().presentations().currentDialog(); }

QDialog* WindowFixture::waitForPresentation(const QString& identifier, int timeoutMs) const {
    const auto shown = [&]() -> QDialog* {
        QDialog* dialog = presentation();
        const bool matches =
            dialog && dialog->isVisible() && (identifier.isEmpty() || dialog->objectName() == identifier);
        return matches ? dialog : nullptr;
    };
    // qWaitFor() reports only success, so shown() is asked once more for the dialog itself.
    return QTest::qWaitFor([&] { return shown() != nullptr; }, timeoutMs) ? shown() : nullptr;
}

bool WindowFixture::waitForNoPresentation(int timeoutMs) const {
    return QTest::qWaitFor([&] { return presentation() == nullptr; }, timeoutMs);
}


void WindowFixture::forEachSheet(const std::function<void(QWidget*, const QString&)>& check,
                                 const std::function<bool(Presentation)>& prepare,
                                 const std::function<void(Presentation)>& shown) {
    auto& workspace = store();
    for (const Presentation presentation : allPresentations()) {
        if (prepare && !prepare(presentation)) continue;
        setPresented(workspace, presentation, true);
        QDialog* sheet = waitForPresentation();
        QVERIFY2(sheet, flagName(presentation));
        if (shown) shown(presentation);
        QCoreApplication::processEvents();
        check(sheet, QString::fromUtf8(flagName(presentation)));
        // A failed QVERIFY or QCOMPARE inside check returns only from check, so the failure is
        // read back here to stop the loop.
        if (QTest::currentTestFailed()) return;
        if (presentation == Presentation::onboarding) {
            workspace.skipOnboarding();
        } else {
            setPresented(workspace, presentation, false);
        }
        // The next pass waits for a dialog without naming one, so this dialog has to be gone or it
        // could be taken for the next sheet.
        QVERIFY(waitForNoPresentation());
    }
    for (const DeveloperToolTab tab : allDeveloperToolTabs) {
        workspace.openDeveloperTools(tab);
        QDialog* tools = waitForPresentation(QStringLiteral("developer-tools-window"));
        QVERIFY(tools);
        QCoreApplication::processEvents();
        check(tools,
              QStringLiteral("developer tools, ") + QString::fromUtf8(rawValue(tab).data(), rawValue(tab).size()));
        if (QTest::currentTestFailed()) return;
        setPresented(workspace, Presentation::developerTools, false);
        QVERIFY(waitForNoPresentation());
    }
}

}  // namespace tamrel::app::testing
