// The window a reopen brings back when none is on screen, walked through on
// a real X server (Xvfb, the xcb platform). It shows a store of its own, so
// what happens in it must stay with it: a Google sign-in started from its
// accounts sheet comes back to it, and closing it with a change pending asks
// every time and does what the answer says. Screenshots
// recovery-sign-in-NN-<step>.png and recovery-close-NN-<step>.png in
// $TAMREL_SCREENSHOTS (build/screenshots), light and dark.
//
// Run by ctest under scripts/with-xvfb with QT_QPA_PLATFORM=xcb.

#include "Application/SignInHandOver.h"
#include "Application/SingleInstance.h"
#include "Application/WindowRecovery.h"
#include "DisplayWalk.h"
#include "GoogleSignInSupport.h"
#include "Sheets/SettingsView.h"
#include "Window/QuitConfirmation.h"
#include "WindowFixture.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QToolButton>
#include <QtTest>

using namespace tamrel;
using namespace tamrel::app;
using namespace tamrel::app::testing;

namespace {

// Generous: the machine running the suite may be busy.
constexpr int kTimeout = 15000;

// The recovery window of `recovery`, made once no window is on screen
// (`main` is closed, as the user did), over a store from `makeStore`.
WorkspaceWindow* bringBackTheRecoveryWindow(WindowRecovery& recovery, WorkspaceWindow& main) {
    main.hide();
    recovery.applicationBecameActive();
    if (!QTest::qWaitFor([&] { return recovery.recoveryWindow() && recovery.recoveryWindow()->isVisible(); },
                         kTimeout)) {
        return nullptr;
    }
    WorkspaceWindow* window = recovery.recoveryWindow();
    QTest::qWaitForWindowExposed(window);
    // Its new store restores the accounts, and with none saved the welcome
    // tour opens; the user skips it.
    const auto tour = [window] {
        QDialog* sheet = window->presentations().currentDialog();
        return sheet && sheet->isVisible() && sheet->objectName() == QStringLiteral("onboarding");
    };
    if (!QTest::qWaitFor(tour, kTimeout)) return nullptr;
    window->store().skipOnboarding();
    if (!QTest::qWaitFor([window] { return window->presentations().currentDialog() == nullptr; }, kTimeout)) {
        return nullptr;
    }
    return window;
}

// Saves the screen in the light and the dark appearance, as
// <step>-light and <step>-dark.
void shotsInBothAppearances(Screenshots& shots, WorkspaceStore& store, const char* step) {
    for (const char* appearance : {"Light", "Dark"}) {
        store.setAppearance(appearance);
        const QString failure =
            shots.take(qPrintable(QStringLiteral("%1-%2").arg(step, QString(appearance).toLower())), kTimeout);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }
    store.setAppearance("System");
}

}  // namespace

