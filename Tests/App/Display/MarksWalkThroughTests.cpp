// The keyboard's ring and the chosen rows on a real X server, light and
// dark, as a person sees them: the document table, the query builder, History
// details and the accounts sheet with the keyboard in their scrolling parts, the
// Saved Queries header, the field list after its first Down, the command
// palette's current row and the chosen utility. Screenshots as
// marked-NN-<step>-<appearance>.png in $TAMREL_SCREENSHOTS (build/screenshots).
//
// Run by ctest under scripts/with-xvfb with QT_QPA_PLATFORM=xcb.

#include "DisplayWalk.h"
#include "WindowFixture.h"

#include "StoreFixture.h"
#include "Store/WorkspaceStore.h"
#include "Window/WorkspaceWindow.h"

#include <QDialog>
#include <QListView>
#include <QListWidget>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTreeView>
#include <QtTest>

using namespace tamrel;
using namespace tamrel::app;
using namespace tamrel::app::testing;

namespace {

constexpr int kTimeout = 15000;

// Gives `widget` the keyboard as Tab would, and waits until it has it.
void keyboardTo(QWidget* widget) {
    QVERIFY(isShown(widget));
    widget->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY_WITH_TIMEOUT(widget->hasFocus(), kTimeout);
}

}  // namespace

class MarksWalkThroughTests : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { prepareDisplayWalk(); }

    void marksAsAPersonSeesThem() {
        WindowFixture windows;
        Screenshots shots(QStringLiteral("marked"));
        WorkspaceWindow& window = windows.openDemoWindow();
        WorkspaceStore& store = windows.store();
        const auto restore = qScopeGuard([&store] { store.setAppearance("System"); });
        store.setIsInspectorPresented(true);
        QTRY_VERIFY_WITH_TIMEOUT(isShown(window.inspector()) && !window.isInspectorSliding(), kTimeout);
        for (const char* appearance : {"Light", "Dark"}) {
            const QByteArray name = QByteArray(appearance).toLower();
            const auto shot = [&shots, &name](const char* step) {
                QCOMPARE(shots.take(QByteArray(step + QByteArray("-") + name).constData(), kTimeout), QString());
            };
            store.setAppearance(appearance);
            QVERIFY(windows.activate(window));

            keyboardTo(windows.find("document-table"));
            shot("table");
            keyboardTo(windows.find("saved-queries-header"));
            shot("saved-queries");
            auto* fields = windows.find<QTreeView>("inspector-fields-list");
            keyboardTo(fields);
            // No row current but a marked one: Down marks the next, the first
            // when none is.
            const QModelIndex current = fields->currentIndex();
            QVERIFY(!current.isValid() || fields->selectionModel()->isSelected(current));
            QTest::keyClick(fields, Qt::Key_Down);
            QCOMPARE(fields->currentIndex().row(), current.isValid() ? current.row() + 1 : 0);
            shot("fields-first-down");

            store.showQueryBuilder();
            QDialog* builder = windows.waitForPresentation(QStringLiteral("query-builder"), kTimeout);
            QVERIFY(builder && windows.activate(*builder));
            keyboardTo(builder->findChild<QScrollArea*>());
            shot("query-builder");
            builder->reject();
            QVERIFY(windows.waitForNoPresentation(kTimeout));

            // One entry, chosen: its details show in their scrolling area.
            const FirestoreDocument created{
                "projects/demo-project/databases/(default)/documents/users/nell",
                {{"name", FirestoreValue::string("Nell Ashby")}}, instantFromUnixSeconds(1'700'000'000),
                instantFromUnixSeconds(1'700'000'100)};
            windows.stores().historyStore()->removeAll();
            windows.stores().historyStore()->record(OperationHistoryEntry{
                Uuid::random(), std::nullopt, "demo-project", "(default)", "users/nell", ChangeOperation::create,
                std::nullopt, created, instantFromUnixSeconds(1'700'000'200), OperationOutcome::succeeded()});
            store.openHistory();
            QDialog* history = windows.waitForPresentation(QStringLiteral("history-window"), kTimeout);
            QVERIFY(history && windows.activate(*history));
            auto* entries = history->findChild<QListView*>(QStringLiteral("history-list"));
            QVERIFY(entries);
            QTRY_COMPARE_WITH_TIMEOUT(entries->model()->rowCount(), 1, kTimeout);
            auto* pages = qobject_cast<QStackedWidget*>(
                history->findChild<QWidget*>(QStringLiteral("history-no-selection"))->parentWidget());
            QVERIFY(pages);
            // Chosen once the list holds it for good (it loads after it shows).
            const auto shownDetails = [entries, pages] {
                if (!entries->currentIndex().isValid()) entries->setCurrentIndex(entries->model()->index(0, 0));
                return pages->currentIndex() == 1 && pages->currentWidget()->isVisible();
            };
            QTRY_VERIFY_WITH_TIMEOUT(shownDetails(), kTimeout);
            QTest::qWait(300);
            QTRY_VERIFY_WITH_TIMEOUT(shownDetails(), kTimeout);
            auto* details = qobject_cast<QScrollArea*>(pages->currentWidget());
            keyboardTo(details);
            shot("history-details");
            history->reject();
            QVERIFY(windows.waitForNoPresentation(kTimeout));

            store.setIsAccountManagerPresented(true);
            QDialog* accounts = windows.waitForPresentation(QStringLiteral("account-manager"), kTimeout);
            QVERIFY(accounts && windows.activate(*accounts));
            keyboardTo(accounts->findChild<QWidget*>(QStringLiteral("account-manager-scroll")));
            shot("accounts");
            store.setAccountError(std::string("Account nickname cannot be blank."));
            shot("accounts-error");
            store.setAccountError(std::nullopt);
            accounts->reject();
            QVERIFY(windows.waitForNoPresentation(kTimeout));

            store.setIsCommandPalettePresented(true);
            QDialog* palette = windows.waitForPresentation(QStringLiteral("command-palette"), kTimeout);
            QVERIFY(palette && windows.activate(*palette));
            auto* list = palette->findChild<QListWidget*>(QStringLiteral("command-palette-list"));
            keyboardTo(list);
            QTest::keyClick(list, Qt::Key_Down);
            QCOMPARE(list->currentRow(), 0);
            shot("palette-current-row");
            palette->reject();
            QVERIFY(windows.waitForNoPresentation(kTimeout));

            store.setDeveloperToolTab(DeveloperToolTab::utilities);
            store.setIsDeveloperToolsPresented(true);
            QDialog* tools = windows.waitForPresentation(QStringLiteral("developer-tools-window"), kTimeout);
            QVERIFY(tools && windows.activate(*tools));
            shot("utilities");
            tools->reject();
            QVERIFY(windows.waitForNoPresentation(kTimeout));
        }
    }
};

QTEST_MAIN(MarksWalkThroughTests)
#include "MarksWalkThroughTests.moc"
