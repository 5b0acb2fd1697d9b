// The window's menu commands and their enable rules, window recovery with an
// injected delay, the reopen message of a second launch, and the update check
// over a scripted session.

#include "Cloud/UpdateFeed.h"
#include "FakeHTTPSession.h"
#include "UpdateFeedSigner.h"
#include "Values/Base64.h"
#include "Values/JSON.h"
#include "Application/SingleInstance.h"
#include "Application/UpdateCoordinator.h"
#include "Window/QuitConfirmation.h"
#include "Window/WindowMenus.h"
#include "Application/SignInHandOver.h"
#include "Application/Startup.h"
#include "Application/WindowRecovery.h"
#include "GoogleSignInSupport.h"
#include "Sheets/SettingsView.h"
#include "WindowFixture.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtConcurrent>
#include <QUrlQuery>
#include <QtTest>

#include <thread>

#include <nlohmann/json.hpp>

using namespace tamrel;
using namespace tamrel::app;
using namespace tamrel::app::testing;
using namespace std::chrono_literals;

namespace {

QAction* action(QWidget& window, const QString& identifier) {
    auto* found = window.findChild<QAction*>(identifier);
    if (!found) qFatal("no action %s", qPrintable(identifier));
    return found;
}

// Delays that run when the test says so.
struct ScriptedDelays {
    std::vector<std::pair<std::chrono::milliseconds, std::function<void()>>> pending;
    WindowRecovery::DelayRunner runner() {
        return [this](std::chrono::milliseconds delay, std::function<void()> work) {
            pending.emplace_back(delay, std::move(work));
        };
    }
    std::chrono::milliseconds runNext() {
        auto [delay, work] = std::move(pending.front());
        pending.erase(pending.begin());
        work();
        return delay;
    }
};

// The windows it watches, in the order they were raised, which is the order
// they stack in.
struct RaiseOrder : QObject {
    QList<QObject*> raised;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::ZOrderChange) raised.append(watched);
        return false;
    }
};

}  // namespace

