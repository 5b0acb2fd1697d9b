/*
 * Checks how a WorkspaceStore browses Firestore: first and next pages, database switches, and the
 * listings of collections and subcollections. Most tests script a client through keyed replies,
 * start a load, change the store while the call waits at a gate, then open the gate and compare
 * rows, selection, status and flags. The order matters: a step must be scripted before the call
 * that takes it, and the gate must have a waiter before the store is changed, or the test no
 * longer covers an overlapping load. The last test runs the same browsing through a REST client
 * against a fake HTTP server.
 */
#include "StoreFixture.h"

#include "Values/ExtendedJSON.h"
#include "FakeFirestoreServer.h"

#include <QSignalSpy>
#include <QtTest>

#include <deque>
#include <functional>
#include <map>
#include <mutex>

using namespace tamrel;
using namespace tamrel::app;
using namespace tamrel::app::testing;

namespace {

// Builds a document under the full resource name the store sees. The single field repeats the
// path, so users/d0 and projects/d0 share the id d0 but differ in name and content.
FirestoreDocument remote(const std::string& path) {
    return FirestoreDocument{"projects/test-project/databases/(default)/documents/" + path,
                             FieldMap{{"path", FirestoreValue::string(path)}}, std::nullopt, std::nullopt};
}

// Documents <collection>/d<first> ... in listing order.
std::vector<FirestoreDocument> remotes(const std::string& collection, int first, int count) {
    // The range starts at `first`, so ("users", 100, 50) gives d100 to d149, and a count of 0
    // gives an empty page.
    std::vector<FirestoreDocument> documents;
    for (int index = first; index < first + count; ++index) {
        documents.push_back(remote(collection + "/d" + std::to_string(index)));
    }
    return documents;
}

// Replies of one scripted operation, keyed as the call log names the call
// ("users", "users next", "(default)", "users/d0"): a standing reply per key,
// and one-time steps that hold the next call at a gate or fail it.
template <typename T>
class Replies {
public:
    // Without a fallback, a call for a key that nobody scripted ends in the 404 thrown by
    // answer(), so an unexpected request shows up as a failure and not as an empty reply.
    explicit Replies(std::optional<T> fallback = std::nullopt) : fallback_(std::move(fallback)) {}

    // Replaces the standing reply for calls made from now on. A call already waiting at a gate
    // keeps the reply it copied before the wait.
    void set(const std::string& key, T value) {
        std::lock_guard lock(mutex_);
        standing_[key] = std::move(value);
    }
    // The next call for `key` waits at the returned gate (a stop while it
    // waits ends it with CancellationError).
    // Once open, the call fails with `error` when one is given.
    std::shared_ptr<Gate> holdNext(const std::string& key, std::exception_ptr error = nullptr) {
        // Shared between the queued step and the test: answer() removes the step from the queue,
        // yet the test still needs the gate to ask for a waiter and to open it.
        auto gate = std::make_shared<Gate>();
        std::lock_guard lock(mutex_);
        // Steps of one key form a queue, and each call takes one. Two steps for "users" therefore
        // meet the next two calls for "users", after which the standing reply answers alone.
        steps_[key].push_back({gate, std::move(error)});
        return gate;
    }
    // Queues a step without a gate, so the call fails at once. The failure is used up by that one
    // call; a retry with the same key reaches the standing reply.
    void failNext(const std::string& key, std::exception_ptr error) {
        std::lock_guard lock(mutex_);
        steps_[key].push_back({nullptr, std::move(error)});
    }

    // Takes one step and a copy of the standing reply under the lock, then acts on them in a fixed
    // order: wait at the gate, throw the step's error, return the standing reply, return the
    // fallback, or fail with 404. An error in a step therefore wins over a reply scripted for the
    // same key.
    T answer(const std::string& key, std::stop_token stop) {
        Step step;
        std::optional<T> reply;
        {
            // The lock covers the lookups only. Were it still held during the wait below, a closed
            // gate would also block every other key, and the test's own set() and holdNext() calls
            // with them.
            std::lock_guard lock(mutex_);
            if (auto queued = steps_.find(key); queued != steps_.end() && !queued->second.empty()) {
                step = queued->second.front();
                queued->second.pop_front();
            }
            // Copied before the wait on purpose: a test can hold one call, script a new reply, and
            // then tell by the rows which of the two calls was applied.
            if (auto found = standing_.find(key); found != standing_.end()) reply = found->second;
        }
        // A stop leaves this line with an exception, so neither the step's error nor the reply is
        // reached.
        if (step.gate) step.gate->wait(stop);
        if (step.error) std::rethrow_exception(step.error);
        if (reply) return *reply;
        if (fallback_) return *fallback_;
        throw FirestoreClientError::http(404, "Nothing scripted for " + key);
    }

private:
    // Either member may be null: no gate means no wait, and no error means the call goes on to its
    // reply. A default step, used when nothing is queued, has neither.
    struct Step {
        std::shared_ptr<Gate> gate;
        std::exception_ptr error;
    };
    // Guards the two maps, which the test changes while client calls read them. The fallback is
    // set in the constructor and only read afterwards, so answer() may use it outside the lock.
    std::mutex mutex_;
    std::map<std::string, T> standing_;
    std::map<std::string, std::deque<Step>> steps_;
    std::optional<T> fallback_;
};

// Opens a collection and loads its first page, as the document table does.
void openAndLoad(WorkspaceStore& store, const std::string& path) {
    // Opening a path that is not open yet loads nothing, hence the explicit load. Use this for
    // such a path only: reopening the open collection starts a load of its own, and this one would
    // come on top of it.
    store.openCollectionPath(path);
    app::testing::await(store.loadSelectedCollection());
}

// A scripted project: pages by collection path and page token, root
// collections by database, subcollections by parent document path (none
// unless scripted, so the listings that selecting a document starts stay
// quiet).
struct ScriptedProject {
    std::shared_ptr<ScriptedFirestoreClient> client = std::make_shared<ScriptedFirestoreClient>();
    std::shared_ptr<Replies<DocumentPage>> pages = std::make_shared<Replies<DocumentPage>>();
    std::shared_ptr<Replies<std::vector<std::string>>> rootCollections =
        std::make_shared<Replies<std::vector<std::string>>>();
    std::shared_ptr<Replies<std::vector<std::string>>> subcollections =
        std::make_shared<Replies<std::vector<std::string>>>(std::vector<std::string>{});
    // One entry per page call, in the order of the calls. It has no lock, so read it only after
    // the loads have been awaited.
    std::shared_ptr<std::vector<std::int64_t>> pageSizes = std::make_shared<std::vector<std::int64_t>>();

    // The scripts capture the shared tables by value and not the project itself. A client call
    // that is still running when a test's project goes out of scope thus keeps valid tables.
    ScriptedProject() {
        client->listDocumentsScript = [pages = pages, sizes = pageSizes](const std::string& path, std::int64_t size,
                                                                         const std::optional<std::string>& token,
                                                                         std::stop_token stop) {
            sizes->push_back(size);
            // The key joins path and token: the first page of "users" is "users", and the page for
            // token "p2" is "users p2". Each page can so be scripted, held or failed by itself.
            return pages->answer(token ? path + " " + *token : path, stop);
        };
        client->listRootCollectionsScript = [roots = rootCollections](const std::string&, const std::string& database) {
            // This script gets no stop token and passes an empty one, so a root listing held at a
            // gate ends only when the gate opens. A test must open such a gate before it awaits
            // the listing.
            return roots->answer(database, {});
        };
        client->listCollectionIDsUntilStopped = [children = subcollections](const std::optional<std::string>& parent,
                                                                            std::stop_token stop) {
            return children->answer(parent.value_or(""), stop);
        };
    }

