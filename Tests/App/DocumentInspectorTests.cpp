// The document inspector: its presenter and the JSON tab's undo history as
// tables, and the wiring of the column, its three tabs and the field editor
// to the store (staging, the write rule, the clipboard, raw text).

#include "StoreFixture.h"
#include "WindowFixture.h"

#include "DeveloperTools/DeveloperToolsView.h"
#include "Sheets/FieldEditorPresenter.h"
#include "Sheets/FieldEditorView.h"
#include "Sheets/ImportPreviewView.h"
#include "Store/AsyncBridge.h"
#include "Values/ExtendedJSON.h"
#include "Widgets/ChangeDiffRows.h"
#include "Widgets/ContentUnavailablePanel.h"
#include "Widgets/DataText.h"
#include "Widgets/JSONTextEditor.h"
#include "Widgets/PlainTextEntry.h"
#include "Widgets/ReadableErrorLabel.h"
#include "Widgets/Symbols.h"
#include "Window/DocumentInspector.h"
#include "Window/WorkspaceSidebar.h"
#include "Window/WorkspaceWindow.h"

#include <QClipboard>
#include <QDir>
#include <QImage>
#include <QInputMethodEvent>
#include <QPainter>
#include <QTableView>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QStandardPaths>
#include <QTextCursor>
#include <QTreeView>
#include <QScrollBar>
#include <QtTest>

#include <cmath>
#include <limits>

using namespace tamrel;
using namespace tamrel::app;
using namespace tamrel::app::testing;

namespace {

// Documents carry their full resource name, while the store and the inspector show and stage by
// the part below "documents/". The prefix ends with a slash, so a path such as "users/ann" is
// appended as it stands.
const std::string kRoot = "projects/demo-project/databases/(default)/documents/";
// Qt's own plain text export turns U+00A0 into an ordinary space, so text holding this character
// shows whether a view or the clipboard kept the stored value exactly.
const QString kNoBreak(QChar(0x00A0));

FirestoreValue text(const std::string& value) { return FirestoreValue::string(value); }

// Takes the path below the database and makes the full name from it, so "users/ann" becomes
// "projects/demo-project/databases/(default)/documents/users/ann". The fields are moved in, and
// the two optional members after them stay empty.
FirestoreDocument document(const std::string& path, FieldMap fields) {
    return FirestoreDocument{kRoot + path, std::move(fields), std::nullopt, std::nullopt};
}

// Searches the whole tree below root by object name and type. A missing widget ends the run
// through qFatal, so callers use the result without a null check. Hidden widgets are found too,
// which is why tests ask for visibility separately.
template <typename T>
T* find(QWidget& root, const char* identifier) {
    auto* widget = root.findChild<T*>(identifier);
    if (widget == nullptr) qFatal("no widget %s", identifier);
    return widget;
}

// A demo store showing these documents, the first selected.
std::shared_ptr<WorkspaceStore> showing(const StoreFixture& fixture, const std::vector<FirestoreDocument>& documents) {
    // The list must not be empty, as its front is selected. The documents are set before the
    // selection, so that the selected one is already among those loaded.
    auto store = fixture.demoStore();
    store->setDocuments(documents);
    store->selectDocument(documents.front());
    return store;
}

// The inspector holds on to a store it does not own, so a test declares the store first and has it
// destroyed last. Waiting for exposure matters because visibility checks, item rectangles and
// mouse clicks depend on a window that is really shown and laid out.
std::unique_ptr<DocumentInspector> shownInspector(WorkspaceStore& store) {
    auto inspector = std::make_unique<DocumentInspector>(store);
    inspector->resize(360, 700);
    inspector->show();
    if (!QTest::qWaitForWindowExposed(inspector.get())) qFatal("the inspector was not shown");
    return inspector;
}

// The text the field editor or JSON tab shows.
QString shownText(DocumentInspector& inspector, const char* identifier) {
    // The editor is looked up below the present content on each call, because switching tab or
    // opening the field editor puts another widget there. rawText is used since the tests compare
    // characters that a plain text export would change.
    return find<ui::PlainTextEditor>(*inspector.content(), identifier)->rawText();
}

// Types into an editor at the given position, as a keystroke would.
void typeAt(ui::PlainTextEditor* editor, int position, const QString& typed) {
    // The text goes in through a copy of the editor's cursor, as one change of the document and
    // without a key event. Tests about shortcuts or about how keys are handled send QTest key
    // clicks instead. The position counts UTF-16 units, and an empty text changes nothing.
    QTextCursor cursor = editor->textCursor();
    cursor.setPosition(position);
    editor->setTextCursor(cursor);
    cursor.insertText(typed);
}

}  // namespace

// QTest runs each private slot as a test of its own, apart from initTestCase and the slots ending
// in "_data", which fill the rows for the test of the same name. Each test builds its own fixture
// and store. The clipboard is shared by the whole process, so a test that reads it first puts
// something known there or clears it.
class DocumentInspectorTests : public QObject {
    Q_OBJECT

private slots:
    // QTest calls this once, before the first test, so the preparation holds for the whole run.
    void initTestCase() { prepareWindowTests(); }

    // --- Presenter ---------------------------------------------------------------------

    void theFirstApplicableRuleChoosesTheContent() {
        // One row of the decision table: whether the field editor is open, whether a document is
        // selected, how many rows are selected and which tab is chosen, then the content that must
        // come out.
        struct Case {
            bool editor;
            bool selected;
            std::size_t rows;
            InspectorTab tab;
            InspectorContent expected;
        };
        // The rows are ordered by rank. An open editor wins even with no selection or with three
        // rows, then comes the missing selection, then more than one row, and the tab decides only
        // after these. The last row has a selected document with zero selected rows, which counts
        // as a single document and not as several.
        const Case cases[] = {
            {true, false, 0, InspectorTab::fields, InspectorContent::fieldEditor},
            {true, true, 3, InspectorTab::diff, InspectorContent::fieldEditor},
            {false, false, 0, InspectorTab::json, InspectorContent::noSelection},
            {false, true, 2, InspectorTab::json, InspectorContent::multipleSelection},
            {false, true, 1, InspectorTab::fields, InspectorContent::fields},
            {false, true, 1, InspectorTab::json, InspectorContent::json},
            {false, true, 0, InspectorTab::diff, InspectorContent::diff},
        };
        for (const auto& c : cases) {
            QCOMPARE(inspectorContent(c.editor, c.selected, c.rows, c.tab), c.expected);
            // The action area belongs to the three contents that show one document. The editor and
            // the two panels for none or several go without it, so a new kind of content has to be
            // placed on one side here.
            const bool actions = c.expected == InspectorContent::fields || c.expected == InspectorContent::json ||
                                 c.expected == InspectorContent::diff;
            QCOMPARE(showsActionArea(c.expected), actions);
        }
        QCOMPARE(inspectorSubtitle(std::nullopt), QString("Select a document"));
        QCOMPARE(inspectorSubtitle(document("users/ann", {})), QString("users/ann"));
        // A name without the database prefix cannot be shortened and is shown whole, in contrast
        // to "users/ann" above, whose prefix is dropped.
        QCOMPARE(inspectorSubtitle(FirestoreDocument{"loose/name", {}, {}, {}}), QString("loose/name"));
        QCOMPARE(inspectorTabIdentifier(InspectorTab::json), QString("inspector-tab-json"));
        QCOMPARE(multipleSelectionTitle(3), QString("3 documents selected"));
        QCOMPARE(fieldEditorTitle(std::string("status")), QString("Edit status"));
        QCOMPARE(fieldEditorTitle(std::nullopt), QString("Edit Field"));
    }

    void fieldsAreListedInCodePointOrder() {
        FieldMap fields;
        // The names are set out of order and mix digits, capitals, the underscore and small
        // letters, so that a sort that ignores case, or one that reads numbers as numbers, gives a
        // different list.
        for (const char* name : {"zeta", "_id", "Alpha", "9lives", "a10", "a2", "beta", "Beta", "\u00e9t\u00e9"}) {
            fields.set(name, FirestoreValue::integer(1));
        }
        // "e" + combining acute composes to U+00E9 and sorts with it.
        fields.set("e\u0301a", FirestoreValue::integer(2));
        // By code point, digits come before capitals, capitals before "_", and "_" before small
        // letters. "a10" precedes "a2" because "1" is below "2". The decomposed name compares as
        // U+00E9 followed by "a" and so stands just before U+00E9 followed by "t"; uncomposed, it
        // would stand between "beta" and "zeta". The list still returns it in its stored spelling.
        const std::vector<std::string> expected = {"9lives", "Alpha", "Beta", "_id", "a10", "a2", "beta", "zeta",
                                                   "e\u0301a", "\u00e9t\u00e9"};
        QCOMPARE(fieldOrder(fields), expected);
        QCOMPARE(fieldOrder(FieldMap{}), std::vector<std::string>{});
        // Spaces, dots and "&" go into the identifier and the label unchanged, so that a button
        // can be found from the stored name alone.
        for (const std::string name : {"status", "a b.c", "&x"}) {
            QCOMPARE(editButtonIdentifier(name), "field-" + QString::fromStdString(name));
            QCOMPARE(editButtonLabel(name), "Edit " + QString::fromStdString(name));
        }
    }

    void theDiffTabComparesTheLoadedDocumentWithItsLatestChange() {
        const auto loaded = document("users/ann", {{"name", text("Ann")}, {"n", FirestoreValue::integer(1)}});
        // Makes an update whose result is the loaded document plus one field "added". The value
        // tells the changes apart in the results, and the path is the full name unless a case
        // replaces it below.
        auto withField = [&](const char* value) {
            auto after = loaded;
            after.fields.set("added", text(value));
            return StagedChange{Uuid::random(), ChangeOperation::update, loaded.name, loaded, after,
                                Instant(), std::nullopt, std::nullopt, std::nullopt};
        };
        // A deletion has no document after it, so comparing with it must report each loaded field
        // as removed.
        const auto deletion = StagedChange{Uuid::random(), ChangeOperation::delete_, loaded.name, loaded,
                                           std::nullopt, Instant(), std::nullopt, std::nullopt, std::nullopt};
        auto other = withField("other");
        other.path = kRoot + "users/bob";
        auto same = withField("x");
        // A change that ends in the same fields as the loaded document has no difference to list,
        // although its path matches.
        same.after = loaded;
        // A revert names the document by its path below the database.
        auto revert = withField("reverted");
        revert.path = "users/ann";
        revert.isHistoryRevert = true;
        auto revertOfOther = withField("other");
        revertOfOther.path = "users/bob";
        // Flattens each entry to "path kind value" so that whole lists can be compared at once. A
        // removed field has no value after the change and shows "-".
        auto entries = [&](std::vector<StagedChange> changes) {
            std::vector<std::string> found;
            for (const auto& entry : pendingDiffEntries(changes, loaded)) {
                found.push_back(entry.path + " " + std::string(toString(entry.kind)) + " " +
                                (entry.after ? entry.after->displayText() : "-"));
            }
            return found;
        };
        using Found = std::vector<std::string>;
        // The list is searched for the latest change of this document, and changes are not added
        // up. With "first", one for bob and "second", the result is the single line for "second".
        QCOMPARE(entries({}), Found{});
        QCOMPARE(entries({other}), Found{});
        QCOMPARE(entries({same}), Found{});
        QCOMPARE(entries({withField("first"), other, withField("second")}), Found{"added added second"});
        // After a deletion the loaded fields are what disappears, in name order. The field "added"
        // from the earlier change is not mentioned, because the comparison starts from the loaded
        // document and not from the change before.
        QCOMPARE(entries({withField("first"), deletion}), (Found{"n removed -", "name removed -"}));
        // The revert matches by its short path and beats the earlier "first", while the revert of
        // users/bob that follows it is passed over. In the next line an ordinary change staged
        // after the revert takes its place again.
        QCOMPARE(entries({withField("first"), revert, revertOfOther}), Found{"added added reverted"});
        QCOMPARE(entries({revert, withField("later")}), Found{"added added later"});
    }

    void theUndoHistoryKeepsOneHundredStepsEachWay() {
        // 150 edits, 100 undos: back to the text before edit 51; 100 redos
        // forward to the last edit.
        const std::optional<std::string> ann = kRoot + "users/ann";
        // The history is made for ann, and each report below names ann as well. A report for
        // another document would empty the history and not add a step.
        JSONUndoHistory history(ann);
        std::string draft = "{}";
        std::vector<std::string> before;
        // before[k] holds the text ahead of edit k + 1. Each edit appends the last digit of its
        // number, so the texts grow by one character and no two of them are equal.
        for (int edit = 1; edit <= 150; ++edit) {
            before.push_back(draft);
            const std::string next = draft + std::to_string(edit % 10);
            history.draftChanged(draft, next, ann);
            draft = next;
        }
        const std::string last = draft;
        QCOMPARE(history.size(), std::size_t(100));
        // 150 steps went into a history of 100, so the oldest 50, before[0] to before[49], were
        // dropped. The front is before[50], the text ahead of edit 51.
        QCOMPARE(history.entries().front(), before[50]);
        for (int step = 0; step < 100; ++step) {
            // An undo has two halves: the history hands back the text, then the caller reports the
            // change of draft that this text causes. The history must recognise that report as its
            // own step. Counted as a new edit it would refill the undo side and clear the redo
            // side, and the counts below would fail.
            const auto entry = history.undo(draft);
            QVERIFY(entry);
            history.draftChanged(draft, *entry, ann);
            draft = *entry;
        }
        QCOMPARE(draft, before[50]);
        // With the undo side empty, undo returns no text and leaves the other side alone, which
        // still holds the 100 texts that can be redone.
        QVERIFY(!history.canUndo());
        QCOMPARE(history.undo(draft), std::optional<std::string>());
        QCOMPARE(history.undone().size(), std::size_t(100));
        for (int step = 0; step < 100; ++step) {
            // Redo follows the same two halves. Walking forward fills the undo side again, one
            // step at a time, until it holds 100.
            const auto entry = history.redo(draft);
            QVERIFY(entry);
            history.draftChanged(draft, *entry, ann);
            draft = *entry;
        }
        QCOMPARE(draft, last);
        QVERIFY(!history.canRedo());
        QCOMPARE(history.size(), std::size_t(100));
    }

