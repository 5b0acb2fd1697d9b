/*
 * Checks the local demo workspace: its sample data, how a store enters and leaves it, and what
 * staged and applied changes do there. Tests take a store from StoreFixture, put it into a
 * connected, disconnected or demo state, call startDemo or leaveDemo and then compare the store's
 * visible state. The sample data is one shared object that must stay unchanged, while a store's
 * applied demo changes belong to that store until its demo restarts or ends. Changes pass through
 * staging, applying and history in that order, and asynchronous steps are awaited before their
 * results are read. StoreTestAccess gives a view of internal state such as activation and load
 * IDs.
 */
#include "StoreFixture.h"

#include "Cloud/CryptoLibrary.h"
#include "Values/ExtendedJSON.h"
#include "Window/InspectorPresenter.h"

#include <QSignalSpy>
#include <QtTest>

#include <set>

using namespace tamrel;
using namespace tamrel::app;
using namespace tamrel::app::testing;

namespace {

// The project segment in the document names is "demo", while the fixture's projectID is
// "demo-project". The two are checked separately, so do not derive one from the other.
const std::string kSampleRoot = "projects/demo/databases/(default)/documents/";

FirestoreValue text(const char* value) { return FirestoreValue::string(value); }

// Builds an array value made up of strings, in the order given, for fields such as roles and tags.
FirestoreValue texts(std::initializer_list<const char*> values) {
    std::vector<FirestoreValue> elements;
    for (const char* value : values) elements.push_back(text(value));
    return FirestoreValue::array(FirestoreArray(std::move(elements)));
}

// The sample documents as a user sees them listed, path by path.
const std::vector<std::pair<std::string, FieldMap>>& expectedSamples() {
    // Built once on the first call, so the returned reference stays valid until the program ends.
    // The order matters: users, then projects, then settings, in listing order. One test walks the
    // list by index against the fixture, and another takes entry 0 as the document the demo
    // selects first.
    static const std::vector<std::pair<std::string, FieldMap>> samples = {
        {"users/orla",
         {{"name", text("Orla Brennick")},
          {"status", text("active")},
          {"score", FirestoreValue::integer(100)},
          {"createdAt", FirestoreValue::timestamp(*parseRFC3339("1970-01-01T00:00:00Z"))},
          {"roles", texts({"admin", "developer"})}}},
        {"users/wren",
         {{"name", text("Wren Castellane")},
          {"status", text("active")},
          {"score", FirestoreValue::integer(99)},
          {"location", FirestoreValue::geoPoint(40.7128, -74.006)}}},
        {"users/joran",
         {{"name", text("Joran Vesterholm")},
          {"status", text("inactive")},
          {"score", FirestoreValue::doubleValue(98.5)},
          {"verified", FirestoreValue::boolean(true)},
          {"tags", texts({"open-source", "maintainer"})},
          {"profile",
           FirestoreValue::map({{"timezone", text("Europe/Helsinki")}, {"newsletter", FirestoreValue::null()}})}}},
        {"users/sunniva",
         {{"name", text("Sunniva Dreyer")},
          {"status", text("active")},
          {"score", FirestoreValue::integer(97)},
          {"lastSeen", FirestoreValue::timestamp(*parseRFC3339("2025-01-01T00:00:00Z"))},
          {"project", FirestoreValue::reference("projects/demo/databases/(default)/documents/projects/tamrel")},
          {"avatarData", FirestoreValue::bytes(Bytes{'T', 'A', 'M', 'R', 'E', 'L'})}}},
        {"users/pavel",
         {{"name", text("Pavel Rendahl")},
          {"status", text("pending")},
          {"score", FirestoreValue::integer(96)},
          {"notes", text("This deliberately longer demo note exercises text selection, truncation, and JSON "
                         "formatting in the inspector.")},
          {"preferences", FirestoreValue::map({{"compactMode", FirestoreValue::boolean(false)},
                                               {"pageSize", FirestoreValue::integer(50)}})}}},
        {"projects/tamrel-launch",
         {{"title", text("Tamrel launch")},
          {"status", text("in-progress")},
          {"owner", text("Hollow Brick")},
          {"priority", FirestoreValue::integer(1)},
          {"public", FirestoreValue::boolean(false)}}},
        {"projects/firestore-migration",
         {{"title", text("Firestore migration")},
          {"status", text("planned")},
          {"owner", text("Platform team")},
          {"priority", FirestoreValue::integer(2)},
          {"regions", texts({"us-central1", "asia-southeast1"})}}},
        {"projects/qa-hardening",
         {{"title", text("QA hardening")},
          {"status", text("complete")},
          {"owner", text("Release team")},
          {"priority", FirestoreValue::integer(3)},
          {"coverage", FirestoreValue::doubleValue(94.2)}}},
        {"settings/app",
         {{"theme", text("system")},
          {"pageSize", FirestoreValue::integer(100)},
          {"telemetryEnabled", FirestoreValue::boolean(false)}}},
        {"settings/release",
         {{"channel", text("stable")},
          {"minimumVersion", text("1.0.0")},
          {"maintenanceMode", FirestoreValue::boolean(false)}}},
    };
    return samples;
}

// Adds the kind of the value itself and then descends into arrays and maps. The descent is needed:
// the one null in the sample data sits inside joran's profile map and would be missed by looking
// at top-level fields alone.
void collectKinds(const FirestoreValue& value, std::set<FirestoreValue::Kind>& kinds) {
    kinds.insert(value.kind());
    if (const auto* array = value.asArray()) {
        for (const auto& element : *array) collectKinds(element, kinds);
    }
    if (const auto* map = value.asMap()) {
        for (const auto& [key, member] : *map) collectKinds(member, kinds);
    }
}

// A placeholder that makes the store's list of staged changes non-empty. It has no before or after
// document and a creation time of zero, which is enough for tests that check whether pending work
// blocks a switch; those tests do not apply it.
StagedChange stagedUpdate(const std::string& path) {
    return StagedChange{Uuid::random(), ChangeOperation::update,   path,         std::nullopt,
                        std::nullopt,   instantFromUnixSeconds(0), std::nullopt, std::nullopt,
                        std::nullopt};
}

// A document under test-project whose single field, remote, does not occur in the sample data. If
// one of these shows up in a demo listing, it came from the connected project.
FirestoreDocument remoteDocument(const std::string& path) {
    return FirestoreDocument{"projects/test-project/databases/(default)/documents/" + path,
                             FieldMap{{"remote", FirestoreValue::boolean(true)}}, std::nullopt, std::nullopt};
}

// A production policy with temporary writes enabled for 900 seconds from the fixture's clock, so
// the grant is still running when the test starts the demo.
EnvironmentProtectionPolicy productionWithGrant(const StoreFixture& fixture) {
    EnvironmentProtectionPolicy policy(EnvironmentKind::production(), std::nullopt);
    policy.enableTemporaryWrites(fixture.now(), std::chrono::seconds(900));
    return policy;
}

}  // namespace

