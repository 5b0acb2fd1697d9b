/*
 * Drives a WorkspaceStore through project activation and checks the state it is left in: account,
 * project, database, collections, documents, statuses and issue. An activation lists the
 * databases, then the root collections of the chosen database, then one page of documents from the
 * first collection, and the tests make these three listings succeed, fail or block. One test goes
 * over HTTP to local servers; the others inject scripted clients or look only at the token
 * provider. Tests of overlapping runs depend on order: the first run must be blocked inside a
 * listing before the second starts, and must be awaited after its release before anything is
 * compared.
 */
#include "StoreFixture.h"

#include "Cloud/AccessTokenProviders.h"
#include "FakeFirestoreServer.h"
#include "Cloud/GoogleOAuth.h"
#include "LocalHTTPServer.h"
#include "RedirectingHTTPSession.h"
#include "ServiceAccountTestKey.h"

#include <QtTest>

#include <atomic>
#include <map>
#include <mutex>

using namespace tamrel;
using namespace tamrel::app;
using namespace tamrel::app::testing;
using tamrel::testing::FakeFirestoreServer;
using tamrel::testing::LocalHTTPServer;
using tamrel::testing::RedirectingHTTPSession;
using tamrel::testing::ServiceAccountTestKey;

namespace {

// Both texts are compared whole, as an issue's summary and as the query status, so a change of
// wording in the store has to be repeated here.
constexpr const char* kTransient = "Firestore is temporarily unavailable. Retry in a moment.";
constexpr const char* kUnknown = "Tamrel could not open this project's Firestore database.";

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Forwards to the store through StoreTestAccess and is not a coroutine itself, so the caller owns
// the store's own task. The default stop token has no stop source behind it, so a run started
// without one cannot be cancelled from the test.
QCoro::Task<> activate(WorkspaceStore& store, AccountRecord record, std::stop_token stop = {}) {
    return StoreTestAccess::activate(store, std::move(record), std::move(stop));
}

// Keeps the order of the calls and matches on the prefix alone, so "listDatabases" finds the
// listings of every project while "listDatabases a" would narrow them to projects whose ID starts
// with "a".
std::vector<std::string> callsStartingWith(const ScriptedFirestoreClient& client, std::string_view prefix) {
    std::vector<std::string> result;
    for (const auto& call : client.calls()) {
        if (call.starts_with(prefix)) result.push_back(call);
    }
    return result;
}

// The activation's own calls: the listings of databases, root collections
// and documents (selecting a document lists its subcollections on its own).
std::size_t activationCallCount(const ScriptedFirestoreClient& client) {
    std::size_t count = 0;
    for (const auto& call : client.calls()) {
        // "listRootCollections" does not start with "listCollectionIDs", so root listings are
        // still counted. Leaving out the subcollection calls keeps the count independent of when
        // the selected document's own listing happens to run.
        if (!call.starts_with("listCollectionIDs")) ++count;
    }
    return count;
}

// Holds the calls of one project at one listing until the test opens the
// gate; the other calls are answered as reachableFirestore() answers them.
struct HeldFirestore {
    // The values follow the order in which an activation makes its listings, so a later stage
    // blocks a run that has already received more answers.
    enum class Stage { databases, collections, page };

    // Starts as a fully answering client; the constructor replaces just the script of the chosen
    // stage.
    std::shared_ptr<ScriptedFirestoreClient> client = reachableFirestore();
    // Shared with the installed script, so the gate lives as long as the client can still call it,
    // even if this object is gone.
    std::shared_ptr<Gate> gate = std::make_shared<Gate>();

    HeldFirestore(const std::string& heldProject, Stage stage) {
        // A second client supplies the normal answers. Calling back into the replaced script of
        // the same client would recurse without end.
        auto reachable = reachableFirestore();
        // The init-capture copies the shared pointer instead of capturing this, so the scripts
        // below hold no pointer to the HeldFirestore object.
        auto held = [gate = gate](std::stop_token stop) { gate->wait(stop); };
        switch (stage) {
            case Stage::databases:
                client->listDatabasesScript = [=](const std::string& projectID) {
                    // This script receives no stop token, so it waits with an empty one and a stop
                    // request cannot reach the wait; the test has to open the gate. Calls for
                    // other projects skip the wait.
                    if (projectID == heldProject) held({});
                    return reachable->listDatabasesScript(projectID);
                };
                break;
            case Stage::collections:
                client->listRootCollectionsScript = [=](const std::string& projectID, const std::string& database) {
                    if (projectID == heldProject) held({});
                    return reachable->listRootCollectionsScript(projectID, database);
                };
                break;
            case Stage::page:
                client->listDocumentsScript = [=](const std::string& path, std::int64_t size,
                                                  const std::optional<std::string>& token, std::stop_token stop) {
                    // The page script sees a collection path and no project ID, so the project is
                    // recognised by the collection name: "first" is held at "items-first". The
                    // real stop token is passed on, which the cancellation test needs because it
                    // never opens the gate.
                    if (path == "items-" + heldProject) held(stop);
                    return reachable->listDocumentsScript(path, size, token, stop);
                };
                break;
        }
    }
};

// Checks the whole result of a successful activation against the answers of reachableFirestore(),
// which names a project's single collection after its ID, such as "items-shop". By default a
// failed QCOMPARE returns from this helper only: the test is recorded as failed, but the calling
// test goes on.
void expectConnectedTo(const WorkspaceStore& store, const AccountRecord& record, const std::string& projectID) {
    QCOMPARE(store.selectedAccountID(), std::optional<Uuid>(record.id()));
    QCOMPARE(store.projectID(), projectID);
    QCOMPARE(store.collections(), std::vector<std::string>{"items-" + projectID});
    QCOMPARE(store.selectedCollection(), std::optional<std::string>("items-" + projectID));
    QCOMPARE(store.connectionStatus(), std::string("Connected"));
    QCOMPARE(store.queryStatus(), std::string("Loaded 1 documents"));
    QVERIFY(!store.projectConnectionIssue());
}

}  // namespace

