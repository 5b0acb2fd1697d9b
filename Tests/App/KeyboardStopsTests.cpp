// Where the keyboard stands and where it may go: Tab and Shift+Tab leave
// every table and list; a key that acts on a row acts only on the row shown
// as current; no window, sheet or confirmation starts on a button that
// destroys something, and after an apply the keyboard is back where the user
// was; a switch's Tab stop is its chosen segment.

#include "WindowFixture.h"

#include "DeveloperTools/DeveloperToolsView.h"
#include "Sheets/ChangeReviewModel.h"
#include "Sheets/ChangeReviewView.h"
#include "Sheets/SettingsView.h"
#include "Widgets/FocusRing.h"
#include "Widgets/SegmentedSwitch.h"
#include "Window/QuitConfirmation.h"
#include "Window/StatusBar.h"

#include <QAbstractItemView>
#include <QDialog>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QTreeView>
#include <QtTest>

#include <algorithm>
#include <functional>

using namespace tamrel;
using namespace tamrel::app;
using namespace tamrel::app::testing;

namespace {

QString nameOf(const QWidget* widget) {
    if (widget == nullptr) return QStringLiteral("(none)");
    QString name =
        widget->objectName().isEmpty() ? QString::fromUtf8(widget->metaObject()->className()) : widget->objectName();
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget); button && !button->text().isEmpty()) {
        name += QStringLiteral(" \"%1\"").arg(button->text());
    }
    return name;
}

// The controls of `window` that Tab can reach.
QList<QWidget*> tabStopsOf(QWidget* window) {
    QList<QWidget*> stops;
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        if (widget->window() == window && (widget->focusPolicy() & Qt::TabFocus) && !widget->focusProxy() &&
            widget->isVisibleTo(window) && widget->isEnabled()) {
            stops << widget;
        }
    }
    return stops;
}

// Whether `widget` is a table or a list, or lies in one (an editor in a cell).
bool inTableOrList(const QWidget* widget) {
    for (; widget != nullptr && !widget->isWindow(); widget = widget->parentWidget()) {
        if (qobject_cast<const QAbstractItemView*>(widget)) return true;
    }
    return false;
}

// Whether pressing `widget` destroys or throws away something: a button
// with the destructive role, in a confirmation box or marked as such, or
// drawn in red.
bool isDestructive(const QWidget* widget) {
    const auto* button = qobject_cast<const QAbstractButton*>(widget);
    if (button == nullptr) return false;
    if (button->property("role").toString() == "destructive" || button->property("tone").toString() == "red") {
        return true;
    }
    for (const QWidget* parent = button->parentWidget(); parent != nullptr; parent = parent->parentWidget()) {
        if (const auto* box = qobject_cast<const QMessageBox*>(parent)) {
            return box->buttonRole(const_cast<QAbstractButton*>(button)) == QMessageBox::DestructiveRole;
        }
    }
    return false;
}

// From every Tab stop of `window`, Tab and Shift+Tab each reach a control
// outside every table and list within as many presses as there are stops.
void checkNoTrap(QWidget* window, const QString& label) {
    const QList<QWidget*> stops = tabStopsOf(window);
    QVERIFY2(!stops.isEmpty(), qPrintable(label + ": no Tab stop"));
    int checked = 0;
    for (QWidget* stop : stops) {
        for (const Qt::Key key : {Qt::Key_Tab, Qt::Key_Backtab}) {
            stop->setFocus(Qt::TabFocusReason);
            if (!stop->hasFocus()) continue;  // a stop that gives the keyboard on to another
            ++checked;
            bool left = false;
            for (qsizetype press = 0; press < stops.size() && !left; ++press) {
                QTest::keyClick(QApplication::focusWidget(), key);
                left = !inTableOrList(QApplication::focusWidget());
            }
            QVERIFY2(left, qPrintable(QStringLiteral("%1: %2 from %3 stays in %4 after %5 presses")
                                          .arg(label, key == Qt::Key_Tab ? "Tab" : "Shift+Tab", nameOf(stop),
                                               nameOf(QApplication::focusWidget()))
                                          .arg(stops.size())));
        }
    }
    QVERIFY2(checked > 0, qPrintable(label + ": no stop took the keyboard"));
}