class MenusAndRecoveryTests : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { prepareWindowTests(); }

    void enableRulesFollowTheStore() {
        WindowFixture fixture;
        auto& window = fixture.openDisconnectedWindow();
        auto& store = fixture.store();
        QCOMPARE(menuCommandStates(store, false), (MenuCommandStates{false, false, true, false}));
        QVERIFY(!action(window, "menu-new-document")->isEnabled());
        QVERIFY(!action(window, "menu-run-query")->isEnabled());
        // Without an update configuration the check stays off.
        QVERIFY(!action(window, "menu-check-for-updates")->isEnabled());

        // Disconnected, the keys do nothing.
        fixture.activate(window);
        const std::string status = store.queryStatus();
        QTest::keyClick(&window, Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
        QTest::keyClick(&window, Qt::Key_Return, Qt::ControlModifier);
        QCOMPARE(store.queryStatus(), status);
        QVERIFY(!store.isCreateDocumentPresented() && !store.isCreateWriteUnlockPresented());
        QVERIFY(!store.isQueryBuilderPresented());

        store.startDemo();
        QCOMPARE(menuCommandStates(store, false), (MenuCommandStates{true, true, true, false}));
        QVERIFY(action(window, "menu-new-document")->isEnabled());
        QVERIFY(action(window, "menu-run-query")->isEnabled());
        // Resolved without an open collection: documents yes, queries no.
        store.setSelectedCollection(std::nullopt);
        QVERIFY(action(window, "menu-new-document")->isEnabled());
        QVERIFY(!action(window, "menu-run-query")->isEnabled());

        // The tour command is off while the tour shows.
        store.setIsOnboardingPresented(true);
        QVERIFY(!action(window, "menu-welcome-tour")->isEnabled());
        store.setIsOnboardingPresented(false);
        QVERIFY(action(window, "menu-welcome-tour")->isEnabled());
    }

    void commandsActOnTheirWindowsStore() {
        WindowFixture fixture;
        auto& first = fixture.openDemoWindow();
        auto& firstStore = fixture.store();
        auto other = fixture.stores().demoStore();
        auto& second = fixture.openWindow(other);

        action(second, "menu-manage-accounts")->trigger();
        QVERIFY(other->isAccountManagerPresented());
        QVERIFY(!firstStore.isAccountManagerPresented());
        action(second, "menu-run-query")->trigger();
        QVERIFY(other->isQueryBuilderPresented());
        QVERIFY(!firstStore.isQueryBuilderPresented());
        action(first, "menu-command-palette")->trigger();
        QVERIFY(firstStore.isCommandPalettePresented());
        QVERIFY(!other->isCommandPalettePresented());
        action(first, "menu-new-document")->trigger();
        QVERIFY(firstStore.isCreateDocumentPresented());
        QVERIFY(!other->isCreateDocumentPresented());
    }

    void endingWithPendingChangesAsksFirst() {
        using quitconfirmation::Ending;
        struct Case {
            const char* name;
            Ending ending;
            std::size_t pending;
            bool applying;
            std::optional<QString> title;
            QString confirm;
            QString windowTitle;
        };
        const std::vector<Case> cases = {
            {"nothing pending", Ending::quit, 0, false, std::nullopt, {}, {}},
            {"nothing pending, closing a window", Ending::closeWindow, 0, false, std::nullopt, {}, {}},
            {"one change", Ending::quit, 1, false, "Quit with 1 pending change?", "Discard and Quit", "Quit Tamrel"},
            {"three changes", Ending::quit, 3, false, "Quit with 3 pending changes?", "Discard and Quit",
             "Quit Tamrel"},
            {"closing a window", Ending::closeWindow, 2, false, "Close this window with 2 pending changes?",
             "Discard and Close", "Close Window"},
            {"an apply running", Ending::quit, 2, true, "Quit while changes are being applied?", "Quit When Done",
             "Quit Tamrel"},
            {"an apply running, closing a window", Ending::closeWindow, 0, true,
             "Close this window while changes are being applied?", "Close When Done", "Close Window"},
        };
        for (const auto& c : cases) {
            const auto question = quitconfirmation::question(c.ending, c.pending, c.applying);
            QVERIFY2(question.has_value() == c.title.has_value(), c.name);
            if (!question) continue;
            QCOMPARE(question->title, *c.title);
            QCOMPARE(question->confirm, c.confirm);
            // The window title is short (a window manager cuts a long one);
            // the question is the box's own text.
            QCOMPARE(question->windowTitle, c.windowTitle);
            // Every question says that pending changes are not kept.
            QVERIFY2(question->message.contains("not kept"), c.name);
        }
    }

    void quitAndTheLastWindowAskBeforeDiscardingChanges() {
        WindowFixture fixture;
        auto& window = fixture.openDemoWindow();
        auto& store = fixture.store();
        store.setSelectedDocumentIDs({"orla"});
        QVERIFY(store.stageBulkUpdate("status", FirestoreValue::string("away")));
        const auto question = [&window]() -> QMessageBox* {
            return window.findChild<QMessageBox*>(quitconfirmation::dialogIdentifier);
        };

        // Ctrl+Q: a window-modal question over the window; Cancel is the
        // default, and keeps everything.
        action(window, "menu-quit")->trigger();
        QTRY_VERIFY(question() && question()->isVisible());
        QCOMPARE(question()->windowModality(), Qt::WindowModal);
        QCOMPARE(question()->text(), QString("Quit with 1 pending change?"));
        QCOMPARE(question()->windowTitle(), QString("Quit Tamrel"));
        auto* cancel = question()->findChild<QPushButton*>(quitconfirmation::cancelIdentifier);
        QCOMPARE(question()->defaultButton(), cancel);
        QCOMPARE(question()->escapeButton(), static_cast<QAbstractButton*>(cancel));
        cancel->click();
        QTRY_VERIFY(!question());
        QVERIFY(window.isVisible());
        QCOMPARE(store.stagedChanges().size(), std::size_t(1));

        // The close button of the last window asks the same, once.
        QVERIFY(!window.close());
        QTRY_VERIFY(question() && question()->isVisible());
        QVERIFY(!window.close());
        QCOMPARE(window.findChildren<QMessageBox*>(quitconfirmation::dialogIdentifier).size(), qsizetype(1));
        QVERIFY(window.isVisible());
        question()->findChild<QPushButton*>(quitconfirmation::confirmIdentifier)->click();
        QTRY_VERIFY(!window.isVisible());
    }

    void aRunningApplyEndsBeforeTheWindowsClose() {
        WindowFixture fixture;
        auto& first = fixture.openDemoWindow();
        auto& store = fixture.store();
        auto& second = fixture.openWindow(first.sharedStore());
        store.setSelectedDocumentIDs({"orla"});
        QVERIFY(store.stageBulkUpdate("status", FirestoreValue::string("away")));

        // Another window shows the store: closing this one loses nothing.
        QVERIFY(second.close());
        QVERIFY(!second.findChild<QMessageBox*>(quitconfirmation::dialogIdentifier));

        store.setIsApplyingChanges(true);
        action(first, "menu-quit")->trigger();
        QMessageBox* question = nullptr;
        QTRY_VERIFY((question = first.findChild<QMessageBox*>(quitconfirmation::dialogIdentifier)));
        QCOMPARE(question->text(), QString("Quit while changes are being applied?"));
        question->findChild<QPushButton*>(quitconfirmation::confirmIdentifier)->click();
        QTest::qWait(50);
        QVERIFY(first.isVisible());  // the apply is still running
        store.setIsApplyingChanges(false);
        QTRY_VERIFY(!first.isVisible());
    }

    void recoveryBringsBackAWindowOrTheOneRecoveryWindow() {
        WindowFixture fixture;
        auto& main = fixture.openDisconnectedWindow();
        ScriptedDelays delays;
        int storesMade = 0;
        WindowRecovery recovery(
            [&] {
                ++storesMade;
                return fixture.stores().makeStore();
            },
            delays.runner());

        // Launch with the window on screen: it comes to the front, nothing else.
        recovery.applicationDidFinishLaunching();
        QCOMPARE(delays.runNext(), std::chrono::milliseconds(750));
        QVERIFY(!recovery.recoveryWindow());
        QVERIFY(main.isVisible());

        // An activation with a window on screen schedules nothing.
        recovery.applicationBecameActive();
        QVERIFY(delays.pending.empty());
        // Nor with a minimised one.
        main.showMinimized();
        recovery.applicationBecameActive();
        QVERIFY(delays.pending.empty());
        // A reopen brings the minimised window back.
        recovery.reopen();
        QCOMPARE(delays.runNext(), std::chrono::milliseconds(100));
        QVERIFY(!main.isMinimized());
        QVERIFY(!recovery.recoveryWindow());

        // No window at all: the recovery window, with a store of its own.
        main.hide();
        recovery.applicationBecameActive();
        QCOMPARE(delays.runNext(), std::chrono::milliseconds(100));
        QPointer<WorkspaceWindow> recovered = recovery.recoveryWindow();
        QVERIFY(recovered);
        QVERIFY(recovered->isVisible());
        // Titled "Tamrel"; its new store shows the welcome screen, which names it so too.
        QVERIFY2(recovered->windowTitle().endsWith("Tamrel"), qPrintable(recovered->windowTitle()));
        QCOMPARE(recovered->size(), QSize(1180, 760));
        QVERIFY(&recovered->store() != &fixture.store());
        WorkspaceStore* recoveredStore = &recovered->store();

        // Closed, it comes back as the same window with the same store.
        recovered->close();
        QVERIFY(!recovered->isVisible());
        const int made = storesMade;
        recovery.reopen();
        delays.runNext();
        QCOMPARE(storesMade, made + 1);  // made when scheduled, then dropped
        QCOMPARE(recovery.recoveryWindow(), recovered.data());
        QVERIFY(recovered->isVisible());
        QCOMPARE(&recovered->store(), recoveredStore);
        // Its menu acts on its own store.
        action(*recovered, "menu-manage-accounts")->trigger();
        QVERIFY(recoveredStore->isAccountManagerPresented());
        QVERIFY(!fixture.store().isAccountManagerPresented());
    }

    void recoveryRaisesTheWindowsOpenSheetWithIt() {
        WindowFixture fixture;
        auto& main = fixture.openDisconnectedWindow();
        QVERIFY(fixture.activate(main));
        fixture.store().setIsOnboardingPresented(true);
        QDialog* tour = fixture.waitForPresentation("onboarding");
        QVERIFY(tour);
        QVERIFY(QTest::qWaitForWindowExposed(tour));

        RaiseOrder order;
        main.installEventFilter(&order);
        tour->installEventFilter(&order);

        ScriptedDelays delays;
        WindowRecovery recovery([&] { return fixture.stores().makeStore(); }, delays.runner());
        recovery.applicationDidFinishLaunching();
        delays.runNext();
        QVERIFY(!recovery.recoveryWindow());
        QVERIFY(order.raised.contains(&main));
        // The tour ends over the window it belongs to, and keeps the keyboard.
        QCOMPARE(order.raised.last(), static_cast<QObject*>(tour));
        QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget*>(tour));
    }

    // The recovery window shows a store of its own and stays made when
    // closed. Closing it with pending changes asks every time, and the
    // answer does what its button says: Cancel keeps everything; "Discard
    // and Close" discards the store's changes and closes the window; as the
    // last window, "Discard and Quit" discards them and closes every window
    // of the program, settings included.
    void theRecoveryWindowAsksOnEveryCloseAndKeepsItsAnswer() {
        struct Case {
            const char* label;
            bool anotherWindowOnScreen;
            QString question;
            QString confirm;
        };
        const Case cases[] = {
            {"the last window", false, "Quit with 1 pending change?", "Discard and Quit"},
            {"another window on screen", true, "Close this window with 1 pending change?", "Discard and Close"},
        };
        for (const Case& c : cases) {
            WindowFixture fixture;
            auto& main = fixture.openDemoWindow();
            ScriptedDelays delays;
            WindowRecovery recovery([&] { return fixture.stores().makeStore(); }, delays.runner());
            main.hide();
            recovery.applicationBecameActive();
            delays.runNext();
            QPointer<WorkspaceWindow> recovered = recovery.recoveryWindow();
            QVERIFY2(recovered && recovered->isVisible(), c.label);
            if (c.anotherWindowOnScreen) main.show();
            QPointer<SettingsView> settings = showSettingsWindow(main.store());
            WorkspaceStore& store = recovered->store();
            store.startDemo();
            QVERIFY2(store.stageCreateDocument(std::nullopt, std::string("r1"), {}), c.label);
            QCOMPARE(store.stagedChanges().size(), std::size_t(1));
            const auto question = [&recovered]() -> QMessageBox* {
                return recovered ? recovered->findChild<QMessageBox*>(quitconfirmation::dialogIdentifier) : nullptr;
            };

            // Asked on every close: an answer is never carried over.
            for (int attempt = 0; attempt < 2; ++attempt) {
                QVERIFY2(!recovered->close(), c.label);
                QTRY_VERIFY2(question() && question()->isVisible(), c.label);
                QCOMPARE(question()->text(), c.question);
                question()->findChild<QPushButton*>(quitconfirmation::cancelIdentifier)->click();
                QTRY_VERIFY2(!question(), c.label);
                QVERIFY2(recovered->isVisible(), c.label);
                QCOMPARE(store.stagedChanges().size(), std::size_t(1));
            }
            QVERIFY2(!recovered->close(), c.label);
            QTRY_VERIFY2(question() && question()->isVisible(), c.label);
            auto* confirm = question()->findChild<QPushButton*>(quitconfirmation::confirmIdentifier);
            QCOMPARE(confirm->text(), c.confirm);
            confirm->click();
            QTRY_VERIFY2(!recovered->isVisible(), c.label);
            QVERIFY2(store.stagedChanges().empty(), c.label);
            QCOMPARE(recovery.recoveryWindow(), recovered.data());
            // Quitting closes every window; closing one leaves the others.
            QTRY_COMPARE(settings.isNull() || !settings->isVisible(), !c.anotherWindowOnScreen);
            QCOMPARE(main.isVisible(), c.anotherWindowOnScreen);
            if (settings) settings->close();

            // Brought back, the window holds nothing pending; a later change
            // is asked about again.
            recovered->show();
            QVERIFY(store.stageCreateDocument(std::nullopt, std::string("r2"), {}));
            QVERIFY2(!recovered->close(), c.label);
            QTRY_VERIFY2(question() && question()->isVisible(), c.label);
            question()->findChild<QPushButton*>(quitconfirmation::cancelIdentifier)->click();
            QTRY_VERIFY2(!question(), c.label);
            QCOMPARE(store.stagedChanges().size(), std::size_t(1));
        }
    }

    // A sign-in address handed over goes to the store whose sign-in waits for
    // it, whichever window started it: here the recovery window's, beside the
    // application's window with a store of its own. Its window comes forward
    // with its accounts sheet on top. An address nothing awaits is refused,
    // and one whose sender gave up waiting changes nothing.
    void aSignInCallbackGoesToTheStoreWhoseSignInWaits() {
        GoogleWorld world;
        // Wired as the program wires its channel.
        world.instanceServer.setCallbackAwaited(
            [](const QString& url) { return storeAwaitingSignInCallback(url) != nullptr; });
        QObject::connect(&world.instanceServer, &SingleInstanceServer::callbackReceived, &world.instanceServer,
                         [](const QString& url) { deliverSignInCallback(url); });
        WindowFixture fixture;
        auto& main = fixture.openWindow(WorkspaceStore::disconnected(world.services()));
        ScriptedDelays delays;
        WindowRecovery recovery([&] { return WorkspaceStore::disconnected(world.services()); }, delays.runner());
        main.hide();
        recovery.applicationBecameActive();
        delays.runNext();
        QPointer<WorkspaceWindow> recovered = recovery.recoveryWindow();
        QVERIFY(recovered);
        main.show();
        WorkspaceStore& store = recovered->store();
        const QString signInAddress = "com.example.tamrel-test:/oauth2redirect?state=S&code=c";

        // Nothing waits: refused, and no store is touched.
        QCOMPARE(storeAwaitingSignInCallback(signInAddress), nullptr);
        world.secondInstances.handOver(signInAddress.toStdString());
        world.secondInstances.waitForAll();
        QCOMPARE(world.secondInstances.results(), std::vector<CallbackForwarding>{CallbackForwarding::notAwaited});

        // The recovery window's sign-in, from its accounts sheet.
        QVERIFY(fixture.activate(*recovered));
        store.setIsAccountManagerPresented(true);
        QDialog* sheet = nullptr;
        QTRY_VERIFY((sheet = recovered->presentations().currentDialog()) && sheet->isVisible());
        QVERIFY(QTest::qWaitForWindowExposed(sheet));
        QVERIFY(fixture.activate(main));
        RaiseOrder order;
        recovered->installEventFilter(&order);
        sheet->installEventFilter(&order);

        app::testing::await(store.connectGoogleAccount());
        world.secondInstances.waitForAll();
        QCOMPARE(world.secondInstances.results(),
                 (std::vector<CallbackForwarding>{CallbackForwarding::notAwaited, CallbackForwarding::delivered}));
        QVERIFY2(!store.accountError(), store.accountError().value_or("").c_str());
        QCOMPARE(store.accounts().size(), std::size_t(1));
        QCOMPARE(store.connectionStatus(), std::string("Connected"));
        QVERIFY(main.store().accounts().empty());
        QVERIFY(!main.store().accountError());
        // The window came forward with its sheet over it, and the sheet has
        // the keyboard.
        QVERIFY(order.raised.contains(recovered.data()));
        QCOMPARE(order.raised.last(), static_cast<QObject*>(sheet));
        QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget*>(sheet));

        // A sign-in whose browser has not come back: a hand-over whose sender
        // gave up while the program was busy changes nothing, and the
        // sign-in keeps waiting; the address of another request goes to the
        // only sign-in waiting, which says why it does not fit.
        *world.browser = GoogleWorld::Browser::neverReturns;
        auto connecting = main.store().connectGoogleAccount();
        QTRY_VERIFY(main.store().isAwaitingGoogleSignInCallback());
        const QString address = QString::fromStdString(world.fixture.browserOpener()->openedURLs().back());
        const std::string state = QUrlQuery(QUrl(address)).queryItemValue("state").toStdString();
        const std::string answer = world.google.authorize(address.toStdString());
        QCOMPARE(storeAwaitingSignInCallback(QString::fromStdString(answer)), &main.store());
        CallbackForwarding late = CallbackForwarding::delivered;
        std::thread sender([&] {
            late = forwardToRunningInstance(QString::fromStdString(answer), world.instanceServer.serverName(), 300ms);
        });
        sender.join();
        QCOMPARE(late, CallbackForwarding::unanswered);
        QTest::qWait(int(SingleInstanceServer::messageDeadline.count()) + 300);
        QVERIFY(main.store().isAwaitingGoogleSignInCallback());
        QVERIFY(!main.store().accountError());
        QVERIFY(main.store().isConnectingAccount());

        world.secondInstances.handOver("com.example.tamrel-test:/oauth2redirect?state=WRONG&code=c");
        world.secondInstances.waitForAll();
        QCOMPARE(world.secondInstances.results().back(), CallbackForwarding::delivered);
        app::testing::await(std::move(connecting));
        QCOMPARE(main.store().accountError(),
                 std::optional<std::string>(
                     "Google connection failed: The sign-in response did not match this request. Please try again."));
        QCOMPARE(store.accounts().size(), std::size_t(1));
    }

    // A sign-in waiting for the browser ends when the last window of its
    // store goes (another window on the store keeps it); an address for it
    // afterwards is refused as one nothing awaits.
    void aSignInEndsWithItsStoresLastWindow() {
        GoogleWorld world;
        *world.browser = GoogleWorld::Browser::neverReturns;
        world.instanceServer.setCallbackAwaited(
            [](const QString& url) { return storeAwaitingSignInCallback(url) != nullptr; });
        WindowFixture fixture;
        auto store = WorkspaceStore::disconnected(world.services());
        QPointer<WorkspaceWindow> first = &fixture.openWindow(store);
        QPointer<WorkspaceWindow> second = &fixture.openWindow(store);
        auto connecting = store->connectGoogleAccount();
        QTRY_VERIFY(store->isAwaitingGoogleSignInCallback());
        const std::string answer = world.google.authorize(world.fixture.browserOpener()->openedURLs().back());
        delete second.data();
        QVERIFY(store->isAwaitingGoogleSignInCallback());
        delete first.data();
        app::testing::await(std::move(connecting));
        QVERIFY(!store->isAwaitingGoogleSignInCallback());
        QCOMPARE(store->accountError(),
                 std::optional<std::string>("Google connection failed: Google sign-in was cancelled."));
        world.secondInstances.handOver(answer);
        world.secondInstances.waitForAll();
        QCOMPARE(world.secondInstances.results(), std::vector<CallbackForwarding>{CallbackForwarding::notAwaited});
        QVERIFY(store->accounts().empty());
    }

    void aSecondLaunchAsksTheRunningInstanceToReopen() {
        QTemporaryDir runtime;
        const QString name = instanceServerName(runtime.path());
        SingleInstanceServer server(name, [] { return std::string("com.example.tamrel"); });
        QCOMPARE(server.listen(), SingleInstanceServer::ListenResult::listening);
        QSignalSpy reopened(&server, &SingleInstanceServer::reopenRequested);
        QSignalSpy callbacks(&server, &SingleInstanceServer::callbackReceived);
        auto answer = QtConcurrent::run([name] { return askRunningInstanceToReopen(name); });
        QTRY_VERIFY(answer.isFinished());
        QCOMPARE(answer.result(), CallbackForwarding::delivered);
        QTRY_COMPARE(reopened.count(), 1);
        QCOMPARE(callbacks.count(), 0);
    }

    // A start that cannot bring a window back shows its sentence in a window
    // of its own: as it is, markup and mnemonics in paths and names included.
    void aRefusedStartShowsItsSentenceInAWindow() {
        const QString sentence = QStringLiteral(
            "Tamrel did not start: the lock /home/<b>a&b</b>/tamrel.lock on its data folder /home/<b>a&b</b> is held "
            "by process 42 (perl). Quit that program, then start Tamrel again.");
        std::unique_ptr<QMessageBox> box(startRefusalWindow(sentence));
        box->show();
        QVERIFY(QTest::qWaitForWindowExposed(box.get()));
        QCOMPARE(box->objectName(), QStringLiteral("start-refused"));
        QCOMPARE(box->windowTitle(), QStringLiteral("Tamrel did not start"));
        QCOMPARE(box->textFormat(), Qt::PlainText);
        QCOMPARE(box->text(), sentence);
        QCOMPARE(box->buttons().size(), qsizetype(1));
    }

    void updateChecks() {
        const tamrel::testing::UpdateFeedSigner signer;
        const std::string address = "https://updates.example.com/tamrel.json";
        const std::string newer = "{\"releasePage\":\"https://example.com/tamrel/1.1\",\"version\":\"1.1\"}";
        const std::string same = "{\"releasePage\":\"https://example.com/tamrel/1.0\",\"version\":\"1.0\"}";
        std::string tampered = signer.feed(newer);
        // The payload of another release under the first one's signature.
        auto parsed = nlohmann::json::parse(tampered);
        parsed["payload"] = base64::encode("{\"releasePage\":\"https://evil.example.com\",\"version\":\"9.0\"}");
        tampered = parsed.dump();

        struct Case {
            const char* label;
            std::string body;
            UpdateCheckResult::Kind kind;
            QString message;
        };
        const std::vector<Case> cases = {
            {"newer", signer.feed(newer), UpdateCheckResult::Kind::available, "Tamrel 1.1 is available. You have 1.0."},
            {"same", signer.feed(same), UpdateCheckResult::Kind::upToDate, "Tamrel 1.0 is the latest version."},
            {"tampered", tampered, UpdateCheckResult::Kind::failed,
             "The update information failed its signature check, so Tamrel ignored it."},
        };
        for (const auto& c : cases) {
            auto session = std::make_shared<tamrel::testing::RecordingHTTPSession>();
            session->reply(tamrel::testing::jsonReply(200, c.body));
            UpdateCoordinator coordinator({address, signer.publicKey()}, [session] { return session; }, "1.0");
            QVERIFY2(coordinator.isConfigured(), c.label);
            const auto result = app::testing::await(coordinator.check());
            QVERIFY2(result.kind == c.kind, c.label);
            QCOMPARE(result.message, c.message);
            if (c.kind == UpdateCheckResult::Kind::available) {
                QCOMPARE(result.releasePage, QString("https://example.com/tamrel/1.1"));
            }
        }
        // An http feed is never configured, so nothing is fetched.
        UpdateCoordinator insecure({"http://updates.example.com/tamrel.json", signer.publicKey()}, [] {
            return std::shared_ptr<HTTPSession>();
        }, "1.0");
        QVERIFY(!insecure.isConfigured());
    }

    void theUpdateCheckComparesWithTheBuildsVersion() {
        // The project's version as the build was configured with it.
        QCOMPARE(UpdateCoordinator::runningVersion(), std::string(TAMREL_PROJECT_VERSION));
        QCOMPARE(UpdateCoordinator::shared().currentVersion(), std::string(TAMREL_PROJECT_VERSION));
    }
};

QTEST_MAIN(MenusAndRecoveryTests)
#include "MenusAndRecoveryTests.moc"