// QtTest runs each private slot as one test. Every test builds its own StoreFixture, so remembered
// accounts and saved credentials are set up where they are used; tests that loop over rows share
// one fixture but make a new store for each pass.
class ActivationTests : public QObject {
    Q_OBJECT

private slots:
    // --- Against local HTTP servers ---------------------------------------------------

    void aServiceAccountConnectsOverHTTP() {
        // The order matters: "main" is listed before "(default)", and the activation is expected
        // to open the first database listed rather than the one called default.
        FakeFirestoreServer server("sa-project", {"main", "(default)"});
        // beta is written before alpha, so the expected order alpha, beta does not merely repeat
        // the order of insertion.
        server.put("beta/b1", {{"n", FirestoreValue::integer(2)}}, "main");
        server.put("alpha/a1", {{"n", FirestoreValue::integer(1)}}, "main");
        // Put without naming a database, so it stays out of "main". If the store read the wrong
        // database, zeta would appear in the collections or alpha and beta would be missing.
        server.put("zeta/z1", {{"n", FirestoreValue::integer(3)}});

        // The token handler runs on the server's threads while the test reads the counter and the
        // flag on its own, hence the mutex. All three are declared before the server that refers
        // to them, so they are destroyed after it.
        std::mutex mutex;
        int tokenRequests = 0;
        bool assertionsVerified = true;
        LocalHTTPServer tokenServer([&](httplib::Server& http) {
            http.Post("/token", [&](const httplib::Request& request, httplib::Response& response) {
                std::lock_guard lock(mutex);
                ++tokenRequests;
                auto assertion = request.params.find("assertion");
                // The flag stays false once a request has failed the check, so a later good
                // assertion cannot hide an earlier bad one. The iterator is compared with end()
                // first, and short-circuiting keeps a request without an assertion from
                // dereferencing it.
                assertionsVerified = assertionsVerified && assertion != request.params.end() &&
                                     ServiceAccountTestKey::shared().verifiesJWT(assertion->second);
                response.set_content(R"({"access_token":"ya29.activation","expires_in":3600})", "application/json");
            });
        });

        StoreFixture fixture;
        auto services = fixture.services();
        services.endpoints.firestoreBaseURL = server.baseURL();
        // The key's token address is Google's; only that address is sent to
        // the local token server.
        services.makeHTTPSession = [target = tokenServer.url("/token")] {
            // The session is given the address to replace and the address to use instead, so the
            // production token client runs unchanged while the test stays on the local machine.
            return std::make_shared<RedirectingHTTPSession>(std::string(GoogleOAuthTokenClient::defaultTokenURL),
                                                            target);
        };
        auto record = accountRecord("Robot", {"sa-project"});
        // The key must be stored under the record's credential reference before the activation
        // starts, because that reference is all the record carries to find it.
        fixture.credentials()->save(bytesOf(ServiceAccountTestKey::shared().keyFileText()),
                                    record.credentialReference());
        auto store = WorkspaceStore::disconnected(services);
        // activate is handed the record directly, but the retries further down take no argument,
        // so the store has to know the record itself.
        StoreTestAccess::accountRecords(*store) = {record};
        store->setAccounts({record.account});
        // Differs from 100 on purpose: if the activation used the store's page size, the recorded
        // request would show 7.
        store->setPageSize(7);

        app::testing::await(activate(*store, record));
        QCOMPARE(store->workspaceMode(), WorkspaceMode::connected);
        QCOMPARE(store->connectionStatus(), std::string("Connected"));
        QCOMPARE(store->queryStatus(), std::string("Loaded 1 documents"));
        QVERIFY(store->isProjectContextResolved());
        QCOMPARE(store->projectID(), std::string("sa-project"));
        QCOMPARE(store->availableDatabases(), (std::vector<std::string>{"main", "(default)"}));
        QCOMPARE(store->databaseID(), std::string("main"));
        QCOMPARE(store->collections(), (std::vector<std::string>{"alpha", "beta"}));
        QCOMPARE(store->selectedCollection(), std::optional<std::string>("alpha"));
        QCOMPARE(store->documents(), std::vector<FirestoreDocument>{*server.document("alpha/a1", "main")});
        QCOMPARE(store->selectedDocumentID(), std::optional<std::string>("a1"));
        QCOMPARE(store->protection(), EnvironmentProtectionPolicy(EnvironmentKind::production(), std::nullopt));
        const QString remembered = fixture.defaults()->value("Tamrel.lastSelectedAccountID").toString();
        QCOMPARE(remembered.toStdString(), record.id().string());
        // The ID is remembered in upper case; a single lower-case hex digit would fail this
        // comparison.
        QCOMPARE(remembered, remembered.toUpper());

        std::vector<std::string> pageSizes;
        // Every request the Firestore server received must carry the token issued by the local
        // token server, which ties the two servers together.
        for (const auto& request : server.requests()) {
            QCOMPARE(request.authorization, std::string("Bearer ya29.activation"));
            if (request.method == "GET" && request.path.ends_with("/documents/alpha")) {
                // Collecting the values instead of checking them in place also proves that the
                // page was requested exactly once. "none" marks a request without the parameter,
                // so it shows up in the failure message.
                pageSizes.push_back(request.queryValue("pageSize").value_or("none"));
            }
        }
        // The activation's page is always 100 documents, whatever the store's
        // own page size.
        QCOMPARE(pageSizes, std::vector<std::string>{"100"});
        {
            std::lock_guard lock(mutex);
            // The listings of one activation share a single token: several Firestore requests, one
            // token request.
            QCOMPARE(tokenRequests, 1);
            QVERIFY(assertionsVerified);
        }

        // A throttled listing shows the transient issue; the project and its
        // list stay so the user can retry or pick another.
        server.scriptReply("GET", "projects/sa-project/databases", 429,
                           FakeFirestoreServer::errorBody(429, "RESOURCE_EXHAUSTED", "Quota exceeded."));
        app::testing::await(store->retryProjectConnection());
        QVERIFY(store->projectConnectionIssue());
        QCOMPARE(store->projectConnectionIssue()->kind, ProjectIssueKind::transient);
        QCOMPARE(store->projectConnectionIssue()->summary, std::string(kTransient));
        QCOMPARE(store->projectConnectionIssue()->technicalDetails, std::string("Quota exceeded."));
        QCOMPARE(store->queryStatus(), std::string(kTransient));
        QCOMPARE(store->connectionStatus(), std::string("Project unavailable"));
        QCOMPARE(store->projectID(), std::string("sa-project"));
        QCOMPARE(store->availableProjects(), record.projects);
        QVERIFY(store->collections().empty() && store->documents().empty());
        // A failed activation leaves no client behind, so nothing can go on querying a project
        // whose context is unresolved.
        QVERIFY(!StoreTestAccess::firestoreClient(*store));
        QVERIFY(!store->isProjectContextResolved());

        app::testing::await(store->retryProjectConnection());
        QCOMPARE(store->connectionStatus(), std::string("Connected"));
        QVERIFY(!store->projectConnectionIssue());
        {
            // Every activation builds its own provider, which trades a new
            // assertion for its first token.
            std::lock_guard lock(mutex);
            // One for the first activation, one for the throttled retry and one for the successful
            // retry. The throttled run needed a token too, because the 429 comes from the database
            // listing and not from the token request.
            QCOMPARE(tokenRequests, 3);
        }
        // Waits for the pool's threads to go idle before the servers and the locals captured by
        // their handlers are destroyed at the end of the scope.
        QTRY_COMPARE(WorkerPool::shared().activeThreadCount(), 0);
    }

