/*
 * Exercises how a WorkspaceStore applies its staged changes to Firestore: what may start a run,
 * what is sent, what stays staged, and what the status and the history say afterwards. A case
 * stages changes on loaded documents, runs applyStagedChanges and compares the store with what
 * reached the other end. That end is a scripted client that logs its calls, a local
 * Firestore-shaped server, or that server behind a relay that can close, hold or cut the link. A
 * Gate stops a write halfway so that a case can stage, discard or switch database during the run;
 * the gate has to be opened before the run is awaited. The demo cases go through the same steps on
 * the store's own documents.
 */
#include "LinkRelay.h"
#include "LocalFirestoreWorkspace.h"
#include "Store/WorkspaceServices.h"
#include "Values/DocumentDiff.h"

#include <QtTest>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <set>

using namespace tamrel;
using namespace tamrel::app;
using namespace tamrel::app::testing;
using std::chrono::seconds;

namespace {

// Document names are absolute and start with this prefix, while the client's calls take the part
// after it: the document written as items/a is named kRoot + "items/a".
const std::string kRoot = "projects/test-project/databases/(default)/documents/";
// Update times carry microseconds, as Firestore's do.
const Instant kLoaded = instantFromUnixSeconds(1'700'000'100) + std::chrono::microseconds(123'457);
// The refusal is worded by where it is met: this sentence comes from requestApplyStagedChanges,
// before a run exists, and the next one from applyStagedChanges itself.
const char* const kOtherContextAtRequest =
    "Pending changes belong to another project context. Switch back or discard them before applying.";
const char* const kOtherContextAtRun = "Pending changes were not applied because their project context is not active.";

// Builds a document with the single field n, created an hour before its last update at kLoaded. n
// is 1 unless given, so staging 2, 5 or 7 is a real change.
FirestoreDocument remote(const std::string& path, std::int64_t n = 1) {
    return FirestoreDocument{kRoot + path, {{"n", FirestoreValue::integer(n)}}, kLoaded - seconds(3600), kLoaded};
}

// A scripted client that accepts every write: an update comes back with the
// new fields and a later update time; the calls are logged. With a gate, the
// update of items/a waits for it; the update of `failingPath` fails with
// HTTP 500 "boom".
std::shared_ptr<ScriptedFirestoreClient> acceptingClient(std::shared_ptr<Gate> gate = nullptr,
                                                         std::string failingPath = {}) {
    auto client = std::make_shared<ScriptedFirestoreClient>();
    client->updateDocumentScript = [gate, failingPath](const std::string& path, const FieldMap& fields, const auto&) {
        // The write stays inside this call until the test opens the gate, so a run awaited with
        // the gate still closed would not end.
        if (gate && path == "items/a") gate->wait({});
        if (path == failingPath) throw FirestoreClientError::http(500, "boom");
        // The update time is one second past kLoaded, which lets a test tell the returned version
        // from the loaded one although both carry the same name.
        return FirestoreDocument{kRoot + path, fields, kLoaded - seconds(3600), kLoaded + seconds(1)};
    };
    // A delete has no result to hand back, so returning without throwing is how the script accepts
    // it.
    client->deleteDocumentScript = [](const auto&, const auto&) {};
    return client;
}

// The write calls a scripted client received, in order.
std::vector<std::string> writes(const ScriptedFirestoreClient& client) {
    std::vector<std::string> found;
    for (const auto& call : client.calls()) {
        // Logged calls begin with the name of the method, so the prefix picks out the writes; the
        // listings and reads that a run brings along are left out.
        if (call.starts_with("updateDocument") || call.starts_with("deleteDocument") ||
            call.starts_with("createDocument")) {
            found.push_back(call);
        }
    }
    return found;
}

// A connected store showing the collection "items" with the given documents.
std::shared_ptr<WorkspaceStore> showingItems(const StoreFixture& fixture, std::shared_ptr<FirestoreClient> client,
                                             const std::vector<std::string>& ids = {"a", "b", "c"}) {
    auto store = fixture.connectedStore(std::move(client));
    store->setSelectedCollection("items");
    std::vector<FirestoreDocument> documents;
    // The rows are put into the store directly and not read through the client, so no read of them
    // appears in the client's log.
    for (const auto& id : ids) documents.push_back(remote("items/" + id));
    store->setDocuments(documents);
    return store;
}

// Stages, for each selected loaded document, an update that sets n.
void stageUpdates(WorkspaceStore& store, const std::set<std::string>& ids, std::int64_t n) {
    // Bulk staging works on the selection, which is therefore replaced first. The ids are bare
    // document IDs such as "a", not paths such as items/a, and the selection is left as set here.
    store.setSelectedDocumentIDs(ids);
    store.stageBulkUpdate("n", FirestoreValue::integer(n));
}

// Narrows the selection to the one document first, as the bulk delete takes whatever is selected.
void stageDelete(WorkspaceStore& store, const std::string& id) {
    store.setSelectedDocumentIDs({id});
    store.stageBulkDeleteSelectedDocuments();
}

std::vector<OperationHistoryEntry> history(const StoreFixture& fixture) { return fixture.historyStore()->entries(); }

// The sentence for a write that could not be delivered. It is kept apart from outcomeUnknown,
// which is for a write that Firestore may have applied and whose document must be reloaded first.
const std::string kUnreachable = "Tamrel could not reach Firestore. Check your connection and try again.";

std::string outcomeUnknown(const std::string& path) {
    return "Tamrel could not confirm whether Firestore applied the change to " + path +
           ". Reload the document before applying the change again.";
}

// A session that passes every request on, noting its method and address
// first and showing it to `beforeSend`.
class WatchedSession final : public HTTPSession {
public:
    explicit WatchedSession(std::shared_ptr<HTTPSession> inner, std::function<void(const HTTPRequest&)> beforeSend = {})
        : inner_(std::move(inner)), beforeSend_(std::move(beforeSend)) {}

    HTTPResponse send(const HTTPRequest& request, std::stop_token stop) override {
        {
            // The lock covers the note alone and is released before the hook and the inner session
            // run. A request may take seconds, and sent() must be able to read the list meanwhile.
            std::lock_guard lock(mutex_);
            // Listing a selected document's subcollections goes on beside the
            // writes and is left out.
            if (request.url.find(":listCollectionIds") == std::string::npos) {
                // Keeps what follows "/documents/", which is 11 characters long: a PATCH to
                // .../documents/items/a?x=1 is noted as "PATCH items/a?x=1".
                sent_.push_back(request.method + " " + request.url.substr(request.url.find("/documents/") + 11));
            }
        }
        // Called before the request is passed on, so a test can change the link at the very moment
        // a given write leaves.
        if (beforeSend_) beforeSend_(request);
        return inner_->send(request, stop);
    }

    // "PATCH items/a?currentDocument.updateTime=...", in the order sent.
    std::vector<std::string> sent() const {
        // Returns a copy made under the lock, so the caller can go through it while further
        // requests are being noted.
        std::lock_guard lock(mutex_);
        return sent_;
    }

private:
    std::shared_ptr<HTTPSession> inner_;
    // May be empty, as it is when a test just wants the list; send() tests it before calling.
    std::function<void(const HTTPRequest&)> beforeSend_;
    // Mutable because sent() is const and still has to take the lock.
    mutable std::mutex mutex_;
    std::vector<std::string> sent_;
};

// The workspace's store with its client replaced by one that reaches the
// server through `relay` over `session`, and the collection loaded again
// through it, so that the writes find a kept connection.
void connectThrough(LocalFirestoreWorkspace& workspace, const tamrel::testing::LinkRelay& relay,
                    std::shared_ptr<HTTPSession> session) {
    StoreTestAccess::setFirestoreClient(
        *workspace.store,
        std::make_shared<FirestoreRESTClient>(std::move(session), std::make_shared<FixedAccessTokenProvider>("token"),
                                              relay.url("http", "/v1")));
    // Awaited, so the rows in the store and their update times are those read through the relay
    // before a test stages anything on them.
    app::testing::await(workspace.store->loadSelectedCollection());
}

}  // namespace

// Qt Test runs each private slot as a case. Table cases loop over their rows within one slot, so
// the first failing row ends the slot and the label in the message names it. Each row builds its
// own fixture or workspace, which keeps staged changes and history from reaching the next one.
class ApplyTests : public QObject {
    Q_OBJECT

private slots:
    // --- The lock, the confirmation and the grant ---------------------------------------

