/*
 * Exercises the workspace store and its background work without opening a window. Most tests take
 * a store from a StoreFixture, change it through its setters, and check the values derived from
 * them, the signals sent or what reaches the settings. The others start coroutines, hold their
 * worker threads with a flag or a gate, and check what happens while they wait and after they are
 * released. Held work has to be released before it is awaited, since the await would otherwise not
 * end. The worker pool is shared by the process, so the test that fills its network threads also
 * waits for it to empty.
 */
#include "StoreFixture.h"

#include "Values/ExtendedJSON.h"

#include <QSignalSpy>
#include <QtTest>

using namespace tamrel;
using namespace tamrel::app;
using namespace tamrel::app::testing;

namespace {

// The id becomes the last segment of a full resource name, and it is by this short id that the
// tests select a document. The number n tells apart two documents with the same id, or two
// versions of one.
FirestoreDocument document(const std::string& id, std::int64_t n) {
    return FirestoreDocument{"projects/p/databases/(default)/documents/users/" + id,
                             FieldMap{{"n", FirestoreValue::integer(n)}}, std::nullopt, std::nullopt};
}

// Only the ID varies, so two accounts made from the same ID hold the same values.
TamrelAccount account(const Uuid& id) {
    return TamrelAccount{id, "Work", std::nullopt, AccountKind::serviceAccount, std::nullopt, std::nullopt};
}

// A request that waits at the gate, as one waits for a link that is down.
QCoro::Task<> requestHeldAt(std::shared_ptr<Gate> gate) {
    // Occupies one network thread until the gate opens or a stop is requested. The closure holds
    // its own shared pointer, so the gate lives as long as the work that waits on it.
    co_await onNetwork([gate](std::stop_token stop) { gate->wait(stop); });
}

// The time is fixed at the epoch, but each call draws a new random ID, so two calls for one path
// give two distinct changes.
StagedChange stagedUpdate(const std::string& path) {
    return StagedChange{Uuid::random(), ChangeOperation::update,   path,         std::nullopt,
                        std::nullopt,   instantFromUnixSeconds(0), std::nullopt, std::nullopt,
                        std::nullopt};
}

}  // namespace

// The stores are made inside each test, so a setting or signal from one test does not reach
// another. What they do share is the process-wide worker pool.
class WorkspaceStoreStateTests : public QObject {
    Q_OBJECT

private slots:
    // Other tests lean on these values: for instance, a status of "Ready" or a development policy
    // set again later must count as no change. Note that the connection status reads "Demo data"
    // although the mode is disconnected; the two are held separately.
    void freshStoreHasItsStartingValues() {
        StoreFixture fixture;
        auto store = fixture.makeStore();
        QCOMPARE(store->jsonDraft(), std::string("{}"));
        QCOMPARE(store->queryStatus(), std::string("Ready"));
        QCOMPARE(store->connectionStatus(), std::string("Demo data"));
        QCOMPARE(store->databaseID(), std::string("(default)"));
        QCOMPARE(store->pageSize(), 100);
        QVERIFY(!store->isInspectorPresented());
        QVERIFY(!store->selectedAccountID().has_value());
        QVERIFY(store->workspaceMode() == WorkspaceMode::disconnected);
        QVERIFY(store->protection() == EnvironmentProtectionPolicy(EnvironmentKind::development(), std::nullopt));
        QVERIFY(store->appearance() == "System");
        QVERIFY(store->inspectorTab() == InspectorTab::fields);
        QVERIFY(store->developerToolTab() == DeveloperToolTab::schema);
        QVERIFY(store->onboardingStep() == OnboardingStep::browseFirestore);
        QVERIFY(store->accounts().empty() && store->documents().empty() && store->stagedChanges().empty());
        QVERIFY(!store->isQueryRunning());
        QVERIFY(store->onboardingProgress() == OnboardingProgress());
    }