// Each slot builds its own StoreFixture where it needs a store, so no workspace state passes from
// one slot to the next. The shared DemoFixture is the exception, and several slots check that it
// has not changed.
class DemoWorkspaceTests : public QObject {
    Q_OBJECT

private slots:
    void sampleDataHoldsThreeCollectionsOfEveryValueKind() {
        const DemoFixture& fixture = DemoFixture::shared();
        QCOMPARE(fixture.projectID, std::string("demo-project"));
        QCOMPARE(fixture.databaseID, std::string("(default)"));
        QCOMPARE(fixture.collections, (std::vector<std::string>{"users", "projects", "settings"}));
        QCOMPARE(fixture.documentsByCollection.size(), std::size_t(3));

        // Every document, in listing order, with its exact fields and types.
        std::vector<FirestoreDocument> listed;
        // Walks the collections vector and not documentsByCollection, because the vector defines
        // the order in which the expected samples are listed.
        for (const auto& collection : fixture.collections) {
            auto documents = fixture.documents(collection);
            listed.insert(listed.end(), documents.begin(), documents.end());
        }
        // Must come before the loop, which indexes the expected list by position and would run
        // past its end if the fixture held more documents. The expected total is 5 users, 3
        // projects and 2 settings, so 10.
        QCOMPARE(listed.size(), expectedSamples().size());
        std::set<FirestoreValue::Kind> kinds;
        for (std::size_t index = 0; index < listed.size(); ++index) {
            const auto& [path, fields] = expectedSamples()[index];
            const auto& document = listed[index];
            // The full resource name and the shorter path are checked apart: for the first
            // document they are the root followed by users/orla, and users/orla alone.
            QCOMPARE(document.name, kSampleRoot + path);
            QCOMPARE(document.documentPath(), path);
            QVERIFY2(document.fields == fields, path.c_str());
            // Sample documents have no server times, so code that shows or compares versions in
            // the demo must cope with both being absent.
            QVERIFY(!document.createTime && !document.updateTime);
            for (const auto& [key, value] : document.fields) collectKinds(value, kinds);
        }
        QCOMPARE(documentIDs(fixture.documents("users")),
                 (std::vector<std::string>{"orla", "wren", "joran", "sunniva", "pavel"}));
        QCOMPARE(fixture.documents("projects").size(), std::size_t(3));
        QCOMPARE(fixture.documents("settings").size(), std::size_t(2));
        // The eleven are string, integer, double, boolean, timestamp, geo point, reference, bytes,
        // array, map and null. Removing a sample field can drop a kind, since several of them
        // occur in a single field.
        QCOMPARE(kinds.size(), std::size_t(11));  // string ... null: every kind

        // Only exact collection paths hold documents; the fixture has no
        // subcollections.
        QVERIFY(fixture.documents("users/orla").empty());
        QVERIFY(fixture.documents("orders").empty());
        // The lookup is case-sensitive: "Users" is not "users". An unknown name gives an empty
        // list and not an error.
        QVERIFY(fixture.documents("Users").empty());
        // shared() returns the same object on every call, so a change made through it would reach
        // every store in the process.
        QVERIFY(&DemoFixture::shared() == &fixture);
    }