    // --- Failures ---------------------------------------------------------------------

    void eachFailureBecomesItsIssue() {
        // An exception_ptr lets one table hold errors of different classes and keeps the exact
        // type when it is rethrown. The label names the row in a failure message.
        struct Row {
            const char* label;
            std::exception_ptr error;
            ProjectIssueKind kind;
            std::string summary;
            std::string details;
        };
        // Kept in a variable so the token provider row can take its expected details from the same
        // error's what().
        const auto credential = AuthenticationError::invalidCredential();
        // The HTTP rows mark the edges of the transient group: 429, 500 and 503 belong to it,
        // while 499, just below the server errors, and 404 are unknown. Details are not always the
        // error's argument: transport("Connection refused") yields a general sentence, and
        // permissionDenied adds a prefix to its message.
        const std::vector<Row> rows = {
            {"service disabled",
             std::make_exception_ptr(
                 FirestoreClientError::serviceDisabled("firestore.googleapis.com", "API disabled.")),
             ProjectIssueKind::apiDisabled, "Cloud Firestore is not enabled for this project.", "API disabled."},
            {"permission denied", std::make_exception_ptr(FirestoreClientError::permissionDenied("Missing access.")),
             ProjectIssueKind::insufficientAccess,
             "This account is signed in but does not have enough Firestore access for this project.",
             "Permission denied: Missing access."},
            {"database missing", std::make_exception_ptr(FirestoreClientError::databaseNotFound("No database.")),
             ProjectIssueKind::databaseMissing, "This project does not have the requested Firestore database.",
             "No database."},
            {"unauthorized", std::make_exception_ptr(FirestoreClientError::unauthorized()),
             ProjectIssueKind::authenticationExpired, "The saved Google session expired. Reconnect this account.",
             "This account has expired. Connect it again."},
            {"transport", std::make_exception_ptr(FirestoreClientError::transport("Connection refused")),
             ProjectIssueKind::network, "Tamrel could not reach Firestore. Check your connection and retry.",
             "Tamrel could not reach Firestore. Check your connection and try again."},
            {"429", std::make_exception_ptr(FirestoreClientError::http(429, "Quota exceeded.")),
             ProjectIssueKind::transient, kTransient, "Quota exceeded."},
            {"500", std::make_exception_ptr(FirestoreClientError::http(500, "Internal.")), ProjectIssueKind::transient,
             kTransient, "Internal."},
            {"503", std::make_exception_ptr(FirestoreClientError::http(503, "Unavailable.")),
             ProjectIssueKind::transient, kTransient, "Unavailable."},
            {"499", std::make_exception_ptr(FirestoreClientError::http(499, "Closed.")), ProjectIssueKind::unknown,
             kUnknown, "Closed."},
            {"404", std::make_exception_ptr(FirestoreClientError::http(404, "Not found.")), ProjectIssueKind::unknown,
             kUnknown, "Not found."},
            {"missing index",
             std::make_exception_ptr(FirestoreClientError::missingIndex("Needs an index.", "https://example.test/i")),
             ProjectIssueKind::unknown, kUnknown, "Needs an index."},
            {"decoding", std::make_exception_ptr(FirestoreClientError::decoding("expected an array")),
             ProjectIssueKind::unknown, kUnknown, "Firestore response could not be decoded: expected an array"},
            {"invalid URL", std::make_exception_ptr(FirestoreClientError::invalidURL()), ProjectIssueKind::unknown,
             kUnknown, "The Firestore address is invalid."},
            {"invalid response", std::make_exception_ptr(FirestoreClientError::invalidResponse()),
             ProjectIssueKind::unknown, kUnknown, "Firestore returned an invalid response."},
            {"token provider", std::make_exception_ptr(credential), ProjectIssueKind::unknown, kUnknown,
             credential.what()},
        };
        StoreFixture fixture;
        auto record = accountRecord("Robot", {"other", "shop"});
        // "shop" is second in the list, so the expected project cannot come from simply taking the
        // first one.
        record.lastOpenedProjectID = "shop";
        for (const auto& row : rows) {
            auto client = reachableFirestore();
            // The return type is spelled out because the body never returns a value, and it would
            // otherwise be deduced as void, which the script's signature does not accept.
            client->listDatabasesScript = [error = row.error](const std::string&) -> std::vector<std::string> {
                std::rethrow_exception(error);
            };
            auto store = WorkspaceStore::disconnected(fixture.servicesOver(client));
            // Left over from before the activation; the check below expects it to be gone even
            // though this activation fails as well.
            store->setAccountError("earlier");

            app::testing::await(activate(*store, record));
            // The project name is the display name from the account's list, not the ID. A project
            // missing from that list falls back to its ID, which a later test covers.
            const ProjectConnectionIssue expected{row.kind, "shop", "Project shop", row.summary, row.details};
            QVERIFY2(store->projectConnectionIssue() == expected, row.label);
            QVERIFY2(store->queryStatus() == row.summary, row.label);
            QVERIFY2(store->connectionStatus() == "Project unavailable", row.label);
            QVERIFY2(!store->accountError(), row.label);
            QVERIFY2(store->projectID() == "shop" && store->availableProjects() == record.projects, row.label);
            QVERIFY2(store->workspaceMode() == WorkspaceMode::connected && !store->isProjectContextResolved(),
                     row.label);
            // The identity joins the project ID and the raw kind, in the form "gone:network", so
            // the same problem in another project counts as a different issue.
            QVERIFY2(store->projectConnectionIssue()->id() == "shop:" + std::string(rawValue(row.kind)), row.label);
            // Only a disabled API can be solved by opening a console page, so the other kinds must
            // offer no address. The address carries the project ID, here "shop".
            if (row.kind == ProjectIssueKind::apiDisabled) {
                QCOMPARE(store->projectConnectionIssue()->firestoreAPIURL(),
                         std::optional<std::string>(
                             "https://console.cloud.google.com/apis/library/firestore.googleapis.com?project=shop"));
            } else {
                QVERIFY2(!store->projectConnectionIssue()->firestoreAPIURL(), row.label);
            }
        }
    }