    // A connected store showing the first page of "users": `count`
    // documents d0... and the given next-page token.
    std::shared_ptr<WorkspaceStore> storeShowingUsers(const StoreFixture& fixture, int count,
                                                      std::optional<std::string> next) const {
        // Scripted before the store loads, since the reply is read when the call is made.
        pages->set("users", {remotes("users", 0, count), std::move(next)});
        auto store = fixture.connectedStore(client);
        // The finished first page selects d0, and that selection starts a subcollection listing
        // for users/d0. This listing may still be running when the store is returned.
        openAndLoad(*store, "users");
        return store;
    }

    // The page loads so far, as the call log names them.
    std::vector<std::string> pageCalls() const {
        std::vector<std::string> result;
        for (const auto& call : client->calls()) {
            // "listDocuments " is 14 characters long, so "listDocuments users p2" becomes "users
            // p2", the same key that scripts the page. Other calls in the log, such as
            // subcollection listings, are left out.
            if (call.starts_with("listDocuments ")) result.push_back(call.substr(14));
        }
        return result;
    }
};

EnvironmentProtectionPolicy productionWithGrant(const StoreFixture& fixture) {
    // The grant lasts 900 seconds, a quarter of an hour, from the fixture's clock. Tests of
    // database switches set this policy to have a running grant that the switch must drop.
    EnvironmentProtectionPolicy policy(EnvironmentKind::production(), std::nullopt);
    policy.enableTemporaryWrites(fixture.now(), std::chrono::seconds(900));
    return policy;
}

// Used before checks that nothing happened, where there is no condition to wait for. Several
// rounds are run because handling one event can post another. It does not wait for work still
// running on other threads, so where that matters the worker pool must be idle first.
void drainEvents() {
    for (int round = 0; round < 5; ++round) QCoreApplication::processEvents();
}

}  // namespace

// Qt Test runs each private slot as a test of its own, with stores and scripts built inside it.
// The worker pool is the exception, as the whole process shares it: a thread count also includes
// calls left over from earlier work, which is why counts are polled until they settle.
class BrowsingTests : public QObject {
    Q_OBJECT

private slots:
    // --- First pages --------------------------------------------------------

    void theFirstPageReplacesTheRowsWhenItArrives() {
        StoreFixture fixture;
        ScriptedProject project;
        project.pages->set("users", {remotes("users", 0, 2), std::string("next")});
        // Keeps the first load unfinished, so the state between its start and its page can be
        // checked.
        auto gate = project.pages->holdNext("users");
        auto store = fixture.connectedStore(project.client);

        store->openCollectionPath("users");
        // A newly opened collection is loaded by the document table's task.
        QVERIFY(project.pageCalls().empty());
        // Leftovers that the load treats differently: the old row stays until the page arrives,
        // while the last query and the error go as soon as the load starts.
        store->setDocuments({remote("users/old")});
        store->setLastQuery(FirestoreQuery{"users", {}, {}, 5});
        store->setDocumentLoadError("earlier");

        auto task = store->loadSelectedCollection();
        // No event has been processed since the call, so this holds only because the load raises
        // its flag and writes its status before it first suspends.
        QVERIFY(store->isLoadingDocuments());
        QCOMPARE(store->queryStatus(), std::string("Loading users…"));
        QVERIFY(!store->lastQuery() && !store->documentLoadError());
        QCOMPARE(documentIDs(store->documents()), std::vector<std::string>{"old"});  // shown until the page arrives

        gate->open();
        app::testing::await(std::move(task));
        QCOMPARE(documentIDs(store->documents()), (std::vector<std::string>{"d0", "d1"}));
        QCOMPARE(store->nextPageToken(), std::optional<std::string>("next"));
        // Nothing was selected by hand; the arriving page selects its first document and fills the
        // JSON draft from it.
        QCOMPARE(store->selectedDocumentID(), std::optional<std::string>("d0"));
        QCOMPARE(store->jsonDraft(), ExtendedJSON::encode(remote("users/d0").fields, true));
        QCOMPARE(store->queryStatus(), std::string("Loaded 2 documents"));
        QVERIFY(!store->isLoadingDocuments());
        // The ID is present only while a load is current; it must be gone together with the
        // loading flag.
        QVERIFY(!StoreTestAccess::collectionLoadID(*store));
        // A single entry proves that opening the collection requested nothing. It must be read
        // here, as the loads below add their own entries.
        QCOMPARE(*project.pageSizes, std::vector<std::int64_t>{100});

        // The noun stays plural for every count; an empty page selects nothing.
        for (int count : {1, 0}) {
            // Neither page has a token, so the first round also shows that a new first page clears
            // the "next" left by the load above.
            project.pages->set("users", {remotes("users", 0, count), std::nullopt});
            app::testing::await(store->loadSelectedCollection());
            QCOMPARE(store->queryStatus(), "Loaded " + std::to_string(count) + " documents");
            QCOMPARE(store->selectedDocumentID(), count ? std::optional<std::string>("d0") : std::nullopt);
            QVERIFY(!store->nextPageToken());
        }
    }

    // A failed first page clears rows and selection but leaves the next-page token, and gives the
    // same text to the error and, with a prefix, to the status. A cancelled load is treated
    // differently: rows stay, no error is set, and just the loading flag and the load's ID are
    // cleared.
    void aFailedFirstPageEmptiesTheTableAndACancelledOneIsSilent() {
        // The third value is the text shown to the user. A transport error is replaced by a fixed
        // sentence, so "connection refused" does not appear; an HTTP error shows its message
        // unchanged; a permission error gets a prefix.
        const std::vector<std::tuple<const char*, std::exception_ptr, std::string>> failures = {
            {"transport", exceptionFrom(FirestoreClientError::transport("connection refused")),
             "Tamrel could not reach Firestore. Check your connection and try again."},
            {"http", exceptionFrom(FirestoreClientError::http(500, "Backend hiccup")), "Backend hiccup"},
            {"permission", exceptionFrom(FirestoreClientError::permissionDenied("No access")),
             "Permission denied: No access"},
        };
        for (const auto& [label, error, description] : failures) {
            StoreFixture fixture;
            ScriptedProject project;
            project.pages->failNext("users", error);
            auto store = fixture.connectedStore(project.client);
            store->openCollectionPath("users");
            store->setDocuments(remotes("users", 0, 1));
            store->selectDocument(remote("users/d0"));
            // Set by hand after the opening, which clears the token. It can then be checked that
            // the failing load leaves it alone.
            store->setNextPageToken("kept");
            app::testing::await(store->loadSelectedCollection());
            QVERIFY2(store->documents().empty(), label);
            QVERIFY2(!store->selectedDocumentID() && store->selectedDocumentIDs().empty(), label);
            QCOMPARE(store->documentLoadError(), std::optional<std::string>(description));
            QCOMPARE(store->queryStatus(), "Could not load users: " + description);
            QCOMPARE(store->nextPageToken(), std::optional<std::string>("kept"));
            QVERIFY2(!store->isLoadingDocuments(), label);
        }

        StoreFixture fixture;
        ScriptedProject project;
        auto gate = project.pages->holdNext("users");
        auto store = fixture.connectedStore(project.client);
        store->openCollectionPath("users");
        store->setDocuments(remotes("users", 0, 1));
        std::stop_source stop;
        auto task = store->loadSelectedCollection(stop.get_token());
        // Waiting for the call to reach the gate makes the stop hit a request in flight and not
        // one that has yet to start.
        QTRY_VERIFY(gate->hasWaiter());
        stop.request_stop();
        // The gate is never opened: the task can end only because the stop releases the wait.
        app::testing::await(std::move(task));
        QCOMPARE(documentIDs(store->documents()), std::vector<std::string>{"d0"});
        QVERIFY(!store->documentLoadError());
        // The sentence written when the load started remains, since a cancellation writes none of
        // its own.
        QCOMPARE(store->queryStatus(), std::string("Loading users…"));
        QVERIFY(!store->isLoadingDocuments());
        QVERIFY(!StoreTestAccess::collectionLoadID(*store));
    }