    // The connected store is first filled with leftovers: rows, a page token, a query, errors, a
    // loading flag and an open inspector. After the switch each must be gone or replaced by demo
    // data. A new piece of workspace state should be added to both halves of this test.
    void startingTheDemoFromAConnectedProjectShowsTheSampleUsers() {
        StoreFixture fixture;
        auto client = std::make_shared<ScriptedFirestoreClient>();
        auto store = fixture.connectedStore(client);
        const Uuid accountID = fixture.connectedAccount().id();
        // Kept to show further down that starting the demo changes the activation ID, so that it
        // no longer matches the one the project ran under.
        const Uuid activation = StoreTestAccess::activeProjectActivationID(*store);
        store->setSelectedCollection("orders");
        store->setDocuments({remoteDocument("orders/o1")});
        store->setNextPageToken("next");
        store->setLastQuery(FirestoreQuery{"orders", {}, {}, 10});
        store->setQueryBuilderError("bad query");
        store->setMissingIndexURL("https://console.example/index");
        store->setDocumentLoadError("failed");
        store->setIsInspectorPresented(true);
        store->setIsLoadingCollections(true);
        store->setProjectConnectionIssue(ProjectConnectionIssue{ProjectIssueKind::network, "p", "p", "s", "d"});

        store->startDemo();

        QVERIFY(store->workspaceMode() == WorkspaceMode::demo);
        // The account is deselected, but its ID is remembered so that the user can return to it
        // after the demo.
        QCOMPARE(StoreTestAccess::accountBeforeDemoID(*store), std::optional<Uuid>(accountID));
        QVERIFY(!store->selectedAccountID());
        QVERIFY(!StoreTestAccess::firestoreClient(*store));
        QVERIFY(StoreTestAccess::activeProjectActivationID(*store) != activation);
        QCOMPARE(store->projectID(), std::string("demo-project"));
        QCOMPARE(store->databaseID(), std::string("(default)"));
        QCOMPARE(store->collections(), (std::vector<std::string>{"users", "projects", "settings"}));
        QCOMPARE(store->selectedCollection(), std::optional<std::string>("users"));
        QCOMPARE(documentIDs(store->documents()),
                 (std::vector<std::string>{"orla", "wren", "joran", "sunniva", "pavel"}));
        QCOMPARE(store->selectedDocumentID(), std::optional<std::string>("orla"));
        // The single selection and the set of selected documents are separate state and must agree
        // on orla.
        QCOMPARE(store->selectedDocumentIDs(), std::set<std::string>{"orla"});
        // The draft must match the encoding of the first sample's fields, so it belongs to the
        // document that is selected and not to the earlier project.
        QCOMPARE(store->jsonDraft(), ExtendedJSON::encode(expectedSamples()[0].second, true));
        QCOMPARE(store->connectionStatus(), std::string("Demo — local sample data"));
        QCOMPARE(store->queryStatus(), std::string("Explore freely — demo changes stay on this computer"));
        QVERIFY(!store->isInspectorPresented());
        QVERIFY(!store->isLoadingCollections());
        QVERIFY(!store->projectConnectionIssue());
        QVERIFY(!store->nextPageToken() && !store->lastQuery() && !store->queryBuilderError());
        QVERIFY(!store->missingIndexURL() && !store->documentLoadError());
        QVERIFY(store->isProjectContextResolved());
        // A resolved project context does not imply a workspace context: the demo has the first
        // and not the second.
        QVERIFY(!store->currentWorkspaceContext());
        // The scripted client records its calls. An empty list shows that the demo reached its
        // state without asking the connected project for anything.
        QVERIFY(client->calls().empty());

        // Opening the first document is a product event; the demo records
        // no event of its own.
        QTRY_COMPARE(fixture.analytics()->records().size(), std::size_t(2));
        // Events arrive with a delay, which is why the count is polled first. Index 1 is the later
        // of the two records, and its metadata names the collection but no document ID or field
        // value.
        const auto opened = fixture.analytics()->records()[1];
        QVERIFY(opened.event() == AnalyticsEvent::documentOpened);
        QCOMPARE(opened.metadata(), (AnalyticsMetadata{{"collection", "users"}}));
    }

