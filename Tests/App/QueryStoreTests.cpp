/*
 * Drives a workspace store through query runs, page loads and saved queries, and checks what it
 * then shows: rows, status, builder error, index link, page token and loading flags. The store is
 * backed by the demo's sample data, by a REST client talking to a fake server over HTTP, or by a
 * scripted client whose answers can be held at gates. A gated test begins a run, waits until its
 * call is parked, changes something in the store, and then opens the gates in a chosen order.
 * Waiting for the store's reference count to fall back shows that the work has ended, so the tests
 * can also check that a late answer changed nothing.
 */
#include "StoreFixture.h"

#include "FakeFirestoreServer.h"

#include <QFile>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>

using namespace tamrel;
using namespace tamrel::app;
using namespace tamrel::app::testing;
using tamrel::testing::FakeFirestoreServer;

namespace {

// A user other than root, who may not write in a folder of its own made
// read-only.
constexpr uid_t kNobody = 65534;

// The name is the full resource name, so documentIDs() reports "u0" for remote("users/u0"). The
// path is repeated as the one field, which keeps documents made for different paths different in
// content too.
FirestoreDocument remote(const std::string& path) {
    return FirestoreDocument{"projects/test-project/databases/(default)/documents/" + path,
                             FieldMap{{"path", FirestoreValue::string(path)}}, std::nullopt, std::nullopt};
}

// Active users, highest score first.
FirestoreQuery activeUsersByScore(std::int64_t limit = 2, std::string collection = "users") {
    // Filter and order get new random IDs on each call, so a test that compares a query with
    // lastQuery() or a saved one must keep the object it ran and not build a second one.
    return FirestoreQuery(
        std::move(collection),
        {QueryFilter{Uuid::random(), "status", QueryOperator::equal, FirestoreValue::string("active")}},
        {QueryOrder{Uuid::random(), "score", QueryOrder::Direction::descending}}, limit);
}

// The limit matters beyond the row count: a ScriptedProject picks its answer by it, so a test that
// scripts a run must use the same number in both places.
FirestoreQuery everything(const std::string& collection, std::int64_t limit = 10) {
    return FirestoreQuery(collection, {}, {}, limit);
}

// Runs until nothing but `holders` hold the store: every operation still
// running (query runs, page loads, the tasks a selection starts) keeps its
// own reference until it has ended.
void settle(const std::shared_ptr<WorkspaceStore>& store, long holders = 1) {
    // The macro keeps the event loop turning while it polls, which lets finished calls come back
    // to the store. `holders` counts the test's own pointer, so 1 means idle and 2 means that one
    // operation is still meant to be running. An extra shared_ptr kept in a test or captured in a
    // connected lambda would make this wait time out.
    QTRY_COMPARE(store.use_count(), holders);
}

// A scripted project: query answers by the query's limit and pages by
// collection path and page token ("users", "users next"), each optionally
// held at a gate until the test opens it.
class ScriptedProject {
public:
    // Tests fill this by position: rows, error, gate, ignoresStop. A set error wins over the rows,
    // but like them it comes out only after the gate has opened; a null gate answers at once.
    struct Answer {
        std::vector<FirestoreDocument> rows;
        std::exception_ptr error;
        std::shared_ptr<Gate> gate;
        // The call goes on waiting after the run was asked to stop, as a
        // request already sent would, and then answers.
        bool ignoresStop = false;
    };

    // The scripts capture the shared state and not `this`, so a client still held by a store can
    // go on answering after the ScriptedProject itself is gone.
    ScriptedProject() {
        client->runQueryScript = [state = state_](const FirestoreQuery& query, std::stop_token stop) {
            // The answer is copied out and the lock released before the wait below. Waiting with
            // the mutex held would block the test as soon as it scripted another answer or asked
            // about a stop.
            Answer answer = state->find(state->runs, query.limit);
            // A default-constructed stop token can never be signalled, so with ignoresStop only
            // opening the gate lets the call go on.
            if (answer.gate) answer.gate->wait(answer.ignoresStop ? std::stop_token() : stop);
            {
                // Noted after the wait, so a stop requested while the call was held is seen, and
                // before the error is thrown, so failing runs are noted as well.
                std::lock_guard lock(state->mutex);
                state->stopRequested[query.limit] = stop.stop_requested();
            }
            if (answer.error) std::rethrow_exception(answer.error);
            return answer.rows;
        };
        // The page size is ignored; path and token alone choose the page. Without a token the key
        // is "users", and with the token "next" it is "users next".
        client->listDocumentsScript = [state = state_](const std::string& path, std::int64_t,
                                                       const std::optional<std::string>& token, std::stop_token stop) {
            auto [page, gate] = state->find(state->pages, token ? path + " " + *token : path);
            if (gate) gate->wait(stop);
            return page;
        };
    }

    // Scripting a limit again replaces its answer for later calls. A call already parked keeps the
    // copy it took.
    void answerRun(std::int64_t limit, Answer answer) {
        std::lock_guard lock(state_->mutex);
        state_->runs[limit] = std::move(answer);
    }
    // The page of `key`; held at the returned gate when `held`.
    std::shared_ptr<Gate> answerPage(const std::string& key, DocumentPage page, bool held = false) {
        // The same gate goes to the script and to the caller, so opening the returned one releases
        // the call. When the page is not held the result is null and must not be dereferenced.
        auto gate = held ? std::make_shared<Gate>() : nullptr;
        std::lock_guard lock(state_->mutex);
        state_->pages[key] = {std::move(page), gate};
        return gate;
    }
    // Looking up a limit that has not been noted yet inserts false. A false therefore proves
    // something only once that run's call has got past its gate.
    bool runWasAskedToStop(std::int64_t limit) const {
        std::lock_guard lock(state_->mutex);
        return state_->stopRequested[limit];
    }
    // The client's log holds entries such as "listDocuments users"; asking for "listDocuments"
    // gives "users". Matching the space as well keeps out operations whose names merely begin the
    // same way.
    std::vector<std::string> calls(const std::string& operation) const {
        std::vector<std::string> result;
        for (const auto& call : client->calls()) {
            if (call.starts_with(operation + " ")) result.push_back(call.substr(operation.size() + 1));
        }
        return result;
    }