    void theLockAndTheConfirmationDecideHowARunStarts() {
        struct Case {
            const char* label;
            EnvironmentKind environment;
            bool grant;
            std::function<void(WorkspaceStore&)> stage;
            // No row sets both flags: a locked request is turned away before a confirmation would
            // come up. A row with neither starts its run straight from the request.
            bool locked;
            bool confirms;
        };
        auto oneUpdate = [](WorkspaceStore& store) { stageUpdates(store, {"a"}, 2); };
        auto oneDelete = [](WorkspaceStore& store) { stageDelete(store, "a"); };
        auto twoChanges = [](WorkspaceStore& store) { stageUpdates(store, {"a", "b"}, 2); };
        // Taken together, the rows say when a confirmation comes: in production for even a single
        // update, and elsewhere for a delete or for more than one change. A lone update in
        // development or in a custom environment goes straight out.
        const std::vector<Case> cases = {
            {"production without a grant", EnvironmentKind::production(), false, oneUpdate, true, false},
            {"production, granted, one update", EnvironmentKind::production(), true, oneUpdate, false, true},
            {"production, granted, one delete", EnvironmentKind::production(), true, oneDelete, false, true},
            {"development, one update", EnvironmentKind::development(), false, oneUpdate, false, false},
            {"development, one delete", EnvironmentKind::development(), false, oneDelete, false, true},
            {"development, two changes", EnvironmentKind::development(), false, twoChanges, false, true},
            {"custom environment, one update", EnvironmentKind::custom("qa"), false, oneUpdate, false, false},
            {"staging, two changes", EnvironmentKind::staging(), false, twoChanges, false, true},
        };
        for (const auto& c : cases) {
            StoreFixture fixture;
            auto client = acceptingClient();
            auto store = showingItems(fixture, client);
            // The policy is set before the grant, because enabling production writes under a
            // policy that is not production changes nothing.
            store->setProtection(EnvironmentProtectionPolicy(c.environment));
            if (c.grant) store->enableProductionWrites();
            c.stage(*store);
            // The list and the status are copied before the request, so that a request which must
            // not start a run can be shown to have left both as they were.
            const auto staged = store->stagedChanges();
            const auto status = store->queryStatus();

            store->requestApplyStagedChanges();
            QVERIFY2(store->isApplyConfirmationPresented() == c.confirms, c.label);
            if (c.locked || c.confirms) {
                // Lets queued work run first: a write that had wrongly been started might not have
                // reached the client's log yet.
                QCoreApplication::processEvents();
                QVERIFY2(writes(*client).empty(), c.label);
                QVERIFY2(store->stagedChanges() == staged, c.label);
                QVERIFY2(store->queryStatus() == (c.locked ? std::string("Writes are locked") : status), c.label);
                // The dialog's confirmation runs the writes.
                if (c.confirms) app::testing::await(store->applyStagedChanges());
            }
            if (!c.locked) {
                // Where no confirmation was needed, the request itself started the run and nothing
                // here awaits it, so the list is polled until it empties.
                QTRY_VERIFY2(store->stagedChanges().empty(), c.label);
                QVERIFY2(writes(*client).size() == staged.size(), c.label);
            }
        }
    }

    void aGrantOpensWritesForFifteenMinutes() {
        StoreFixture fixture;
        auto client = acceptingClient();
        auto store = showingItems(fixture, client);
        store->setProtection(EnvironmentProtectionPolicy(EnvironmentKind::production()));
        // The fixture's clock moves only when the test sets it, so this instant is exactly the one
        // from which the grant counts.
        const Instant granted = fixture.now();
        store->enableProductionWrites();
        QCOMPARE(store->queryStatus(), std::string("Production writes enabled for 15 minutes"));
        QCOMPARE(store->protection().writeAccessExpiresAt(), std::optional<Instant>(granted + seconds(900)));

        stageUpdates(*store, {"a"}, 2);
        // One second before the end: 899 of the 900 seconds have passed, and the run still goes
        // through.
        fixture.setNow(granted + seconds(899));
        app::testing::await(store->applyStagedChanges());
        QCOMPARE(store->queryStatus(), std::string("Applied 1 change"));
        QCOMPARE(writes(*client), std::vector<std::string>{"updateDocument items/a"});

        stageUpdates(*store, {"b"}, 2);
        // At exactly 900 seconds the grant is over; the instant of expiry no longer belongs to it.
        fixture.setNow(granted + seconds(900));
        store->requestApplyStagedChanges();
        QCOMPARE(store->queryStatus(), std::string("Writes are locked"));
        QVERIFY(!store->isApplyConfirmationPresented());
        // Cleared so that the same sentence, when it shows again, must come from
        // applyStagedChanges. The run checks the lock itself and does not rely on the request
        // having done so.
        store->setQueryStatus("");
        app::testing::await(store->applyStagedChanges());
        QCOMPARE(store->queryStatus(), std::string("Writes are locked"));
        QCOMPARE(store->stagedChanges().size(), std::size_t(1));
        QCOMPARE(writes(*client).size(), std::size_t(1));

        // Another grant starts the fifteen minutes again; the unlock prompt
        // takes one and opens the new-document sheet.
        store->enableWritesAndBeginCreatingDocument();
        // The clock stands at 900 seconds after the first grant, so another 900 end at 1800.
        QCOMPARE(store->protection().writeAccessExpiresAt(), std::optional<Instant>(granted + seconds(1800)));
        QVERIFY(store->isCreateDocumentPresented());

        // Outside production the sentence is the same and nothing changes.
        auto development = fixture.makeStore();
        // The policy is copied first, since the status is the same as in production and just the
        // unchanged policy shows that nothing was granted.
        const auto policy = development->protection();
        development->enableProductionWrites();
        QCOMPARE(development->queryStatus(), std::string("Production writes enabled for 15 minutes"));
        QCOMPARE(development->protection(), policy);
    }

    void theRequestChecksTheLockThenTheListThenTheContext() {
        StoreFixture fixture;
        auto client = acceptingClient();
        auto store = showingItems(fixture, client);

        // With nothing staged there is nothing to review, so the sheet must stay closed.
        store->reviewStagedChanges();
        QVERIFY(!store->isChangeReviewPresented());
        store->setQueryStatus("before");
        store->requestApplyStagedChanges();  // nothing staged
        QCOMPARE(store->queryStatus(), std::string("before"));
        // The list is still empty here. An empty list alone leaves the status untouched, as just
        // shown, so the sentence about the lock proves that the lock is looked at first.
        store->setProtection(EnvironmentProtectionPolicy(EnvironmentKind::production()));
        store->requestApplyStagedChanges();  // the lock comes first
        QCOMPARE(store->queryStatus(), std::string("Writes are locked"));

        // Leaves production again, so that the lock no longer hides the check of the context that
        // follows.
        store->setProtection(EnvironmentProtectionPolicy(EnvironmentKind::development()));
        stageUpdates(*store, {"a"}, 2);
        store->reviewStagedChanges();
        QVERIFY(store->isChangeReviewPresented());

        // Another project, or one still connecting: nothing is written.
        for (auto leave : std::vector<std::function<void(WorkspaceStore&)>>{
                 [](WorkspaceStore& s) { s.setProjectID("other-project"); },
                 [](WorkspaceStore& s) { s.setConnectionStatus("Connecting"); }}) {
            leave(*store);
            // Both entry points are tried: the request refuses with its own sentence, and a run
            // started without it refuses again with the other one.
            store->requestApplyStagedChanges();
            QCOMPARE(store->queryStatus(), std::string(kOtherContextAtRequest));
            app::testing::await(store->applyStagedChanges());
            QCOMPARE(store->queryStatus(), std::string(kOtherContextAtRun));
            // Both values are put back after each round, so the second round differs from the
            // staged context in its connection status alone and not in the project left by the
            // first.
            store->setProjectID("test-project");
            store->setConnectionStatus("Connected");
        }
        QVERIFY(writes(*client).empty());
        QCOMPARE(store->stagedChanges().size(), std::size_t(1));
    }

    // --- Runs against a Firestore-shaped server -------------------------------------------

