// The history window: its texts and revert rule as tables, and the window over
// a store whose history file holds entries.

#include "History/HistoryPresenter.h"
#include "History/HistoryView.h"
#include "StoreFixture.h"
#include "WindowFixture.h"
#include "Values/ExtendedJSON.h"
#include "Values/Presentation.h"
#include "Widgets/PlainTextEntry.h"
#include "Widgets/ReadableErrorLabel.h"
#include "Widgets/WrappedText.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QListView>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QtTest>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>

#include <sys/resource.h>
#include <unistd.h>

using namespace tamrel;
using namespace tamrel::app;
using namespace tamrel::app::testing;

namespace {

// Documents are named by their full resource name, while history entries and the window use the
// path below this prefix. document() adds it, and entry() takes its path without it.
const std::string kRoot = "projects/demo-project/databases/(default)/documents/";

// Only the path and n vary. The two instants are fixed and 100 s apart, so two calls with the same
// arguments build the same document.
FirestoreDocument document(const std::string& path, std::int64_t n) {
    return FirestoreDocument{kRoot + path,
                             {{"n", FirestoreValue::integer(n)}},
                             instantFromUnixSeconds(1'700'000'000),
                             instantFromUnixSeconds(1'700'000'100)};
}

// The id is random, so each call makes a distinct entry and a test that selects or compares by id
// must keep the returned value. The path is not taken from the documents: a test whose documents
// lie elsewhere than orders/a1 passes it as well.
OperationHistoryEntry entry(ChangeOperation operation, std::optional<FirestoreDocument> before,
                            std::optional<FirestoreDocument> after, OperationOutcome outcome = OperationOutcome::succeeded(),
                            const std::string& path = "orders/a1", std::int64_t seconds = 1'700'000'200) {
    return OperationHistoryEntry{Uuid::random(), std::nullopt, "demo-project", "(default)", path, operation,
                                 std::move(before), std::move(after), instantFromUnixSeconds(seconds),
                                 std::move(outcome)};
}

// Records a succeeded update of the demo's users/orla that sets `field` to
// `value`, as the newest entry.
OperationHistoryEntry recordOrlaUpdate(StoreFixture& fixture, WorkspaceStore& store, const std::string& field,
                                       FirestoreValue value) {
    // The before side is the document as the store has it loaded and the after side is an edited
    // copy, so the store's own document is left as it was. Both callers record this before they
    // build their HistoryView.
    const FirestoreDocument orla = loadedDocument(store, "users/orla");
    auto edited = orla;
    edited.fields.set(field, std::move(value));
    // The time is later than the 1'700'000'100 and 1'700'000'150 of the seeded test's other
    // entries, and the entry is also recorded last, so it is the newest by either measure.
    auto update = entry(ChangeOperation::update, orla, edited, OperationOutcome::succeeded(), "users/orla",
                        1'700'000'300);
    fixture.historyStore()->record(update);
    return update;
}

template <typename T>
T* child(QWidget& root, const QString& identifier) {
    // findChild matches both the object name and the type, so a widget that exists under this name
    // but is not a T counts as missing too. qFatal then ends the whole test program, which is why
    // callers use the result without a null check.
    auto* found = root.findChild<T*>(identifier);
    if (!found) qFatal("no widget %s", qPrintable(identifier));
    return found;
}

// The history window over a demo store whose history file holds one entry.
struct OneEntryHistory {
    // Members are destroyed in reverse order: the view goes first, then the store it was built on,
    // then the fixture. Keep this order when adding members. The list is a plain pointer to a
    // widget found inside the view.
    StoreFixture fixture;
    std::shared_ptr<WorkspaceStore> store;
    std::unique_ptr<HistoryView> view;
    QListView* list = nullptr;

    OneEntryHistory() {
        // The entry is recorded before the store is made, so it is already in the history file
        // when the store and the view come up.
        fixture.historyStore()->record(entry(ChangeOperation::create, std::nullopt, document("users/x", 1)));
        store = fixture.demoStore();
        view = std::make_unique<HistoryView>(*store);
        list = child<QListView>(*view, "history-list");
        view->show();
    }
    // Shown, with the entry listed.
    bool ready() {
        // A bool and not a QVERIFY, since the QtTest macros return without a value. Callers wrap
        // the call in QVERIFY. Both waits run the event loop, and the second is skipped if the
        // window never shows.
        return QTest::qWaitForWindowExposed(view.get()) &&
               QTest::qWaitFor([this] { return list->model()->rowCount() == 1; });
    }
};

// Presses "Clear History"; the confirmation it opens, if any.
QMessageBox* clearConfirmation(HistoryView& view) {
    // This counts on click() returning while the box is still open. A box that ran its own exec()
    // loop would hold the click until it was answered, and the search below would come too late.
    child<QPushButton>(view, "clear-history")->click();
    QMessageBox* box = nullptr;
    // The assignment inside the condition is intended: each poll stores what it found, so box
    // holds the last result. It stays null when the wait times out, and callers check for that.
    QTest::qWaitFor([&] { return (box = view.findChild<QMessageBox*>("clear-history-confirmation")) != nullptr; });
    return box;
}

// Keeps the files this process writes below `bytes` while it lives, as a
// full disk would: a write past it fails with "File too large" instead of
// ending the process.
class FileSizeLimit {
public:
    // The limit holds for the whole process, so while an object of this class lives it also
    // touches files that have nothing to do with the history.
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &before_);
        // The signal is ignored before the limit is lowered, because its default action ends the
        // process. With it ignored, an oversized write returns an error that the writer can
        // report.
        signal_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = before_;
        // Only the soft limit is lowered. The hard limit stays as it was, so the destructor may
        // raise the soft one again without special rights.
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Undone in the opposite order: the old limit is back before the signal gets its old handling
    // again, so no write can meet the low limit with the default action in force.
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &before_);
        std::signal(SIGXFSZ, signal_);
    }
    // A copy would restore the limit when the first of the two died, while the other still counted
    // on it. Code that needs to share one holds it by shared_ptr.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    // Both hold what the process had before the constructor ran, and the destructor puts back
    // exactly that, not fixed defaults.
    rlimit before_{};
    void (*signal_)(int) = SIG_DFL;
};

// What stops the history file from being written: set up on the history
// file's path, undone by what it returns.
using WriteFailure = std::function<std::function<void()>(const std::filesystem::path& file)>;

}  // namespace

// Needed for WriteFailure to be a test data column and to be read with QFETCH. The macro
// specializes a Qt template, so it has to stand outside every namespace, after the anonymous one
// is closed.
Q_DECLARE_METATYPE(WriteFailure)

class HistoryViewTests : public QObject {
    Q_OBJECT

private slots:
    // QtTest runs this slot once, before the first test, so the preparation is in place before any
    // window is made.
    void initTestCase() {
        prepareWindowTests();
    }