    // The history belongs to one document's draft: only a change of that
    // draft is a step, and a draft of another document (or of none) empties
    // it. Each case starts on ann's draft "x", typed into "xy".
    void theUndoHistoryBelongsToOneDocumentsDraft() {
        const std::optional<std::string> ann = kRoot + "users/ann";
        const std::optional<std::string> bob = kRoot + "users/bob";
        using Steps = std::deque<std::string>;
        // The two lists are the contents expected on the undo and redo sides after the action. On
        // the undo side the oldest text comes first, so "xy" typed on into "xyz" leaves "x", "xy".
        struct Case {
            const char* label;
            std::function<void(JSONUndoHistory&)> then;
            Steps undo;
            Steps redo;
        };
        // An undo or redo step as the view takes it: the draft changes to
        // the text the history gives back.
        const auto step = [ann](JSONUndoHistory& history, bool forward, const std::string& current) {
            // The check guards the dereference below it. When it fails it leaves just this lambda;
            // QTest has recorded the failure by then.
            const auto entry = forward ? history.redo(current) : history.undo(current);
            QVERIFY(entry);
            history.draftChanged(current, *entry, ann);
        };
        // The last argument of draftReloaded says whether the text being replaced had been edited.
        // For ann, true keeps "xy" as a step and false empties the history. For bob the history is
        // emptied even with true, so the change of document counts for more than the edited text.
        const Case cases[] = {
            {"more typing", [&](JSONUndoHistory& h) { h.draftChanged("xy", "xyz", ann); }, {"x", "xy"}, {}},
            // What was typed can be brought back from under a reload; a
            // reload over the text as written starts afresh.
            {"ann reloaded over the edit",
             [&](JSONUndoHistory& h) { h.draftReloaded("xy", "{ann}", ann, true); },
             {"x", "xy"},
             {}},
            {"ann reloaded as written",
             [&](JSONUndoHistory& h) { h.draftReloaded("xy", "{ann}", ann, false); },
             {},
             {}},
            {"bob reloaded", [&](JSONUndoHistory& h) { h.draftReloaded("xy", "{bob}", bob, true); }, {}, {}},
            {"bob's text", [&](JSONUndoHistory& h) { h.draftChanged("xy", "{bob}", bob); }, {}, {}},
            {"no document", [&](JSONUndoHistory& h) { h.draftChanged("xy", "{}", std::nullopt); }, {}, {}},
            {"bob's text equal to ann's", [&](JSONUndoHistory& h) { h.draftBelongsTo(bob); }, {}, {}},
            {"bob, then ann again",
             [&](JSONUndoHistory& h) {
                 // Passing through bob drops ann's steps for good. Returning to ann's text "x"
                 // neither brings them back nor counts as an edit, as it replaces a text that
                 // belonged to bob.
                 h.draftChanged("xy", "{bob}", bob);
                 h.draftChanged("{bob}", "x", ann);
             },
             {},
             {}},
            {"ann still", [&](JSONUndoHistory& h) { h.draftBelongsTo(ann); }, {"x"}, {}},
            {"an unchanged text", [&](JSONUndoHistory& h) { h.draftChanged("xy", "xy", ann); }, {"x"}, {}},
            {"an undo", [&](JSONUndoHistory& h) { step(h, false, "xy"); }, {}, {"xy"}},
            {"an undo and a redo",
             [&](JSONUndoHistory& h) {
                 // The undo moves "xy" to the redo side and the redo moves it back, so both sides
                 // end as they were before the two steps.
                 step(h, false, "xy");
                 step(h, true, "x");
             },
             {"x"},
             {}},
            {"typing after an undo",
             [&](JSONUndoHistory& h) {
                 // The undo leaves "x" as the draft and "xy" to be redone. Typing "xq" records "x"
                 // and drops "xy", because a redo would now lead to a text that no longer follows
                 // from the draft.
                 step(h, false, "xy");
                 h.draftChanged("x", "xq", ann);
             },
             {"x"},
             {}},
            {"an undo, then bob",
             [&](JSONUndoHistory& h) {
                 // Both sides are emptied by the change of document. A leftover "xy" on the redo
                 // side would let a redo put ann's text into bob's draft.
                 step(h, false, "xy");
                 h.draftChanged("x", "{bob}", bob);
             },
             {},
             {}},
        };
        // Each case starts from its own history with the single step "x", so the order of the
        // cases does not matter. The label is passed along to name the failing row, which a line
        // number alone would not do.
        for (const auto& [label, then, undo, redo] : cases) {
            JSONUndoHistory history(ann);
            history.draftChanged("x", "xy", ann);
            then(history);
            QVERIFY2(history.entries() == undo, label);
            QVERIFY2(history.undone() == redo, label);
        }
        // A history made for no document, as for the "{}" of no selection.
        JSONUndoHistory none;
        // The first text of a document that arrives in a history made for none is not an edit:
        // there is nothing to undo, and the history belongs to ann from then on.
        none.draftChanged("{}", "{ann}", ann);
        QVERIFY(!none.canUndo());
        QCOMPARE(none.document(), ann);
    }

    void copiedJSONIsPrettyAndNothingForANonFiniteNumber() {
        // The fields are given as b, a and written as a, b. The integer appears as an object with
        // "$integer" and a string, so that it can be told from a double when it is read back.
        QCOMPARE(copiedJSON(FieldMap{{"b", FirestoreValue::integer(2)}, {"a", text("x")}}),
                 std::optional<QString>("{\n  \"a\": \"x\",\n  \"b\": {\n    \"$integer\": \"2\"\n  }\n}"));
        // A number JSON cannot express gives no text at all. Returning nothing, and not an empty
        // string, lets the caller leave the clipboard alone.
        QCOMPARE(copiedJSON(FieldMap{{"x", FirestoreValue::doubleValue(std::numeric_limits<double>::quiet_NaN())}}),
                 std::optional<QString>());
    }

    // --- The column --------------------------------------------------------------------

    void withoutASelectionThePanelShowsAndTheTabsStillSwitch() {
        StoreFixture fixture;
        auto store = fixture.demoStore();
        // The demo store starts with a document selected, which other tests here rely on, so the
        // selection has to be cleared explicitly.
        store->selectDocument(std::nullopt);
        auto inspector = shownInspector(*store);
        QCOMPARE(find<QLabel>(*inspector, "inspector-title")->text(), QString("Inspector"));
        QCOMPARE(find<QLabel>(*inspector, "inspector-subtitle")->text(), QString("Select a document"));
        auto* panel = find<ui::ContentUnavailablePanel>(*inspector, "inspector-no-selection");
        QCOMPARE(panel->title(), QString("No document selected"));
        QCOMPARE(panel->description(), QString("Choose a row to inspect its fields and JSON."));
        QVERIFY(!find<QWidget>(*inspector, "inspector-actions")->isVisible());
        // The tabs answer without a selection. The choice is stored at once although the content
        // stays on the panel, and it takes effect when a document is selected further down.
        QTest::mouseClick(find<QPushButton>(*inspector, "inspector-tab-diff"), Qt::LeftButton);
        QCOMPARE(store->inspectorTab(), InspectorTab::diff);
        QVERIFY(find<QPushButton>(*inspector, "inspector-tab-diff")->isChecked());

        // Several selected rows: the panel names them.
        store->setDocuments({document("users/a", {}), document("users/b", {})});
        // Selection goes by the bare document IDs and not by their paths. The panel's title may
        // follow in a later turn of the event loop, so it is awaited.
        store->setSelectedDocumentIDs({"a", "b"});
        QTRY_COMPARE(qobject_cast<ui::ContentUnavailablePanel*>(inspector->content())->title(),
                     QString("2 documents selected"));

        // The tab belongs to the store: selecting a row keeps it.
        store->selectDocument(store->documents().front());
        // The diff tab chosen earlier while nothing was selected is shown now, without another
        // click on it.
        QCOMPARE(inspector->contentKind(), InspectorContent::diff);
        QCOMPARE(find<QLabel>(*inspector, "inspector-subtitle")->text(), QString("users/a"));
        auto* close = find<QPushButton>(*inspector, "inspector-close");
        QCOMPARE(close->accessibleName(), QString("Close Inspector"));
        // The flag is turned on first so that the click has something to turn off. Had it been off
        // from the start, the last check would pass without the button doing anything.
        store->setIsInspectorPresented(true);
        QTest::mouseClick(close, Qt::LeftButton);
        QVERIFY(!store->isInspectorPresented());
    }

    void theWriteRuleEnablesDuplicateAndStageDeleteAndEndsWithTheGrant() {
        StoreFixture fixture;
        auto store = showing(fixture, {document("users/ann", {{"n", FirestoreValue::integer(1)}})});
        auto inspector = shownInspector(*store);
        auto* copyPath = find<QPushButton>(*inspector, "inspector-copy-path");
        auto* copyJSON = find<QPushButton>(*inspector, "inspector-copy-json");
        auto* duplicate = find<QPushButton>(*inspector, "inspector-duplicate");
        auto* stageDelete = find<QPushButton>(*inspector, "stage-document-delete");
        QCOMPARE(stageDelete->toolTip(), QString("Save this deletion locally for review; Firebase is unchanged"));
        QCOMPARE(stageDelete->property("symbol").toString(), QString("trash"));
        // One protection policy and whether it allows staging. The same inspector goes through the
        // rows in turn, so each row also checks that the buttons follow a change of policy while
        // they are shown.
        struct Case {
            EnvironmentProtectionPolicy policy;
            bool writable;
        };
        // Production is the one kind that refuses by itself. The last row has the same kind with a
        // grant that ends 60 seconds after the fixture's present time, and that makes it writable.
        const Case cases[] = {
            {EnvironmentProtectionPolicy(EnvironmentKind::development()), true},
            {EnvironmentProtectionPolicy(EnvironmentKind::staging()), true},
            {EnvironmentProtectionPolicy(EnvironmentKind::production()), false},
            {EnvironmentProtectionPolicy(EnvironmentKind::production(), fixture.now() + std::chrono::seconds(60)), true},
        };
        for (const auto& c : cases) {
            store->setProtection(c.policy);
            // Copying reads the document and stages nothing, so both copy buttons stay enabled
            // under each policy, including the refusing one.
            QVERIFY(copyPath->isEnabled() && copyJSON->isEnabled());
            QCOMPARE(duplicate->isEnabled(), c.writable);
            QCOMPARE(stageDelete->isEnabled(), c.writable);
        }
        // A grant that runs out disables them by itself.
        store->setProtection(EnvironmentProtectionPolicy(EnvironmentKind::production(),
                                                          fixture.now() + std::chrono::milliseconds(60)));
        QVERIFY(duplicate->isEnabled());
        // The fixture's clock jumps one second, well past the 60 ms of the grant, and nothing is
        // set on the store. The buttons have to go grey through the event loop, so the first check
        // waits and the second can then look at once.
        fixture.setNow(fixture.now() + std::chrono::seconds(1));
        QTRY_VERIFY(!duplicate->isEnabled());
        QVERIFY(!stageDelete->isEnabled());
    }

    void copyingPutsTheExactPathAndJSONOnTheClipboard() {
        StoreFixture fixture;
        // The no-break space sits inside the value, so a copy that passed through a plain text
        // export would come out with an ordinary space and differ from the encoded fields.
        const auto ann = document("users/ann", {{"name", text("Ann" + kNoBreak.toStdString() + "Lee")},
                                                {"n", FirestoreValue::integer(7)}});
        // NaN has no JSON form, which makes this the document whose copy must fail below.
        const auto broken = document("users/nan", {{"x", FirestoreValue::doubleValue(std::nan(""))}});
        auto store = showing(fixture, {ann, broken});
        auto inspector = shownInspector(*store);
        QTest::mouseClick(find<QPushButton>(*inspector, "inspector-copy-path"), Qt::LeftButton);
        // What is copied is the path below the database, the same text as the subtitle, and not
        // the full resource name.
        QCOMPARE(QGuiApplication::clipboard()->text(), QString("users/ann"));
        QTest::mouseClick(find<QPushButton>(*inspector, "inspector-copy-json"), Qt::LeftButton);
        QCOMPARE(QGuiApplication::clipboard()->text(), QString::fromStdString(ExtendedJSON::encode(ann.fields, true)));
        // Guards the comparison above: it shows that the no-break space really is in the
        // clipboard, and did not get lost on both sides alike.
        QVERIFY(QGuiApplication::clipboard()->text().contains(kNoBreak));

        // Fields that cannot be written leave the clipboard as it was.
        store->selectDocument(broken);
        // No other copy is made between the two presses of this button. The clipboard must
        // therefore still hold ann's JSON, where a failed copy that wrote an empty text would have
        // replaced it.
        QTest::mouseClick(find<QPushButton>(*inspector, "inspector-copy-json"), Qt::LeftButton);
        QCOMPARE(QGuiApplication::clipboard()->text(), QString::fromStdString(ExtendedJSON::encode(ann.fields, true)));
    }

    void duplicateAndStageDeleteCallTheStore() {
        StoreFixture fixture;
        auto store = fixture.demoStore();
        auto inspector = shownInspector(*store);
        // The demo store's selected document is orla, and the demo's protection lets both buttons
        // work.
        QTest::mouseClick(find<QPushButton>(*inspector, "inspector-duplicate"), Qt::LeftButton);
        QCOMPARE(store->stagedChanges().size(), std::size_t(1));
        QVERIFY(store->stagedChanges().back().operation == ChangeOperation::create);
        QTest::mouseClick(find<QPushButton>(*inspector, "stage-document-delete"), Qt::LeftButton);
        // The deletion is a change of orla and the duplicate is the creation of another document,
        // so the first is kept and the second added behind it.
        QCOMPARE(store->stagedChanges().size(), std::size_t(2));
        QVERIFY(store->stagedChanges().back().operation == ChangeOperation::delete_);
        QCOMPARE(store->queryStatus(), std::string("Delete pending for orla"));
    }

    // --- Fields tab and field editor ---------------------------------------------------

    void theFieldsListAndItsEditButtons() {
        StoreFixture fixture;
        auto store = showing(fixture, {document("users/ann", {{"b", text("x")},
                                                              {"Zed", FirestoreValue::integer(1)},
                                                              {"a b.c", FirestoreValue::map({{"k", text("v")}})},
                                                              {"_u", FirestoreValue::array({text("p"), text("q")})}})});
        auto inspector = shownInspector(*store);
        // The cast checks that the tab shown by default is the fields tab. The model and the list
        // below are reached through it.
        auto* fields = qobject_cast<FieldsInspector*>(inspector->content());
        QVERIFY(fields != nullptr);
        FieldsModel* model = fields->model();
        QCOMPARE(model->rowCount(), 4);
        // This is the code point order again: the capital, then the underscore, then the small
        // letters. The space in "a b.c" sorts it before "b" only because "a" already does.
        const std::vector<QString> names = {"Zed", "_u", "a b.c", "b"};
        const std::vector<QString> types = {"Integer", "Array", "Map", "String"};
        // Scalars show their text, while an array and a map show just the number of their
        // elements, in the brackets of their kind.
        const std::vector<QString> values = {"1", "[2]", "{1}", "x"};
        for (int row = 0; row < 4; ++row) {
            const auto r = static_cast<std::size_t>(row);
            QCOMPARE(model->index(row, 0).data(FieldsModel::NameRole).toString(), names[r]);
            QCOMPARE(model->index(row, 0).data(FieldsModel::TypeRole).toString(), types[r]);
            QCOMPARE(model->index(row, 0).data(FieldsModel::ValueRole).toString(), values[r]);
            // The Edit cell has its own identifier and accessible text made from the field's name,
            // so that four cells with the same visible text "Edit" can be told apart.
            const QModelIndex edit = model->index(row, FieldsModel::EditColumn);
            QCOMPARE(edit.data(Qt::DisplayRole).toString(), QString("Edit"));
            QCOMPARE(edit.data(FieldsModel::IdentifierRole).toString(), "field-" + names[r]);
            QCOMPARE(edit.data(Qt::AccessibleTextRole).toString(), "Edit " + names[r]);
        }
        QCOMPARE(fields->list()->accessibleName(), QString("Document fields"));

        // Clicking "Edit" of "a b.c" opens the editor on that field.
        const QRect cell = fields->list()->visualRect(model->index(2, FieldsModel::EditColumn));
        QTest::mouseClick(fields->list()->viewport(), Qt::LeftButton, {}, cell.center());
        QVERIFY(store->isFieldEditorPresented());
        // The key is the name as stored. The dot and the space in it are not read as a path of
        // nested fields.
        QCOMPARE(store->editingFieldKey(), std::optional<std::string>("a b.c"));
        // The store's flag changes with the click, while the inspector may swap its content in a
        // later turn of the event loop.
        QTRY_VERIFY(qobject_cast<FieldEditorView*>(inspector->content()) != nullptr);
        QCOMPARE(find<QLabel>(*inspector->content(), "field-editor-title")->text(), QString("Edit a b.c"));
        QVERIFY(!find<QWidget>(*inspector, "inspector-actions")->isVisible());
    }