    void theDemoAlwaysRunsUnderDevelopmentProtection() {
        // A connected project keeps its production lock, with or without a
        // running grant; the demo's sample data must not inherit it.
        StoreFixture fixture;
        // Three different starting policies, so that a demo which merely kept the old one would
        // fail for each of them.
        const std::vector<std::pair<const char*, EnvironmentProtectionPolicy>> starts = {
            {"production with a grant", productionWithGrant(fixture)},
            {"locked production", EnvironmentProtectionPolicy(EnvironmentKind::production(), std::nullopt)},
            {"staging", EnvironmentProtectionPolicy(EnvironmentKind::staging(), std::nullopt)},
        };
        // Every start gets a new connected store, because the previous one has already been
        // switched to the demo.
        for (const auto& [label, protection] : starts) {
            auto connected = fixture.connectedStore(std::make_shared<ScriptedFirestoreClient>());
            connected->setProtection(protection);
            connected->startDemo();
            QVERIFY2(
                connected->protection() == EnvironmentProtectionPolicy(EnvironmentKind::development(), std::nullopt),
                label);
            // The development policy allows writes without any temporary grant, so demo changes
            // can be applied straight away.
            QVERIFY2(connected->protection().canWrite(fixture.now()), label);
        }
        // Leaving keeps what the demo had.
        auto store = fixture.demoStore();
        store->leaveDemo();
        // leaveDemo does not bring back a policy from before the demo; the store stays on
        // development.
        QVERIFY(store->protection() == EnvironmentProtectionPolicy(EnvironmentKind::development(), std::nullopt));
    }

    void theDemoWorksWithoutLibcrypto() {
        // Nothing of the demo signs or verifies: without libcrypto it opens,
        // stages, saves a query and records history like any other start.
        crypto::Replaced missing(crypto::load("libtamrel-no-such-library.so.0"));
        // The fixture is declared after the replaced library and so is destroyed before it. The
        // store therefore lives its whole life, including its teardown, without libcrypto.
        StoreFixture fixture;
        auto store = fixture.makeStore();
        store->startDemo();
        QVERIFY(store->workspaceMode() == WorkspaceMode::demo);
        // With neither a collection nor an ID given, the create goes to the open collection, which
        // is users when the demo starts, and needs no typed ID.
        QVERIFY(store->stageCreateDocument(std::nullopt, std::nullopt, {{"n", FirestoreValue::integer(1)}}));
        QCOMPARE(store->stagedChanges().size(), std::size_t(1));
        QVERIFY(app::testing::await(store->saveQuery(FirestoreQuery("users", {}, {}, 5), "Everyone")));
        QCOMPARE(store->savedQueries().size(), std::size_t(1));
        app::testing::await(store->applyStagedChanges());
        // Applying writes the history entry, but the store's list is read after an explicit
        // reload. The one create gives one entry.
        app::testing::await(store->reloadHistory());
        QCOMPARE(store->historyEntries().size(), std::size_t(1));
    }

    // Both directions are guarded. With changes pending, startDemo and leaveDemo change nothing
    // but the status line and open the change review, so the user decides what happens to the
    // pending work.
    void stagedChangesKeepTheWorkspaceWhereItIs() {
        StoreFixture fixture;
        auto store = fixture.connectedStore(std::make_shared<ScriptedFirestoreClient>());
        store->setDocuments({remoteDocument("users/a")});
        store->setStagedChanges({stagedUpdate("users/a")});
        store->startDemo();
        QCOMPARE(store->queryStatus(), std::string("Review or discard pending changes before opening the local demo"));
        QVERIFY(store->isChangeReviewPresented());
        QVERIFY(store->workspaceMode() == WorkspaceMode::connected);
        QCOMPARE(store->selectedAccountID(), std::optional<Uuid>(fixture.connectedAccount().id()));
        QCOMPARE(store->documents(), std::vector<FirestoreDocument>{remoteDocument("users/a")});
        // A refused start must not remember an account either, or a later return would act as if
        // the demo had been entered.
        QVERIFY(!StoreTestAccess::accountBeforeDemoID(*store));
        QVERIFY(StoreTestAccess::firestoreClient(*store));

        auto demo = fixture.demoStore();
        demo->setStagedChanges({stagedUpdate("users/orla")});
        demo->leaveDemo();
        QCOMPARE(demo->queryStatus(), std::string("Review or discard pending demo changes before leaving"));
        QVERIFY(demo->isChangeReviewPresented());
        QVERIFY(demo->workspaceMode() == WorkspaceMode::demo);
        QCOMPARE(demo->documents().size(), std::size_t(5));
        // The refusal keeps the pending change; it is not discarded on the way.
        QCOMPARE(demo->stagedChanges().size(), std::size_t(1));
    }

