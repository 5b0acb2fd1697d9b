/*
 * Drives a WorkspaceStore through staging, the step in which edits, JSON text, bulk updates,
 * creates, duplicates and deletes become pending changes. Every test builds a StoreFixture, takes
 * a demo or connected store from it, performs an operation and then reads back the staged list,
 * the status sentence and the editor state. A staged change pairs the document as loaded with the
 * document as wanted, and the tests keep checking that later edits of one path fold into one entry
 * still measured against the loaded version. Connected stores also carry a staging context that
 * ties the pending list to one project, while the demo stages without one.
 */
#include "StoreFixture.h"

#include "Values/ExtendedJSON.h"

#include <QtTest>

#include <algorithm>
#include <cctype>
#include <functional>
#include <limits>
#include <set>

using namespace tamrel;
using namespace tamrel::app;
using namespace tamrel::app::testing;

namespace {

// Full resource names are this prefix plus a relative path, so "items/a" becomes
// "projects/test-project/databases/(default)/documents/items/a". Staged paths of loaded documents
// are compared in the full form, whereas staged creates carry the short one, such as "users/x".
const std::string kRemoteRoot = "projects/test-project/databases/(default)/documents/";
// The sentence as the field editor shows it: "Invalid value: " in front of the reader's own
// message. The direct readTypedValue checks expect the same message without that prefix, so a
// change of wording has to be made in both places.
const std::string kExpectedAValue = "Invalid value: Invalid document: Expected a value.";
const std::string kIDNotOneSegment =
    "A document ID must be a single path segment: it cannot contain \u201C/\u201D, be \u201C.\u201D or "
    "\u201C..\u201D, or begin and end with \u201C__\u201D.";
// This sentence and the two after it are the guard's possible refusals. They are compared in full,
// because which of them appears tells which check stopped the operation.
const std::string kDemoBlocked =
    "Pending changes belong to a connected project. Review or discard them before staging demo changes.";
const std::string kProjectNotReady = "Wait for the selected project to finish loading before staging changes.";
const std::string kAnotherProject =
    "Pending changes belong to another project. Switch back or discard them before staging new changes.";

// Both timestamps are constants, so two calls with the same path and fields give equal documents.
// That lets a reloaded page hand back the same document that was loaded before.
FirestoreDocument remote(const std::string& path, FieldMap fields = {{"n", FirestoreValue::integer(1)}}) {
    return FirestoreDocument{kRemoteRoot + path, std::move(fields), instantFromUnixSeconds(1'700'000'000),
                             instantFromUnixSeconds(1'700'000'100)};
}

// Returns null for a delete, which has no document after it. Callers dereference the result at
// once, so they use it only where the field is expected to exist. The pointer leads into the given
// change and must not outlive it.
const FirestoreValue* field(const StagedChange& change, const std::string& key) {
    return change.after ? change.after->fields.get(key) : nullptr;
}

// A field edit from beginning to save.
void editField(WorkspaceStore& store, const std::string& key, const std::string& draft) {
    // The draft has to be set after this call, because opening the editor fills it with the
    // current value in encoded form. A failing QVERIFY here returns from this helper only; the
    // calling test is marked as failed but goes on to its next statement.
    store.beginEditingField(key);
    QVERIFY(store.isFieldEditorPresented());
    store.setEditingFieldDraft(draft);
    store.saveFieldEdit();
}

// A connected store showing the collection "items" with three documents, the
// first of them selected (without listing its subcollections).
std::shared_ptr<WorkspaceStore> connectedWithItems(const StoreFixture& fixture) {
    // The inspected document and the set of selected rows are separate state, so the helper sets
    // both. Bulk operations work on the set, and single-document operations such as the delete
    // report "a".
    auto store = fixture.connectedStore(std::make_shared<ScriptedFirestoreClient>());
    store->setSelectedCollection("items");
    store->setDocuments({remote("items/a"), remote("items/b"), remote("items/c")});
    store->setSelectedDocumentID("a");
    store->setSelectedDocumentIDs({"a"});
    return store;
}

// A change with nothing but a random identity, an operation and a path. It is enough for tests in
// which the guard must refuse, since they only compare the list before and after. It has no
// document on either side, so field() gives null for it.
StagedChange pendingUpdate(const std::string& name) {
    return StagedChange{Uuid::random(), ChangeOperation::update,
                        name,           std::nullopt,
                        std::nullopt,   Instant{},
                        std::nullopt,   std::nullopt,
                        std::nullopt};
}

}  // namespace

// Qt Test runs each private slot as one test. The slots share no store, since each makes its own
// fixture, so their order does not matter.
class StagingTests : public QObject {
    Q_OBJECT

private slots:
    // Checks that saves on one document merge into a single update, and that the update disappears
    // once its fields equal the loaded ones again.
    void fieldEditsInTheDemoAccumulateAndAnEditBackLeavesNothing() {
        StoreFixture fixture;
        auto store = fixture.demoStore();
        const FirestoreDocument wren = loadedDocument(*store, "users/wren");
        store->selectDocument(wren);

        store->beginEditingField("score");
        QCOMPARE(store->editingFieldKey(), std::optional<std::string>("score"));
        // The editor presents a value wrapped as the single member "value" of a JSON object. The
        // draft must be written back in the same wrapping.
        QCOMPARE(store->editingFieldDraft(), ExtendedJSON::encode({{"value", FirestoreValue::integer(99)}}, true));
        QCOMPARE(store->editingFieldError(), std::optional<std::string>());
        // The tagged form is needed to get an integer: a bare 5 would be read as a double, as the
        // readTypedValue checks further down show with 42.
        store->setEditingFieldDraft(R"({"value": {"$integer": "5"}})");
        store->saveFieldEdit();

        QCOMPARE(store->stagedChanges().size(), std::size_t(1));
        // A copy, so the checks below describe the change as it was after the first save.
        const StagedChange change = store->stagedChanges().front();
        QVERIFY(change.operation == ChangeOperation::update);
        QCOMPARE(change.path, wren.name);
        QCOMPARE(change.before, std::optional<FirestoreDocument>(wren));
        QCOMPARE(change.after->name, wren.name);
        QVERIFY(*field(change, "score") == FirestoreValue::integer(5));
        // The untouched field is there as well: the wanted side holds the whole document with one
        // field replaced, not just the edited field.
        QVERIFY(*field(change, "name") == *wren.fields.get("name"));
        QCOMPARE(change.createdAt, fixture.now());
        QCOMPARE(store->queryStatus(), std::string("1 pending change"));
        QVERIFY(!store->isFieldEditorPresented());
        QVERIFY(!store->stagedChangeContext());  // the demo never records one

        // A second field joins the same update.
        editField(*store, "status", R"({"value": "away"})");
        QCOMPARE(store->stagedChanges().size(), std::size_t(1));
        QVERIFY(*field(store->stagedChanges()[0], "score") == FirestoreValue::integer(5));
        QVERIFY(*field(store->stagedChanges()[0], "status") == FirestoreValue::string("away"));

        // Back to the loaded values: nothing is left staged for the document.
        editField(*store, "status", R"({"value": "active"})");
        // Two saves are needed. After status is back at "active" the change still holds score 5
        // against the loaded 99, so it stays; restoring the score leaves no difference and the
        // entry is dropped.
        editField(*store, "score", R"({"value": {"$integer": "99"}})");
        QVERIFY(store->stagedChanges().empty());
        QCOMPARE(store->queryStatus(), std::string("No pending change for wren: it matches the document as loaded"));
    }

    // Each case puts a store into a state in which staging must be refused, then tries a delete.
    // The sentence, the pending list and the context are compared, so a refusal that altered
    // anything on its way out would fail.
    void theGuardRefusesInItsOrderAndChangesNothing() {
        StoreFixture fixture;
        struct Case {
            const char* name;
            std::function<std::shared_ptr<WorkspaceStore>()> make;
            std::string sentence;
        };
        // It has the account of the connected store but another project ID, so comparing accounts
        // alone would not tell the two workspaces apart.
        const WorkspaceContext otherProject{fixture.connectedAccount().id(), "other-project", "(default)",
                                            EnvironmentKind::development()};
        const std::vector<Case> cases = {
            {"demo with changes of a connected project",
             [&] {
                 auto store = fixture.demoStore();
                 // The list and its context are set separately, because setting changes directly
                 // records no context. The last case in the table depends on this to get changes
                 // without one.
                 store->setStagedChanges({pendingUpdate(kRemoteRoot + "items/z")});
                 store->setStagedChangeContext(otherProject);
                 return store;
             },
             kDemoBlocked},
            {"project still loading, before changes of another project",
             [&] {
                 auto store = connectedWithItems(fixture);
                 // Two reasons to refuse hold here at once: the project is still connecting, and
                 // the pending change belongs elsewhere. Expecting the loading sentence fixes the
                 // order of the two checks.
                 store->setConnectionStatus("Connecting");
                 store->setStagedChanges({pendingUpdate(kRemoteRoot + "items/z")});
                 store->setStagedChangeContext(otherProject);
                 return store;
             },
             kProjectNotReady},
            {"project with an issue",
             [&] {
                 auto store = connectedWithItems(fixture);
                 // Nothing is pending in this case, so the issue alone must be enough to refuse.
                 // It gets the same sentence as a project that is still loading.
                 store->setProjectConnectionIssue(ProjectConnectionIssue{ProjectIssueKind::network, "p", "p", "", ""});
                 return store;
             },
             kProjectNotReady},
            {"changes of another project",
             [&] {
                 auto store = connectedWithItems(fixture);
                 store->setStagedChanges({pendingUpdate(kRemoteRoot + "items/z")});
                 store->setStagedChangeContext(otherProject);
                 return store;
             },
             kAnotherProject},
            {"demo changes without a context while connected",
             [&] {
                 auto store = connectedWithItems(fixture);
                 // No context is set, which is how demo changes look. Once connected, a non-empty
                 // list without a context counts as belonging to another project rather than being
                 // adopted by the current one.
                 store->setStagedChanges({pendingUpdate("users/wren")});
                 return store;
             },
             kAnotherProject},
        };
        for (const auto& testCase : cases) {
            auto store = testCase.make();
            // The list and the context are copied before the attempt, giving the comparisons below
            // something the store cannot alter.
            const auto changes = store->stagedChanges();
            const auto context = store->stagedChangeContext();
            store->stageDeleteSelectedDocument();
            QVERIFY2(store->queryStatus() == testCase.sentence, testCase.name);
            QVERIFY2(store->stagedChanges() == changes, testCase.name);
            QVERIFY2(store->stagedChangeContext() == context, testCase.name);
        }

        // A resolved project stages into an empty list under its own context,
        // even when an earlier context was left behind.
        auto store = connectedWithItems(fixture);
        // A leftover context blocks nothing while the list is empty. The delete goes through and
        // replaces it with the current workspace's context.
        store->setStagedChangeContext(otherProject);
        store->stageDeleteSelectedDocument();
        QCOMPARE(store->stagedChanges().size(), std::size_t(1));
        QCOMPARE(store->stagedChangeContext(), store->currentWorkspaceContext());
        QCOMPARE(store->queryStatus(), std::string("Delete pending for a"));
    }

    // The field editor belongs to the document it was opened on: it closes,
    // forgetting its field, text and error, once that document stops being the
    // inspected one, and stays open while it still is.
    void theFieldEditorClosesWhenItsDocumentIsNoLongerInspected() {
        // The flag chooses between the connected store, editing items/b, and the demo store,
        // editing users/orla. The function is what happens between opening the editor and looking
        // at it again.
        struct Case {
            const char* label;
            bool connected;
            std::function<void(WorkspaceStore&)> meanwhile;
            bool staysOpen;
        };
        // A first page of "items" with these documents.
        const auto reloadWith = [](std::vector<std::string> ids) {
            // The IDs are captured by value in both nested lambdas. The outer one runs after
            // reloadWith has returned, and the listing script is kept by the client, so a
            // reference to the parameter would dangle.
            return [ids](WorkspaceStore& store) {
                auto* client = dynamic_cast<ScriptedFirestoreClient*>(StoreTestAccess::firestoreClient(store).get());
                client->listDocumentsScript = [ids](const std::string&, std::int64_t, const auto&, std::stop_token) {
                    DocumentPage page;
                    for (const auto& id : ids) page.documents.push_back(remote("items/" + id));
                    return page;
                };
                // Waits for the load to finish, so that the new rows and the inspected document
                // are settled before the caller looks at the editor.
                app::testing::await(store.loadSelectedCollection());
            };
        };
        const auto select = [](const char* path) {
            return [path](WorkspaceStore& store) { store.selectDocument(loadedDocument(store, path)); };
        };
        const Case cases[] = {
            {"another document selected", false, select("users/wren"), false},
            {"the same document selected again", false, select("users/orla"), true},
            {"another row added to the selection", false,
             [](WorkspaceStore& store) {
                 // The second argument is the set of selected rows. Orla stays the inspected
                 // document while wren joins the set, so a larger selection alone must not close
                 // the editor.
                 store.selectDocument(loadedDocument(store, "users/orla"), {"orla", "wren"});
             },
             true},
            {"another collection", false, [](WorkspaceStore& store) { store.openCollectionPath("projects"); }, false},
            {"leaving the demo", false, [](WorkspaceStore& store) { store.leaveDemo(); }, false},
            {"the demo started again", false, [](WorkspaceStore& store) { store.startDemo(); }, false},
            {"another workspace", true,
             [](WorkspaceStore& store) { StoreTestAccess::clearProjectContent(store, false); }, false},
            {"a reload without it", true, reloadWith({"a", "c"}), false},
            {"a reload with it first", true, reloadWith({"b", "c"}), true},
        };
        // A fresh store for each row keeps one case's editor and pending changes out of the next.
        // The label goes into each check's message, since a failure inside the loop would
        // otherwise not say which case it was.
        for (const auto& [label, connected, meanwhile, staysOpen] : cases) {
            StoreFixture fixture;
            auto store = connected ? connectedWithItems(fixture) : fixture.demoStore();
            const std::string path = connected ? "items/b" : "users/orla";
            const std::string key = connected ? "n" : "name";
            // In the connected store "a" starts out selected, so the test moves to "b" first. The
            // reloads then either drop "b" from the page or return it as the first row.
            store->selectDocument(loadedDocument(*store, path));
            store->beginEditingField(key);
            QVERIFY2(store->isFieldEditorPresented(), label);
            // Text and error are both filled in, so that a close which forgot only one of them is
            // caught.
            store->setEditingFieldDraft(R"({"value": "typed"})");
            store->setEditingFieldError("Invalid value: shown");

            meanwhile(*store);
            QVERIFY2(store->isFieldEditorPresented() == staysOpen, label);
            if (staysOpen) {
                QVERIFY2(store->editingFieldKey() == key, label);
                QVERIFY2(store->editingFieldDraft() == R"({"value": "typed"})", label);
                // An open editor must also still work: the save has to stage exactly one change,
                // and for the document the editor was opened on, even if its row was reloaded
                // meanwhile.
                store->saveFieldEdit();
                QVERIFY2(store->stagedChanges().size() == 1, label);
                QVERIFY2(store->stagedChanges()[0].path == loadedDocument(*store, path).name, label);
            } else {
                QVERIFY2(!store->editingFieldKey() && store->editingFieldDraft().empty(), label);
                QVERIFY2(!store->editingFieldError(), label);
                // Nothing is left to save.
                store->saveFieldEdit();
                // The save after closing had no field to act on. A remembered key could have
                // written the typed text into whichever document is inspected now.
                QVERIFY2(store->stagedChanges().empty(), label);
            }
        }

        // The document leaving the rows without another being inspected: the
        // save is refused and stages nothing.
        StoreFixture fixture;
        auto store = fixture.demoStore();
        const FirestoreDocument wren = loadedDocument(*store, "users/wren");
        // The demo store begins with orla inspected, so the editor opens on her name without a
        // selectDocument call. Replacing the rows with wren alone then removes orla's row but
        // selects nothing else.
        store->beginEditingField("name");
        store->setDocuments({wren});
        store->setEditingFieldDraft(R"({"value": "Someone else"})");
        store->saveFieldEdit();
        QCOMPARE(store->editingFieldError(),
                 std::optional<std::string>(
                     "The document this field belongs to is no longer loaded. Open it again to edit the field."));
        // The editor stays open with its error after this refusal, unlike in the table above,
        // where inspecting another document closes it.
        QVERIFY(store->isFieldEditorPresented());
        QVERIFY(store->stagedChanges().empty());
    }

    // The pending changes are counted only when a change of the edited
    // document is staged; an edit that leaves it as loaded says so instead.
    // Both ways of staging an edit, alone and beside a change of another
    // document.
    void thePendingChangesAreCountedOnlyWhenAChangeIsStaged() {
        // Wren's loaded score is 99. Edits to 99 are therefore the unchanged cases below, and
        // edits to 5 the changed ones.
        const std::string unchanged = "No pending change for wren: it matches the document as loaded";
        struct Case {
            const char* label;
            std::function<void(WorkspaceStore&)> edit;
            std::size_t staged;  // changes of the edited document
        };
        // Builds an edit through the JSON text: it copies wren's loaded fields, sets one member
        // and encodes the whole map. With score 99 the text equals the loaded document, with 5 it
        // differs in one field.
        const auto json = [](const char* member, FirestoreValue value) {
            return [member, value](WorkspaceStore& store) {
                FieldMap fields = loadedDocument(store, "users/wren").fields;
                fields.set(member, value);
                store.setJsonDraft(ExtendedJSON::encode(fields, true));
                // Must be true in the unchanged case too: the result says that the text was
                // accepted, not that a change is now pending. A failure here leaves only this
                // lambda.
                QVERIFY(store.stageJSON());
            };
        };
        const Case cases[] = {
            {"a field saved as it was",
             [](WorkspaceStore& s) { editField(s, "score", R"({"value": {"$integer": "99"}})"); }, 0},
            {"a field changed", [](WorkspaceStore& s) { editField(s, "score", R"({"value": {"$integer": "5"}})"); }, 1},
            {"a field changed and changed back",
             [](WorkspaceStore& s) {
                 editField(s, "score", R"({"value": {"$integer": "5"}})");
                 editField(s, "score", R"({"value": {"$integer": "99"}})");
             },
             0},
            {"the JSON text as loaded", json("score", FirestoreValue::integer(99)), 0},
            {"the JSON text changed", json("score", FirestoreValue::integer(5)), 1},
        };
        // Indexed by the total number of pending changes. The first entry is only a filler,
        // because cases that stage nothing for wren take the unchanged sentence directly and the
        // others have at least one pending change.
        const std::string counted[] = {unchanged, "1 pending change", "2 pending changes"};
        for (const bool besideAnother : {false, true}) {
            for (const auto& [label, edit, staged] : cases) {
                // The joined text is kept in a named variable, as the checks below take a raw
                // pointer into it.
                const QByteArray name = QByteArray(label) + (besideAnother ? ", beside another change" : "");
                StoreFixture fixture;
                auto store = fixture.demoStore();
                if (besideAnother) {
                    // Puts one change of orla into the list before wren is edited. Wren is
                    // selected only afterwards, so the edit under test acts on her alone.
                    store->setSelectedDocumentIDs({"orla"});
                    QVERIFY(store->stageBulkUpdate("status", FirestoreValue::string("away")));
                }
                store->selectDocument(loadedDocument(*store, "users/wren"));
                edit(*store);
                const std::size_t pending = staged + (besideAnother ? 1 : 0);
                // With orla's change beside it, an edit that leaves wren as loaded gives 0 + 1 = 1
                // pending, yet the status must be the unchanged sentence and not "1 pending
                // change". A real edit gives 1 + 1 = 2 and "2 pending changes".
                const std::string expected = staged == 0 ? unchanged : counted[pending];
                QVERIFY2(store->queryStatus() == expected,
                         (name + ": " + QByteArray::fromStdString(store->queryStatus())).constData());
                QVERIFY2(store->stagedChanges().size() == pending, name.constData());
                // The field editor closes either way.
                QVERIFY2(!store->isFieldEditorPresented(), name.constData());
            }
        }
    }

    // The draft must be an object with "value" as its one and only member. Extra members, a
    // repeated "value", another name and an empty object all get the same sentence; a top-level
    // array fails earlier, with the JSON reader's own message.
    void aFieldValueIsExactlyOneMemberValue() {
        const std::vector<std::pair<std::string, std::string>> refused = {
            {R"({"value": 1, "x": 2})", kExpectedAValue},
            {R"({"value": 1, "value": 2})", kExpectedAValue},
            {R"({"x": 1})", kExpectedAValue},
            {"{}", kExpectedAValue},
            {"[1]", std::string("Invalid value: ") + ExtendedJSONError::invalidTopLevel().what()},
        };
        StoreFixture fixture;
        auto store = fixture.demoStore();
        // Remembered to show at the end that refused saves report through the editor's error and
        // leave the status line alone.
        const std::string status = store->queryStatus();
        for (const auto& [draft, sentence] : refused) {
            // The refused save leaves the editor open, so from the second round on this call
            // starts the same field again while it is still presented.
            store->beginEditingField("score");
            store->setEditingFieldDraft(draft);
            store->saveFieldEdit();
            QVERIFY2(store->editingFieldError() == std::optional<std::string>(sentence), draft.c_str());
            QVERIFY2(store->isFieldEditorPresented(), draft.c_str());
        }
        store->setEditingFieldDraft(R"({"value": )");
        store->saveFieldEdit();
        // Uses the editor left open by the loop. Only the start of the message is compared, which
        // leaves the exact column to the parser.
        QVERIFY(store->editingFieldError()->starts_with("Invalid value: Line 1, column "));
        QVERIFY(store->stagedChanges().empty());
        QCOMPARE(store->queryStatus(), status);

        // Typed text is wrapped as the value exactly as typed: more than one
        // value is refused rather than cut down to the first.
        for (const char* typed : {R"(1, "x": 2)", R"(1, "value": 2)"}) {
            try {
                // The typed text is placed after "value": inside an object, so 1, "x": 2 would
                // turn into an object with two members. Both texts must end in the exception;
                // reaching the next line is the failure.
                WorkspaceStore::readTypedValue(typed);
                QFAIL(typed);
            } catch (const FirestoreImportError& error) {
                QCOMPARE(std::string(error.what()), std::string("Invalid document: Expected a value."));
            }
        }
        // A bare number becomes a double even when it is whole, and blanks around it are ignored.
        // Only the tagged form gives an integer, and an object with several ordinary members is
        // still one value, a map.
        QVERIFY(WorkspaceStore::readTypedValue(" 42 ") == FirestoreValue::doubleValue(42));
        QVERIFY(WorkspaceStore::readTypedValue(R"({"$integer": "5"})") == FirestoreValue::integer(5));
        QVERIFY(WorkspaceStore::readTypedValue(R"({"a": 1, "b": [true]})").kind() == FirestoreValue::Kind::map);
        QVERIFY_THROWS_EXCEPTION(ExtendedJSONValidationError, WorkspaceStore::readTypedValue(""));
    }

    // Guards against data loss. When a document cannot be encoded, the draft falls back to "{}",
    // and staging that as if it were the user's text would replace every field with nothing.
    void aDocumentThatCannotBeShownAsJSONIsNeverStagedAsEmpty() {
        StoreFixture fixture;
        auto store = fixture.demoStore();
        const FirestoreDocument wren = loadedDocument(*store, "users/wren");
        // The NaN in ratio is what makes encoding fail. The name field beside it is sound, so an
        // empty draft clearly does not reflect the document's real contents.
        const FirestoreDocument broken{
            "projects/demo/databases/(default)/documents/users/broken",
            {{"name", FirestoreValue::string("Broken")},
             {"ratio", FirestoreValue::doubleValue(std::numeric_limits<double>::quiet_NaN())}},
            std::nullopt,
            std::nullopt};
        // Wren stays among the rows so that the test can select a document that encodes properly
        // at the end.
        store->setDocuments({wren, broken});
        store->selectDocument(broken);
        const std::optional<std::string> reason(
            "This document cannot be shown as JSON: Unable to encode a non-finite number (NaN or infinity) as JSON.");
        QCOMPARE(store->jsonDraft(), std::string("{}"));
        QCOMPARE(store->jsonError(), reason);

        const std::string status = store->queryStatus();
        store->stageJSON();
        QVERIFY(store->stagedChanges().empty());
        // The refusal keeps the reason on display, so the user still sees why the draft is a
        // placeholder.
        QCOMPARE(store->jsonError(), reason);
        QCOMPARE(store->queryStatus(), status);

        // Text the user wrote is theirs to stage.
        store->setJsonDraft(R"({"name": "Mended"})");
        store->stageJSON();
        QCOMPARE(store->stagedChanges().size(), std::size_t(1));
        // Text set by the user is staged even though the loaded document has no JSON form. It
        // replaces the fields as a whole, so ratio is gone, and the old error is cleared.
        QCOMPARE(store->stagedChanges()[0].after->fields, (FieldMap{{"name", FirestoreValue::string("Mended")}}));
        QCOMPARE(store->jsonError(), std::optional<std::string>());

        store->selectDocument(wren);
        // Selecting another document rebuilds the draft from its fields, so the text written for
        // the broken one does not carry over.
        QCOMPARE(store->jsonDraft(), ExtendedJSON::encode(wren.fields, true));
        QCOMPARE(store->jsonError(), std::optional<std::string>());
    }

    // JSON text stands for the complete set of fields: whatever it omits is removed. Text that
    // cannot be parsed sets the JSON error and touches neither the pending list nor the status.
    void stageJSONReplacesEveryFieldOrReportsTheText() {
        StoreFixture fixture;
        auto store = fixture.demoStore();
        const FirestoreDocument orla = loadedDocument(*store, "users/orla");
        const std::string status = store->queryStatus();

        // Cut off after the colon, so the parser runs out of input while it expects a value.
        store->setJsonDraft("{\"name\": ");
        store->stageJSON();
        QVERIFY(store->jsonError()->starts_with("Invalid JSON: Line 1, column "));
        QVERIFY(store->stagedChanges().empty());
        QCOMPARE(store->queryStatus(), status);

        // A field edit first; the JSON text then replaces all fields.
        editField(*store, "score", R"({"value": {"$integer": "1"}})");
        store->setJsonDraft(R"({"name": "Orla"})");
        store->stageJSON();
        QCOMPARE(store->stagedChanges().size(), std::size_t(1));
        // The earlier score edit was already pending, yet the before side is the loaded document
        // and not that intermediate state. The single entry is rewritten instead of a second one
        // being added.
        QCOMPARE(store->stagedChanges()[0].before, std::optional<FirestoreDocument>(orla));
        QCOMPARE(store->stagedChanges()[0].after->fields, (FieldMap{{"name", FirestoreValue::string("Orla")}}));
        QCOMPARE(store->jsonError(), std::optional<std::string>());
        QCOMPARE(store->queryStatus(), std::string("1 pending change"));

        // The loaded text removes the change, and says so.
        store->refreshJSONDraft();
        // Returns true although it leaves nothing staged, since the text itself was valid.
        QVERIFY(store->stageJSON());
        QVERIFY(store->stagedChanges().empty());
        QCOMPARE(store->queryStatus(), std::string("No pending change for orla: it matches the document as loaded"));
    }

    // Covers which rows a bulk update takes as targets, how it treats the field name and how its
    // count differs from the number of changes it stages.
    void bulkUpdatesCountEveryTarget() {
        StoreFixture fixture;
        auto store = fixture.demoStore();

        // The ID matches no loaded row, so the selection has no targets and is treated like an
        // empty one.
        store->setSelectedDocumentIDs({"nobody"});
        store->stageBulkUpdate("score", FirestoreValue::integer(99));
        QCOMPARE(store->queryStatus(), std::string("Select documents first"));
        store->setSelectedDocumentIDs({"wren"});
        // The name consists of blanks and a line break only, which leaves nothing after trimming.
        // The update is refused before any change is made.
        store->stageBulkUpdate(" \n ", FirestoreValue::integer(99));
        QCOMPARE(store->queryStatus(), std::string("Enter a field name"));
        QVERIFY(store->stagedChanges().empty());

        // Wren already holds 99: two updates, three targets counted, in table
        // order whatever the selection's order.
        store->setSelectedDocumentIDs({"wren", "joran", "orla"});
        store->stageBulkUpdate("  score\t", FirestoreValue::integer(99));
        // The status counts selected targets, not resulting changes: wren matches already and gets
        // no entry, so three are reported while the list holds two.
        QCOMPARE(store->queryStatus(), std::string("Update pending for 3 documents"));
        QCOMPARE(store->stagedChanges().size(), std::size_t(2));
        QCOMPARE(store->stagedChanges()[0].path, loadedDocument(*store, "users/orla").name);
        QCOMPARE(store->stagedChanges()[1].path, loadedDocument(*store, "users/joran").name);
        QVERIFY(*field(store->stagedChanges()[1], "score") == FirestoreValue::integer(99));

        // A dotted name is one top-level field, added on top of the pending
        // edit.
        store->setSelectedDocumentIDs({"joran"});
        store->stageBulkUpdate("a.b", FirestoreValue::boolean(true));
        QCOMPARE(store->queryStatus(), std::string("Update pending for 1 documents"));
        const StagedChange& joran = store->stagedChanges().back();
        QVERIFY(*field(joran, "a.b") == FirestoreValue::boolean(true));
        QVERIFY(*field(joran, "score") == FirestoreValue::integer(99));
        // The dot is not taken as a path, so no map named "a" appears. Joran's earlier score
        // survives, because a bulk update starts from the pending version of a document when there
        // is one.
        QVERIFY(!joran.after->fields.contains("a"));
        QCOMPARE(joran.before, std::optional<FirestoreDocument>(loadedDocument(*store, "users/joran")));
    }

    // Follows one document through update, delete and update again. At each step the path keeps
    // one entry whose before side is the document as loaded.
    void deletesRememberTheLoadedDocument() {
        StoreFixture fixture;
        auto store = fixture.demoStore();
        const FirestoreDocument orla = loadedDocument(*store, "users/orla");

        editField(*store, "score", R"({"value": {"$integer": "5"}})");
        store->stageDeleteSelectedDocument();
        QCOMPARE(store->queryStatus(), std::string("Delete pending for orla"));
        // The delete takes the place of the pending score edit. Its before side holds the loaded
        // document, not the edited one with score 5.
        QCOMPARE(store->stagedChanges().size(), std::size_t(1));
        QVERIFY(store->stagedChanges()[0].operation == ChangeOperation::delete_);
        QCOMPARE(store->stagedChanges()[0].before, std::optional<FirestoreDocument>(orla));
        QVERIFY(!store->stagedChanges()[0].after);

        // A field save after the delete replaces it with an update measured
        // against the loaded document.
        editField(*store, "score", R"({"value": {"$integer": "7"}})");
        QCOMPARE(store->stagedChanges().size(), std::size_t(1));
        QVERIFY(store->stagedChanges()[0].operation == ChangeOperation::update);
        QCOMPARE(store->stagedChanges()[0].before, std::optional<FirestoreDocument>(orla));
        QVERIFY(*field(store->stagedChanges()[0], "score") == FirestoreValue::integer(7));

        // Ghost is not loaded, so it is neither staged nor counted. The entries follow the table's
        // order, orla before pavel, and not the order given here; orla's pending update becomes a
        // delete.
        store->setSelectedDocumentIDs({"pavel", "orla", "ghost"});
        store->stageBulkDeleteSelectedDocuments();
        QCOMPARE(store->queryStatus(), std::string("Delete pending for 2 documents"));
        QCOMPARE(store->stagedChanges().size(), std::size_t(2));
        QCOMPARE(store->stagedChanges()[0].path, orla.name);
        QCOMPARE(store->stagedChanges()[0].before, std::optional<FirestoreDocument>(orla));
        QCOMPARE(store->stagedChanges()[1].path, loadedDocument(*store, "users/pavel").name);

        store->setSelectedDocumentIDs({});
        store->stageBulkDeleteSelectedDocuments();
        QCOMPARE(store->queryStatus(), std::string("Select documents first"));
        // A bulk delete without a selection leaves the earlier pending deletes as they are.
        QCOMPARE(store->stagedChanges().size(), std::size_t(2));
    }

    // Covers where a new document's path comes from, namely a given or selected collection and a
    // given or generated ID, and which IDs are refused.
    void createsStageOneDocumentPerPathUnderASingleSegmentID() {
        StoreFixture fixture;
        auto store = fixture.demoStore();
        // The two maps differ only in n, so a later check can tell which of two creates for the
        // same path was kept.
        const FieldMap first{{"n", FirestoreValue::integer(1)}};
        const FieldMap second{{"n", FirestoreValue::integer(2)}};

        // A blank ID becomes 20 random characters of the 62-letter alphabet.
        std::set<std::string> generated;
        for (int round = 0; round < 2; ++round) {
            // Without a collection argument the selected one is used, which is "users" in the
            // demo.
            QVERIFY(store->stageCreateDocument(std::nullopt, std::string("  "), first));
            const StagedChange& change = store->stagedChanges().back();
            QVERIFY(change.operation == ChangeOperation::create);
            QVERIFY(change.path.starts_with("users/"));
            // Six is the length of "users/", so the rest of the path is the generated ID.
            const std::string id = change.path.substr(6);
            QCOMPARE(id.size(), std::size_t(20));
            QVERIFY(
                std::all_of(id.begin(), id.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); }));
            QCOMPARE(store->queryStatus(), "Create pending for " + id);
            // A new document has no timestamps and nothing before it, as it does not exist on the
            // server yet.
            QCOMPARE(change.after, std::optional<FirestoreDocument>(FirestoreDocument{change.path, first, {}, {}}));
            QVERIFY(!change.before);
            QCOMPARE(change.createdAt, fixture.now());
            generated.insert(id);
        }
        // The set would hold a single entry if both rounds had produced the same ID.
        QCOMPARE(generated.size(), std::size_t(2));

        QVERIFY(store->stageCreateDocument(std::string("users/abc/orders"), std::string("x"), first));
        QCOMPARE(store->stagedChanges().back().path, std::string("users/abc/orders/x"));
        // Collection and ID are trimmed, so this create and the next both mean "orders/y". The
        // second replaces the first: two generated IDs, one "x" and one "y" make four entries, not
        // five.
        QVERIFY(store->stageCreateDocument(std::string(" orders "), std::string(" y "), first));
        QVERIFY(store->stageCreateDocument(std::string("orders"), std::string("y"), second));
        QCOMPARE(store->stagedChanges().size(), std::size_t(4));
        QCOMPARE(store->stagedChanges().back().path, std::string("orders/y"));
        QCOMPARE(store->stagedChanges().back().after->fields, second);
        QCOMPARE(store->queryStatus(), std::string("Create pending for y"));

        // IDs of one path segment only.
        const auto changes = store->stagedChanges();
        // The last two begin and end with "__". Four underscores are the shortest such ID, one
        // pair at each end.
        for (const char* id : {"a/b", "/", ".", "..", "__id__", "____"}) {
            // Reset each time, so the sentence checked below must come from this round's refusal
            // and not from the one before.
            store->setQueryStatus("Ready");
            QVERIFY2(!store->stageCreateDocument(std::nullopt, std::string(id), first), id);
            QVERIFY2(store->queryStatus() == kIDNotOneSegment, id);
            QVERIFY2(store->stagedChanges() == changes, id);
        }
        // Near misses that are allowed: a pair of underscores on one side only, three dots, or a
        // dot inside the name. In "___" the leading and trailing pairs would have to share the
        // middle character, so it does not count as both.
        for (const char* id : {"_x_", "__x", "x__", "...", "a.b", "___"}) {
            QVERIFY2(store->stageCreateDocument(std::nullopt, std::string(id), first), id);
            QCOMPARE(store->stagedChanges().back().path, std::string("users/") + id);
        }

        // Without a collection nothing happens, silently.
        store->setSelectedCollection(std::nullopt);
        store->setQueryStatus("Ready");
        // A blank collection is treated as not given, and with none selected either there is no
        // place for the document. The call returns false without a message.
        QVERIFY(!store->stageCreateDocument(std::string(" "), std::string("z"), first));
        QCOMPARE(store->queryStatus(), std::string("Ready"));

        // A refused ID leaves a connected workspace's staging context alone.
        auto connected = connectedWithItems(fixture);
        QVERIFY(!connected->stageCreateDocument(std::nullopt, std::string(".."), first));
        // The context is recorded only with a successful create. Setting it before checking the ID
        // would tie the workspace to an empty list.
        QVERIFY(!connected->stagedChangeContext());
        QVERIFY(connected->stageCreateDocument(std::nullopt, std::string("new"), first));
        QCOMPARE(connected->stagedChanges().back().path, std::string("items/new"));
        QCOMPARE(connected->stagedChangeContext(), connected->currentWorkspaceContext());
    }

    // The demo may duplicate and create freely, while a connected production workspace needs a
    // temporary write grant first. Duplicating, requesting and beginning a create each react to
    // the lock in their own way.
    void duplicatesAndNewDocumentsFollowTheWriteLock() {
        StoreFixture fixture;
        auto demo = fixture.demoStore();
        const FirestoreDocument orla = loadedDocument(*demo, "users/orla");
        demo->duplicateSelectedDocument();
        QCOMPARE(demo->stagedChanges().size(), std::size_t(1));
        QVERIFY(demo->stagedChanges()[0].path.starts_with("users/"));
        // The copy has the source's fields under a new path in the same collection, and the status
        // names the source rather than the new ID.
        QCOMPARE(demo->stagedChanges()[0].after->fields, orla.fields);
        QCOMPARE(demo->queryStatus(), std::string("Duplicate pending from orla"));
        demo->requestCreatingDocument();
        QVERIFY(demo->isCreateDocumentPresented());

        auto store = connectedWithItems(fixture);
        // A production policy without any grant, which keeps writes locked.
        store->setProtection(EnvironmentProtectionPolicy(EnvironmentKind::production(), std::nullopt));
        store->setQueryStatus("Ready");
        store->duplicateSelectedDocument();
        QVERIFY(store->stagedChanges().empty());
        // Duplicating under the lock does nothing and says nothing, so the status set just before
        // is still there.
        QCOMPARE(store->queryStatus(), std::string("Ready"));
        store->requestCreatingDocument();
        // Requesting a create offers the unlock prompt in place of the create form. Beginning one
        // directly, as below, skips the prompt and reports the lock in the status.
        QVERIFY(store->isCreateWriteUnlockPresented());
        QVERIFY(!store->isCreateDocumentPresented());
        store->beginCreatingDocument();
        QCOMPARE(store->queryStatus(), std::string("Writes are locked"));

        EnvironmentProtectionPolicy granted(EnvironmentKind::production(), std::nullopt);
        // The grant runs for 900 seconds, or 15 minutes, from the fixture's clock. That is also
        // the clock staged changes are dated by, so the grant is still running when the store is
        // asked next.
        granted.enableTemporaryWrites(fixture.now(), std::chrono::seconds(900));
        store->setProtection(granted);
        store->requestCreatingDocument();
        QVERIFY(store->isCreateDocumentPresented());
        store->duplicateSelectedDocument();
        QCOMPARE(store->queryStatus(), std::string("Duplicate pending from a"));

        // The write grant is still in force here, so this refusal comes from the connection alone.
        // Only the status is checked, because the create form was already presented by the earlier
        // request.
        store->setConnectionStatus("Connecting");
        store->requestCreatingDocument();
        QCOMPARE(store->queryStatus(), std::string("Choose an available Firebase project and collection first"));
    }

    // Discards entries one at a time and then all together. The staging context and the open
    // review must last as long as anything is pending and go with the last entry.
    void discardingReportsWhatIsLeft() {
        StoreFixture fixture;
        auto store = connectedWithItems(fixture);
        store->setSelectedDocumentIDs({"a", "b", "c"});
        store->stageBulkDeleteSelectedDocuments();
        store->setIsChangeReviewPresented(true);
        // A copy in the order a, b, c. It keeps each entry usable as an argument after the store
        // has dropped it.
        const auto changes = store->stagedChanges();

        store->discardStagedChange(changes[1]);
        QCOMPARE(store->queryStatus(), std::string("2 pending changes"));
        // Discarding an entry that is no longer listed must not remove a neighbour that has moved
        // into its position.
        store->discardStagedChange(changes[1]);  // already gone
        QCOMPARE(store->stagedChanges().size(), std::size_t(2));
        // With b gone the first entry is a, so only c remains, which is the entry discarded last
        // from the copy.
        store->discardStagedChange(store->stagedChanges()[0]);
        QCOMPARE(store->queryStatus(), std::string("1 pending change"));
        // One change is still pending, so the context must stay to tie it to its project, and the
        // review stays open to show it.
        QVERIFY(store->stagedChangeContext());
        QVERIFY(store->isChangeReviewPresented());
        store->discardStagedChange(changes[2]);
        QVERIFY(store->stagedChanges().empty());
        QCOMPARE(store->queryStatus(), std::string("All pending changes discarded"));
        QVERIFY(!store->stagedChangeContext());
        QVERIFY(!store->isChangeReviewPresented());

        // Uses the selection made at the start, since discarding changes does not clear the
        // selected rows. This refills the list for the second way of emptying it.
        store->stageBulkDeleteSelectedDocuments();
        store->setIsChangeReviewPresented(true);
        store->discardAllStagedChanges();
        QVERIFY(store->stagedChanges().empty());
        QVERIFY(!store->stagedChangeContext());
        QVERIFY(!store->isChangeReviewPresented());
        QCOMPARE(store->queryStatus(), std::string("All pending changes discarded"));
    }
};

// Generates a main function with a core application and no GUI, so the tests run without a
// display. The generated include after it is needed because a class with Q_OBJECT is defined in
// this source file and not in a header.
QTEST_GUILESS_MAIN(StagingTests)
#include "StagingTests.moc"