    // The flag is followed both ways: openHistory() brings the window up, and closing it with its
    // own button must clear the flag in the store, not only hide the window.
    void theWindowPresentsItFromTheStoreFlag() {
        WindowFixture fixture;
        fixture.openDemoWindow();
        fixture.store().openHistory();
        QDialog* sheet = fixture.waitForPresentation("history-window");
        QVERIFY(sheet);
        fixture.find<QPushButton>("history-done")->click();
        QVERIFY(fixture.waitForNoPresentation());
        QVERIFY(!fixture.store().isHistoryPresented());
    }

    // An entry can be reverted only if it succeeded and holds the snapshot the reversal works
    // from: the after of a create, the before of a delete, and for an update at least the before.
    // The failed row has both documents, so only its outcome can refuse it.
    void revertRule() {
        const auto doc = document("orders/a1", 1);
        struct Case {
            const char* label;
            OperationHistoryEntry entry;
            bool revertable;
        };
        const std::vector<Case> cases = {
            {"failed update", entry(ChangeOperation::update, doc, doc, OperationOutcome::failed("boom")), false},
            {"create with after", entry(ChangeOperation::create, std::nullopt, doc), true},
            {"create without after", entry(ChangeOperation::create, std::nullopt, std::nullopt), false},
            {"update with both", entry(ChangeOperation::update, doc, doc), true},
            {"update without before", entry(ChangeOperation::update, std::nullopt, doc), false},
            {"delete with before", entry(ChangeOperation::delete_, doc, std::nullopt), true},
            {"delete without before", entry(ChangeOperation::delete_, std::nullopt, std::nullopt), false},
        };
        // QVERIFY2 prints the label, since the line number alone would not tell which row failed.
        // The first wrong row ends the test.
        for (const auto& c : cases) QVERIFY2(history::isRevertable(c.entry) == c.revertable, c.label);
    }