    // Setters compare by value and signal only on a difference, and a change to one property
    // leaves the signals of the others silent.
    void onlyChangedValuesNotify() {
        StoreFixture fixture;
        auto store = fixture.makeStore();
        // The spies are attached before the first change, because a QSignalSpy counts only what is
        // emitted after it is made.
        QSignalSpy documents(store.get(), &WorkspaceStore::documentsChanged);
        QSignalSpy status(store.get(), &WorkspaceStore::queryStatusChanged);
        QSignalSpy other(store.get(), &WorkspaceStore::collectionsChanged);

        store->setDocuments({document("a", 1), document("b", 2)});
        QCOMPARE(documents.count(), 1);
        // A separately built but equal list is silent.
        store->setDocuments({document("a", 1), document("b", 2)});
        QCOMPARE(documents.count(), 1);
        store->setDocuments({document("a", 1), document("b", 3)});
        QCOMPARE(documents.count(), 2);

        // Equal to the starting status, so even the first call to the setter is silent.
        store->setQueryStatus("Ready");
        QCOMPARE(status.count(), 0);
        store->setQueryStatus("Loading users…");
        QCOMPARE(status.count(), 1);
        QCOMPARE(other.count(), 0);

        QSignalSpy protection(store.get(), &WorkspaceStore::protectionChanged);
        // Matches the policy a new store starts with, although it is a separately built object.
        // Only the move to production below counts as a change.
        store->setProtection(EnvironmentProtectionPolicy(EnvironmentKind::development(), std::nullopt));
        QCOMPARE(protection.count(), 0);
        store->setProtection(EnvironmentProtectionPolicy(EnvironmentKind::production(), std::nullopt));
        QCOMPARE(protection.count(), 1);
    }

    // The first signal comes from setting the policy, the second from the grant running out with
    // no further call to the store. To avoid a 900 second wait the grant is dated back: it starts
    // at now - 900 s + 50 ms and lasts 900 s, so it ends at now + 50 ms.
    void theEndOfAWriteGrantIsAnnounced() {
        StoreFixture fixture;
        auto store = fixture.makeStore();
        QSignalSpy protection(store.get(), &WorkspaceStore::protectionChanged);
        EnvironmentProtectionPolicy policy(EnvironmentKind::production(), std::nullopt);
        // A grant that ends 50 ms from the store's clock.
        policy.enableTemporaryWrites(fixture.now() - std::chrono::seconds(900) + std::chrono::milliseconds(50),
                                     std::chrono::seconds(900));
        store->setProtection(policy);
        QCOMPARE(protection.count(), 1);
        // The limit of 5 s is far above the 50 ms needed, which leaves room for a slow machine.
        QTRY_COMPARE_WITH_TIMEOUT(protection.count(), 2, 5000);
    }

    // Both stores use the fixture's one settings file, so the key written for the first keeps the
    // second from recording another launch.
    void firstLaunchIsRecordedOncePerSettingsFile() {
        StoreFixture fixture;
        auto first = fixture.makeStore();
        auto second = fixture.makeStore();  // the recovery window's store
        QTRY_COMPARE(fixture.analytics()->records().size(), std::size_t(1));
        // The poll above ends as soon as one record exists. The extra pause gives a second,
        // unwanted record time to arrive before the count is taken again.
        QTest::qWait(20);
        QCOMPARE(fixture.analytics()->records().size(), std::size_t(1));
        QVERIFY(fixture.analytics()->records()[0].event() == AnalyticsEvent::firstLaunch);
        QVERIFY(fixture.defaults()->value("Tamrel.hasLaunched").toBool());

        StoreFixture launchedBefore;
        // The stored value is false on purpose: the presence of the key is what marks an earlier
        // launch, not its value, and the store leaves the value as it found it.
        launchedBefore.defaults()->setValue("Tamrel.hasLaunched", false);
        auto store = launchedBefore.makeStore();
        QTest::qWait(20);
        QVERIFY(launchedBefore.analytics()->records().empty());
        QCOMPARE(launchedBefore.defaults()->value("Tamrel.hasLaunched").toBool(), false);
    }