    void restartingTheDemoReloadsTheSampleDataOfThisStoreOnly() {
        StoreFixture fixture;
        auto store = fixture.demoStore();
        auto other = fixture.demoStore();  // the recovery window's store
        store->openCollectionPath("settings");
        // documents() is copied here, so editing the copy has no effect until setDocuments hands
        // it back to the store.
        auto changed = store->documents();
        changed[0].fields.set("theme", FirestoreValue::string("dark"));
        store->setDocuments(changed);

        // The other store still shows the untouched users, and the next check reads the shared
        // fixture itself. Together they show that the edit stayed within one store.
        QCOMPARE(other->documents(), DemoFixture::shared().documents("users"));
        QCOMPARE(DemoFixture::shared().documents("settings")[0].fields.get("theme")->displayText(),
                 std::string("system"));

        store->startDemo();
        QCOMPARE(store->selectedCollection(), std::optional<std::string>("users"));
        // A restart goes back to users whatever collection was open; here it was settings.
        QCOMPARE(store->documents(), DemoFixture::shared().documents("users"));
        QCOMPARE(store->selectedDocumentID(), std::optional<std::string>("orla"));
        QVERIFY(!StoreTestAccess::accountBeforeDemoID(*store));  // never connected
    }

    void appliedChangesLastAsLongAsTheDemo() {
        StoreFixture fixture;
        auto store = fixture.demoStore();
        auto other = fixture.demoStore();  // another window's store
        // The bulk update works on the selected documents, so selecting orla alone limits it to
        // one change. With the create that makes the two changes in the status text.
        store->setSelectedDocumentIDs({"orla"});
        QVERIFY(store->stageBulkUpdate("status", text("away")));
        QVERIFY(store->stageCreateDocument(std::nullopt, "x", {{"status", text("away")}}));
        testing::await(store->applyStagedChanges());
        QCOMPARE(store->queryStatus(), std::string("Applied 2 changes"));

        // Another collection and back: the applied changes are still there.
        const auto awayIn = [](const std::vector<FirestoreDocument>& documents) {
            std::vector<std::string> ids;
            for (const auto& document : documents) {
                const FirestoreValue* status = document.fields.get("status");
                if (status && *status == text("away")) ids.push_back(document.id());
            }
            return ids;
        };
        // Opening another collection and returning makes the store read users again, so the check
        // does not just see rows left over in memory.
        store->openCollectionPath("projects");
        store->openCollectionPath("users");
        // Five samples and the created x make 6.
        QCOMPARE(store->documents().size(), std::size_t(6));
        QCOMPARE(awayIn(store->documents()), (std::vector<std::string>{"orla", "x"}));

        // A query reads them as well.
        store->beginQuery(FirestoreQuery(
            "users", {QueryFilter{Uuid::random(), "status", QueryOperator::equal, text("away")}}, {}, 100));
        // The filter finds the updated orla and the new x, and leaves out the other four. The
        // result is read without waiting, so a demo query has to finish within beginQuery.
        QCOMPARE(documentIDs(store->documents()), (std::vector<std::string>{"orla", "x"}));

        // The shared sample data and another store's demo never change.
        QCOMPARE(DemoFixture::shared().documents("users").size(), std::size_t(5));
        QVERIFY(awayIn(DemoFixture::shared().documents("users")).empty());
        // Reopening users makes the second store read its own demo documents again, instead of
        // showing rows loaded before the changes.
        other->openCollectionPath("users");
        QCOMPARE(other->documents(), DemoFixture::shared().documents("users"));

        // Starting the demo again discards them: a revert of the create that
        // vanished is refused when applied, and stays pending.
        store->startDemo();
        QCOMPARE(store->documents(), DemoFixture::shared().documents("users"));
        // History is kept apart from the demo's documents: the entry for the create is still there
        // after the restart has removed x itself.
        const auto entries = fixture.historyStore()->entries();
        const auto created = std::find_if(entries.begin(), entries.end(), [](const OperationHistoryEntry& entry) {
            return entry.operation == ChangeOperation::create;
        });
        QVERIFY(created != entries.end());
        // Staging the revert succeeds although users/x is gone. The existence check comes when the
        // change is applied.
        QVERIFY(store->stageRevert(*created));
        testing::await(store->applyStagedChanges());
        QCOMPARE(store->queryStatus(), std::string("0 applied, 1 failed: Revert stopped: users/x no longer exists."));
        QCOMPARE(store->stagedChanges().size(), std::size_t(1));
        // The failed revert is still pending and would block the leaveDemo call below, as leaving
        // is refused while changes are staged.
        store->discardAllStagedChanges();

        // Leaving the demo discards them too.
        QVERIFY(store->stageCreateDocument(std::nullopt, "y", {}));
        testing::await(store->applyStagedChanges());
        store->openCollectionPath("users");
        // Five samples and y make 6. The x from before the restart is not counted, which confirms
        // again that it was discarded.
        QCOMPARE(store->documents().size(), std::size_t(6));
        store->leaveDemo();
        store->startDemo();
        QCOMPARE(store->documents(), DemoFixture::shared().documents("users"));
    }