    void threeUpdatesWhereTheSecondFailsOverHTTP() {
        LocalFirestoreWorkspace workspace;
        auto& store = *workspace.store;
        const auto loaded = store.documents();
        stageUpdates(store, {"a", "b", "c"}, 7);
        const auto staged = store.stagedChanges();
        QCOMPARE(staged.size(), std::size_t(3));
        // The review is opened before the run because the run decides whether it closes: it stays
        // open while a change is left on the list and closes when the list empties.
        store.setIsChangeReviewPresented(true);
        // The scripted reply answers one PATCH of b instead of the server acting on it. The stored
        // b therefore keeps its old version, and the retry at the end goes through with the same
        // precondition.
        workspace.server.scriptReply("PATCH", "items/b", 500,
                                     tamrel::testing::FakeFirestoreServer::errorBody(500, "INTERNAL", "boom"));

        app::testing::await(store.applyStagedChanges());

        QCOMPARE(store.queryStatus(), std::string("2 applied, 1 failed: boom"));
        // The failed change stays exactly as it was staged, so it can be sent again without
        // staging it anew.
        QCOMPARE(store.stagedChanges(), std::vector<StagedChange>{staged[1]});
        QVERIFY(store.isChangeReviewPresented());
        QVERIFY(store.stagedChangeContext().has_value());
        QVERIFY(!store.isApplyingChanges());

        // Each update was sent over the version it was staged against.
        const auto requests = workspace.writeRequests();
        QCOMPARE(requests.size(), std::size_t(3));
        // Request, staged change and loaded row are matched by index, which holds because the
        // changes are sent one after another in the order of the rows.
        for (std::size_t index = 0; index < 3; ++index) {
            QCOMPARE(requests[index].method, std::string("PATCH"));
            QCOMPARE(requests[index].queryValue("currentDocument.updateTime"),
                     std::optional<std::string>(formatRFC3339(*loaded[index].updateTime)));
        }
        const auto a = *workspace.server.document("items/a");
        const auto c = *workspace.server.document("items/c");
        QCOMPARE(*a.fields.get("n"), FirestoreValue::integer(7));
        QCOMPARE(*workspace.server.document("items/b"), loaded[1]);
        // Written rows are replaced by the server's copies, with their new update times, while the
        // failed row keeps the version that was loaded. A later edit of a or c thus starts from a
        // version Firestore will accept.
        QCOMPARE(store.documents(), (std::vector<FirestoreDocument>{a, loaded[1], c}));

        // Three entries, newest first; a written document is recorded as
        // Firestore returned it, new update time included.
        const auto entries = workspace.history();
        QCOMPARE(entries.size(), std::size_t(3));
        QCOMPARE(entries[0].path, std::string("items/c"));
        QCOMPARE(entries[0].after, std::optional<FirestoreDocument>(c));
        QCOMPARE(entries[1].path, std::string("items/b"));
        QCOMPARE(entries[1].outcome, OperationOutcome::failed("boom"));
        // No stored version came of the failed write, so its entry records the document as it was
        // staged.
        QCOMPARE(entries[1].after, staged[1].after);
        QCOMPARE(entries[2].path, std::string("items/a"));
        QCOMPARE(entries[2].outcome, OperationOutcome::succeeded());
        QCOMPARE(entries[2].before, std::optional<FirestoreDocument>(loaded[0]));
        QCOMPARE(entries[2].after, std::optional<FirestoreDocument>(a));
        for (const auto& entry : entries) {
            QCOMPARE(entry.accountID, std::optional<Uuid>(workspace.fixture.connectedAccount().account.id));
            QCOMPARE(entry.projectID, std::string("test-project"));
            QCOMPARE(entry.databaseID, std::string("(default)"));
            QVERIFY(entry.operation == ChangeOperation::update);
        }

        // The retry of the failed change goes through and closes the review.
        app::testing::await(store.applyStagedChanges());
        QCOMPARE(store.queryStatus(), std::string("Applied 1 change"));
        QVERIFY(store.stagedChanges().empty());
        QVERIFY(!store.stagedChangeContext());
        QVERIFY(!store.isChangeReviewPresented());
    }

    // Each row loses the reply to one write and expects the run to find out what became of it by
    // reading the document. In the end every row counts as applied, with one entry in the history,
    // whether the server acted on the first sending or on the second.
    void aWriteWhoseReplyIsLostIsSentOnceAndItsOutcomeLearned() {
        using Lost = tamrel::testing::FakeFirestoreServer::LostReply;
        auto updateA = [](WorkspaceStore& store) { stageUpdates(store, {"a"}, 7); };
        auto deleteA = [](WorkspaceStore& store) { stageDelete(store, "a"); };
        auto createD = [](WorkspaceStore& store) {
            QVERIFY(store.stageCreateDocument("items", "d", {{"n", FirestoreValue::integer(5)}}));
        };
        struct Case {
            const char* label;
            std::function<void(WorkspaceStore&)> stage;
            const char* method;
            const char* path;  // where the write goes
            Lost lost;
            // Whether the server acted on the first sending; when it did
            // not, the write (which carries its precondition or names its
            // document) goes once more.
            bool serverApplies;
        };
        // A create is posted to the collection, so its path is items; the document's ID travels
        // with the request and not in the path.
        const std::vector<Case> cases = {
            {"update, no reply", updateA, "PATCH", "items/a", Lost::dropped, true},
            {"update, reply cut mid-body", updateA, "PATCH", "items/a", Lost::cutMidBody, true},
            {"update, truncated 200", updateA, "PATCH", "items/a", Lost::truncated, true},
            {"delete, no reply", deleteA, "DELETE", "items/a", Lost::dropped, true},
            {"delete, reply cut mid-body", deleteA, "DELETE", "items/a", Lost::cutMidBody, true},
            {"create, no reply", createD, "POST", "items", Lost::dropped, true},
            {"create, truncated 200", createD, "POST", "items", Lost::truncated, true},
            {"update, dropped before it was served", updateA, "PATCH", "items/a", Lost::droppedUnserved, false},
            {"delete, dropped before it was served", deleteA, "DELETE", "items/a", Lost::droppedUnserved, false},
            {"create, dropped before it was served", createD, "POST", "items", Lost::droppedUnserved, false},
        };
        for (const auto& c : cases) {
            LocalFirestoreWorkspace workspace;
            auto& store = *workspace.store;
            // The application's own session, over a connection kept from a
            // read, as when a user edits what was just loaded.
            StoreTestAccess::setFirestoreClient(
                store, std::make_shared<FirestoreRESTClient>(makeTamrelHTTPSession(),
                                                             std::make_shared<FixedAccessTokenProvider>("token"),
                                                             workspace.server.baseURL()));
            app::testing::await(store.loadSelectedCollection());
            c.stage(store);
            const auto staged = store.stagedChanges();
            QVERIFY2(staged.size() == 1, c.label);
            // Turns the address of the write into the document to look at: items becomes items/d
            // for the creates, and the other rows already name their document.
            const std::string written = std::string(c.path) == "items" ? "items/d" : c.path;
            // Empty for a create, since d does not exist yet; the check of the precondition
            // further down is skipped then.
            const auto before = workspace.server.document(written);
            // Armed after the load and the staging, so that it meets the run's write and nothing
            // that came before.
            workspace.server.loseReply(c.method, c.path, c.lost);

            app::testing::await(store.applyStagedChanges());

            // The write went out; then the document was read, once; a write
            // the server never acted on went once more, over the same version.
            const auto writes = workspace.writeRequests();
            // One write when the server acted on the first sending, since sending again would be a
            // second change; two when it did not.
            QVERIFY2(writes.size() == (c.serverApplies ? 1u : 2u), c.label);
            // (Selecting a document lists its subcollections meanwhile.)
            auto requests = workspace.server.requests();
            std::erase_if(requests, [](const auto& request) { return request.path.ends_with(":listCollectionIds"); });
            // The index of the read that follows the lost write. It is the last request when
            // nothing is sent again, and the last but one otherwise: with 4 requests, 4 - 1 = 3 or
            // 4 - 2 = 2.
            const std::size_t read = requests.size() - (c.serverApplies ? 1 : 2);
            // The size is tested first so that the indexes exist: there are at least the load, the
            // write and the read.
            QVERIFY2(requests.size() >= 3 && requests[read - 1].method == c.method, c.label);
            QVERIFY2(requests[read].method == "GET" && requests[read].path.ends_with(written), c.label);
            if (!c.serverApplies) {
                QVERIFY2(requests.back().method == c.method, c.label);
                // The second sending must be the same request, target and body alike. A changed
                // precondition could write over a version that the user has not seen.
                QVERIFY2(writes[1].target == writes[0].target && writes[1].body == writes[0].body, c.label);
                if (before) {
                    QVERIFY2(writes[1].queryValue("currentDocument.updateTime") ==
                                 std::optional<std::string>(formatRFC3339(*before->updateTime)),
                             c.label);
                }
            }

            // Firestore has the change, once: it counts as applied.
            const auto stored = workspace.server.document(written);
            const auto entries = workspace.history();
            QVERIFY2(entries.size() == 1, c.label);
            QVERIFY2(store.queryStatus() == "Applied 1 change", c.label);
            QVERIFY2(store.stagedChanges().empty(), c.label);
            QVERIFY2(entries[0].outcome == OperationOutcome::succeeded(), c.label);
            // For a delete both sides are empty: the server has no document left and the entry
            // records none.
            QVERIFY2(entries[0].after == stored, c.label);
            if (stored) {
                QVERIFY2(stored->fields == staged[0].after->fields, c.label);
                QVERIFY2(loadedDocument(store, written) == *stored, c.label);
            } else {
                // A deleted document also leaves the rows on screen, while the other two stay in
                // their order.
                QVERIFY2(documentIDs(store.documents()) == (std::vector<std::string>{"b", "c"}), c.label);
            }
        }
    }