    void theFieldEditorSavesIntoTheInspectedDocument() {
        StoreFixture fixture;
        const auto ann = document("users/ann", {{"status", text("active")}, {"n", FirestoreValue::integer(1)}});
        const auto bob = document("users/bob", {{"status", text("idle")}});
        auto store = showing(fixture, {ann, bob});
        auto inspector = shownInspector(*store);
        store->beginEditingField("status");
        QTRY_VERIFY(qobject_cast<FieldEditorView*>(inspector->content()) != nullptr);
        // A field's value is edited inside an object with the one key "value", so that a bare
        // string, number or null still stands in a complete JSON object.
        QCOMPARE(shownText(*inspector, "field-editor-text"), QString("{\n  \"value\": \"active\"\n}"));

        auto* editor = find<ui::PlainTextEditor>(*inspector->content(), "field-editor-text");
        // The position is taken from the text itself and not counted by hand. Inserting "in" there
        // turns "active" into "inactive", and the store's draft holds it straight away.
        const int at = editor->rawText().indexOf("active");
        typeAt(editor, at, "in");
        QCOMPARE(store->editingFieldDraft(), std::string("{\n  \"value\": \"inactive\"\n}"));
        QTest::mouseClick(find<QPushButton>(*inspector->content(), "field-editor-save"), Qt::LeftButton);
        QCOMPARE(store->stagedChanges().size(), std::size_t(1));
        const auto& staged = store->stagedChanges().front();
        QVERIFY(staged.operation == ChangeOperation::update);
        // The change records the full resource name, and the whole document after it. The field
        // "n", which was not edited, must be there with its old value, or applying the change
        // could lose it.
        QCOMPARE(staged.path, ann.name);
        QCOMPARE(*staged.after->fields.get("status"), text("inactive"));
        QCOMPARE(*staged.after->fields.get("n"), FirestoreValue::integer(1));
        QVERIFY(!store->isFieldEditorPresented());
        QTRY_VERIFY(qobject_cast<FieldEditorView*>(inspector->content()) == nullptr);

        // Errors keep the editor open with the text; a document no longer
        // loaded stages nothing.
        store->selectDocument(bob);
        store->beginEditingField("status");
        QTRY_VERIFY(qobject_cast<FieldEditorView*>(inspector->content()) != nullptr);
        // The earlier editor went away with its view after the save, so the pointer has to be
        // fetched again.
        editor = find<ui::PlainTextEditor>(*inspector->content(), "field-editor-text");
        editor->selectAll();
        // 42 is valid JSON but not the object with "value" that the field editor works on. It is
        // refused, and the text stays so that it can be corrected.
        QTest::keyClicks(editor, "42");
        QTest::mouseClick(find<QPushButton>(*inspector->content(), "field-editor-save"), Qt::LeftButton);
        auto* error = find<ui::ReadableErrorLabel>(*inspector->content(), "field-editor-error");
        QVERIFY(error->isVisible());
        QVERIFY(error->message().startsWith("Invalid value: "));
        QCOMPARE(editor->rawText(), QString("42"));
        QVERIFY(store->isFieldEditorPresented());

        editor->selectAll();
        QTest::keyClicks(editor, "{\"value\": 3}");
        // The text is valid this time, and bob is the document that is gone. Ann, who is still
        // loaded, has a "status" too, so a save that went by the field's name alone would show up
        // as a change of hers.
        store->setDocuments({ann});
        QTest::mouseClick(find<QPushButton>(*inspector->content(), "field-editor-save"), Qt::LeftButton);
        QCOMPARE(error->message(),
                 QString("The document this field belongs to is no longer loaded. Open it again to edit the field."));
        // The one change is still the save made for ann at the start; neither failed save added to
        // it.
        QCOMPARE(store->stagedChanges().size(), std::size_t(1));
        QCOMPARE(editor->rawText(), QString("{\"value\": 3}"));

        // Cancel closes and clears the error; the draft stays in the store.
        QTest::mouseClick(find<QPushButton>(*inspector->content(), "field-editor-cancel"), Qt::LeftButton);
        QVERIFY(!store->isFieldEditorPresented());
        QCOMPARE(store->editingFieldError(), std::optional<std::string>());
        // Closing resets the error but leaves the draft text behind. Presenting the editor is a
        // matter of the flag, and not of whether the draft is empty.
        QCOMPARE(store->editingFieldDraft(), std::string("{\"value\": 3}"));
    }

    // Ctrl+Z undoes typing in the field editor, one keystroke at a time, and
    // the store's draft follows; Ctrl+Shift+Z redoes it.
    void theFieldEditorUndoesAndRedoesTyping() {
        StoreFixture fixture;
        const auto ann = document("users/ann", {{"status", text("active")}});
        auto store = showing(fixture, {ann});
        auto inspector = shownInspector(*store);
        store->beginEditingField("status");
        QTRY_VERIFY(qobject_cast<FieldEditorView*>(inspector->content()) != nullptr);
        auto* editor = find<ui::PlainTextEditor>(*inspector->content(), "field-editor-text");
        const QString original = editor->rawText();
        // The field editor uses Qt's own undo stack. The JSON tab turns that stack off and keeps a
        // history of its own.
        QVERIFY(editor->isUndoRedoEnabled());
        // Key clicks for shortcuts need the window to be active and the editor to have the focus,
        // and both may take effect only after some events.
        inspector->activateWindow();
        editor->setFocus();
        QTRY_VERIFY(editor->hasFocus());
        QTextCursor cursor = editor->textCursor();
        cursor.setPosition(editor->rawText().indexOf("active"));
        editor->setTextCursor(cursor);
        // Sent as real key presses, since an insertion through a cursor would skip the handling
        // that is tested here.
        QTest::keyClicks(editor, "in");
        QCOMPARE(store->editingFieldDraft(), std::string("{\n  \"value\": \"inactive\"\n}"));

        // An over-typed value is thrown away with Ctrl+Z, not with Cancel.
        const QString inactive = QString::fromStdString(store->editingFieldDraft());
        editor->selectAll();
        QTest::keyClicks(editor, "oops");
        QCOMPARE(editor->rawText(), QString("oops"));
        // Presses a key until the editor shows `expected` (typing merges
        // into steps as the editor groups it), at most a few times.
        const auto pressUntil = [&](Qt::KeyboardModifiers modifiers, const QString& expected) {
            for (int i = 0; i < 6 && editor->rawText() != expected; ++i) QTest::keyClick(editor, Qt::Key_Z, modifiers);
            return editor->rawText() == expected;
        };
        // The texts run from the original through "inactive" to "oops". Two rounds of undo go back
        // through them and two rounds of redo come forward again, and the store's draft is
        // compared at each stop, as it is the draft that a save would use.
        QVERIFY(pressUntil(Qt::ControlModifier, inactive));
        QCOMPARE(store->editingFieldDraft(), inactive.toStdString());
        QVERIFY(pressUntil(Qt::ControlModifier, original));
        QCOMPARE(store->editingFieldDraft(), original.toStdString());
        QVERIFY(pressUntil(Qt::ControlModifier | Qt::ShiftModifier, inactive));
        QCOMPARE(store->editingFieldDraft(), inactive.toStdString());
        QVERIFY(pressUntil(Qt::ControlModifier | Qt::ShiftModifier, "oops"));
        QCOMPARE(store->editingFieldDraft(), std::string("oops"));
    }

    void theWindowsInspectorColumnKeepsTheFieldEditorsDraft() {
        WindowFixture windows;
        windows.openDemoWindow();
        WorkspaceStore& store = windows.store();
        store.setIsInspectorPresented(true);
        QTRY_VERIFY(windows.find<DocumentInspector>("document-inspector") != nullptr &&
                    windows.find<DocumentInspector>("document-inspector")->isVisible());
        // The demo window opens with orla selected; the field "status" edited below is hers.
        QCOMPARE(windows.find<QLabel>("inspector-subtitle")->text(), QString("users/orla"));

        auto* fields = windows.find<FieldsInspector>("inspector-fields");
        QVERIFY(fields != nullptr);
        // The row is found by name, so the test does not depend on which other fields orla has.
        // The model's names are in row order, which makes the distance from the beginning the row
        // number.
        const int row = static_cast<int>(std::find(fields->model()->names().begin(), fields->model()->names().end(),
                                                   "status") - fields->model()->names().begin());
        const QRect cell = fields->list()->visualRect(fields->model()->index(row, FieldsModel::EditColumn));
        QTest::mouseClick(fields->list()->viewport(), Qt::LeftButton, {}, cell.center());
        QTRY_VERIFY(windows.find<FieldEditorView>("field-editor") != nullptr);
        auto* editor = windows.find<ui::PlainTextEditor>("field-editor-text");
        editor->selectAll();
        QTest::keyClicks(editor, "{\"value\": \"draft\"}");

        // Nothing has been saved at this point. The typed text has to live in the store, because
        // the widget that showed it does not outlast the column.
        store.setIsInspectorPresented(false);
        // The window drops the closed column's inspector and makes a new one.
        QTRY_VERIFY(windows.find<DocumentInspector>("document-inspector") == nullptr ||
                    !windows.find<DocumentInspector>("document-inspector")->isVisible());
        store.setIsInspectorPresented(true);
        QTRY_VERIFY(windows.find<DocumentInspector>("document-inspector") != nullptr &&
                    windows.find<DocumentInspector>("document-inspector")->isVisible());
        // The widget is looked up anew and may be filled a little after it becomes visible, hence
        // the wait.
        QTRY_COMPARE(windows.find<ui::PlainTextEditor>("field-editor-text")->rawText(),
                     QString("{\"value\": \"draft\"}"));
        // Saving from the new widget shows that more than the text came back: the store still
        // knows the document and the field being edited.
        QTest::mouseClick(windows.find<QPushButton>("field-editor-save"), Qt::LeftButton);
        QCOMPARE(store.stagedChanges().size(), std::size_t(1));
        QCOMPARE(*store.stagedChanges().front().after->fields.get("status"), text("draft"));
    }

    void theFieldEditorSurvivesHidingTheInspector() {
        StoreFixture fixture;
        auto store = fixture.demoStore();
        auto inspector = shownInspector(*store);
        store->beginEditingField("score");
        QTRY_VERIFY(qobject_cast<FieldEditorView*>(inspector->content()) != nullptr);
        auto* editor = find<ui::PlainTextEditor>(*inspector->content(), "field-editor-text");
        editor->selectAll();
        // The word oops without quotes makes the text invalid JSON, so that pressing Save leaves
        // both an error and a draft to be kept.
        QTest::keyClicks(editor, "{\"value\": oops}");
        QTest::mouseClick(find<QPushButton>(*inspector->content(), "field-editor-save"), Qt::LeftButton);
        // Taken as a copy, since it has to be compared after the inspector that showed it is gone.
        const auto error = store->editingFieldError();
        QVERIFY(error);

        // The first inspector is destroyed before the second is built, so that nothing can pass
        // from one to the other except through the store.
        inspector.reset();
        inspector = shownInspector(*store);
        QCOMPARE(shownText(*inspector, "field-editor-text"), QString("{\"value\": oops}"));
        // A new editor view has to read the error as well as the draft from the store when it is
        // built, and not wait for the next change of either.
        QCOMPARE(find<ui::ReadableErrorLabel>(*inspector->content(), "field-editor-error")->message(),
                 QString::fromStdString(*error));
    }

    void aRefusedSaveKeepsTheTextAndSaysWhy() {
        StoreFixture fixture;
        auto client = reachableFirestore();
        client->listCollectionIDsScript = [](const auto&, const auto&, const auto&) { return std::vector<std::string>{}; };
        auto store = fixture.connectedStore(client);
        // Written out by hand because it belongs to "test-project", the connected project, and not
        // to the demo project that the document helper puts in front.
        const auto ann = FirestoreDocument{"projects/test-project/databases/(default)/documents/items/ann",
                                           {{"n", FirestoreValue::integer(1)}}, std::nullopt, std::nullopt};
        store->setSelectedCollection("items");
        store->setDocuments({ann});
        store->selectDocument(ann);
        // Changes of another context block staging.
        store->setSelectedDocumentIDs({"ann"});
        // This change is staged while the store is still on the first project. Setting the other
        // project afterwards leaves it pending under the old one, and that is the state in which
        // further staging is refused.
        store->stageBulkUpdate("n", FirestoreValue::integer(2));
        store->setProjectID("other-project");
        store->setConnectionStatus("Connected");
        auto inspector = shownInspector(*store);

        store->beginEditingField("n");
        QTRY_VERIFY(qobject_cast<FieldEditorView*>(inspector->content()) != nullptr);
        auto* editor = find<ui::PlainTextEditor>(*inspector->content(), "field-editor-text");
        editor->selectAll();
        QTest::keyClicks(editor, "{\"value\": 5}");
        // A copy of the list from before the attempt. Comparing whole lists also catches a save
        // that altered the pending change without adding one.
        const auto staged = store->stagedChanges();
        QTest::mouseClick(find<QPushButton>(*inspector->content(), "field-editor-save"), Qt::LeftButton);
        QCOMPARE(store->stagedChanges(), staged);
        QVERIFY(store->isFieldEditorPresented());
        QCOMPARE(editor->rawText(), QString("{\"value\": 5}"));
        // The reason given in the editor and the store's status line are the same text, so the two
        // cannot tell different stories about one refusal.
        QCOMPARE(find<ui::ReadableErrorLabel>(*inspector->content(), "field-editor-error")->message().toStdString(),
                 store->queryStatus());
        QVERIFY(store->queryStatus().starts_with("Pending changes belong to another project"));

        // The JSON tab alike.
        QTest::mouseClick(find<QPushButton>(*inspector->content(), "field-editor-cancel"), Qt::LeftButton);
        // The field editor was cancelled first because an open editor outranks the tabs; with it
        // still open the JSON tab would not be shown.
        store->setInspectorTab(InspectorTab::json);
        QTRY_VERIFY(qobject_cast<JSONInspector*>(inspector->content()) != nullptr);
        auto* json = find<ui::PlainTextEditor>(*inspector->content(), "json-editor");
        // An empty text inserts nothing, so this only moves the cursor. The next line types 9
        // behind the opening quote and makes "1" into "91", which is still a valid draft. The
        // refusal can then come only from the pending change of the other project.
        typeAt(json, json->rawText().indexOf("\"1\""), "");
        typeAt(json, json->rawText().indexOf("\"1\"") + 1, "9");
        const auto typed = json->rawText();
        QTest::mouseClick(find<QPushButton>(*inspector->content(), "json-add-to-pending"), Qt::LeftButton);
        QCOMPARE(store->stagedChanges(), staged);
        QCOMPARE(json->rawText(), typed);
        QCOMPARE(find<ui::ReadableErrorLabel>(*inspector->content(), "json-error")->message().toStdString(), store->queryStatus());
    }