    // The test runs the same steps for four pairs of changes: rename orla and apply, stage a
    // revert of the rename and a second edit, apply both, and check that the first stands and the
    // second is refused. The final run repeats the refusal with nothing else in the list.
    void aChangeAppliesOnlyOverTheVersionItWasStagedAgainst() {
        // Orla's name is applied as "Orla Keys"; then a revert of that
        // history entry and another edit of orla are staged, in either order.
        // Whichever applies first changes orla, so a project refuses the
        // second by its precondition; the demo must too, leaving it staged.
        enum class Second { statusEdit, delete_ };
        struct Case {
            const char* label;
            // Decides the staging order and with it the order of application, since changes are
            // applied in the order they were staged.
            bool revertFirst;
            Second other;
            const char* sentence;  // of the second change
            const char* name;      // orla's name after the run; nullptr: orla is gone
            const char* status;
        };
        // The sentence depends on the kind of the second change. An edit or a delete is refused by
        // a mismatch of its base version, while a revert is stopped by its own check, which has
        // one sentence for a changed document and another for a missing one.
        const char* const refused = "the stored version of users/orla does not match the required base version";
        const char* const revertStopped =
            "Revert stopped: users/orla changed after this history entry. Reload it and review the newer data "
            "instead of overwriting it.";
        // In the first row the revert puts back "Orla Brennick" and the status edit is refused, so
        // the status stays "active". In the second the status becomes "away", the revert is
        // stopped and the name stays "Orla Keys". The delete rows follow the same pattern, with
        // orla either restored or gone.
        const Case cases[] = {
            {"revert, then a status edit", true, Second::statusEdit, refused, "Orla Brennick", "active"},
            {"a status edit, then the revert", false, Second::statusEdit, revertStopped, "Orla Keys", "away"},
            {"revert, then a delete", true, Second::delete_, refused, "Orla Brennick", "active"},
            {"a delete, then the revert", false, Second::delete_, "Revert stopped: users/orla no longer exists.",
             nullptr, nullptr},
        };
        for (const auto& c : cases) {
            // A new fixture per row gives an empty history, which the exact counts of 1 and 3
            // entries below rely on.
            StoreFixture fixture;
            auto store = fixture.demoStore();
            // Edits the selected document, which is orla in a new demo store. The draft is a JSON
            // object with the new value under the key "value", not the bare value.
            store->beginEditingField("name");
            store->setEditingFieldDraft(R"({"value": "Orla Keys"})");
            QVERIFY2(store->saveFieldEdit(), c.label);
            testing::await(store->applyStagedChanges());
            QCOMPARE(store->queryStatus(), std::string("Applied 1 change"));
            testing::await(store->reloadHistory());
            QCOMPARE(store->historyEntries().size(), std::size_t(1));
            // Copied out of the list, because the store's history is reloaded later in this row
            // while the lambdas below still refer to the entry.
            const OperationHistoryEntry keys = store->historyEntries().front();

            // Looks orla up in the current rows on every call, so that it reflects what has been
            // applied so far. It gives nullopt once she has been deleted.
            const auto orla = [&] {
                const auto rows = store->documents();
                const auto found = std::find_if(rows.begin(), rows.end(), [](const FirestoreDocument& document) {
                    return document.documentPath() == "users/orla";
                });
                return found == rows.end() ? std::nullopt : std::optional<FirestoreDocument>(*found);
            };
            // The checks inside these lambdas return from the lambda and not from the test, so a
            // failure here does not by itself end the row.
            const auto stageRevert = [&] {
                QVERIFY2(store->stageRevert(keys), c.label);
                // The Diff tab of orla shows what the revert would do.
                const auto entries = pendingDiffEntries(store->stagedChanges(), *orla());
                // There is one entry even when the status edit or the delete was staged first: the
                // diff shows what the revert does to the name and nothing of the earlier change.
                // Staging leaves the row in place, so orla can still be found here after a staged
                // delete.
                QVERIFY2(entries.size() == 1, c.label);
                QCOMPARE(entries[0].path, std::string("name"));
                QCOMPARE(*entries[0].before, text("Orla Keys"));
                QCOMPARE(*entries[0].after, text("Orla Brennick"));
            };
            const auto stageOther = [&] {
                // Field edits and the delete act on the selected document, so orla is selected
                // again from the current rows first.
                store->selectDocument(orla());
                if (c.other == Second::statusEdit) {
                    store->beginEditingField("status");
                    store->setEditingFieldDraft(R"({"value": "away"})");
                    QVERIFY2(store->saveFieldEdit(), c.label);
                } else {
                    store->stageDeleteSelectedDocument();
                }
            };
            if (c.revertFirst) {
                stageRevert();
                stageOther();
            } else {
                stageOther();
                stageRevert();
            }
            // Keeps a copy in staging order before anything is applied. staged[1] is then the
            // change that must be refused, whichever of the two it is.
            const auto staged = store->stagedChanges();
            QVERIFY2(staged.size() == 2, c.label);

            testing::await(store->applyStagedChanges());

            QCOMPARE(store->queryStatus(), "1 applied, 1 failed: " + std::string(c.sentence));
            // The whole value is compared: the refused change stays as it was staged and is not
            // moved to the newer version, which would let the next run overwrite the first change.
            QCOMPARE(store->stagedChanges(), std::vector<StagedChange>{staged[1]});
            // What the first change left stands, in the rows and in the
            // demo's documents that a reload reads.
            const auto firstChangeStands = [&] {
                // Compares orla with what the first change should have left. It runs once on the
                // rows as they stand after applying and once after users is opened again, which
                // reads the demo's own documents.
                const auto shown = orla();
                QVERIFY2(shown.has_value() == (c.name != nullptr), c.label);
                // A null name stands for the deleted orla, so there are no fields to compare.
                if (!c.name) return;
                QCOMPARE(*shown->fields.get("name"), text(c.name));
                QCOMPARE(*shown->fields.get("status"), text(c.status));
            };
            firstChangeStands();
            store->openCollectionPath("users");
            firstChangeStands();
            testing::await(store->reloadHistory());
            const auto entries = store->historyEntries();
            QVERIFY2(entries.size() == 3, c.label);
            // History is listed newest first: entry 0 is the refused second change, entry 1 the
            // successful first one, and the rename from the start of the row makes the third. A
            // refusal is recorded with the same sentence the user sees.
            QCOMPARE(entries[0].outcome, OperationOutcome::failed(c.sentence));
            QVERIFY2(entries[1].outcome.isSucceeded(), c.label);

            // Another run meets the same version and refuses it again.
            testing::await(store->applyStagedChanges());
            // Now 0 are applied, because the first change left the list when it succeeded. The
            // base version of the remaining one still does not match, so trying again cannot push
            // it through.
            QCOMPARE(store->queryStatus(), "0 applied, 1 failed: " + std::string(c.sentence));
            QCOMPARE(store->stagedChanges(), std::vector<StagedChange>{staged[1]});
        }
    }