    // Two first-page loads overlap and the older one ends first. The load's ID decides which is
    // current, so neither the reply nor the cleanup of the older load may touch the store.
    void onlyTheNewestFirstPageApplies() {
        StoreFixture fixture;
        ScriptedProject project;
        // The two replies differ in length and token, 2 rows with "u" against 3 with "p", so a
        // mix-up is visible in either value.
        project.pages->set("users", {remotes("users", 0, 2), std::string("u")});
        project.pages->set("projects", {remotes("projects", 0, 3), std::string("p")});
        auto usersGate = project.pages->holdNext("users");
        auto projectsGate = project.pages->holdNext("projects");
        auto store = fixture.connectedStore(project.client);

        store->openCollectionPath("users");
        auto users = store->loadSelectedCollection();
        // Both calls must be at their gates before one is opened; otherwise the loads might run
        // one after the other and never overlap.
        QTRY_VERIFY(usersGate->hasWaiter());
        store->openCollectionPath("projects");
        QVERIFY(!store->isLoadingDocuments());  // the opening made the running load stale
        auto projects = store->loadSelectedCollection();
        QTRY_VERIFY(projectsGate->hasWaiter());

        // The stale load ends first: nothing of it lands, and it leaves the
        // newer load's flag and token alone.
        usersGate->open();
        app::testing::await(std::move(users));
        QVERIFY(store->documents().empty());
        QVERIFY(!store->nextPageToken());
        QVERIFY(store->isLoadingDocuments());
        QVERIFY(StoreTestAccess::collectionLoadID(*store).has_value());
        QCOMPARE(store->queryStatus(), std::string("Loading projects…"));

        projectsGate->open();
        app::testing::await(std::move(projects));
        QCOMPARE(documentIDs(store->documents()), (std::vector<std::string>{"d0", "d1", "d2"}));
        // Both collections contain a d0 and a d1, so the ids alone do not show where the rows came
        // from; the path does.
        QCOMPARE(store->documents()[0].documentPath(), std::string("projects/d0"));
        QCOMPARE(store->nextPageToken(), std::optional<std::string>("p"));
        QVERIFY(!store->isLoadingDocuments());
    }

    // Each case holds a first page, changes the store, then lets the page arrive. No rows and no
    // token may land, but the loading flag must still come down, because no newer page load has
    // taken it over.
    void aLateFirstPageNeedsItsCollectionAndWorkspace() {
        // Switching the database keeps the first-page token (the next load
        // replaces it), so the page must also find its collection and its
        // workspace still open.
        using Change = std::function<std::optional<QCoro::Task<>>(WorkspaceStore&, ScriptedProject&)>;
        // A change that is complete on return gives no task. One that starts asynchronous work
        // returns its task, which the loop awaits after checking the late page.
        const std::vector<std::pair<const char*, Change>> cases = {
            {"database switched",
             [](WorkspaceStore& store, ScriptedProject& project) -> std::optional<QCoro::Task<>> {
                 // The new database has no collection, so none is selected
                 // whichever answer comes first.
                 project.rootCollections->set("archive", {});
                 // Returned and not awaited here, so the collection listing and the late page can
                 // finish in either order.
                 return store.selectDatabase("archive");
             }},
            {"same path in another database",
             [](WorkspaceStore& store, ScriptedProject&) -> std::optional<QCoro::Task<>> {
                 // Only the database changes; "users" stays selected. Comparing the collection
                 // path would accept the page, so the workspace has to be compared as well.
                 store.setDatabaseID("archive");
                 return std::nullopt;
             }},
            {"same path outside connected mode",
             [](WorkspaceStore& store, ScriptedProject&) -> std::optional<QCoro::Task<>> {
                 store.setWorkspaceMode(WorkspaceMode::disconnected);
                 return std::nullopt;
             }},
        };
        for (const auto& [label, change] : cases) {
            StoreFixture fixture;
            ScriptedProject project;
            project.pages->set("users", {remotes("users", 0, 2), std::string("next")});
            auto gate = project.pages->holdNext("users");
            auto store = fixture.connectedStore(project.client);
            store->openCollectionPath("users");
            auto late = store->loadSelectedCollection();
            QTRY_VERIFY2(gate->hasWaiter(), label);
            auto pending = change(*store, project);
            gate->open();
            app::testing::await(std::move(late));
            QVERIFY2(store->documents().empty(), label);
            QVERIFY2(!store->nextPageToken(), label);
            QVERIFY2(!store->isLoadingDocuments(), label);
            // Awaited before the round ends, so that the database switch does not run on after its
            // store and script are gone.
            if (pending) app::testing::await(std::move(*pending));
        }
    }

    void reopeningTheOpenCollectionLoadsItAgain() {
        // Opening the collection that is already open empties the rows; the
        // document table only reloads when the selection changes, so the
        // store must start the load itself or the table stays empty.
        StoreFixture fixture;
        ScriptedProject project;
        auto store = project.storeShowingUsers(fixture, 2, std::nullopt);

        // Only the next call is held. The load that the reopening starts takes the same key but
        // finds no step, so it can overtake this one.
        auto stale = project.pages->holdNext("users");
        auto running = store->loadSelectedCollection();  // a reload still on its way
        QTRY_VERIFY(stale->hasWaiter());
        // The held reload has already copied the reply with d0 and d1. Only the load started by
        // the reopening can bring d5.
        project.pages->set("users", {remotes("users", 5, 1), std::nullopt});

        // A count of 0 matters here: without this signal nothing but the store itself can have
        // started the load checked below.
        QSignalSpy selection(store.get(), &WorkspaceStore::selectedCollectionChanged);
        store->openCollectionPath("users");
        QCOMPARE(selection.count(), 0);
        QVERIFY(store->isLoadingDocuments());
        QCOMPARE(store->queryStatus(), std::string("Loading users…"));
        QTRY_COMPARE(documentIDs(store->documents()), std::vector<std::string>{"d5"});
        QCOMPARE(store->queryStatus(), std::string("Loaded 1 documents"));
        QTRY_VERIFY(!store->isLoadingDocuments());

        // The reload that was running when the collection was reopened is
        // stale and changes nothing.
        stale->open();
        app::testing::await(std::move(running));
        QCOMPARE(documentIDs(store->documents()), std::vector<std::string>{"d5"});
        // The three calls are the initial page, the held reload and the load started by the
        // reopening. A fourth would mean the reopening loaded twice.
        QCOMPARE(project.pageCalls(), (std::vector<std::string>{"users", "users", "users"}));

        // Reopening in the demo shows the sample documents again and calls
        // nothing.
        auto demo = fixture.demoStore();
        // Emptied first, so the five rows can only come from the reopening.
        demo->setDocuments({});
        demo->openCollectionPath("users");
        QCOMPARE(demo->documents().size(), std::size_t(5));
    }