    void rowAndDetailTexts() {
        const auto succeeded = entry(ChangeOperation::update, document("orders/a1", 1), document("orders/a1", 2));
        // The accessible label names the operation in lower case, while the caption and
        // operationTitle() capitalize it.
        QCOMPARE(history::rowAccessibleLabel(succeeded), QString("update orders/a1, Succeeded"));
        // 1,700,000,200 s is 2023-11-14 22:16:40 UTC: minutes, no seconds.
        QCOMPARE(history::captionLine(succeeded), QString::fromUtf8("Update \u00B7 Nov 14, 2023, 10:16\u202FPM"));
        // The same instant with its seconds. The character before PM is U+202F, a narrow no-break
        // space, so an ordinary space typed here would look alike and fail.
        QCOMPARE(history::detailTime(succeeded), QString::fromUtf8("Nov 14, 2023, 10:16:40\u202FPM"));
        QCOMPARE(history::detailOutcomeLabel(succeeded.outcome), QString("Succeeded"));

        const auto failed = entry(ChangeOperation::delete_, std::nullopt, std::nullopt,
                                  OperationOutcome::failed("Permission denied."));
        QCOMPARE(history::rowAccessibleLabel(failed), QString("delete orders/a1, Failed"));
        QCOMPARE(history::detailOutcomeLabel(failed.outcome), QString("Failed: Permission denied."));
        QCOMPARE(history::operationTitle(ChangeOperation::create), QString("Create"));

        // Only the fields are shown; no document shows nothing.
        const auto shown = document("orders/a1", 7);
        // The expected text comes from the same encoder, so this checks which part of the document
        // is shown and leaves the JSON layout to the encoder's own rules.
        QCOMPARE(history::snapshotText(shown),
                 std::optional<QString>(QString::fromStdString(ExtendedJSON::encode(shown.fields, true))));
        QVERIFY(!history::snapshotText(shown)->contains("orders/a1"));
        // Without a document the result is an empty optional and not an empty string, so the two
        // cases stay distinct for the caller.
        QCOMPARE(history::snapshotText(std::nullopt), std::optional<QString>());
        QVERIFY(history::isRevertPendingMessage("Safe revert is pending. Review its exact before/after diff."));
        QVERIFY(!history::isRevertPendingMessage("Revert stopped: the document changed."));
    }

    void emptyHistoryShowsTheEmptyState() {
        StoreFixture fixture;
        auto store = fixture.demoStore();
        HistoryView view(*store);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // Nothing in this test sets a size, so this is the one the window gives itself.
        QCOMPARE(view.size(), QSize(860, 560));
        QTRY_VERIFY(child<QWidget>(view, "history-empty")->isVisible());
        // With no entries and no file problem there is nothing to clear. The unreadable file
        // further down is the case where an empty list still allows it.
        QVERIFY(!child<QPushButton>(view, "clear-history")->isEnabled());
        child<QPushButton>(view, "history-done")->click();
        // The view stands alone here, without the presenting window of the first test, so the
        // button has to close the view itself.
        QVERIFY(!view.isVisible());
    }