    void aFailureAtAnyListingClearsTheProject() {
        StoreFixture fixture;
        const auto record = accountRecord("Robot", {"shop"});
        // The variadic parameters let one lambda stand in for both the database script, which
        // takes one argument, and the root collection script, which takes two. The page script
        // returns a DocumentPage and therefore needs its own lambda.
        const auto unavailable = [](auto...) -> std::vector<std::string> {
            throw FirestoreClientError::http(503, "Unavailable.");
        };
        // One entry for each listing of an activation, in the order they are made, so a later
        // entry fails after more state has been filled in.
        const std::vector<std::function<void(ScriptedFirestoreClient&)>> failures = {
            [&](ScriptedFirestoreClient& client) { client.listDatabasesScript = unavailable; },
            [&](ScriptedFirestoreClient& client) { client.listRootCollectionsScript = unavailable; },
            [](ScriptedFirestoreClient& client) {
                client.listDocumentsScript = [](auto&&...) -> DocumentPage {
                    throw FirestoreClientError::http(503, "Unavailable.");
                };
            },
        };
        for (const auto& fail : failures) {
            auto client = reachableFirestore();
            // With "archive" as the only database, finding "(default)" after the failure shows
            // that the database was reset and not just never set. This must come before fail,
            // which overwrites the same script in the first case.
            client->listDatabasesScript = [](const std::string&) { return std::vector<std::string>{"archive"}; };
            fail(*client);
            auto store = WorkspaceStore::disconnected(fixture.servicesOver(client));
            app::testing::await(activate(*store, record));
            QCOMPARE(store->projectConnectionIssue()->kind, ProjectIssueKind::transient);
            QCOMPARE(store->databaseID(), std::string("(default)"));
            QVERIFY(store->availableDatabases().empty() && store->collections().empty());
            QVERIFY(!store->selectedCollection() && store->documents().empty());
            QVERIFY(!StoreTestAccess::firestoreClient(*store));
        }
    }

    // --- The project, the database and the first collection ------------------------