    // Readable progress is taken over field by field: versions 0 and 1, and step 2, which is
    // accountIdentity. Anything unreadable gives the default progress rather than an error.
    void onboardingProgressLoadsOrStartsFresh() {
        StoreFixture fixture;
        fixture.defaults()->setValue("Tamrel.onboarding.progress",
                                     QByteArray(R"({"completedVersion":0,"inProgressVersion":1,"step":2})"));
        auto store = fixture.makeStore();
        QVERIFY(store->onboardingProgress() == OnboardingProgress(0, 1, OnboardingStep::accountIdentity));

        // Three inputs that must all fall back to the default: text stored as a string instead of
        // a byte array, bytes that are not JSON, and a step number of 9.
        for (const QVariant& stored : {QVariant(QString(R"({"completedVersion":0,"step":2})")),
                                       QVariant(QByteArray("not json")), QVariant(QByteArray(R"({"step":9})"))}) {
            StoreFixture other;
            other.defaults()->setValue("Tamrel.onboarding.progress", stored);
            auto fresh = other.makeStore();
            QVERIFY(fresh->onboardingProgress() == OnboardingProgress());
            // The next write replaces what could not be read.
            StoreTestAccess::persistOnboardingProgress(*fresh);
            // The type check shows that the write really replaced the entry, since one of the
            // inputs was a string. A second store over the same settings then reads the new entry
            // back.
            QCOMPARE(other.defaults()->value("Tamrel.onboarding.progress").typeId(), int(QMetaType::QByteArray));
            QVERIFY(other.makeStore()->onboardingProgress() == OnboardingProgress());
        }
    }

    // Walks one store through a chain of states, where each check depends on the setters called
    // before it. Moving or removing a step changes what the later ones test.
    void derivedProperties() {
        StoreFixture fixture;
        auto store = fixture.makeStore();
        // Two documents share the id "a". The first match wins, so selecting "a" below gives n = 1
        // and not 3, while the unknown id "zz" gives no document.
        store->setDocuments({document("a", 1), document("b", 2), document("a", 3)});
        store->setSelectedDocumentID("zz");
        QVERIFY(!store->selectedDocument());
        store->setSelectedDocumentID("a");
        QCOMPARE(store->selectedDocument()->fields, (FieldMap{{"n", FirestoreValue::integer(1)}}));

        auto accountID = Uuid::random();
        store->setAccounts({account(accountID)});
        store->setSelectedAccountID(accountID);
        // With an account and a project set, the mode is the only thing still lacking. Neither
        // disconnected nor demo gives a context; connected does, and it takes its environment from
        // the protection policy.
        store->setProjectID("p");
        QVERIFY(!store->currentWorkspaceContext());  // disconnected
        store->setWorkspaceMode(WorkspaceMode::demo);
        QVERIFY(!store->currentWorkspaceContext());
        store->setWorkspaceMode(WorkspaceMode::connected);
        QVERIFY(store->currentWorkspaceContext() ==
                WorkspaceContext({accountID, "p", "(default)", EnvironmentKind::development()}));
        // An empty project ID counts as no project, so the context goes even though the mode is
        // still connected.
        store->setProjectID("");
        QVERIFY(!store->currentWorkspaceContext());
        store->setProjectID("p");

        // Staged changes and their context.
        QVERIFY(store->stagedChangesBelongToCurrentContext());
        store->setStagedChanges({stagedUpdate("users/a")});
        store->setStagedChangeContext(WorkspaceContext{accountID, "p", "(default)", EnvironmentKind::development()});
        QVERIFY(store->stagedChangesBelongToCurrentContext());
        // Account, project and database stay the same, but the environment is part of the context,
        // so changes staged under development no longer belong once the policy is production.
        store->setProtection(EnvironmentProtectionPolicy(EnvironmentKind::production(), std::nullopt));
        QVERIFY(!store->stagedChangesBelongToCurrentContext());  // the environment alone differs
        // The demo has no context while the staged changes still carry one, so they do not match.
        // When the staged context is cleared below, both sides are empty and count as equal.
        store->setWorkspaceMode(WorkspaceMode::demo);
        QVERIFY(!store->stagedChangesBelongToCurrentContext());
        store->setStagedChangeContext(std::nullopt);
        QVERIFY(store->stagedChangesBelongToCurrentContext());

        // The project context.
        QVERIFY(store->isProjectContextResolved());  // throughout the demo
        store->setWorkspaceMode(WorkspaceMode::disconnected);
        // The status text alone is not enough: a disconnected store that says "Connected" is
        // unresolved. Outside the demo it takes the connected mode, that status and no connection
        // issue, and the steps below take away one of the last two at a time.
        store->setConnectionStatus("Connected");
        QVERIFY(!store->isProjectContextResolved());
        store->setWorkspaceMode(WorkspaceMode::connected);
        QVERIFY(store->isProjectContextResolved());
        store->setProjectConnectionIssue(ProjectConnectionIssue{ProjectIssueKind::network, "p", "p", "s", "d"});
        QVERIFY(!store->isProjectContextResolved());
        store->setProjectConnectionIssue(std::nullopt);
        store->setConnectionStatus("Connecting");
        QVERIFY(!store->isProjectContextResolved());
    }

