// Entering and leaving the demo workspace.

#include "Store/WorkspaceStore.h"

namespace tamrel::app {

const DemoFixture& WorkspaceStore::demoFixture() { return DemoFixture::shared(); }

void WorkspaceStore::abandonRunningWork() {
    activeProjectActivationID_ = Uuid::random();
    invalidateActiveQuery();
    firestoreClient_.reset();
    collectionListLoadID_.reset();
    setIsLoadingCollections(false);
    invalidateCollectionLoads();
}

void WorkspaceStore::startDemo() {
    if (!stagedChanges_.empty()) {
        setQueryStatus("Review or discard pending changes before opening the local demo");
        setIsChangeReviewPresented(true);
        return;
    }
    if (workspaceMode_ == WorkspaceMode::connected) accountBeforeDemoID_ = selectedAccountID_;

    abandonRunningWork();
    setSelectedAccountID(std::nullopt);

    const DemoFixture& fixture = demoFixture();
    setIsInspectorPresented(false);
    setWorkspaceMode(WorkspaceMode::demo);
    // The sample data is writable without a grant, whatever protection the
    // connected project had.
    applyStoredEnvironment();
    setProjectConnectionIssue(std::nullopt);
    setConnectionStatus("Demo — local sample data");

    setProjectID(fixture.projectID);
    setDatabaseID(fixture.databaseID);
    setCollections(fixture.collections);
    setSelectedCollection(fixture.collections.empty() ? std::nullopt
                                                      : std::optional<std::string>(fixture.collections.front()));
    setDocuments(selectedCollection_ ? fixture.documents(*selectedCollection_) : std::vector<FirestoreDocument>{});

    setStagedChanges({});
    setStagedChangeContext(std::nullopt);
    clearResultLeftovers();

    selectDocument(documents().empty() ? std::nullopt : std::optional<FirestoreDocument>(documents().front()));
    setQueryStatus("Explore freely — demo changes stay on this computer");
}

void WorkspaceStore::leaveDemo() {
    if (workspaceMode_ != WorkspaceMode::demo) return;
    if (!stagedChanges_.empty()) {
        setQueryStatus("Review or discard pending demo changes before leaving");
        setIsChangeReviewPresented(true);
        return;
    }

    abandonRunningWork();

    setIsInspectorPresented(false);
    setProjectConnectionIssue(std::nullopt);
    clearResultLeftovers();
    showEmptyWorkspace();
}

void WorkspaceStore::showEmptyWorkspace() {
    setWorkspaceMode(WorkspaceMode::disconnected);
    setProjectID("");
    setDatabaseID("(default)");
    setCollections({});
    setSelectedCollection(std::nullopt);
    setDocuments({});
    setStagedChanges({});
    // A context without changes means nothing; the next first change records
    // its own.
    setStagedChangeContext(std::nullopt);
    selectDocument(std::nullopt);
    setConnectionStatus("Not connected");
    setQueryStatus("Connect an account or explore the demo");
}

}  // namespace tamrel::app