    // --- Collection paths ------------------------------------------------------

    void openingACollectionResetsWhatBelongedToThePreviousOne() {
        StoreFixture fixture;
        ScriptedProject project;
        auto store = project.storeShowingUsers(fixture, 2, std::string("next"));
        // A reload is kept in flight as well, so the opening also has to make a running load
        // stale, not merely clear values.
        auto gate = project.pages->holdNext("users");
        auto running = store->loadSelectedCollection();
        QTRY_VERIFY(gate->hasWaiter());
        // Every value below is given something to lose, so a reset missing from the opening makes
        // its own check fail instead of passing on a default.
        store->setIsFieldEditorPresented(true);
        store->setEditingFieldKey("name");
        store->setEditingFieldDraft("\"x\"");
        store->setEditingFieldError("bad");
        store->setJsonError("bad json");
        store->setSubcollections({"orders"});
        store->setLastQuery(FirestoreQuery{"users", {}, {}, 5});
        store->setQueryBuilderError("bad query");
        store->setMissingIndexURL("https://console.example/index");
        store->setDocumentLoadError("failed");
        store->setQueryStatus("Query running");

        store->openCollectionPath("projects");
        QCOMPARE(store->selectedCollection(), std::optional<std::string>("projects"));
        QVERIFY(!store->isFieldEditorPresented() && !store->editingFieldKey() && !store->editingFieldError());
        QCOMPARE(store->editingFieldDraft(), std::string());
        QVERIFY(!store->jsonError() && store->subcollections().empty() && !store->nextPageToken());
        QVERIFY(!store->lastQuery() && !store->queryBuilderError() && !store->missingIndexURL());
        QVERIFY(!store->documentLoadError());
        QVERIFY(store->documents().empty() && !store->selectedDocumentID());
        QCOMPARE(store->jsonDraft(), std::string("{}"));
        // The held call has not returned yet, so it is the opening, not the end of the reload,
        // that lowers the flag.
        QVERIFY(!store->isLoadingDocuments());
        QCOMPARE(store->queryStatus(), std::string("Query running"));  // a cancelled query leaves no sentence

        // Lets the stale page arrive after the resets, to show that it does not refill the table.
        gate->open();
        app::testing::await(std::move(running));
        QVERIFY(store->documents().empty());

        // An empty path opens nothing.
        QSignalSpy selection(store.get(), &WorkspaceStore::selectedCollectionChanged);
        store->openCollectionPath("");
        QCOMPARE(selection.count(), 0);
    }

    void demoCollectionsShowTheirSampleDocuments() {
        StoreFixture fixture;
        auto store = fixture.demoStore();
        // The "users" case has to stay last, since the checks after the loop count its five rows.
        // The orders path has no samples: it still opens, with a count of 0 and no selection.
        const std::vector<std::tuple<std::string, std::size_t, std::string, std::optional<std::string>>> cases = {
            {"settings", 2, "Showing 2 local sample documents", "app"},
            {"projects", 3, "Showing 3 local sample documents", "tamrel-launch"},
            {"users/orla/orders", 0, "Showing 0 local sample documents", std::nullopt},
            {"users", 5, "Showing 5 local sample documents", "orla"},
        };
        for (const auto& [path, count, status, selected] : cases) {
            store->openCollectionPath(path);
            QCOMPARE(store->documents().size(), count);
            QCOMPARE(store->queryStatus(), status);
            QCOMPARE(store->selectedDocumentID(), selected);
        }

        // The connected loads do nothing in the demo.
        store->setNextPageToken("next");
        QSignalSpy status(store.get(), &WorkspaceStore::queryStatusChanged);
        app::testing::await(store->loadSelectedCollection());
        app::testing::await(store->loadNextPage());
        store->retryDocumentOrCollectionLoad();
        // The retry starts its work as a separate task, so events must run before an unchanged
        // signal count means anything.
        drainEvents();
        QCOMPARE(status.count(), 0);
        QCOMPARE(store->documents().size(), std::size_t(5));
    }

    void subcollectionsOpenBelowTheSelectedDocument() {
        StoreFixture fixture;
        ScriptedProject project;
        auto store = project.storeShowingUsers(fixture, 2, std::nullopt);
        // Chosen over d0, which the first page selects by itself, so the path below shows that the
        // current selection is used.
        store->selectDocument(remote("users/d1"));

        store->openSubcollection("orders");
        QCOMPARE(store->selectedCollection(), std::optional<std::string>("users/d1/orders"));
        QCOMPARE(store->queryStatus(), std::string("Opening subcollection orders…"));
        QVERIFY(store->documents().empty());

        // Without a selected document nothing opens.
        store->selectDocument(std::nullopt);
        store->openSubcollection("items");
        QCOMPARE(store->selectedCollection(), std::optional<std::string>("users/d1/orders"));
        QCOMPARE(store->queryStatus(), std::string("Opening subcollection orders…"));

        auto demo = fixture.demoStore();
        // The demo store starts with orla selected in "users", hence the path users/orla/orders
        // without any selection here.
        demo->openSubcollection("orders");
        QCOMPARE(demo->selectedCollection(), std::optional<std::string>("users/orla/orders"));
        // Opening this same path directly in the demo gives "Showing 0 local sample documents";
        // the sentence of openSubcollection must be the one left standing.
        QCOMPARE(demo->queryStatus(), std::string("Opening subcollection orders…"));
        QVERIFY(demo->documents().empty());
    }

    // --- Next pages -----------------------------------------------------------

    void aNextPageAppendsAndCountsEveryLoadedRow() {
        StoreFixture fixture;
        ScriptedProject project;
        // The second page is d100 to d149, continuing the 100 rows of the first, and its missing
        // token marks the end of the listing.
        project.pages->set("users p2", {remotes("users", 100, 50), std::nullopt});
        auto store = project.storeShowingUsers(fixture, 100, std::string("p2"));
        // A row other than the first is selected, so the check after the append can tell a kept
        // selection from one reset to d0.
        store->selectDocument(remote("users/d7"));

        auto gate = project.pages->holdNext("users p2");
        auto task = store->loadNextPage();
        QVERIFY(store->isLoadingDocuments());
        QCOMPARE(store->queryStatus(), std::string("Loading more users…"));
        gate->open();
        app::testing::await(std::move(task));

        QCOMPARE(store->documents().size(), std::size_t(150));
        // With rows 0 to 99 from the first page, index 100 is the first appended one: the page
        // goes to the end and replaces nothing.
        QCOMPARE(store->documents()[100].id(), std::string("d100"));
        QCOMPARE(store->queryStatus(), std::string("Loaded 150 documents"));
        QVERIFY(!store->nextPageToken());
        QCOMPARE(store->selectedDocumentID(), std::optional<std::string>("d7"));
        QVERIFY(!store->isLoadingDocuments());
        QVERIFY(!StoreTestAccess::nextPageLoadID(*store));
        // The second request asks for 100 again although only 50 documents are left.
        QCOMPARE(*project.pageSizes, (std::vector<std::int64_t>{100, 100}));
        QCOMPARE(project.pageCalls(), (std::vector<std::string>{"users", "users p2"}));
    }