    void aChangeOfADocumentAnEarlierChangeDeletedIsRefused() {
        // The edit was staged while orla stood; the delete before it in the
        // run removes her. A project finds no document to update.
        StoreFixture fixture;
        auto store = fixture.demoStore();
        // The demo selects orla on starting, so the optional holds a value here.
        const FirestoreDocument orla = *store->selectedDocument();
        auto edited = orla;
        edited.fields.set("status", text("away"));
        const StagedChange deletion{.id = Uuid::random(),
                                    .operation = ChangeOperation::delete_,
                                    .path = orla.name,
                                    .before = orla,
                                    .createdAt = fixture.now()};
        // Both changes carry the same before document, as if they had been staged against one
        // version. The list is then set directly, which fixes the order: delete first, edit
        // second.
        const StagedChange edit{.id = Uuid::random(),
                                .operation = ChangeOperation::update,
                                .path = orla.name,
                                .before = orla,
                                .after = edited,
                                .createdAt = fixture.now()};
        store->setStagedChanges({deletion, edit});

        testing::await(store->applyStagedChanges());

        // This is the sentence for a missing document and not the one for a changed version. It
        // ends with the full resource name, since that is what the change holds as its path.
        QCOMPARE(store->queryStatus(), "1 applied, 1 failed: No document to update: " + orla.name);
        QCOMPARE(store->stagedChanges(), std::vector<StagedChange>{edit});
        store->openCollectionPath("users");
        // The refused edit must not bring orla back as a new document: reading the collection
        // again gives the other four.
        QCOMPARE(documentIDs(store->documents()), (std::vector<std::string>{"wren", "joran", "sunniva", "pavel"}));
    }

    void leavingTheDemoReturnsToTheDisconnectedWorkspace() {
        StoreFixture fixture;
        // Outside the demo nothing changes.
        auto disconnected = fixture.makeStore();
        QSignalSpy status(disconnected.get(), &WorkspaceStore::queryStatusChanged);
        QSignalSpy mode(disconnected.get(), &WorkspaceStore::workspaceModeChanged);
        QSignalSpy connection(disconnected.get(), &WorkspaceStore::connectionStatusChanged);
        disconnected->leaveDemo();
        // The sum is 0 only if none of the three signals was sent, so leaving a demo that was
        // never entered does not even rewrite the status line.
        QCOMPARE(status.count() + mode.count() + connection.count(), 0);

        auto store = fixture.connectedStore(std::make_shared<ScriptedFirestoreClient>());
        const Uuid accountID = fixture.connectedAccount().id();
        store->startDemo();
        // Another collection, an open inspector and a stored query give leaveDemo something to
        // clear, beyond what a newly started demo holds.
        store->openCollectionPath("projects");
        store->setIsInspectorPresented(true);
        store->setLastQuery(FirestoreQuery{"projects", {}, {}, 5});
        const Uuid activation = StoreTestAccess::activeProjectActivationID(*store);

        store->leaveDemo();
        QVERIFY(store->workspaceMode() == WorkspaceMode::disconnected);
        QCOMPARE(store->connectionStatus(), std::string("Not connected"));
        QCOMPARE(store->queryStatus(), std::string("Connect an account or explore the demo"));
        // The activation ID changes on leaving as it does on entering, so the one held during the
        // demo is no longer current.
        QVERIFY(StoreTestAccess::activeProjectActivationID(*store) != activation);
        QCOMPARE(store->projectID(), std::string());
        // The database goes back to its default name while the project ID becomes empty. Likewise
        // the draft below becomes an empty JSON object and not an empty string.
        QCOMPARE(store->databaseID(), std::string("(default)"));
        QVERIFY(store->collections().empty() && store->documents().empty() && store->stagedChanges().empty());
        QVERIFY(!store->selectedCollection() && !store->selectedDocumentID() && !store->lastQuery());
        QVERIFY(store->selectedDocumentIDs().empty());
        QCOMPARE(store->jsonDraft(), std::string("{}"));
        QVERIFY(!store->isInspectorPresented());
        QVERIFY(!store->selectedAccountID());
        QVERIFY(!store->isProjectContextResolved());

        // The account to return to survives leaving and a later demo started
        // while disconnected.
        QCOMPARE(StoreTestAccess::accountBeforeDemoID(*store), std::optional<Uuid>(accountID));
        // No account is selected at this point. startDemo must not replace the remembered ID with
        // that absence, or the way back to the account would be lost.
        store->startDemo();
        QCOMPARE(StoreTestAccess::accountBeforeDemoID(*store), std::optional<Uuid>(accountID));
    }