    // Public because tests hand it to the stores they create. Stores given the same client also
    // share its call log, so counts taken from calls() cover them together.
    std::shared_ptr<ScriptedFirestoreClient> client = std::make_shared<ScriptedFirestoreClient>();

private:
    // Shared by the test and by the calls parked in the scripts, so the mutex guards the three
    // maps.
    struct State {
        // Takes the lock itself, so a caller must not hold it: std::mutex cannot be locked twice
        // by one thread. It returns a copy that stays valid after the map changes, and a key
        // without a script fails as an HTTP 404 would.
        template <typename Key, typename Value>
        Value find(const std::map<Key, Value>& answers, const Key& key) {
            std::lock_guard lock(mutex);
            auto found = answers.find(key);
            if (found == answers.end()) throw FirestoreClientError::http(404, "Nothing scripted");
            return found->second;
        }
        std::mutex mutex;
        std::map<std::int64_t, Answer> runs;
        std::map<std::string, std::pair<DocumentPage, std::shared_ptr<Gate>>> pages;
        std::map<std::int64_t, bool> stopRequested;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// A connected store showing the first page of "users" (u0, u1) with the
// next-page token "next", everything it started finished.
std::shared_ptr<WorkspaceStore> connectedShowingUsers(const StoreFixture& fixture, ScriptedProject& project) {
    // Scripted before the load below asks for it; otherwise the load would get the 404 for
    // unscripted keys.
    project.answerPage("users", {{remote("users/u0"), remote("users/u1")}, std::string("next")});
    auto store = fixture.connectedStore(project.client);
    // Opening the path only selects the collection here. The page is requested by the explicit
    // load on the next line, which is why call logs in the tests begin with exactly one "users".
    store->openCollectionPath("users");
    app::testing::await(store->loadSelectedCollection());
    settle(store);
    return store;
}

}  // namespace

// Qt Test runs each private slot as a test of its own. The class has no fields, so nothing carries
// over between them: each test builds its fixture, stores and scripts anew.
class QueryStoreTests : public QObject {
    Q_OBJECT

private slots:
    // --- Demo runs ------------------------------------------------------------

    void aDemoQueryRunsOnTheSampleData() {
        StoreFixture fixture;
        auto store = fixture.demoStore();
        // Left over on purpose, to show that opening the builder clears an earlier error.
        store->setQueryBuilderError("earlier");
        store->showQueryBuilder();
        QVERIFY(store->isQueryBuilderPresented());
        QVERIFY(!store->queryBuilderError());

        // The rows edited in the table do not matter: the run reads the
        // sample data.
        store->setDocuments({});
        // A stale link, which a successful run has to clear.
        store->setMissingIndexURL("https://console.firebase.google.com/earlier");
        const auto query = activeUsersByScore();
        // In the demo the run is complete when this call returns, so the checks below need no
        // waiting, unlike those on a connected store.
        store->beginQuery(query);
        // Highest score first puts orla before wren, and the first row of the result becomes the
        // selected document.
        QCOMPARE(documentIDs(store->documents()), (std::vector<std::string>{"orla", "wren"}));
        QCOMPARE(store->queryStatus(), std::string("Query returned 2 documents"));
        QCOMPARE(store->selectedDocumentID(), std::optional<std::string>("orla"));
        QCOMPARE(store->lastQuery(), std::optional<FirestoreQuery>(query));
        QVERIFY(!store->isQueryBuilderPresented());
        QVERIFY(!store->missingIndexURL() && !store->queryBuilderError());
        QVERIFY(!store->isQueryRunning() && !store->isLoadingDocuments());
        // Analytics records arrive later than the run's result, so they are waited for. Other
        // records may stand beside the run's own, hence the search for it instead of a comparison
        // at a fixed position.
        QTRY_VERIFY(fixture.analytics()->records().size() >= 2);
        // One copy, so that both iterators of the search belong to the same container.
        const auto records = fixture.analytics()->records();
        QVERIFY(std::find(records.begin(), records.end(),
                          AnalyticsRecord(AnalyticsEvent::queryRun, {{"collection", "users"}})) != records.end());

        // The count's noun follows the count.
        const std::vector<std::tuple<std::string, FirestoreQuery, std::string, std::optional<std::string>>> cases = {
            {"users", activeUsersByScore(1), "Query returned 1 document", "orla"},
            {"users/orla/orders", everything("users/orla/orders"), "Query returned 0 documents", std::nullopt},
            {"settings", everything("settings"), "Query returned 2 documents", "app"},
        };
        for (const auto& [collection, run, status, selected] : cases) {
            // A query is refused unless its collection is the open one, so each case opens its
            // collection first. An empty result, as for "users/orla/orders", must also leave no
            // document selected.
            store->openCollectionPath(collection);
            store->beginQuery(run);
            QCOMPARE(store->queryStatus(), status);
            QCOMPARE(store->selectedDocumentID(), selected);
        }
    }