    // Takes away one precondition at a time from a store that could load its next page. The
    // refused load must leave no trace: no request, no new status, no extra row.
    void aNextPageNeedsATokenAndNoLoadRunning() {
        StoreFixture fixture;
        ScriptedProject project;
        project.pages->set("users", {remotes("users", 0, 2), std::string("next")});
        // Scripted although it should never be requested: a load that slipped through would
        // succeed and show up as a third row.
        project.pages->set("users next", {remotes("users", 2, 1), std::nullopt});
        const std::vector<std::pair<const char*, std::function<void(WorkspaceStore&)>>> cases = {
            {"no next-page token", [](WorkspaceStore& store) { store.setNextPageToken(std::nullopt); }},
            {"no selected collection", [](WorkspaceStore& store) { store.setSelectedCollection(std::nullopt); }},
            {"a load running", [](WorkspaceStore& store) { store.setIsLoadingDocuments(true); }},
            {"no client", [](WorkspaceStore& store) { StoreTestAccess::setFirestoreClient(store, nullptr); }},
            {"not connected", [](WorkspaceStore& store) { store.setWorkspaceMode(WorkspaceMode::disconnected); }},
        };
        for (const auto& [label, prepare] : cases) {
            auto store = fixture.connectedStore(project.client);
            openAndLoad(*store, "users");
            // All cases share one project, so the call log grows from case to case and only the
            // difference matters.
            const auto calls = project.pageCalls().size();
            prepare(*store);
            // Read after the preparation, so that a sentence written by the change itself is not
            // blamed on the load.
            const auto status = store->queryStatus();
            app::testing::await(store->loadNextPage());
            QVERIFY2(project.pageCalls().size() == calls, label);
            QVERIFY2(store->queryStatus() == status, label);
            QVERIFY2(store->documents().size() == 2, label);
        }
    }

    void aFailedNextPageKeepsTheRowsAndItsToken() {
        StoreFixture fixture;
        ScriptedProject project;
        project.pages->set("users next", {remotes("users", 2, 1), std::nullopt});
        // This step is taken by the first attempt only; the page scripted above stays in place for
        // the last one.
        project.pages->failNext("users next", exceptionFrom(FirestoreClientError::transport("timed out")));
        auto store = project.storeShowingUsers(fixture, 2, std::string("next"));

        app::testing::await(store->loadNextPage());
        QCOMPARE(store->queryStatus(),
                 std::string("Tamrel could not reach Firestore. Check your connection and try again."));
        // A failed first page empties the table, but here the rows already loaded and the token
        // must survive, because the token is what a second attempt needs.
        QCOMPARE(store->documents().size(), std::size_t(2));
        QCOMPARE(store->nextPageToken(), std::optional<std::string>("next"));
        // Unlike a first page, a failing next page reports to the status alone.
        QVERIFY(!store->documentLoadError());
        QVERIFY(!store->isLoadingDocuments());

        // A cancelled next page only lowers the flag.
        auto gate = project.pages->holdNext("users next");
        std::stop_source stop;
        auto cancelled = store->loadNextPage(stop.get_token());
        QTRY_VERIFY(gate->hasWaiter());
        stop.request_stop();
        app::testing::await(std::move(cancelled));
        QCOMPARE(store->queryStatus(), std::string("Loading more users…"));
        QCOMPARE(store->documents().size(), std::size_t(2));
        QCOMPARE(store->nextPageToken(), std::optional<std::string>("next"));
        QVERIFY(!store->isLoadingDocuments());

        // Load-more works again.
        app::testing::await(store->loadNextPage());
        // The failed and the cancelled attempt have used up their steps, so the third one reaches
        // the standing reply: 2 rows and 1 more make 3.
        QCOMPARE(store->queryStatus(), std::string("Loaded 3 documents"));
        QVERIFY(!store->nextPageToken());
    }

    void aLateNextPageLandsNowhereElse() {
        // A next page that arrives after the workspace moved on must not be
        // appended to other rows, and must not lower the loading flag that a
        // newer load now owns.
        struct Case {
            const char* label;
            // Gates of newer loads it holds go to `held`.
            std::function<void(WorkspaceStore&, ScriptedProject&, std::vector<std::shared_ptr<Gate>>& held)> supersede;
            std::function<void(WorkspaceStore&)> check;
        };
        const std::vector<Case> cases = {
            {"another collection opened and loading",
             [](WorkspaceStore& store, ScriptedProject& project, auto& held) {
                 // The newer load is held as well. It is thus still running when the late page
                 // returns, and the raised flag has an owner that the late load could wrongly rob.
                 held.push_back(project.pages->holdNext("projects"));
                 store.openCollectionPath("projects");
                 // The returned task is dropped, which does not stop the load; it goes on and
                 // waits at the gate held above.
                 store.loadSelectedCollection();
             },
             [](WorkspaceStore& store) {
                 QVERIFY(store.documents().empty());
                 QVERIFY(store.isLoadingDocuments());  // owned by the projects load
                 QVERIFY(!store.nextPageToken());
             }},
            {"the first page reloaded",
             [](WorkspaceStore& store, ScriptedProject& project, auto& held) {
                 held.push_back(project.pages->holdNext("users"));
                 store.loadSelectedCollection();
             },
             [](WorkspaceStore& store) {
                 // The reload has not delivered yet, so the table still shows the two rows of the
                 // first page.
                 QCOMPARE(store.documents().size(), std::size_t(2));
                 QVERIFY(store.isLoadingDocuments());  // owned by the reload
                 QCOMPARE(store.queryStatus(), std::string("Loading users…"));
             }},
            {"the database switched",
             [](WorkspaceStore& store, ScriptedProject& project, auto&) {
                 project.rootCollections->set("archive", {});
                 // Awaited to its end, so the status checked below is already final when the late
                 // page arrives.
                 app::testing::await(store.selectDatabase("archive"));
             },
             [](WorkspaceStore& store) {
                 QVERIFY(store.documents().empty());
                 QCOMPARE(store.queryStatus(), std::string("No root collections"));
             }},
            {"the demo started", [](WorkspaceStore& store, ScriptedProject&, auto&) { store.startDemo(); },
             [](WorkspaceStore& store) {
                 QCOMPARE(store.documents(), DemoFixture::shared().documents("users"));
                 QCOMPARE(store.queryStatus(), std::string("Explore freely — demo changes stay on this computer"));
             }},
            {"other rows replaced the page",
             [](WorkspaceStore& store, ScriptedProject&, auto&) {
                 // What a query run leaves: its own rows and no next page.
                 store.setDocuments({remote("users/q1")});
                 // Collection, database and mode all stay as they were. Only the rows and the
                 // token tell that the late page no longer belongs here.
                 store.setNextPageToken(std::nullopt);
             },
             [](WorkspaceStore& store) { QCOMPARE(documentIDs(store.documents()), std::vector<std::string>{"q1"}); }},
        };
        for (const auto& [label, supersede, check] : cases) {
            StoreFixture fixture;
            ScriptedProject project;
            project.pages->set("users next", {remotes("users", 2, 2), std::nullopt});
            project.pages->set("projects", {remotes("projects", 0, 1), std::nullopt});
            auto store = project.storeShowingUsers(fixture, 2, std::string("next"));
            auto gate = project.pages->holdNext("users next");
            auto late = store->loadNextPage();
            QTRY_VERIFY2(gate->hasWaiter(), label);

            std::vector<std::shared_ptr<Gate>> held;
            supersede(*store, project, held);
            gate->open();
            app::testing::await(std::move(late));
            // A comparison that fails inside a check returns from that lambda only and does not
            // name the case, so the label is printed first.
            qInfo("case: %s", label);
            check(*store);
            for (const auto& document : store->documents()) {
                // The late page consists of users/d2 and users/d3, so finding d2 would mean it was
                // appended. The full name is compared because an id can occur in several
                // collections.
                QVERIFY2(document.name != remote("users/d2").name, label);  // nothing of the late page
            }
            // The newer loads are still waiting at their gates; opening these lets their calls
            // end.
            for (const auto& newer : held) newer->open();
        }
    }