    // The selected document is looked up once per list and ID: each new
    // list and each new ID is looked up afresh.
    void theSelectedDocumentFollowsTheListAndTheID() {
        StoreFixture fixture;
        auto store = fixture.makeStore();
        // Reads the selected document's n, or nothing when no document is selected, so each check
        // below compares a single number.
        const auto n = [&store]() -> std::optional<std::int64_t> {
            const auto selected = store->selectedDocument();
            if (!selected) return std::nullopt;
            return *selected->fields.get("n")->asInteger();
        };
        store->setDocuments({document("a", 1), document("b", 2)});
        store->setSelectedDocumentID("b");
        QCOMPARE(n(), std::optional<std::int64_t>(2));
        // Repeated with nothing changed, so that a remembered lookup has to give the same answer
        // as the first.
        QCOMPARE(n(), std::optional<std::int64_t>(2));
        // A new list holding it elsewhere, changed.
        store->setDocuments({document("b", 20), document("c", 3)});
        // In the new list "b" has moved from index 1 to index 0 and its n from 2 to 20. A kept
        // index would now give "c" with 3, and a kept document would give 2.
        QCOMPARE(n(), std::optional<std::int64_t>(20));
        store->setSelectedDocumentID("c");
        QCOMPARE(n(), std::optional<std::int64_t>(3));
        // A list without it, then one with it again.
        store->setDocuments({document("a", 1)});
        // The selection finds nothing here, but its ID stays set: the next list holds "c" again
        // and yields 30 without a new call to setSelectedDocumentID.
        QCOMPARE(n(), std::nullopt);
        store->setDocuments({document("a", 1), document("c", 30)});
        QCOMPARE(n(), std::optional<std::int64_t>(30));
        store->setSelectedDocumentID(std::nullopt);
        QCOMPARE(n(), std::nullopt);
    }

    void developerToolsAndJSONDraft() {
        StoreFixture fixture;
        auto store = fixture.makeStore();
        store->openDeveloperTools(DeveloperToolTab::schema);
        // The second call finds the tools already open and must still switch the tab.
        store->openDeveloperTools(DeveloperToolTab::compare);
        QVERIFY(store->isDeveloperToolsPresented());
        QVERIFY(store->developerToolTab() == DeveloperToolTab::compare);

        // With no document selected, a refresh leaves both the draft and the earlier error alone.
        // Once "a" is selected, the refresh writes its fields into the draft and clears the error.
        store->setJsonError("earlier");
        store->refreshJSONDraft();
        QCOMPARE(store->jsonDraft(), std::string("{}"));
        QCOMPARE(store->jsonError(), std::optional<std::string>("earlier"));
        store->setDocuments({document("a", 7)});
        store->setSelectedDocumentID("a");
        store->refreshJSONDraft();
        QCOMPARE(store->jsonDraft(), ExtendedJSON::encode(FieldMap{{"n", FirestoreValue::integer(7)}}, true));
        QVERIFY(!store->jsonError());
    }