    void aQueryMustFitTheOpenCollection() {
        const std::string refusal = "Choose the query's collection before running it.";
        StoreFixture fixture;
        auto demo = fixture.demoStore();
        // The demo shows "users" while the query names "projects". The refusal goes both to the
        // status and to the builder, and leaves the five rows and the unset last query untouched.
        demo->beginQuery(activeUsersByScore(2, "projects"));
        QCOMPARE(demo->queryStatus(), refusal);
        QCOMPARE(demo->queryBuilderError(), std::optional<std::string>(refusal));
        QCOMPARE(demo->documents().size(), std::size_t(5));
        QVERIFY(!demo->lastQuery());

        // A run under way goes on after a refused one.
        ScriptedProject project;
        auto gate = std::make_shared<Gate>();
        project.answerRun(2, {{remote("users/q1")}, nullptr, gate});
        auto store = connectedShowingUsers(fixture, project);
        store->beginQuery(activeUsersByScore(2));
        // The refused query must come while the first call is really under way, so wait until that
        // call is parked at the gate.
        QTRY_VERIFY(gate->hasWaiter());
        store->beginQuery(activeUsersByScore(2, "projects"));
        QCOMPARE(store->queryBuilderError(), std::optional<std::string>(refusal));
        QVERIFY(store->isQueryRunning() && store->isLoadingDocuments());
        gate->open();
        QTRY_COMPARE(documentIDs(store->documents()), std::vector<std::string>{"q1"});
        QVERIFY(!store->isQueryRunning());

        // The builder opens only on an open collection of a ready project.
        const std::vector<std::tuple<const char*, std::function<void(WorkspaceStore&)>, std::string>> closed = {
            {"disconnected", [](WorkspaceStore& s) { s.setWorkspaceMode(WorkspaceMode::disconnected); },
             "Connect Firebase or explore the local demo before building a query."},
            {"no collection", [](WorkspaceStore& s) { s.setSelectedCollection(std::nullopt); },
             "Choose a collection before building a query."},
            {"project not ready", [](WorkspaceStore& s) { s.setConnectionStatus("Connecting"); },
             "Choose a collection before building a query."},
        };
        for (const auto& [label, close, status] : closed) {
            // A fresh store for each case, because `close` changes it for good. The collection is
            // selected first, so that only the condition removed by `close` can be what keeps the
            // builder shut.
            auto shut = fixture.connectedStore(project.client);
            shut->setSelectedCollection("users");
            close(*shut);
            QVERIFY2(!shut->canQuery(), label);
            shut->showQueryBuilder();
            QVERIFY2(!shut->isQueryBuilderPresented(), label);
            QCOMPARE(shut->queryStatus(), status);
        }
    }

    // --- Remote runs ----------------------------------------------------------

    void aRemoteQueryRunsOverHTTP() {
        FakeFirestoreServer server("test-project");
        // The four documents test filter, order and limit together. joran has the highest score,
        // 101, but is inactive; of the active ones, 100, 99 and 1, the limit of 2 leaves orla and
        // wren. Applying the limit before the filter would give a different result.
        server.put("users/orla",
                   {{"status", FirestoreValue::string("active")}, {"score", FirestoreValue::integer(100)}});
        server.put("users/joran",
                   {{"status", FirestoreValue::string("inactive")}, {"score", FirestoreValue::integer(101)}});
        server.put("users/wren",
                   {{"status", FirestoreValue::string("active")}, {"score", FirestoreValue::integer(99)}});
        server.put("users/pavel",
                   {{"status", FirestoreValue::string("active")}, {"score", FirestoreValue::integer(1)}});

        StoreFixture fixture;
        auto client = std::make_shared<FirestoreRESTClient>(
            std::make_shared<CurlHTTPSession>(), std::make_shared<FixedAccessTokenProvider>("token"), server.baseURL());
        auto store = fixture.connectedStore(client);
        store->setSelectedCollection("users");
        store->beginQuery(activeUsersByScore());
        // The flags and the status are set before beginQuery returns, while the answer is only
        // taken in once the event loop runs. That is why they can be checked here without a gate.
        QVERIFY(store->isQueryRunning() && store->isLoadingDocuments());
        QCOMPARE(store->queryStatus(), std::string("Running query…"));
        QTRY_VERIFY(!store->isQueryRunning());
        // Whole documents are compared with the server's own, so fields and metadata must survive
        // the trip through the REST client and not just the IDs.
        QCOMPARE(store->documents(),
                 (std::vector<FirestoreDocument>{*server.document("users/orla"), *server.document("users/wren")}));
        QCOMPARE(store->queryStatus(), std::string("Query returned 2 documents"));
        QVERIFY(!store->isLoadingDocuments());
        settle(store);
    }