class RecoveryWalkThroughTests : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        prepareDisplayWalk();
    }

    // Ctrl+Shift+Comma in the recovery window opens its accounts sheet;
    // "Continue with Google" opens the browser. Meanwhile the application's
    // window is in front. The browser's redirect comes back through a
    // second `tamrel` to the recovery window's sign-in: the account is
    // connected there, and the window comes forward with its sheet on top
    // and the keyboard. The other window's store is untouched.
    void aSignInFromTheRecoveryWindowComesBackToIt() {
        GoogleWorld world;
        *world.browser = GoogleWorld::Browser::neverReturns;
        // Wired as the program wires its channel.
        world.instanceServer.setCallbackAwaited(
            [](const QString& url) { return storeAwaitingSignInCallback(url) != nullptr; });
        QObject::connect(&world.instanceServer, &SingleInstanceServer::callbackReceived, &world.instanceServer,
                         [](const QString& url) { deliverSignInCallback(url); });
        WindowFixture windows;
        Screenshots shots(QStringLiteral("recovery-sign-in"));
        WorkspaceWindow& main = windows.openWindow(WorkspaceStore::disconnected(world.services()));
        WindowRecovery recovery([&world] { return WorkspaceStore::disconnected(world.services()); });
        QPointer<WorkspaceWindow> recovered = bringBackTheRecoveryWindow(recovery, main);
        QVERIFY(recovered);
        WorkspaceStore& store = recovered->store();
        QVERIFY(&store != &main.store());
        QVERIFY(windows.activate(*recovered));
        QTRY_COMPARE_WITH_TIMEOUT(focusedXWindow(), recovered->winId(), kTimeout);

        const auto accountsSheet = [&recovered]() -> QDialog* {
            QDialog* sheet = recovered->presentations().currentDialog();
            return sheet && sheet->isVisible() && sheet->objectName() == QStringLiteral("account-manager") ? sheet
                                                                                                          : nullptr;
        };
        pressRealKeys({QStringLiteral("ctrl+shift+comma")});
        QTRY_VERIFY_WITH_TIMEOUT(accountsSheet(), kTimeout);
        click(accountsSheet()->findChild<QWidget*>(QStringLiteral("connect-google")));
        if (QTest::currentTestFailed()) return;
        // The sheet goes before the browser opens; opened again, it tells
        // that the sign-in waits for the browser.
        QTRY_VERIFY_WITH_TIMEOUT(store.isAwaitingGoogleSignInCallback(), kTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(!accountsSheet(), kTimeout);
        QTRY_COMPARE_WITH_TIMEOUT(focusedXWindow(), recovered->winId(), kTimeout);
        pressRealKeys({QStringLiteral("ctrl+shift+comma")});
        QTRY_VERIFY_WITH_TIMEOUT(accountsSheet(), kTimeout);
        QPointer<QDialog> sheet = accountsSheet();

        // The application's window comes in front, as the browser would.
        main.show();
        main.move(recovered->pos() + QPoint(120, 80));
        QVERIFY(windows.activate(main));
        QTRY_COMPARE_WITH_TIMEOUT(focusedXWindow(), main.winId(), kTimeout);
        QVERIFY(stackedAbove(main.winId(), sheet->winId()));
        shotsInBothAppearances(shots, store, "browser-open-another-window-in-front");
        if (QTest::currentTestFailed()) return;

        world.secondInstances.handOver(world.google.authorize(world.fixture.browserOpener()->openedURLs().back()));
        world.secondInstances.waitForAll();
        QCOMPARE(world.secondInstances.results(), std::vector<CallbackForwarding>{CallbackForwarding::delivered});
        QTRY_COMPARE_WITH_TIMEOUT(store.connectionStatus(), std::string("Connected"), kTimeout);
        QCOMPARE(store.accounts().size(), std::size_t(1));
        QVERIFY(!store.accountError());
        QVERIFY(main.store().accounts().empty());
        QVERIFY(!main.store().isConnectingAccount());
        // Its window in front of the other, its sheet in front of it, with
        // the keyboard.
        QVERIFY(sheet);
        QTRY_COMPARE_WITH_TIMEOUT(focusedXWindow(), sheet->winId(), kTimeout);
        QVERIFY(stackedAbove(sheet->winId(), recovered->winId()));
        QVERIFY(stackedAbove(recovered->winId(), main.winId()));
        shotsInBothAppearances(shots, store, "signed-in-in-the-recovery-window");
    }

    // The user closed the window while settings were open, and a reopen
    // brought back the recovery window. Its demo stages a new document from
    // the keyboard; Ctrl+W asks, Escape keeps the change, and the next
    // Ctrl+W asks again. "Discard and Quit" discards the change and closes
    // every window, settings included.
    void theRecoveryWindowAsksEveryTimeItClosesWithAChange() {
        WindowFixture windows;
        Screenshots shots(QStringLiteral("recovery-close"));
        WorkspaceWindow& main = windows.openDisconnectedWindow();
        QPointer<SettingsView> settings = showSettingsWindow(main.store(), &main);
        WindowRecovery recovery([&windows] { return windows.stores().makeStore(); });
        QPointer<WorkspaceWindow> recovered = bringBackTheRecoveryWindow(recovery, main);
        QVERIFY(recovered);
        WorkspaceStore& store = recovered->store();
        QVERIFY(windows.activate(*recovered));
        click(recovered->findChild<QWidget*>(QStringLiteral("start-demo")));
        if (QTest::currentTestFailed()) return;
        QTRY_COMPARE_WITH_TIMEOUT(store.workspaceMode(), WorkspaceMode::demo, kTimeout);
        QTRY_COMPARE_WITH_TIMEOUT(focusedXWindow(), recovered->winId(), kTimeout);

        // A new document "r1": Ctrl+Shift+N, its ID, then past the JSON
        // editor (Ctrl+Tab leaves it) to "Save Draft for Review".
        pressRealKeys({QStringLiteral("ctrl+shift+n")});
        QTRY_VERIFY_WITH_TIMEOUT(recovered->presentations().currentDialog() &&
                                     recovered->presentations().currentDialog()->objectName() ==
                                         QStringLiteral("create-document"),
                                 kTimeout);
        QTRY_COMPARE_WITH_TIMEOUT(focusedXWindow(), recovered->presentations().currentDialog()->winId(), kTimeout);
        pressRealKeys({QStringLiteral("r"), QStringLiteral("1"), QStringLiteral("Tab"), QStringLiteral("ctrl+Tab"),
                       QStringLiteral("Tab"), QStringLiteral("space")});
        QTRY_COMPARE_WITH_TIMEOUT(store.stagedChanges().size(), std::size_t(1), kTimeout);
        auto* review = recovered->findChild<QToolButton*>(QStringLiteral("review-staged-changes"));
        QTRY_VERIFY_WITH_TIMEOUT(isShown(review) && review->text() == QStringLiteral("Review 1 Pending"), kTimeout);

        const auto question = [&recovered]() -> QMessageBox* {
            return recovered ? recovered->findChild<QMessageBox*>(quitconfirmation::dialogIdentifier) : nullptr;
        };
        for (int attempt = 1; attempt <= 2; ++attempt) {
            QTRY_COMPARE_WITH_TIMEOUT(focusedXWindow(), recovered->winId(), kTimeout);
            pressRealKeys({QStringLiteral("ctrl+w")});
            QTRY_VERIFY_WITH_TIMEOUT(question() && question()->isVisible(), kTimeout);
            QCOMPARE(question()->text(), QStringLiteral("Quit with 1 pending change?"));
            QTRY_COMPARE_WITH_TIMEOUT(focusedXWindow(), question()->winId(), kTimeout);
            QVERIFY(stackedAbove(question()->winId(), recovered->winId()));
            if (attempt == 1) {
                shotsInBothAppearances(shots, store, "quit-question");
                if (QTest::currentTestFailed()) return;
            }
            if (attempt == 2) break;
            pressRealKeys({QStringLiteral("Escape")});
            QTRY_VERIFY_WITH_TIMEOUT(!question(), kTimeout);
            QVERIFY(recovered->isVisible());
            QCOMPARE(store.stagedChanges().size(), std::size_t(1));
        }

        // Cancel has the keyboard; "Discard and Quit" is before it.
        pressRealKeys({QStringLiteral("shift+Tab")});
        auto* confirm = question()->findChild<QPushButton*>(quitconfirmation::confirmIdentifier);
        QTRY_VERIFY_WITH_TIMEOUT(confirm->hasFocus(), kTimeout);
        QCOMPARE(confirm->text(), QStringLiteral("Discard and Quit"));
        pressRealKeys({QStringLiteral("space")});
        QTRY_VERIFY_WITH_TIMEOUT(!recovered->isVisible(), kTimeout);
        QVERIFY(store.stagedChanges().empty());
        QTRY_VERIFY_WITH_TIMEOUT(settings.isNull() || !settings->isVisible(), kTimeout);
        QVERIFY(!main.isVisible());
        const QString failure = shots.take("everything-closed", kTimeout);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }
};

QTEST_MAIN(RecoveryWalkThroughTests)
#include "RecoveryWalkThroughTests.moc"