    void aSupersededWorkerResultChangesNothing() {
        // Two overlapping runs of one token-owning operation: the first one's
        // result arrives after the second began and must be dropped.
        std::optional<Uuid> token;
        // Collects the labels of the runs whose results were accepted, in order of arrival.
        std::vector<std::string> applied;
        std::atomic<bool> releaseFirst = false;
        // Each run puts its own ID into the shared token before it waits, which makes any earlier
        // run outdated. The closure and the variables it refers to must outlive both coroutines,
        // so both are awaited before the test returns.
        auto run = [&](std::string label, bool waitForRelease) -> QCoro::Task<> {
            auto mine = Uuid::random();
            token = mine;
            auto outcome = co_await awaitIfCurrent(
                [label, waitForRelease, &releaseFirst](std::stop_token) {
                    while (waitForRelease && !releaseFirst) QThread::msleep(1);
                    return label;
                },
                {}, [&token, mine] { return token == mine; });
            // The predicate compares the shared token with this run's own. If a later run has
            // replaced it, the outcome is stale and must not be read for a value.
            if (outcome.isStale()) co_return;
            applied.push_back(outcome.value());
        };
        // A QCoro task starts at once and runs to its first wait. So the first run has set its
        // token before the second replaces it, and the first is outdated while its worker is still
        // looping.
        auto first = run("first", true);
        auto second = run("second", false);
        // Only when the second result is in is the first worker released, which fixes the order of
        // arrival that the test needs.
        QTRY_COMPARE(applied.size(), std::size_t(1));
        releaseFirst = true;
        testing::await(std::move(first));
        testing::await(std::move(second));
        QCOMPARE(applied, std::vector<std::string>{"second"});
    }

    void aCancelledRunEndsSilentlyAndAFailureIsReported() {
        std::stop_source stop;
        // The stop is requested before the run starts, and the predicate always says current, so
        // the stale outcome can come only from the cancellation.
        stop.request_stop();
        auto cancelled = awaitIfCurrent(
            [](std::stop_token token) -> int {
                throwIfCancelled(token);
                return 1;
            },
            stop.get_token(), [] { return true; });
        QVERIFY(testing::await(std::move(cancelled)).isStale());

        auto failed =
            awaitIfCurrent([](std::stop_token) -> int { throw std::runtime_error("boom"); }, {}, [] { return true; });
        // The exception does not leave the await. It is kept in the outcome, which is then neither
        // stale nor successful, so a caller can tell a failure from a run that should end
        // silently.
        auto outcome = testing::await(std::move(failed));
        QVERIFY(!outcome.isStale() && !outcome.succeeded());
    }