    // The server closes the connection a write arrives on before reading
    // it, as when it closes a kept idle connection just as the write
    // leaves: no byte of a reply comes. The read of the document tells what
    // to do. A write that cannot be applied twice goes once more; one that
    // could stays staged with what happened. A write that times out instead
    // may still be applied, so its outcome stays unknown. Each run stages the
    // row's change of items/a (or a create of items/d), then an update of
    // items/b.
    void aWriteOnAConnectionClosedBeforeTheServerReadItIsToldTruly() {
        using Server = tamrel::testing::FakeFirestoreServer;
        using Stop = tamrel::testing::LinkRelay::Stop;
        // Each element stands for one sending of the row's write: two closes stop the first
        // sending and the one that repeats it.
        const std::vector<Stop> closed = {Stop::close};
        const std::vector<Stop> closedTwice = {Stop::close, Stop::close};
        const std::vector<Stop> held = {Stop::hold};
        const std::string documents = "/v1/projects/test-project/databases/(default)/documents/";
        const FieldMap written = {{"n", FirestoreValue::integer(7)}};
        const auto notApplied = [](const std::string& path) {
            return "The change to " + path +
                   " was not applied: the connection closed before Firestore answered. It stays staged.";
        };
        // Each row gives the write, what stops it, what happens to the document meanwhile, and the
        // result. The read after the stopped write decides: still the old version, already the
        // written one, something else, or not readable.
        struct Case {
            const char* label;
            std::function<void(WorkspaceStore&)> stage;
            std::string requestStart;  // the row's write
            // What becomes of its sendings, one by one: the connection closes
            // before the server reads it, or it is held until it times out.
            std::vector<Stop> stops;
            std::function<void(Server&)> meanwhile;  // before the run
            std::string status;
            // What the server holds at the row's path after the run; none:
            // no document.
            std::optional<FieldMap> stored;
            bool staysStaged;
            std::size_t writesReceived;  // of the row's write, by the server
        };
        const auto updateA = [](WorkspaceStore& store) { stageUpdates(store, {"a"}, 7); };
        const auto nothing = [](Server&) {};
        // The question mark matches a PATCH that carries a query, where its precondition is. The
        // row without a precondition ends its text with a space instead, because there the target
        // ends right after the path.
        const std::string patchA = "PATCH " + documents + "items/a?";
        // The last number counts what got past the relay. It is 1 where the second sending went
        // through and 0 where both were stopped or none followed. "Changed to what was written"
        // also has 0 and still counts as applied, because the read finds the wanted fields.
        const std::vector<Case> cases = {
            {"unchanged, an update with its precondition: sent once more", updateA, patchA, closed, nothing,
             "Applied 2 changes", written, false, 1},
            {"unchanged, a delete with its precondition: sent once more",
             [](WorkspaceStore& store) { stageDelete(store, "a"); }, "DELETE " + documents + "items/a?", closed,
             nothing, "Applied 2 changes", std::nullopt, false, 1},
            {"unchanged, a create naming its document: sent once more",
             [&](WorkspaceStore& store) { QVERIFY(store.stageCreateDocument("items", "d", written)); },
             "POST " + documents + "items?documentId=d", closed, nothing, "Applied 2 changes", written, false, 1},
            {"unchanged, an update without a precondition: stays staged",
             [](WorkspaceStore& store) {
                 stageUpdates(store, {"a"}, 7);
                 // A version the store never learned: nothing to write over.
                 auto changes = store.stagedChanges();
                 // Without an update time in the version before, the write carries no
                 // precondition. Sending it again could then overwrite a change made in between,
                 // so the store must not repeat it.
                 changes[0].before->updateTime.reset();
                 store.setStagedChanges(changes);
             },
             "PATCH " + documents + "items/a ", closed, nothing, "1 applied, 1 failed: " + notApplied("items/a"),
             FieldMap{{"n", FirestoreValue::integer(1)}}, true, 0},
            {"unchanged after the second sending too: stays staged", updateA, patchA, closedTwice, nothing,
             "1 applied, 1 failed: " + notApplied("items/a"), FieldMap{{"n", FirestoreValue::integer(1)}}, true, 0},
            {"changed to what was written: applied", updateA, patchA, closed,
             [&](Server& server) { server.put("items/a", written); }, "Applied 2 changes", written, false, 0},
            {"changed to something else: unknown, and the run goes on", updateA, patchA, closed,
             [](Server& server) {
                 // The document now holds neither the loaded value nor the staged one, so the read
                 // cannot tell whether the write was applied and then overwritten.
                 server.put("items/a", {{"other", FirestoreValue::string("writer")}});
             },
             "1 applied, 1 failed: " + outcomeUnknown("items/a"), FieldMap{{"other", FirestoreValue::string("writer")}},
             true, 0},
            {"timed out, unchanged: unknown, as it may still be applied; the run goes on", updateA, patchA, held,
             nothing, "1 applied, 1 failed: " + outcomeUnknown("items/a"), FieldMap{{"n", FirestoreValue::integer(1)}},
             true, 0},
            {"read failed: unknown, and the run ends", updateA, patchA, closed,
             [](Server& server) {
                 // Answers the read that should settle the outcome. As the document cannot be
                 // read, the run takes Firestore to be out of reach and leaves the update of b
                 // unsent.
                 server.scriptReply("GET", "items/a", 503, Server::errorBody(503, "UNAVAILABLE", "busy"));
             },
             "0 applied, 1 failed, 1 not sent: " + outcomeUnknown("items/a"),
             FieldMap{{"n", FirestoreValue::integer(1)}}, true, 0},
        };
        for (const auto& c : cases) {
            LocalFirestoreWorkspace workspace;
            auto& store = *workspace.store;
            tamrel::testing::LinkRelay relay(workspace.server.port(), std::chrono::milliseconds(0));
            // A held request times out after a second.
            const bool holds = std::find(c.stops.begin(), c.stops.end(), Stop::hold) != c.stops.end();
            connectThrough(workspace, relay,
                           holds ? std::make_shared<ConnectivityWaitingHTTPSession>(std::make_shared<CurlHTTPSession>(
                                       CurlHTTPSession::Options{.requestTimeout = seconds(1)}))
                                 : makeTamrelHTTPSession());
            c.stage(store);
            // This second change shows whether the run goes on after the first: n of b becomes 9
            // if it does and stays 1 if it ends.
            stageUpdates(store, {"b"}, 9);
            const auto staged = store.stagedChanges();
            QVERIFY2(staged.size() == 2, c.label);
            const std::string path = staged[0].operation == ChangeOperation::create ? "items/d" : "items/a";
            // One order is placed with the relay for each expected sending, so a row with two
            // closes places two for the same start of a request.
            for (const Stop stop : c.stops) {
                if (stop == Stop::close) relay.closeOnRequest(c.requestStart);
                if (stop == Stop::hold) relay.holdRequest(c.requestStart);
            }
            // Comes after the staging, so the staged change still carries the update time of the
            // version it was made from.
            c.meanwhile(workspace.server);

            app::testing::await(store.applyStagedChanges());

            QVERIFY2(store.queryStatus() == c.status, (std::string(c.label) + ": " + store.queryStatus()).c_str());
            // The relay must have stopped exactly as many requests as the row lists; fewer would
            // mean that an expected second sending was not made.
            QVERIFY2(relay.requestsStopped() == static_cast<int>(c.stops.size()), c.label);
            const auto stored = workspace.server.document(path);
            QVERIFY2(stored.has_value() == c.stored.has_value(), c.label);
            if (stored) QVERIFY2(stored->fields == *c.stored, c.label);
            std::size_t received = 0;
            for (const auto& request : workspace.writeRequests()) received += request.path.ends_with(path) ? 1 : 0;
            // A create goes to the collection, so its path does not end in items/d and the count
            // above misses it. The creates are counted by their method instead.
            if (staged[0].operation == ChangeOperation::create) {
                received = 0;
                for (const auto& request : workspace.writeRequests()) received += request.method == "POST" ? 1 : 0;
            }
            QVERIFY2(received == c.writesReceived, c.label);

            // The status names unsent changes just in the row where the run ends early, so its
            // wording serves as the flag for the checks that follow.
            const bool runEnded = c.status.find("not sent") != std::string::npos;
            const auto b = workspace.server.document("items/b");
            QVERIFY2(*b->fields.get("n") == FirestoreValue::integer(runEnded ? 1 : 9), c.label);
            // Builds the expected list in staging order: the row's change if it was not applied,
            // then the update of b if the run did not get to it.
            std::vector<StagedChange> kept;
            if (c.staysStaged) kept.push_back(staged[0]);
            if (runEnded) kept.push_back(staged[1]);
            QVERIFY2(store.stagedChanges() == kept, c.label);
            const auto entries = workspace.history();
            QVERIFY2(entries.size() == (runEnded ? 1u : 2u), c.label);
            // The history is newest first and the row's change was tried first, so its entry is
            // the last.
            const auto& entry = entries.back();
            QVERIFY2(entry.path == path, c.label);
            QVERIFY2(entry.outcome.isSucceeded() == !c.staysStaged, c.label);
            if (c.staysStaged) {
                // The reason is what follows the first ": " in the status, and the 2 skips the
                // colon and the space: "1 applied, 1 failed: X" gives X. The history must hold the
                // same sentence as the status.
                QVERIFY2(entry.outcome == OperationOutcome::failed(c.status.substr(c.status.find(": ") + 2)), c.label);
                // The connection was made and then closed, so the user must not be told that
                // Firestore could not be reached.
                QVERIFY2(c.status.find("could not reach") == std::string::npos, c.label);
            }
        }
    }