    void theProjectComesFromTheLastOpenedOneElseTheFirst() {
        // An empty lastOpened stands for an account that has not opened a project yet, and opened
        // is the ID the activation has to choose.
        struct Row {
            const char* label;
            std::vector<std::string> projects;
            std::optional<std::string> lastOpened;
            std::string opened;
        };
        // The last opened project wins even when the list no longer contains it: with the list
        // {"a"} and "gone" remembered, "gone" is opened. An empty list is no obstacle either, as
        // long as an ID is remembered.
        const std::vector<Row> rows = {
            {"last opened", {"a", "b"}, "b", "b"},
            {"first listed", {"a", "b"}, std::nullopt, "a"},
            {"last opened no longer listed", {"a"}, "gone", "gone"},
            {"no list but a last opened", {}, "solo", "solo"},
        };
        StoreFixture fixture;
        for (const auto& row : rows) {
            auto client = reachableFirestore();
            auto store = WorkspaceStore::disconnected(fixture.servicesOver(client));
            auto record = accountRecord("Robot", row.projects);
            record.lastOpenedProjectID = row.lastOpened;
            app::testing::await(activate(*store, record));
            // The first recorded call shows which project was asked for, before any answer could
            // have influenced the state.
            QVERIFY2(client->calls().front() == "listDatabases " + row.opened, row.label);
            expectConnectedTo(*store, record, row.opened);
        }

        // A project missing from the list is named by its ID in an issue.
        auto client = reachableFirestore();
        // The project name can be read only from an issue, so the first listing is made to fail.
        client->listDatabasesScript = [](const std::string&) -> std::vector<std::string> {
            throw FirestoreClientError::transport("refused");
        };
        auto store = WorkspaceStore::disconnected(fixture.servicesOver(client));
        auto record = accountRecord("Robot", {"a"});
        record.lastOpenedProjectID = "gone";
        app::testing::await(activate(*store, record));
        QCOMPARE(store->projectConnectionIssue()->projectName, std::string("gone"));
        QCOMPARE(store->projectConnectionIssue()->id(), std::string("gone:network"));
    }

    // Without a listed or remembered project there is nothing to open: the account is selected and
    // the workspace counts as connected, but the run ends before a client is made and the project
    // context stays unresolved.
    void anAccountWithoutProjectsBuildsNoClient() {
        StoreFixture fixture;
        // Shared with the client factory, which counts in it; zero therefore means the factory was
        // not used at all, a stronger statement than a client that received no calls.
        auto clientsBuilt = std::make_shared<int>(0);
        auto store = WorkspaceStore::disconnected(fixture.servicesOver(reachableFirestore(), clientsBuilt));
        // An issue from an earlier project, present so that its removal can be seen.
        store->setProjectConnectionIssue(ProjectConnectionIssue{ProjectIssueKind::network, "old", "old", "", ""});
        const auto record = accountRecord("Empty", {});

        app::testing::await(activate(*store, record));
        QCOMPARE(*clientsBuilt, 0);
        QCOMPARE(store->connectionStatus(), std::string("No accessible projects"));
        QCOMPARE(store->queryStatus(), std::string("This account has no accessible Google Cloud projects"));
        QVERIFY(!store->projectConnectionIssue());
        QCOMPARE(store->projectID(), std::string());
        QCOMPARE(store->workspaceMode(), WorkspaceMode::connected);
        QCOMPARE(store->selectedAccountID(), std::optional<Uuid>(record.id()));
        QVERIFY(!store->isProjectContextResolved());
    }

    // Covers how the database and collection are chosen and the fixed size of the first page, with
    // the store's own page size set to a different value.
    void theFirstDatabaseAndCollectionOpenWithAPageOf100() {
        struct Row {
            const char* label;
            std::vector<std::string> databases;
            std::vector<std::string> collections;
            std::string database;
            std::string status;
        };
        // An empty database list falls back to "(default)" and still connects. When "archive" is
        // listed first it is opened although "(default)" exists. A database without root
        // collections is a success too, just with a different query status.
        const std::vector<Row> rows = {
            {"no database listed", {}, {"items"}, "(default)", "Loaded 1 documents"},
            {"another database first", {"archive", "(default)"}, {"items"}, "archive", "Loaded 1 documents"},
            {"no root collection", {"(default)"}, {}, "(default)", "No root collections"},
        };
        StoreFixture fixture;
        for (const auto& row : rows) {
            auto client = reachableFirestore();
            auto pageSizes = std::make_shared<std::vector<std::int64_t>>();
            client->listDatabasesScript = [databases = row.databases](const std::string&) { return databases; };
            client->listRootCollectionsScript = [collections = row.collections](
                                                    const std::string&, const std::string&) { return collections; };
            // Records the requested size and always returns one document together with the token
            // "more", so the missing nextPageToken below is the store's decision and not the lack
            // of a further page. The vector is read only after the activation has been awaited.
            client->listDocumentsScript = [pageSizes](const std::string& path, std::int64_t size,
                                                      const std::optional<std::string>&, std::stop_token) {
                pageSizes->push_back(size);
                // The document has a full resource name; its last segment, "doc", is the ID the
                // store is expected to select.
                return DocumentPage{
                    {FirestoreDocument{
                        "projects/p/databases/d/documents/" + path + "/doc", {}, std::nullopt, std::nullopt}},
                    std::string("more")};
            };
            auto store = WorkspaceStore::disconnected(fixture.servicesOver(client));
            store->setPageSize(25);

            app::testing::await(activate(*store, accountRecord("Robot", {"p"})));
            QVERIFY2(store->databaseID() == row.database, row.label);
            QVERIFY2(store->availableDatabases() == row.databases, row.label);
            // Comparing the whole list checks two things: root collections are listed once, and
            // for the chosen database.
            QVERIFY2(callsStartingWith(*client, "listRootCollections") ==
                         std::vector<std::string>{"listRootCollections " + row.database},
                     row.label);
            QVERIFY2(store->collections() == row.collections, row.label);
            QVERIFY2(store->queryStatus() == row.status, row.label);
            QVERIFY2(store->connectionStatus() == "Connected" && store->isProjectContextResolved(), row.label);
            // The next-page token stays with the document table's own load.
            QVERIFY2(!store->nextPageToken(), row.label);
            if (row.collections.empty()) {
                QVERIFY2(!store->selectedCollection() && store->documents().empty(), row.label);
                // With no collection to open, the page listing has to be skipped altogether.
                QVERIFY2(pageSizes->empty(), row.label);
            } else {
                QVERIFY2(store->selectedCollection() == row.collections.front(), row.label);
                QVERIFY2(store->selectedDocumentID() == std::optional<std::string>("doc"), row.label);
                QVERIFY2(*pageSizes == std::vector<std::int64_t>{100}, row.label);
            }
        }
    }