    void eachFailureGivesItsSentence() {
        // The full stop at the end belongs to the sentence and not to the link: the message ends
        // in "ClVwcm9q." and the link expected below ends in "ClVwcm9q".
        const std::string indexMessage =
            "The query requires an index. You can create it here: "
            "https://console.firebase.google.com/v1/r/project/test-project/firestore/"
            "indexes?create_composite=ClVwcm9q.";
        // One failing reply and what the store makes of it. `status` and `statusName` go into the
        // reply; `text` is expected in the status line, `builderText` in the builder and `link` as
        // the index URL.
        struct Case {
            const char* label;
            int status;
            const char* statusName;
            std::string message;
            std::string text;
            std::string builderText;
            std::optional<std::string> link;
        };
        // The status name alone does not make a missing index: FAILED_PRECONDITION appears twice,
        // and only the message that asks for an index and carries a link yields one. That case is
        // also the only one whose two texts differ, as the builder puts a sentence of its own in
        // front.
        const std::vector<Case> cases = {
            {"permission denied", 403, "PERMISSION_DENIED", "Missing or insufficient permissions.",
             "This account cannot run the query in test-project: Missing or insufficient permissions.",
             "This account cannot run the query in test-project: Missing or insufficient permissions.", std::nullopt},
            {"rejected", 400, "INVALID_ARGUMENT", "Cannot filter on more than one inequality field.",
             "Firestore rejected this query: Cannot filter on more than one inequality field.",
             "Firestore rejected this query: Cannot filter on more than one inequality field.", std::nullopt},
            {"session expired", 401, "UNAUTHENTICATED", "Request had invalid authentication credentials.",
             "The saved Google session expired. Reconnect the account, then retry the query.",
             "The saved Google session expired. Reconnect the account, then retry the query.", std::nullopt},
            {"precondition without an index", 412, "FAILED_PRECONDITION", "The precondition failed.",
             "The precondition failed.", "The precondition failed.", std::nullopt},
            {"server unavailable", 503, "UNAVAILABLE", "The service is currently unavailable.",
             "The service is currently unavailable.", "The service is currently unavailable.", std::nullopt},
            {"missing index", 400, "FAILED_PRECONDITION", indexMessage, indexMessage,
             "This query needs a Firestore index. " + indexMessage,
             "https://console.firebase.google.com/v1/r/project/test-project/firestore/indexes?"
             "create_composite=ClVwcm9q"},
        };
        FakeFirestoreServer server("test-project");
        StoreFixture fixture;
        auto client = std::make_shared<FirestoreRESTClient>(
            std::make_shared<CurlHTTPSession>(), std::make_shared<FixedAccessTokenProvider>("token"), server.baseURL());
        for (const auto& [label, status, statusName, message, text, builderText, link] : cases) {
            // The scripted reply serves one request. The second run in this round therefore gets
            // the server's ordinary answer, which is empty because no documents were put there.
            server.scriptReply("POST", "documents:runQuery", status,
                               FakeFirestoreServer::errorBody(status, statusName, message));
            auto store = fixture.connectedStore(client);
            store->setSelectedCollection("users");
            store->setDocuments({remote("users/shown")});
            // Set directly, so that the check after the failure shows the builder was left open; a
            // successful run closes it.
            store->setIsQueryBuilderPresented(true);
            store->beginQuery(activeUsersByScore());
            QTRY_VERIFY2(!store->isQueryRunning(), label);
            QCOMPARE(store->queryStatus(), text);
            QCOMPARE(store->queryBuilderError(), std::optional<std::string>(builderText));
            QCOMPARE(store->missingIndexURL(), link);
            // The rows shown and the builder stay.
            QCOMPARE(documentIDs(store->documents()), std::vector<std::string>{"shown"});
            QVERIFY2(store->isQueryBuilderPresented() && !store->isLoadingDocuments(), label);

            // The next run starts without the failure's texts and link.
            store->beginQuery(activeUsersByScore());
            // Checked before the event loop runs again, so it is the start of the run that clears
            // them and not its later success.
            QVERIFY2(!store->missingIndexURL() && !store->queryBuilderError(), label);
            QTRY_VERIFY2(!store->isQueryRunning(), label);
            QCOMPARE(store->queryStatus(), std::string("Query returned 0 documents"));
            settle(store);
        }

        // Firestore out of reach: a server that has gone away.
        std::string unreachable;
        {
            // The address is copied out before the block ends and the server goes away, which
            // leaves the client a well-formed URL where nothing answers.
            FakeFirestoreServer gone("test-project");
            unreachable = gone.baseURL();
        }
        const std::vector<std::pair<std::shared_ptr<FirestoreClient>, std::string>> local = {
            {std::make_shared<FirestoreRESTClient>(std::make_shared<CurlHTTPSession>(),
                                                   std::make_shared<FixedAccessTokenProvider>("token"), unreachable),
             "Tamrel could not reach Firestore. Check the connection and retry."},
            // A connected workspace without its client.
            {nullptr, "The selected Firebase project and database are not ready."},
        };
        for (const auto& [localClient, text] : local) {
            auto store = fixture.connectedStore(localClient);
            store->setSelectedCollection("users");
            store->beginQuery(activeUsersByScore());
            // Waiting suits both cases: the unreachable server fails after a connection attempt,
            // while a store without a client has no request to send.
            QTRY_VERIFY(!store->isQueryRunning());
            QCOMPARE(store->queryStatus(), text);
            QCOMPARE(store->queryBuilderError(), std::optional<std::string>(text));
            QVERIFY(!store->missingIndexURL());
            settle(store);
        }
    }

    void twoOverlappingRunsLeaveOnlyTheSecondsRows() {
        // Both orders matter. An early first answer could show wrong rows or end the second run's
        // loading state, and a late one could overwrite rows already in the table.
        for (bool firstAnswersFirst : {true, false}) {
            StoreFixture fixture;
            ScriptedProject project;
            auto firstGate = std::make_shared<Gate>();
            auto secondGate = std::make_shared<Gate>();
            // The first run ignores the stop, so its answer really does arrive after it has been
            // replaced. The limits 1 and 2 keep the two runs apart, since the script chooses its
            // answer by limit.
            project.answerRun(1, {{remote("users/first")}, nullptr, firstGate, true});
            project.answerRun(2, {{remote("users/second-a"), remote("users/second-b")}, nullptr, secondGate});
            auto store = connectedShowingUsers(fixture, project);

            store->beginQuery(activeUsersByScore(1));
            QTRY_VERIFY(firstGate->hasWaiter());
            store->beginQuery(activeUsersByScore(2));
            QTRY_VERIFY(secondGate->hasWaiter());

            if (firstAnswersFirst) {
                // The first run's late answer lands nowhere, and its end leaves
                // the second run's token and loading flag alone.
                firstGate->open();
                // Three hold the store while both runs are parked: the test and the two runs. Two
                // left means the first run has ended completely, so the unchanged rows below are
                // not just a matter of looking too early.
                settle(store, 2);
                QCOMPARE(documentIDs(store->documents()), (std::vector<std::string>{"u0", "u1"}));
                QVERIFY(store->isQueryRunning() && store->isLoadingDocuments());
                QCOMPARE(store->queryStatus(), std::string("Running query…"));
                secondGate->open();
            } else {
                // Here the second run finishes first. The first one's answer then finds no run
                // under way and must still not replace the rows.
                secondGate->open();
                QTRY_VERIFY(!store->isQueryRunning());
                firstGate->open();
            }
            settle(store);
            QCOMPARE(documentIDs(store->documents()), (std::vector<std::string>{"second-a", "second-b"}));
            QCOMPARE(store->queryStatus(), std::string("Query returned 2 documents"));
            QCOMPARE(store->lastQuery()->limit, std::int64_t(2));
            QVERIFY(!store->isQueryRunning() && !store->isLoadingDocuments());
            // Beginning the second run asked the first to stop.
            QVERIFY(project.runWasAskedToStop(1));
            // Both calls have passed their gates by now, so this false was noted by the script and
            // is not the default for an unknown limit.
            QVERIFY(!project.runWasAskedToStop(2));
        }
    }