    // However many requests wait (more than their threads), the local work
    // of every kind goes on: the history, the saved queries, an export.
    void localWorkGoesOnWhileEveryRequestThreadWaits() {
        StoreFixture fixture;
        auto store = fixture.demoStore();
        auto gate = std::make_shared<Gate>();
        const int requestThreads = WorkerPool::shared().maxThreadCount(WorkerLane::network);
        std::vector<QCoro::Task<>> held;
        // Three more than the threads, so some requests also sit in the queue: with 4 threads, 7
        // requests would leave 4 held and 3 waiting.
        for (int request = 0; request < requestThreads + 3; ++request) held.push_back(requestHeldAt(gate));
        // The local work must not start before every network thread is taken, or it could pass by
        // using a free one.
        QTRY_COMPARE(WorkerPool::shared().activeThreadCount(WorkerLane::network), requestThreads);

        struct Case {
            const char* label;
            // Kept as a function, because a task begins running when it is made. This way each
            // case starts only in its own turn of the loop.
            std::function<QCoro::Task<>()> run;
            std::function<bool()> done;
        };
        const QString exported = fixture.path("users.json");
        const Case cases[] = {
            {"the history", [&] { return store->reloadHistory(); }, [&] { return !store->historyLoadError(); }},
            {"a saved query",
             [&]() -> QCoro::Task<> { co_await store->saveQuery(FirestoreQuery("users", {}, {}, 100), "Everyone"); },
             [&] { return store->savedQueries().size() == 1; }},
            {"an export",
             [&] {
                 // The answer to the file panel is queued before the export asks for it.
                 fixture.filePanels()->exportChoices.push_back(exported);
                 return store->exportDocumentsFromPanel();
             },
             [&] { return store->queryStatus() == "Exported 5 documents"; }},
        };
        for (const auto& [label, run, done] : cases) {
            // Each piece of work has 5 s. Work that had to queue behind the held requests could
            // not finish, as the gate opens only after the loop.
            testing::await(run(), 5000);
            QVERIFY2(done(), label);
        }
        // Confirms that the requests were still holding all their threads when the last local job
        // finished, so none of the cases profited from a released one.
        QCOMPARE(WorkerPool::shared().activeThreadCount(WorkerLane::network), requestThreads);
        // Opened before the tasks are awaited, since they cannot end otherwise. The last check
        // waits for the shared pool to drain, so no thread stays busy into the next test.
        gate->open();
        for (auto& request : held) testing::await(std::move(request));
        QTRY_COMPARE(WorkerPool::shared().activeThreadCount(), 0);
    }

    void connectedFixtureResolvesItsProject() {
        StoreFixture fixture;
        auto client = std::make_shared<ScriptedFirestoreClient>();
        // The answer is built from the project ID passed in, so "p-db" below shows that the
        // argument reached the script.
        client->listDatabasesScript = [](const std::string& projectID) {
            return std::vector<std::string>{projectID + "-db"};
        };
        auto store = fixture.connectedStore(client);
        QVERIFY(store->isProjectContextResolved());
        QVERIFY(store->currentWorkspaceContext() == WorkspaceContext({fixture.connectedAccount().id(), "test-project",
                                                                      "(default)", EnvironmentKind::development()}));
        QCOMPARE(StoreTestAccess::firestoreClient(*store)->listDatabases("p"), std::vector<std::string>{"p-db"});
        // The one recorded call is the test's own, so setting up the connected store sent no
        // request through this client. A method without a script, such as getDocument on the next
        // line, throws.
        QCOMPARE(client->calls(), std::vector<std::string>{"listDatabases p"});
        QVERIFY_THROWS_EXCEPTION(FirestoreClientError, client->getDocument("p", "(default)", "users/a"));
    }

    void operationsKeepTheStoreAliveUntilTheyEnd() {
        StoreFixture fixture;
        auto store = fixture.makeStore();
        // A QPointer does not own the store and turns null when it is destroyed, so it can observe
        // the lifetime without extending it.
        QPointer<WorkspaceStore> watched(store.get());
        std::atomic<bool> release = false;
        // The lambda captures nothing and takes the store as a shared pointer by value. The copy
        // lives in the coroutine's frame and keeps the store alive across the wait, so the status
        // can still be set afterwards.
        auto holder = [](std::shared_ptr<WorkspaceStore> self, std::atomic<bool>& release) -> QCoro::Task<> {
            co_await onWorker([&release](std::stop_token) {
                while (!release) QThread::msleep(1);
            });
            self->setQueryStatus("done");
        };
        auto task = holder(store, release);
        // Drops the test's own reference while the worker is still looping. From here the
        // coroutine holds the store.
        store.reset();
        QVERIFY(!watched.isNull());
        release = true;
        testing::await(std::move(task));
        // Polled, so the store may be destroyed slightly after the await returns, but it must go
        // once the operation has ended.
        QTRY_VERIFY(watched.isNull());
    }
};

// Runs under a QCoreApplication, which supplies the event loop that the polls and coroutines need
// without any window system.
QTEST_GUILESS_MAIN(WorkspaceStoreStateTests)
#include "WorkspaceStoreStateTests.moc"