    // --- Overlapping and cancelled activations ----------------------------------------

    void onlyTheLastOfOverlappingActivationsApplies() {
        using Stage = HeldFirestore::Stage;
        StoreFixture fixture;
        // Superseding must work wherever the first run happens to be waiting, so each pass blocks
        // it at a different listing, with a fresh gate and store.
        for (auto stage : {Stage::databases, Stage::collections, Stage::page}) {
            HeldFirestore firestore("first", stage);
            auto store = WorkspaceStore::disconnected(fixture.servicesOver(firestore.client));
            const auto first = accountRecord("First", {"first"});
            const auto second = accountRecord("Second", {"second"});

            // The task is kept and not awaited yet: awaiting it here would block the test, since
            // the gate is still closed.
            auto held = activate(*store, first);
            // QTRY_VERIFY processes events until the first run is really waiting at the gate.
            // Without this step the second activation could start before the first reached the
            // listing, and the chosen stage would not be tested.
            QTRY_VERIFY(firestore.gate->hasWaiter());
            // Only calls for "first" are held, so this run completes while the other one is still
            // blocked.
            app::testing::await(activate(*store, second));
            // Taken after the second run has finished and before the gate opens, so any later
            // increase can only come from the superseded run.
            const auto callsBefore = activationCallCount(*firestore.client);

            firestore.gate->open();
            // The released run must be finished before the checks, or they could pass simply
            // because it had not yet had the chance to overwrite anything.
            app::testing::await(std::move(held));
            expectConnectedTo(*store, second, "second");
            // The superseded run asked nothing more once its call returned.
            QCOMPARE(activationCallCount(*firestore.client), callsBefore);
            // The remembered account is part of the protected state: the late run must not put its
            // own ID back.
            QCOMPARE(fixture.defaults()->value("Tamrel.lastSelectedAccountID").toString().toStdString(),
                     second.id().string());
        }
    }

    // Stops a run while its last listing is blocked. The gate is never opened, so the stop token
    // is the only way out of the wait.
    void aCancelledActivationEndsSilently() {
        StoreFixture fixture;
        HeldFirestore firestore("p", HeldFirestore::Stage::page);
        auto store = WorkspaceStore::disconnected(fixture.servicesOver(firestore.client));
        std::stop_source stop;

        auto running = activate(*store, accountRecord("Robot", {"p"}), stop.get_token());
        QTRY_VERIFY(firestore.gate->hasWaiter());
        stop.request_stop();
        app::testing::await(std::move(running));
        // A cancelled run reports no issue and does not roll back either: the statuses stay as
        // they were when the run was stopped, and no documents are applied.
        QCOMPARE(store->connectionStatus(), std::string("Connecting"));
        QCOMPARE(store->queryStatus(), std::string("Connecting…"));
        QVERIFY(!store->projectConnectionIssue());
        QVERIFY(store->documents().empty());
        QVERIFY(!store->isProjectContextResolved());
    }

    // --- Switching projects and retrying --------------------------------------------------

    void switchingProjectsRemembersAndOpensTheNewProject() {
        StoreFixture fixture;
        auto client = reachableFirestore();
        auto store = WorkspaceStore::disconnected(fixture.servicesOver(client));
        auto record = accountRecord("Robot", {"a", "b"});
        // The record is put both in the registry and in the store's own list, because switching
        // projects has to update the two of them and both are checked below.
        fixture.accountRegistry()->upsert(record);
        StoreTestAccess::accountRecords(*store) = {record};
        store->setAccounts({record.account});
        app::testing::await(activate(*store, record));
        // Recording starts after the first activation, so the first entry belongs to the switch.
        auto history = queryStatusHistory(*store);

        app::testing::await(store->selectProject("b"));
        expectConnectedTo(*store, record, "b");
        QVERIFY(!history->empty());
        QCOMPARE(history->front(), std::string("Switching projects…"));
        QCOMPARE(StoreTestAccess::accountRecords(*store).front().lastOpenedProjectID, std::optional<std::string>("b"));
        QCOMPARE(fixture.accountRegistry()->records().front().lastOpenedProjectID, std::optional<std::string>("b"));
        // The account list shown to the user must not change; only the record's last opened
        // project does.
        QCOMPARE(store->accounts(), std::vector<TamrelAccount>{record.account});

        // No change for an empty ID or the open project.
        const auto calls = activationCallCount(*client);
        // Neither call may start an activation or touch the query status, so the call count stays
        // the same and the history keeps its three entries.
        app::testing::await(store->selectProject(""));
        app::testing::await(store->selectProject("b"));
        QCOMPARE(activationCallCount(*client), calls);
        QCOMPARE(history->size(), std::size_t(3));  // switching, connecting, loaded
    }

