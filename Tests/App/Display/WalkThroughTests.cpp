// A new user's first session, walked through the real workspace window on a
// real X server (Xvfb, the xcb platform): start with no account, go through
// the welcome tour, explore the sample data from the welcome screen, open
// collections, filter and sort the document table, select documents by
// clicking their rows, edit a field in the inspector, add one in its JSON tab,
// create a document, review and apply, revert from the history, run a query
// and run it again from the saved queries, look through the developer tools,
// leave the demo. Each step checks what the user sees and saves a screenshot
// of the screen as walkthrough-NN-<step>.png in $TAMREL_SCREENSHOTS
// (build/screenshots).
//
// Run by ctest under scripts/with-xvfb with QT_QPA_PLATFORM=xcb.

#include "FakeFirestoreServer.h"
#include "History/HistoryView.h"
#include "Widgets/DialogFilePanels.h"
#include "Sheets/ChangeReviewModel.h"
#include "Sheets/ChangeReviewView.h"
#include "Sheets/SettingsView.h"
#include "Widgets/JSONTextEditor.h"
#include "Widgets/PlainTextEntry.h"
#include "Widgets/ChangeDiffRows.h"
#include "Widgets/DataText.h"
#include "Widgets/Tones.h"
#include "Widgets/ElidedLabel.h"
#include "Widgets/ReadableErrorLabel.h"
#include "Widgets/SymbolTextLabel.h"
#include "Window/DocumentInspector.h"
#include "Window/PresentationCoordinator.h"
#include "Window/WindowPlacement.h"
#include "Window/WorkspaceToolbar.h"
#include "Widgets/SegmentedSwitch.h"
#include "DisplayWalk.h"
#include "WindowFixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include <QtTest>

#include <filesystem>

using namespace tamrel;
using namespace tamrel::app;
using namespace tamrel::app::testing;

namespace {

// Generous: the machine running the suite may be busy.
constexpr int kTimeout = 15000;

// Ends the walk at the first failed step: later steps build on what it did.
#define WALK_STEP(step)                            \
    do {                                           \
        step;                                      \
        if (QTest::currentTestFailed()) return;    \
    } while (false)




// The document IDs the table shows, top to bottom.
QStringList tableIDs(QTableView* table) {
    // A missing table gives an empty list instead of a crash, so a waiting comparison can go on
    // trying until the table is there. The IDs come from the view's own model, so they follow the
    // current filter and sort order rather than the order of the store.
    QStringList ids;
    if (table == nullptr) return ids;
    for (int row = 0; row < table->model()->rowCount(); ++row) {
        ids << table->model()->index(row, 0).data().toString();
    }
    return ids;
}

// The table's column headed `title`; -1 when none is shown.
int columnTitled(QTableView* table, const QString& title) {
    // Hidden columns are passed over, since a person could not click their heading. The table
    // itself must not be null here; callers check the column returned, because -1 is no valid
    // column for a click.
    for (int column = 0; column < table->model()->columnCount(); ++column) {
        if (!table->isColumnHidden(column) &&
            table->model()->headerData(column, Qt::Horizontal).toString() == title) {
            return column;
        }
    }
    return -1;
}

// Like the other helpers with a QVERIFY, this returns only from itself when a check fails. A
// caller whose next step depends on the click has to stop by itself, which WALK_STEP does by
// asking currentTestFailed().
void clickHeading(QTableView* table, int column) {
    QVERIFY(column >= 0);
    QHeaderView* headings = table->horizontalHeader();
    // The position of a section is counted from the left edge of the viewport and changes with
    // scrolling, so the column is brought into sight before its centre is worked out. The index is
    // in row 0, so the table needs at least one row.
    table->scrollTo(table->model()->index(0, column));
    // A heading that starts at x = 120 and is 80 wide is clicked at x = 160. The middle keeps
    // clear of the section's edges, where a press would start a resize instead of a sort.
    const QPoint centre(headings->sectionViewportPosition(column) + headings->sectionSize(column) / 2,
                        headings->height() / 2);
    QTest::mouseClick(headings->viewport(), Qt::LeftButton, {}, centre);
}

// Presses Return where the keyboard focus is in `window`, as a person would.
void pressReturn(QWidget* window) {
    // The focus widget is null while no window of the application is active, and it may sit in
    // another window. In both cases the key goes to `window` itself, so it cannot land in a window
    // the test did not mean.
    QWidget* focus = QApplication::focusWidget();
    QTest::keyClick(focus != nullptr && window->isAncestorOf(focus) ? focus : window, Qt::Key_Return);
}

// Replaces the text of a line field by typing, as a person would.
void typeInto(QLineEdit* field, const QString& text) {
    // The field must be on screen, as a person can only type into what they see: it is scrolled
    // into sight first, and then its centre has to be part of the visible region, so a covered or
    // clipped field fails here.
    QVERIFY(field != nullptr && field->isVisible());
    reveal(field);
    QVERIFY(field->visibleRegion().contains(field->rect().center()));
    field->setFocus(Qt::MouseFocusReason);
    field->selectAll();
    // Typing replaces the selected text with its first key. An empty text has no key to type, so
    // the selection would stay as it was; Backspace removes it instead.
    if (text.isEmpty()) {
        QTest::keyClick(field, Qt::Key_Backspace);
    } else {
        QTest::keyClicks(field, text);
    }
    // Compared at once, so a field that refuses, completes or changes what is typed fails here and
    // not in some later step.
    QCOMPARE(field->text(), text);
}

// A workspace window on screen other than `first` (the one Ctrl+N opened).
WorkspaceWindow* otherShownWindow(const WorkspaceWindow& first) {
    // topLevelWidgets() also holds hidden windows, menus and dialogs, hence the cast and the
    // visibility check. Its order is not defined, so the answer is only clear while at most one
    // other workspace window is shown.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* window = qobject_cast<WorkspaceWindow*>(widget);
        if (window && window != &first && window->isVisible()) return window;
    }
    return nullptr;
}

// The first key typed replaces the whole selection, so `text` must not be empty: without a key the
// old text would stay. The text goes in key by key, and an editor that added something of its own,
// such as a closing bracket, would fail the last comparison.
void replaceEditorText(ui::PlainTextEditor* editor, const QString& text) {
    QVERIFY(editor != nullptr && editor->isVisible());
    editor->setFocus(Qt::MouseFocusReason);
    editor->selectAll();
    QTest::keyClicks(editor, text);
    QCOMPARE(editor->rawText(), text);
}

}  // namespace