    // --- Databases and collection listing ---------------------------------------

    void switchingTheDatabaseListsItsCollectionsAndLoadsTheFirst() {
        StoreFixture fixture;
        ScriptedProject project;
        project.rootCollections->set("archive", {"audit", "logs"});
        project.pages->set("audit", {remotes("audit", 0, 1), std::nullopt});
        // Holds the listing so the state right after the switch can be checked: old content gone,
        // new content not there yet.
        auto listing = project.rootCollections->holdNext("archive");
        auto store = fixture.connectedStore(project.client);
        openAndLoad(*store, "users");
        // Set by hand, because opening and loading a collection by path does not fill the list of
        // collections.
        store->setCollections({"users"});
        store->setProtection(productionWithGrant(fixture));
        store->setDocumentLoadError("failed");

        auto task = store->selectDatabase("archive");
        QCOMPARE(store->databaseID(), std::string("archive"));
        // The environment is still production but equals a policy without a grant: the write
        // permission given for one database does not carry over to the next.
        QVERIFY(store->protection() == EnvironmentProtectionPolicy(EnvironmentKind::production(), std::nullopt));
        QCOMPARE(store->queryStatus(), std::string("Loading collections…"));
        QVERIFY(store->isLoadingCollections());
        QVERIFY(store->collections().empty() && store->documents().empty() && !store->selectedCollection());
        QVERIFY(!store->documentLoadError() && !store->selectedDocumentID());

        listing->open();
        app::testing::await(std::move(task));
        QCOMPARE(store->collections(), (std::vector<std::string>{"audit", "logs"}));
        QCOMPARE(store->selectedCollection(), std::optional<std::string>("audit"));
        QCOMPARE(documentIDs(store->documents()), std::vector<std::string>{"d0"});
        QCOMPARE(store->queryStatus(), std::string("Loaded 1 documents"));
        QVERIFY(!store->isLoadingCollections() && !store->isLoadingDocuments());
        QVERIFY(!StoreTestAccess::collectionListLoadID(*store));
        // The first page of "audit" is loaded by the switch itself; "logs" is listed but not
        // requested.
        QCOMPARE(project.pageCalls(), (std::vector<std::string>{"users", "audit"}));

        // The same database, or none, changes nothing.
        QSignalSpy status(store.get(), &WorkspaceStore::queryStatusChanged);
        // Both spies are created after the real switch, so they count only what the two calls
        // below cause. The sum is 0 only if both are.
        QSignalSpy collections(store.get(), &WorkspaceStore::collectionsChanged);
        app::testing::await(store->selectDatabase("archive"));
        app::testing::await(store->selectDatabase(""));
        QCOMPARE(status.count() + collections.count(), 0);

        // In the demo the database's protection is development.
        auto demo = fixture.demoStore();
        // Contrast to the connected store above, which keeps its production kind: here the switch
        // replaces kind and grant together.
        demo->setProtection(productionWithGrant(fixture));
        app::testing::await(demo->selectDatabase("other"));
        QVERIFY(demo->protection() == EnvironmentProtectionPolicy(EnvironmentKind::development(), std::nullopt));
        QVERIFY(demo->collections().empty() && !demo->selectedCollection());
    }

    // Three ways for a switch to end without a collection. An empty list is a normal result with a
    // status and no error; a failure puts its text in the error and, behind "Could not load
    // collections: ", in the status. In each case the loading flag comes down and no page is
    // requested.
    void aDatabaseWithoutCollectionsOrAFailedListing() {
        struct Case {
            const char* label;
            std::function<void(ScriptedProject&)> script;
            std::string status;
            std::optional<std::string> error;
        };
        const std::vector<Case> cases = {
            {"no root collections", [](ScriptedProject& p) { p.rootCollections->set("archive", {}); },
             "No root collections", std::nullopt},
            {"missing database",
             [](ScriptedProject& p) {
                 p.rootCollections->failNext("archive",
                                             exceptionFrom(FirestoreClientError::databaseNotFound("No archive")));
             },
             "Could not load collections: No archive", "No archive"},
            // A cancelled listing is reported like any other failure.
            {"cancelled",
             [](ScriptedProject& p) { p.rootCollections->failNext("archive", exceptionFrom(CancellationError())); },
             "Could not load collections: The operation was cancelled.", "The operation was cancelled."},
        };
        for (const auto& [label, script, status, error] : cases) {
            StoreFixture fixture;
            ScriptedProject project;
            script(project);
            auto store = fixture.connectedStore(project.client);
            // The task ends normally even when the listing throws; the outcome is read from the
            // store and not caught as an exception.
            app::testing::await(store->selectDatabase("archive"));
            QCOMPARE(store->queryStatus(), status);
            QCOMPARE(store->documentLoadError(), error);
            QVERIFY2(store->collections().empty() && !store->selectedCollection(), label);
            QVERIFY2(!store->isLoadingCollections(), label);
            QVERIFY2(project.pageCalls().empty(), label);
        }
    }

    // Two database switches overlap, and the listing of the first returns while the second still
    // waits. Its collections must be discarded and the loading flag left raised for the second.
    void onlyTheNewestListingApplies() {
        StoreFixture fixture;
        ScriptedProject project;
        project.rootCollections->set("a", {"from-a"});
        project.rootCollections->set("b", {"from-b"});
        // Only "from-b" gets a page. If the stale listing were applied, its first collection would
        // be loaded too and appear in the call log checked at the end.
        project.pages->set("from-b", {remotes("from-b", 0, 1), std::nullopt});
        auto gateA = project.rootCollections->holdNext("a");
        auto gateB = project.rootCollections->holdNext("b");
        auto store = fixture.connectedStore(project.client);

        auto first = store->selectDatabase("a");
        QTRY_VERIFY(gateA->hasWaiter());
        auto second = store->selectDatabase("b");
        QTRY_VERIFY(gateB->hasWaiter());

        // The second switch does not release this call, because root listings get no stop token
        // here; it has to be opened by hand.
        gateA->open();
        app::testing::await(std::move(first));
        QVERIFY(store->collections().empty());
        QVERIFY(store->isLoadingCollections());  // the newer listing's
        QCOMPARE(store->queryStatus(), std::string("Loading collections…"));

        gateB->open();
        app::testing::await(std::move(second));
        QCOMPARE(store->collections(), std::vector<std::string>{"from-b"});
        QCOMPARE(store->databaseID(), std::string("b"));
        QVERIFY(!store->isLoadingCollections());
        QCOMPARE(project.pageCalls(), std::vector<std::string>{"from-b"});
    }

