// Where the keyboard stands, with real keys on a real X server (Xvfb, the xcb
// platform, no window manager), light and dark: History opens on its list,
// its clear confirmation on Cancel, so Space there keeps the history; the
// review's list marks the row Delete acts on; Tab and Shift+Tab reach a
// switch only at its chosen segment. Screenshots keys-NN-<step>.png in
// $TAMREL_SCREENSHOTS (build/screenshots).
//
// Run by ctest under scripts/with-xvfb with QT_QPA_PLATFORM=xcb.

#include "DisplayWalk.h"
#include "WindowFixture.h"

#include "Widgets/FocusRing.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTreeView>
#include <QtTest>

using namespace tamrel;
using namespace tamrel::app;
using namespace tamrel::app::testing;

namespace {

// Generous: the machine running the suite may be busy.
constexpr int kTimeout = 15000;

void shot(Screenshots& shots, const QString& step) {
    const QString failure = shots.take(qPrintable(step), kTimeout);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
}

QString focusName() {
    QWidget* focused = QApplication::focusWidget();
    return focused ? focused->objectName() : QStringLiteral("(none)");
}

// Presses Tab (or Shift+Tab) on the real keyboard until `target` has the
// keyboard, at most `presses` times.
bool tabTo(QWidget* target, const QString& key, int presses) {
    for (int press = 0; press < presses && !target->hasFocus(); ++press) {
        pressRealKeys({key});
        if (QTest::currentTestFailed()) return false;
    }
    return QTest::qWaitFor([target] { return target->hasFocus(); }, 2000);
}

}  // namespace