// Each test function builds its own WindowFixture on the stack and lends it to the helpers through
// windows_, so no workspace is carried from one test to the next. The numbered steps further down
// are ordinary private methods and not slots, because Qt Test would otherwise run each of them as
// a test of its own.
class WalkThroughTests : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this once before the first test; if it fails, none of the tests is run.
    void initTestCase() {
        prepareDisplayWalk();
    }

    // The fifteen steps share one fixture and one store, so their order is part of the test. For
    // example, step 7 sets orla to "away" and step 9 creates ada as "active", which is why the
    // query of step 12 returns ada, sunniva and wren.
    void aNewUsersFirstSession() {
        WindowFixture windows;
        // The helpers reach the fixture through this pointer, so it has to be set before the first
        // step or any call of store(). The same line opens the other tests for the same reason.
        windows_ = &windows;
        WALK_STEP(startWithoutAccount());
        WALK_STEP(goThroughTheTour());
        WALK_STEP(exploreSampleData());
        WALK_STEP(openCollections());
        WALK_STEP(filterAndSortTheTable());
        WALK_STEP(selectDocumentsByClicking());
        WALK_STEP(editFieldAndApplyAtOnce());
        WALK_STEP(addFieldInJSON());
        WALK_STEP(createDocument());
        WALK_STEP(reviewTwoChanges());
        WALK_STEP(revertFromHistory());
        WALK_STEP(runAndSaveQuery());
        WALK_STEP(runSavedQuery());
        WALK_STEP(lookThroughDeveloperTools());
        WALK_STEP(leaveDemo());
    }

    // The dark appearance: the demo window and each of its sheets, and the
    // settings window, one screenshot each (dark-NN-<sheet>.png). Every sheet is
    // drawn dark: at most a small share of its pixels is light (its texts,
    // a selection), never a light card or panel.
    void everySheetInTheDarkAppearance() {
        WindowFixture windows;
        windows_ = &windows;
        WorkspaceWindow& window = windows.openDemoWindow();
        store().setAppearance("Dark");
        QVERIFY(windows.activate(window));
        // A change whose values are longer than the Diff tab's columns.
        const auto wren = std::find_if(store().documents().begin(), store().documents().end(),
                                       [](const FirestoreDocument& d) { return d.id() == "wren"; });
        QVERIFY(wren != store().documents().end());
        // Two selections are set: the document the inspector shows, and the IDs that the table has
        // selected. stageBulkUpdate() takes no document, so it relies on the second; the Diff tab
        // relies on the first.
        store().selectDocument(*wren);
        store().setSelectedDocumentIDs({"wren"});
        store().stageBulkUpdate("name",
                                FirestoreValue::string("Wren Castle of the northern reaches, keeper of the long "
                                                       "winter roads, the high passes and every bridge between"));
        store().setIsInspectorPresented(true);
        store().setInspectorTab(InspectorTab::diff);
        WALK_STEP(darkShot("workspace-diff-tab", &window));

        // The loop takes its sheets from allPresentations(), so a presentation added there is
        // drawn and measured here without a change to this test, unless it needs something
        // prepared first, as the import preview does.
        for (const Presentation presentation : allPresentations()) {
            if (presentation == Presentation::importPreview) continue;  // needs a file read first
            setPresented(store(), presentation, true);
            QDialog* sheet = windows.waitForPresentation({}, kTimeout);
            QVERIFY2(sheet != nullptr, flagName(presentation));
            // The query builder opens without a condition. One is added so that its fields and
            // menus are drawn as well and count in the share of light pixels.
            if (presentation == Presentation::queryBuilder) click(windows.find("add-query-condition"));
            WALK_STEP(darkShot(flagName(presentation), sheet));
            if (presentation == Presentation::onboarding) {
                store().skipOnboarding();
            } else {
                setPresented(store(), presentation, false);
            }
            // The next sheet is opened only once this one is gone. Otherwise the next wait could
            // find the old dialog and measure the same sheet twice.
            QVERIFY(windows.waitForNoPresentation(kTimeout));
        }
        // The settings are a window of their own and are not waited for as a presentation, so the
        // window is looked for by its type among the visible top-level widgets.
        showSettingsWindow(store(), &window);
        QWidget* settings = nullptr;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (qobject_cast<SettingsView*>(widget) && widget->isVisible()) settings = widget;
        }
        QVERIFY(settings);
        WALK_STEP(darkShot("settings", settings));
        // Deleting takes the window out of the top-level widgets at once, while a plain close() of
        // a Qt window may only hide it.
        delete settings;
        store().setAppearance("System");
    }

    // Where the browser's answer has no way back to Tamrel (no private
    // runtime folder), the status bar says so from the start, and "Continue
    // with Google" says it in the accounts sheet instead of opening a
    // browser (no-sign-in-channel-NN-<appearance>.png).
    void aClosedSignInChannelIsToldBeforeAnyBrowserOpens() {
        WindowFixture windows;
        windows_ = &windows;
        Screenshots shots(QStringLiteral("no-sign-in-channel"));
        // QVERIFY leaves the function at the first failure, so the appearance is put back by a
        // guard and not by a last line. The guard is declared after the fixture and therefore runs
        // before the fixture, and with it the store, is destroyed.
        const auto restore = qScopeGuard([this] { store().setAppearance("System"); });
        // The services are changed as a copy and then handed to a new store, so the configuration
        // and the closed channel are in place before the window first asks for them.
        WorkspaceServices services = windows.stores().services();
        services.configuration = [] {
            return AppConfiguration{"1234-test.apps.googleusercontent.com", "com.example.tamrel-test", "unknown",
                                    "unknown"};
        };
        const std::string reason =
            "Tamrel has no private runtime folder: $XDG_RUNTIME_DIR is unset, and Qt's fallback /tmp/runtime-ann "
            "belongs to another user.";
        services.signInChannel = SignInChannel::closed(reason);
        WorkspaceWindow& window = windows.openWindow(WorkspaceStore::disconnected(services), true);
        QVERIFY(windows.activate(window));
        QVERIFY(windows.waitForPresentation(QStringLiteral("onboarding"), kTimeout) != nullptr);
        // On a first start the tour lies over the window. It has to be gone before the accounts
        // sheet can be opened and waited for.
        store().skipOnboarding();
        QVERIFY(windows.waitForNoPresentation(kTimeout));
        // The expected status is the fixed first sentence, then the reason exactly as it was given
        // to SignInChannel::closed(), then the note on keys. It is compared whole, so a shortened
        // or reworded reason would fail.
        const QString status = QStringLiteral("Google sign-in cannot finish in this run: the browser's answer has "
                                              "no way back to Tamrel. ") +
                               QString::fromStdString(reason) + QStringLiteral(" Service-account keys work as usual.");
        auto* sentence = windows.find<ui::ElidedLabel>("status-sentence");
        // The label may draw a cut text when the window is narrow; text() gives the whole
        // sentence, so the comparison does not depend on the width of the window.
        QTRY_COMPARE_WITH_TIMEOUT(sentence ? sentence->text() : QString(), status, kTimeout);
        QVERIFY(isShown(sentence));

        store().setIsAccountManagerPresented(true);
        QDialog* sheet = windows.waitForPresentation(QStringLiteral("account-manager"), kTimeout);
        QVERIFY(sheet);
        WALK_STEP(click(windows.find("connect-google")));
        auto* error = windows.find<ui::ReadableErrorLabel>("account-error");
        QTRY_VERIFY_WITH_TIMEOUT(isShown(error), kTimeout);
        QVERIFY(error->message().startsWith(QStringLiteral("Google sign-in cannot finish in this run, so no browser "
                                                           "was opened")));
        // The error has to appear in the sheet that was already open: the same dialog is still the
        // current one, and the fixture's browser opener was given no address.
        QCOMPARE(windows.presentation(), sheet);
        QVERIFY(windows.stores().browserOpener()->openedURLs().empty());
        for (const char* appearance : {"Light", "Dark"}) {
            store().setAppearance(appearance);
            // A change of appearance is painted from the event loop. The short wait lets that
            // happen, so the screenshot does not show the window half in the old colours.
            QTest::qWait(50);
            WALK_STEP(shot(shots, appearance));
        }
    }

    // Find and replace in the JSON tab: Ctrl+H opens the find bar on its
    // replacement row, Return there replaces the match found, and "Replace
    // All" replaces every match as one edit, which one press of "Undo Edit"
    // takes back (replace-NN-<step>.png).
    void replaceInTheJSONTab() {
        WindowFixture windows;
        windows_ = &windows;
        WorkspaceWindow& window = windows.openDemoWindow();
        QVERIFY(windows.activate(window));
        const auto pavel = std::find_if(store().documents().begin(), store().documents().end(),
                                        [](const FirestoreDocument& d) { return d.id() == "pavel"; });
        QVERIFY(pavel != store().documents().end());
        store().selectDocument(*pavel);
        store().setSelectedDocumentIDs({"pavel"});
        store().setIsInspectorPresented(true);
        store().setInspectorTab(InspectorTab::json);
        ui::JSONTextEditor* editor = nullptr;
        // The macro evaluates its whole condition again at each try, so the editor is looked up
        // anew each time and the pointer holds the one that was finally shown. The inspector may
        // build its tabs only when they come into sight.
        QTRY_VERIFY_WITH_TIMEOUT(isShown(editor = windows.find<ui::JSONTextEditor>("json-editor")), kTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(editor->rawText().contains(QStringLiteral("demo note")), kTimeout);
        // This text is the base for both expected results below and the text that the two undo
        // steps have to bring back at the end.
        const QString loaded = editor->rawText();

        editor->setFocus(Qt::MouseFocusReason);
        QTest::keyClick(editor, Qt::Key_H, Qt::ControlModifier);
        QTRY_VERIFY_WITH_TIMEOUT(isShown(editor->replaceField()) && editor->replaceField()->hasFocus(), kTimeout);
        // The search text is typed into the find field directly, although Ctrl+H left the keyboard
        // in the replacement field. Both fields are then filled whichever of them has the focus.
        QTest::keyClicks(editor->findField(), QStringLiteral("demo note"));
        QCOMPARE(editor->findCountText(), QStringLiteral("1 of 1"));
        QTest::keyClicks(editor->replaceField(), QStringLiteral("sample note"));
        QTest::keyClick(editor->replaceField(), Qt::Key_Return);
        // QString::replace() changes each occurrence, while Return replaces one match. The two
        // agree here because the count just read "1 of 1".
        const QString replacedOnce = QString(loaded).replace(QStringLiteral("demo note"), QStringLiteral("sample note"));
        QCOMPARE(editor->rawText(), replacedOnce);
        // The store's draft is compared next to the editor's text, since the draft is what would
        // be staged. A replacement that changed only the text on screen would fail here.
        QCOMPARE(QString::fromStdString(store().jsonDraft()), replacedOnce);
        WALK_STEP(replaceShot("one-match-replaced"));

        editor->findField()->selectAll();
        // The fields still hold the words of the first replacement, so they are selected before
        // typing. Without that, "ion" would be added to "demo note" and match nothing.
        QTest::keyClicks(editor->findField(), QStringLiteral("ion"));
        QCOMPARE(editor->findCountText(), QStringLiteral("1 of 2"));
        editor->replaceField()->selectAll();
        QTest::keyClicks(editor->replaceField(), QStringLiteral("ions"));
        click(windows.find("json-replace-all"));
        // The replacement contains the search text, which is the hard case: "selection,
        // truncation" has to become "selections, truncations". A search that went over its own
        // output would find "ion" again in "ions" and add further letters.
        const QString replacedAll = QString(replacedOnce).replace(QStringLiteral("ion"), QStringLiteral("ions"));
        QCOMPARE(editor->rawText(), replacedAll);
        // The phrase is checked in full as well, so the comparison above cannot pass on a text in
        // which "ion" does not occur and both sides stay unchanged.
        QVERIFY(replacedAll.contains(QStringLiteral("text selections, truncations, and JSON")));
        QCOMPARE(QString::fromStdString(store().jsonDraft()), replacedAll);
        // After "Replace All" the place of the match count is taken by the number of replacements:
        // the two matches counted before are now "2 replaced".
        QCOMPARE(editor->findCountText(), QStringLiteral("2 replaced"));
        WALK_STEP(replaceShot("all-matches-replaced"));
        store().setAppearance("Dark");
        WALK_STEP(replaceShot("all-matches-replaced-dark"));
        store().setAppearance("System");

        // One press of "Undo Edit" per replacing.
        click(windows.find("json-undo"));
        QTRY_COMPARE_WITH_TIMEOUT(editor->rawText(), replacedOnce, kTimeout);
        click(windows.find("json-undo"));
        QTRY_COMPARE_WITH_TIMEOUT(editor->rawText(), loaded, kTimeout);
        // Two replacements were made and two undo steps took them back. The button is off now
        // because loading the document's text is not itself an edit that could be undone.
        QVERIFY(!windows.find("json-undo")->isEnabled());
        store().setIsInspectorPresented(false);
    }

    // A row clicked in a connected project is the inspected document, and
    // the sidebar lists that document's subcollections: items/d0 holds
    // "orders", items/d3 "notes". The subcollection clicked opens under the
    // document clicked.
    void theSidebarListsTheClickedDocumentsSubcollections() {
        // Declared first, so the server outlives the window and its calls.
        tamrel::testing::FakeFirestoreServer server("test-project");
        // Four documents are served, but only d0 and d3 get a subcollection below. d1 and d2 stay
        // without one, so the test can also see the sidebar's list go away.
        for (const char* id : {"d0", "d1", "d2", "d3"}) {
            server.put(std::string("items/") + id, {{"n", FirestoreValue::integer(1)}});
        }
        server.put("items/d0/orders/o1", {{"total", FirestoreValue::integer(42)}});
        server.put("items/d3/notes/n1", {{"text", FirestoreValue::string("call back")}});
        WindowFixture windows;
        windows_ = &windows;
        // The client speaks real HTTP to the fake server's address with a fixed token, so
        // requests, worker threads and late answers behave as they would in a connected project.
        auto client = std::make_shared<FirestoreRESTClient>(
            std::make_shared<CurlHTTPSession>(), std::make_shared<FixedAccessTokenProvider>("token"), server.baseURL());
        WorkspaceWindow& window = windows.openConnectedWindow(client);
        QVERIFY(windows.activate(window));
        // The collections are loaded through the test access and waited for, so the comparison of
        // the table below starts from a known point and not in the middle of this load.
        tamrel::app::testing::await(StoreTestAccess::reloadCollectionsForCurrentDatabase(store()), kTimeout);
        QTRY_COMPARE_WITH_TIMEOUT(tableIDs(table()), (QStringList{"d0", "d1", "d2", "d3"}), kTimeout);
        // The table's own load of the collection has ended too.
        QTRY_VERIFY_WITH_TIMEOUT(!store().isLoadingDocuments(), kTimeout);
        // No row was clicked yet: the first document is selected by the load itself, and the
        // subcollections listed first are therefore those of d0.
        QCOMPARE(store().selectedDocumentID(), std::optional<std::string>("d0"));
        auto* subcollections = windows.find<QListView>("subcollection-list");
        QTRY_VERIFY_WITH_TIMEOUT(isShown(subcollections), kTimeout);
        QTRY_COMPARE_WITH_TIMEOUT(rowTexts(subcollections), QStringList{"orders"}, kTimeout);
        screenshot("subcollections-of-d0");

        clickDocumentRow("d3");
        QTRY_COMPARE_WITH_TIMEOUT(store().selectedDocumentID(), std::optional<std::string>("d3"), kTimeout);
        QTRY_COMPARE_WITH_TIMEOUT(rowTexts(subcollections), QStringList{"notes"}, kTimeout);
        screenshot("subcollections-of-d3");
        clickDocumentRow("d1");
        // d1 has no subcollection, so the whole list is hidden and not merely emptied. Going back
        // to d3 afterwards shows that the list comes back with the right row.
        QTRY_VERIFY_WITH_TIMEOUT(!isShown(windows.find("subcollection-list")), kTimeout);
        clickDocumentRow("d3");
        QTRY_COMPARE_WITH_TIMEOUT(rowTexts(subcollections), QStringList{"notes"}, kTimeout);

        clickRow(subcollections, rowWithText(subcollections, QStringLiteral("notes")));
        // The path opened is the clicked document's path with the subcollection's name behind it:
        // "items/d3" and "notes" give "items/d3/notes". A listing left over from d0 would give a
        // path under the wrong document.
        QTRY_COMPARE_WITH_TIMEOUT(store().selectedCollection(), std::optional<std::string>("items/d3/notes"), kTimeout);
        QTRY_COMPARE_WITH_TIMEOUT(tableIDs(table()), QStringList{"n1"}, kTimeout);
        QTRY_COMPARE_WITH_TIMEOUT(store().queryStatus(), std::string("Loaded 1 documents"), kTimeout);
        screenshot("subcollection-opened");
        // The listings that selections started end before the server goes.
        QTRY_COMPARE_WITH_TIMEOUT(WorkerPool::shared().activeThreadCount(), 0, kTimeout);
    }

    // The JSON tab's undo belongs to the draft of the document it shows:
    // after another collection and back, "Undo Edit" is off and Ctrl+Z
    // leaves orla's text; typed text is undone and redone with Ctrl+Z and
    // Ctrl+Shift+Z on the real keyboard.
    void theJSONTabsUndoStaysWithItsDocument() {
        WindowFixture windows;
        windows_ = &windows;
        WorkspaceWindow& window = windows.openDemoWindow();
        QVERIFY(windows.activate(window));
        store().setIsInspectorPresented(true);
        // While the inspector slides in, its widgets move. A click aimed at a position worked out
        // too early would miss the tab, so the end of the slide is waited for.
        QTRY_VERIFY_WITH_TIMEOUT(isShown(windows.find("document-inspector")) && !window.isInspectorSliding(), kTimeout);
        click(windows.find("inspector-tab-json"));
        ui::JSONTextEditor* editor = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(isShown(editor = windows.find<ui::JSONTextEditor>("json-editor")), kTimeout);
        // orla's text before any edit. It is compared again after the change of collection, after
        // Ctrl+Z and after the undo clicks, so it must be read before anything is typed.
        const QString orla = editor->rawText();
        QVERIFY(orla.contains(QStringLiteral("Orla Brennick")));

        auto* collections = windows.find<QListView>("collection-list");
        clickRow(collections, rowWithText(collections, QStringLiteral("projects")));
        QTRY_COMPARE_WITH_TIMEOUT(store().selectedCollection(), std::optional<std::string>("projects"), kTimeout);
        clickRow(collections, rowWithText(collections, QStringLiteral("users")));
        QTRY_COMPARE_WITH_TIMEOUT(store().selectedDocumentID(), std::optional<std::string>("orla"), kTimeout);
        // The editor is looked up again after the two changes of collection, since the one found
        // earlier may have been replaced. Using the old pointer could read a widget that no longer
        // exists.
        QTRY_VERIFY_WITH_TIMEOUT(isShown(editor = windows.find<ui::JSONTextEditor>("json-editor")), kTimeout);
        QCOMPARE(editor->rawText(), orla);
        auto* undo = windows.find<QPushButton>("json-undo");
        QVERIFY(isShown(undo) && !undo->isEnabled());

        // Into the editor with a click, just after the opening brace.
        const QRect start = editor->cursorRect(QTextCursor(editor->document()));
        // cursorRect() gives the caret at the very start of the text; 12 pixels to the right the
        // click falls behind the brace on the same line. The click also gives the editor the
        // keyboard, which the real keys below need.
        QTest::mouseClick(editor->viewport(), Qt::LeftButton, {}, start.center() + QPoint(12, 0));
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), static_cast<QWidget*>(editor), kTimeout);
        WALK_STEP(pressRealKeys({QStringLiteral("ctrl+z")}));
        QCOMPARE(editor->rawText(), orla);
        // An undo that went back past the load would bring text of the "projects" document into
        // orla's draft, so the draft in the store is compared too and not only the text on screen.
        QCOMPARE(QString::fromStdString(store().jsonDraft()), orla);
        screenshot("json-undo-off-after-collections");

        // Ctrl+Home and End put the caret behind the opening brace on the first line, then a space
        // and an "x" are typed. The result is no valid JSON, which does not matter: only the text
        // and its undo are looked at.
        WALK_STEP(pressRealKeys(
            {QStringLiteral("ctrl+Home"), QStringLiteral("End"), QStringLiteral("space"), QStringLiteral("x")}));
        QTRY_VERIFY_WITH_TIMEOUT(editor->rawText() != orla, kTimeout);
        const QString typed = editor->rawText();
        QVERIFY(undo->isEnabled());
        // Two characters were typed, so two presses have to be enough to reach orla's text again,
        // and the button going off shows that no step is left. Redo is pressed twice for the same
        // reason.
        WALK_STEP(pressRealKeys({QStringLiteral("ctrl+z"), QStringLiteral("ctrl+z")}));
        QTRY_COMPARE_WITH_TIMEOUT(editor->rawText(), orla, kTimeout);
        QVERIFY(!undo->isEnabled());
        WALK_STEP(pressRealKeys({QStringLiteral("ctrl+shift+z"), QStringLiteral("ctrl+shift+z")}));
        QTRY_COMPARE_WITH_TIMEOUT(editor->rawText(), typed, kTimeout);
        QCOMPARE(QString::fromStdString(store().jsonDraft()), typed);
        screenshot("json-redone");
        click(undo);
        click(undo);
        QTRY_COMPARE_WITH_TIMEOUT(editor->rawText(), orla, kTimeout);
        // Typing, undo and redo change only the draft. A change is staged by "Add to Pending",
        // which this test does not press.
        QVERIFY(store().stagedChanges().empty());
    }

    // The keyboard goes where the user works, on an X server with no window
    // manager to hand it back: into the field editor when Edit is clicked
    // (a Space typed for the value stays in it), back to the field's row when
    // it closes, and back to the table when a sheet or the import chooser
    // closes with Escape, so the next key moves the table's selection.
    void theKeyboardFollowsTheFieldEditorSheetsAndChoosers() {
        WindowFixture windows;
        windows_ = &windows;
        // The file panels are replaced by those that show a Qt dialog inside the application. The
        // test can then find the import chooser as a child of the window and close it with a key.
        WorkspaceServices services = windows.stores().services();
        services.filePanels = std::make_shared<DialogFilePanels>();
        auto demo = WorkspaceStore::disconnected(std::move(services));
        // The store is made here from the changed services, so the demo has to be started by hand
        // before the window opens on it.
        demo->startDemo();
        WorkspaceWindow& window = windows.openWindow(demo);
        QVERIFY(windows.activate(window));
        store().setIsInspectorPresented(true);
        QTRY_VERIFY_WITH_TIMEOUT(isShown(windows.find("document-inspector")) && !window.isInspectorSliding(), kTimeout);

        // The field editor takes the keys a Space included.
        auto* list = windows.find<QTreeView>("inspector-fields-list");
        QVERIFY(isShown(list));
        const QModelIndex name = rowWithText(list, QStringLiteral("name"), FieldsModel::NameRole);
        QVERIFY(name.isValid());
        clickRow(list, name.siblingAtColumn(FieldsModel::EditColumn));
        QTRY_VERIFY_WITH_TIMEOUT(isShown(windows.find("field-editor-text")), kTimeout);
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), windows.find("field-editor-text"), kTimeout);
        WALK_STEP(pressRealKeys({QStringLiteral("ctrl+Home"), QStringLiteral("space")}));
        // The field's value is edited as JSON that starts with a brace. Ctrl+Home and a space make
        // it start with " {", which shows that the space went into the text.
        QTRY_VERIFY_WITH_TIMEOUT(store().editingFieldDraft().starts_with(" {"), kTimeout);
        // A space pressed on a focused button clicks it. If the keyboard had been left on a
        // toolbar button such as the one that leaves the demo, the mode would have changed.
        QCOMPARE(store().workspaceMode(), WorkspaceMode::demo);
        screenshot("field-editor-has-the-keyboard");
        click(windows.find("field-editor-cancel"));
        QTRY_VERIFY_WITH_TIMEOUT(!store().isFieldEditorPresented(), kTimeout);
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), windows.find("inspector-fields-list"), kTimeout);
        // The same space is now pressed with the keyboard on the field list, where it has to do
        // nothing to the workspace.
        WALK_STEP(pressRealKeys({QStringLiteral("space")}));
        QCOMPARE(store().workspaceMode(), WorkspaceMode::demo);

        // A sheet opened and closed from the keyboard.
        clickDocumentRow("pavel");
        // The click on pavel's row leaves the keyboard in the table. This is the state that has to
        // come back after the sheet is closed, so it is made certain first.
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), static_cast<QWidget*>(table()), kTimeout);
        WALK_STEP(pressRealKeys({QStringLiteral("ctrl+k")}));
        QVERIFY(windows.waitForPresentation(QStringLiteral("command-palette"), kTimeout) != nullptr);
        WALK_STEP(pressRealKeys({QStringLiteral("Escape")}));
        QVERIFY(windows.waitForNoPresentation(kTimeout));
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), static_cast<QWidget*>(table()), kTimeout);
        // Qt's focus widget and the X server's focused window are checked apart. Qt may believe
        // that the table has the focus while the server still sends keys elsewhere, as no window
        // manager hands the focus back.
        QTRY_COMPARE_WITH_TIMEOUT(focusedXWindow(), window.winId(), kTimeout);
        WALK_STEP(pressRealKeys({QStringLiteral("Down")}));
        // The rows are joran, orla, pavel, sunniva, wren, so Down from pavel reaches sunniva.
        // After the chooser the next Down goes on from there to wren; a lost or doubled key would
        // end on another row.
        QTRY_COMPARE_WITH_TIMEOUT(store().selectedDocumentID(), std::optional<std::string>("sunniva"), kTimeout);
        screenshot("keys-back-after-a-sheet");

        // The import chooser, cancelled with Escape.
        WALK_STEP(chooseMoreActionTitled(QStringLiteral("Import")));
        QFileDialog* chooser = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((chooser = window.findChild<QFileDialog*>("file-chooser")) && chooser->isVisible(),
                                 kTimeout);
        // The chooser has to be the active window before Escape is pressed, because real keys go
        // to whichever window has the focus at that moment.
        QTRY_VERIFY_WITH_TIMEOUT(chooser->isActiveWindow(), kTimeout);
        WALK_STEP(pressRealKeys({QStringLiteral("Escape")}));
        // The chooser must be gone from the window's children and not only hidden, so a later
        // lookup by the same name cannot find an old one.
        QTRY_VERIFY_WITH_TIMEOUT(!window.findChild<QFileDialog*>("file-chooser"), kTimeout);
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), static_cast<QWidget*>(table()), kTimeout);
        QTRY_COMPARE_WITH_TIMEOUT(focusedXWindow(), window.winId(), kTimeout);
        WALK_STEP(pressRealKeys({QStringLiteral("Down")}));
        QTRY_COMPARE_WITH_TIMEOUT(store().selectedDocumentID(), std::optional<std::string>("wren"), kTimeout);
        QCOMPARE(store().workspaceMode(), WorkspaceMode::demo);
        screenshot("keys-back-after-the-chooser");
    }

    // File › New Window opens a second window on the store. Both keep the
    // demo, the change applied in it and the one pending; the new window
    // applies that one. Before it, "Explore sample data" leaves the keyboard
    // on the table, where a Space on the real keyboard presses no toolbar
    // button. Screenshots two-windows-NN-<step>.png, light and dark.
    void twoWindowsOnOneStoreKeepTheDemo() {
        WindowFixture windows;
        windows_ = &windows;
        Screenshots shots(QStringLiteral("two-windows"));
        const auto restore = qScopeGuard([this] { store().setAppearance("System"); });
        WorkspaceWindow& first = windows.openWindow(windows.stores().makeStore(), true);
        QVERIFY(windows.activate(first));
        QVERIFY(windows.waitForPresentation(QStringLiteral("onboarding"), kTimeout) != nullptr);
        store().skipOnboarding();
        QVERIFY(windows.waitForNoPresentation(kTimeout));
        // The tour took the keyboard when it opened. With no window manager to give it back, the
        // first window has to be seen with the focus before its buttons are used.
        QTRY_COMPARE_WITH_TIMEOUT(focusedXWindow(), first.winId(), kTimeout);

        WALK_STEP(click(windows.find("start-demo")));
        QTRY_COMPARE_WITH_TIMEOUT(store().workspaceMode(), WorkspaceMode::demo, kTimeout);
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), static_cast<QWidget*>(table()), kTimeout);
        // This space would press a focused toolbar button. The three checks that follow look for
        // the traces of that: a sheet, the accounts, or a focus that has moved away from the
        // table.
        WALK_STEP(pressRealKeys({QStringLiteral("space")}));
        QVERIFY(windows.presentation() == nullptr);
        QVERIFY(!store().isAccountManagerPresented());
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(table()));
        WALK_STEP(shot(shots, "keyboard-on-the-table"));

        // One change applied, one pending.
        WALK_STEP(click(windows.find("toggle-inspector")));
        QTRY_VERIFY_WITH_TIMEOUT(isShown(windows.find("document-inspector")) && !first.isInspectorSliding(), kTimeout);
        clickDocumentRow("orla");
        QTRY_COMPARE_WITH_TIMEOUT(fieldValue("name"), QStringLiteral("Orla Brennick"), kTimeout);
        // The field editor takes the value wrapped in an object under "value", so the new status
        // is typed as JSON and not as the bare word.
        WALK_STEP(editField("status", QStringLiteral("{\"value\": \"away\"}")));
        QTRY_VERIFY_WITH_TIMEOUT(isShown(reviewButton()) && reviewButton()->isEnabled(), kTimeout);
        WALK_STEP(click(reviewButton()));
        QVERIFY(windows.waitForPresentation(QStringLiteral("change-review"), kTimeout) != nullptr);
        WALK_STEP(click(windows.find("apply-reviewed-changes")));
        QVERIFY(windows.waitForNoPresentation(kTimeout));
        QTRY_COMPARE_WITH_TIMEOUT(store().queryStatus(), std::string("Applied 1 change"), kTimeout);
        // The second edit is left pending on purpose. orla is then "away" as applied and "back" as
        // staged, two values the new window must not mix up.
        WALK_STEP(editField("status", QStringLiteral("{\"value\": \"back\"}")));
        QTRY_COMPARE_WITH_TIMEOUT(store().stagedChanges().size(), std::size_t(1), kTimeout);

        // Ctrl+N on the real keyboard.
        QTRY_COMPARE_WITH_TIMEOUT(focusedXWindow(), first.winId(), kTimeout);
        WALK_STEP(pressRealKeys({QStringLiteral("ctrl+n")}));
        QPointer<WorkspaceWindow> second;
        QTRY_VERIFY_WITH_TIMEOUT(second = otherShownWindow(first), kTimeout);
        // Closes the second window on a failed check too. A QPointer becomes null when its window
        // is destroyed, and deleting null does nothing, so the guard does no harm after the test
        // has closed the window itself.
        const auto closeSecond = qScopeGuard([&second] { delete second.data(); });
        QVERIFY(QTest::qWaitForWindowExposed(second));
        // The addresses are compared: both windows must work on one store object, not on two
        // stores with equal contents.
        QCOMPARE(&second->store(), &store());
        // Past its first paint, after which a restore of the accounts would
        // have thrown the workspace back to the welcome screen.
        QTest::qWait(500);
        QCOMPARE(store().workspaceMode(), WorkspaceMode::demo);
        QCOMPARE(store().stagedChanges().size(), std::size_t(1));
        // The loaded document still has the applied value "away". "back" is only staged, and it
        // would be wrong for it to show in the document before it is applied.
        QCOMPARE(*loadedDocument(store(), "users/orla").fields.get("status"), FirestoreValue::string("away"));
        auto* secondReview = second->findChild<QToolButton*>(QStringLiteral("review-staged-changes"));
        // Both windows are asked for their own button, since each has one with the same name. A
        // change in the shared store has to reach the window that was already open as well as the
        // new one.
        for (WorkspaceWindow* window : {&first, second.data()}) {
            QCOMPARE(window->windowTitle(), QStringLiteral("users"));
            QVERIFY(!window->currentLayout().showsWelcome);
            auto* review = window->findChild<QToolButton*>(QStringLiteral("review-staged-changes"));
            QTRY_VERIFY_WITH_TIMEOUT(isShown(review) && review->isEnabled(), kTimeout);
            QCOMPARE(review->text(), QStringLiteral("Review 1 Pending"));
        }
        // The second window is moved off the first, so both can be seen in the screenshots.
        second->move(first.pos() + QPoint(160, 100));
        for (const char* appearance : {"Light", "Dark"}) {
            store().setAppearance(appearance);
            WALK_STEP(shot(shots, qPrintable(QStringLiteral("second-window-%1").arg(appearance).toLower())));
        }
        store().setAppearance("System");

        // The new window reviews and applies the pending change.
        QVERIFY(windows.activate(*second));
        WALK_STEP(click(secondReview));
        QDialog* sheet = nullptr;
        // The review is looked for among the second window's own presentations. A sheet that
        // opened over the first window, on the same store, would not be found here.
        QTRY_VERIFY_WITH_TIMEOUT((sheet = second->presentations().currentDialog()) && sheet->isVisible() &&
                                     sheet->objectName() == QStringLiteral("change-review"),
                                 kTimeout);
        auto* apply = sheet->findChild<QPushButton*>(QStringLiteral("apply-reviewed-changes"));
        QVERIFY(apply && apply->isEnabled());
        WALK_STEP(shot(shots, "review-in-the-second-window"));
        WALK_STEP(click(apply));
        QTRY_VERIFY_WITH_TIMEOUT(second->presentations().currentDialog() == nullptr, kTimeout);
        QTRY_COMPARE_WITH_TIMEOUT(store().queryStatus(), std::string("Applied 1 change"), kTimeout);
        QVERIFY(store().stagedChanges().empty());
        // The staged "back" is now in the loaded document in place of "away", so the new window
        // has applied the very change that was made in the first.
        QCOMPARE(*loadedDocument(store(), "users/orla").fields.get("status"), FirestoreValue::string("back"));
        for (const char* appearance : {"Light", "Dark"}) {
            store().setAppearance(appearance);
            WALK_STEP(
                shot(shots, qPrintable(QStringLiteral("applied-from-the-second-window-%1").arg(appearance).toLower())));
        }
        store().setAppearance("System");

        // Closing it changes nothing in the workspace.
        second->close();
        // The pointer turns null only when the window is destroyed, so this waits for more than
        // hiding. The demo and the first window's title are looked at after that, when the
        // destruction can no longer disturb them.
        QTRY_VERIFY_WITH_TIMEOUT(second.isNull(), kTimeout);
        QCOMPARE(store().workspaceMode(), WorkspaceMode::demo);
        QCOMPARE(first.windowTitle(), QStringLiteral("users"));
    }

    // Ctrl+N with no window manager to hand the keyboard over: the new
    // window opens down and right of its opener and takes the keys, so
    // Ctrl+F and what is typed next go to its filter, not to the window it
    // half covers; Ctrl+W then closes the new window, not the other, and
    // the keyboard comes back to the opener at once: Ctrl+F and typed text
    // go to its filter, Ctrl+K opens its palette (new-window-NN-<step>.png).
    void newWindowTakesTheKeyboardWithoutAWindowManager() {
        WindowFixture windows;
        windows_ = &windows;
        Screenshots shots(QStringLiteral("new-window"));
        WorkspaceWindow& first = windows.openDemoWindow();
        QVERIFY(windows.activate(first));
        // The test begins with the focus known to be on the first window; otherwise Ctrl+N could
        // go nowhere and the wait for the second window would fail for the wrong reason.
        QTRY_COMPARE_WITH_TIMEOUT(focusedXWindow(), first.winId(), kTimeout);
        // The pointer off both windows: the keyboard must not follow it.
        QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("1390"),
                                                      QStringLiteral("890")});

        WALK_STEP(pressRealKeys({QStringLiteral("ctrl+n")}));
        QPointer<WorkspaceWindow> second;
        QTRY_VERIFY_WITH_TIMEOUT(second = otherShownWindow(first), kTimeout);
        const auto closeSecond = qScopeGuard([&second] { delete second.data(); });
        QVERIFY(QTest::qWaitForWindowExposed(second));
        QTRY_COMPARE_WITH_TIMEOUT(focusedXWindow(), second->winId(), kTimeout);
        // Having the keyboard is not enough: a window typed into but lying under the other would
        // be hidden from the user, so the stacking order is checked by itself.
        QVERIFY(stackedAbove(second->winId(), first.winId()));
        // Both coordinates are shifted by the same step: with the opener's frame at (x, y), the
        // new one is at (x + cascadeStep, y + cascadeStep). It is waited for, because the X server
        // reports a window's place only after it is shown.
        QTRY_COMPARE_WITH_TIMEOUT(second->frameGeometry().topLeft(),
                                  first.frameGeometry().topLeft() +
                                      QPoint(windowplacement::cascadeStep, windowplacement::cascadeStep),
                                  kTimeout);
        QVERIFY(QGuiApplication::primaryScreen()->availableGeometry().contains(second->frameGeometry()));
        WALK_STEP(shot(shots, "opened-down-and-right"));

        WALK_STEP(pressRealKeys({QStringLiteral("ctrl+f"), QStringLiteral("z"), QStringLiteral("z"),
                                 QStringLiteral("z")}));
        // Both windows have a field of this name, so each lookup starts from its own window. A
        // search through all widgets could return either of them.
        auto* typedInto = second->findChild<QLineEdit*>(QStringLiteral("document-filter-field"));
        auto* covered = first.findChild<QLineEdit*>(QStringLiteral("document-filter-field"));
        QVERIFY(typedInto && covered);
        QTRY_COMPARE_WITH_TIMEOUT(typedInto->text(), QStringLiteral("zzz"), kTimeout);
        // The covered window's filter must have stayed empty. Keys that went to the old window
        // would have filled this field instead, and some of them could have gone to each.
        QCOMPARE(covered->text(), QString());
        WALK_STEP(shot(shots, "typed-into-the-new-window"));

        WALK_STEP(pressRealKeys({QStringLiteral("ctrl+w")}));
        // Closing may hide the window first and destroy it later from the event loop, so either
        // state counts as closed.
        QTRY_VERIFY_WITH_TIMEOUT(second.isNull() || !second->isVisible(), kTimeout);
        QVERIFY(first.isVisible());
        QTRY_COMPARE_WITH_TIMEOUT(focusedXWindow(), first.winId(), kTimeout);
        WALK_STEP(pressRealKeys({QStringLiteral("ctrl+f"), QStringLiteral("y"), QStringLiteral("y")}));
        // Other letters are typed this time, so "yy" can only come from the keys pressed after the
        // second window was closed and not from the earlier "zzz".
        QTRY_COMPARE_WITH_TIMEOUT(covered->text(), QStringLiteral("yy"), kTimeout);
        QCOMPARE(QApplication::focusWidget(), covered);
        WALK_STEP(shot(shots, "typed-into-the-opener"));
        WALK_STEP(pressRealKeys({QStringLiteral("ctrl+k")}));
        QDialog* palette = windows.waitForPresentation(QStringLiteral("command-palette"), kTimeout);
        QVERIFY(palette != nullptr);
        // The palette is a window of its own for the X server. The keyboard has to be on the
        // palette's window, not on the one it was opened from.
        QTRY_COMPARE_WITH_TIMEOUT(focusedXWindow(), palette->winId(), kTimeout);
        WALK_STEP(shot(shots, "opener-palette"));
        windows.store().setAppearance("Dark");
        WALK_STEP(shot(shots, "opener-palette-dark"));
        windows.store().setAppearance("System");
    }

    // The switches and a focused list as a person sees them, light and dark
    // (marks-NN-<step>.png): the selected segment filled with the accent,
    // the others in a field's colours; the list with the keyboard ringed.
    void switchesAndFocusMarksInBothAppearances() {
        WindowFixture windows;
        windows_ = &windows;
        Screenshots shots(QStringLiteral("marks"));
        const auto restore = qScopeGuard([this] { store().setAppearance("System"); });
        WorkspaceWindow& window = windows.openDemoWindow();
        store().setIsInspectorPresented(true);
        QTRY_VERIFY_WITH_TIMEOUT(isShown(window.inspector()) && !window.isInspectorSliding(), kTimeout);
        QVERIFY(windows.activate(window));
        for (const char* appearance : {"Light", "Dark"}) {
            const QString name = QString::fromUtf8(appearance).toLower();
            store().setAppearance(appearance);
            // The first round ends with the Fields tab in front. Setting the JSON tab here gives
            // both rounds the same picture beside the collection list, and only the colours
            // differ.
            store().setInspectorTab(InspectorTab::json);
            QVERIFY(windows.activate(window));
            // The keyboard on the collections, from the keyboard.
            auto* collections = window.findChild<QAbstractItemView*>(QStringLiteral("collection-list"));
            QVERIFY(isShown(collections));
            // The Tab reason makes this count as focus from the keyboard. Some styles draw their
            // focus mark only then, and a plain setFocus() could leave the ring out of the
            // picture.
            collections->setFocus(Qt::TabFocusReason);
            QTRY_VERIFY_WITH_TIMEOUT(collections->hasFocus(), kTimeout);
            WALK_STEP(shot(shots, qPrintable("focused-collection-list-" + name)));
            store().setInspectorTab(InspectorTab::fields);
            auto* fields = window.findChild<QTreeView*>(QStringLiteral("inspector-fields-list"));
            QTRY_VERIFY_WITH_TIMEOUT(isShown(fields), kTimeout);
            fields->setFocus(Qt::TabFocusReason);
            QTRY_VERIFY_WITH_TIMEOUT(fields->hasFocus(), kTimeout);
            WALK_STEP(shot(shots, qPrintable("focused-field-list-" + name)));

            // The developer tools on Utilities: its tabs and the output
            // switch, the selected tab with the keyboard.
            store().setDeveloperToolTab(DeveloperToolTab::utilities);
            store().setIsDeveloperToolsPresented(true);
            QDialog* tools = windows.waitForPresentation(QStringLiteral("developer-tools-window"), kTimeout);
            QVERIFY(tools);
            // A widget reports that it has the focus only while its window is active, so the
            // developer tools are brought to the front before the tab is given the keyboard.
            QVERIFY(windows.activate(*tools));
            QAbstractButton* utilities = tools->findChild<QAbstractButton*>(QStringLiteral("developer-tab-utilities"));
            QVERIFY(utilities && utilities->isChecked());
            utilities->setFocus(Qt::TabFocusReason);
            QTRY_VERIFY_WITH_TIMEOUT(utilities->hasFocus(), kTimeout);
            WALK_STEP(shot(shots, qPrintable("developer-tools-switches-" + name)));
            store().setIsDeveloperToolsPresented(false);
            // Closed at the end of each round, so the next one opens the tools anew under its own
            // appearance.
            QVERIFY(windows.waitForNoPresentation(kTimeout));
        }
    }

    // Menus, message boxes and the file chooser are windows of their own: in
    // the dark appearance they are dark too, and their symbols stand out
    // from them. Screenshots dark-menus-NN-<step>.png.
    void menusAndMessageBoxesInTheDarkAppearance() {
        WindowFixture windows;
        windows_ = &windows;
        Screenshots shots(QStringLiteral("dark-menus"));
        WorkspaceWindow& window = windows.openDemoWindow();
        store().setAppearance("Dark");
        const auto restore = qScopeGuard([this] { store().setAppearance("System"); });
        QVERIFY(windows.activate(window));

        // The File menu from the menu bar, and the toolbar's More Actions.
        auto* file = window.findChild<QMenu*>(QStringLiteral("menu-file"));
        auto* more = windows.find<QToolButton>("more-actions");
        QVERIFY(file && more && more->menu());
        // A menu's title has no widget of its own in the menu bar. Its rectangle is asked of the
        // bar, and its lower left corner, turned into screen coordinates, is where the menu would
        // open for a click.
        const QRect fileTitle = window.menuBar()->actionGeometry(file->menuAction());
        const std::pair<QMenu*, QPoint> menus[] = {
            {file, window.menuBar()->mapToGlobal(fileTitle.bottomLeft())},
            {more->menu(), more->mapToGlobal(more->rect().bottomLeft())},
        };
        for (const auto& [menu, at] : menus) {
            // The name is kept in a variable because the screenshot step gets a bare pointer into
            // it, which must stay valid through the call.
            const QByteArray name = menu->objectName().toUtf8();
            // popup() shows the menu and returns, while exec() would hold the test until somebody
            // closed the menu.
            menu->popup(at);
            QTRY_VERIFY_WITH_TIMEOUT(menu->isVisible(), kTimeout);
            WALK_STEP(shotDrawnDark(shots, name.constData(), menu));
            for (QAction* action : menu->actions()) {
                // Entries without a symbol, such as separators, have no picture to measure and are
                // passed over.
                if (!action->icon().isNull()) WALK_STEP(checkSymbolStandsOut(action->icon(), menu, action->text()));
            }
            menu->hide();
            QTRY_VERIFY_WITH_TIMEOUT(!menu->isVisible(), kTimeout);
        }

        // Quitting with a pending change asks first.
        store().setSelectedDocumentIDs({"orla"});
        // One staged change is needed before the quit action asks anything. It also stays pending
        // after the question is cancelled, and the part below counts on that.
        QVERIFY(store().stageBulkUpdate("status", FirestoreValue::string("away")));
        windows.findAction(QStringLiteral("menu-quit"))->trigger();
        QMessageBox* quit = nullptr;
        // The question has to open without blocking: trigger() must return before the box can be
        // looked for. A box run in its own event loop would hold the test at the line above.
        QTRY_VERIFY_WITH_TIMEOUT((quit = window.findChild<QMessageBox*>(QStringLiteral("quit-confirmation"))) &&
                                     quit->isVisible(),
                                 kTimeout);
        QCOMPARE(quit->windowTitle(), QStringLiteral("Quit Tamrel"));
        QCOMPARE(quit->text(), QStringLiteral("Quit with 1 pending change?"));
        WALK_STEP(shotDrawnDark(shots, "quit-confirmation", quit));
        click(quit->findChild<QPushButton*>(QStringLiteral("quit-confirmation-cancel")));
        QTRY_VERIFY_WITH_TIMEOUT(!window.findChild<QMessageBox*>(QStringLiteral("quit-confirmation")), kTimeout);

        // Two changes in the demo ask before they are applied.
        store().setSelectedDocumentIDs({"wren"});
        // orla's change is still pending because quitting was cancelled. wren's makes it two, and
        // a single change in the demo would be applied without the question that is tested here.
        QVERIFY(store().stageBulkUpdate("status", FirestoreValue::string("away")));
        store().reviewStagedChanges();
        QVERIFY(windows.waitForPresentation(QStringLiteral("change-review"), kTimeout) != nullptr);
        click(windows.find("apply-reviewed-changes"));
        QMessageBox* apply = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(isShown(apply = windows.find<QMessageBox>("apply-confirmation")), kTimeout);
        QCOMPARE(apply->windowTitle(), QStringLiteral("Apply Changes"));
        WALK_STEP(shotDrawnDark(shots, "apply-confirmation", apply));
        click(windows.find("apply-confirmation-cancel"));
        // Cancelling removes the box but leaves the review open, so the sheet is closed by its own
        // flag afterwards.
        QTRY_VERIFY_WITH_TIMEOUT(windows.find<QMessageBox>("apply-confirmation") == nullptr, kTimeout);
        store().setIsChangeReviewPresented(false);
        QVERIFY(windows.waitForNoPresentation(kTimeout));
        // The staged changes have done their work. Without them, nothing asks for a confirmation
        // when the window goes away at the end of the test.
        store().discardAllStagedChanges();

        // A file chooser, as import opens it: a window-modal child.
        QTemporaryDir folder;
        // Two empty files and a folder give the chooser something to list, so its symbols for both
        // are drawn.
        for (const char* name : {"users.json", "orders.csv"}) QFile(folder.filePath(name)).open(QIODevice::WriteOnly);
        QDir(folder.path()).mkdir(QStringLiteral("exports"));
        auto* chooser = new QFileDialog(&window, QStringLiteral("Import Documents"), folder.path(),
                                        QStringLiteral("JSON or CSV (*.json *.csv)"));
        chooser->setAttribute(Qt::WA_DeleteOnClose);
        chooser->setWindowModality(Qt::WindowModal);
        // open() returns at once, so the test can go on while the chooser is shown. The chooser
        // deletes itself when it is closed, as the attribute above asks, so it is not touched
        // after reject().
        chooser->open();
        QVERIFY(QTest::qWaitForWindowExposed(chooser));
        QTest::qWait(200);  // the folder's listing
        WALK_STEP(shotDrawnDark(shots, "file-chooser", chooser));
        int symbols = 0;
        for (auto* button : chooser->findChildren<QToolButton*>()) {
            // The dialog has buttons that it does not show in each mode or style, and some without
            // a symbol. Only what the user can see is measured.
            if (!button->isVisible() || button->icon().isNull()) continue;
            ++symbols;
            WALK_STEP(checkSymbolStandsOut(button->icon(), chooser, button->objectName()));
        }
        // Without a lower bound the loop could find no button at all, check nothing and still
        // pass.
        QVERIFY(symbols >= 3);
        chooser->reject();
    }

    // The smallest window with the inspector open, light then dark: long
    // collection names end with "…" in the context bar and never reach the
    // write target; a long status sentence stays on one line, cut with "…".
    // Screenshots smallest-window-NN-<appearance>.png.
    void longTextsAtTheSmallestWindow() {
        WindowFixture windows;
        windows_ = &windows;
        Screenshots shots(QStringLiteral("smallest-window"));
        WorkspaceWindow& window = windows.openDemoWindow();
        const auto restore = qScopeGuard([this] { store().setAppearance("System"); });
        store().setIsInspectorPresented(true);
        window.resize(WorkspaceWindow::minimumContentSize);
        // The window has to take the smallest size exactly. If some widget in it needed more room,
        // Qt would keep the window larger and this comparison would fail.
        QTRY_COMPARE_WITH_TIMEOUT(window.size(), WorkspaceWindow::minimumContentSize, kTimeout);
        const std::string name = "customer-engagement-events-archive-2024-northern-region";
        store().openCollectionPath("users/orla/" + name);
        // The height of the status bar is measured with a short text first. It is the reference
        // for one line, so it must be read before the long sentence is set.
        store().setQueryStatus("Ready");
        QTest::qWait(50);
        const int oneLine = windows.find("status-bar")->height();
        const QString sentence = QStringLiteral(
            "Exported 1,204 documents to /home/someone/Documents/exports/customer-engagement-events-archive-"
            "2024-northern-region/users-orla-customer-engagement-events.json");
        store().setQueryStatus(sentence.toStdString());
        const QString ellipsis(QChar(0x2026));
        for (const char* appearance : {"Light", "Dark"}) {
            store().setAppearance(appearance);
            QTRY_VERIFY_WITH_TIMEOUT(!window.isInspectorSliding(), kTimeout);
            // "users/orla/" followed by the long name holds two collections, so there are two
            // crumbs. Waiting for both means that the layout is the final one before anything is
            // measured.
            QTRY_COMPARE_WITH_TIMEOUT(crumbTexts().size(), 2, kTimeout);
            QWidget* target = windows.find("workspace-write-target");
            // The crumbs and the write target have different parents, and their own positions
            // cannot be compared. Both are turned into coordinates of the window before they are
            // tested for overlap.
            const QRect targetArea(target->mapTo(&window, QPoint(0, 0)), target->size());
            // The write target has to keep the width it asks for. When room is short, the crumbs
            // give way and not the place that says where changes are written.
            QVERIFY(target->width() >= target->sizeHint().width());
            bool cut = false;
            for (QWidget* widget : windows.findAll(QStringLiteral("collection-crumb"))) {
                auto* crumb = qobject_cast<QPushButton*>(widget);
                QVERIFY(!QRect(crumb->mapTo(&window, QPoint(0, 0)), crumb->size()).intersects(targetArea));
                // The text must fit inside the button's contents. Otherwise it would be clipped at
                // the edge without the "…" that tells the user something is left out.
                QVERIFY(crumb->fontMetrics().horizontalAdvance(crumb->text()) <= crumb->contentsRect().width());
                // The accessible name keeps the whole collection name while the text may be
                // shortened, so a difference between the two means that this crumb is cut.
                if (crumb->text() != crumb->accessibleName()) {
                    cut = true;
                    QVERIFY(crumb->text().endsWith(ellipsis));
                }
            }
            // At least one crumb must really be cut. If both fitted, the checks above would pass
            // without having tried the case this test is for.
            QVERIFY(cut);
            auto* status = windows.find<QLabel>("status-sentence");
            QCOMPARE(status->text(), sentence);
            // The same height as with "Ready" means that the long sentence did not wrap onto a
            // second line and push the workspace up.
            QTRY_COMPARE_WITH_TIMEOUT(windows.find("status-bar")->height(), oneLine, kTimeout);
            QVERIFY(qobject_cast<ui::ElidedLabel*>(status)->shownText().endsWith(ellipsis));
            // The tooltip is rich text, so the sentence appears in it escaped: a "<" or "&" in a
            // path has to be shown as such and not read as markup.
            QVERIFY(status->toolTip().contains(sentence.toHtmlEscaped()));
            WALK_STEP(shot(shots, appearance));
        }
    }

    // The history's detail pane with a long path and a long failure, light
    // then dark: the values wrap and the pane never scrolls sideways.
    // Screenshots history-wrapping-NN-<appearance>.png.
    void historyDetailWrapsLongValues() {
        WindowFixture windows;
        windows_ = &windows;
        Screenshots shots(QStringLiteral("history-wrapping"));
        windows.openDemoWindow();
        const auto restore = qScopeGuard([this] { store().setAppearance("System"); });
        // The path has long stretches without a space, so it has to be broken inside a name.
        // Wrapping at spaces alone would leave it as wide as before.
        const std::string path = "customers/cus_8f3a9c2e7b4d4e0f9a1b6c5d2e8f7a3b9c0d1e2f/orders/"
                                 "ord_2024_11_northern_region_archive_0001";
        const FirestoreDocument before{"projects/demo-project/databases/(default)/documents/" + path,
                                       {{"status", FirestoreValue::string("open")}}, std::nullopt, std::nullopt};
        FirestoreDocument after = before;
        after.fields.set("status", FirestoreValue::string("shipped"));
        // The entry is written straight into the history, since the demo's own writes would not
        // fail on demand. It is recorded before the window opens, so the list has it from the
        // start.
        windows.stores().historyStore()->record(OperationHistoryEntry{
            Uuid::random(), std::nullopt, "demo-project", "(default)", path, ChangeOperation::update, before, after,
            windows.stores().now(),
            OperationOutcome::failed("The stored document " + path +
                                     " changed after it was read, so the update was not written.")});
        store().openHistory();
        QVERIFY(windows.waitForPresentation(QStringLiteral("history-window"), kTimeout) != nullptr);
        QTRY_COMPARE_WITH_TIMEOUT(shownText(windows.find("history-path")), QString::fromStdString(path), kTimeout);
        // Three parents lie between the label and the scroll area: the label's parent is the
        // content widget, its parent is the viewport, and that one's is the scroll area. Another
        // container around the label breaks this chain; the cast then gives null and the next line
        // fails.
        auto* pane = qobject_cast<QScrollArea*>(windows.find("history-path")->parentWidget()->parentWidget()->parentWidget());
        QVERIFY(pane);
        for (const char* appearance : {"Light", "Dark"}) {
            store().setAppearance(appearance);
            // A maximum of 0 means that the contents are no wider than the pane, so there is
            // nothing to scroll to. It is waited for because the texts are laid out again after a
            // change of appearance.
            QTRY_COMPARE_WITH_TIMEOUT(pane->horizontalScrollBar()->maximum(), 0, kTimeout);
            for (const char* identifier : {"history-path", "history-outcome", "history-revert-note"}) {
                QWidget* text = windows.find(identifier);
                // The right edge of the text is mapped into the viewport: a label at x = 16 that
                // is 300 wide ends at 316, and the pane has to be at least that wide.
                QVERIFY2(text->mapTo(pane->viewport(), QPoint(text->width(), 0)).x() <= pane->viewport()->width(),
                         identifier);
            }
            WALK_STEP(shot(shots, appearance));
        }
        click(windows.find("history-done"));
        QVERIFY(windows.waitForNoPresentation(kTimeout));
    }

    // An apply whose history entries cannot be written, light then dark: the
    // status bar, then the history window, say how many applied changes were
    // not recorded and why. Screenshots unrecorded-NN-<appearance>.png.
    void appliedChangesNotRecordedAreTold() {
        WindowFixture windows;
        windows_ = &windows;
        Screenshots shots(QStringLiteral("unrecorded"));
        windows.openDemoWindow();
        const auto restore = qScopeGuard([this] { store().setAppearance("System"); });
        // A folder where the history file should be.
        const auto file = windows.stores().historyStore()->filePath();
        // Creating "inside" below the history file's path makes that path a folder. The history
        // can then be neither read nor written as a file, and no permissions have to be changed
        // for it.
        std::filesystem::create_directories(file / "inside");
        // Put right on each way out. The guard has its own copy of the path and runs before the
        // fixture is destroyed, so the fixture finds its folder as it expects it.
        const auto putRight = qScopeGuard([file] { std::filesystem::remove_all(file); });
        store().setSelectedDocumentIDs({"wren"});
        QVERIFY(store().stageBulkUpdate("status", FirestoreValue::string("archived")));
        // The change itself goes through; only its entry in the history fails. The test therefore
        // expects both halves in the status: one change applied, and one not recorded.
        tamrel::app::testing::await(store().applyStagedChanges(), kTimeout);
        const QString told = QString::fromStdString("Applied 1 change. 1 applied change could not be recorded in "
                                                    "the local history: " + file.string() + " is a folder");
        // Only the start is compared, because more text may follow the reason. The full status is
        // printed on failure, so the difference can be seen in the log.
        QVERIFY2(QString::fromStdString(store().queryStatus()).startsWith(told), store().queryStatus().c_str());
        for (const char* appearance : {"Light", "Dark"}) {
            store().setAppearance(appearance);
            QTest::qWait(50);
            WALK_STEP(shot(shots, appearance));
        }
        store().openHistory();
        QVERIFY(windows.waitForPresentation(QStringLiteral("history-window"), kTimeout) != nullptr);
        auto* problem = windows.find("history-file-problem");
        // The same problem has to be told in the history window too, where a user would look for
        // the entry that is missing.
        QTRY_VERIFY_WITH_TIMEOUT(problem->isVisible(), kTimeout);
        for (const char* appearance : {"Light", "Dark"}) {
            store().setAppearance(appearance);
            QTest::qWait(50);
            // These two steps have the same names as the pair taken of the status bar. The number
            // in the file name keeps the pictures apart.
            WALK_STEP(shot(shots, appearance));
        }
        click(windows.find("history-done"));
        QVERIFY(windows.waitForNoPresentation(kTimeout));
    }

    // A change review whose values are longer than their columns, light then
    // dark: each value breaks between its words, and a value holding a
    // paragraph separator takes two lines, as in the Fields tab. Screenshots
    // diff-words-NN-<appearance>.png.
    void differenceValuesBreakBetweenWords() {
        WindowFixture windows;
        windows_ = &windows;
        Screenshots shots(QStringLiteral("diff-words"));
        windows.openDemoWindow();
        const auto restore = qScopeGuard([this] { store().setAppearance("System"); });
        // A bulk update takes the documents selected at that moment, so the selection is set
        // before each of the three calls. Together they leave three changes on three documents for
        // one review.
        store().setSelectedDocumentIDs({"wren"});
        QVERIFY(store().stageBulkUpdate("name", FirestoreValue::string("Wren Castle of the northern reaches, keeper "
                                                                       "of the long winter roads")));
        store().setSelectedDocumentIDs({"orla"});
        QVERIFY(store().stageBulkUpdate("name", FirestoreValue::string("Orla Brennick of the southern harbour "
                                                                       "towns and the lighthouse keepers")));
        store().setSelectedDocumentIDs({"joran"});
        // U+2029 is the paragraph separator. It is no line feed, so code that splits a value only
        // at "\\n" would show both words on one line.
        QVERIFY(store().stageBulkUpdate("note", FirestoreValue::string("first\u2029second")));
        store().reviewStagedChanges();
        QVERIFY(windows.waitForPresentation(QStringLiteral("change-review"), kTimeout) != nullptr);
        auto* list = windows.find<QAbstractItemView>("change-review-list");
        QVERIFY(list);
        for (const char* appearance : {"Light", "Dark"}) {
            store().setAppearance(appearance);
            QTest::qWait(50);
            // The counters start at zero in each round, so the light and the dark appearance each
            // have to show all the cases.
            int broken = 0;
            int separated = 0;
            for (int row = 0; row < list->model()->rowCount(); ++row) {
                const QModelIndex index = list->model()->index(row, 0);
                // The list mixes the header row of each change with the rows of its fields. Only
                // the latter hold values that can be broken.
                if (index.data(diffrole::RowKind).toInt() != int(RowKind::difference)) continue;
                // The option is filled as the view would fill it for painting. The width of the
                // rectangle and the font decide where the lines break, so other values here would
                // test lines that nobody sees.
                QStyleOptionViewItem option;
                option.rect = list->visualRect(index);
                option.widget = list;
                option.font = list->font();
                const auto shown = ChangeDiffRowDelegate::shownValues(option, index);
                if (index.data(diffrole::Path).toString() == QLatin1String("note")) {
                    // The separator itself has to be gone from the shown lines; left in one of
                    // them, it would be drawn as a stray mark or break the line a second time.
                    QCOMPARE(shown.after, QStringList({QStringLiteral("first"), QStringLiteral("second")}));
                    ++separated;
                    continue;
                }
                for (const QStringList& lines : {shown.before, shown.after}) {
                    // A line that goes on below ends between two words.
                    if (lines.size() < 2) continue;
                    ++broken;
                    // The space stays at the end of the line it closes, as in "keeper of the "
                    // with "long winter roads" below it. A line that ends in a letter was cut
                    // inside a word.
                    QVERIFY2(lines.front().endsWith(QLatin1Char(' ')), qPrintable(lines.join(" | ")));
                }
            }
            // At least the new names of wren and orla are longer than their column and must have
            // been broken. Fewer than two would mean that the columns were wide enough and the
            // check above had nothing to check.
            QVERIFY(broken >= 2);
            QCOMPARE(separated, 1);
            WALK_STEP(shot(shots, appearance));
        }
        store().setIsChangeReviewPresented(false);
        QVERIFY(windows.waitForNoPresentation(kTimeout));
        store().discardAllStagedChanges();
    }

    // The find bar over a long JSON text scrolled half-way, with the window
    // at its usual size and at its smallest, light then dark: the bar stands
    // whole beside the editor's vertical scroll bar, "Done" and "Replace
    // All" in sight. Screenshots find-bar-NN-<size>-<appearance>.png.
    void theFindBarOverALongText() {
        WindowFixture windows;
        windows_ = &windows;
        Screenshots shots(QStringLiteral("find-bar"));
        WorkspaceWindow& window = windows.openDemoWindow();
        QVERIFY(windows.activate(window));
        const auto restore = qScopeGuard([this] { store().setAppearance("System"); });
        std::vector<FieldMap::Entry> entries;
        // Three hundred fields, field0 to field299, make a text far longer than the editor, so its
        // vertical scroll bar is shown and can be moved half-way.
        for (int i = 0; i < 300; ++i) {
            entries.emplace_back("field" + std::to_string(i), FirestoreValue::string("value " + std::to_string(i)));
        }
        auto documents = store().documents();
        const std::string& first = documents.front().name;
        // The new name is the first document's up to and including its last slash, with another ID
        // behind it: ".../users/orla" gives ".../users/long". `first` refers into the list, so it
        // is used before push_back(), which may move the elements.
        const FirestoreDocument longDocument{first.substr(0, first.rfind('/')) + "/long",
                                             FieldMap::fromEntries(std::move(entries)), std::nullopt, std::nullopt};
        documents.push_back(longDocument);
        // The document is put only into the loaded documents, which is enough for the inspector.
        // The list is a copy that is changed and then set as a whole.
        store().setDocuments(documents);
        store().selectDocument(longDocument);
        store().setSelectedDocumentIDs({"long"});
        store().setIsInspectorPresented(true);
        store().setInspectorTab(InspectorTab::json);
        ui::JSONTextEditor* editor = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(isShown(editor = windows.find<ui::JSONTextEditor>("json-editor")), kTimeout);
        // field299 is the last field added, so the text is complete once it is there.
        QTRY_VERIFY_WITH_TIMEOUT(editor->rawText().contains(QStringLiteral("field299")), kTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(!window.isInspectorSliding(), kTimeout);
        editor->setFocus(Qt::MouseFocusReason);
        QTest::keyClick(editor, Qt::Key_H, Qt::ControlModifier);
        QTRY_VERIFY_WITH_TIMEOUT(isShown(editor->replaceField()), kTimeout);
        // "value 2" is found in value 2, in 20 to 29 and in 200 to 299, which makes 1 + 10 + 100 =
        // 111 matches. The count is then a wider text than with a handful of matches and takes its
        // room in the bar.
        QTest::keyClicks(editor->findField(), QStringLiteral("value 2"));
        QTest::keyClicks(editor->replaceField(), QStringLiteral("entry 2"));
        // A failed QVERIFY in here leaves only the lambda. It is therefore called through
        // WALK_STEP, which ends the test before a picture of a wrong layout is saved.
        const auto besideTheScrollBar = [&] {
            QWidget* bar = windows.find("json-find-bar");
            QScrollBar* scroller = editor->verticalScrollBar();
            QVERIFY(isShown(bar) && scroller->isVisible());
            // The bar and the scroll bar are both measured in the editor's coordinates, as their
            // own positions may refer to different parents.
            const QRect barArea(bar->mapTo(editor, QPoint(0, 0)), bar->size());
            const QRect scrollArea(scroller->mapTo(editor, QPoint(0, 0)), scroller->size());
            QVERIFY(!barArea.intersects(scrollArea));
            for (const char* identifier : {"json-find-done", "json-replace-all", "json-find-count"}) {
                QWidget* part = windows.find(identifier);
                const QRect partArea(part->mapTo(bar, QPoint(0, 0)), part->size());
                QVERIFY2(isShown(part) && bar->rect().contains(partArea), identifier);
                // Lying inside the bar is not enough: the visible region has to span the part's
                // whole rectangle, so a button clipped by the viewport or by a parent fails here.
                QVERIFY2(part->visibleRegion().boundingRect() == part->rect(), identifier);
            }
        };
        // The usual size comes first, because the window is made small in the second round and is
        // not enlarged again.
        for (const bool smallest : {false, true}) {
            if (smallest) {
                window.resize(WorkspaceWindow::minimumContentSize);
                QTRY_COMPARE_WITH_TIMEOUT(window.size(), WorkspaceWindow::minimumContentSize, kTimeout);
            }
            for (const char* appearance : {"Light", "Dark"}) {
                store().setAppearance(appearance);
                // Set again in each round: a smaller window or a new appearance can change the
                // range of the scroll bar, and with it where half-way is.
                editor->verticalScrollBar()->setValue(editor->verticalScrollBar()->maximum() / 2);
                QTest::qWait(50);
                WALK_STEP(besideTheScrollBar());
                const QString step = QString("%1-%2").arg(smallest ? "smallest" : "usual", appearance).toLower();
                WALK_STEP(shot(shots, step.toUtf8().constData()));
            }
        }
    }

    // Values in the Fields tab: a paragraph separator breaks the line, as a
    // line feed does, and a long value wraps between its words. Screenshots
    // fields-values-NN-<appearance>.png.
    void fieldValuesBreakAtParagraphSeparatorsAndBetweenWords() {
        WindowFixture windows;
        windows_ = &windows;
        Screenshots shots(QStringLiteral("fields-values"));
        WorkspaceWindow& window = windows.openDemoWindow();
        QVERIFY(windows.activate(window));
        const auto restore = qScopeGuard([this] { store().setAppearance("System"); });
        auto documents = store().documents();
        const std::string& first = documents.front().name;
        // The two fields stand for the two reasons to break a line: a separator inside a short
        // value, and a value that is simply too long for the column.
        const FirestoreDocument notes{
            first.substr(0, first.rfind('/')) + "/notes",
            FieldMap{{"note", FirestoreValue::string("first\u2029second")},
                     {"routine", FirestoreValue::string("daily exercises for the morning: stretches, squats, "
                                                        "push-ups and a long walk along the river")}},
            std::nullopt, std::nullopt};
        documents.push_back(notes);
        store().setDocuments(documents);
        store().selectDocument(notes);
        store().setSelectedDocumentIDs({"notes"});
        store().setIsInspectorPresented(true);
        store().setInspectorTab(InspectorTab::fields);
        QTreeView* list = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(isShown(list = windows.find<QTreeView>("inspector-fields-list")), kTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(!window.isInspectorSliding(), kTimeout);
        // Exactly two rows mean that the list has moved on from the document that was shown before
        // and holds the fields of "notes".
        QTRY_COMPARE_WITH_TIMEOUT(list->model()->rowCount(), 2, kTimeout);
        const QModelIndex note = rowWithText(list, QStringLiteral("note"), FieldsModel::NameRole);
        QVERIFY(note.isValid());
        const QFont valueFont = ui::textStyleFont(ui::TextStyle::Monospaced, list->font());
        // The rows are worked out by a call and not read from the screen. Font and width have to
        // agree with those the list uses, otherwise the breaks found here are not the ones the
        // user sees.
        const int width = list->columnWidth(0) - 8;
        QCOMPARE(ui::wrappedDataRows(note.data(FieldsModel::ValueRole).toString(), valueFont, width),
                 QStringList({QStringLiteral("first"), QStringLiteral("second")}));
        const QModelIndex routine = rowWithText(list, QStringLiteral("routine"), FieldsModel::NameRole);
        const QStringList rows = ui::wrappedDataRows(routine.data(FieldsModel::ValueRole).toString(), valueFont, width);
        QVERIFY(rows.size() >= 2);
        // The last row is left out, since it ends with the value and not at a break. The rows
        // before it have to end with the space they were broken at.
        for (int row = 0; row + 1 < rows.size(); ++row) QVERIFY2(rows[row].endsWith(' '), qPrintable(rows.join('|')));
        for (const char* appearance : {"Light", "Dark"}) {
            store().setAppearance(appearance);
            QTest::qWait(50);
            WALK_STEP(shot(shots, appearance));
        }
    }

    // Qt Test calls this after each test function, also after a failed one. The fixture was a
    // local variable there and is already destroyed, so the pointer to it is dropped before anyone
    // can use it.
    void cleanup() { windows_ = nullptr; }

private:
    // Both accessors follow windows_ without a check, so they may be called only between the line
    // that sets it in a test and the end of that test.
    WindowFixture& windows() const { return *windows_; }
    WorkspaceStore& store() const { return windows_->store(); }

    // 1. No account: the first start restores no account, shows the welcome
    // screen and, over it, the welcome tour.
    void startWithoutAccount() {
        WorkspaceWindow& window = windows().openWindow(windows().stores().makeStore(), true);
        QVERIFY(windows().activate(window));
        QCOMPARE(window.windowTitle(), QStringLiteral("Welcome to Tamrel"));
        // The accounts are restored after the window is shown, so this is waited for. "Connect" is
        // the button's text without an account; with the demo open it reads "Accounts".
        QTRY_COMPARE_WITH_TIMEOUT(shownText(windows().find("manage-accounts")), QStringLiteral("Connect"), kTimeout);
        QCOMPARE(store().workspaceMode(), WorkspaceMode::disconnected);
        // The welcome screen stands in for the workspace: no collections shown.
        QVERIFY(isShown(windows().find("welcome-screen")));
        QCOMPARE(shownText(windows().find("disconnected-workspace")), QStringLiteral("Connect Tamrel to Firebase"));
        auto* noCollections = windows().find<QListView>("collection-list");
        // The list may not exist, may be hidden or may be empty. Each of these shows the user no
        // collections, so the test does not tie itself to one of them.
        QVERIFY(noCollections == nullptr || !noCollections->isVisible() || noCollections->model()->rowCount() == 0);
        QVERIFY(!isShown(windows().find("leave-demo")));
        // The tour opens by itself on a first start, on its first page.
        QVERIFY(windows().waitForPresentation(QStringLiteral("onboarding"), kTimeout) != nullptr);
        QCOMPARE(windows().presentation()->windowTitle(), QStringLiteral("Welcome Tour"));
        QTRY_COMPARE_WITH_TIMEOUT(shownText(windows().find("onboarding-step-counter")), QStringLiteral("1 of 3"),
                                  kTimeout);
        QCOMPARE(shownText(windows().find("onboarding-heading")), QStringLiteral("See Firestore clearly"));
        // There is no page before the first one, so Back is off. The shortcut into the demo is
        // hidden as well and comes into sight on the last page.
        QVERIFY(!windows().find("onboarding-back")->isEnabled());
        QVERIFY(!isShown(windows().find("onboarding-demo")));
        QVERIFY(isShown(windows().find("onboarding-continue")));
        screenshot("no-account-tour");
    }

    // 2. The tour: Continue and Return move on, Back goes back, Return on the
    // last page closes it.
    void goThroughTheTour() {
        // The dialog is kept in a variable because the pages change inside the same window. The
        // pages are walked 1, 2, 3, back to 2, on to 3, and then closed.
        QDialog* tour = windows().presentation();
        click(windows().find("onboarding-continue"));
        QTRY_COMPARE_WITH_TIMEOUT(shownText(windows().find("onboarding-step-counter")), QStringLiteral("2 of 3"),
                                  kTimeout);
        QCOMPARE(shownText(windows().find("onboarding-heading")), QStringLiteral("Change data with a safety net"));
        // Back is on from the second page. It is used further down, from the last page.
        QVERIFY(windows().find("onboarding-back")->isEnabled());
        screenshot("tour-safe-changes");

        pressReturn(tour);
        QTRY_COMPARE_WITH_TIMEOUT(shownText(windows().find("onboarding-step-counter")), QStringLiteral("3 of 3"),
                                  kTimeout);
        QCOMPARE(shownText(windows().find("onboarding-heading")), QStringLiteral("Use the right credential"));
        // The last page offers the two ways on besides Continue.
        QTRY_VERIFY_WITH_TIMEOUT(isShown(windows().find("onboarding-demo")), kTimeout);
        QVERIFY(isShown(windows().find("onboarding-connect")));
        screenshot("tour-last-page");

        click(windows().find("onboarding-back"));
        QTRY_COMPARE_WITH_TIMEOUT(shownText(windows().find("onboarding-step-counter")), QStringLiteral("2 of 3"),
                                  kTimeout);
        pressReturn(tour);
        QTRY_COMPARE_WITH_TIMEOUT(shownText(windows().find("onboarding-step-counter")), QStringLiteral("3 of 3"),
                                  kTimeout);
        // On the last page Return finishes the tour. It must not press one of the two other
        // buttons offered there, and the mode checked below, still disconnected, shows that the
        // demo was not started.
        pressReturn(tour);
        QVERIFY(windows().waitForNoPresentation(kTimeout));
        QCOMPARE(store().workspaceMode(), WorkspaceMode::disconnected);

        // The welcome screen's two ways in.
        auto* connect = windows().find<QAbstractButton>("connect-firebase-primary");
        auto* demo = windows().find<QAbstractButton>("start-demo");
        QTRY_VERIFY_WITH_TIMEOUT(isShown(connect) && isShown(demo), kTimeout);
        QVERIFY(connect->isEnabled() && demo->isEnabled());
        QCOMPARE(demo->text(), QStringLiteral("Explore sample data"));
        QCOMPARE(connect->text(), QStringLiteral("Connect Firebase"));
        screenshot("welcome-screen");
    }

    // 3. "Explore sample data" on the welcome screen opens "users" with its
    // five sample people.
    void exploreSampleData() {
        click(windows().find("start-demo"));
        QTRY_COMPARE_WITH_TIMEOUT(store().workspaceMode(), WorkspaceMode::demo, kTimeout);
        QListView* collections = nullptr;
        // The list is looked up at each try, since the workspace comes into sight only after the
        // demo has started. The pointer is then good for the rest of this step.
        QTRY_VERIFY_WITH_TIMEOUT(isShown(collections = windows().find<QListView>("collection-list")), kTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(rowWithText(collections, QStringLiteral("users")).isValid(), kTimeout);
        QVERIFY(rowWithText(collections, QStringLiteral("projects")).isValid());
        QTRY_COMPARE_WITH_TIMEOUT(shownText(windows().find("manage-accounts")), QStringLiteral("Accounts"), kTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(isShown(windows().find("leave-demo")), kTimeout);
        // With nothing pending the demo can be left at once. Step 7 finds the same button off
        // while a change is waiting.
        QVERIFY(windows().find("leave-demo")->isEnabled());
        QCOMPARE(store().selectedCollection(), std::string("users"));
        QCOMPARE(store().documents().size(), std::size_t(5));
        QTRY_COMPARE_WITH_TIMEOUT(windows().window().windowTitle(), QStringLiteral("users"), kTimeout);
        // The table shows the documents in the order of their IDs until a heading is clicked.
        // Later steps depend on this order.
        QTRY_COMPARE_WITH_TIMEOUT(tableIDs(table()), (QStringList{"joran", "orla", "pavel", "sunniva", "wren"}),
                                  kTimeout);
        QCOMPARE(shownText(windows().find("loaded-row-scope")), QStringLiteral("Showing 5 loaded rows."));
        // The keyboard went from the card to the table, not to the toolbar.
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), static_cast<QWidget*>(table()), kTimeout);
        screenshot("sample-data");
    }

    // 4. Opening another collection from the sidebar, then back.
    void openCollections() {
        auto* collections = windows().find<QListView>("collection-list");
        clickRow(collections, rowWithText(collections, QStringLiteral("projects")));
        QTRY_COMPARE_WITH_TIMEOUT(store().selectedCollection(), std::string("projects"), kTimeout);
        // The number of documents and the IDs in the table are both waited for: the store changes
        // first, and the table follows it.
        QTRY_COMPARE_WITH_TIMEOUT(store().documents().size(), std::size_t(3), kTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(crumbTexts().contains(QStringLiteral("projects")), kTimeout);
        QTRY_COMPARE_WITH_TIMEOUT(tableIDs(table()),
                                  (QStringList{"firestore-migration", "qa-hardening", "tamrel-launch"}), kTimeout);
        screenshot("projects-collection");
        clickRow(collections, rowWithText(collections, QStringLiteral("users")));
        QTRY_COMPARE_WITH_TIMEOUT(store().selectedCollection(), std::string("users"), kTimeout);
        QTRY_COMPARE_WITH_TIMEOUT(store().documents().size(), std::size_t(5), kTimeout);
        // The next step filters and sorts these five rows, so it must not start while the table
        // still shows the projects.
        QTRY_COMPARE_WITH_TIMEOUT(tableIDs(table()).size(), 5, kTimeout);
    }

    // 5. Typing into the toolbar's filter field keeps the matching rows; a
    // click on a column heading sorts by it, a second click turns the order.
    void filterAndSortTheTable() {
        auto* filter = windows().find<QLineEdit>("document-filter-field");
        QVERIFY(isShown(filter));
        QCOMPARE(filter->placeholderText(), QStringLiteral("Filter loaded documents"));
        // "active" is in "inactive" too; pavel is "pending".
        typeInto(filter, QStringLiteral("active"));
        QTRY_COMPARE_WITH_TIMEOUT(tableIDs(table()), (QStringList{"joran", "orla", "sunniva", "wren"}), kTimeout);

        const int score = columnTitled(table(), QStringLiteral("score"));
        // Column 0 holds the document IDs, so a field such as "score" has to stand to the right of
        // it. The check also stops the step when the heading was not found and the result is -1.
        QVERIFY(score > 0);
        clickHeading(table(), score);
        // Only the four rows that passed the filter are sorted. The second click below has to give
        // exactly the reverse order of this one.
        QTRY_COMPARE_WITH_TIMEOUT(tableIDs(table()), (QStringList{"sunniva", "joran", "wren", "orla"}), kTimeout);
        // The order of the rows and the arrow in the heading are checked apart, since the rows
        // could be sorted while the mark stays on another column.
        QCOMPARE(table()->horizontalHeader()->sortIndicatorSection(), score);
        QCOMPARE(table()->horizontalHeader()->sortIndicatorOrder(), Qt::AscendingOrder);
        clickHeading(table(), score);
        QTRY_COMPARE_WITH_TIMEOUT(tableIDs(table()), (QStringList{"orla", "wren", "joran", "sunniva"}), kTimeout);
        QCOMPARE(table()->horizontalHeader()->sortIndicatorOrder(), Qt::DescendingOrder);
        screenshot("filtered-and-sorted");

        // Clearing the filter brings every row back, in the chosen order.
        typeInto(filter, QString());
        QTRY_COMPARE_WITH_TIMEOUT(tableIDs(table()), (QStringList{"orla", "wren", "joran", "sunniva", "pavel"}),
                                  kTimeout);
    }

    // 6. The inspector opens from the toolbar; clicking a row shows that
    // document in it.
    void selectDocumentsByClicking() {
        auto* inspectorButton = windows().find<QToolButton>("toggle-inspector");
        QVERIFY(isShown(inspectorButton) && inspectorButton->isEnabled());
        click(inspectorButton);
        QTRY_VERIFY_WITH_TIMEOUT(store().isInspectorPresented(), kTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(isShown(windows().find("document-inspector")), kTimeout);
        // Rows and fields are clicked by their position below. Both move while the inspector
        // slides in and the table gets narrower.
        QTRY_VERIFY_WITH_TIMEOUT(!windows().window().isInspectorSliding(), kTimeout);

        // Two documents are clicked one after the other. The inspector has to follow both times,
        // so a document that happened to be shown already cannot make the step pass.
        clickDocumentRow("wren");
        QTRY_COMPARE_WITH_TIMEOUT(store().selectedDocumentID(), std::optional<std::string>("wren"), kTimeout);
        QTRY_COMPARE_WITH_TIMEOUT(fieldValue("name"), QStringLiteral("Wren Castellane"), kTimeout);
        clickDocumentRow("orla");
        QTRY_COMPARE_WITH_TIMEOUT(store().selectedDocumentID(), std::optional<std::string>("orla"), kTimeout);
        QTRY_COMPARE_WITH_TIMEOUT(fieldValue("name"), QStringLiteral("Orla Brennick"), kTimeout);
        QCOMPARE(fieldValue("status"), QStringLiteral("active"));
        QCOMPARE(shownText(windows().find("inspector-subtitle")), QStringLiteral("users/orla"));
        // The clicked row is the one selected.
        const QModelIndexList selected = table()->selectionModel()->selectedRows();
        // One selected row means that the click on orla replaced the selection of wren and did not
        // add to it.
        QCOMPARE(selected.size(), 1);
        QCOMPARE(selected.front().data().toString(), QStringLiteral("orla"));
        // The review button is in sight only while a change is pending, and so far nothing was
        // edited.
        QVERIFY(!isShown(windows().find("review-staged-changes")));
        QTRY_VERIFY_WITH_TIMEOUT(crumbTexts().contains(QStringLiteral("users")), kTimeout);
        screenshot("document-selected");
    }

    // 7. Editing "status" in the inspector stages one change; one change in
    // the demo applies at once from the review.
    void editFieldAndApplyAtOnce() {
        WALK_STEP(editField("status", QStringLiteral("{\"value\": \"away\"}")));
        // Saving in the field editor stages the change and does not write it. The loaded document
        // changes only when the review is applied below.
        QTRY_COMPARE_WITH_TIMEOUT(store().stagedChanges().size(), std::size_t(1), kTimeout);
        auto* review = reviewButton();
        QTRY_VERIFY_WITH_TIMEOUT(review->isVisible() && review->isEnabled(), kTimeout);
        QCOMPARE(review->text(), QStringLiteral("Review 1 Pending"));
        // Leaving the demo would throw the pending change away, and the button is off as long as
        // there is one.
        QVERIFY(!windows().find("leave-demo")->isEnabled());
        screenshot("field-edited");

        click(review);
        QVERIFY(windows().waitForPresentation(QStringLiteral("change-review"), kTimeout) != nullptr);
        QTRY_COMPARE_WITH_TIMEOUT(shownText(windows().find("change-review-count")), QStringLiteral("1 pending"),
                                  kTimeout);
        auto* apply = windows().find<QPushButton>("apply-reviewed-changes");
        QVERIFY(apply->isEnabled());
        screenshot("review-one-change");
        // For a single change in the demo, this click applies at once and closes the sheet. Step
        // 10 does the same with two changes and gets a question first.
        click(apply);
        QVERIFY(windows().waitForNoPresentation(kTimeout));
        QTRY_COMPARE_WITH_TIMEOUT(store().queryStatus(), std::string("Applied 1 change"), kTimeout);
        QVERIFY(store().stagedChanges().empty());
        QTRY_COMPARE_WITH_TIMEOUT(fieldValue("status"), QStringLiteral("away"), kTimeout);
        // The accessible name has "Status: " before the sentence, so a screen reader says what the
        // text is about. It has to change along with the visible text.
        QTRY_COMPARE_WITH_TIMEOUT(windows().find("status-sentence")->accessibleName(),
                                  QStringLiteral("Status: Applied 1 change"), kTimeout);
        screenshot("one-change-applied");
    }

    // 8. In the JSON tab, typing a new field into wren's JSON and "Add to
    // Pending" stage an update with that field and every other field kept.
    void addFieldInJSON() {
        clickDocumentRow("wren");
        // The JSON tab shows the inspected document, so the click on wren must have reached the
        // inspector before the tab is opened.
        QTRY_COMPARE_WITH_TIMEOUT(fieldValue("name"), QStringLiteral("Wren Castellane"), kTimeout);
        click(windows().find("inspector-tab-json"));
        ui::JSONTextEditor* editor = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(isShown(editor = windows().find<ui::JSONTextEditor>("json-editor")), kTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(editor->rawText().contains(QStringLiteral("Wren Castellane")), kTimeout);
        // The text was loaded and not typed, so there is no edit to take back yet. After the
        // typing below the same button is on.
        QVERIFY(!windows().find("json-undo")->isEnabled());

        // Just after the opening brace, as a person would put the caret.
        editor->setFocus(Qt::MouseFocusReason);
        QTest::keyClick(editor, Qt::Key_Home, Qt::ControlModifier);
        QTest::keyClick(editor, Qt::Key_Right);
        // The text ends with a comma because the document's other fields follow it. The first line
        // "{" becomes { "team": "core", and the JSON as a whole stays valid.
        QTest::keyClicks(editor, QStringLiteral(" \"team\": \"core\","));
        QVERIFY(editor->rawText().startsWith(QStringLiteral("{ \"team\": \"core\",\n")));
        QCOMPARE(QString::fromStdString(store().jsonDraft()), editor->rawText());
        QVERIFY(windows().find("json-undo")->isEnabled());
        click(windows().find("json-add-to-pending"));

        QTRY_COMPARE_WITH_TIMEOUT(store().stagedChanges().size(), std::size_t(1), kTimeout);
        // The reference points into the store's list of changes. It is used only until the end of
        // this step, before anything else is staged.
        const StagedChange& staged = store().stagedChanges().front();
        QVERIFY(staged.operation == ChangeOperation::update);
        QVERIFY(staged.after.has_value());
        QCOMPARE(staged.after->id(), std::string("wren"));
        QVERIFY(staged.after->fields.contains("team"));
        QCOMPARE(*staged.after->fields.get("team"), FirestoreValue::string("core"));
        QCOMPARE(*staged.after->fields.get("name"), FirestoreValue::string("Wren Castellane"));
        // The loaded document does not have "team" yet, so the staged one has exactly one field
        // more. A field lost while the JSON was read back would show up in this count.
        QCOMPARE(staged.after->fields.size(), loadedDocument(store(), "users/wren").fields.size() + 1);
        QVERIFY(!isShown(windows().find("json-error")));
        QTRY_COMPARE_WITH_TIMEOUT(reviewButton()->text(), QStringLiteral("Review 1 Pending"), kTimeout);
        QCOMPARE(store().queryStatus(), std::string("1 pending change"));
        screenshot("json-field-added");
    }

    // 9. "New Document" opens the create-document sheet; its draft is staged
    // as a second change.
    void createDocument() {
        auto* newDocument = windows().find<QToolButton>("new-document");
        // The change of step 8 is still pending. It does not keep a new document from being
        // created, and both are reviewed together in step 10.
        QVERIFY(isShown(newDocument) && newDocument->isEnabled());
        click(newDocument);
        QVERIFY(windows().waitForPresentation(QStringLiteral("create-document"), kTimeout) != nullptr);
        QCOMPARE(shownText(windows().find("create-document-target")),
                 QStringLiteral("Target: demo-project / (default) / users"));
        // With a collection open, the sheet asks for no collection.
        QVERIFY(!isShown(windows().find("create-document-collection")));
        typeInto(windows().find<QLineEdit>("create-document-id"), QStringLiteral("ada"));
        // A whole document is typed here, so the object's keys are field names. In the field
        // editor of step 7 the object held one value under "value".
        WALK_STEP(replaceEditorText(windows().find<ui::JSONTextEditor>("create-document-json"),
                                    QStringLiteral("{\"name\": \"Ada Quill\", \"status\": \"active\"}")));
        screenshot("create-document");
        click(windows().find("stage-create-document"));
        QVERIFY(windows().waitForNoPresentation(kTimeout));

        QTRY_COMPARE_WITH_TIMEOUT(store().stagedChanges().size(), std::size_t(2), kTimeout);
        // New changes are added at the end of the list, so the last one is the document just
        // created and the first is still wren's update.
        const StagedChange& created = store().stagedChanges().back();
        QVERIFY(created.operation == ChangeOperation::create);
        QCOMPARE(created.path, std::string("users/ada"));
        // The value is looked at only after the optional and the field are known to be there,
        // since the next line dereferences both.
        QVERIFY(created.after.has_value() && created.after->fields.contains("name"));
        QCOMPARE(*created.after->fields.get("name"), FirestoreValue::string("Ada Quill"));
        QCOMPARE(store().queryStatus(), std::string("Create pending for ada"));
        QTRY_COMPARE_WITH_TIMEOUT(reviewButton()->text(), QStringLiteral("Review 2 Pending"), kTimeout);
    }

    // 10. Two changes ask first; applying writes both.
    void reviewTwoChanges() {
        click(reviewButton());
        QVERIFY(windows().waitForPresentation(QStringLiteral("change-review"), kTimeout) != nullptr);
        QTRY_COMPARE_WITH_TIMEOUT(shownText(windows().find("change-review-count")), QStringLiteral("2 pending"),
                                  kTimeout);
        // Each change's header row, followed by its field rows.
        QStringList headers;
        // The review shows one flat list. A row with a title starts a change and the rows without
        // one belong to the change above, so collecting the titles gives the changes in order.
        QAbstractItemModel* changes = windows().find<QAbstractItemView>("change-review-list")->model();
        for (int row = 0; row < changes->rowCount(); ++row) {
            const QModelIndex index = changes->index(row, 0);
            const QString title = index.data(reviewrole::Title).toString();
            if (!title.isEmpty()) headers << title + QLatin1Char(' ') + index.data(reviewrole::DisplayName).toString();
        }
        // The order is that of staging: wren's update from step 8 and then ada from step 9.
        QCOMPARE(headers, (QStringList{"Update document wren", "Create document ada"}));
        click(windows().find("apply-reviewed-changes"));
        QTRY_VERIFY_WITH_TIMEOUT(isShown(windows().find<QMessageBox>("apply-confirmation")), kTimeout);
        QCOMPARE(windows().find<QMessageBox>("apply-confirmation")->text(),
                 QStringLiteral("Apply 2 reviewed changes?"));
        // Nothing is written while the question is open: both changes are still pending, and
        // Cancel would leave them so.
        QCOMPARE(store().stagedChanges().size(), std::size_t(2));
        screenshot("two-changes-ask-first");
        click(windows().find("apply-confirmation-apply"));
        QVERIFY(windows().waitForNoPresentation(kTimeout));
        QTRY_COMPARE_WITH_TIMEOUT(store().queryStatus(), std::string("Applied 2 changes"), kTimeout);
        QVERIFY(store().stagedChanges().empty());
        QVERIFY(loadedDocument(store(), "users/wren").fields.contains("team"));
        QCOMPARE(*loadedDocument(store(), "users/wren").fields.get("team"), FirestoreValue::string("core"));
        // The new document is a row of the table.
        QTRY_VERIFY_WITH_TIMEOUT(tableIDs(table()).contains(QStringLiteral("ada")), kTimeout);
        // The five sample people and ada make six rows, so the new document was added and none of
        // the others was lost.
        QCOMPARE(tableIDs(table()).size(), 6);
        screenshot("two-changes-applied");
    }

    // 11. The history lists the three writes, newest first; the revert of
    // wren's update is safe, stages one change, and applying it brings wren
    // back as it was.
    void revertFromHistory() {
        WALK_STEP(chooseMoreAction("history"));
        QVERIFY(windows().waitForPresentation(QStringLiteral("history-window"), kTimeout) != nullptr);
        auto* historyList = windows().find<QListView>("history-list");
        // The three entries are orla's update from step 7 and the two writes of step 10. Looking
        // at documents and cancelling or staging changes leaves no entry.
        QTRY_COMPARE_WITH_TIMEOUT(historyList->model()->rowCount(), 3, kTimeout);
        QCOMPARE(rowTexts(historyList, Qt::AccessibleTextRole),
                 QStringList({"create users/ada, Succeeded", "update users/wren, Succeeded",
                              "update users/orla, Succeeded"}));
        // Row 1 is wren's update, as the list above shows: row 0 is ada and row 2 is orla.
        clickRow(historyList, historyList->model()->index(1, 0));
        QTRY_COMPARE_WITH_TIMEOUT(shownText(windows().find("history-path")), QStringLiteral("users/wren"), kTimeout);
        auto* revert = windows().find<QPushButton>("stage-history-revert");
        // Whether a revert is possible is found out after the entry is selected, so the button is
        // waited for.
        QTRY_VERIFY_WITH_TIMEOUT(revert->isEnabled(), kTimeout);
        screenshot("history");
        click(revert);
        QTRY_COMPARE_WITH_TIMEOUT(store().stagedChanges().size(), std::size_t(1), kTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(windows().find("history-action-message")->isVisible(), kTimeout);
        QCOMPARE(store().queryStatus(), std::string("History revert pending for users/wren"));
        screenshot("revert-staged");
        // Staging the revert may close the history window or leave it open, and the step goes on
        // from either.
        if (windows().presentation() != nullptr) {
            click(windows().find("history-done"));
            QVERIFY(windows().waitForNoPresentation(kTimeout));
        }

        // wren's Diff tab shows what the pending revert would do.
        WALK_STEP(clickDocumentRow("wren"));
        click(windows().find("inspector-tab-diff"));
        auto* differences = windows().find<QTreeView>("inspector-diff-list");
        QTRY_VERIFY_WITH_TIMEOUT(isShown(differences), kTimeout);
        // The only difference is the field added in step 8. The revert takes "team" away, so the
        // row has "core" as its value before.
        QCOMPARE(differences->model()->rowCount(), 1);
        const QModelIndex removed = differences->model()->index(0, 0);
        QCOMPARE(removed.data(diffrole::Path).toString(), QStringLiteral("team"));
        QCOMPARE(removed.data(diffrole::Before).toString(), QStringLiteral("core"));
        QVERIFY(!isShown(windows().find("inspector-diff-empty")));
        screenshot("revert-in-diff-tab");
        // The JSON tab is brought back because the last check of this step reads its editor, and
        // editorText() gives an empty text for an editor that is not shown.
        click(windows().find("inspector-tab-json"));

        auto* review = reviewButton();
        QTRY_COMPARE_WITH_TIMEOUT(review->text(), QStringLiteral("Review 1 Pending"), kTimeout);
        click(review);
        QVERIFY(windows().waitForPresentation(QStringLiteral("change-review"), kTimeout) != nullptr);
        QTRY_COMPARE_WITH_TIMEOUT(shownText(windows().find("change-review-count")), QStringLiteral("1 pending"),
                                  kTimeout);
        screenshot("review-revert");
        click(windows().find("apply-reviewed-changes"));
        QVERIFY(windows().waitForNoPresentation(kTimeout));
        QTRY_COMPARE_WITH_TIMEOUT(store().queryStatus(), std::string("Applied 1 change"), kTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(!loadedDocument(store(), "users/wren").fields.get("team"), kTimeout);
        // The revert removes the added field and leaves the others: wren is still "active", and
        // the query in step 12 counts on that.
        QCOMPARE(*loadedDocument(store(), "users/wren").fields.get("status"), FirestoreValue::string("active"));
        // The key is looked for with its quotes, so the word "team" inside some value would not
        // count. The editor has to be loaded again after the write, not only the document in the
        // store.
        QTRY_VERIFY_WITH_TIMEOUT(!editorText("json-editor").contains(QStringLiteral("\"team\"")), kTimeout);
        screenshot("revert-applied");
    }

    // 12. The query builder runs a query on "users" and saves it for later.
    void runAndSaveQuery() {
        auto* query = windows().find<QToolButton>("run-query");
        QVERIFY(isShown(query) && query->isEnabled());
        click(query);
        QVERIFY(windows().waitForPresentation(QStringLiteral("query-builder"), kTimeout) != nullptr);
        QCOMPARE(shownText(windows().find("query-target")), QStringLiteral("Target: demo-project / (default) / users"));
        // A query without conditions is allowed and has a note of its own, which makes way for the
        // first condition.
        QVERIFY(isShown(windows().find("query-no-conditions")));

        click(windows().find("add-query-condition"));
        QTRY_VERIFY_WITH_TIMEOUT(isShown(windows().find("query-condition-field")), kTimeout);
        QVERIFY(!isShown(windows().find("query-no-conditions")));
        QCOMPARE(shownText(windows().find("query-condition-heading")), QStringLiteral("Condition 1"));
        QCOMPARE(windows().find<QComboBox>("query-condition-operator")->currentText(), QStringLiteral("Is equal to"));
        typeInto(windows().find<QLineEdit>("query-condition-field"), QStringLiteral("status"));
        // The value is typed as JSON, so a text needs its quotes. The same quotes come back in the
        // preview sentence below.
        typeInto(windows().find<QLineEdit>("query-condition-value"), QStringLiteral("\"active\""));
        QCOMPARE(shownText(windows().find("query-preview")),
                 QStringLiteral("Read up to 100 documents from users where status is equal to \"active\"."));

        auto* save = windows().find<QPushButton>("query-save");
        // A query needs a name before it can be saved. Running it needs none, so only this button
        // is off here.
        QVERIFY(!save->isEnabled());
        typeInto(windows().find<QLineEdit>("saved-query-name"), QStringLiteral("Active users"));
        QVERIFY(save->isEnabled());
        click(save);
        QTRY_VERIFY_WITH_TIMEOUT(isShown(windows().find("query-builder-confirmation")), kTimeout);
        QCOMPARE(shownText(windows().find("query-builder-confirmation")),
                 QStringLiteral("Saved \u201CActive users\u201D locally. You can run it from Saved Queries in the "
                                "sidebar."));
        // The sidebar's count changes while the sheet is still open, so the query is stored at the
        // moment of saving and not when the sheet closes.
        QTRY_COMPARE_WITH_TIMEOUT(shownText(windows().find("saved-queries-count")), QStringLiteral("1"), kTimeout);
        screenshot("query-saved");

        auto* run = windows().find<QPushButton>("query-run");
        QVERIFY(run->isEnabled());
        click(run);
        // The sheet closes when the results arrive. The demo queries its
        // documents as the applied changes left them: orla is "away" now,
        // and the new ada is "active".
        QVERIFY(windows().waitForNoPresentation(kTimeout));
        // joran is "inactive" and pavel "pending", so orla, sunniva and wren were "active" at the
        // start. orla has gone to "away" and ada has joined, which leaves three.
        QTRY_COMPARE_WITH_TIMEOUT(store().queryStatus(), std::string("Query returned 3 documents"), kTimeout);
        // The table may still be sorted by the heading clicked in step 5. This check is about
        // which documents were found, so the IDs are put in order before they are compared.
        QTRY_COMPARE_WITH_TIMEOUT(sorted(tableIDs(table())), (QStringList{"ada", "sunniva", "wren"}), kTimeout);
        QCOMPARE(shownText(windows().find("loaded-row-scope")), QStringLiteral("Showing 3 loaded rows."));
        screenshot("query-results");
    }

    // 13. After another collection, a click on the saved query in the sidebar
    // opens "users" again and runs it.
    void runSavedQuery() {
        auto* collections = windows().find<QListView>("collection-list");
        // Another collection is opened first, so that the click on the saved query has to bring
        // "users" back by itself. Started from "users", the step could not show that.
        clickRow(collections, rowWithText(collections, QStringLiteral("projects")));
        QTRY_COMPARE_WITH_TIMEOUT(store().selectedCollection(), std::string("projects"), kTimeout);
        QTRY_COMPARE_WITH_TIMEOUT(tableIDs(table()).size(), 3, kTimeout);
        // The count of three is the same for the projects and for the query's result. The ID makes
        // sure that the table really shows the projects before the saved query is clicked.
        QTRY_VERIFY_WITH_TIMEOUT(tableIDs(table()).contains(QStringLiteral("tamrel-launch")), kTimeout);

        auto* saved = windows().find<QListView>("saved-query-rows");
        QTRY_VERIFY_WITH_TIMEOUT(isShown(saved), kTimeout);
        QCOMPARE(saved->model()->rowCount(), 1);
        const QModelIndex activeUsers = rowWithText(saved, QStringLiteral("Active users"));
        QVERIFY(activeUsers.isValid());
        clickRow(saved, activeUsers);
        QTRY_COMPARE_WITH_TIMEOUT(store().selectedCollection(), std::string("users"), kTimeout);
        QTRY_COMPARE_WITH_TIMEOUT(store().queryStatus(), std::string("Query returned 3 documents"), kTimeout);
        QTRY_COMPARE_WITH_TIMEOUT(sorted(tableIDs(table())), (QStringList{"ada", "sunniva", "wren"}), kTimeout);
        // The query run last is kept in the store. The Code tab in the next step shows it, so it
        // has to be there.
        QVERIFY(store().lastQuery().has_value());
        QTRY_COMPARE_WITH_TIMEOUT(windows().window().windowTitle(), QStringLiteral("users"), kTimeout);
        screenshot("saved-query-run");
    }

    // 14. The developer tools, tab by tab, over the query's three documents.
    void lookThroughDeveloperTools() {
        WALK_STEP(chooseMoreAction("developer-tools"));
        QVERIFY(windows().waitForPresentation(QStringLiteral("developer-tools-window"), kTimeout) != nullptr);

        // Schema: the fields the three documents have.
        QTRY_VERIFY_WITH_TIMEOUT(isShown(windows().find("schema-panel")), kTimeout);
        QVERIFY(windows().find<QAbstractButton>("developer-tab-schema")->isChecked());
        // The schema is worked out from the documents now loaded, three after the query, and not
        // from the six of the collection.
        QCOMPARE(shownText(windows().find("schema-panel-summary")),
                 QStringLiteral("Inferred from the 3 loaded documents. Firestore remains schemaless."));
        auto* schema = windows().find<QTableView>("schema-table");
        QVERIFY(isShown(schema));
        QVERIFY(rowWithText(schema, QStringLiteral("status")).isValid());
        QVERIFY(rowWithText(schema, QStringLiteral("name")).isValid());
        screenshot("developer-tools-schema");

        // Compare: the first two loaded documents, side by side.
        click(windows().find("developer-tab-compare"));
        QTRY_VERIFY_WITH_TIMEOUT(isShown(windows().find("comparison-panel")), kTimeout);
        QVERIFY(windows().find<QAbstractButton>("developer-tab-compare")->isChecked());
        const QString source = windows().find<QComboBox>("comparison-source")->currentText();
        const QString target = windows().find<QComboBox>("comparison-target")->currentText();
        // The choice follows the order of the documents in the store, which need not be the order
        // of the rows in the table. The expected IDs are therefore taken from the store.
        QCOMPARE(source, QString::fromStdString(store().documents().at(0).id()));
        QCOMPARE(target, QString::fromStdString(store().documents().at(1).id()));
        QTRY_VERIFY_WITH_TIMEOUT(isShown(windows().find("comparison-summary")), kTimeout);
        // Only the end of the summary is compared, so the number in front may change with the
        // sample data.
        QVERIFY(shownText(windows().find("comparison-summary")).endsWith(QStringLiteral("differences")));
        QVERIFY(windows().find<QTableView>("comparison-results")->model()->rowCount() > 0);
        screenshot("developer-tools-compare");

        // Code: the query just run.
        click(windows().find("developer-tab-code"));
        QTRY_VERIFY_WITH_TIMEOUT(isShown(windows().find("query-code-panel")), kTimeout);
        QCOMPARE(shownText(windows().find("query-code-subtitle")), QStringLiteral("(users) \u00B7 limit (100)"));
        const QString code = windows().find<QPlainTextEdit>("generated-query-code")->toPlainText();
        // The three words of the query have to be in the code somewhere. The rest depends on the
        // language it is generated in and is printed when the check fails.
        QVERIFY2(code.contains(QStringLiteral("users")) && code.contains(QStringLiteral("status")) &&
                     code.contains(QStringLiteral("active")),
                 qPrintable(code));
        screenshot("developer-tools-code");

        // Utilities: the list of tools, one of them open.
        click(windows().find("developer-tab-utilities"));
        QTRY_VERIFY_WITH_TIMEOUT(isShown(windows().find("developer-utilities-panel")), kTimeout);
        auto* tools = windows().find<QTreeWidget>("utility-list");
        QVERIFY(isShown(tools));
        QVERIFY(tools->topLevelItemCount() > 0);
        QTRY_VERIFY_WITH_TIMEOUT(tools->currentItem() != nullptr, kTimeout);
        // The title is read from the text kept for screen readers, so the comparison does not
        // depend on how the row itself is drawn.
        const auto toolTitle = [](QTreeWidgetItem* item) { return item->data(0, Qt::AccessibleTextRole).toString(); };
        QTRY_COMPARE_WITH_TIMEOUT(shownText(windows().find("utility-title")), toolTitle(tools->currentItem()),
                                  kTimeout);
        // A click on another tool of the first group opens it.
        QTreeWidgetItem* group = tools->topLevelItem(0);
        QVERIFY(group->childCount() > 1);
        // One of the first two tools is picked that is not open yet. A click on the open one would
        // change nothing, and the step would pass without showing that a click works.
        QTreeWidgetItem* other = group->child(0) == tools->currentItem() ? group->child(1) : group->child(0);
        // The rectangle of an item is given in the viewport's coordinates and is of use only once
        // the item has been scrolled into sight.
        tools->scrollToItem(other);
        QTest::mouseClick(tools->viewport(), Qt::LeftButton, {}, tools->visualItemRect(other).center());
        QTRY_COMPARE_WITH_TIMEOUT(tools->currentItem(), other, kTimeout);
        QTRY_COMPARE_WITH_TIMEOUT(shownText(windows().find("utility-title")), toolTitle(other), kTimeout);
        QVERIFY(!toolTitle(other).isEmpty());
        screenshot("developer-tools-utilities");

        click(windows().find("developer-tools-done"));
        QVERIFY(windows().waitForNoPresentation(kTimeout));
    }

    // 15. Leaving the demo returns to the window without an account.
    void leaveDemo() {
        auto* leave = windows().find<QPushButton>("leave-demo");
        // The button is off while a change is pending. The revert of step 11 was the last one and
        // is applied, so it has to come on here without further work.
        QTRY_VERIFY_WITH_TIMEOUT(leave->isEnabled(), kTimeout);
        click(leave);
        QTRY_COMPARE_WITH_TIMEOUT(store().workspaceMode(), WorkspaceMode::disconnected, kTimeout);
        QTRY_COMPARE_WITH_TIMEOUT(shownText(windows().find("manage-accounts")), QStringLiteral("Connect"), kTimeout);
        auto* collections = windows().find<QListView>("collection-list");
        // As at the start of the walk, a hidden list and an empty one both count as showing no
        // collections.
        QTRY_VERIFY_WITH_TIMEOUT(!isShown(collections) || collections->model()->rowCount() == 0, kTimeout);
        // The welcome state shows no workspace columns.
        QWidget* inspectorColumn = windows().find("workspace-inspector-column");
        QTRY_VERIFY_WITH_TIMEOUT(!isShown(inspectorColumn), kTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(isShown(windows().find("start-demo")), kTimeout);
        QTRY_COMPARE_WITH_TIMEOUT(windows().window().windowTitle(), QStringLiteral("Welcome to Tamrel"), kTimeout);
        screenshot("demo-left");
    }

    // --- Helpers ---------------------------------------------------------------------

    QTableView* table() const { return windows().find<QTableView>("document-table"); }

    // Looked up at each call, so the callers get the button as it is now. It exists while nothing
    // is pending too but is then not shown, so callers that need it wait for it to be visible and
    // enabled.
    QToolButton* reviewButton() const { return windows().find<QToolButton>("review-staged-changes"); }

    // Works on its own copy, so the caller's list keeps its order.
    static QStringList sorted(QStringList list) {
        list.sort();
        return list;
    }

    // The row is looked up by its ID at the moment of the click, because filters, sorting and
    // queries move the documents about. An unknown ID gives -1 and fails with the ID as its
    // message.
    void clickDocumentRow(const char* id) {
        QTableView* documents = table();
        QVERIFY(isShown(documents));
        const int row = tableIDs(documents).indexOf(QString::fromUtf8(id));
        QVERIFY2(row >= 0, id);
        clickRow(documents, documents->model()->index(row, 0));
    }

    // Opens the toolbar's "More Actions" menu and clicks its item with this
    // identifier, as a person would.
    void chooseMoreAction(const char* identifier) {
        // An identifier that no action has is not caught here; a null action fails in the overload
        // that takes the action.
        chooseMoreAction(windows().findAction(QString::fromUtf8(identifier)));
    }

    // The same for the item with this text.
    void chooseMoreActionTitled(const QString& text) {
        auto* more = windows().find<QToolButton>("more-actions");
        QVERIFY(more != nullptr);
        QAction* action = nullptr;
        // If several entries had this text, the last would be taken. If none has it, the action
        // stays null and the check in the overload below stops the step.
        for (QAction* each : more->menu()->actions()) {
            if (each->text() == text) action = each;
        }
        chooseMoreAction(action);
    }

    // The two forms above end here once they have found the action. The action must belong to the
    // "More Actions" menu, since its place inside that menu decides where the click goes.
    void chooseMoreAction(QAction* action) {
        auto* more = windows().find<QToolButton>("more-actions");
        QVERIFY(isShown(more) && more->isEnabled());
        QVERIFY(action != nullptr && action->isEnabled());
        // The menu runs its own event loop: it is clicked from a timer.
        bool clicked = false;
        QTimer poll;
        poll.setInterval(20);
        // The lambda uses the local variables by reference. That is sound because the timer is
        // local too: it is destroyed when the function returns and cannot fire afterwards.
        QObject::connect(&poll, &QTimer::timeout, [&] {
            QMenu* menu = more->menu();
            if (menu == nullptr || !menu->isVisible()) return;
            const QRect item = menu->actionGeometry(action);
            // A menu that is visible but not yet laid out has no rectangle for its entries. The
            // timer then simply tries again 20 ms later.
            if (item.isEmpty()) return;
            // The timer is stopped before the click, because the chosen action may run an event
            // loop of its own, and a second tick in there would click once more.
            poll.stop();
            clicked = true;
            QTest::mouseClick(menu, Qt::LeftButton, {}, item.center());
        });
        poll.start();
        // This call may return only after the menu has closed again, so the timer has to be
        // running before it. Started later, it would come too late to click the entry.
        click(more);
        QTRY_VERIFY_WITH_TIMEOUT(clicked, kTimeout);
        poll.stop();
        QTRY_VERIFY_WITH_TIMEOUT(!more->menu()->isVisible(), kTimeout);
    }

    // The value text of `field` in the inspector's shown fields list; empty
    // while the list or the field is not shown. The list is made anew when
    // its tab comes into sight, so it is looked up every time.
    QString fieldValue(const char* field) const {
        auto* list = windows().find<QTreeView>("inspector-fields-list");
        // An empty text instead of a failure lets the callers wait: they compare until the list is
        // shown and holds the field. A field that is not found gives an invalid index, whose data
        // is an empty text as well.
        if (!isShown(list)) return {};
        return rowWithText(list, QString::fromUtf8(field), FieldsModel::NameRole)
            .data(FieldsModel::ValueRole)
            .toString();
    }

    // The text of a shown editor; empty while none is shown.
    QString editorText(const char* identifier) const {
        // The lookup is for the base editor, so it finds the JSON editor and the field editor
        // alike.
        auto* editor = windows().find<ui::PlainTextEditor>(QString::fromUtf8(identifier));
        return isShown(editor) ? editor->rawText() : QString();
    }

    // The texts of the context bar's crumbs.
    QStringList crumbTexts() const {
        QStringList texts;
        for (QWidget* crumb : windows().findAll(QStringLiteral("collection-crumb"))) texts << shownText(crumb);
        return texts;
    }

    // Clicks "Edit" of `field` in the inspector, replaces the editor's text
    // and saves.
    void editField(const char* field, const QString& text) {
        auto* list = windows().find<QTreeView>("inspector-fields-list");
        QVERIFY(isShown(list));
        // The field is found by its name and the click goes to the edit column of the same row, so
        // the order of the fields does not matter.
        const QModelIndex name = rowWithText(list, QString::fromUtf8(field), FieldsModel::NameRole);
        QVERIFY(name.isValid());
        clickRow(list, name.siblingAtColumn(FieldsModel::EditColumn));
        QTRY_VERIFY_WITH_TIMEOUT(isShown(windows().find("field-editor-text")), kTimeout);
        // The title names the field whose editor was opened. It is checked before typing, so a
        // click on the wrong row cannot change another field.
        QCOMPARE(shownText(windows().find("field-editor-title")), QStringLiteral("Edit ") + QString::fromUtf8(field));
        WALK_STEP(replaceEditorText(windows().find<ui::PlainTextEditor>("field-editor-text"), text));
        click(windows().find("field-editor-save"));
        // Waits until the editor is out of sight. If the save were not accepted and the editor
        // stayed open, the step would fail here.
        QTRY_VERIFY_WITH_TIMEOUT(!isShown(windows().find("field-editor-text")), kTimeout);
    }

    // take() gives an empty text when the picture was saved and otherwise says what went wrong,
    // and that text becomes the test's failure message. The other two screenshot helpers work the
    // same way.
    void replaceShot(const char* step) {
        const QString failure = replaceScreenshots_.take(step, kTimeout);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }

    // Several steps call this without WALK_STEP. A failure is then marked at once, but the step
    // runs on, and the walk ends where the WALK_STEP around the step asks for it.
    void screenshot(const char* step) {
        const QString failure = screenshots_.take(step, kTimeout);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }

    // Saves the screen with `shown` on top, and checks that `shown` is drawn
    // in the dark palette: few light pixels.
    void darkShot(const char* step, QWidget* shown) {
        // The sheet is made active first, so it is drawn with the colours of an active window and
        // not with the paler ones some styles use otherwise.
        shown->activateWindow();
        shotDrawnDark(darkScreenshots_, step, shown);
    }

    // Saves a screenshot in `shots`.
    static void shot(Screenshots& shots, const char* step) {
        const QString failure = shots.take(step, kTimeout);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }

    // Saves the screen with `shown` on top in `shots`, and checks that
    // `shown` is drawn in the dark palette: few light pixels.
    static void shotDrawnDark(Screenshots& shots, const char* step, QWidget* shown) {
        shown->raise();
        shot(shots, step);
        // A failed check inside shot() returns only from shot(). Without this line the pixels
        // would still be counted and a second failure would be reported for the same step.
        if (QTest::currentTestFailed()) return;
        // grab() draws the widget into a picture of its own. Other windows on the screen are not
        // in it, so they cannot change the share of light pixels.
        const QImage drawn = shown->grab().toImage();
        qint64 light = 0;
        for (int y = 0; y < drawn.height(); ++y) {
            for (int x = 0; x < drawn.width(); ++x) {
                // Lightness runs from 0 to 255. Only pixels above 170 count as light, so the greys
                // of a dark palette do not.
                if (drawn.pixelColor(x, y).lightness() > 170) ++light;
            }
        }
        // The lower bound of 1 keeps an empty picture from dividing by zero. Of 400 × 300 =
        // 120,000 pixels, 12,000 light ones give 0.10 and pass; 14,400 give 0.12 and fail, since
        // the limit itself is not allowed.
        const double share = double(light) / double(std::max(1, drawn.width() * drawn.height()));
        QVERIFY2(share < 0.12,
                 qPrintable(QString("%1: %2 % of its pixels are light").arg(step).arg(100 * share, 0, 'f', 1)));
    }

    // A symbol reads on the window it is drawn in: its strokes differ in
    // lightness from the window's background.
    static void checkSymbolStandsOut(const QIcon& icon, const QWidget* window, const QString& what) {
        // The symbol is drawn at the window's pixel ratio, so the strokes measured are those that
        // the user gets on a dense screen too.
        const QImage image = icon.pixmap(QSize(16, 16), window->devicePixelRatio()).toImage();
        double sum = 0;
        int strokes = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                // Pixels that are less than half opaque are the empty ground or the soft edge of a
                // stroke. Counted in, they would pull the mean towards a colour that nobody sees
                // as part of the symbol.
                if (pixel.alpha() < 128) continue;
                sum += pixel.lightness();
                ++strokes;
            }
        }
        // Checked before the mean is taken, as an empty picture would divide by zero below.
        QVERIFY2(strokes > 0, qPrintable(what));
        const double background = window->palette().color(QPalette::Window).lightness();
        // The mean lightness of the strokes has to be at least 60 away from the background,
        // lighter or darker. Strokes of 220 on a window of 45 differ by 175 and pass; strokes of
        // 90 on the same window differ by 45 and fail.
        QVERIFY2(std::abs(sum / strokes - background) >= 60,
                 qPrintable(QString("%1: strokes %2 on %3").arg(what).arg(sum / strokes).arg(background)));
    }

    // Borrowed from the running test, which owns the fixture. It is null between the tests.
    WindowFixture* windows_ = nullptr;
    // These three belong to the test object and not to a single test. The tests of the sidebar, of
    // the JSON undo and of the keyboard also save through screenshot(), so their pictures carry
    // the walkthrough name too.
    Screenshots screenshots_{QStringLiteral("walkthrough")};
    Screenshots darkScreenshots_{QStringLiteral("dark")};
    Screenshots replaceScreenshots_{QStringLiteral("replace")};
};

// The macro supplies main() with a QApplication and runs the private slots in the order of their
// declaration. The class is declared in a source file, so the output of moc has to be included
// below it.
QTEST_MAIN(WalkThroughTests)
#include "WalkThroughTests.moc"