    void retryStartsTheLoadThatFailedAndReturnsAtOnce() {
        StoreFixture fixture;
        ScriptedProject project;
        project.pages->set("users", {remotes("users", 0, 2), std::nullopt});
        project.rootCollections->set("(default)", {"users"});

        // With a selected collection: the first page.
        auto store = fixture.connectedStore(project.client);
        store->openCollectionPath("users");
        store->retryDocumentOrCollectionLoad();
        // Compare loadSelectedCollection, which raises the flag before it returns. After a retry
        // the flag rises only once events are processed, which the polling below does.
        QVERIFY(!store->isLoadingDocuments());  // started as a task of its own
        QTRY_COMPARE(store->queryStatus(), std::string("Loaded 2 documents"));
        QCOMPARE(project.pageCalls(), std::vector<std::string>{"users"});

        // Without one: the listing, which then loads the first collection.
        auto unlisted = fixture.connectedStore(project.client);
        unlisted->retryDocumentOrCollectionLoad();
        // Still the initial sentence, since the listing has not begun at this point.
        QCOMPARE(unlisted->queryStatus(), std::string("Ready"));
        QTRY_COMPARE(unlisted->queryStatus(), std::string("Loaded 2 documents"));
        QCOMPARE(unlisted->collections(), std::vector<std::string>{"users"});

        // Outside connected mode nothing starts.
        auto disconnected = fixture.makeStore();
        // Collection and client are both in place, so the mode is the only thing that can keep the
        // retry from loading.
        disconnected->setSelectedCollection("users");
        StoreTestAccess::setFirestoreClient(*disconnected, project.client);
        disconnected->retryDocumentOrCollectionLoad();
        drainEvents();
        QCOMPARE(disconnected->queryStatus(), std::string("Ready"));
        // One page load for each of the two connected stores above, and none for this one.
        QCOMPARE(project.pageCalls().size(), std::size_t(2));
    }

    // --- The selected document ----------------------------------------------------

    void selectingADocumentShowsItsJSONAndSubcollections() {
        StoreFixture fixture;
        ScriptedProject project;
        project.subcollections->set("users/d1", {"orders", "tags"});
        auto store = project.storeShowingUsers(fixture, 2, std::nullopt);
        // Waits for the record of d0, which arrives after the page has loaded. Without it, the
        // index 2 used below might not be the record for d1.
        QTRY_VERIFY(fixture.analytics()->records().size() == 2);  // first launch, then d0 opened

        store->selectDocument(remote("users/d1"));
        QCOMPARE(store->selectedDocumentID(), std::optional<std::string>("d1"));
        QCOMPARE(store->selectedDocumentIDs(), std::set<std::string>{"d1"});
        QCOMPARE(store->jsonDraft(), ExtendedJSON::encode(remote("users/d1").fields, true));
        // The listing runs in the background after the selection, so its result is polled for,
        // while the selection and the JSON draft are there at once.
        QTRY_COMPARE(store->subcollections(), (std::vector<std::string>{"orders", "tags"}));
        QTRY_VERIFY(fixture.analytics()->records().size() == 3);
        QCOMPARE(fixture.analytics()->records()[2],
                 AnalyticsRecord(AnalyticsEvent::documentOpened, {{"collection", "users"}}));

        // The event names the collection open when it is recorded.
        store->selectDocument(remote("users/d0"));
        // Changed before events run. Recording happens later than the selection, so the event
        // finds no collection and reports "unknown".
        store->setSelectedCollection(std::nullopt);
        QTRY_VERIFY(fixture.analytics()->records().size() == 4);
        QCOMPARE(fixture.analytics()->records()[3],
                 AnalyticsRecord(AnalyticsEvent::documentOpened, {{"collection", "unknown"}}));

        // Selecting nothing clears the selection and records nothing.
        store->setSubcollections({"left"});
        // "left" was put there by hand, so the empty list below is the work of this call and not
        // of an earlier state.
        store->selectDocument(std::nullopt);
        QVERIFY(!store->selectedDocumentID() && store->selectedDocumentIDs().empty());
        QVERIFY(store->subcollections().empty());
        QCOMPARE(store->jsonDraft(), std::string("{}"));
        drainEvents();
        QCOMPARE(fixture.analytics()->records().size(), std::size_t(4));
    }

    // A listing that returns is compared with the current selection and workspace. If they still
    // match, a success replaces the list and a failure empties it; if anything moved on, or the
    // listing was cancelled, the old list stays. The status is untouched throughout.
    void subcollectionsApplyOnlyToTheStillSelectedDocumentInTheSameWorkspace() {
        struct Case {
            const char* label;
            std::function<void(WorkspaceStore&)> meanwhile;
            std::exception_ptr failure;
            std::vector<std::string> expected;
        };
        const std::vector<std::string> kept = {"kept"};
        const auto nothing = [](WorkspaceStore&) {};
        // Read the last value as the verdict: {"orders"} means applied, an empty list means
        // cleared by a failure, and `kept` means the outcome was ignored.
        const std::vector<Case> cases = {
            {"still current", nothing, nullptr, {"orders"}},
            {"another document selected", [](WorkspaceStore& store) { store.setSelectedDocumentID("d1"); }, nullptr,
             kept},
            {"another database", [](WorkspaceStore& store) { store.setDatabaseID("archive"); }, nullptr, kept},
            {"another project", [](WorkspaceStore& store) { store.setProjectID("other"); }, nullptr, kept},
            {"the demo", [](WorkspaceStore& store) { store.setWorkspaceMode(WorkspaceMode::demo); }, nullptr, kept},
            {"failed while current", nothing, exceptionFrom(FirestoreClientError::http(500, "Backend hiccup")), {}},
            {"failed after another selection", [](WorkspaceStore& store) { store.setSelectedDocumentID("d1"); },
             exceptionFrom(FirestoreClientError::http(500, "Backend hiccup")), kept},
            {"cancelled", nothing, exceptionFrom(CancellationError()), kept},
        };
        for (const auto& [label, meanwhile, failure, expected] : cases) {
            StoreFixture fixture;
            ScriptedProject project;
            project.subcollections->set("users/d0", {"orders"});
            // The error is thrown only after the gate opens, so a failure too arrives after the
            // change made by `meanwhile`.
            auto gate = project.subcollections->holdNext("users/d0", failure);
            auto store = fixture.connectedStore(project.client);
            // The selection is assembled with setters because selectDocument would start a listing
            // of its own and take the single held step away from the call under test.
            store->setSelectedCollection("users");
            store->setDocuments(remotes("users", 0, 2));
            store->setSelectedDocumentID("d0");
            store->setSubcollections(kept);
            const auto status = store->queryStatus();

            auto task = store->loadSubcollections(remote("users/d0"));
            QTRY_VERIFY2(gate->hasWaiter(), label);
            meanwhile(*store);
            gate->open();
            app::testing::await(std::move(task));
            QVERIFY2(store->subcollections() == expected, label);
            QVERIFY2(store->queryStatus() == status, label);  // silent in every case
        }
    }

