// Entering and leaving the demo workspace.

#include "WorkspaceStore.h"

namespace tamrel::app {

const DemoFixture& WorkspaceStore::demoFixture() { return DemoFixture::shared(); }

// Replaces the current workspace with the sample data. Staged changes block the switch before
// anything is touched: the change review opens instead. Called again inside the demo, it resets
// the sample.
void WorkspaceStore::startDemo() {
    if (!stagedChanges_.empty()) {
        setQueryStatus("Review or discard pending changes before opening the local demo");
        setIsChangeReviewPresented(true);
        return;
    }
    // Must run before the selection is cleared below. Restarting from demo mode skips it, so the
    // account recorded earlier is kept.
    if (workspaceMode_ == WorkspaceMode::connected) accountBeforeDemoID_ = selectedAccountID_;

    // Everything still running for the previous workspace becomes stale: an
    // activation, a query, a collection listing and page loads.
    activeProjectActivationID_ = Uuid::random();
    invalidateActiveQuery();
    firestoreClient_.reset();
    setSelectedAccountID(std::nullopt);
    collectionListLoadID_.reset();
    setIsLoadingCollections(false);
    invalidateCollectionLoads();

    const DemoFixture& fixture = demoFixture();
    setIsInspectorPresented(false);
    setWorkspaceMode(WorkspaceMode::demo);
    // The sample data is writable without a grant, whatever protection the
    // project left before it had.
    applyStoredEnvironment();
    setProjectConnectionIssue(std::nullopt);
    setConnectionStatus("Demo — local sample data");

    setProjectID(fixture.projectID);
    setDatabaseID(fixture.databaseID);
    setCollections(fixture.collections);
    // The first collection is selected: of "a" and "b", "a". An empty fixture leaves no selection,
    // and then no documents either.
    setSelectedCollection(fixture.collections.empty() ? std::nullopt
                                                      : std::optional<std::string>(fixture.collections.front()));
    // Reads the selection just made, so it has to follow setSelectedCollection.
    setDocuments(selectedCollection_ ? fixture.documents(*selectedCollection_) : std::vector<FirestoreDocument>{});

    setStagedChanges({});
    setStagedChangeContext(std::nullopt);
    setNextPageToken(std::nullopt);
    setLastQuery(std::nullopt);
    setQueryBuilderError(std::nullopt);
    setMissingIndexURL(std::nullopt);
    setDocumentLoadError(std::nullopt);

    // Picks from the documents set above, or clears the selection when there are none.
    selectDocument(documents_.empty() ? std::nullopt : std::optional<FirestoreDocument>(documents_.front()));
    setQueryStatus("Explore freely — demo changes stay on this computer");
}

// Does nothing outside the demo, and staged demo changes block it as they block startDemo. It ends
// disconnected: the account recorded in accountBeforeDemoID_ is not selected again here.
void WorkspaceStore::leaveDemo() {
    if (workspaceMode_ != WorkspaceMode::demo) return;
    if (!stagedChanges_.empty()) {
        setQueryStatus("Review or discard pending demo changes before leaving");
        setIsChangeReviewPresented(true);
        return;
    }

    // Work begun in the demo is made stale before the state is emptied, as in startDemo, so that a
    // late result does not refill the cleared workspace.
    activeProjectActivationID_ = Uuid::random();
    invalidateActiveQuery();
    firestoreClient_.reset();
    collectionListLoadID_.reset();
    setIsLoadingCollections(false);
    invalidateCollectionLoads();

    setIsInspectorPresented(false);
    setWorkspaceMode(WorkspaceMode::disconnected);
    setProjectConnectionIssue(std::nullopt);
    setConnectionStatus("Not connected");

    setProjectID("");
    // The database ID goes back to Firestore's name for the default database, while the project ID
    // becomes empty.
    setDatabaseID("(default)");
    setCollections({});
    setSelectedCollection(std::nullopt);
    setDocuments({});
    setStagedChanges({});
    setStagedChangeContext(std::nullopt);
    setNextPageToken(std::nullopt);
    setLastQuery(std::nullopt);
    setQueryBuilderError(std::nullopt);
    setMissingIndexURL(std::nullopt);
    setDocumentLoadError(std::nullopt);

    selectDocument(std::nullopt);
    setQueryStatus("Connect an account or explore the demo");
}

}  // namespace tamrel::app
