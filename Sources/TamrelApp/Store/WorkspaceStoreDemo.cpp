// Entering and leaving the demo workspace, and the demo's own documents.

#include "Store/WorkspaceStore.h"

#include <algorithm>

namespace tamrel::app {

const DemoFixture& WorkspaceStore::demoFixture() { return DemoFixture::shared(); }

void WorkspaceStore::abandonRunningWork() {
    activeProjectActivationID_ = Uuid::random();
    invalidateActiveQuery();
    firestoreClient_.reset();
    collectionListLoadID_.reset();
    setIsLoadingCollections(false);
    invalidateCollectionLoads();
    cancelSubcollectionListing();
    // An edit of the workspace left behind, even of a document of the same
    // name, is not carried into the next one: neither the field editor nor
    // the JSON draft's history.
    closeFieldEditor();
    if (jsonDraftDocument_) {
        jsonDraftDocument_.reset();
        Q_EMIT jsonDraftDocumentChanged();
    }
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

    // A fresh copy: changes applied in an earlier demo are discarded.
    demoData_ = demoFixture();
    const DemoFixture& fixture = *demoData_;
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
    setDocuments(selectedCollection_ ? demoDocuments(*selectedCollection_) : std::vector<FirestoreDocument>{});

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
    demoData_.reset();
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

// --- The demo's documents ---------------------------------------------------------------

namespace {

// The collection path of a document path ("users/a/orders" for
// "users/a/orders/o1").
std::string parentCollection(const std::string& documentPath) {
    const auto slash = documentPath.rfind('/');
    return slash == std::string::npos ? std::string() : documentPath.substr(0, slash);
}

}  // namespace

std::vector<FirestoreDocument> WorkspaceStore::demoDocuments(const std::string& collectionPath) const {
    return demoData_ ? demoData_->documents(collectionPath) : std::vector<FirestoreDocument>{};
}

std::optional<FirestoreDocument> WorkspaceStore::demoDocument(const std::string& documentPath) const {
    if (!demoData_) return std::nullopt;
    const auto collection = demoData_->documentsByCollection.find(parentCollection(documentPath));
    if (collection == demoData_->documentsByCollection.end()) return std::nullopt;
    for (const auto& document : collection->second) {
        if (document.documentPath() == documentPath) return document;
    }
    return std::nullopt;
}

void WorkspaceStore::verifyDemoPrecondition(const StagedChange& change) const {
    verifyDemoRevertPrecondition(change);
    // A revert's own check stands in for its precondition; a create and a
    // change without a baseline carry none.
    if (change.operation == ChangeOperation::create || !change.before || change.expectedCurrentDocument) return;
    // Firestore takes an update or delete only over the version it was
    // staged against. The demo's documents carry no versions, and a write
    // that leaves a document as it was keeps its version, so the fields tell.
    const FirestoreDocument& before = *change.before;
    const auto stored = demoDocument(before.documentPath());
    if (!stored) throw FirestoreClientError::http(404, "No document to update: " + before.name);
    if (stored->fields != before.fields) {
        throw FirestoreClientError::http(
            400, "the stored version of " + before.documentPath() + " does not match the required base version");
    }
}

void WorkspaceStore::applyToDemoDocuments(const StagedChange& change, const std::optional<FirestoreDocument>& result) {
    if (!demoData_) return;
    auto& byCollection = demoData_->documentsByCollection;
    const auto remove = [&](const std::string& documentPath) {
        const auto collection = byCollection.find(parentCollection(documentPath));
        if (collection == byCollection.end()) return;
        std::erase_if(collection->second,
                      [&](const FirestoreDocument& document) { return document.documentPath() == documentPath; });
    };
    switch (change.operation) {
        case ChangeOperation::create:
        case ChangeOperation::update: {
            if (!result) return;
            const std::string path = result->documentPath();
            auto& documents = byCollection[parentCollection(path)];
            // Only a name that ends in the path can be the document's.
            const auto kept = std::find_if(documents.begin(), documents.end(), [&](const FirestoreDocument& document) {
                return document.name.ends_with(path) && document.documentPath() == path;
            });
            if (kept != documents.end()) {
                *kept = *result;
            } else {
                documents.push_back(*result);
            }
            return;
        }
        case ChangeOperation::delete_:
            remove(change.before ? change.before->documentPath() : documentPathOf(change.path));
            return;
    }
}

}  // namespace tamrel::app