    // The listing of a document's subcollections is cancelled (its request
    // stops waiting) once the document is no longer the inspected one, and
    // lists nothing.
    void aSubcollectionListingIsCancelledWithItsDocument() {
        struct Case {
            const char* label;
            std::function<void(WorkspaceStore&)> meanwhile;
        };
        // Each entry is a way for d0 to stop being the inspected document. The last one is an
        // explicit call, for which the selection itself does not change.
        const Case cases[] = {
            {"another document selected", [](WorkspaceStore& store) { store.selectDocument(remote("users/d1")); }},
            {"another collection", [](WorkspaceStore& store) { store.openCollectionPath("teams"); }},
            {"another database",
             [](WorkspaceStore& store) { [[maybe_unused]] auto task = store.selectDatabase("archive"); }},
            {"another project", [](WorkspaceStore& store) { StoreTestAccess::clearProjectContent(store, false); }},
            {"the demo", [](WorkspaceStore& store) { store.startDemo(); }},
            {"the store's last window closed", [](WorkspaceStore& store) { store.cancelSubcollectionListing(); }},
        };
        for (const auto& [label, meanwhile] : cases) {
            StoreFixture fixture;
            ScriptedProject project;
            project.subcollections->set("users/d0", {"orders"});
            auto gate = project.subcollections->holdNext("users/d0");
            // The listing under test is the one started when the first page selects d0; no call
            // here asks for it directly.
            auto store = project.storeShowingUsers(fixture, 2, std::nullopt);
            QTRY_VERIFY2(gate->hasWaiter(), label);

            meanwhile(*store);
            // The request ends without its gate opening.
            QTRY_VERIFY2(!gate->hasWaiter(), label);
            // With no network call left and the pending events handled, nothing can still deliver
            // a list, so the empty result below is final.
            QTRY_COMPARE(WorkerPool::shared().activeThreadCount(WorkerLane::network), 0);
            drainEvents();
            QVERIFY2(store->subcollections().empty(), label);
        }
    }

    // Only the inspected document's listing is ever waiting: selecting one
    // document after another leaves one request, not one per selection.
    void selectingDocumentsInTurnLeavesOneListingWaiting() {
        StoreFixture fixture;
        ScriptedProject project;
        std::vector<std::shared_ptr<Gate>> gates;
        for (int index = 0; index < 12; ++index) {
            // One gate for each of d0 to d11. The first is taken by the listing that the first
            // page starts when it selects d0, the others by the selections in the loop.
            gates.push_back(project.subcollections->holdNext("users/d" + std::to_string(index)));
        }
        project.subcollections->set("users/d11", {"notes"});
        auto store = project.storeShowingUsers(fixture, 12, std::nullopt);
        for (int index = 1; index < 12; ++index) {
            store->selectDocument(remote("users/d" + std::to_string(index)));
            QTRY_VERIFY(gates[static_cast<std::size_t>(index)]->hasWaiter());
            // The new listing is already waiting, so a count of 1 means that the previous one has
            // given up its thread. Without cancellation the count would climb to 12.
            QTRY_COMPARE(WorkerPool::shared().activeThreadCount(WorkerLane::network), 1);
        }
        // Only the last gate is ever opened; the other eleven calls must have ended by
        // cancellation for the pool to become idle.
        gates.back()->open();
        QTRY_COMPARE(store->subcollections(), std::vector<std::string>{"notes"});
        QTRY_COMPARE(WorkerPool::shared().activeThreadCount(), 0);
    }

    // --- Against a Firestore-shaped HTTP server -------------------------------------

    void browsingAConnectedProjectOverHTTP() {
        tamrel::testing::FakeFirestoreServer server("test-project", {"(default)", "archive"});
        // Five documents at a page size of two give pages of 2, 2 and 1, so both a full and a
        // partly filled next page occur.
        for (int index = 1; index <= 5; ++index) {
            server.put("users/u" + std::to_string(index), {{"n", FirestoreValue::integer(index)}});
        }
        server.put("users/u1/orders/o1", {{"total", FirestoreValue::doubleValue(9.5)}});
        server.put("settings/app", {{"theme", FirestoreValue::string("dark")}});
        server.put("logs/l1", {{"level", FirestoreValue::string("info")}}, "archive");

        StoreFixture fixture;
        auto client = std::make_shared<FirestoreRESTClient>(
            std::make_shared<CurlHTTPSession>(), std::make_shared<FixedAccessTokenProvider>("token"), server.baseURL());
        auto store = fixture.connectedStore(client);
        store->setPageSize(2);

        // The store starts on "(default)", and selecting the current database does nothing. Going
        // to "archive" first makes the switch back a real one.
        app::testing::await(store->selectDatabase("archive"));
        QCOMPARE(store->collections(), std::vector<std::string>{"logs"});
        QCOMPARE(store->documents(), std::vector<FirestoreDocument>{*server.document("logs/l1", "archive")});
        QCOMPARE(store->queryStatus(), std::string("Loaded 1 documents"));

        app::testing::await(store->selectDatabase("(default)"));
        // "settings" comes before "users" in the listing, so it is the collection opened and the
        // one whose document is selected.
        QCOMPARE(store->collections(), (std::vector<std::string>{"settings", "users"}));
        QCOMPARE(store->selectedCollection(), std::optional<std::string>("settings"));
        QCOMPARE(store->selectedDocumentID(), std::optional<std::string>("app"));

        openAndLoad(*store, "users");
        QCOMPARE(store->queryStatus(), std::string("Loaded 2 documents"));
        QCOMPARE(documentIDs(store->documents()), (std::vector<std::string>{"u1", "u2"}));
        // Selecting u1 on arrival of the page also lists its subcollections over HTTP, which is
        // why this is polled.
        QTRY_COMPARE(store->subcollections(), std::vector<std::string>{"orders"});
        app::testing::await(store->loadNextPage());
        QCOMPARE(store->queryStatus(), std::string("Loaded 4 documents"));
        app::testing::await(store->loadNextPage());
        QCOMPARE(store->queryStatus(), std::string("Loaded 5 documents"));
        QCOMPARE(documentIDs(store->documents()), (std::vector<std::string>{"u1", "u2", "u3", "u4", "u5"}));
        QVERIFY(!store->nextPageToken());
        QCOMPARE(store->documents()[4], *server.document("users/u5"));

        // Checks the requests themselves. Of the three page requests for "users" the first has no
        // token and the other two do, hence 2.
        int pagesWithToken = 0;
        for (const auto& request : server.requests()) {
            // Skips requests for other collections, among them users/u1/orders, whose path ends
            // differently.
            if (request.method != "GET" || !request.path.ends_with("/documents/users")) continue;
            QCOMPARE(request.queryValue("pageSize"), std::optional<std::string>("2"));
            if (request.queryValue("pageToken")) ++pagesWithToken;
        }
        QCOMPARE(pagesWithToken, 2);

        // u1 has stayed selected through both next pages, so this opens users/u1/orders.
        store->openSubcollection("orders");
        QCOMPARE(store->queryStatus(), std::string("Opening subcollection orders…"));
        app::testing::await(store->loadSelectedCollection());
        QCOMPARE(store->documents(), std::vector<FirestoreDocument>{*server.document("users/u1/orders/o1")});

        // The documents are still on the server, so the failure below stems from this reply alone.
        // Its message has to come through the HTTP client and end up behind "Permission denied: "
        // in both texts.
        server.scriptReply("GET", "documents/users", 403,
                           tamrel::testing::FakeFirestoreServer::errorBody(403, "PERMISSION_DENIED",
                                                                           "Missing or insufficient permissions."));
        openAndLoad(*store, "users");
        QCOMPARE(store->queryStatus(),
                 std::string("Could not load users: Permission denied: Missing or insufficient permissions."));
        QCOMPARE(store->documentLoadError(),
                 std::optional<std::string>("Permission denied: Missing or insufficient permissions."));
        QVERIFY(store->documents().empty());

        // Let the subcollection listings that selections started finish
        // before the server goes away.
        QTRY_COMPARE(WorkerPool::shared().activeThreadCount(), 0);
    }
};

// Creates a QCoreApplication without a GUI, which is enough for the events and tasks used here.
// The include below brings in the meta-object code that Q_OBJECT needs for a class defined in a
// source file.
QTEST_GUILESS_MAIN(BrowsingTests)
#include "BrowsingTests.moc"