    // --- JSON tab ----------------------------------------------------------------------

    void oneHundredUndosOfOneHundredFiftyEdits() {
        StoreFixture fixture;
        const auto ann = document("users/ann", {{"n", FirestoreValue::integer(1)}});
        const auto bob = document("users/bob", {{"m", text("b")}});
        auto store = showing(fixture, {ann, bob});
        store->setInspectorTab(InspectorTab::json);
        auto inspector = shownInspector(*store);
        auto* tab = qobject_cast<JSONInspector*>(inspector->content());
        QVERIFY(tab != nullptr);
        auto* editor = tab->editor();
        auto* undo = tab->undoButton();
        QCOMPARE(undo->objectName(), QString("json-undo"));
        QCOMPARE(undo->toolTip(), QString("Undo only the most recent JSON edit"));
        QVERIFY(!undo->isEnabled());
        // Qt's own undo is off in this editor. Were it on, Ctrl+Z would walk a second history
        // beside the one behind the Undo Edit button, and the two could disagree about the text.
        QVERIFY(!editor->isUndoRedoEnabled());

        editor->setFocus();
        // Spaces are typed after the closing brace, where they make each text one character longer
        // and leave the JSON valid.
        editor->moveCursor(QTextCursor::End);
        std::vector<QString> before;
        for (int edit = 1; edit <= 150; ++edit) {
            before.push_back(editor->rawText());
            QTest::keyClick(editor, Qt::Key_Space);
            QVERIFY(undo->isEnabled());
        }
        // Of the 150 texts recorded, the newest 100 remain. That is why the hundred presses below
        // end on before[50], the original text with 50 spaces behind it, and not on the original
        // itself.
        QCOMPARE(tab->history().size(), std::size_t(100));
        for (int step = 0; step < 100; ++step) {
            QVERIFY(undo->isEnabled());
            QTest::mouseClick(undo, Qt::LeftButton);
        }
        QCOMPARE(editor->rawText(), before[50]);
        QCOMPARE(QString::fromStdString(store->jsonDraft()), before[50]);
        QVERIFY(!undo->isEnabled());

        // Another document: its JSON, and an empty history.
        QTest::keyClick(editor, Qt::Key_Space);
        // A step is made for ann on purpose, so that there is one which could wrongly be carried
        // over to bob.
        QVERIFY(undo->isEnabled());
        store->selectDocument(bob);
        // Bob's small document is written in the same turn as the selection, so no wait is needed.
        // The steps after this show that his history works from empty and ends at his own text.
        QCOMPARE(editor->rawText(), QString::fromStdString(ExtendedJSON::encode(bob.fields, true)));
        QVERIFY(!undo->isEnabled());
        QTest::keyClick(editor, Qt::Key_Space);
        QVERIFY(undo->isEnabled());
        QTest::mouseClick(undo, Qt::LeftButton);
        QCOMPARE(editor->rawText(), QString::fromStdString(ExtendedJSON::encode(bob.fields, true)));

        // Leaving the tab keeps the text (the store's) and empties the history.
        QTest::keyClick(editor, Qt::Key_Space);
        const QString edited = editor->rawText();
        store->setInspectorTab(InspectorTab::fields);
        // The tab's widget is made anew on the way back. The wait asks for a JSON tab that is not
        // the old one, and the pointer is fetched again afterwards because the old editor and
        // button must not be used any more.
        store->setInspectorTab(InspectorTab::json);
        QTRY_VERIFY(qobject_cast<JSONInspector*>(inspector->content()) != nullptr &&
                    qobject_cast<JSONInspector*>(inspector->content()) != tab);
        tab = qobject_cast<JSONInspector*>(inspector->content());
        QCOMPARE(tab->editor()->rawText(), edited);
        // The text lives in the store and the steps in the widget. The steps go when it goes, even
        // though the edited text is still there.
        QVERIFY(!tab->undoButton()->isEnabled());
    }