    void aWriteWhoseOutcomeCannotBeLearnedStaysStagedUntilReloaded() {
        LocalFirestoreWorkspace workspace;
        auto& store = *workspace.store;
        const auto loaded = store.documents();
        stageUpdates(store, {"a"}, 7);
        const auto staged = store.stagedChanges();
        // Two faults together leave the outcome open: the server applies the write but its reply
        // is lost, and the read that would have told so is answered with 503.
        workspace.server.loseReply("PATCH", "items/a", tamrel::testing::FakeFirestoreServer::LostReply::dropped);
        workspace.server.scriptReply("GET", "items/a", 503,
                                     tamrel::testing::FakeFirestoreServer::errorBody(503, "UNAVAILABLE", "busy"));

        app::testing::await(store.applyStagedChanges());

        const std::string unknown =
            "Tamrel could not confirm whether Firestore applied the change to items/a. Reload "
            "the document before applying the change again.";
        QCOMPARE(store.queryStatus(), "0 applied, 1 failed: " + unknown);
        QCOMPARE(store.stagedChanges(), staged);
        // The row on screen keeps the loaded value, although the server already holds 7; the store
        // shows nothing it has not had confirmed.
        QCOMPARE(store.documents(), loaded);
        const auto entries = workspace.history();
        QCOMPARE(entries.size(), std::size_t(1));
        QCOMPARE(entries[0].outcome, OperationOutcome::failed(unknown));
        // The write was sent once, and Firestore did apply it.
        QCOMPARE(workspace.writeRequests().size(), std::size_t(1));
        QCOMPARE(*workspace.server.document("items/a")->fields.get("n"), FirestoreValue::integer(7));
    }

    void aWriteThatWasNeverSentStaysStagedAndEndsTheRun() {
        LocalFirestoreWorkspace workspace;
        auto& store = *workspace.store;
        tamrel::testing::LinkRelay relay(workspace.server.port(), std::chrono::milliseconds(0));
        // The watching session is the outer one, so it notes a request once however often the
        // inner session tries to connect. The short times make the refused connection give up
        // quickly.
        auto session = std::make_shared<WatchedSession>(std::make_shared<ConnectivityWaitingHTTPSession>(
            std::make_shared<CurlHTTPSession>(),
            ConnectivityWaitingHTTPSession::Options{std::chrono::milliseconds(300), std::chrono::milliseconds(50)}));
        connectThrough(workspace, relay, session);
        stageUpdates(store, {"a", "b", "c"}, 7);
        const auto staged = store.stagedChanges();
        // Loading the collection has already sent requests, so both counts are taken here and the
        // checks look at the increase.
        const auto sentBefore = session->sent().size();
        const auto served = workspace.server.requestCount();

        // The link goes down: the kept connection closes, new ones are refused.
        relay.cut();
        app::testing::await(store.applyStagedChanges());

        // The first write never left, so nothing was read to learn its
        // outcome, and the run tried no other.
        QCOMPARE(store.queryStatus(), "0 applied, 1 failed, 2 not sent: " + kUnreachable);
        QCOMPARE(store.stagedChanges(), staged);
        const auto sent = session->sent();
        // One more than before is the write of a alone: a read after it, or a try at b or c, would
        // raise the number further.
        QCOMPARE(sent.size(), sentBefore + 1);
        QVERIFY(sent.back().starts_with("PATCH items/a?"));
        // Nothing arrived at the server during the run, which is what permits saying plainly that
        // the change was not sent, instead of calling its outcome unknown.
        QCOMPARE(workspace.server.requestCount(), served);
        const auto entries = workspace.history();
        // The two changes that were not tried leave no entry; the history records attempts.
        QCOMPARE(entries.size(), std::size_t(1));
        QCOMPARE(entries[0].path, std::string("items/a"));
        QCOMPARE(entries[0].outcome, OperationOutcome::failed(kUnreachable));
    }

    void aLinkThatGoesSilentEndsARunOfFiftyWithTheRestStaged() {
        LocalFirestoreWorkspace workspace;
        auto& store = *workspace.store;
        // The workspace already has a, b and c, so the numbers 3 to 49 add 47 documents and make
        // it 50. They are added before the load below, which has to bring them in.
        for (int i = 3; i < 50; ++i)
            workspace.server.put("items/d" + std::to_string(i), {{"n", FirestoreValue::integer(1)}});
        tamrel::testing::LinkRelay relay(workspace.server.port(), std::chrono::milliseconds(0));
        // The link goes silent as the eleventh write leaves. Time-outs of a
        // second keep the test short.
        std::atomic<int> writes = 0;
        auto session = std::make_shared<WatchedSession>(
            std::make_shared<CurlHTTPSession>(CurlHTTPSession::Options{.requestTimeout = seconds(1)}),
            [&](const HTTPRequest& request) {
                // The method is tested first, so reads do not raise the counter. At the eleventh
                // PATCH the relay goes silent before the request is passed on to it.
                if (request.method == "PATCH" && ++writes == 11) relay.goSilent();
            });
        connectThrough(workspace, relay, session);
        std::set<std::string> ids;
        for (const auto& document : store.documents()) ids.insert(document.id());
        QCOMPARE(ids.size(), std::size_t(50));
        stageUpdates(store, ids, 7);
        const auto staged = store.stagedChanges();
        QCOMPARE(staged.size(), std::size_t(50));
        // Index 10 is the eleventh change. The path is taken from the staged list because the
        // list, and not the set of ids, decides the order of sending.
        const std::string eleventh = staged[10].after->documentPath();

        app::testing::await(store.applyStagedChanges());

        // Ten written; the eleventh's reply never came and the read of its
        // document got none either; the other 39 were not sent.
        QCOMPARE(store.queryStatus(), "10 applied, 1 failed, 39 not sent: " + outcomeUnknown(eleventh));
        // Starting at index 10 leaves 40 changes: the one whose outcome is unknown and the 39 that
        // were not tried.
        QCOMPARE(store.stagedChanges(), std::vector<StagedChange>(staged.begin() + 10, staged.end()));
        QCOMPARE(workspace.writeRequests().size(), std::size_t(10));
        const auto sent = session->sent();
        QVERIFY(sent.size() >= 2);
        // The last two requests show how the run ended: the eleventh write, then one read of its
        // document, then nothing more.
        QVERIFY(sent[sent.size() - 2].starts_with("PATCH " + eleventh + "?"));
        QCOMPARE(sent.back(), "GET " + eleventh);
        QCOMPARE(writes.load(), 11);
        const auto entries = workspace.history();
        // Ten written and one failed make 11 entries, with the newest, the failure, in front.
        QCOMPARE(entries.size(), std::size_t(11));
        QCOMPARE(entries[0].outcome, OperationOutcome::failed(outcomeUnknown(eleventh)));
    }