class KeyboardStopsWalkThroughTests : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { prepareDisplayWalk(); }

    void theKeyboardsPlacesInBothAppearances() {
        WindowFixture windows;
        // Two writes in the history.
        for (const char* path : {"orders/a1", "orders/b2"}) {
            const FirestoreDocument document{"projects/demo-project/databases/(default)/documents/" + std::string(path),
                                             {{"n", FirestoreValue::integer(1)}},
                                             instantFromUnixSeconds(1'700'000'000),
                                             instantFromUnixSeconds(1'700'000'100)};
            windows.stores().historyStore()->record(OperationHistoryEntry{
                Uuid::random(), std::nullopt, "demo-project", "(default)", path, ChangeOperation::update, document,
                document, instantFromUnixSeconds(1'700'000'200), OperationOutcome::succeeded()});
        }
        Screenshots shots(QStringLiteral("keys"));
        WorkspaceWindow& window = windows.openDemoWindow();
        WorkspaceStore& store = windows.store();
        const auto restore = qScopeGuard([&store] { store.setAppearance("System"); });
        store.setIsInspectorPresented(true);
        QTRY_VERIFY_WITH_TIMEOUT(isShown(window.inspector()) && !window.isInspectorSliding(), kTimeout);

        for (const char* appearance : {"Light", "Dark"}) {
            const QString name = QString::fromUtf8(appearance).toLower();
            store.setAppearance(appearance);
            QVERIFY(windows.activate(window));

            // History, opened twice: the keyboard on its list both times.
            for (const char* opening : {"first", "second"}) {
                store.openHistory();
                QDialog* history = windows.waitForPresentation(QStringLiteral("history-window"), kTimeout);
                QVERIFY(history);
                QTRY_COMPARE_WITH_TIMEOUT(focusedXWindow(), history->winId(), kTimeout);
                QTRY_COMPARE_WITH_TIMEOUT(focusName(), QStringLiteral("history-list"), kTimeout);
                shot(shots, QStringLiteral("history-%1-opening-%2").arg(opening, name));
                if (QTest::currentTestFailed()) return;
                if (opening == std::string("first")) {
                    pressRealKeys({QStringLiteral("Escape")});
                    QVERIFY(windows.waitForNoPresentation(kTimeout));
                }
            }
            // Its clear confirmation on Cancel: Space keeps the history.
            QDialog* history = windows.presentation();
            click(history->findChild<QPushButton*>(QStringLiteral("clear-history")));
            QMessageBox* confirmation = nullptr;
            QTRY_VERIFY_WITH_TIMEOUT(
                (confirmation = history->findChild<QMessageBox*>(QStringLiteral("clear-history-confirmation"))) &&
                    confirmation->isVisible(),
                kTimeout);
            QTRY_COMPARE_WITH_TIMEOUT(focusedXWindow(), confirmation->winId(), kTimeout);
            QTRY_COMPARE_WITH_TIMEOUT(focusName(), QStringLiteral("cancel-clear-history"), kTimeout);
            shot(shots, QStringLiteral("clear-confirmation-%1").arg(name));
            if (QTest::currentTestFailed()) return;
            pressRealKeys({QStringLiteral("space")});
            QTRY_VERIFY_WITH_TIMEOUT(!history->findChild<QMessageBox*>(), kTimeout);
            QCOMPARE(store.historyEntries().size(), std::size_t(2));
            pressRealKeys({QStringLiteral("Escape")});
            QVERIFY(windows.waitForNoPresentation(kTimeout));

            // The review: its list, reached by Tab, marks the row Delete
            // discards.
            store.setSelectedDocumentIDs({"wren"});
            store.stageBulkDeleteSelectedDocuments();
            store.setSelectedDocumentIDs({"joran"});
            store.stageBulkDeleteSelectedDocuments();
            store.reviewStagedChanges();
            QDialog* review = windows.waitForPresentation(QStringLiteral("change-review"), kTimeout);
            QVERIFY(review);
            QTRY_COMPARE_WITH_TIMEOUT(focusedXWindow(), review->winId(), kTimeout);
            auto* list = review->findChild<QTreeView*>(QStringLiteral("change-review-list"));
            QVERIFY(tabTo(list, QStringLiteral("Tab"), 12));
            QVERIFY(list->currentIndex().isValid());
            QVERIFY(list->selectionModel()->isSelected(list->currentIndex()));
            QVERIFY(ui::showsFocusMark(list));
            shot(shots, QStringLiteral("review-current-row-%1").arg(name));
            if (QTest::currentTestFailed()) return;
            pressRealKeys({QStringLiteral("Delete")});
            QTRY_COMPARE_WITH_TIMEOUT(store.stagedChanges().size(), std::size_t(1), kTimeout);
            QVERIFY(
                QString::fromStdString(store.stagedChanges().front().path).endsWith(QStringLiteral("/users/joran")));
            store.discardAllStagedChanges();
            QVERIFY(windows.waitForNoPresentation(kTimeout));

            // The inspector's switch: Shift+Tab from the fields list lands
            // on the chosen "Fields".
            store.setSelectedDocumentIDs({"orla"});
            store.setInspectorTab(InspectorTab::fields);
            QVERIFY(windows.activate(window));
            auto* fields = window.findChild<QTreeView*>(QStringLiteral("inspector-fields-list"));
            QTRY_VERIFY_WITH_TIMEOUT(isShown(fields), kTimeout);
            fields->setFocus(Qt::TabFocusReason);
            QTRY_VERIFY_WITH_TIMEOUT(fields->hasFocus(), kTimeout);
            pressRealKeys({QStringLiteral("shift+Tab")});
            QTRY_COMPARE_WITH_TIMEOUT(focusName(), QStringLiteral("inspector-tab-fields"), kTimeout);
            shot(shots, QStringLiteral("inspector-switch-stop-%1").arg(name));
            if (QTest::currentTestFailed()) return;

            // The developer tools on Utilities: Tab from Done lands on the
            // chosen tab, and on into the panel, Shift+Tab back from the
            // output switch's neighbour on the chosen "Formatted".
            store.openDeveloperTools(DeveloperToolTab::utilities);
            QDialog* tools = windows.waitForPresentation(QStringLiteral("developer-tools-window"), kTimeout);
            QVERIFY(tools);
            QTRY_COMPARE_WITH_TIMEOUT(focusedXWindow(), tools->winId(), kTimeout);
            auto* done = tools->findChild<QPushButton*>(QStringLiteral("developer-tools-done"));
            done->setFocus(Qt::TabFocusReason);
            QTRY_VERIFY_WITH_TIMEOUT(done->hasFocus(), kTimeout);
            pressRealKeys({QStringLiteral("Tab")});
            QTRY_COMPARE_WITH_TIMEOUT(focusName(), QStringLiteral("developer-tab-utilities"), kTimeout);
            shot(shots, QStringLiteral("tools-switch-stop-%1").arg(name));
            if (QTest::currentTestFailed()) return;
            auto* formatted = tools->findChild<QAbstractButton*>(QStringLiteral("utility-output-formatted"));
            QVERIFY(formatted && formatted->isChecked());
            QVERIFY(tabTo(formatted, QStringLiteral("Tab"), 12));
            pressRealKeys({QStringLiteral("Tab"), QStringLiteral("shift+Tab")});
            QTRY_COMPARE_WITH_TIMEOUT(focusName(), QStringLiteral("utility-output-formatted"), kTimeout);
            shot(shots, QStringLiteral("output-switch-stop-%1").arg(name));
            if (QTest::currentTestFailed()) return;
            pressRealKeys({QStringLiteral("Escape")});
            QVERIFY(windows.waitForNoPresentation(kTimeout));
        }
    }
};

QTEST_MAIN(KeyboardStopsWalkThroughTests)
#include "KeyboardStopsWalkThroughTests.moc"