    // Whatever way another document comes into the JSON tab and back, its
    // history starts empty: "Undo Edit" and Ctrl+Z never bring another
    // document's text. Ctrl+Z and Ctrl+Shift+Z then undo and redo typing.
    void theJSONTabsUndoNeverBringsAnotherDocumentsText() {
        // Each row gives a way to leave orla's JSON and a way to return to it. The label names the
        // row in a failure.
        struct Case {
            const char* label;
            std::function<void(WorkspaceStore&)> away;
            std::function<void(WorkspaceStore&)> back;
        };
        // Leaving covers another collection, another document in the same one, and a collection
        // without documents, where no document is left to show. The last row does nothing to
        // leave: starting the demo again brings in orla afresh while her tab is still open.
        const Case cases[] = {
            {"another collection and back", [](WorkspaceStore& s) { s.openCollectionPath("projects"); },
             [](WorkspaceStore& s) { s.openCollectionPath("users"); }},
            {"another document and back", [](WorkspaceStore& s) { s.selectDocument(loadedDocument(s, "users/wren")); },
             [](WorkspaceStore& s) { s.selectDocument(loadedDocument(s, "users/orla")); }},
            {"an empty collection and back", [](WorkspaceStore& s) { s.openCollectionPath("nothing/here"); },
             [](WorkspaceStore& s) { s.openCollectionPath("users"); }},
            {"the demo again", [](WorkspaceStore&) {}, [](WorkspaceStore& s) { s.startDemo(); }},
        };
        for (const auto& [label, away, back] : cases) {
            StoreFixture fixture;
            auto store = fixture.demoStore();
            store->setInspectorTab(InspectorTab::json);
            auto inspector = shownInspector(*store);
            inspector->activateWindow();
            // Ctrl+Z is sent as a key below, and shortcuts depend on the window being active.
            QVERIFY(QTest::qWaitForWindowActive(inspector.get()));
            // The expected text is encoded from the loaded document, so the test holds whatever
            // fields the demo gives her.
            const QString orla =
                QString::fromStdString(ExtendedJSON::encode(loadedDocument(*store, "users/orla").fields, true));
            QCOMPARE(shownText(*inspector, "json-editor"), orla);
            // An edit made before leaving stays behind.
            typeAt(qobject_cast<JSONInspector*>(inspector->content())->editor(), 1, "gone");

            away(*store);
            back(*store);
            QTRY_VERIFY2(qobject_cast<JSONInspector*>(inspector->content()) != nullptr, label);
            auto* tab = qobject_cast<JSONInspector*>(inspector->content());
            auto* editor = tab->editor();
            // The word "gone" typed before leaving has to be gone from the text as well as from
            // the history. Left in the draft it would still be staged with the next press of Add
            // to Pending.
            QVERIFY2(editor->rawText() == orla, label);
            QVERIFY2(!tab->undoButton()->isEnabled(), label);
            editor->setFocus();
            // With an empty history the key must change nothing. Checking the store's draft too
            // catches an undo that reached the store without showing in the editor.
            QTest::keyClick(editor, Qt::Key_Z, Qt::ControlModifier);
            QVERIFY2(editor->rawText() == orla && store->jsonDraft() == orla.toStdString(), label);
            // Staging the unchanged text stages nothing, and says so.
            QTest::mouseClick(tab->addButton(), Qt::LeftButton);
            QVERIFY2(store->stagedChanges().empty(), label);
            QVERIFY2(store->queryStatus() == "No pending change for orla: it matches the document as loaded", label);

            // From here on the history is used for real: one insertion gives one step, which the
            // key undoes and redoes, and which the button can take back as well.
            typeAt(editor, 1, "x");
            const QString typed = editor->rawText();
            QVERIFY2(tab->undoButton()->isEnabled(), label);
            QTest::keyClick(editor, Qt::Key_Z, Qt::ControlModifier);
            QVERIFY2(editor->rawText() == orla && store->jsonDraft() == orla.toStdString(), label);
            QVERIFY2(!tab->undoButton()->isEnabled(), label);
            QTest::keyClick(editor, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
            QVERIFY2(editor->rawText() == typed && store->jsonDraft() == typed.toStdString(), label);
            QVERIFY2(tab->undoButton()->isEnabled(), label);
            // The button and the keys walk the same history.
            QTest::mouseClick(tab->undoButton(), Qt::LeftButton);
            QVERIFY2(editor->rawText() == orla, label);
            // The button's undo has to leave something for the keys to redo. Two separate
            // histories would fail at this point.
            QTest::keyClick(editor, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
            QVERIFY2(editor->rawText() == typed, label);
        }
    }

    // A draft the store writes anew from the same document (after an apply,
    // a reload) is no edit: Undo Edit stays off over the text as written,
    // and never brings back the version that was replaced. Over typed text
    // it brings that text back.
    void aReloadOfTheSameDocumentIsAnEditOnlyOverTypedText() {
        // The same reload runs once over the untouched text and once over typed text. Whether the
        // old text had been edited is the only difference between the two rounds.
        for (const bool typedFirst : {false, true}) {
            const char* label = typedFirst ? "over typed text" : "over the text as written";
            StoreFixture fixture;
            auto store = fixture.demoStore();
            store->setInspectorTab(InspectorTab::json);
            auto inspector = shownInspector(*store);
            auto* tab = qobject_cast<JSONInspector*>(inspector->content());
            QVERIFY(tab);
            auto* editor = tab->editor();
            if (typedFirst) typeAt(editor, 1, "kept");
            const QString before = editor->rawText();

            // Orla's status changes and is applied; she is inspected again
            // with what was written.
            store->setSelectedDocumentIDs({"orla"});
            // The change goes in through the bulk update and not through the JSON tab, so the tab
            // sees the new text only when the document is written anew after the apply.
            QVERIFY(store->stageBulkUpdate("status", FirestoreValue::string("away")));
            app::testing::await(store->applyStagedChanges());
            QCOMPARE(store->queryStatus(), std::string("Applied 1 change"));
            const QString written =
                QString::fromStdString(ExtendedJSON::encode(loadedDocument(*store, "users/orla").fields, true));
            QTRY_VERIFY2(editor->rawText() == written, label);
            // Makes sure that the reload brought a different text, as the checks after it would
            // say little about an unchanged one.
            QVERIFY2(written.contains("away"), label);

            // In the untyped round the replaced text was just an older version of the document, so
            // Undo stays off and Ctrl+Z leaves the written text. In the typed round the one step
            // holds the text with "kept", and Ctrl+Z returns it.
            QVERIFY2(tab->undoButton()->isEnabled() == typedFirst, label);
            editor->setFocus();
            QTest::keyClick(editor, Qt::Key_Z, Qt::ControlModifier);
            QVERIFY2(editor->rawText() == (typedFirst ? before : written), label);
        }
    }

    void anInvalidDraftShowsTheErrorUntilTheNextChange() {
        StoreFixture fixture;
        auto store = showing(fixture, {document("users/ann", {{"n", FirestoreValue::integer(1)}})});
        store->setInspectorTab(InspectorTab::json);
        auto inspector = shownInspector(*store);
        auto* tab = qobject_cast<JSONInspector*>(inspector->content());
        auto* editor = tab->editor();
        auto* error = find<ui::ReadableErrorLabel>(*tab, "json-error");
        struct Case {
            const char* label;
            QString typed;
            const char* prefix;
        };
        // Both texts are put in front of "{". The first is plain text where JSON must begin. The
        // second is half of a surrogate pair, which a QString can hold but UTF-8 cannot, and it
        // gets a message of its own.
        const Case cases[] = {
            {"not JSON", "oops", "Invalid JSON: "},
            {"an unpaired surrogate", QString(QChar(0xD800)), "Invalid JSON: The text holds characters"},
        };
        for (const auto& c : cases) {
            typeAt(editor, 0, c.typed);
            const QString typed = editor->rawText();
            // Copied before the press, to show that a refused draft is not recorded as a step and
            // does not cost one.
            const auto history = tab->history().entries();
            QTest::mouseClick(tab->addButton(), Qt::LeftButton);
            QVERIFY2(error->isVisible(), c.label);
            QVERIFY2(error->message().startsWith(c.prefix), c.label);
            QVERIFY2(store->stagedChanges().empty(), c.label);
            QCOMPARE(editor->rawText(), typed);
            QVERIFY2(tab->history().entries() == history, c.label);
            // Any change of the draft removes the line: an undo step, or
            // taking the typed characters out again.
            if (tab->undoButton()->isEnabled()) {
                QTest::mouseClick(tab->undoButton(), Qt::LeftButton);
            } else {
                // The way out when there is no step to undo: the first characters, as many as were
                // typed, are selected from position 0 with the anchor kept and then removed.
                QTextCursor cursor = editor->textCursor();
                cursor.setPosition(0);
                cursor.setPosition(static_cast<int>(c.typed.size()), QTextCursor::KeepAnchor);
                cursor.removeSelectedText();
            }
            // The error describes the draft it was raised for. Once the draft has changed it could
            // be wrong, so it has to go without another press of the button.
            QVERIFY2(!error->isVisible(), c.label);
        }
        // Each round ends by removing what it typed, so the second case did not build on the first
        // and the text is the document's own again.
        QCOMPARE(editor->rawText(), QString::fromStdString(ExtendedJSON::encode(store->selectedDocument()->fields, true)));
    }

    void aDocumentThatCannotBeShownAsJSONIsNeverStagedAsEmpty() {
        StoreFixture fixture;
        // The document has an ordinary field beside the NaN. A staged "{}" would drop both of
        // them, so "y" stands for the data that must not be lost.
        const auto broken = document("users/nan", {{"x", FirestoreValue::doubleValue(std::nan(""))},
                                                   {"y", FirestoreValue::integer(1)}});
        auto store = showing(fixture, {document("users/ok", {{"a", FirestoreValue::integer(1)}}), broken});
        store->setInspectorTab(InspectorTab::json);
        auto inspector = shownInspector(*store);
        // The switch comes from a document whose text was fine, so the editor must give up that
        // text as well. Left in place, it could be staged for the wrong document.
        store->selectDocument(broken);
        auto* error = find<ui::ReadableErrorLabel>(*inspector->content(), "json-error");
        // "{}" is only what the editor shows when the fields cannot be written. It parses as valid
        // JSON, so the refusal below cannot come from a parse error; the store has to remember
        // that this text does not describe the document.
        QCOMPARE(shownText(*inspector, "json-editor"), QString("{}"));
        QVERIFY(error->isVisible());
        QVERIFY(error->message().startsWith("This document cannot be shown as JSON: "));
        QTest::mouseClick(find<QPushButton>(*inspector->content(), "json-add-to-pending"), Qt::LeftButton);
        QVERIFY(store->stagedChanges().empty());
        // The press must not replace the reason with another message, or clear it, because the
        // document still cannot be shown.
        QVERIFY(error->message().startsWith("This document cannot be shown as JSON: "));

        // The JSON tab shown afresh on such a document says so too.
        store->setInspectorTab(InspectorTab::fields);
        store->setInspectorTab(InspectorTab::json);
        QTRY_VERIFY(qobject_cast<JSONInspector*>(inspector->content()) != nullptr);
        QVERIFY(find<ui::ReadableErrorLabel>(*inspector->content(), "json-error")->message().startsWith("This document cannot"));
    }

    void aNoBreakSpaceSurvivesBothEditors() {
        StoreFixture fixture;
        const std::string spaced = "a" + kNoBreak.toStdString() + "b";
        const auto ann = document("users/ann", {{"name", text(spaced)}, {"score", FirestoreValue::integer(100)}});
        auto store = showing(fixture, {ann});
        store->setInspectorTab(InspectorTab::json);
        auto inspector = shownInspector(*store);

        // An edit elsewhere in the JSON text, then Add to Pending.
        auto* json = find<ui::PlainTextEditor>(*inspector->content(), "json-editor");
        QVERIFY(json->rawText().contains(kNoBreak));
        // Typing 7 in front of 100 gives 7100. The edit is away from the name, so a changed space
        // could only come from reading the whole text back out of the editor.
        typeAt(json, json->rawText().indexOf("100"), "7");
        QTest::mouseClick(find<QPushButton>(*inspector->content(), "json-add-to-pending"), Qt::LeftButton);
        QCOMPARE(store->stagedChanges().size(), std::size_t(1));
        // Copied out because the second save below replaces the pending change.
        const auto after = *store->stagedChanges().front().after;
        QCOMPARE(*after.fields.get("name"), text(spaced));
        QCOMPARE(*after.fields.get("score"), FirestoreValue::integer(7100));
        QVERIFY(json->rawText().contains(kNoBreak));

        // The field editor: an edit after the space keeps it.
        store->setInspectorTab(InspectorTab::fields);
        store->beginEditingField("name");
        QTRY_VERIFY(qobject_cast<FieldEditorView*>(inspector->content()) != nullptr);
        auto* editor = find<ui::PlainTextEditor>(*inspector->content(), "field-editor-text");
        QVERIFY(editor->rawText().contains(kNoBreak));
        // The "c" goes in between the no-break space and the "b", right beside the character that
        // has to survive, and the value becomes "a", the space, "cb".
        typeAt(editor, editor->rawText().indexOf("b\""), "c");
        QTest::mouseClick(find<QPushButton>(*inspector->content(), "field-editor-save"), Qt::LeftButton);
        // The field's save joins the change already pending for ann. There is still one change,
        // and the 7100 from the JSON tab is in it together with the new name.
        QCOMPARE(store->stagedChanges().size(), std::size_t(1));
        const auto edited = *store->stagedChanges().front().after;
        QCOMPARE(*edited.fields.get("name"), text("a" + kNoBreak.toStdString() + "cb"));
        QCOMPARE(*edited.fields.get("score"), FirestoreValue::integer(7100));
    }

    // A value in the Fields tab wraps between words where its row has any,
    // inside a word only when the word is longer than the row, and breaks
    // its line at a line feed and at a paragraph separator, as the
    // difference rows do.
    void fieldValuesWrapBetweenWords() {
        QFont font("DejaVu Sans Mono");
        font.setPointSizeF(9);
        // In a monospaced font a row this wide has room for the given number of characters and not
        // for one more. The sum is rounded up and one pixel is added, so that a fraction of a
        // pixel cannot push the last character out.
        const auto charactersWide = [metrics = QFontMetricsF(font)](int characters) {
            return int(std::ceil(metrics.horizontalAdvance(QString(characters, QChar('W'))))) + 1;
        };
        struct Case {
            const char* label;
            QString text;
            int characters;
            QStringList rows;
        };
        // At 12 characters "daily exercises" breaks after the space, which stays at the end of the
        // first row. At 6 characters "exercises" has no space to break at and is split into
        // "exerci" and "ses". The last two have room to spare, so their break comes from the
        // character alone.
        const std::vector<Case> cases = {
            {"fits", "daily exercises", 15, {"daily exercises"}},
            {"wraps between words", "daily exercises", 12, {"daily ", "exercises"}},
            {"a word longer than a row breaks inside", "exercises", 6, {"exerci", "ses"}},
            {"a line feed", "first\nsecond", 20, {"first", "second"}},
            {"a paragraph separator", QString::fromUtf16(u"first\u2029second"), 20, {"first", "second"}},
        };
        for (const auto& c : cases) {
            const QStringList rows = ui::wrappedDataRows(c.text, font, charactersWide(c.characters));
            QVERIFY2(rows == c.rows, qPrintable(QString(c.label) + ": " + rows.join(" | ")));
            // The height has to be the number of rows times the height of a single one. A height
            // that disagreed with the rows would cut off the last line or leave a gap below it.
            QCOMPARE(ui::wrappedDataHeight(c.text, font, charactersWide(c.characters)),
                     int(c.rows.size()) * ui::wrappedDataHeight("x", font, charactersWide(c.characters)));
        }
    }

    // The find bar over a long text in the JSON tab: whole and beside the
    // editor's vertical scroll bar, at the inspector's narrowest and widest,
    // with the replacement row and with the longest count texts.
    void theFindBarStandsBesideTheScrollBar() {
        StoreFixture fixture;
        std::vector<FieldMap::Entry> entries;
        // 300 fields give far more lines than fit in 700 pixels, so the vertical scroll bar has to
        // be there.
        for (int i = 0; i < 300; ++i) entries.emplace_back("field" + std::to_string(i), text("value"));
        auto store = showing(fixture, {document("users/long", FieldMap::fromEntries(std::move(entries)))});
        store->setInspectorTab(InspectorTab::json);
        auto inspector = shownInspector(*store);
        auto* editor = qobject_cast<ui::JSONTextEditor*>(qobject_cast<JSONInspector*>(inspector->content())->editor());
        QVERIFY(editor);
        QTRY_VERIFY(editor->rawText().contains("field299"));
        editor->setFocus();
        // Ctrl+H opens the bar together with its replacement row, the larger of its forms.
        QTest::keyClick(editor, Qt::Key_H, Qt::ControlModifier);
        QVERIFY(editor->isFindBarVisible());
        auto* bar = editor->findChild<QWidget*>("json-find-bar");
        QVERIFY(bar);
        for (const int width : {WorkspaceWindow::inspectorMinimumWidth, WorkspaceWindow::inspectorMaximumWidth}) {
            inspector->resize(width, 700);
            // One text is found in each of the 300 fields and the other not at all, which gives
            // two quite different count texts to make room for. Inside this loop the name find is
            // the text and hides the helper function.
            for (const QString& find : {QString("value"), QString("nothing here")}) {
                editor->setFindText(find);
                // The text is scrolled to its middle, so the bar is measured away from both ends.
                // The short wait after it lets the layout settle following the resize and the new
                // count.
                editor->verticalScrollBar()->setValue(editor->verticalScrollBar()->maximum() / 2);
                QTest::qWait(20);
                const QString label = QString("%1 px, %2").arg(width).arg(editor->findCountText());
                QWidget* scrollBar = editor->verticalScrollBar();
                QVERIFY2(scrollBar->isVisible(), qPrintable(label));
                // The bar and the scroll bar have different parents, so both rectangles are
                // brought into the editor's coordinates before they are compared.
                const QRect barRect(bar->mapTo(editor, QPoint(0, 0)), bar->size());
                const QRect scrollRect(scrollBar->mapTo(editor, QPoint(0, 0)), scrollBar->size());
                QVERIFY2(!barRect.intersects(scrollRect), qPrintable(label));
                // QRect::right() is the last pixel inside the rectangle, so adding one gives the
                // first pixel beside it. The two bars must touch, without a gap and without an
                // overlap.
                QVERIFY2(barRect.right() + 1 == scrollRect.left(), qPrintable(label));
                // Every part of the bar is whole inside it: the buttons and
                // the count as wide as their texts ask.
                for (QWidget* part : bar->findChildren<QWidget*>()) {
                    // Hidden parts take no room, and children without a name or with a "qt_" name
                    // are not among the parts the test names; Qt uses that prefix for widgets of
                    // its own.
                    if (!part->isVisible() || part->objectName().isEmpty() || part->objectName().startsWith("qt_")) {
                        continue;
                    }
                    const QRect partRect(part->mapTo(bar, QPoint(0, 0)), part->size());
                    // A part with a fixed maximum may ask for more than it can ever get, so the
                    // need is capped at that maximum.
                    const int needed = std::min(part->minimumSizeHint().width(), part->maximumWidth());
                    const QString name = label + ", " + part->objectName() +
                                         QString(": %1 wide of %2 needed").arg(part->width()).arg(needed);
                    QVERIFY2(bar->rect().contains(partRect), qPrintable(name));
                    // Only buttons and labels must be as wide as their text. Other parts, such as
                    // the text fields, can be narrower, as long as they lie wholly inside the bar.
                    if (qobject_cast<QPushButton*>(part) || qobject_cast<QLabel*>(part)) {
                        QVERIFY2(part->width() >= needed, qPrintable(name));
                    }
                }
            }
        }
    }

    // A stored string holding a character that Qt's text document turns into
    // a line break (or shows as one) comes into the JSON tab and the field
    // editor as its escape, on one line; an edit there stages, and the value
    // comes back unchanged after the change is applied (in the field editor,
    // with only what was typed into it).
    void everyCharacterAValueHoldsSurvivesAnEdit_data() {
        QTest::addColumn<QString>("character");
        QTest::addColumn<QString>("escape");
        // The second column is the escape as it is read in the text: a backslash, a "u" and four
        // digits, or the short form for CR. CR LF becomes two escapes, which shows that the pair
        // is not merged into one line break.
        QTest::newRow("U+2028") << QString(QChar(0x2028)) << QString("\\u2028");
        QTest::newRow("U+2029") << QString(QChar(0x2029)) << QString("\\u2029");
        QTest::newRow("U+FDD0") << QString(QChar(0xFDD0)) << QString("\\ufdd0");
        QTest::newRow("U+FDD1") << QString(QChar(0xFDD1)) << QString("\\ufdd1");
        QTest::newRow("CR") << QString("\r") << QString("\\r");
        QTest::newRow("CR LF") << QString("\r\n") << QString("\\r\\n");
    }
    void everyCharacterAValueHoldsSurvivesAnEdit() {
        QFETCH(QString, character);
        QFETCH(QString, escape);
        const std::string note = "first" + character.toStdString() + "second";
        StoreFixture fixture;
        auto store = fixture.demoStore();
        store->setSelectedDocumentIDs({"orla"});
        // The value has to be part of the stored document before the editors see it, so it is
        // staged and applied first, and the document is then taken again from the loaded ones. An
        // older copy would lack the field.
        QVERIFY(store->stageBulkUpdate("note", text(note)));
        app::testing::await(store->applyStagedChanges());
        QCOMPARE(*loadedDocument(*store, "users/orla").fields.get("note"), text(note));
        store->selectDocument(loadedDocument(*store, "users/orla"));
        store->setInspectorTab(InspectorTab::json);
        auto inspector = shownInspector(*store);

        // The JSON tab: a field typed in after "{", then "Add to Pending".
        auto* tab = qobject_cast<JSONInspector*>(inspector->content());
        QVERIFY(tab);
        auto* editor = tab->editor();
        QTRY_VERIFY(editor->rawText().contains("\"first" + escape + "second\""));
        // The raw character must not be in the editor at all. Qt's document would read it back as
        // something else, and the value would change without an edit to it.
        QVERIFY(!editor->rawText().contains(character));
        editor->setFocus();
        QTextCursor cursor = editor->textCursor();
        cursor.setPosition(1);
        editor->setTextCursor(cursor);
        // The typed piece ends with a comma, because the first of the old fields follows it;
        // without the comma the draft would not parse.
        QTest::keyClicks(editor, " \"seen\": true,");
        QTest::mouseClick(find<QPushButton>(*inspector->content(), "json-add-to-pending"), Qt::LeftButton);
        QCOMPARE(store->jsonError(), std::optional<std::string>());
        QCOMPARE(store->stagedChanges().size(), std::size_t(1));
        // Checked while the change is pending and again after it is applied, so a failure shows
        // whether reading the draft or writing the document altered the value.
        QCOMPARE(*store->stagedChanges().front().after->fields.get("note"), text(note));
        app::testing::await(store->applyStagedChanges());
        QCOMPARE(store->stagedChanges().size(), std::size_t(0));
        QCOMPARE(*loadedDocument(*store, "users/orla").fields.get("note"), text(note));
        QCOMPARE(*loadedDocument(*store, "users/orla").fields.get("seen"), FirestoreValue::boolean(true));

        // The field editor: a space typed after "{" and "!" after the value's
        // last word, then "Save Field".
        store->selectDocument(loadedDocument(*store, "users/orla"));
        store->beginEditingField("note");
        QTRY_VERIFY(qobject_cast<FieldEditorView*>(inspector->content()) != nullptr);
        auto* field = find<ui::PlainTextEditor>(*inspector->content(), "field-editor-text");
        QCOMPARE(field->rawText(), "{\n  \"value\": \"first" + escape + "second\"\n}");
        field->setFocus();
        // The variable is used again for the field editor. It has to be fetched anew, since a
        // cursor belongs to the document it was taken from.
        cursor = field->textCursor();
        cursor.setPosition(1);
        field->setTextCursor(cursor);
        QTest::keyClick(field, Qt::Key_Space);
        // The search runs after the space was typed, so the shift by one is already in it. Six is
        // the length of "second", which puts "!" before the closing quote.
        cursor.setPosition(int(field->rawText().indexOf("second") + 6));
        field->setTextCursor(cursor);
        QTest::keyClicks(field, "!");
        QTest::mouseClick(find<QPushButton>(*inspector->content(), "field-editor-save"), Qt::LeftButton);
        QCOMPARE(store->editingFieldError(), std::optional<std::string>());
        QCOMPARE(store->stagedChanges().size(), std::size_t(1));
        QCOMPARE(*store->stagedChanges().front().after->fields.get("note"), text(note + "!"));
        app::testing::await(store->applyStagedChanges());
        QCOMPARE(*loadedDocument(*store, "users/orla").fields.get("note"), text(note + "!"));
    }

    // A character that Qt's own insertion makes a line feed of (U+2029) or
    // leaves out (U+FDD0, U+FDD1), typed into the JSON tab or the field
    // editor by a key or committed by an input method, is staged as typed;
    // the JSON text written of the staged document holds its escape.
    void typedCharactersAreStagedAsTyped_data() {
        QTest::addColumn<QString>("character");
        QTest::addColumn<QString>("escape");
        QTest::addColumn<bool>("committed");
        // These are the three characters that reach the document only if the editor handles the
        // insertion itself.
        const std::pair<const char*, char16_t> characters[] = {
            {"U+2029", 0x2029}, {"U+FDD0", 0xFDD0}, {"U+FDD1", 0xFDD1}};
        for (const auto& [name, unit] : characters) {
            const QString escape = QString("\\u%1").arg(int(unit), 4, 16, QChar('0'));
            QTest::newRow(qPrintable(QString("%1, key").arg(name))) << QString(QChar(unit)) << escape << false;
            QTest::newRow(qPrintable(QString("%1, input method").arg(name))) << QString(QChar(unit)) << escape << true;
        }
    }
    void typedCharactersAreStagedAsTyped() {
        QFETCH(QString, character);
        QFETCH(QString, escape);
        QFETCH(bool, committed);
        // Types the text before, the character, and the text after it, without moving the cursor
        // in between. A character that was left out or doubled therefore shows up between its two
        // neighbours.
        const auto type = [&](ui::PlainTextEditor* editor, int position, const QString& before, const QString& after) {
            QTextCursor cursor = editor->textCursor();
            cursor.setPosition(position);
            editor->setTextCursor(cursor);
            QTest::keyClicks(editor, before);
            if (committed) {
                // A commit event carries finished text from an input method and does not pass
                // through the key handling, so it needs its own row.
                QInputMethodEvent commit;
                commit.setCommitString(character);
                QApplication::sendEvent(editor, &commit);
            } else {
                // There is no key code for these characters. The event says Key_unknown and brings
                // the character as its text, which is what the editor has to go by.
                QTest::sendKeyEvent(QTest::Click, editor, Qt::Key_unknown, character, Qt::NoModifier);
            }
            QTest::keyClicks(editor, after);
        };
        StoreFixture fixture;
        auto store = fixture.demoStore();
        const FirestoreDocument orla = loadedDocument(*store, "users/orla");
        store->selectDocument(orla);
        store->setInspectorTab(InspectorTab::json);
        auto inspector = shownInspector(*store);

        // The JSON tab: a field typed in after "{", then "Add to Pending".
        auto* tab = qobject_cast<JSONInspector*>(inspector->content());
        QVERIFY(tab);
        auto* editor = tab->editor();
        QTRY_VERIFY(editor->rawText().startsWith("{"));
        editor->setFocus();
        type(editor, 1, " \"k\": \"x", "y\",");
        // The draft holds the character itself, as typed. The escape comes in only when the staged
        // fields are written out again, which the lines below check.
        QVERIFY(QString::fromStdString(store->jsonDraft()).startsWith("{ \"k\": \"x" + character + "y\","));
        QTest::mouseClick(tab->addButton(), Qt::LeftButton);
        QCOMPARE(store->jsonError(), std::optional<std::string>());
        QCOMPARE(store->stagedChanges().size(), std::size_t(1));
        // A copy, as the field editor's save below changes the pending change and "k" is compared
        // with this afterwards.
        const FieldMap staged = store->stagedChanges().front().after->fields;
        QCOMPARE(*staged.get("k"), text("x" + character.toStdString() + "y"));
        const QString written = QString::fromStdString(ExtendedJSON::encode(staged, true));
        QVERIFY2(written.contains("\"x" + escape + "y\""), qPrintable(written.left(200)));
        QVERIFY(!written.contains(character));

        // The field editor: typed in front of the value's text.
        store->beginEditingField("name");
        QTRY_VERIFY(qobject_cast<FieldEditorView*>(inspector->content()) != nullptr);
        auto* field = find<ui::PlainTextEditor>(*inspector->content(), "field-editor-text");
        field->setFocus();
        // Ten is the length of the searched text from the quote before "value" to the quote that
        // opens the string, so the typing begins right in front of the first letter of the name.
        type(field, int(field->rawText().indexOf("\"value\": \"") + 10), "<", ">");
        QTest::mouseClick(find<QPushButton>(*inspector->content(), "field-editor-save"), Qt::LeftButton);
        QCOMPARE(store->editingFieldError(), std::optional<std::string>());
        QCOMPARE(*store->stagedChanges().front().after->fields.get("name"),
                 text("<" + character.toStdString() + ">" + *orla.fields.get("name")->asString()));
        // The second save went into the same pending change. The field typed in the JSON tab must
        // still be there, character included.
        QCOMPARE(*store->stagedChanges().front().after->fields.get("k"), *staged.get("k"));
    }

    // One press of "Undo Edit" while a Replace All builds the new text of a
    // large document: Undo is unavailable until the new text is in, and
    // then the text is
    // replaced with the edit before it kept; the next Undo takes back the
    // replacement alone.
    void undoWhileReplaceAllBuildsItsTextWaitsForIt() {
        StoreFixture fixture;
        std::vector<FieldMap::Entry> entries;
        // 12,000 fields make a text of more than 200,000 characters, long enough for the editor to
        // put a new text in over several turns of the event loop.
        for (int i = 0; i < 12'000; ++i) {
            entries.emplace_back("field" + std::to_string(i), text("value " + std::to_string(i)));
        }
        auto store = showing(fixture, {document("users/large", FieldMap::fromEntries(std::move(entries)))});
        store->setInspectorTab(InspectorTab::json);
        auto inspector = shownInspector(*store);
        auto* tab = qobject_cast<JSONInspector*>(inspector->content());
        QVERIFY(tab);
        auto* editor = qobject_cast<ui::JSONTextEditor*>(tab->editor());
        QVERIFY(editor);
        // The first text is itself loaded in the background. Typing before it is complete would
        // not test what is meant here.
        QTRY_VERIFY(!editor->isLoadingText() && editor->rawText().size() > 200'000);
        const QString original = editor->rawText();

        editor->setFocus();
        QTRY_VERIFY(editor->hasFocus());
        QTextCursor cursor = editor->textCursor();
        cursor.setPosition(1);
        editor->setTextCursor(cursor);
        // A real edit is made first, so that there is an earlier step which the replacement must
        // leave in place.
        QTest::keyClicks(editor, " \"typed\": 1,");
        const QString edited = QString(original).insert(1, " \"typed\": 1,");
        QCOMPARE(QString::fromStdString(store->jsonDraft()), edited);
        QVERIFY(tab->undoButton()->isEnabled());

        // Set up after the first text is in, so the count of one at the end belongs to the
        // replacement alone.
        QSignalSpy loaded(editor, &ui::PlainTextEditor::textLoaded);
        editor->showReplaceBar();
        editor->setFindText("value ");
        editor->replaceField()->setText("v");
        // The searched text ends with a space and occurs once in each field's value, so the number
        // returned equals the number of fields.
        QCOMPARE(editor->replaceAll(), 12'000);
        // Each turn of the event loop until the new text is in: Undo Edit
        // and Add to Pending are disabled, and pressing them or Ctrl+Z in
        // the editor changes nothing (typing waits for the new text:
        // JSONTextEditorTests).
        int turns = 0;
        // One pass for each turn of the event loop. Besides the disabled state the buttons are
        // really clicked and Ctrl+Z really sent, and each time the draft and the shown text must
        // be the ones from before the replacement.
        while (editor->isLoadingText()) {
            ++turns;
            QVERIFY(!tab->undoButton()->isEnabled());
            QVERIFY(!tab->addButton()->isEnabled());
            QTest::mouseClick(tab->undoButton(), Qt::LeftButton);
            QTest::mouseClick(tab->addButton(), Qt::LeftButton);
            QVERIFY(store->stagedChanges().empty());
            QTest::keyClick(editor, Qt::Key_Z, Qt::ControlModifier);
            QCOMPARE(QString::fromStdString(store->jsonDraft()), edited);
            QCOMPARE(editor->rawText(), edited);
            // The new text advances only when events are processed, so without this call the loop
            // would not end. The limit after it turns a text that does not arrive into a failure.
            QCoreApplication::processEvents();
            QVERIFY(turns < 100'000);
        }
        // At least two passes show that the checks inside the loop ran while the text was on its
        // way. Had the replacement finished at once, the loop would have proved nothing.
        QVERIFY(turns > 1);
        QCOMPARE(loaded.count(), 1);
        const QString replaced = QString(edited).replace("value ", "v");
        QCOMPARE(editor->rawText(), replaced);
        QCOMPARE(QString::fromStdString(store->jsonDraft()), replaced);

        // Undo is there again: one press takes back the replacement, and the
        // edit before it stays.
        QVERIFY(tab->undoButton()->isEnabled());
        QVERIFY(tab->addButton()->isEnabled());
        QTest::mouseClick(tab->undoButton(), Qt::LeftButton);
        // The draft goes back in the turn of the press, while the editor loads the large text step
        // by step, so only the editor is waited for. What remains is the text with "typed" in it,
        // and not the original.
        QCOMPARE(QString::fromStdString(store->jsonDraft()), edited);
        QTRY_COMPARE(editor->rawText(), edited);
    }

    // "Undo Edit" of a draft larger than a MiB: the editor decodes it in
    // steps, Undo and Add to Pending disabled meanwhile, then shows it whole.
    void undoOfALargeDraftDecodesItInSteps() {
        StoreFixture fixture;
        auto store = showing(fixture, {document("users/large", FieldMap{})});
        store->setInspectorTab(InspectorTab::json);
        auto inspector = shownInspector(*store);
        auto* tab = qobject_cast<JSONInspector*>(inspector->content());
        QVERIFY(tab);
        auto* editor = qobject_cast<ui::JSONTextEditor*>(tab->editor());
        QVERIFY(editor);
        std::string line = "{";
        // Builds one long line of at least three decoding steps. The two-byte letters make the
        // number of bytes differ from the number of characters, so a step that ended inside a
        // letter would spoil the text. The comma is left out before the first key only.
        for (int i = 0; line.size() < 3 * ui::PlainTextEditor::decodeStepBytes; ++i) {
            line += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":\"\xc3\xa9t\xc3\xa9 " + std::to_string(i) + "\"";
        }
        line += "}";
        // The text is given to the store directly, since the document itself is empty. The wait
        // allows 20 seconds because a text of this size is decoded and laid out in pieces.
        store->setJsonDraft(line);
        QTRY_VERIFY_WITH_TIMEOUT(!editor->isLoadingText() && editor->rawText() == QString::fromStdString(line), 20'000);
        editor->setFocus();
        QTRY_VERIFY(editor->hasFocus());
        editor->moveCursor(QTextCursor::Start);
        QTest::keyClicks(editor, " ");
        // A space in front of "{" is the smallest edit and leaves the JSON valid. It also makes
        // the two texts differ by exactly one character, which is used below.
        QCOMPARE(store->jsonDraft(), " " + line);
        QVERIFY(tab->undoButton()->isEnabled());

        QTest::mouseClick(tab->undoButton(), Qt::LeftButton);
        QCOMPARE(store->jsonDraft(), line);
        // Not decoded in the turn of the press: the text shown stays.
        QVERIFY(editor->isLoadingText());
        // The editor still shows the text with the space, one character longer than the draft that
        // is being decoded. The sizes are compared as QStrings, since the std::string counts
        // bytes.
        QCOMPARE(editor->rawText().size(), qsizetype(QString::fromStdString(line).size() + 1));
        // Both buttons act on the text shown, which for the moment is not the store's draft, so
        // they wait until the two agree again.
        QVERIFY(!tab->undoButton()->isEnabled());
        QVERIFY(!tab->addButton()->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(!editor->isLoadingText(), 20'000);
        QCOMPARE(editor->rawText(), QString::fromStdString(line));
        QCOMPARE(store->jsonDraft(), line);
        QVERIFY(tab->addButton()->isEnabled());
    }

    // Replace All over many matches in the JSON tab of a large document: the
    // new text reaches the store's draft as one change, and one press of
    // "Undo Edit" takes it back.
    void replaceAllInALargeDocumentIsOneUndoEdit() {
        StoreFixture fixture;
        std::vector<FieldMap::Entry> entries;
        for (int i = 0; i < 12'000; ++i) {
            entries.emplace_back("field" + std::to_string(i), text("value " + std::to_string(i)));
        }
        const auto large = document("users/large", FieldMap::fromEntries(std::move(entries)));
        auto store = showing(fixture, {large});
        store->setInspectorTab(InspectorTab::json);
        auto inspector = shownInspector(*store);
        auto* tab = qobject_cast<JSONInspector*>(inspector->content());
        QVERIFY(tab);
        auto* editor = tab->editor();
        QTRY_VERIFY(!editor->isLoadingText() && editor->rawText().size() > 200'000);
        const QString original = editor->rawText();
        // Confirms that the text is of the size that is loaded in the background. Should the limit
        // be raised one day, this line fails first and tells why.
        QVERIFY(ui::PlainTextEditor::loadsInBackground(original));

        auto* finding = qobject_cast<ui::JSONTextEditor*>(editor);
        QVERIFY(finding);
        QSignalSpy loaded(editor, &ui::PlainTextEditor::textLoaded);
        finding->showReplaceBar();
        finding->setFindText("value ");
        finding->replaceField()->setText("v");
        QCOMPARE(finding->replaceAll(), 12'000);
        // The signal says that the new text is in the editor. Only then can the text, the draft
        // and the history be compared.
        QVERIFY(loaded.wait(10'000));
        const QString replaced = QString(original).replace("value ", "v");
        QCOMPARE(editor->rawText(), replaced);
        QCOMPARE(QString::fromStdString(store->jsonDraft()), replaced);
        // 12,000 replacements are one step. Recorded one by one they would also overflow the 100
        // steps that are kept, and the original could not be reached again.
        QCOMPARE(tab->history().size(), std::size_t(1));
        QTest::mouseClick(tab->undoButton(), Qt::LeftButton);
        QCOMPARE(QString::fromStdString(store->jsonDraft()), original);
        QTRY_COMPARE(editor->rawText(), original);
        // No further step is left: loading the original text back into the editor did not count as
        // an edit.
        QVERIFY(!tab->undoButton()->isEnabled());
    }

    // --- Diff tab ------------------------------------------------------------------------

    void aValueThatDoesNotFitEndsWithAnEllipsis() {
        QFont font("DejaVu Sans Mono");
        font.setPointSizeF(9);
        // The width of so many characters of the font, and less than one more.
        const auto charactersWide = [metrics = QFontMetricsF(font)](int characters) {
            return int(std::ceil(metrics.horizontalAdvance(QString(characters, QChar('W'))))) + 1;
        };
        const QString ellipsis(QChar(0x2026));
        const QString longValue = QString(5000, QChar('x'));
        struct Case {
            const char* label;
            QString text;
            int characters;  // the width, in characters of the font
            int lines;
            QStringList shown;
        };
        // The ellipsis takes a place of its own: at 11 characters "Wren Castellane" becomes ten
        // characters and "…". At 13, "to the north " fits exactly with its trailing space. A line
        // break with only one line allowed ends in "…" although the row has room, because there is
        // more to come. An empty value still gives one empty line and not none.
        const std::vector<Case> cases = {
            {"fits", "Wren Castle", 11, 1, {"Wren Castle"}},
            {"one line too short", "Wren Castellane", 11, 1, {"Wren Caste" + ellipsis}},
            {"wraps between words", "Wren Castellane", 11, 2, {"Wren ", "Castellane"}},
            {"wraps at the last space that fits", "to the north gate", 13, 2, {"to the north ", "gate"}},
            {"a word longer than a line breaks inside", "Castellane", 7, 2, {"Castell", "ane"}},
            {"cut after the second", "Wren Castellane", 7, 2, {"Wren ", "Castel" + ellipsis}},
            {"a line break", "first\nsecond", 20, 2, {"first", "second"}},
            {"a line break in one line", "first\nsecond", 20, 1, {"first" + ellipsis}},
            {"a paragraph separator", QString::fromUtf16(u"first\u2029second"), 20, 2, {"first", "second"}},
            {"empty", "", 5, 2, {""}},
            {"very long", longValue, 10, 2, {QString(10, QChar('x')), QString(9, QChar('x')) + ellipsis}},
        };
        for (const auto& c : cases) {
            // The function gets the width in pixels and the number of lines allowed, so the same
            // text can come out whole, wrapped or cut.
            const QStringList shown = diffValueLines(c.text, font, charactersWide(c.characters), c.lines);
            QVERIFY2(shown == c.shown, qPrintable(QString(c.label) + ": " + shown.join(" | ")));
        }
    }

    void theDiffTabFitsItsRowsToTheWidthTheyAreDrawnIn() {
        StoreFixture fixture;
        const auto wren = document("users/wren", {{"name", text("Wren Castellane")}});
        auto store = showing(fixture, {wren});
        store->setInspectorTab(InspectorTab::diff);
        auto inspector = shownInspector(*store);
        store->setSelectedDocumentIDs({"wren"});
        store->stageBulkUpdate("name", text("Wren Castle"));
        // Long enough not to fit in two lines even at the widest size below, while the two names
        // are short. Between them the rows cover values that fit and values that are cut.
        const std::string motto = "Keeper of the northern reaches, warden of the long winter roads and the bridges";
        store->setSelectedDocumentIDs({"wren"});
        store->stageBulkUpdate("motto", text(motto));
        auto* list = inspector->findChild<QTreeView*>("inspector-diff-list");
        QVERIFY(list && list->isVisible());

        // The width goes down and then up again, so that rows which kept a wrapping from an
        // earlier width would be found out in both directions.
        for (const int width : {360, 300, 420}) {
            inspector->resize(width, 700);
            QTest::qWait(20);
            QCOMPARE(list->model()->rowCount(), 2);
            for (int row = 0; row < 2; ++row) {
                const QModelIndex index = list->model()->index(row, 0);
                // The option is filled by hand with the rectangle, the widget and the font of the
                // list, so that the delegate works out the lines for the width in which the row is
                // really drawn.
                QStyleOptionViewItem option;
                option.rect = list->visualRect(index);
                option.widget = list;
                option.font = list->font();
                const auto shown = ChangeDiffRowDelegate::shownValues(option, index);
                const QString label = QString("%1 px, %2").arg(width).arg(index.data(diffrole::Path).toString());
                for (const auto& [lines, value] : {std::pair{shown.before, index.data(diffrole::Before).toString()},
                                                   std::pair{shown.after, index.data(diffrole::After).toString()}}) {
                    // A value that needs a second line is given one; one
                    // that still does not fit ends with "…", never cut off.
                    QVERIFY2(lines == QStringList{value} || lines.size() == 2,
                             qPrintable(label + ": " + lines.join(" | ")));
                    // Wrapped lines keep the space at their end, so joining them without a
                    // separator gives the value back. If it was cut, the joined text without its
                    // last character, the ellipsis, must be a beginning of the value.
                    const QString joined = lines.join("");
                    QVERIFY2(joined == value || (joined.endsWith(QChar(0x2026)) && value.startsWith(joined.chopped(1))),
                             qPrintable(label + ": " + lines.join(" | ")));
                }
                // The whole values stay in the tooltip and the accessible text.
                QVERIFY(index.data(Qt::AccessibleTextRole).toString().contains(index.data(diffrole::After).toString()));
                QVERIFY(index.data(Qt::ToolTipRole).toString().contains(index.data(diffrole::Before).toString()));
            }
        }
        // Rows are in name order, so "motto" is ahead of "name". The list is still at 420 pixels
        // here, the widest of the three, and even there the motto has to end with an ellipsis.
        const QModelIndex mottoRow = list->model()->index(0, 0);
        QCOMPARE(mottoRow.data(diffrole::Path).toString(), QString("motto"));
        QStyleOptionViewItem option;
        option.rect = list->visualRect(mottoRow);
        option.widget = list;
        option.font = list->font();
        QVERIFY(ChangeDiffRowDelegate::shownValues(option, mottoRow).after.last().endsWith(QChar(0x2026)));
    }

    void theDiffTabShowsTheLatestStagedChange() {
        StoreFixture fixture;
        const auto ann = document("users/ann", {{"n", FirestoreValue::integer(1)}});
        auto store = showing(fixture, {ann});
        store->setInspectorTab(InspectorTab::diff);
        auto inspector = shownInspector(*store);
        auto* diff = qobject_cast<DiffInspector*>(inspector->content());
        QVERIFY(diff != nullptr);
        // The panel is found whether it is visible or not, so the same pointer serves for both
        // states through the test.
        auto* empty = find<ui::ContentUnavailablePanel>(*inspector, "inspector-diff-empty");
        QVERIFY(empty->isVisible());
        QCOMPARE(empty->title(), QString("No pending changes"));

        auto stageAdded = [&](const char* value) {
            store->setSelectedDocumentIDs({"ann"});
            store->stageBulkUpdate("added", text(value));
        };
        stageAdded("first");
        stageAdded("second");
        // Both updates set the same field, so there is one row and it shows the later value.
        QCOMPARE(diff->model()->rowCount(), 1);
        const QModelIndex row = diff->model()->index(0, 0);
        QCOMPARE(row.data(diffrole::Path).toString(), QString("added"));
        // A side without a value shows the empty set sign, U+2205. An empty text could not be told
        // from a field that holds an empty string.
        QCOMPARE(row.data(diffrole::Before).toString(), QString(QChar(0x2205)));
        QCOMPARE(row.data(diffrole::After).toString(), QString("second"));
        QCOMPARE(row.data(diffrole::Symbol).toString(), QString("plus.circle.fill"));
        QCOMPARE(row.data(diffrole::Tone).toString(), QString("green"));
        QVERIFY(!empty->isVisible());

        store->stageDeleteSelectedDocument();
        // The deletion is compared with the document as loaded. Its one field "n" is listed as
        // removed, and "added", which was only ever pending, is gone from the list.
        QCOMPARE(diff->model()->rowCount(), 1);
        const QModelIndex removed = diff->model()->index(0, 0);
        QCOMPARE(removed.data(diffrole::Path).toString(), QString("n"));
        QCOMPARE(removed.data(diffrole::Before).toString(), QString("1"));
        QCOMPARE(removed.data(diffrole::After).toString(), QString(QChar(0x2205)));
        QCOMPARE(removed.data(diffrole::Symbol).toString(), QString("minus.circle.fill"));

        store->discardAllStagedChanges();
        QCOMPARE(diff->model()->rowCount(), 0);
        QVERIFY(empty->isVisible());
    }

    // --- Text that is not what it seems ---------------------------------------------------

    void bidirectionalControlsShowAsMarkersInEveryView() {
        WindowFixture fixture;
        auto& window = fixture.openDemoWindow();
        auto& store = fixture.store();
        // "abc" RLO "evil" PDF " def" reads "abc live def" when the override
        // is in force; a right-to-left value with an isolate beside it. The
        // joiners of an emoji sequence and of Persian text, and the other
        // characters scripts need, show as themselves.
        const std::string tricky = "abc\u202Eevil\u202C def";
        const std::string hebrew = "\u05E9\u05DC\u05D5\u05DD \u2067x\u2069 \u200Bend";
        const std::string coder = "\U0001F469\u200D\U0001F4BB";
        const std::string persian = "\u0645\u06CC\u200C\u062E\u0648\u0627\u0647\u0645";
        FieldMap fields;
        fields.set("note", text(tricky));
        fields.set("rtl", text(hebrew));
        fields.set("coder", text(coder));
        fields.set("word", text(persian));
        // The field's name holds a control too, as names are drawn in the same rows as values. The
        // soft hyphen and U+FEFF in its value are not direction controls and have to stay as they
        // are.
        fields.set("na\u2068me", text("soft\u00ADhyphen\uFEFF"));
        store.setDocuments({document("users/tr\u200Dick", fields)});
        // The ID is given as stored, joiner included. A selection by a shown or shortened form
        // would not find the document.
        store.setSelectedDocumentIDs({"tr\u200Dick"});
        store.setIsInspectorPresented(true);
        // The column slides in, and its widgets are used only when it has come to rest.
        QTRY_VERIFY(window.inspector() && window.inspector()->isVisible() && !window.isInspectorSliding());
        QTRY_COMPARE(store.selectedDocumentID(), std::optional<std::string>("tr\u200Dick"));

        const QString shownTricky = QString::fromUtf8("abc\u27E8U+202E\u27E9evil\u27E8U+202C\u27E9 def");
        const QString shownHebrew =
            QString::fromUtf8("\u05E9\u05DC\u05D5\u05DD \u27E8U+2067\u27E9x\u27E8U+2069\u27E9 \u200Bend");

        // The table: the ID and the cells.
        auto* table = window.findChild<QTableView*>("document-table");
        QVERIFY(table);
        const auto* model = table->model();
        QCOMPARE(model->index(0, 0).data().toString(), QString::fromUtf8("tr\u200Dick"));
        QStringList cells;
        // Column 0 is the ID, checked just above, so the cells begin at 1.
        for (int column = 1; column < model->columnCount(); ++column) cells << model->index(0, column).data().toString();
        QVERIFY2(cells.contains(shownTricky), qPrintable(cells.join(" | ")));
        // The isolates in the Hebrew text become markers, while its zero-width space and the
        // joiners of the other two stay. Replacing those would break the emoji apart and misspell
        // the Persian word.
        for (const QString& value : {shownHebrew, QString::fromStdString(coder), QString::fromStdString(persian)}) {
            QVERIFY2(cells.contains(value), qPrintable(value));
        }

        // The Fields tab: names and values.
        store.setInspectorTab(InspectorTab::fields);
        auto* inspector = static_cast<DocumentInspector*>(window.inspector());
        QTRY_COMPARE(inspector->contentKind(), InspectorContent::fields);
        auto* list = find<QTreeView>(*inspector, "inspector-fields-list");
        QStringList names, values;
        for (int row = 0; row < list->model()->rowCount(); ++row) {
            names << list->model()->index(row, 0).data(FieldsModel::NameRole).toString();
            values << list->model()->index(row, 0).data(FieldsModel::ValueRole).toString();
        }
        QVERIFY(names.contains(QString::fromUtf8("na\u27E8U+2068\u27E9me")));
        QVERIFY(values.contains(shownTricky));
        QVERIFY(values.contains(shownHebrew));
        QVERIFY(values.contains(QString::fromStdString(coder)));
        QVERIFY(values.contains(QString::fromStdString(persian)));
        QVERIFY(values.contains(QString::fromUtf8("soft\u00ADhyphen\uFEFF")));
        // Runs only when the variable names a folder. It leaves a picture for the eye and checks
        // nothing, so the test gives the same result without it.
        if (const QString folder = qEnvironmentVariable("TAMREL_SCREENSHOTS"); !folder.isEmpty()) {
            QDir().mkpath(folder);
            QTest::qWait(50);
            window.grab().save(folder + "/hidden-format-characters.png");
        }

        // The JSON tab writes the controls as escapes, which read back to
        // the same value, and everything else as itself.
        store.setInspectorTab(InspectorTab::json);
        QTRY_COMPARE(inspector->contentKind(), InspectorContent::json);
        const QString json = shownText(*inspector, "json-editor");
        QVERIFY(json.contains(R"("abc\u202eevil\u202c def")"));
        QVERIFY(json.contains(R"("na\u2068me")"));
        // None of the controls may be in the editor as itself, where it would reorder the text
        // around it, quotes and braces included.
        for (QChar hidden : {QChar(0x202E), QChar(0x202C), QChar(0x2067), QChar(0x2068), QChar(0x2069)}) {
            QVERIFY(!json.contains(hidden));
        }
        for (const std::string& itself : {coder, persian, std::string("\u200Bend"), std::string("soft\u00ADhyphen\uFEFF")}) {
            QVERIFY2(json.contains(QString::fromStdString(itself)), itself.c_str());
        }
        // The markers of the table and the rows are for display and could not be read back. The
        // escapes can, and decoding the draft must give exactly the stored fields, the name with
        // its control among them.
        QCOMPARE(ExtendedJSON::decode(store.jsonDraft()), fields);

        // The field editor shows the value the same way.
        store.beginEditingField("note");
        QTRY_COMPARE(inspector->contentKind(), InspectorContent::fieldEditor);
        QVERIFY(shownText(*inspector, "field-editor-text").contains(R"(\u202e)"));

        // The review's and the history's difference rows show markers.
        FieldMap after = fields;
        // Only "note" is different, so there is a single row, and its before side is the value
        // with the controls.
        after.set("note", text("abc def"));
        const auto rows = diffRows(DocumentDiffer::diff(fields, after));
        QCOMPARE(rows.size(), std::size_t(1));
        QCOMPARE(rows.front().before, shownTricky);
    }

    // Lists of names and paths from data (the sidebar's collections and
    // saved queries, the import preview, the developer tools' schema and
    // comparison) show the controls as markers too, and keep the name as
    // stored for what acts on it and for copying.
    void listsOfNamesFromDataMarkTheControls() {
        // One text is used for each list below, as an ID, a name, a path and a value, so that a
        // single expected text serves for all of them.
        const std::string stored = "abc\u202Eevil\u202C";
        const QString shown = QString::fromUtf8("abc\u27E8U+202E\u27E9evil\u27E8U+202C\u27E9");
        CollectionIDListModel collections(QStringLiteral("folder"), nullptr);
        collections.setIDs({stored});
        SavedQueryListModel queries;
        queries.setQueries({SavedQuery{Uuid::random(), stored, FirestoreQuery("users", {}, {}, 50), std::nullopt,
                                       "demo-project", "(default)", false, instantFromUnixSeconds(1'700'000'000),
                                       instantFromUnixSeconds(1'700'000'000)}});
        ImportPreviewModel preview;
        ImportPreviewItem item;
        item.id = stored;
        preview.setItems({item});
        SchemaTableModel schema;
        InferredField field;
        field.path = stored;
        field.types = {{"String", 1}};
        field.documentCount = 1;
        field.sampleCount = 1;
        schema.setFields({field});
        ComparisonTableModel comparison;
        comparison.setEntries({DocumentDiffEntry{stored, DiffKind::changed, text(stored), text("plain")}});
        // The models are held by reference, because an item model cannot be copied. They are
        // declared above and live longer than the table.
        struct Case {
            const char* label;
            const QAbstractItemModel& model;
            int column;
        };
        const Case cases[] = {
            {"collections", collections, 0}, {"saved queries", queries, 0},      {"import preview", preview, 0},
            {"schema", schema, 0},           {"comparison path", comparison, 0},
        };
        for (const auto& [label, model, column] : cases) {
            const QModelIndex index = model.index(0, column);
            QVERIFY2(index.data(Qt::DisplayRole).toString() == shown, label);
            // What is shown and what is stored travel in different roles. An action that took the
            // display text would look for a name with "⟨U+202E⟩" in it, which does not exist.
            QVERIFY2(index.data(ui::storedTextRole).toString() == QString::fromStdString(stored), label);
            // Tooltips are text on the screen as well, so the raw override must not get in by that
            // way either.
            QVERIFY2(!index.data(Qt::ToolTipRole).toString().contains(QChar(0x202E)), label);
        }
        // A compared value is shown as the rows of values are.
        QCOMPARE(comparison.index(0, 1).data().toString(), shown);
    }

    // What a row shows is for the eye: Ctrl+C on the Fields tab and on the
    // table copies the value as stored, whole.
    void copyingARowTakesTheStoredValue() {
        WindowFixture fixture;
        auto& window = fixture.openDemoWindow();
        auto& store = fixture.store();
        std::string longText;
        while (longText.size() < 5000) longText += "w\u00F6rd ";
        struct Case {
            const char* name;
            std::string value;
        };
        // The names begin with a to e so that their sorted order is the order of this list. The
        // row number can then be used as the index of the case.
        const std::vector<Case> cases = {
            {"a-long", longText},
            {"b-coder", "\U0001F469\u200D\U0001F4BB"},
            {"c-persian", "\u0645\u06CC\u200C\u062E\u0648\u0627\u0647\u0645"},
            {"d-override", "abc\u202Eevil\u202C def"},
            {"e-lines", "first\nsecond"},
        };
        FieldMap fields;
        for (const auto& c : cases) fields.set(c.name, text(c.value));
        // The ID has a control in it too, because column 0 of the table is copied further down.
        const std::string id = "r\u2067ow";
        store.setDocuments({document("users/" + id, fields)});
        store.setSelectedDocumentIDs({id});
        store.setIsInspectorPresented(true);
        store.setInspectorTab(InspectorTab::fields);
        QTRY_VERIFY(window.inspector() && window.inspector()->isVisible() && !window.isInspectorSliding());
        auto* inspector = static_cast<DocumentInspector*>(window.inspector());
        QTRY_COMPARE(inspector->contentKind(), InspectorContent::fields);
        auto* list = find<QTreeView>(*inspector, "inspector-fields-list");
        QCOMPARE(list->model()->rowCount(), int(cases.size()));
        // The long value's row shows only its start.
        QVERIFY(list->model()->index(0, 0).data(FieldsModel::ValueRole).toString().size() < 4200);

        auto* table = window.findChild<QTableView*>("document-table");
        QVERIFY(table);
        const auto copied = [](QWidget* view) {
            // Emptying the clipboard first makes a Ctrl+C that does nothing return an empty text,
            // and not the value copied the time before. The key goes to the view, which needs the
            // focus for it.
            QGuiApplication::clipboard()->clear();
            view->setFocus();
            QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
            return QGuiApplication::clipboard()->text();
        };
        for (int row = 0; row < int(cases.size()); ++row) {
            const auto& c = cases[std::size_t(row)];
            // From the value's cell and from its Edit cell alike.
            for (int column : {0, 1}) {
                // The current cell decides what is copied. Column 1 holds "Edit", and even from
                // there the value has to come and not that word.
                list->setCurrentIndex(list->model()->index(row, column));
                QCOMPARE(copied(list), QString::fromStdString(c.value));
            }
            int column = 1;
            // The table has its own order of columns, so the right one is found by its heading.
            // The check after the loop catches a field without a column before the index is used.
            while (column < table->model()->columnCount() &&
                   table->model()->headerData(column, Qt::Horizontal).toString() != QString(c.name)) {
                ++column;
            }
            QVERIFY2(column < table->model()->columnCount(), c.name);
            table->setCurrentIndex(table->model()->index(0, column));
            QCOMPARE(copied(table), QString::fromStdString(c.value));
        }
        table->setCurrentIndex(table->model()->index(0, 0));
        // In the ID's column it is the stored ID that is copied.
        QCOMPARE(copied(table), QString::fromStdString(id));

        // A difference row copies its path and both values whole.
        store.stageBulkUpdate("a-long", text(longText + "!"));
        store.setInspectorTab(InspectorTab::diff);
        QTRY_COMPARE(inspector->contentKind(), InspectorContent::diff);
        auto* differences = find<QTreeView>(*inspector, "inspector-diff-list");
        QTRY_COMPARE(differences->model()->rowCount(), 1);
        differences->setCurrentIndex(differences->model()->index(0, 0));
        // The row's copy is the path, a colon and both values with an arrow between them. The
        // shown text of this long value is shortened, so a copy made from the row's display would
        // not match.
        QCOMPARE(copied(differences), QString::fromStdString("a-long: " + longText + " \u2192 " + longText + "!"));
    }

    void aHugeValueIsCutInRowsAndWholeInTheJSON() {
        // A value near Firestore's 1 MiB limit: rows show its start, cut at
        // a character boundary (two-byte characters here) with "…", and the
        // JSON holds all of it.
        const std::string start = "\u00E9t\u00E9 ";
        std::string huge;
        while (huge.size() < 900'000) huge += start;
        // A value below the limit comes back unchanged and without an ellipsis.
        QCOMPARE(ui::shownValueText("short"), std::string("short"));
        const std::string cut = ui::shownValueText(huge);
        // The limit counts bytes of the value itself, and the ellipsis adds its three UTF-8 bytes
        // on top. The same three are taken off below to compare the rest with the beginning of the
        // value.
        QVERIFY(cut.size() <= ui::shownValueBytes + 3);
        QVERIFY(cut.ends_with("\u2026"));
        QVERIFY(QString::fromStdString(cut).isValidUtf16());
        QVERIFY(huge.starts_with(cut.substr(0, cut.size() - 3)));
        // The conversion from UTF-8 puts U+FFFD where a character is incomplete. Its absence shows
        // that the cut did not fall between the two bytes of an "é".
        QVERIFY(!QString::fromStdString(cut).contains(QChar::ReplacementCharacter));

        WindowFixture fixture;
        auto& window = fixture.openDemoWindow();
        auto& store = fixture.store();
        FieldMap fields;
        fields.set("body", text(huge));
        store.setDocuments({document("users/huge", fields)});
        store.setSelectedDocumentIDs({"huge"});
        store.setIsInspectorPresented(true);
        QTRY_VERIFY(window.inspector() && window.inspector()->isVisible() && !window.isInspectorSliding());
        const QString shown = QString::fromStdString(cut);

        auto* table = window.findChild<QTableView*>("document-table");
        QVERIFY(table);
        QStringList cells;
        for (int column = 1; column < table->model()->columnCount(); ++column) {
            cells << table->model()->index(0, column).data().toString();
        }
        // The table, the Fields tab and the difference row all have to show the same shortened
        // text, so each is compared with the one result computed above.
        QVERIFY(cells.contains(shown));

        store.setInspectorTab(InspectorTab::fields);
        auto* inspector = static_cast<DocumentInspector*>(window.inspector());
        QTRY_COMPARE(inspector->contentKind(), InspectorContent::fields);
        auto* list = find<QTreeView>(*inspector, "inspector-fields-list");
        QCOMPARE(list->model()->index(0, 0).data(FieldsModel::ValueRole).toString(), shown);

        const auto rows = diffRows(DocumentDiffer::diff(FieldMap{}, fields));
        QCOMPARE(rows.size(), std::size_t(1));
        QCOMPARE(rows[0].after, shown);

        store.setInspectorTab(InspectorTab::json);
        QTRY_COMPARE(inspector->contentKind(), InspectorContent::json);
        // The JSON of so large a value may be written outside the turn of the selection, and the
        // editor then loads it in steps. The two waits follow that order: first the store's draft,
        // then the editor's text.
        QTRY_VERIFY(!store.isWritingJSONDraft());
        QCOMPARE(store.jsonDraft(), ExtendedJSON::encode(fields, true));
        auto* editor = find<ui::PlainTextEditor>(*inspector, "json-editor");
        QTRY_VERIFY(!editor->isLoadingText());
        QCOMPARE(editor->rawText().toStdString(), ExtendedJSON::encode(fields, true));
    }

    void combiningMarksStayInsideTheirRow() {
        // A value with a tall stack of combining marks above and below a
        // letter, on its first row and on a wrapped second row: nothing is
        // drawn above or below the row, over the field's name, or over the
        // value's other row.
        // (Marks that the monospaced DejaVu font stacks far beyond a row.)
        const QString stacked = "Z" + QString(20, QChar(0x0344)) + QString(20, QChar(0x0347));
        const QString wide(120, 'w');
        struct Case {
            const char* label;
            QString value, plain;
        };
        const std::vector<Case> cases = {
            {"on the first row", stacked, "Z"},
            {"on a wrapped row", wide + stacked, wide + "Z"},
        };
        for (const auto& c : cases) {
            // Paints a single row through the delegate into a white image, with 200 pixels free
            // above it and 200 below. Marks that leave the row would land there and not be lost at
            // the edge of the image.
            const auto drawn = [&](const QString& value, QRect* row) {
                FieldsModel model;
                FieldMap fields;
                fields.set("a", text(value.toStdString()));
                model.setFields(fields);
                QTreeView view;
                view.setModel(&model);
                view.setColumnWidth(0, 240);
                FieldsDelegate delegate(&view);
                QStyleOptionViewItem option;
                option.initFrom(&view);
                option.font = view.font();
                const QModelIndex index = model.index(0, 0);
                // The height comes from the delegate, as it would in a view, so the picture tests
                // the size it asks for and the painting together.
                const QSize size = delegate.sizeHint(option, index);
                QImage image(size.width(), 400 + size.height(), QImage::Format_ARGB32);
                image.fill(Qt::white);
                option.rect = QRect(QPoint(0, 200), size);
                *row = option.rect;
                QPainter painter(&image);
                delegate.paint(&painter, option, index);
                return image;
            };
            QRect row, plainRow;
            const QImage marked = drawn(c.value, &row);
            const QImage plain = drawn(c.plain, &plainRow);
            // The marks must not change the height of the row. The pictures also have to differ
            // somewhere, or the marks were not drawn at all and the comparison below would pass
            // for the wrong reason.
            QVERIFY2(row == plainRow, c.label);
            QVERIFY2(marked != plain, c.label);
            // The band of the last row of the value holds the marks.
            const QFontMetrics metrics(ui::textStyleFont(ui::TextStyle::Monospaced, QTreeView().font()));
            // Works upwards from the bottom of the row by a little more than one line of the
            // value's font. Only in this band may the two pictures differ, which for the wrapped
            // case leaves out the value's first line and the name.
            const int lastRowTop = row.bottom() - 3 - metrics.height();
            for (int y = 0; y < marked.height(); ++y) {
                if (y >= lastRowTop && y <= row.bottom()) continue;
                for (int x = 0; x < marked.width(); ++x) {
                    // The picture with the plain "Z" is the measure. A pixel that differs outside
                    // the band was painted by a mark that left its line, and its position is
                    // reported.
                    if (marked.pixel(x, y) != plain.pixel(x, y)) {
                        QFAIL(qPrintable(QString("%1: drawn at %2,%3").arg(c.label).arg(x).arg(y)));
                    }
                }
            }
        }
    }

    // --- Very large documents ---------------------------------------------------------------

    void aLargeDocumentsTextIsWrittenOnTheWorkerPool() {
        StoreFixture fixture;
        std::vector<FieldMap::Entry> entries;
        // Two shapes of large document are needed: this one has many fields, and the listing below
        // has one field with many elements. A limit that counted only the top level would miss the
        // second.
        for (int i = 0; i < 6000; ++i) entries.emplace_back("f" + std::to_string(i), FirestoreValue::integer(i));
        const FieldMap wide = FieldMap::fromEntries(std::move(entries));
        std::vector<FirestoreValue> elements;
        for (int i = 0; i < 6000; ++i) elements.push_back(text("item " + std::to_string(i)));
        FieldMap listing;
        listing.set("items", FirestoreValue::array(std::move(elements)));
        const FieldMap small{{"a", text("x")}};
        const auto smallDocument = document("users/small", small);
        const auto wideDocument = document("users/wide", wide);
        const auto listDocument = document("users/list", listing);
        auto store = showing(fixture, {smallDocument, wideDocument, listDocument});
        QVERIFY(!WorkspaceStore::exceedsInlineJSONParts(small));
        QVERIFY(WorkspaceStore::exceedsInlineJSONParts(wide));
        QVERIFY(WorkspaceStore::exceedsInlineJSONParts(listing));

        // A small document's text is there at once.
        QCOMPARE(store->jsonDraft(), ExtendedJSON::encode(small, true));
        QVERIFY(!store->isWritingJSONDraft());

        // A large one's follows from the worker pool; meanwhile the draft,
        // still the text shown before, is not staged.
        store->selectDocument(wideDocument);
        // Selecting returns before the text is written. The flag is the only sign that the draft
        // does not belong to the selected document yet, since the draft still reads like a valid
        // one.
        QVERIFY(store->isWritingJSONDraft());
        QCOMPARE(store->jsonDraft(), ExtendedJSON::encode(small, true));
        // The draft is the small document's text at this moment. Staged now, it would replace the
        // 6,000 fields of the wide one.
        store->stageJSON();
        QVERIFY(store->stagedChanges().empty());
        QTRY_VERIFY(!store->isWritingJSONDraft());
        QCOMPARE(store->jsonDraft(), ExtendedJSON::encode(wide, true));

        // The latest selection wins over a text still being written.
        store->selectDocument(listDocument);
        store->selectDocument(smallDocument);
        // The small document's text is written in the turn of its selection and overtakes the
        // list's, which is still under way.
        QCOMPARE(store->jsonDraft(), ExtendedJSON::encode(small, true));
        // An idle pool means the list's text is finished, and the short wait after it gives the
        // event loop time to deliver it. Only then does an unchanged draft prove that the late
        // result was thrown away.
        QTRY_COMPARE(WorkerPool::shared().activeThreadCount(), 0);
        QTest::qWait(20);
        QCOMPARE(store->jsonDraft(), ExtendedJSON::encode(small, true));
        QVERIFY(!store->isWritingJSONDraft());

        // The field editor opens on a large value once its text is written.
        store->selectDocument(listDocument);
        store->beginEditingField("items");
        // Opening at once would show an editor with an old or empty draft, which could be saved
        // into the field. The editor is presented together with its text.
        QVERIFY(!store->isFieldEditorPresented());
        QTRY_VERIFY(store->isFieldEditorPresented());
        QCOMPARE(store->editingFieldKey(), std::optional<std::string>("items"));
        // Also for a large value the text is the object with the one key "value", the same form
        // that a small one gets.
        QCOMPARE(store->editingFieldDraft(), ExtendedJSON::encode(FieldMap{{"value", *listing.get("items")}}, true));

        // Not when another document is selected before it is ready.
        store->setIsFieldEditorPresented(false);
        // The editor was closed just before, so that a later true could only come from this second
        // request.
        store->beginEditingField("items");
        store->selectDocument(smallDocument);
        QTRY_COMPARE(WorkerPool::shared().activeThreadCount(), 0);
        QTest::qWait(20);
        // The value belonged to the list document. Opening the editor now would put the text over
        // the small document, which has no such field.
        QVERIFY(!store->isFieldEditorPresented());
    }
};

// Makes the main function with the application object that widgets need, and runs the slots. The
// moc file is included after it because the class with Q_OBJECT is defined in a source file and
// not in a header.
QTEST_MAIN(DocumentInspectorTests)
#include "DocumentInspectorTests.moc"
