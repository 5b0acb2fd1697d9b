/*
 * Drives WorkspaceStore through its operation history: loading and clearing the history file,
 * staging the revert of a recorded operation, and applying that revert to a Firestore-shaped
 * server. The file tests write entries or raw bytes to disk through StoreFixture and then read the
 * store's list and messages. The revert tests follow one path: a change is applied, the entry it
 * left in the history is handed to stageRevert, and applyStagedChanges sends the inverse write.
 * The order matters, because a revert is first refused or staged from the entry alone and is
 * compared with the live document only when it is applied.
 */
#include "FileStoreTestSupport.h"
#include "LocalFirestoreWorkspace.h"

#include <QtTest>

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>

using namespace tamrel;
using namespace tamrel::app;
using namespace tamrel::app::testing;

namespace {

// Documents carry this full resource name, while history entries and staged reverts use the
// relative path, such as items/a. Tests that compare paths depend on which of the two forms is
// used.
const std::string kRoot = "projects/test-project/databases/(default)/documents/";
// Compared as a whole with the message left by a successful stageRevert, so any change of wording
// in the store has to be repeated here.
const char* const kRevertPending =
    "Safe revert is pending. Review its exact before/after diff before applying. Tamrel will verify that the remote "
    "document has not changed first.";

// The update time lies 100 seconds and 7 microseconds after the creation time. The odd
// microseconds make a loss of precision visible: cut to milliseconds, the time would no longer
// equal the original.
FirestoreDocument remote(const std::string& path, std::int64_t n) {
    return FirestoreDocument{kRoot + path,
                             {{"n", FirestoreValue::integer(n)}},
                             instantFromUnixSeconds(1'700'000'000),
                             instantFromUnixSeconds(1'700'000'100) + std::chrono::microseconds(7)};
}

// A succeeded update of items/a from n = 1 to n = 2 by the given account.
OperationHistoryEntry updateEntry(std::optional<Uuid> accountID) {
    // The random id tells apart two entries that otherwise hold the same values. Both snapshots
    // come from remote(), so they differ in n but share their timestamps.
    return OperationHistoryEntry{Uuid::random(),
                                 accountID,
                                 "test-project",
                                 "(default)",
                                 "items/a",
                                 ChangeOperation::update,
                                 remote("items/a", 1),
                                 remote("items/a", 2),
                                 instantFromUnixSeconds(1'700'000'200),
                                 OperationOutcome::succeeded()};
}

// Stages a field update of one loaded document and applies it.
void applyUpdate(WorkspaceStore& store, const std::string& id, std::int64_t n) {
    // stageBulkUpdate takes no document id and works on the selection, so the selection has to be
    // set first. applyStagedChanges sends whatever is staged, so callers start with nothing else
    // pending. Waiting for it lets them read the server and the history right after the call.
    store.setSelectedDocumentIDs({id});
    store.stageBulkUpdate("n", FirestoreValue::integer(n));
    app::testing::await(store.applyStagedChanges());
}

// Works on the selection as applyUpdate does, so the id has to be selected before the delete is
// staged.
void applyDelete(WorkspaceStore& store, const std::string& id) {
    store.setSelectedDocumentIDs({id});
    store.stageBulkDeleteSelectedDocuments();
    app::testing::await(store.applyStagedChanges());
}

// Needs no selection, since the new id is passed in directly; with the collection items open, n1
// becomes items/n1 with n = 5.
void applyCreate(WorkspaceStore& store, const std::string& id) {
    store.stageCreateDocument(std::nullopt, id, {{"n", FirestoreValue::integer(5)}});
    app::testing::await(store.applyStagedChanges());
}

}  // namespace

// QtTest runs each private slot as a test of its own, and each one builds its own fixture or
// workspace, so no state passes from one test to the next. A helper placed among the slots would
// be run as a test too.
class HistoryStoreTests : public QObject {
    Q_OBJECT

private slots:
    // --- The history window --------------------------------------------------------------

    void theHistoryWindowLoadsAndClearsTheFile() {
        StoreFixture fixture;
        // Recorded first and expected last: the list shows the newest entry at the front.
        const auto older = updateEntry(std::nullopt);
        const auto newer = updateEntry(Uuid::random());
        fixture.historyStore()->record(older);
        fixture.historyStore()->record(newer);
        auto store = fixture.makeStore();

        // Set beforehand so that the check after openHistory proves the old message is dropped
        // when the window opens, rather than never having been there.
        store->setHistoryActionMessage("An earlier revert message");
        store->openHistory();
        QVERIFY(!store->historyActionMessage());
        QVERIFY(store->isHistoryPresented());
        // openHistory gives nothing to wait on here, so the comparison is retried while the event
        // loop runs until the entries have arrived.
        QTRY_COMPARE(store->historyEntries(), (std::vector<OperationHistoryEntry>{newer, older}));

        app::testing::await(store->clearHistory());
        QVERIFY(store->historyEntries().empty());
        // Clearing removes the file itself instead of leaving an empty history behind.
        QVERIFY(!std::filesystem::exists(fixture.historyStore()->filePath()));
    }

    // A damaged history file is told in the history window once, by the
    // action that failed and the file's true cause: a byte-order mark in
    // front is read past, zero bytes are named with their offset.
    void damagedHistoryFilesAreToldOnceWithTheirCause() {
        StoreFixture fixture;
        const auto file = fixture.historyStore()->filePath();
        // Recording one entry makes the store write a valid file, whose bytes are the base for the
        // marked and the shortened case below.
        fixture.historyStore()->record(updateEntry(std::nullopt));
        const std::string whole = tamrel::testing::readFile(file);
        struct Case {
            const char* label;
            std::string bytes;
            // Empty means that the file must load in spite of its odd bytes.
            std::string cause;  // after the file's path
        };
        // The zero bytes are built with a count, because a string literal converted to std::string
        // would end at the first one. A file of nothing but zeros and one that merely holds a zero
        // get different causes: 1 zero plus 799 spaces gives 800 bytes and is reported by the
        // offset 0.
        const std::vector<Case> cases = {
            {"a byte-order mark in front", "\xEF\xBB\xBF" + whole, ""},
            {"16 zero bytes", std::string(16, '\0'), " is 16 zero bytes, not JSON text."},
            {"800 bytes after a zero byte", std::string(1, '\0') + std::string(799, ' '),
             " holds a zero byte at offset 0, which no JSON text holds."},
            {"cut short", whole.substr(0, whole.size() / 2), " ends before its end: it was cut short."},
            {"garbage", "\x89PNG\r\n",
             " is not valid JSON: line 1, column 1: Syntax error while parsing value - invalid literal."},
        };
        for (const auto& c : cases) {
            tamrel::testing::writeFile(file, c.bytes);
            // A new store for each case, so an error or a list left from the previous file cannot
            // satisfy the check.
            auto store = fixture.makeStore();
            app::testing::await(store->reloadHistory());
            if (c.cause.empty()) {
                // The single entry recorded above must come through, which shows that the mark was
                // skipped and the rest was parsed.
                QVERIFY2(!store->historyLoadError() && store->historyEntries().size() == 1, c.label);
                continue;
            }
            // The whole message is compared: the failed action, the file's path, the cause and
            // what clearing will do. On a mismatch the actual text is printed instead of the
            // label.
            QVERIFY2(store->historyLoadError() ==
                         std::optional<std::string>("Could not load local history: " + file.string() + c.cause +
                                                    " The file is kept as it is; clearing the history deletes it."),
                     store->historyLoadError().value_or("").c_str());
        }
    }

    void aHistoryFileThatCannotBeReadOrDeletedKeepsTheList() {
        StoreFixture fixture;
        // A folder with content where the file should be: neither readable
        // as history nor deletable as a file.
        const auto file = fixture.historyStore()->filePath();
        // Creates a folder under the history file's own name. The file placed inside keeps it from
        // being removed as an empty directory.
        std::filesystem::create_directories(file);
        std::ofstream(file / "inside") << "x";
        auto store = fixture.makeStore();
        const std::vector<OperationHistoryEntry> shown = {updateEntry(std::nullopt)};
        // Filled by hand, since nothing can be loaded from a folder. The entry shows that a failed
        // reload or a failed clear leaves the visible list alone.
        store->setHistoryEntries(shown);

        app::testing::await(store->reloadHistory());
        QCOMPARE(store->queryStatus(), std::string("Could not load local history"));
        QCOMPARE(store->historyEntries(), shown);
        // The history window says why, and that clearing cannot delete it.
        QVERIFY(store->historyLoadError());
        QVERIFY(store->historyLoadError()->starts_with("Could not load local history: "));
        // Only the start and the end of the message are pinned down here; the text between them
        // may vary.
        QVERIFY(store->historyLoadError()->ends_with(
            file.string() +
            " is a folder, not a regular file. Tamrel deletes no folder, so clearing the history "
            "cannot remove it, and no history is kept while it is there: move or remove it yourself."));
        QVERIFY(store->historyFileIsFolder());
        // A clear that fails must change neither the list nor the disk. Its reason goes to
        // historyClearError, apart from the load error.
        app::testing::await(store->clearHistory());
        QCOMPARE(store->queryStatus(), std::string("Could not clear local history"));
        QCOMPARE(store->historyEntries(), shown);
        QCOMPARE(store->historyClearError(),
                 std::optional<std::string>("Could not clear local history: " + file.string() +
                                            " is a folder, not a regular file, and Tamrel deletes no folder."));
        QVERIFY(std::filesystem::is_directory(file));

        // A file that cannot be read is deleted by clearing, as the window says.
        std::filesystem::remove_all(file);
        std::filesystem::create_directories(file.parent_path());
        // The temporary stream is closed at the end of the statement, so the text is on disk
        // before the reload starts.
        std::ofstream(file) << "{ not json";
        app::testing::await(store->reloadHistory());
        QVERIFY(store->historyLoadError()->ends_with(" The file is kept as it is; clearing the history deletes it."));
        QVERIFY(!store->historyFileIsFolder());
        // A successful clear also resets both errors, including the clear error left by the failed
        // attempt on the folder.
        app::testing::await(store->clearHistory());
        QVERIFY(store->historyEntries().empty());
        QVERIFY(!store->historyLoadError());
        QVERIFY(!store->historyClearError());
        QVERIFY(!std::filesystem::exists(file));
    }

    // --- Staging a revert ----------------------------------------------------------------

    void aRevertIsStagedOnlyForASucceededEntryOfThisWorkspace() {
        StoreFixture fixture;
        auto store = fixture.connectedStore(std::make_shared<ScriptedFirestoreClient>());
        const Uuid account = fixture.connectedAccount().account.id;

        struct Refusal {
            OperationHistoryEntry entry;
            std::string message;
        };
        // Each refused entry departs from an acceptable one in a single respect, so the message
        // shows which rule turned it down.
        auto failed = updateEntry(account);
        failed.outcome = OperationOutcome::failed("boom");
        auto otherProject = updateEntry(account);
        otherProject.projectID = "other-project";
        // An entry without an account is not turned down by the account rule, so this one gets as
        // far as the check for its snapshots.
        auto incomplete = updateEntry(std::nullopt);
        incomplete.before.reset();
        const std::vector<Refusal> refusals = {
            {failed, "Failed operations cannot be reverted because no remote change was confirmed."},
            {otherProject,
             "Switch to other-project / (default) before staging this revert. Tamrel will not redirect "
             "a historical write to the current workspace."},
            {updateEntry(Uuid::random()),
             "Switch to the account that performed this operation before staging its revert."},
            {incomplete, "This history entry needs both before and after snapshots for a safe revert."},
        };
        // A marker that must survive: these refusals are told in the history message only and
        // leave the query status and the staged list untouched.
        store->setQueryStatus("Ready");
        for (const auto& refusal : refusals) {
            QVERIFY(!store->stageRevert(refusal.entry));
            QCOMPARE(store->historyActionMessage(), std::optional<std::string>(refusal.message));
            QVERIFY(store->stagedChanges().empty());
            QCOMPARE(store->queryStatus(), std::string("Ready"));
        }

        // Changes of another workspace block it like any other staging.
        const auto entry = updateEntry(account);
        const StagedChange foreign{Uuid::random(),    ChangeOperation::delete_,
                                   kRoot + "items/x", remote("items/x", 1),
                                   std::nullopt,      Instant{},
                                   std::nullopt,      std::nullopt,
                                   std::nullopt};
        store->setStagedChanges({foreign});
        // The context ties the staged change to other-project while the store is connected to
        // test-project. That mismatch is what blocks the revert.
        store->setStagedChangeContext(
            WorkspaceContext{account, "other-project", "(default)", EnvironmentKind::development()});
        // The reverse of the marker above: this refusal is told in the query status, and the
        // history message has to stay as it was.
        store->setHistoryActionMessage("Before");
        QVERIFY(!store->stageRevert(entry));
        QCOMPARE(store->queryStatus(), std::string("Pending changes belong to another project. Switch back or "
                                                   "discard them before staging new changes."));
        QCOMPARE(store->historyActionMessage(), std::optional<std::string>("Before"));
        QCOMPARE(store->stagedChanges(), std::vector<StagedChange>{foreign});
        // Without this the foreign change would go on blocking the staging below.
        store->discardAllStagedChanges();

        // Beside an edit of the loaded document, which is keyed by its full
        // name; a second revert of the entry replaces the first.
        store->setSelectedCollection("items");
        store->setDocuments({remote("items/a", 2)});
        store->setSelectedDocumentIDs({"a"});
        store->stageBulkUpdate("n", FirestoreValue::integer(3));
        QVERIFY(store->stageRevert(entry));
        QCOMPARE(store->historyActionMessage(), std::optional<std::string>(kRevertPending));
        QCOMPARE(store->queryStatus(), std::string("History revert pending for items/a"));
        // Kept as a copy, because the next stageRevert replaces the entry in the staged list.
        const StagedChange first = store->stagedChanges().back();
        QVERIFY(store->stageRevert(entry));
        const auto staged = store->stagedChanges();
        QCOMPARE(staged.size(), std::size_t(2));
        // The edit is keyed by the full name and the revert by the relative path, so both stand
        // side by side for the same document. That makes two changes after three stagings.
        QCOMPARE(staged[0].path, kRoot + "items/a");
        const StagedChange& revert = staged[1];
        // A new id proves that the first revert was replaced and not simply left in place.
        QVERIFY(revert.id != first.id);
        QVERIFY(revert.operation == ChangeOperation::update);
        QCOMPARE(revert.path, std::string("items/a"));
        // The snapshots trade places: the entry went from n = 1 to n = 2, so the revert goes from
        // 2 back to 1. The recorded after snapshot also serves as the state the live document must
        // still have.
        QCOMPARE(revert.before, entry.after);
        QCOMPARE(revert.after, entry.before);
        QCOMPARE(revert.expectedCurrentDocument, entry.after);
        QCOMPARE(revert.isHistoryRevert, std::optional<bool>(true));
    }

    // --- Safe reverts against a Firestore-shaped server ---------------------------------------

    void revertsOfAnUpdateADeleteAndACreateRoundTrip() {
        LocalFirestoreWorkspace workspace;
        auto& store = *workspace.store;
        // Taken before any change, as these are the field values that the reverts have to bring
        // back.
        const auto originalA = loadedDocument(store, "items/a");
        const auto originalB = loadedDocument(store, "items/b");

        // An update, reverted while the document is as the update left it.
        applyUpdate(store, "a", 2);
        const auto updated = *workspace.server.document("items/a");
        // Makes sure the server's time has a part below one millisecond. Otherwise the comparisons
        // below would pass even if that part were lost on the way.
        QVERIFY(unixMicroseconds(*updated.updateTime) % 1000 != 0);
        // Reloading takes the entry from the history file, so the update time has to survive being
        // written and read back before the revert relies on it.
        app::testing::await(store.reloadHistory());
        const auto recorded = store.historyEntries().front();
        QCOMPARE(recorded.after, std::optional<FirestoreDocument>(updated));
        QVERIFY(store.stageRevert(recorded));
        app::testing::await(store.applyStagedChanges());
        QCOMPARE(store.queryStatus(), std::string("Applied 1 change"));
        const auto reverted = *workspace.server.document("items/a");
        QCOMPARE(reverted.fields, originalA.fields);
        // The write carries the recorded update time as a precondition, so the server itself can
        // refuse it if the document changes between the check and the write.
        QCOMPARE(workspace.writeRequests().back().queryValue("currentDocument.updateTime"),
                 std::optional<std::string>(formatRFC3339(*updated.updateTime)));
        // The loaded copy must match the server after the revert, new update time included.
        QCOMPARE(loadedDocument(store, "items/a"), reverted);
        const auto revertEntry = workspace.history().front();
        QVERIFY(revertEntry.operation == ChangeOperation::update);
        // The revert is recorded as an update of its own, starting from the state it undid.
        QCOMPARE(revertEntry.before, std::optional<FirestoreDocument>(updated));
        QCOMPARE(revertEntry.after, std::optional<FirestoreDocument>(reverted));

        // A delete, restored while nothing stands at its path.
        applyDelete(store, "b");
        QVERIFY(!workspace.server.document("items/b"));
        QVERIFY(store.stageRevert(workspace.history().front()));
        app::testing::await(store.applyStagedChanges());
        QCOMPARE(store.queryStatus(), std::string("Applied 1 change"));
        const auto restored = *workspace.server.document("items/b");
        // Only the fields are compared with the original, since the restored document is a new one
        // with times of its own.
        QCOMPARE(restored.fields, originalB.fields);
        // Restoring goes out as a create request, and the history below records it as a create as
        // well.
        QCOMPARE(workspace.writeRequests().back().method, std::string("POST"));
        QCOMPARE(loadedDocument(store, "items/b"), restored);
        QVERIFY(workspace.history().front().operation == ChangeOperation::create);

        // A create, deleted again over the version Firestore gave it.
        applyCreate(store, "n1");
        const auto created = *workspace.server.document("items/n1");
        QCOMPARE(loadedDocument(store, "items/n1"), created);
        QCOMPARE(workspace.history().front().after, std::optional<FirestoreDocument>(created));
        QVERIFY(store.stageRevert(workspace.history().front()));
        app::testing::await(store.applyStagedChanges());
        QCOMPARE(store.queryStatus(), std::string("Applied 1 change"));
        QVERIFY(!workspace.server.document("items/n1"));
        QCOMPARE(workspace.writeRequests().back().method, std::string("DELETE"));
        // Undoing a create deletes the document only at the version that the create produced,
        // which the precondition carries.
        QCOMPARE(workspace.writeRequests().back().queryValue("currentDocument.updateTime"),
                 std::optional<std::string>(formatRFC3339(*created.updateTime)));
        for (const auto& document : store.documents()) QVERIFY(document.documentPath() != "items/n1");
        // Three operations and their three reverts, each recorded once.
        QCOMPARE(workspace.history().size(), std::size_t(6));
    }

    // In every case staging succeeds, because the entry itself is acceptable. The conflict comes
    // to light only when applying compares the entry with the live document.
    void aRevertStopsWhenTheLiveDocumentIsNotTheRecordedOne() {
        struct Case {
            const char* label;
            // Makes the entry to revert and changes the remote side.
            std::function<OperationHistoryEntry(LocalFirestoreWorkspace&)> prepare;
            std::string sentence;
        };
        const std::vector<Case> cases = {
            {"an updated document changed since",
             [](LocalFirestoreWorkspace& w) {
                 // The entry records n = 2, then the server's copy is set to 9 behind the store's
                 // back, so the live document no longer matches.
                 applyUpdate(*w.store, "a", 2);
                 w.server.put("items/a", {{"n", FirestoreValue::integer(9)}});
                 return w.history().front();
             },
             "Revert stopped: items/a changed after this history entry. Reload it and review the newer data instead "
             "of overwriting it."},
            {"an update time one microsecond off",
             [](LocalFirestoreWorkspace& w) {
                 // Built by hand from the live document, so the fields match exactly and only the
                 // update time differs, by a single microsecond. A comparison in milliseconds
                 // could miss it.
                 auto entry = updateEntry(w.fixture.connectedAccount().account.id);
                 entry.after = *w.server.document("items/a");
                 *entry.after->updateTime -= std::chrono::microseconds(1);
                 return entry;
             },
             "Revert stopped: items/a changed after this history entry. Reload it and review the newer data instead "
             "of overwriting it."},
            {"a created document deleted since",
             [](LocalFirestoreWorkspace& w) {
                 applyCreate(*w.store, "n1");
                 // Deleted through the client and not through the store, so the newest history
                 // entry is still the create.
                 w.client->deleteDocument("test-project", "(default)", "items/n1");
                 return w.history().front();
             },
             "Revert stopped: items/n1 no longer exists."},
            {"a deleted document created again",
             [](LocalFirestoreWorkspace& w) {
                 // Restoring a delete expects an empty path; the document put there afterwards
                 // must not be overwritten.
                 applyDelete(*w.store, "b");
                 w.server.put("items/b", {{"n", FirestoreValue::integer(1)}});
                 return w.history().front();
             },
             "Revert stopped: items/b exists again, so restoring the deleted snapshot would overwrite newer data."},
            {"a live document without an update time",
             [](LocalFirestoreWorkspace& w) {
                 // Recorded without an update time, so only the fields are
                 // compared; the reply carries none either.
                 auto entry = updateEntry(std::nullopt);
                 entry.after = FirestoreDocument{
                     kRoot + "items/a", {{"n", FirestoreValue::integer(1)}}, std::nullopt, std::nullopt};
                 // The fields agree with the entry, so the comparison alone would let the revert
                 // through. It stops because the reply holds no update time to use as the
                 // precondition of the write.
                 w.server.scriptReply("GET", "documents/items/a", 200, json::serialize(entry.after->toJSON()));
                 return entry;
             },
             "Revert stopped: Firestore did not return a version for items/a, so Tamrel cannot apply an atomic safety "
             "check."},
        };
        for (const auto& c : cases) {
            // Each case changes the remote side, so it gets its own workspace.
            LocalFirestoreWorkspace workspace;
            auto& store = *workspace.store;
            const auto entry = c.prepare(workspace);
            QVERIFY2(store.stageRevert(entry), c.label);
            const auto staged = store.stagedChanges();
            // Counted after prepare, which may itself send writes. Any increase from here on would
            // come from the revert.
            const auto sentWrites = workspace.writeRequests().size();

            app::testing::await(store.applyStagedChanges());

            // A stopped revert counts as a failed change, and its reason reaches the status line
            // after the counts.
            QVERIFY2(store.queryStatus() == "0 applied, 1 failed: " + c.sentence, store.queryStatus().c_str());
            // The revert stays staged, unchanged.
            QVERIFY2(store.stagedChanges() == staged, c.label);
            QVERIFY2(workspace.writeRequests().size() == sentWrites, c.label);
            // The failed attempt is recorded too, at the front of the history and with the same
            // sentence as its outcome.
            QVERIFY2(workspace.history().front().outcome == OperationOutcome::failed(c.sentence), c.label);
        }
    }
};

// Runs the tests with an event loop but without a GUI, so no display is needed. The moc output is
// included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(HistoryStoreTests)
#include "HistoryStoreTests.moc"