    void theDemoSilencesLoadsOfTheProjectItReplaces() {
        // A listing and a first-page load of the connected project are still
        // on their way when the demo starts; their late results must not
        // reach the demo, although the remote collection is also "users".
        StoreFixture fixture;
        auto client = std::make_shared<ScriptedFirestoreClient>();
        // Each gate holds its scripted answer back until the test opens it, so the demo can be
        // started while both loads are certain to be unfinished. The scripts capture the shared
        // pointers by value and thus keep the gates alive.
        auto listing = std::make_shared<Gate>();
        auto page = std::make_shared<Gate>();
        client->listRootCollectionsScript = [listing](const std::string&, const std::string&) {
            listing->wait({});
            return std::vector<std::string>{"users"};
        };
        // The stop token is left unused, so the page is delivered even if the load has been
        // cancelled in the meantime. That is the late answer the store has to ignore.
        client->listDocumentsScript = [page](const std::string& path, std::int64_t, const std::optional<std::string>&,
                                             std::stop_token) {
            page->wait({});
            return DocumentPage{{remoteDocument(path + "/remote")}, std::string("more")};
        };
        auto store = fixture.connectedStore(client);

        auto listed = StoreTestAccess::reloadCollectionsForCurrentDatabase(*store);
        // Waits until the listing has reached its gate. Without this the demo might start before
        // the request was under way, and no late result would be tested. The page load gets the
        // same wait.
        QTRY_VERIFY(listing->hasWaiter());
        store->setSelectedCollection("users");
        auto loaded = store->loadSelectedCollection();
        QTRY_VERIFY(page->hasWaiter());
        QVERIFY(store->isLoadingDocuments() && store->isLoadingCollections());

        store->startDemo();
        // Both load IDs are already cleared before either gate opens, so the answers that follow
        // belong to no current load.
        QVERIFY(!StoreTestAccess::collectionListLoadID(*store) && !StoreTestAccess::collectionLoadID(*store));
        listing->open();
        page->open();
        // The gates have to be open before this point, or waiting for the tasks would not end.
        // Awaiting both ensures that the late results have arrived before the state is compared.
        testing::await(std::move(listed));
        testing::await(std::move(loaded));

        QCOMPARE(store->collections(), (std::vector<std::string>{"users", "projects", "settings"}));
        QCOMPARE(store->documents(), DemoFixture::shared().documents("users"));
        // The remote page carried the token "more". If it had leaked in, the demo would offer a
        // further page that does not exist.
        QVERIFY(!store->nextPageToken());
        QVERIFY(!store->isLoadingDocuments() && !store->isLoadingCollections());
        // A finished load could also have overwritten the status line, so the demo's greeting must
        // still be there.
        QCOMPARE(store->queryStatus(), std::string("Explore freely — demo changes stay on this computer"));
    }

    // Other tests take demoStore() as their start and rely on five users being listed and orla
    // being selected. If that changes, this check names the cause more directly than they would.
    void demoFixtureStoreIsReadyForLaterTests() {
        StoreFixture fixture;
        auto store = fixture.demoStore();
        QVERIFY(store->workspaceMode() == WorkspaceMode::demo);
        QCOMPARE(store->documents().size(), std::size_t(5));
        QVERIFY(store->selectedDocument().has_value());
        QCOMPARE(store->selectedDocument()->documentPath(), std::string("users/orla"));
    }
};

// The tests work on stores without widgets, so a QCoreApplication is enough: it supplies the event
// loop for signals and polling and needs no display.
QTEST_GUILESS_MAIN(DemoWorkspaceTests)
#include "DemoWorkspaceTests.moc"
