/*
 * Builds stores in a known state, and the change and protection values that go with them.
 * storeIn() takes the disconnected and demo stores straight from the fixture; the two connected
 * states share connectedOver() and differ in the connection status and the database list they add
 * to it.
 */
#include "WorkspaceStates.h"

namespace tamrel::app::testing {

namespace {

// Fills a disconnected store through setters instead of running a connection, so the result is
// ready at once and the caller still picks the status. The same client serves the services and the
// store's own Firestore access.
std::shared_ptr<WorkspaceStore> connectedOver(const StoreFixture& fixture,
                                              std::shared_ptr<ScriptedFirestoreClient> client) {
    if (!client) client = reachableFirestore();
    auto store = WorkspaceStore::disconnected(fixture.servicesOver(client));
    const AccountRecord& record = fixture.connectedAccount();
    StoreTestAccess::accountRecords(*store) = {record};
    store->setAccounts({record.account});
    store->setSelectedAccountID(record.account.id);
    store->setWorkspaceMode(WorkspaceMode::connected);
    store->setAvailableProjects(record.projects);
    store->setProjectID("test-project");
    store->setProtection(lockedProduction());
    StoreTestAccess::setFirestoreClient(*store, client);
    return store;
}

}  // namespace

std::shared_ptr<WorkspaceStore> storeIn(const StoreFixture& fixture, WorkspaceState state,
                                        std::shared_ptr<ScriptedFirestoreClient> client) {
    switch (state) {
        case WorkspaceState::disconnected: return fixture.makeStore();
        case WorkspaceState::demo: return fixture.demoStore();
        case WorkspaceState::connecting: {
            auto store = connectedOver(fixture, client);
            store->setConnectionStatus("Connecting");
            return store;
        }
        case WorkspaceState::connected: {
            auto store = connectedOver(fixture, client);
            store->setAvailableDatabases({"(default)"});
            store->setConnectionStatus("Connected");
            return store;
        }
    }
    // Reached only for a value outside the enumerators, which the switch does not handle.
    return fixture.makeStore();
}

StagedChange stagedCreate(const std::string& path) {
    StagedChange change;
    change.id = Uuid::random();
    change.operation = ChangeOperation::create;
    change.path = path;
    change.after = FirestoreDocument{path, {}, {}, {}};
    // A fixed time, so two changes for one path differ only in their random id.
    change.createdAt = instantFromUnixSeconds(1'800'000'000);
    return change;
}

EnvironmentProtectionPolicy lockedProduction() { return EnvironmentProtectionPolicy(EnvironmentKind::production()); }

EnvironmentProtectionPolicy productionGrantedUntil(Instant end) {
    return EnvironmentProtectionPolicy(EnvironmentKind::production(), end);
}

}  // namespace tamrel::app::testing