    // Two separate cases: without a selected account a switch does nothing, and a failure to save
    // the last opened project does not stop the switch.
    void switchingProjectsNeedsASelectedAccountAndSurvivesAFailedWrite() {
        StoreFixture fixture;
        auto record = accountRecord("Robot", {"a", "b"});

        auto client = reachableFirestore();
        // Knows the record but has never activated it, so no account is selected.
        auto unselected = WorkspaceStore::disconnected(fixture.servicesOver(client));
        StoreTestAccess::accountRecords(*unselected) = {record};
        app::testing::await(unselected->selectProject("b"));
        // Must be checked before the second store runs, since both stores use the same client and
        // its list of calls.
        QVERIFY(client->calls().empty());
        QCOMPARE(unselected->queryStatus(), std::string("Ready"));

        // An account file that cannot be written: the project opens anyway.
        auto services = fixture.servicesOver(client);
        // No directory can be created under /proc on Linux, not even by root, so saving the
        // account file is bound to fail. The random part keeps the path from matching an existing
        // entry.
        services.accountRegistry =
            std::make_shared<AccountRegistry>("/proc/tamrel-unwritable-" + Uuid::random().string() + "/accounts.json");
        auto store = WorkspaceStore::disconnected(services);
        StoreTestAccess::accountRecords(*store) = {record};
        app::testing::await(activate(*store, record));
        app::testing::await(store->selectProject("b"));
        expectConnectedTo(*store, record, "b");
        // The choice is still kept in memory, so a later retry within this session can return to
        // "b".
        QCOMPARE(StoreTestAccess::accountRecords(*store).front().lastOpenedProjectID, std::optional<std::string>("b"));
    }

    // Both runs belong to the same account here, so comparing account IDs would not be enough to
    // recognise the older run; it has to be told apart by something that changes with each
    // activation.
    void switchingProjectsSilencesARunningActivation() {
        StoreFixture fixture;
        HeldFirestore firestore("a", HeldFirestore::Stage::collections);
        auto store = WorkspaceStore::disconnected(fixture.servicesOver(firestore.client));
        const auto record = accountRecord("Robot", {"a", "b"});
        StoreTestAccess::accountRecords(*store) = {record};

        // The record has no last opened project, so the first one listed, "a", is opened, which is
        // the project held at the gate.
        auto held = activate(*store, record);
        QTRY_VERIFY(firestore.gate->hasWaiter());
        app::testing::await(store->selectProject("b"));
        firestore.gate->open();
        app::testing::await(std::move(held));
        expectConnectedTo(*store, record, "b");
    }

    void retryingActivatesTheSelectedAccountAgain() {
        StoreFixture fixture;
        auto client = reachableFirestore();
        auto store = WorkspaceStore::disconnected(fixture.servicesOver(client));
        const auto record = accountRecord("Robot", {"p"});
        StoreTestAccess::accountRecords(*store) = {record};

        // Knowing the record is not enough: a retry works on the selected account, and before the
        // first activation there is none.
        app::testing::await(store->retryProjectConnection());
        QVERIFY(client->calls().empty());  // nothing selected yet

        app::testing::await(activate(*store, record));
        app::testing::await(store->retryProjectConnection());
        // One database listing for the activation and one for the retry, which shows that a retry
        // starts from the beginning and reuses no earlier answers.
        QCOMPARE(callsStartingWith(*client, "listDatabases").size(), std::size_t(2));
        expectConnectedTo(*store, record, "p");
    }

    // --- Clearing the project's content ---------------------------------------------------

    void clearingTheProjectResetsItsContentOnly() {
        StoreFixture fixture;
        // The flag decides only whether the project ID survives: true keeps "shop", false leaves
        // it empty. The other expectations are the same in both passes.
        for (bool preserving : {true, false}) {
            auto store = fixture.connectedStore(reachableFirestore(), "shop");
            // From here on each setter moves a property away from its cleared value, since a
            // property still at its default would pass the checks without having been reset. A new
            // field of the project's content needs a setter here and a check below.
            store->setDatabaseID("archive");
            store->setCollections({"users"});
            store->setSelectedCollection("users");
            store->setDocuments({FirestoreDocument{"users/a", {}, std::nullopt, std::nullopt}});
            store->setNextPageToken("next");
            store->setIsLoadingDocuments(true);
            store->setIsLoadingCollections(true);
            store->setDocumentLoadError("failed");
            store->setMissingIndexURL("https://example.test/index");
            store->setIsFieldEditorPresented(true);
            store->setEditingFieldKey("name");
            store->setEditingFieldDraft("\"x\"");
            store->setIsBulkOperationsPresented(true);
            store->setIsImportPreviewPresented(true);
            store->setIsDeveloperToolsPresented(true);
            store->setIsQueryBuilderPresented(true);
            store->setIsChangeReviewPresented(true);
            store->setAccountError("kept");
            store->setQueryStatus("kept status");

            StoreTestAccess::clearProjectContent(*store, preserving);
            QCOMPARE(store->projectID(), std::string(preserving ? "shop" : ""));
            QCOMPARE(store->databaseID(), std::string("(default)"));
            QVERIFY(store->availableDatabases().empty() && store->collections().empty());
            QVERIFY(!store->selectedCollection() && store->documents().empty() && !store->nextPageToken());
            QVERIFY(!store->isLoadingDocuments() && !store->isLoadingCollections() && !store->documentLoadError());
            QVERIFY(!store->missingIndexURL() && !store->isFieldEditorPresented() && !store->editingFieldKey());
            QVERIFY(store->editingFieldDraft().empty());
            QVERIFY(!store->isBulkOperationsPresented() && !store->isImportPreviewPresented());
            QVERIFY(!store->isDeveloperToolsPresented() && !store->selectedDocumentID());
            QVERIFY(!StoreTestAccess::firestoreClient(*store));
            // What belongs to the account and the user's open sheets stays.
            QVERIFY(store->isQueryBuilderPresented() && store->isChangeReviewPresented());
            QCOMPARE(store->accountError(), std::optional<std::string>("kept"));
            QCOMPARE(store->queryStatus(), std::string("kept status"));
            QCOMPARE(store->connectionStatus(), std::string("Connected"));
            QCOMPARE(store->workspaceMode(), WorkspaceMode::connected);
            QCOMPARE(store->selectedAccountID(), std::optional<Uuid>(fixture.connectedAccount().id()));
            // The list of projects comes from the account, so it survives even when the current
            // project ID is dropped.
            QCOMPARE(store->availableProjects(), fixture.connectedAccount().projects);
        }
    }