// Opens each sheet of the window in turn and calls `check` with it: every
// presentation, the developer tools on each of their tabs, and the settings
// window.
void forEachSheet(WindowFixture& fixture, const std::function<void(QWidget*, const QString&)>& check) {
    auto& store = fixture.store();
    fixture.forEachSheet(check, [&store](Presentation presentation) {
        if (presentation == Presentation::importPreview) {
            // Opened by reading a file: its rows come from the store.
            const FirestoreDocument document = store.documents().front();
            store.setImportPreviewItems(
                {ImportPreviewItem{document.documentPath(), document, ImportPreviewItem::State::modified,
                                   std::string("Changes: name")},
                 ImportPreviewItem{"people/new", std::nullopt, ImportPreviewItem::State::invalid, std::nullopt}});
        }
        return true;
    });
    if (QTest::currentTestFailed()) return;
    // Once the last sheet has given the keyboard back to its window.
    QTest::qWait(50);
    std::unique_ptr<QWidget> settings(showSettingsWindow(store, &fixture.window()));
    QVERIFY(fixture.activate(*settings));
    check(settings.get(), QStringLiteral("settings"));
}

// Two recorded writes, so that the history has rows.
void recordTwoWrites(StoreFixture& stores) {
    for (const char* path : {"orders/a1", "orders/b2"}) {
        const FirestoreDocument document{"projects/demo-project/databases/(default)/documents/" + std::string(path),
                                         {{"n", FirestoreValue::integer(1)}},
                                         instantFromUnixSeconds(1'700'000'000),
                                         instantFromUnixSeconds(1'700'000'100)};
        stores.historyStore()->record(OperationHistoryEntry{
            Uuid::random(), std::nullopt, "demo-project", "(default)", path, ChangeOperation::update, document,
            document, instantFromUnixSeconds(1'700'000'200), OperationOutcome::succeeded()});
    }
}

// Where the keyboard stands in `window`, or goes once it is active: its
// focus widget, else the first control in its Tab chain.
QWidget* firstStopOf(QWidget* window) {
    // A window of its own (the settings) may not become active offscreen.
    [[maybe_unused]] const bool active = QTest::qWaitFor([window] { return window->isActiveWindow(); }, 1000);
    QWidget* focused = window->focusWidget();
    if (focused != nullptr && focused != window && focused->isVisible()) return focused;
    for (QWidget* widget = window->nextInFocusChain(); widget != window; widget = widget->nextInFocusChain()) {
        if ((widget->focusPolicy() & Qt::TabFocus) && widget->isVisible() && widget->isEnabled()) return widget;
    }
    return nullptr;
}

// The modal dialog over everything now, once it has the keyboard.
QDialog* dialogWithKeyboard() {
    QDialog* dialog = nullptr;
    const bool shown = QTest::qWaitFor([&dialog] {
        dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        return dialog && dialog->isVisible() && dialog->isAncestorOf(QApplication::focusWidget());
    });
    return shown ? dialog : nullptr;
}

// The demo window with its inspector shown ("users/orla" selected).
WorkspaceWindow& openWithInspector(WindowFixture& fixture) {
    WorkspaceWindow& window = fixture.openDemoWindow();
    fixture.store().setIsInspectorPresented(true);
    // The callers check that it has come.
    [[maybe_unused]] const bool shown = QTest::qWaitFor(
        [&window] { return window.inspector() && window.inspector()->isVisible() && !window.isInspectorSliding(); });
    return window;
}

void clickAt(QWidget* widget) {
    QVERIFY2(widget && widget->isVisible() && widget->isEnabled(), qPrintable(nameOf(widget)));
    QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, widget->rect().center());
}

}  // namespace

class KeyboardStopsTests : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { prepareWindowTests(); }

    // --- No trap --------------------------------------------------------------------

    void tabAndShiftTabLeaveEveryTableAndList() {
        WindowFixture fixture;
        auto& window = openWithInspector(fixture);
        QVERIFY(window.inspector() && window.inspector()->isVisible() && !window.isInspectorSliding());
        QVERIFY(fixture.activate(window));
        checkNoTrap(&window, QStringLiteral("workspace window"));
        if (QTest::currentTestFailed()) return;
        forEachSheet(fixture, [](QWidget* sheet, const QString& label) { checkNoTrap(sheet, label); });
    }

    // --- Keys that act on a row -----------------------------------------------------------

    void deleteInTheReviewDiscardsOnlyTheMarkedChange() {
        StoreFixture stores;
        auto store = stores.demoStore();
        for (const char* id : {"wren", "orla", "joran"}) {
            store->setSelectedDocumentIDs({id});
            store->stageBulkDeleteSelectedDocuments();
        }
        QCOMPARE(store->stagedChanges().size(), std::size_t(3));
        store->reviewStagedChanges();
        ChangeReviewView sheet(*store);
        sheet.resize(800, 600);
        sheet.show();
        QVERIFY(QTest::qWaitForWindowActive(&sheet));
        auto* list = sheet.findChild<QTreeView*>("change-review-list");
        const auto paths = [&store] {
            QStringList result;
            for (const auto& change : store->stagedChanges()) result << QString::fromStdString(change.path);
            return result;
        };
        const QStringList all = paths();

        // The list takes the keyboard and shows its current row at once.
        list->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(list->hasFocus());
        QVERIFY(list->currentIndex().isValid());
        QVERIFY2(list->selectionModel()->isSelected(list->currentIndex()), "the current row is not marked");

        // No row marked: neither key does anything.
        for (const Qt::Key key : {Qt::Key_Delete, Qt::Key_Backspace}) {
            list->selectionModel()->clear();
            QVERIFY(!list->currentIndex().isValid());
            QTest::keyClick(list, key);
            QCOMPARE(paths(), all);
        }
        // A current row is never left unmarked while the list has the
        // keyboard (Qt sets one so when the list takes it).
        list->selectionModel()->setCurrentIndex(list->model()->index(0, 0), QItemSelectionModel::NoUpdate);
        QVERIFY(list->selectionModel()->isSelected(list->currentIndex()));

        // The arrows mark a row: only its change goes, with either key, and
        // the row that takes its place is marked.
        QStringList left = all;
        for (const Qt::Key key : {Qt::Key_Delete, Qt::Key_Backspace}) {
            list->selectionModel()->clear();
            QTest::keyClick(list, Qt::Key_Down);
            QTest::keyClick(list, Qt::Key_End);
            const QModelIndex marked = list->currentIndex();
            QVERIFY(list->selectionModel()->isSelected(marked));
            const auto* model = sheet.model();
            const QString path = QString::fromStdString(model->changeAt(model->changeIndexOfRow(marked.row()))->path);
            QVERIFY2(left.removeOne(path), qPrintable(path));
            QTest::keyClick(list, key);
            QCOMPARE(paths(), left);
            QVERIFY(list->selectionModel()->isSelected(list->currentIndex()));
        }
        QCOMPARE(left.size(), 1);
    }

    // --- The first stop ---------------------------------------------------------------

    void noSheetStartsOnADestructiveButton() {
        WindowFixture fixture;
        recordTwoWrites(fixture.stores());
        auto& window = fixture.openDemoWindow();
        auto& store = fixture.store();
        // Something to discard in the review and a page of rows to delete.
        store.setSelectedDocumentIDs({"wren"});
        store.stageBulkDeleteSelectedDocuments();
        store.setSelectedDocumentIDs({"orla", "ada"});
        QVERIFY(fixture.activate(window));
        forEachSheet(fixture, [](QWidget* sheet, const QString& label) {
            QWidget* first = firstStopOf(sheet);
            QVERIFY2(first, qPrintable(label + ": no first stop"));
            QVERIFY2(!isDestructive(first), qPrintable(label + ": starts on " + nameOf(first)));
        });
    }

    void historyStartsOnItsListBothTimes() {
        WindowFixture fixture;
        recordTwoWrites(fixture.stores());
        auto& window = fixture.openDemoWindow();
        auto& store = fixture.store();
        QVERIFY(fixture.activate(window));
        for (const char* opening : {"first opening", "second opening"}) {
            // The first time the history loads after the window has opened.
            QCOMPARE(store.historyEntries().empty(), opening == std::string("first opening"));
            store.openHistory();
            QDialog* history = fixture.waitForPresentation("history-window");
            QVERIFY2(history, opening);
            QTRY_VERIFY2(QApplication::focusWidget() && QApplication::focusWidget()->objectName() == "history-list",
                         qPrintable(QString(opening) + ": " + nameOf(QApplication::focusWidget())));
            QVERIFY2(!isDestructive(QApplication::focusWidget()), opening);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
            QVERIFY(fixture.waitForNoPresentation());
        }
    }

    // Each confirmation that destroys something opens on its Cancel.
    void destructiveConfirmationsOpenOnCancel() {
        struct Case {
            const char* label;
            const char* cancel;
            std::function<void(WindowFixture&)> open;
        };
        const auto stageDeletes = [](WorkspaceStore& store) {
            store.setSelectedDocumentIDs({"wren", "orla"});
            store.stageBulkDeleteSelectedDocuments();
        };
        const Case cases[] = {
            {"clear history", "cancel-clear-history",
             [](WindowFixture& fixture) {
                 fixture.store().openHistory();
                 QVERIFY(fixture.waitForPresentation("history-window"));
                 auto* clear = fixture.find<QPushButton>("clear-history");
                 QTRY_VERIFY(clear->isEnabled());
                 clickAt(clear);
             }},
            {"apply with deletes", "apply-confirmation-cancel",
             [stageDeletes](WindowFixture& fixture) {
                 stageDeletes(fixture.store());
                 fixture.store().reviewStagedChanges();
                 QVERIFY(fixture.waitForPresentation("change-review"));
                 clickAt(fixture.find<QPushButton>("apply-reviewed-changes"));
             }},
            {"quit with pending changes", quitconfirmation::cancelIdentifier,
             [stageDeletes](WindowFixture& fixture) {
                 stageDeletes(fixture.store());
                 fixture.window().close();
             }},
        };
        for (const Case& c : cases) {
            WindowFixture fixture;
            recordTwoWrites(fixture.stores());
            auto& window = fixture.openDemoWindow();
            QVERIFY2(fixture.activate(window), c.label);
            c.open(fixture);
            if (QTest::currentTestFailed()) return;
            QTRY_VERIFY2(
                QApplication::focusWidget() && qobject_cast<QMessageBox*>(QApplication::focusWidget()->window()),
                c.label);
            QVERIFY2(QApplication::focusWidget()->objectName() == QString::fromLatin1(c.cancel),
                     qPrintable(QString(c.label) + ": starts on " + nameOf(QApplication::focusWidget())));
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        }
    }

    // A deletion staged from the inspector, the review opened from the
    // status bar's button (which goes away with the changes it counts) and
    // applied, with the mouse only or the keyboard only: the keyboard is
    // back on the table, where the user works, not on a button that deletes,
    // and after the mouse without a ring.
    void afterAnApplyTheKeyboardIsBackOnTheTable_data() {
        QTest::addColumn<bool>("mouse");
        QTest::newRow("the mouse only") << true;
        QTest::newRow("the keyboard only") << false;
    }

    void afterAnApplyTheKeyboardIsBackOnTheTable() {
        QFETCH(bool, mouse);
        WindowFixture fixture;
        auto& window = openWithInspector(fixture);
        QVERIFY(window.inspector() && window.inspector()->isVisible() && !window.isInspectorSliding());
        auto& store = fixture.store();
        QVERIFY(fixture.activate(window));
        auto* table = fixture.find<QTableView>("document-table");
        const auto press = [mouse](QWidget* button) {
            if (mouse) return clickAt(button);
            QVERIFY2(button && button->isVisible(), qPrintable(nameOf(button)));
            button->setFocus(Qt::TabFocusReason);
            QTRY_VERIFY2(button->hasFocus(), qPrintable(nameOf(button)));
            QTest::keyClick(button, Qt::Key_Space);
        };
        if (mouse) {
            const int rowHeight = table->verticalHeader()->defaultSectionSize();
            QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(40, rowHeight / 2));
            QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(table));
        }
        press(fixture.find<QPushButton>("stage-document-delete"));
        QCOMPARE(store.stagedChanges().size(), std::size_t(1));
        press(fixture.find<QPushButton>("review-pending-status"));
        QVERIFY(fixture.waitForPresentation("change-review"));
        press(fixture.find<QPushButton>("apply-reviewed-changes"));
        QDialog* confirmation = dialogWithKeyboard();
        QVERIFY(confirmation && confirmation->objectName() == "apply-confirmation");
        press(confirmation->findChild<QPushButton*>("apply-confirmation-apply"));
        QTRY_VERIFY(store.stagedChanges().empty());
        QVERIFY(fixture.waitForNoPresentation());
        QTRY_VERIFY2(QApplication::focusWidget() == table, qPrintable(nameOf(QApplication::focusWidget())));
        if (mouse) QVERIFY(!ui::showsFocusMark(table));
    }

    // --- Switches ---------------------------------------------------------------------

    // Each switch's only Tab stop is its chosen segment: once shown, after a
    // click and after a key.
    void aSwitchsTabStopIsItsChosenSegment() {
        WindowFixture fixture;
        auto& window = openWithInspector(fixture);
        QVERIFY(window.inspector() && window.inspector()->isVisible() && !window.isInspectorSliding());
        auto& store = fixture.store();
        store.setDeveloperToolTab(DeveloperToolTab::utilities);
        DeveloperToolsView tools(store);
        tools.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tools));
        struct Case {
            const char* label;
            ui::SegmentedSwitch* toggle;
        };
        const Case cases[] = {
            {"inspector tabs", window.findChild<ui::SegmentedSwitch*>("inspector-tabs")},
            // Before the tools' tabs, which rebuild the panel it lies in.
            {"utilities output", tools.findChild<ui::SegmentedSwitch*>("utility-output-switch")},
            {"developer tool tabs",
             tools.findChild<QWidget*>("developer-tool-tabs")->findChild<ui::SegmentedSwitch*>()},
        };
        const auto check = [](ui::SegmentedSwitch* toggle, const QString& label) {
            for (int index = 0; index < toggle->count(); ++index) {
                const bool stop = toggle->segment(index)->focusPolicy() & Qt::TabFocus;
                QVERIFY2(stop == (index == toggle->currentIndex()),
                         qPrintable(QStringLiteral("%1: %2 is %3 Tab stop")
                                        .arg(label, toggle->segment(index)->text(), stop ? "a" : "not a")));
            }
        };
        for (const Case& c : cases) {
            QVERIFY2(c.toggle && c.toggle->isVisible(), c.label);
            const QString label = QString::fromUtf8(c.label);
            check(c.toggle, label + ", shown");
            if (QTest::currentTestFailed()) return;
            // A click on another segment.
            ui::SegmentedSwitch* toggle = c.toggle;
            const int last = toggle->count() - 1;
            const int chosen = toggle->currentIndex();
            const int other = chosen == last ? 0 : last;
            QTest::mouseClick(toggle->segment(other), Qt::LeftButton);
            QTRY_COMPARE(toggle->currentIndex(), other);
            check(toggle, label + ", after a click");
            if (QTest::currentTestFailed()) return;
            // A key.
            QTest::keyClick(toggle->segment(other), other == 0 ? Qt::Key_Right : Qt::Key_Left);
            QTRY_VERIFY(toggle->currentIndex() != other);
            check(toggle, label + ", after a key");
            if (QTest::currentTestFailed()) return;
            // Chosen elsewhere (the store, the palette).
            toggle->setCurrentIndex(other);
            check(toggle, label + ", chosen by the program");
            if (QTest::currentTestFailed()) return;
        }
        // Shift+Tab from the fields list lands on the chosen "Fields".
        store.setInspectorTab(InspectorTab::fields);
        QVERIFY(fixture.activate(window));
        auto* fields = window.findChild<QWidget*>("inspector-fields-list");
        QTRY_VERIFY(fields && fields->isVisible());
        fields->setFocus(Qt::TabFocusReason);
        QTest::keyClick(fields, Qt::Key_Backtab);
        QCOMPARE(nameOf(QApplication::focusWidget()), nameOf(window.findChild<QWidget*>("inspector-tab-fields")));
    }
};

QTEST_MAIN(KeyboardStopsTests)
#include "KeyboardStopsTests.moc"