    void seededHistoryShowsRowsDetailAndReverts() {
        StoreFixture fixture;
        // The history file holds three entries (newest first once recorded).
        const auto created = entry(ChangeOperation::create, std::nullopt, std::nullopt, OperationOutcome::succeeded(),
                                   "users/new", 1'700'000'100);
        // Both snapshots are present, so when the revert button is disabled for this entry, the
        // outcome is the only possible reason.
        const auto failed = entry(ChangeOperation::update, document("users/orla", 1), document("users/orla", 2),
                                  OperationOutcome::failed("The document changed."), "users/orla", 1'700'000'150);
        fixture.historyStore()->record(created);
        fixture.historyStore()->record(failed);
        auto store = fixture.demoStore();
        // Recorded after the store is made, unlike the other two, because its before side is the
        // document the store has loaded.
        const auto update = recordOrlaUpdate(fixture, *store, "age", FirestoreValue::integer(99));

        HistoryView view(*store);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        auto* list = child<QListView>(view, "history-list");
        QTRY_COMPARE(list->model()->rowCount(), 3);
        // The newest entry is selected and shown.
        QTRY_VERIFY(view.selectedID() == update.id);
        // Row 0 is the newest entry, so the update recorded last comes first.
        QCOMPARE(list->model()->index(0, 0).data(Qt::AccessibleTextRole).toString(),
                 QString("update users/orla, Succeeded"));
        QCOMPARE(child<ui::WrappedText>(view, "history-operation")->text(), QString("Update"));
        QCOMPARE(child<ui::WrappedText>(view, "history-path")->text(), QString("users/orla"));
        QCOMPARE(child<ui::WrappedText>(view, "history-outcome")->text(), QString("Succeeded"));
        QVERIFY(child<QPlainTextEdit>(view, "history-after")->toPlainText().contains("99"));
        auto* revert = child<QPushButton>(view, "stage-history-revert");
        QVERIFY(revert->isEnabled());

        // A failed entry cannot be reverted; a create without its after shows the dash.
        view.selectEntry(failed.id);
        // Checked without a wait: selectEntry() must have updated the detail pane by the time it
        // returns.
        QCOMPARE(child<ui::WrappedText>(view, "history-outcome")->text(), QString("Failed: The document changed."));
        QVERIFY(!revert->isEnabled());
        // This entry succeeded, so here it is the missing after that forbids the revert.
        view.selectEntry(created.id);
        QVERIFY(!revert->isEnabled());
        // isVisibleTo() asks whether the widget would show whenever the view does, so the answer
        // does not hang on the state of the window itself. The label and the text box take each
        // other's place.
        QVERIFY(child<QLabel>(view, "history-after-missing")->isVisibleTo(&view));
        QVERIFY(!child<QPlainTextEdit>(view, "history-after")->isVisibleTo(&view));

        // Staging the update's revert: the store's green message and status.
        view.selectEntry(update.id);
        revert->click();
        auto* message = child<QWidget>(view, "history-action-message");
        QVERIFY(message->isVisibleTo(&view));
        QCOMPARE(message->property("tone").toString(), QString("green"));
        QCOMPARE(store->queryStatus(), std::string("History revert pending for users/orla"));
        // The revert is only staged: one change waits in the store, and it takes an apply to carry
        // it out.
        QCOMPARE(store->stagedChanges().size(), std::size_t(1));
    }

    // Long values wrap in the detail pane, which never scrolls sideways: the
    // note below them stays whole.
    void theDetailPaneWrapsItsTexts() {
        StoreFixture fixture;
        // The two ids have no spaces, so word wrapping alone cannot fit the path. It is 10 + 90 +
        // 8 + 70 = 178 characters long and has to break inside the ids.
        const std::string longID(90, 'x');
        const std::string path = "customers/" + longID + "/orders/" + std::string(70, 'y');
        const auto failed = entry(ChangeOperation::update, document(path, 1), document(path, 2),
                                  OperationOutcome::failed("The precondition failed for " + path +
                                                           " because the remote document changed meanwhile."),
                                  path);
        fixture.historyStore()->record(failed);
        auto store = fixture.demoStore();
        HistoryView view(*store);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QTRY_VERIFY(view.selectedID() == failed.id);
        // Gives the event loop a moment to finish the layout before any geometry is measured.
        QTest::qWait(20);

        auto* pathValue = child<ui::WrappedText>(view, "history-path");
        QCOMPARE(pathValue->text(), QString::fromStdString(path));
        QWidget* content = pathValue->parentWidget();
        // A scroll area puts its content inside a viewport, so the area is two parents above the
        // content. If the nesting changes, the cast gives null and the next check fails instead of
        // a later line crashing.
        auto* pane = qobject_cast<QScrollArea*>(content->parentWidget()->parentWidget());
        QVERIFY(pane);
        QCOMPARE(pane->horizontalScrollBar()->maximum(), 0);
        QVERIFY(content->width() <= pane->viewport()->width());
        for (const char* identifier : {"history-path", "history-outcome", "history-revert-note"}) {
            auto* text = child<QWidget>(view, identifier);
            // Inside the pane, and tall enough for every line at its width.
            QVERIFY2(text->geometry().right() <= pane->viewport()->width(), identifier);
            // heightForWidth() is the height the text needs once wrapped at its present width, so
            // a smaller height would mean hidden lines.
            QVERIFY2(text->height() >= text->heightForWidth(text->width()), identifier);
        }
        // Wrapped, not cut: more than two lines, every one of them shown.
        QVERIFY(pathValue->height() > 2 * pathValue->fontMetrics().height());
        // A maximum of 0 means the text has nothing left to scroll to, so no line is out of sight
        // within the widget.
        QCOMPARE(pathValue->verticalScrollBar()->maximum(), 0);
        // Copied as stored, without the breaks it is drawn with.
        pathValue->selectAll();
        pathValue->copy();
        QCOMPARE(QGuiApplication::clipboard()->text(), QString::fromStdString(path));
    }

    // A path shows its bidirectional controls as markers and copies them as
    // themselves: whole, or the part of it selected.
    void thePathCopiesAsStored() {
        StoreFixture fixture;
        const QString stored = QString::fromUtf8("users/a\u202Eb\u2066c");
        const auto recorded =
            entry(ChangeOperation::update, document(stored.toStdString(), 1), document(stored.toStdString(), 2),
                  OperationOutcome::succeeded(), stored.toStdString());
        fixture.historyStore()->record(recorded);
        auto store = fixture.demoStore();
        HistoryView view(*store);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QTRY_VERIFY(view.selectedID() == recorded.id);
        auto* pathValue = child<ui::WrappedText>(view, "history-path");
        QCOMPARE(pathValue->text(), QString::fromUtf8("users/a\u27E8U+202E\u27E9b\u27E8U+2066\u27E9c"));
        pathValue->selectAll();
        pathValue->copy();
        QCOMPARE(QGuiApplication::clipboard()->text(), stored);
        // From the middle of the first marker to just after "b".
        QTextCursor cursor = pathValue->textCursor();
        // The shown text starts with the 7 characters of "users/a", then the 8 of the first marker
        // at positions 7 to 14, then b at 15. Position 9 is thus inside the marker and the
        // selection ends at 16. A marker selected in part is copied as the whole control
        // character.
        cursor.setPosition(9);
        cursor.setPosition(pathValue->text().indexOf('b') + 1, QTextCursor::KeepAnchor);
        pathValue->setTextCursor(cursor);
        pathValue->copy();
        QCOMPARE(QGuiApplication::clipboard()->text(), QString::fromUtf8("\u202Eb"));
    }

    void aSnapshotWithAVeryLongValueLoadsInPieces() {
        // A string near the 1 MiB limit: laid out as one line, selecting
        // the entry stopped the window for over half a second.
        StoreFixture fixture;
        auto store = fixture.demoStore();
        // The loop stops at the first size of at least 900'000. A step adds at most 8 characters,
        // so the body ends at 900'007 or less, under 1 MiB. It has spaces but no line break, which
        // makes it one very long line.
        std::string body;
        while (body.size() < 900'000) body += "word" + std::to_string(body.size() % 997) + " ";
        const auto update = recordOrlaUpdate(fixture, *store, "body", FirestoreValue::string(body));

        HistoryView view(*store);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QTRY_VERIFY(view.selectedID() == update.id);
        auto* after = child<ui::PlainTextEditor>(view, "history-after");
        const QString expected = *history::snapshotText(update.after);
        // The raw text must be complete at once, while the pieces may still be loading, and must
        // be the same after the loading ends. Code that reads it need not wait.
        QCOMPARE(after->rawText(), expected);
        QTRY_VERIFY(!after->isLoadingText());
        // Shows that the long line really was divided for display. The raw text compared next must
        // not contain those divisions.
        QVERIFY(after->hasLinePieces());
        QCOMPARE(after->rawText(), expected);
        QVERIFY(after->isReadOnly());
        // Tab moves on to the next widget, so the keyboard focus is not caught in a read-only
        // text.
        QVERIFY(after->tabChangesFocus());
    }

    void anUnreadableFileIsShownAndClearingSaysItDeletesIt() {
        StoreFixture fixture;
        const auto file = fixture.historyStore()->filePath();
        std::filesystem::create_directories(file.parent_path());
        // The temporary stream is closed at the end of this statement, so the text is on disk
        // before the store is made.
        std::ofstream(file, std::ios::binary) << "{ not json";
        auto store = fixture.demoStore();
        HistoryView view(*store);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QTRY_VERIFY(store->historyLoadError());
        QVERIFY(child<QWidget>(view, "history-empty")->isVisible());
        QCOMPARE(child<QLabel>(view, "history-empty-title")->text(), QString("Local history could not be read"));
        QCOMPARE(child<QLabel>(view, "history-empty-description")->text(),
                 QString::fromStdString(*store->historyLoadError()));
        // Failing to read the file must leave it in place. Only the confirmed clearing below may
        // delete it.
        QVERIFY(std::filesystem::exists(file));

        auto* clear = child<QPushButton>(view, "clear-history");
        // Enabled although no entry is listed, because the file that could not be read can still
        // be deleted.
        QVERIFY(clear->isEnabled());
        clear->click();
        QMessageBox* box = nullptr;
        QTRY_VERIFY((box = view.findChild<QMessageBox*>("clear-history-confirmation")) != nullptr);
        QCOMPARE(box->informativeText(),
                 QString("Tamrel could not read the local history file. Clearing deletes that file as it "
                         "is, with every entry it holds. It does not change Firestore data."));
        child<QPushButton>(*box, "confirm-clear-history")->click();
        QTRY_VERIFY(!std::filesystem::exists(file));
        // With the file gone the error state gives way to the ordinary empty state, and there is
        // again nothing to clear.
        QTRY_COMPARE(child<QLabel>(view, "history-empty-title")->text(), QString("No operations yet"));
        QVERIFY(!clear->isEnabled());
    }

    // A folder where the history file should be: the window says what it is
    // and that clearing cannot delete it, and offers no clearing.
    void aFolderInTheFilesPlaceIsSaidAndNotOfferedToClear() {
        StoreFixture fixture;
        const auto file = fixture.historyStore()->filePath();
        // Creates the folder at the history file's own path with a folder inside it. The inner one
        // is looked for at the end to show that nothing in there was removed.
        std::filesystem::create_directories(file / "inside");
        auto store = fixture.demoStore();
        HistoryView view(*store);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QTRY_VERIFY(store->historyLoadError());
        QVERIFY(child<QWidget>(view, "history-empty")->isVisible());
        QCOMPARE(child<QLabel>(view, "history-empty-title")->text(), QString("Local history could not be read"));
        const std::string described =
            "Could not load local history: " + file.string() +
            " is a folder, not a regular file. Tamrel deletes no folder, so clearing the history cannot remove it, "
            "and no history is kept while it is there: move or remove it yourself.";
        QCOMPARE(child<QLabel>(view, "history-empty-description")->text(), QString::fromStdString(described));
        QVERIFY(!child<QPushButton>(view, "clear-history")->isEnabled());
        // Said once, in the empty state.
        QVERIFY(!child<QWidget>(view, "history-file-problem")->isVisible());
        QVERIFY(std::filesystem::is_directory(file / "inside"));
    }

    // A clear that fails keeps the list and says why; a folder found then is
    // not offered to clear again.
    void aFailedClearKeepsTheListAndSaysWhy() {
        OneEntryHistory shown;
        QVERIFY(shown.ready());
        auto& store = shown.store;
        auto& view = shown.view;
        auto* problem = child<ui::ReadableErrorLabel>(*view, "history-file-problem");
        QVERIFY(!problem->isVisible());

        // The file becomes a folder after the list was read.
        const auto file = shown.fixture.historyStore()->filePath();
        // The path must be free before a folder can be made there. This also deletes the recorded
        // entry, which from here on exists only in the window's list.
        std::filesystem::remove(file);
        std::filesystem::create_directories(file / "inside");
        auto* clear = child<QPushButton>(*view, "clear-history");
        // Still enabled, since the window has not yet met the folder. The failed clear below is
        // what disables it.
        QVERIFY(clear->isEnabled());
        QMessageBox* box = clearConfirmation(*view);
        QVERIFY(box);
        child<QPushButton>(*box, "confirm-clear-history")->click();
        QTRY_VERIFY(problem->isVisible());
        QCOMPARE(problem->message(), QString::fromStdString("Could not clear local history: " + file.string() +
                                                            " is a folder, not a regular file, and Tamrel deletes no "
                                                            "folder."));
        QCOMPARE(store->queryStatus(), std::string("Could not clear local history"));
        // The list keeps its row although the file behind it is gone: a clear that failed must not
        // look as if it had worked.
        QCOMPARE(shown.list->model()->rowCount(), 1);
        QVERIFY(shown.list->isVisible());
        QVERIFY(!clear->isEnabled());
        QVERIFY(std::filesystem::is_directory(file / "inside"));

        // Put right, the next opening reads the history again and says nothing more.
        std::filesystem::remove_all(file);
        // The window is already open, and this call alone makes it read again. It finds no file,
        // so the count falls from 1 to 0.
        store->openHistory();
        QTRY_COMPARE(shown.list->model()->rowCount(), 0);
        QVERIFY(!problem->isVisible());
        QVERIFY(!store->historyFileIsFolder());
        QVERIFY(child<QWidget>(*view, "history-empty")->isVisible());
    }

    // An apply run whose history entries cannot be written goes on, and its
    // last sentence, and the history window when it opens, say how many
    // applied changes were not recorded and why.
    void appliedChangesThatCannotBeRecordedAreTold_data() {
        // QtTest runs this slot first and then the test of the same name once per row. QFETCH
        // finds the columns by these names, and the types must agree.
        QTest::addColumn<WriteFailure>("failure");
        QTest::addColumn<QString>("reason");  // with {file} and {folder} for the history's
        QTest::addColumn<bool>("needsNonRoot");
        namespace fs = std::filesystem;
        QTest::newRow("a file where the data folder should be")
            << WriteFailure([](const fs::path& file) {
                   // The whole data folder is replaced by a plain file of the same name. The undo
                   // step removes that file and makes an empty folder again, so a later run can
                   // record.
                   fs::remove_all(file.parent_path());
                   std::ofstream(file.parent_path()) << "a file";
                   return [file] {
                       fs::remove(file.parent_path());
                       fs::create_directories(file.parent_path());
                   };
               })
            << QString("The data folder {folder} is not a folder.") << false;
        QTest::newRow("a folder where the history file should be")
            << WriteFailure([](const fs::path& file) {
                   fs::create_directories(file / "inside");
                   return [file] { fs::remove_all(file); };
               })
            << QString("{file} is a folder, not a regular file.") << false;
        QTest::newRow("a history file that does not read")
            << WriteFailure([](const fs::path& file) {
                   // The expected reason for this row stops after the position, at its colon,
                   // because the test compares only the beginning of the status. The parser's own
                   // wording may follow. Column 4 is the o of "not".
                   std::ofstream(file) << "{ not json";
                   return [file] { fs::remove(file); };
               })
            << QString("{file} is not valid JSON: line 1, column 4: ") << false;
        QTest::newRow("no room for the file, as on a full disk")
            << WriteFailure([](const fs::path&) {
                   // A std::function must be copyable and FileSizeLimit is not, hence the
                   // shared_ptr. The returned function holds the last reference, so calling it
                   // lifts the limit right then and not at the end of the test.
                   auto limit = std::make_shared<FileSizeLimit>(64);
                   return [limit]() mutable { limit.reset(); };
               })
            << QString("{file} cannot be written: File too large.") << false;
        QTest::newRow("a read-only data folder")
            << WriteFailure([](const fs::path& file) {
                   // Without the write permission no file can be created in the folder, while the
                   // remaining read and execute rights still let it be listed and entered.
                   fs::permissions(file.parent_path(), fs::perms::owner_read | fs::perms::owner_exec);
                   return [file] { fs::permissions(file.parent_path(), fs::perms::owner_all); };
               })
            << QString("{file} cannot be written: Permission denied.") << true;
    }

    void appliedChangesThatCannotBeRecordedAreTold() {
        QFETCH(WriteFailure, failure);
        QFETCH(QString, reason);
        QFETCH(bool, needsNonRoot);
        // Root writes into a folder whatever its mode says.
        if (needsNonRoot && ::geteuid() == 0) QSKIP("the folder's mode does not stop root");

        StoreFixture fixture;
        auto store = fixture.demoStore();
        const auto file = fixture.historyStore()->filePath();
        // The folder has to exist before the failure is set up, since the rows replace it, write
        // into it or change its mode.
        std::filesystem::create_directories(file.parent_path());
        // replace() edits reason in place and returns it. A row that uses only one of the two
        // placeholders passes through the other call unchanged.
        const auto expectedReason = reason.replace("{file}", QString::fromStdString(file.string()))
                                        .replace("{folder}", QString::fromStdString(file.parent_path().string()))
                                        .toStdString();
        // Set up after the store is made and undone only when the whole run has been awaited, so
        // each history write of the run meets the failure and the store's opening does not.
        const auto putRight = failure(file);

        // Two documents are selected, so the bulk update stages two changes, which is the 2 in the
        // sentences below.
        store->setSelectedDocumentIDs({loadedDocument(*store, "users/orla").id(),
                                       loadedDocument(*store, "users/wren").id()});
        QVERIFY(store->stageBulkUpdate("n", FirestoreValue::integer(9)));
        app::testing::await(store->applyStagedChanges());
        putRight();

        // The run went on: both applied.
        QVERIFY(store->stagedChanges().empty());
        QCOMPARE(*loadedDocument(*store, "users/orla").fields.get("n"), FirestoreValue::integer(9));
        const std::string told = "2 applied changes could not be recorded in the local history: ";
        QVERIFY2(store->queryStatus().starts_with("Applied 2 changes. " + told + expectedReason),
                 store->queryStatus().c_str());
        // "Applied 2 changes. " is 19 characters long, so substr(19) drops that sentence and
        // leaves the one about the history. A different number of digits in the count would shift
        // this.
        QCOMPARE(store->historyRecordError(), std::optional<std::string>(store->queryStatus().substr(19)));

        // The history window says it when it opens.
        store->openHistory();
        HistoryView view(*store);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        auto* problem = child<ui::ReadableErrorLabel>(view, "history-file-problem");
        QTRY_VERIFY(problem->isVisible());
        // The obstacle is already gone here, so the window is reporting what the last run left in
        // the store and not a problem it met while reading.
        QCOMPARE(problem->message(), QString::fromStdString(*store->historyRecordError()));

        // Put right, the next run is recorded and nothing more is said.
        store->setSelectedDocumentIDs({loadedDocument(*store, "users/orla").id()});
        QVERIFY(store->stageBulkUpdate("n", FirestoreValue::integer(10)));
        app::testing::await(store->applyStagedChanges());
        // The exact text, with a singular noun and no second sentence, shows that nothing about
        // the history was appended.
        QCOMPARE(store->queryStatus(), std::string("Applied 1 change"));
        QVERIFY(!store->historyRecordError());
        // The window stays open throughout, so the label has to disappear when the store's error
        // is cleared, without a new opening.
        QTRY_VERIFY(!problem->isVisible());
        QVERIFY(!fixture.historyStore()->entries().empty());
    }

    void clearingAsksFirst() {
        OneEntryHistory shown;
        QVERIFY(shown.ready());
        HistoryView& view = *shown.view;
        QListView* list = shown.list;

        const auto answer = [&](const QString& button) {
            QMessageBox* box = clearConfirmation(view);
            QVERIFY(box);
            // A short window title; the question is the box's text.
            QCOMPARE(box->windowTitle(), QString("Clear History"));
            QCOMPARE(box->text(), QString("Clear local operation history?"));
            QCOMPARE(box->informativeText(),
                     QString("This removes only Tamrel's local history file. It does not change Firestore data."));
            child<QPushButton>(*box, button)->click();
            // Waits until the box is gone, otherwise the next call could find this one, still
            // closing, in place of its own.
            QTRY_VERIFY(view.findChild<QMessageBox*>("clear-history-confirmation") == nullptr);
        };
        // Cancelling comes first because it must leave the entry for the second answer to clear.
        answer("cancel-clear-history");
        QCOMPARE(list->model()->rowCount(), 1);
        answer("confirm-clear-history");
        QTRY_VERIFY(child<QWidget>(view, "history-empty")->isVisible());
        // The window showing the empty state is not enough: the history store itself must hold no
        // entries either.
        QVERIFY(shown.fixture.historyStore()->entries().empty());
    }
};

// Provides main(), which creates the application object and runs the private slots as tests. The
// moc file is included below because the Q_OBJECT class is defined in a source file and not in a
// header.
QTEST_MAIN(HistoryViewTests)
#include "HistoryViewTests.moc"