    void theFinalStatusCountsWhatTheRunDid() {
        // The first change fails, the second is written, the third is
        // refused: the status counts all three, after the first failure's
        // sentence had shown with the counts of its moment.
        LocalFirestoreWorkspace workspace;
        auto& store = *workspace.store;
        // Starts recording before the run, since the status in the middle of it is replaced before
        // the run has been awaited.
        auto statuses = queryStatusHistory(store);
        stageUpdates(store, {"a", "b", "c"}, 7);
        workspace.server.scriptReply("PATCH", "items/a", 500,
                                     tamrel::testing::FakeFirestoreServer::errorBody(500, "INTERNAL", "boom"));
        // Gives c a newer version than the one it was staged against, so the server refuses that
        // write by its precondition, while a fails through the scripted reply.
        workspace.server.put("items/c", {{"other", FirestoreValue::string("writer")}});

        app::testing::await(store.applyStagedChanges());

        // Both failures are counted, but the sentence is that of the first; the reason for c can
        // be read in the history.
        QCOMPARE(store.queryStatus(), std::string("1 applied, 2 failed: boom"));
        QCOMPARE(store.stagedChanges().size(), std::size_t(2));
        // At that moment just the first change had been tried, hence 0 applied and 1 failed.
        QVERIFY(std::find(statuses->begin(), statuses->end(), "0 applied, 1 failed: boom") != statuses->end());
        QCOMPARE(*workspace.server.document("items/b")->fields.get("n"), FirestoreValue::integer(7));
    }

    void aDocumentChangedRemotelySinceItWasLoadedIsNotOverwritten() {
        LocalFirestoreWorkspace workspace;
        auto& store = *workspace.store;
        stageUpdates(store, {"a"}, 7);
        stageDelete(store, "b");
        // Both changes carry the update times of the loaded versions, which the two writes below
        // make out of date.
        const auto staged = store.stagedChanges();
        // Another writer changes both documents after they were loaded.
        const auto otherA = workspace.server.put("items/a", {{"other", FirestoreValue::string("writer")}});
        const auto otherB = workspace.server.put("items/b", {{"other", FirestoreValue::string("writer")}});

        app::testing::await(store.applyStagedChanges());

        // The text goes on with a time that depends on the server, so its beginning is all that is
        // compared.
        QVERIFY(store.queryStatus().starts_with("0 applied, 2 failed: The stored document was last updated at "));
        QCOMPARE(store.stagedChanges(), staged);
        QCOMPARE(*workspace.server.document("items/a"), otherA);
        QCOMPARE(*workspace.server.document("items/b"), otherB);
        const auto entries = workspace.history();
        QCOMPARE(entries.size(), std::size_t(2));
        QVERIFY(!entries[0].outcome.isSucceeded() && !entries[1].outcome.isSucceeded());
        const auto requests = workspace.writeRequests();
        // A refusal is a clear answer, so neither write is sent a second time and two requests are
        // all there are.
        QCOMPARE(requests.size(), std::size_t(2));
        QCOMPARE(requests[1].method, std::string("DELETE"));
        QCOMPARE(requests[1].queryValue("currentDocument.updateTime"),
                 std::optional<std::string>(formatRFC3339(*staged[1].before->updateTime)));
    }

    void anEditStagedWhileItsDocumentIsWrittenMovesOntoTheWrittenVersion() {
        // The user stages n = 5 on a and b and applies; while one of the
        // writes is on its way, the user stages something else for a. The
        // server refuses a write over any version but the stored one.
        auto setM = [](WorkspaceStore& store) {
            // The edit names another field than the run writes, so both values have to survive: n
            // from the run and m from this edit.
            store.setSelectedDocumentIDs({"a"});
            store.stageBulkUpdate("m", FirestoreValue::integer(6));
        };
        auto setNAgain = [](WorkspaceStore& store) { stageUpdates(store, {"a"}, 5); };
        auto deleteA = [](WorkspaceStore& store) { stageDelete(store, "a"); };
        struct Case {
            const char* label;
            const char* gatedPath;  // the write under way while the user stages
            std::function<void(WorkspaceStore&)> stageMeanwhile;
            // The change kept for a after the run; none when it is dropped.
            std::optional<ChangeOperation> kept;
            // The fields of a once the kept change is applied; none for a delete.
            std::optional<FieldMap> finalFields;
        };
        // What a must hold at the end when m was staged during the run. Without the move onto the
        // written version, the kept change could carry the old n = 1 and undo the run's 5.
        const FieldMap bothFields = {{"m", FirestoreValue::integer(6)}, {"n", FirestoreValue::integer(5)}};
        const std::vector<Case> cases = {
            {"another field, while a is written", "items/a", setM, ChangeOperation::update, bothFields},
            {"another field, after a was written, while b is", "items/b", setM, ChangeOperation::update, bothFields},
            {"a delete, while a is written", "items/a", deleteA, ChangeOperation::delete_, std::nullopt},
            {"the value being written", "items/a", setNAgain, std::nullopt, std::nullopt},
        };
        for (const auto& c : cases) {
            LocalFirestoreWorkspace workspace;
            auto& store = *workspace.store;
            auto gate = std::make_shared<Gate>();
            auto gated = std::make_shared<ScriptedFirestoreClient>();
            // Wraps the workspace's real client, so the write still reaches the server, with its
            // precondition, once the gate lets it pass.
            gated->updateDocumentScript = [gate, rest = workspace.client, path = std::string(c.gatedPath)](
                                              const std::string& written, const FieldMap& fields,
                                              const std::optional<Instant>& precondition) {
                // One path waits at the gate. With items/b gated, a has already been written when
                // the user stages, which is the second row's case.
                if (written == path) gate->wait({});
                return rest->updateDocument("test-project", "(default)", written, fields, precondition);
            };
            gated->deleteDocumentScript = [rest = workspace.client](const std::string& path,
                                                                    const std::optional<Instant>& precondition) {
                rest->deleteDocument("test-project", "(default)", path, precondition);
            };
            StoreTestAccess::setFirestoreClient(store, gated);
            stageUpdates(store, {"a", "b"}, 5);
            store.setIsChangeReviewPresented(true);

            auto run = store.applyStagedChanges();
            // A waiter at the gate proves that the run has taken up its changes and the write is
            // under way; staging earlier would just change what the run starts with.
            QTRY_VERIFY2(gate->hasWaiter(), c.label);
            c.stageMeanwhile(store);
            gate->open();
            app::testing::await(std::move(run));

            // The status counts what the run wrote, a and b, and not the change staged meanwhile.
            QVERIFY2(store.queryStatus() == "Applied 2 changes", c.label);
            const auto written = *workspace.server.document("items/a");
            QVERIFY2(*written.fields.get("n") == FirestoreValue::integer(5), c.label);
            QVERIFY2(loadedDocument(store, "items/a") == written, c.label);
            // Staging n = 5 again asks for what the run has just written, so the change is dropped
            // and the review closes along with the emptied list.
            if (!c.kept) {
                // Firestore already holds what the change would write.
                QVERIFY2(store.stagedChanges().empty(), c.label);
                QVERIFY2(!store.stagedChangeContext(), c.label);
                QVERIFY2(!store.isChangeReviewPresented(), c.label);
                continue;
            }
            QVERIFY2(store.stagedChanges().size() == 1, c.label);
            const auto kept = store.stagedChanges().front();
            QVERIFY2(kept.operation == *c.kept, c.label);
            QVERIFY2(kept.path == written.name, c.label);
            // The review compares with what Firestore now holds.
            QVERIFY2(kept.before == std::optional<FirestoreDocument>(written), c.label);
            if (kept.operation == ChangeOperation::update) {
                const auto review = DocumentDiffer::diff(kept.before->fields, kept.after->fields);
                // The comparison must show m as added and nothing else. If n showed up too, the
                // change would still be based on the version from before the run.
                QVERIFY2(review.size() == 1 && review[0].path == "m" && review[0].kind == DiffKind::added, c.label);
            }
            QVERIFY2(store.isChangeReviewPresented(), c.label);

            // Applying it again goes through, over the written version.
            app::testing::await(store.applyStagedChanges());
            QVERIFY2(store.queryStatus() == "Applied 1 change", c.label);
            QVERIFY2(store.stagedChanges().empty(), c.label);
            const auto requests = workspace.writeRequests();
            // The precondition is the update time of the version the run wrote; with the
            // originally loaded one the server would have refused.
            QVERIFY2(requests.back().queryValue("currentDocument.updateTime") ==
                         std::optional<std::string>(formatRFC3339(*written.updateTime)),
                     c.label);
            const auto stored = workspace.server.document("items/a");
            QVERIFY2(stored.has_value() == c.finalFields.has_value(), c.label);
            if (stored) QVERIFY2(stored->fields == *c.finalFields, c.label);
        }
    }

    // --- A run and the workspace around it ------------------------------------------------