    void aResultArrivingAfterTheWorkspaceMovedOnIsDropped() {
        // `moveOn` changes the workspace while the call is parked. The call then answers with a
        // row or, when `error` is set, with that failure; the remaining fields say what may be
        // seen of it.
        struct Case {
            const char* label;
            std::exception_ptr error;
            std::function<void(WorkspaceStore&)> moveOn;
            // What the status reads afterwards; nothing: the store's own.
            std::optional<std::string> status;
            std::optional<std::string> link;
        };
        const auto missingIndex = exceptionFrom(FirestoreClientError::missingIndex(
            "The query requires an index.", std::string("https://console.firebase.google.com/index")));
        const auto rejected = exceptionFrom(FirestoreClientError::http(400, "Bad query."));
        // A cancelled run, another collection or the demo makes the run itself out of date. A
        // changed database does not: the run stays current, but its rows and its ordinary failures
        // are dropped because they belong elsewhere, so the status keeps reading "Running query…".
        const std::vector<Case> cases = {
            {"cancelled", nullptr, [](WorkspaceStore& s) { s.cancelActiveQuery("Query cancelled"); }, "Query cancelled",
             std::nullopt},
            {"another collection opened", nullptr, [](WorkspaceStore& s) { s.openCollectionPath("projects"); },
             std::nullopt, std::nullopt},
            {"same collection ID in another database", nullptr, [](WorkspaceStore& s) { s.setDatabaseID("archive"); },
             "Running query…", std::nullopt},
            {"the demo started", nullptr, [](WorkspaceStore& s) { s.startDemo(); }, std::nullopt, std::nullopt},
            {"a failure in another database", rejected, [](WorkspaceStore& s) { s.setDatabaseID("archive"); },
             "Running query…", std::nullopt},
            // The index link needs only the run itself to be current.
            {"a missing index in another database", missingIndex, [](WorkspaceStore& s) { s.setDatabaseID("archive"); },
             "The query requires an index.", "https://console.firebase.google.com/index"},
        };
        for (const auto& [label, error, moveOn, status, link] : cases) {
            StoreFixture fixture;
            ScriptedProject project;
            auto gate = std::make_shared<Gate>();
            // Ignoring the stop is needed here: cancelling may ask the call to stop, and the test
            // wants the answer to arrive even so.
            project.answerRun(2, {{remote("users/late")}, error, gate, true});
            auto store = connectedShowingUsers(fixture, project);
            store->beginQuery(activeUsersByScore());
            QTRY_VERIFY2(gate->hasWaiter(), label);
            moveOn(*store);
            // Taken after `moveOn`, because opening a collection or starting the demo may change
            // rows and status by itself. What is compared later is only the effect of the late
            // answer.
            const auto documents = store->documents();
            const auto statusBefore = store->queryStatus();
            gate->open();
            settle(store);
            QVERIFY2(store->documents() == documents, label);
            QCOMPARE(store->queryStatus(), status.value_or(statusBefore));
            QCOMPARE(store->missingIndexURL(), link);
            // Reads as "if a link is expected, the builder shows this sentence"; the check after
            // it covers the opposite case, where the builder must show no error.
            QVERIFY2(!link || store->queryBuilderError() ==
                                  "This query needs a Firestore index. The query requires "
                                  "an index.",
                     label);
            QVERIFY2(link || !store->queryBuilderError(), label);
        }
    }

    // --- What a run does to page loads ------------------------------------------

    void aSavedQueryOnAnotherCollectionIsNeverReplacedByItsFirstPage() {
        // Running a saved query on a collection that is not open opens it,
        // and the document table then asks for that collection's first
        // page: at once (from the selection change) or a moment later. The
        // unfiltered page must not replace the query's rows, whichever
        // answer comes last.
        struct Case {
            // `pageRequested` says whether the collection's first page is expected to reach the
            // client at all. `pageAnswersFirst` has a meaning only when it does.
            const char* label;
            // A direct connection asks for the page inside the selection change, before the run
            // has begun. A queued one asks when the event loop next turns, with the run already
            // under way, and then no request is sent.
            Qt::ConnectionType table;
            bool pageAnswersFirst;
            bool pageRequested;
        };
        const std::vector<Case> cases = {
            {"page asked at once, answering first", Qt::DirectConnection, true, true},
            {"page asked at once, answering last", Qt::DirectConnection, false, true},
            {"page asked later", Qt::QueuedConnection, false, false},
        };
        for (const auto& [label, table, pageAnswersFirst, pageRequested] : cases) {
            StoreFixture fixture;
            ScriptedProject project;
            auto store = connectedShowingUsers(fixture, project);
            // Held, and given a token as well as rows, so that a page that got through would show
            // up either in the documents or in nextPageToken().
            auto pageGate = project.answerPage(
                "projects", {{remote("projects/p0"), remote("projects/p1")}, std::string("more")}, true);
            auto runGate = std::make_shared<Gate>();
            project.answerRun(5, {{remote("projects/q1")}, nullptr, runGate});
            // Account, project and database have to be those of the connected workspace, as
            // runSavedQuery() refuses a query saved for another one. The limit of 5 is what leads
            // the run to its scripted answer.
            SavedQuery saved{Uuid::random(),
                             "Open projects",
                             everything("projects", 5),
                             fixture.connectedAccount().account.id,
                             "test-project",
                             "(default)",
                             false,
                             fixture.now(),
                             fixture.now()};
            store->setSavedQueries({saved});

            // A raw pointer, since a shared one captured in the connection would count as a holder
            // and keep the store alive: settle() would never get down to 1. The connection ends
            // with the store, which is both its sender and its context.
            WorkspaceStore* raw = store.get();
            QObject::connect(
                raw, &WorkspaceStore::selectedCollectionChanged, raw, [raw] { raw->loadSelectedCollection(); }, table);
            store->runSavedQuery(saved);
            QCOMPARE(store->selectedCollection(), std::optional<std::string>("projects"));
            QVERIFY2(store->isQueryRunning() && store->isLoadingDocuments(), label);
            QVERIFY2(!store->nextPageToken(), label);
            QTRY_VERIFY2(runGate->hasWaiter(), label);
            // Gives the queued request its turn before any gate opens, so that the case "page
            // asked later" really happens during the run.
            for (int round = 0; round < 5; ++round) QCoreApplication::processEvents();
            if (pageRequested) QTRY_VERIFY2(pageGate->hasWaiter(), label);
            QVERIFY2(store->isQueryRunning(), label);

            if (pageAnswersFirst) {
                pageGate->open();
                settle(store, 2);  // the test and the query run
                // Opening the other collection emptied the table. Still empty here means that the
                // page's two rows were dropped, and the loading flag checked next belongs to the
                // run.
                QVERIFY2(store->documents().empty(), label);
                QVERIFY2(store->isLoadingDocuments(), label);
                runGate->open();
            } else {
                runGate->open();
                QTRY_VERIFY2(!store->isQueryRunning(), label);
                // When the page was not requested nobody waits at this gate, and opening it has no
                // effect.
                pageGate->open();
            }
            settle(store);
            QCOMPARE(documentIDs(store->documents()), std::vector<std::string>{"q1"});
            QCOMPARE(store->lastQuery(), std::optional<FirestoreQuery>(saved.query));
            QCOMPARE(store->queryStatus(), std::string("Query returned 1 document"));
            QVERIFY2(!store->nextPageToken() && !store->isLoadingDocuments(), label);
            // The log tells the two timings apart: "projects" is listed after "users" only when
            // the page was asked for before the run began.
            QCOMPARE(project.calls("listDocuments"), pageRequested ? (std::vector<std::string>{"users", "projects"})
                                                                   : std::vector<std::string>{"users"});
        }
    }