    // --- Token providers ------------------------------------------------------------------

    void eachAccountKindGetsItsOwnTokenProvider() {
        StoreFixture fixture;
        auto store = fixture.makeStore();
        const auto serviceAccount = accountRecord("Robot", {"p"}, AccountKind::serviceAccount);
        const auto google = accountRecord("Ada", {"p"}, AccountKind::google);

        // Service accounts need no OAuth client settings.
        auto provider = std::dynamic_pointer_cast<ServiceAccountAccessTokenProvider>(
            StoreTestAccess::accessTokenProvider(*store, serviceAccount));
        // The cast gives null for a provider of another class, so this line checks the kind of
        // provider and not merely that there is one.
        QVERIFY(provider);
        QCOMPARE(provider->credentialAccount(), serviceAccount.credentialReference());
        QCOMPARE(provider->scopes(), ServiceAccountAccessTokenProvider::defaultScopes());
        // The first provider is still alive here, so a second one cannot have reused its address;
        // unequal pointers prove that each call builds a new provider.
        QVERIFY(StoreTestAccess::accessTokenProvider(*store, serviceAccount) != provider);

        // Next to the working configuration further down, the second entry differs only in its
        // first field and the third only in its second, so each of these values alone is enough to
        // count as not configured.
        const std::vector<AppConfiguration> unconfigured = {
            AppConfiguration{},
            AppConfiguration{"REPLACE_WITH_CLIENT_ID", "com.example.tamrel", "unknown", "unknown"},
            AppConfiguration{"123.apps.googleusercontent.com", "1invalid", "unknown", "unknown"},
        };
        for (const auto& configuration : unconfigured) {
            auto services = fixture.services();
            services.configuration = [configuration] { return configuration; };
            auto unconfiguredStore = WorkspaceStore::disconnected(services);
            try {
                StoreTestAccess::accessTokenProvider(*unconfiguredStore, google);
                // Reached only if no exception was thrown; without it a store that accepted these
                // settings would pass unnoticed.
                QFAIL("a Google account needs OAuth client settings");
            } catch (const AuthenticationError& error) {
                QCOMPARE(error.kind(), AuthenticationError::Case::notConfigured);
            }
        }

        auto services = fixture.services();
        services.configuration = [] {
            return AppConfiguration{"123.apps.googleusercontent.com", "com.example.tamrel", "unknown", "unknown"};
        };
        auto configured = WorkspaceStore::disconnected(services);
        auto googleProvider = std::dynamic_pointer_cast<GoogleAccessTokenProvider>(
            StoreTestAccess::accessTokenProvider(*configured, google));
        QVERIFY(googleProvider);
        QCOMPARE(googleProvider->credentialAccount(), google.credentialReference());
    }

    // Nothing sets a configuration here, so the fixture's default counts as not configured. The
    // provider's error is raised before a client is built, and the activation turns it into an
    // issue on the store instead of letting it escape to the caller.
    void aGoogleAccountInAnUnconfiguredBuildShowsAnUnknownIssue() {
        StoreFixture fixture;
        auto clientsBuilt = std::make_shared<int>(0);
        auto store = WorkspaceStore::disconnected(fixture.servicesOver(reachableFirestore(), clientsBuilt));
        app::testing::await(activate(*store, accountRecord("Ada", {"p"}, AccountKind::google)));
        // The provider comes before the client, so its failure leaves the factory unused.
        QCOMPARE(*clientsBuilt, 0);
        QVERIFY(store->projectConnectionIssue());
        QCOMPARE(store->projectConnectionIssue()->kind, ProjectIssueKind::unknown);
        QCOMPARE(store->projectConnectionIssue()->technicalDetails,
                 std::string("Google sign-in is not configured in this build."));
        QCOMPARE(store->queryStatus(), std::string(kUnknown));
        QCOMPARE(store->connectionStatus(), std::string("Project unavailable"));
    }
};

// Creates a QCoreApplication without a GUI, which supplies the event loop that the awaited tasks
// and the QTRY macros need. The moc file is included below because the Q_OBJECT class is defined
// in this source file and not in a header.
QTEST_GUILESS_MAIN(ActivationTests)
#include "ActivationTests.moc"