    void aRunWritesOnlyToTheWorkspaceItStartedIn() {
        StoreFixture fixture;
        auto gate = std::make_shared<Gate>();
        auto client = acceptingClient(gate);
        // Opening another database lists its root collections, which the scripted client has to be
        // able to answer.
        client->listRootCollectionsScript = [](const auto&, const auto&) { return std::vector<std::string>{}; };
        auto store = showingItems(fixture, client);
        store->setAvailableDatabases({"(default)", "archive"});
        stageUpdates(*store, {"a", "b"}, 2);
        const auto staged = store->stagedChanges();
        // Noted before the switch: the change left over must still belong to this context and not
        // to the database opened meanwhile.
        const auto context = store->stagedChangeContext();

        auto run = store->applyStagedChanges();
        QTRY_VERIFY(gate->hasWaiter());
        // The user opens another database while the first write is on its way.
        app::testing::await(store->selectDatabase("archive"));
        gate->open();
        app::testing::await(std::move(run));

        // The write under way finished and counts; the other was not sent to
        // the database now open, and stays staged for its own workspace.
        QCOMPARE(writes(*client), std::vector<std::string>{"updateDocument items/a"});
        QCOMPARE(store->stagedChanges(), std::vector<StagedChange>{staged[1]});
        // The context stays with the change it was staged in, so the change can be applied once
        // the user returns to that database.
        QCOMPARE(store->stagedChangeContext(), context);
        QCOMPARE(store->queryStatus(),
                 std::string("Applying stopped because the workspace changed: 1 applied, 0 failed"));
        QVERIFY(!store->isApplyingChanges());
        QVERIFY(store->documents().empty());  // the new database's rows are not patched
        const auto entries = history(fixture);
        QCOMPARE(entries.size(), std::size_t(1));
        // The entry names the database the write went to, although another one was open when the
        // write finished.
        QCOMPARE(entries[0].databaseID, std::string("(default)"));
        QCOMPARE(entries[0].projectID, std::string("test-project"));
        QCOMPARE(entries[0].outcome, OperationOutcome::succeeded());
    }

    void aChangeCountsAsAppliedOnlyOnceWritten() {
        // Connected but without the project's client: nothing can be written,
        // so nothing is applied, recorded or taken off the list.
        StoreFixture fixture;
        // The null client leaves a store that says it is connected but has nothing to write with.
        auto store = showingItems(fixture, nullptr);
        stageUpdates(*store, {"a"}, 2);
        const auto staged = store->stagedChanges();
        app::testing::await(store->applyStagedChanges());
        QCOMPARE(store->queryStatus(), std::string(kOtherContextAtRun));
        QCOMPARE(store->stagedChanges(), staged);
        // The row must still show n = 1; showing 2 would claim a write that did not happen.
        QCOMPARE(store->documents()[0], remote("items/a"));
        QVERIFY(history(fixture).empty());
    }

    void changesStagedOrDiscardedDuringARunAreKeptOrLeftUnwritten() {
        StoreFixture fixture;
        auto gate = std::make_shared<Gate>();
        // The update of a waits at the gate, and that of b fails once its turn comes.
        auto client = acceptingClient(gate, "items/b");
        auto store = showingItems(fixture, client, {"a", "b", "c", "d"});
        stageUpdates(*store, {"a", "b", "c"}, 2);
        const auto staged = store->stagedChanges();

        auto run = store->applyStagedChanges();
        QTRY_VERIFY(gate->hasWaiter());
        // Takes c off the list before its turn. The run has to look at the list again before each
        // write and must skip what is no longer there.
        store->discardStagedChange(staged[2]);
        stageDelete(*store, "d");
        // The delete of d is added during the run and is not taken up by it: the log shows just a
        // and b, and the delete is still staged afterwards.
        const auto stagedMeanwhile = store->stagedChanges().back();
        gate->open();
        app::testing::await(std::move(run));

        QCOMPARE(writes(*client), (std::vector<std::string>{"updateDocument items/a", "updateDocument items/b"}));
        QCOMPARE(store->stagedChanges(), (std::vector<StagedChange>{staged[1], stagedMeanwhile}));
        QCOMPARE(store->queryStatus(), std::string("1 applied, 1 failed: boom"));
        QVERIFY(store->stagedChangeContext().has_value());
        // One entry each for a, which was written, and b, which failed; the discarded c and the
        // later d have none.
        QCOMPARE(history(fixture).size(), std::size_t(2));

        // A failed change discarded before the run ends is not brought back.
        auto failing = store->stagedChanges();
        auto gateAgain = std::make_shared<Gate>();
        // Moves the stop to the delete of d. By the time it waits there, the retried update of b
        // has failed again, and that failed change can be discarded.
        client->deleteDocumentScript = [gateAgain](const auto&, const auto&) { gateAgain->wait({}); };
        auto retry = store->applyStagedChanges();
        QTRY_VERIFY(gateAgain->hasWaiter());
        store->discardStagedChange(failing[0]);
        gateAgain->open();
        app::testing::await(std::move(retry));
        // The run must not put b back when it ends: the user's discard counts for more than the
        // failure.
        QVERIFY(store->stagedChanges().empty());
        QVERIFY(!store->stagedChangeContext());
        // The run's own outcome, with its final counts: b failed, d written.
        QCOMPARE(store->queryStatus(), std::string("1 applied, 1 failed: boom"));
    }

    // Each write inspects the document it wrote. Listing each one's
    // subcollections would start a listing that the next write cancels,
    // taking its connection down: the run lists the document it leaves
    // inspected once, as it ends.
    void aRunListsSubcollectionsOnlyOnceItEnds() {
        StoreFixture fixture;
        auto client = acceptingClient();
        // The name returned contains the parent's path, so the listing on show also tells which
        // document it was made for.
        client->listCollectionIDsScript = [](const auto&, const auto&, const auto& parent) {
            return std::vector<std::string>{"notes of " + parent.value_or("")};
        };
        auto store = showingItems(fixture, client);
        stageUpdates(*store, {"a", "b", "c"}, 2);
        const auto listings = [&] {
            std::vector<std::string> found;
            for (const auto& call : client->calls()) {
                if (call.starts_with("listCollectionIDs")) found.push_back(call);
            }
            return found;
        };
        QVERIFY(listings().empty());

        app::testing::await(store->applyStagedChanges());
        QCOMPARE(store->queryStatus(), std::string("Applied 3 changes"));
        // The inspector follows the writes and ends on the last one, which makes c the document to
        // list.
        QCOMPARE(store->selectedDocumentID(), std::optional<std::string>("c"));
        QTRY_COMPARE(store->subcollections(), std::vector<std::string>{"notes of items/c"});
        // Leaves time for a second listing to turn up before the log is compared; the wait above
        // ends with the first.
        QTest::qWait(20);
        QCOMPARE(listings(), std::vector<std::string>{"listCollectionIDs items/c"});
    }

    // A run that ends because Firestore cannot be reached leaves the
    // document it inspected unlisted: the listing would only wait on the
    // same dead link.
    void aRunThatEndsOnADeadLinkListsNothingOnIt() {
        StoreFixture fixture;
        auto client = acceptingClient();
        client->updateDocumentScript = [](const std::string& path, const FieldMap& fields, const auto&) {
            // The transport error on b ends the run at once: a is written, b failed and c is not
            // tried, which gives the counts checked below.
            if (path == "items/b") throw FirestoreClientError::transport("could not connect", false);
            return FirestoreDocument{kRoot + path, fields, kLoaded - seconds(3600), kLoaded + seconds(1)};
        };
        client->listCollectionIDsScript = [](const auto&, const auto&, const auto& parent) {
            return std::vector<std::string>{"notes of " + parent.value_or("")};
        };
        auto store = showingItems(fixture, client);
        stageUpdates(*store, {"a", "b", "c"}, 2);

        app::testing::await(store->applyStagedChanges());
        QCOMPARE(store->queryStatus(), "1 applied, 1 failed, 1 not sent: " + kUnreachable);
        // The written document is inspected, unlisted.
        QCOMPARE(store->selectedDocumentID(), std::optional<std::string>("a"));
        // A listing might be started a moment after the run has ended, so the log is read after a
        // pause.
        QTest::qWait(50);
        for (const auto& call : client->calls()) QVERIFY2(!call.starts_with("listCollectionIDs"), call.c_str());
        QVERIFY(store->subcollections().empty());
    }