    void aQueryRunMakesPageLoadsOfItsCollectionStale() {
        // Whether a next page or a first page is on its way when the run
        // begins, only the query's rows end in the table, and load-more has
        // nothing to append to them.
        struct Case {
            // `pageKey` must name the page that `load` will request: the next page goes out with
            // the token "next" from the first one, so its key is "users next".
            const char* label;
            std::string pageKey;
            std::function<QCoro::Task<>(WorkspaceStore&)> load;
            bool pageAnswersFirst;
        };
        const auto nextPage = [](WorkspaceStore& s) { return s.loadNextPage(); };
        const auto firstPage = [](WorkspaceStore& s) { return s.loadSelectedCollection(); };
        const std::vector<Case> cases = {
            {"next page answering first", "users next", nextPage, true},
            {"next page answering last", "users next", nextPage, false},
            {"first page answering first", "users", firstPage, true},
            {"first page answering last", "users", firstPage, false},
        };
        for (const auto& [label, pageKey, load, pageAnswersFirst] : cases) {
            StoreFixture fixture;
            ScriptedProject project;
            auto store = connectedShowingUsers(fixture, project);
            // For the key "users" this replaces the answer the store has already been given, so it
            // is the second load of that page that is held. The token "later" would give away a
            // page that was taken in after all.
            auto pageGate = project.answerPage(pageKey, {{remote("users/p0")}, std::string("later")}, true);
            auto runGate = std::make_shared<Gate>();
            project.answerRun(2, {{remote("users/q1"), remote("users/q2")}, nullptr, runGate});

            // QCoro tasks start at once, so the load is under way before it is awaited. The task
            // is kept in order to wait for its end after the gate has opened.
            auto loading = load(*store);
            QTRY_VERIFY2(pageGate->hasWaiter(), label);
            store->beginQuery(activeUsersByScore());
            // The token goes as soon as the run begins, not when it ends; otherwise load-more
            // could append collection rows to the query's result.
            QVERIFY2(!store->nextPageToken(), label);
            QVERIFY2(store->isQueryRunning() && store->isLoadingDocuments(), label);
            QTRY_VERIFY2(runGate->hasWaiter(), label);

            if (pageAnswersFirst) {
                pageGate->open();
                app::testing::await(std::move(loading));
                // The load has ended without effect: p0 is not shown, and the old rows stay until
                // the run answers.
                QCOMPARE(documentIDs(store->documents()), (std::vector<std::string>{"u0", "u1"}));
                QVERIFY2(store->isLoadingDocuments() && !store->nextPageToken(), label);  // the run's
                runGate->open();
                settle(store);
            } else {
                runGate->open();
                QTRY_VERIFY2(!store->isQueryRunning(), label);
                pageGate->open();
                // The page comes after the run is done. It must neither replace q1 and q2 nor
                // bring a page token back.
                app::testing::await(std::move(loading));
                settle(store);
            }
            QCOMPARE(documentIDs(store->documents()), (std::vector<std::string>{"q1", "q2"}));
            QCOMPARE(store->queryStatus(), std::string("Query returned 2 documents"));
            QVERIFY2(!store->nextPageToken() && !store->isLoadingDocuments(), label);

            // Counted beforehand, so that the check is for no further request: with the token
            // gone, loadNextPage() ends without calling the client.
            const auto pageCalls = project.calls("listDocuments").size();
            app::testing::await(store->loadNextPage());
            QCOMPARE(project.calls("listDocuments").size(), pageCalls);
            QCOMPARE(documentIDs(store->documents()), (std::vector<std::string>{"q1", "q2"}));
        }
    }

    void clearingResultsBringsTheCollectionBack() {
        StoreFixture fixture;
        auto demo = fixture.demoStore();
        demo->beginQuery(activeUsersByScore());
        // Set after the run, as beginning a run clears such texts itself; only then does their
        // absence show what clearQueryResults() does.
        demo->setMissingIndexURL("https://console.firebase.google.com/index");
        demo->setQueryBuilderError("earlier");
        demo->setDocumentLoadError("earlier");
        demo->clearQueryResults();
        QVERIFY(!demo->lastQuery() && !demo->missingIndexURL() && !demo->queryBuilderError());
        QVERIFY(!demo->documentLoadError());
        QCOMPARE(demo->documents().size(), std::size_t(5));
        QCOMPARE(demo->queryStatus(), std::string("Showing 5 local sample documents"));

        // Connected: the first page loads again, as a task of its own.
        ScriptedProject project;
        project.answerRun(2, {{remote("users/q1")}, nullptr, nullptr});
        auto store = connectedShowingUsers(fixture, project);
        store->beginQuery(activeUsersByScore());
        QTRY_COMPARE(documentIDs(store->documents()), std::vector<std::string>{"q1"});
        store->clearQueryResults();
        QVERIFY(!store->lastQuery());
        // The reload has only been started, and no event has been processed since. The query's
        // rows stay in the table until the page arrives.
        QCOMPARE(documentIDs(store->documents()), std::vector<std::string>{"q1"});
        QTRY_COMPARE(documentIDs(store->documents()), (std::vector<std::string>{"u0", "u1"}));
        QCOMPARE(store->nextPageToken(), std::optional<std::string>("next"));
        settle(store);

        // Without an open collection only the texts go.
        store->setSelectedCollection(std::nullopt);
        store->setQueryBuilderError("earlier");
        store->clearQueryResults();
        QVERIFY(!store->queryBuilderError());
        // A reload begun by mistake would need the event loop to get to the client, so it is given
        // a few turns before the calls are counted.
        for (int round = 0; round < 5; ++round) QCoreApplication::processEvents();
        // The two are the first load of "users" and the reload after the results were cleared; the
        // last clearing adds none.
        QCOMPARE(project.calls("listDocuments").size(), std::size_t(2));
    }

    // --- Saved queries ---------------------------------------------------------

    void savedQueriesBelongToTheirWorkspace() {
        StoreFixture fixture;
        const auto file = fixture.savedQueryStore()->filePath();
        auto demo = fixture.demoStore();

        // Refusals write nothing.
        QVERIFY(!app::testing::await(demo->saveQuery(activeUsersByScore(), " \n\t\u00a0")));
        // The name is trimmed before it is judged. Spaces, line breaks, tabs and the no-break
        // space U+00A0 leave nothing of it, so it counts as missing.
        QCOMPARE(demo->queryStatus(), std::string("Enter a name for this query"));
        QVERIFY(!app::testing::await(demo->saveQuery(activeUsersByScore(2, "projects"), "Projects")));
        QCOMPARE(demo->queryStatus(), std::string("Choose the query's collection before saving it."));
        QVERIFY(!std::filesystem::exists(file));

        const auto query = activeUsersByScore();
        QVERIFY(app::testing::await(demo->saveQuery(query, "  Active users\n")));
        QCOMPARE(demo->queryStatus(), std::string("Saved query Active users"));
        QCOMPARE(demo->savedQueries().size(), std::size_t(1));
        // A copy, because the list is replaced by later saves and removals and a reference into it
        // would not survive that.
        const SavedQuery saved = demo->savedQueries().front();
        QCOMPARE(saved.name, std::string("Active users"));
        QCOMPARE(saved.query, query);
        // The demo has no account, so the query is tied to the demo project alone; this is what
        // keeps it apart from queries of connected workspaces.
        QVERIFY(!saved.accountID && !saved.isFavorite);
        QCOMPARE(saved.projectID, std::string("demo-project"));
        QCOMPARE(saved.databaseID, std::string("(default)"));
        QCOMPARE(saved.createdAt, fixture.now());
        QCOMPARE(saved.updatedAt, fixture.now());
        QCOMPARE(fixture.savedQueryStore()->records(), std::vector<SavedQuery>{saved});
        QCOMPARE(demo->visibleSavedQueries(), std::vector<SavedQuery>{saved});
        QTRY_VERIFY(!fixture.analytics()->records().empty() &&
                    fixture.analytics()->records().back() ==
                        AnalyticsRecord(AnalyticsEvent::savedQueryCreated, {{"collection", "users"}}));

        // Run from another collection: the saved query opens its own first.
        demo->openCollectionPath("settings");
        demo->runSavedQuery(saved);
        QCOMPARE(demo->selectedCollection(), std::optional<std::string>("users"));
        QCOMPARE(documentIDs(demo->documents()), (std::vector<std::string>{"orla", "wren"}));
        QCOMPARE(demo->queryStatus(), std::string("Query returned 2 documents"));

        // A connected workspace neither lists nor runs the demo's query.
        ScriptedProject project;
        auto connected = fixture.connectedStore(project.client);
        // The list is handed over whole, so that it is visibleSavedQueries() that has to leave the
        // demo's query out.
        connected->setSavedQueries(fixture.savedQueryStore()->records());
        connected->setSelectedCollection("users");
        QVERIFY(connected->visibleSavedQueries().empty());
        connected->runSavedQuery(saved);
        QCOMPARE(connected->queryStatus(), std::string("This saved query belongs to another workspace. Open its "
                                                       "exact account, project, and database first."));
        QVERIFY(!connected->isQueryRunning() && !connected->lastQuery());

        QVERIFY(app::testing::await(connected->saveQuery(query, "Mine")));
        // Both stores of the fixture write to the same file. After saving, the list holds the
        // demo's query as well as the new one, while the visible part is cut down to this
        // workspace.
        QCOMPARE(connected->savedQueries().size(), std::size_t(2));
        const auto visible = connected->visibleSavedQueries();
        QCOMPARE(visible.size(), std::size_t(1));
        QCOMPARE(visible.front().accountID, std::optional<Uuid>(fixture.connectedAccount().account.id));
        QCOMPARE(visible.front().projectID, std::string("test-project"));
        // Another database, another project or another account shows none.
        const std::vector<std::function<void(WorkspaceStore&)>> elsewhere = {
            [](WorkspaceStore& s) { s.setDatabaseID("archive"); },
            [](WorkspaceStore& s) { s.setProjectID("other-project"); },
            [](WorkspaceStore& s) { s.setSelectedAccountID(Uuid::random()); },
        };
        for (const auto& move : elsewhere) {
            auto other = fixture.connectedStore(project.client);
            other->setSavedQueries(connected->savedQueries());
            move(*other);
            QVERIFY(other->visibleSavedQueries().empty());
        }

        // Disconnected, nothing is listed.
        demo->setSavedQueries(connected->savedQueries());
        QCOMPARE(demo->visibleSavedQueries(), std::vector<SavedQuery>{saved});
        // This also sets the status that the removals below must leave as it is.
        demo->leaveDemo();
        QVERIFY(demo->visibleSavedQueries().empty());

        // Removal reloads the list and says nothing; removing it again too.
        app::testing::await(demo->removeSavedQuery(saved));
        // Two queries were listed; after the removal the list is what the file still holds, the
        // connected workspace's "Mine".
        QCOMPARE(demo->savedQueries(), visible);
        QCOMPARE(demo->queryStatus(), std::string("Connect an account or explore the demo"));
        // Emptied by hand so that the second removal, which finds nothing to remove, can be seen
        // to read the list back from the file.
        demo->setSavedQueries({});
        app::testing::await(demo->removeSavedQuery(saved));
        QCOMPARE(demo->savedQueries(), visible);
        QCOMPARE(demo->queryStatus(), std::string("Connect an account or explore the demo"));
        settle(connected);
    }