    // A field being edited in another document keeps the inspector where it
    // is while a run writes: following the writes would close the editor and
    // lose what was typed. A run that deletes the edited document moves on.
    void aFieldEditOfAnotherDocumentStaysOpenWhileARunWrites() {
        // The four rows vary two things: whether the run touches the document being edited, and
        // whether the editor is still open when the run starts.
        struct Case {
            const char* label;
            std::function<void(WorkspaceStore&)> stage;
            bool closedBeforeTheRun;  // as its Cancel does
            bool staysOpen;
            const char* inspected;
        };
        const auto updateBAndC = [](WorkspaceStore& store) { stageUpdates(store, {"b", "c"}, 2); };
        // The last column follows from that. With the editor open the inspector stays on a; with
        // it closed it moves along to c, the last one written; and after the delete of a it goes
        // on to b, the next row.
        const Case cases[] = {
            {"updates of other documents", updateBAndC, false, true, "a"},
            {"an update of the edited document, then another",
             [](WorkspaceStore& store) {
                 stageUpdates(store, {"a", "b"}, 2);
             },
             false, true, "a"},
            {"a delete of the edited document", [](WorkspaceStore& store) { stageDelete(store, "a"); }, false, false,
             "b"},
            {"an editor closed before the run", updateBAndC, true, false, "c"},
        };
        for (const auto& [label, stage, closedBeforeTheRun, staysOpen, inspected] : cases) {
            StoreFixture fixture;
            auto client = acceptingClient();
            client->listCollectionIDsScript = [](const auto&, const auto&, const auto&) {
                return std::vector<std::string>{};
            };
            auto store = showingItems(fixture, client);
            // Staging sets the selection, so it is done before a is selected and its field opened;
            // the other way round it could disturb the editor.
            stage(*store);
            const std::size_t staged = store->stagedChanges().size();
            store->selectDocument(remote("items/a"));
            store->beginEditingField("n");
            QTRY_VERIFY2(store->isFieldEditorPresented(), label);
            const std::string typed = "{\"value\": 7}";
            // Typed but not saved, so the text exists in the editor alone and would be lost if the
            // run moved the inspector.
            store->setEditingFieldDraft(typed);
            if (closedBeforeTheRun) store->setIsFieldEditorPresented(false);

            app::testing::await(store->applyStagedChanges());
            QVERIFY2(
                store->queryStatus() == "Applied " + std::to_string(staged) + (staged == 1 ? " change" : " changes"),
                label);
            QVERIFY2(store->isFieldEditorPresented() == staysOpen, label);
            QVERIFY2(store->selectedDocumentID() == std::optional<std::string>(inspected), label);
            if (staysOpen) {
                QVERIFY2(store->editingFieldDraft() == typed, label);
                QVERIFY2(store->editingFieldKey() == std::optional<std::string>("n"), label);
            }
        }
    }

    // --- The demo ---------------------------------------------------------------------------

    void theDemoAppliesToItsLoadedDocuments() {
        StoreFixture fixture;
        auto store = fixture.demoStore();
        // wren and joran are copied beforehand: wren for its place in the list, joran as a
        // document that the run must leave entirely alone.
        const auto wren = loadedDocument(*store, "users/wren");
        const auto joran = loadedDocument(*store, "users/joran");
        stageDelete(*store, "orla");
        // Without a collection the document goes into the selected one, which makes it users/x;
        // the next call names a collection that does not exist yet.
        QVERIFY(store->stageCreateDocument(std::nullopt, "x", {{"n", FirestoreValue::integer(1)}}));
        QVERIFY(store->stageCreateDocument("audit", "z", {{"n", FirestoreValue::integer(2)}}));
        stageUpdates(*store, {"wren"}, 5);
        QCOMPARE(store->stagedChanges().size(), std::size_t(4));
        store->setIsChangeReviewPresented(true);

        store->requestApplyStagedChanges();
        QVERIFY(store->isApplyConfirmationPresented());  // more than one change
        app::testing::await(store->applyStagedChanges());

        QCOMPARE(store->queryStatus(), std::string("Applied 4 changes"));
        QVERIFY(store->stagedChanges().empty());
        QVERIFY(!store->isChangeReviewPresented());
        // Creating audit/z brings its collection into the sorted list, while the selection stays
        // on users.
        QCOMPARE(store->collections(), (std::vector<std::string>{"audit", "projects", "settings", "users"}));
        QCOMPARE(store->selectedCollection(), std::optional<std::string>("users"));

        std::vector<std::string> names;
        for (const auto& document : store->documents()) names.push_back(document.name);
        // One user deleted and one created leave the number as it was, at five. The new document
        // is put at the end, and wren keeps its place in front although it was written last.
        QCOMPARE(names.size(), std::size_t(5));
        QVERIFY(std::find(names.begin(), names.end(), "users/x") != names.end());
        QCOMPARE(names.back(), std::string("users/x"));
        QCOMPARE(names.front(), wren.name);
        QCOMPARE(*loadedDocument(*store, "users/wren").fields.get("n"), FirestoreValue::integer(5));
        QCOMPARE(loadedDocument(*store, "users/joran"), joran);
        // The last change of the run was the update of wren, so that is the document left
        // selected.
        QCOMPARE(store->selectedDocumentID(), std::optional<std::string>("wren"));

        const auto entries = history(fixture);
        QCOMPARE(entries.size(), std::size_t(4));
        std::vector<std::string> paths;
        for (const auto& entry : entries) {
            paths.push_back(entry.path);
            // The demo has no account, so its entries carry none, unlike those of a connected
            // store.
            QVERIFY(!entry.accountID);
            QCOMPARE(entry.projectID, std::string("demo-project"));
            QCOMPARE(entry.outcome, OperationOutcome::succeeded());
        }
        // The exact reverse of the staging order, as the newest entry comes first: the delete of
        // orla was applied first and the update of wren last.
        QCOMPARE(paths, (std::vector<std::string>{"users/wren", "audit/z", "users/x", "users/orla"}));
    }

    // A create whose path is one segment (a bare document ID) has no
    // collection: the demo refuses it as a connected workspace does, with the
    // same sentence, and nothing is created, listed or lost.
    void aCreateWithoutACollectionIsRefusedInTheDemoAsWhenConnected() {
        struct Case {
            const char* label;
            std::function<std::shared_ptr<WorkspaceStore>(const StoreFixture&)> make;
        };
        // Declared outside the loop so that its log can still be read after the rows have gone;
        // just the connected row uses it.
        const auto client = acceptingClient();
        const Case cases[] = {
            {"connected", [&](const StoreFixture& fixture) { return showingItems(fixture, client); }},
            {"demo", [](const StoreFixture& fixture) { return fixture.demoStore(); }},
        };
        std::vector<std::string> statuses;
        for (const auto& [label, make] : cases) {
            StoreFixture fixture;
            auto store = make(fixture);
            // Copied before the run, so that the refusal can be shown to have left the collections
            // and the rows alone.
            const auto collections = store->collections();
            const auto rows = store->documents();
            // The name has no slash and therefore no collection in front of the ID, which is what
            // has to be refused.
            const FirestoreDocument lone{"lone", {{"n", FirestoreValue::integer(1)}}, std::nullopt, std::nullopt};
            const StagedChange change{Uuid::random(), ChangeOperation::create, "lone",       std::nullopt,
                                      lone,           fixture.now(),           std::nullopt, std::nullopt,
                                      std::nullopt};
            // Put in the list directly: no staging operation makes such a
            // change.
            if (store->workspaceMode() == WorkspaceMode::connected) {
                // A connected run first compares the context of its changes with the current one.
                // Without this line it would stop at that check and would not get as far as the
                // path.
                store->setStagedChangeContext(store->currentWorkspaceContext());
            }
            store->setStagedChanges({change});

            app::testing::await(store->applyStagedChanges());
            QVERIFY2(store->queryStatus().starts_with("0 applied, 1 failed: "), label);
            QVERIFY2(store->queryStatus().ends_with("The new document path is invalid."), label);
            statuses.push_back(store->queryStatus());
            // The refused change stays on the list, just as one that fails on the server does.
            QVERIFY2(store->stagedChanges() == std::vector<StagedChange>{change}, label);
            QVERIFY2(store->collections() == collections, label);
            QVERIFY2(store->documents() == rows, label);
            const auto entries = history(fixture);
            QVERIFY2(entries.size() == 1 && entries[0].outcome != OperationOutcome::succeeded(), label);
        }
        // Index 0 is the connected row and index 1 the demo. Comparing them holds the two to the
        // same wording, counts included.
        QCOMPARE(statuses[0], statuses[1]);
        // The connected store refused on its own: no write reached the client.
        QVERIFY(writes(*client).empty());
    }
};

// Runs the slots with a QCoreApplication and no windows, which is enough here: the cases need an
// event loop for the store's work, but no widgets.
QTEST_GUILESS_MAIN(ApplyTests)
#include "ApplyTests.moc"