    void anUnreadableFileKeepsTheListAndSaysWhy() {
        StoreFixture fixture;
        auto demo = fixture.demoStore();
        QVERIFY(app::testing::await(demo->saveQuery(activeUsersByScore(), "Kept")));
        const auto kept = demo->savedQueries();

        // Overwritten behind the store's back with valid JSON whose record lacks the expected
        // keys. In the message "[0]" is the place of that record and "id" the first key missed.
        QFile file(QString::fromStdString(fixture.savedQueryStore()->filePath().string()));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("[{\"broken\": true}]");
        file.close();

        // The sentence names the file and what is wrong in it.
        const std::string why =
            file.fileName().toStdString() +
            " does not hold what Tamrel writes there (at [0]): No value associated with key \"id\".";
        // Saving reads the file before writing it. Content it cannot read stops the save, and the
        // file stays as it was: the removal below still meets the same error.
        QVERIFY(!app::testing::await(demo->saveQuery(activeUsersByScore(), "Lost")));
        QCOMPARE(demo->queryStatus(), "Could not save query: " + why);
        QCOMPARE(demo->savedQueries(), kept);
        app::testing::await(demo->removeSavedQuery(kept.front()));
        QCOMPARE(demo->queryStatus(), "Could not remove query: " + why);
        QCOMPARE(demo->savedQueries(), kept);
    }

    // A file that cannot be written is told with its folder or its path
    // and the system's reason, where the save was asked for.
    void aFileThatCannotBeWrittenIsToldWithItsReason() {
        StoreFixture fixture;
        // Only the saved-query store is swapped in this copy; the other services remain the
        // fixture's.
        WorkspaceServices services = fixture.services();
        // /proc takes no new folder.
        services.savedQueryStore = std::make_shared<SavedQueryStore>("/proc/tamrel-unwritable/saved-queries.json");
        auto demo = WorkspaceStore::disconnected(std::move(services));
        demo->startDemo();
        QVERIFY(!app::testing::await(demo->saveQuery(activeUsersByScore(), "Lost")));
        // The message names the folder and not the file, because creating the folder is the step
        // that fails. This part needs no special rights and so comes before the root-only one.
        QCOMPARE(demo->queryStatus(),
                 std::string("Could not save query: The data folder "
                             "/proc/tamrel-unwritable cannot be created: No such file or directory."));
        QVERIFY(demo->savedQueries().empty());

        // A folder this user may not write in, as a home on a read-only
        // file system is: the file's path and the system's reason.
        if (::geteuid() != 0) QSKIP("acting as another user needs root");
        // A second fixture, so that the changed owner and rights affect only its own folder.
        StoreFixture readOnly;
        const std::filesystem::path folder = readOnly.savedQueryStore()->filePath().parent_path();
        std::filesystem::create_directories(folder);
        // The way down to it is open to that user; the temporary folder
        // itself is left as it is.
        const std::filesystem::path temporary = std::filesystem::temp_directory_path();
        // Climbs from the folder's parent and stops before the temporary directory, at the root,
        // or as soon as the path lies outside the temporary directory. With /tmp/a/b/data it opens
        // /tmp/a/b and /tmp/a, and leaves /tmp alone.
        for (std::filesystem::path path = folder.parent_path();
             path.has_relative_path() && path != temporary && path.string().starts_with(temporary.string());
             path = path.parent_path()) {
            ::chmod(path.c_str(), 0755);
        }
        // The folder is given to that user so that the owner's bits decide, and 0500 lets the
        // owner list and enter it but not write. Root would not be held back by these bits, hence
        // the change of user below.
        QCOMPARE(::chown(folder.c_str(), kNobody, kNobody), 0);
        ::chmod(folder.c_str(), 0500);
        // Created while still root, so that the change of user affects the save and not the setup.
        auto store = readOnly.demoStore();
        // Only the effective user changes; the real one stays root, which is what allows the way
        // back. The C library applies the change to the whole process, so a write done on another
        // thread is refused too.
        QCOMPARE(::seteuid(kNobody), 0);
        const bool saved = app::testing::await(store->saveQuery(activeUsersByScore(), "Lost"));
        // Root comes back before the result is checked. A failing check returns from the test at
        // once and would otherwise leave the process running as the other user.
        QCOMPARE(::seteuid(0), 0);
        QVERIFY(!saved);
        QCOMPARE(store->queryStatus(), "Could not save query: " +
                                           readOnly.savedQueryStore()->filePath().string() +
                                           " cannot be written: Permission denied.");
    }
};

// Sets up a QCoreApplication without a display; its event loop is what the waiting macros, queued
// connections and resumed tasks depend on.
QTEST_GUILESS_MAIN(QueryStoreTests)
#include "QueryStoreTests.moc"
