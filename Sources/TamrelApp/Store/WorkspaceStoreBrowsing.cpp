// Moving through the open project: databases, collection listings,
// collection paths (sample data in the demo), pages of documents and the
// selected document with its subcollections.
//
// Listings, first-page loads and next-page loads each own a staleness token.
// A load stores a fresh token before it waits and, once back, applies its
// result only while the token is still its own and the collection, the mode
// and the workspace context are those it started with; when it ends it clears
// the token and lowers its busy flag only while the token is still its own,
// so a newer load's flag is left alone.

#include "Store/WorkspaceStore.h"

namespace tamrel::app {

namespace {

std::string documentCount(std::size_t count) { return "Loaded " + std::to_string(count) + " documents"; }

}  // namespace

std::string WorkspaceStore::localizedDescription(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const filestore::StoreError& failure) {
        if (!failure.refusal()) return failure.what();
        return failure.what() + (" " + failure.refusal().sentence);
    } catch (const std::exception& failure) {
        return failure.what();
    } catch (...) {
        return "An unknown error occurred.";
    }
}

std::string WorkspaceStore::failedActionSentence(std::string_view lead, const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const filestore::StoreError& failure) {
        if (failure.refusal()) return std::string(lead) + failure.refusal().sentence;
    } catch (...) {
    }
    return std::string(lead) + localizedDescription(error);
}

void WorkspaceStore::applyStoredEnvironment() {
    setProtection(EnvironmentProtectionPolicy(
        workspaceMode_ == WorkspaceMode::demo ? EnvironmentKind::development() : EnvironmentKind::production(),
        std::nullopt));
}

void WorkspaceStore::invalidateCollectionLoads() {
    collectionLoadID_.reset();
    nextPageLoadID_.reset();
    setIsLoadingDocuments(false);
}

void WorkspaceStore::closeFieldEditor() {
    // A value still being written for the editor no longer opens it.
    ++fieldEditRequest_;
    editingFieldDocumentName_.reset();
    setIsFieldEditorPresented(false);
    setEditingFieldKey(std::nullopt);
    setEditingFieldDraft("");
    setEditingFieldError(std::nullopt);
}

void WorkspaceStore::clearResultLeftovers() {
    setNextPageToken(std::nullopt);
    setLastQuery(std::nullopt);
    setQueryBuilderError(std::nullopt);
    setMissingIndexURL(std::nullopt);
    setDocumentLoadError(std::nullopt);
}

bool WorkspaceStore::isBrowsingCurrent(const std::string& collectionPath,
                                       const std::optional<WorkspaceContext>& context) const {
    return workspaceMode_ == WorkspaceMode::connected && selectedCollection_ == collectionPath &&
           currentWorkspaceContext() == context;
}

// --- Databases and collection listing --------------------------------------------

QCoro::Task<> WorkspaceStore::selectDatabase(std::string databaseID, std::stop_token stop) {
    auto self = shared_from_this();
    if (databaseID.empty() || databaseID == databaseID_) co_return;

    invalidateActiveQuery();
    collectionListLoadID_.reset();
    setIsLoadingCollections(false);
    // A next page of the old database's rows must not land in the new one.
    nextPageLoadID_.reset();
    setDatabaseID(std::move(databaseID));
    applyStoredEnvironment();
    setCollections({});
    setSubcollections({});
    setDocuments({});
    setLastQuery(std::nullopt);
    setDocumentLoadError(std::nullopt);
    setSelectedCollection(std::nullopt);
    selectDocument(std::nullopt);

    co_await reloadCollectionsForCurrentDatabase(stop);
}

QCoro::Task<> WorkspaceStore::reloadCollectionsForCurrentDatabase(std::stop_token stop) {
    auto self = shared_from_this();
    if (workspaceMode_ != WorkspaceMode::connected || !firestoreClient_) co_return;

    const Uuid mine = Uuid::random();
    collectionListLoadID_ = mine;
    const auto context = currentWorkspaceContext();
    setQueryStatus("Loading collections…");
    setIsLoadingCollections(true);
    setDocumentLoadError(std::nullopt);

    // A cancelled listing is reported like any other failure.
    auto outcome = co_await awaitIfCurrent(
        [client = firestoreClient_, projectID = projectID_, databaseID = databaseID_](std::stop_token stop) {
            return client->listRootCollections(projectID, databaseID, stop);
        },
        stop,
        [this, mine, context] {
            return collectionListLoadID_ == mine && workspaceMode_ == WorkspaceMode::connected &&
                   currentWorkspaceContext() == context;
        },
        false);

    if (outcome.succeeded()) {
        setCollections(std::move(outcome.value()));
        // The first collection, whatever was selected before.
        setSelectedCollection(collections_.empty() ? std::nullopt : std::optional<std::string>(collections_.front()));
        setIsLoadingCollections(false);
        collectionListLoadID_.reset();
        if (selectedCollection_) {
            co_await loadSelectedCollection(stop);
        } else {
            setQueryStatus("No root collections");
        }
        co_return;
    }
    if (!outcome.isStale()) {
        auto description = localizedDescription(outcome.error());
        setDocumentLoadError(description);
        setQueryStatus("Could not load collections: " + description);
    }
    if (collectionListLoadID_ == mine) {
        collectionListLoadID_.reset();
        setIsLoadingCollections(false);
    }
}

// --- Collection paths ------------------------------------------------------------

void WorkspaceStore::openCollectionPath(std::string path) {
    if (path.empty()) return;
    const bool reopening = selectedCollection_ == path;

    cancelActiveQuery(std::nullopt);
    invalidateCollectionLoads();
    setSelectedCollection(path);

    closeFieldEditor();
    setJsonError(std::nullopt);
    setSubcollections({});
    clearResultLeftovers();

    if (workspaceMode_ == WorkspaceMode::demo) {
        auto samples = demoDocuments(path);
        const auto count = samples.size();
        setDocuments(std::move(samples));
        selectDocument(documents().empty() ? std::nullopt : std::optional<FirestoreDocument>(documents().front()));
        setQueryStatus("Showing " + std::to_string(count) + " local sample document" + (count == 1 ? "" : "s"));
        return;
    }

    setDocuments({});
    selectDocument(std::nullopt);
    // The document table loads a collection when the selection changes; an
    // unchanged selection would leave the emptied table without rows, so the
    // load starts here.
    if (reopening && workspaceMode_ == WorkspaceMode::connected) loadSelectedCollection();
}

void WorkspaceStore::openSubcollection(const std::string& collectionID) {
    auto document = selectedDocument();
    if (!document) return;
    openCollectionPath(document->documentPath() + "/" + collectionID);
    setQueryStatus("Opening subcollection " + collectionID + "…");
}

// --- Pages of documents -------------------------------------------------------------

QCoro::Task<> WorkspaceStore::loadSelectedCollection(std::stop_token stop) {
    auto self = shared_from_this();
    if (workspaceMode_ != WorkspaceMode::connected || !firestoreClient_ || !selectedCollection_) co_return;
    // The query running on this collection fills the table; its unfiltered
    // first page (which the document table asks for when a saved query opens
    // the collection) must not replace the query's rows.
    if (isQueryRunningOn(*selectedCollection_)) co_return;

    const std::string path = *selectedCollection_;
    const auto context = currentWorkspaceContext();
    const Uuid mine = Uuid::random();
    collectionLoadID_ = mine;
    // The rows a next page would extend are about to be replaced.
    nextPageLoadID_.reset();
    setIsLoadingDocuments(true);
    setDocumentLoadError(std::nullopt);
    setLastQuery(std::nullopt);
    setQueryStatus("Loading " + path + "…");

    auto outcome = co_await awaitIfCurrent(
        [client = firestoreClient_, projectID = projectID_, databaseID = databaseID_, path,
         pageSize = pageSize_](std::stop_token stop) {
            return client->listDocuments(projectID, databaseID, path, pageSize, std::nullopt, stop);
        },
        stop, [this, mine, path, context] { return collectionLoadID_ == mine && isBrowsingCurrent(path, context); });

    if (outcome.succeeded()) {
        auto& page = outcome.value();
        const auto count = page.documents.size();
        setDocuments(std::move(page.documents));
        setNextPageToken(std::move(page.nextPageToken));
        selectDocument(documents().empty() ? std::nullopt : std::optional<FirestoreDocument>(documents().front()));
        setQueryStatus(documentCount(count));
    } else if (!outcome.isStale()) {
        auto description = localizedDescription(outcome.error());
        setDocuments({});
        selectDocument(std::nullopt);
        setDocumentLoadError(description);
        setQueryStatus("Could not load " + path + ": " + description);
    }
    if (collectionLoadID_ == mine) {
        collectionLoadID_.reset();
        setIsLoadingDocuments(false);
    }
}

QCoro::Task<> WorkspaceStore::loadNextPage(std::stop_token stop) {
    auto self = shared_from_this();
    if (workspaceMode_ != WorkspaceMode::connected || !firestoreClient_ || !selectedCollection_ || !nextPageToken_ ||
        isLoadingDocuments_) {
        co_return;
    }

    const std::string path = *selectedCollection_;
    const std::string pageToken = *nextPageToken_;
    const auto context = currentWorkspaceContext();
    const Uuid mine = Uuid::random();
    nextPageLoadID_ = mine;
    setIsLoadingDocuments(true);
    setQueryStatus("Loading more " + path + "…");

    // The page extends the rows only while they are still the ones the token
    // continues: same load, collection and workspace, and no other page or
    // query has replaced the rows (which changes the next-page token).
    auto outcome = co_await awaitIfCurrent(
        [client = firestoreClient_, projectID = projectID_, databaseID = databaseID_, path, pageSize = pageSize_,
         pageToken](std::stop_token stop) {
            return client->listDocuments(projectID, databaseID, path, pageSize, pageToken, stop);
        },
        stop,
        [this, mine, path, pageToken, context] {
            return nextPageLoadID_ == mine && nextPageToken_ == pageToken && isBrowsingCurrent(path, context);
        });

    if (outcome.succeeded()) {
        auto& page = outcome.value();
        appendDocuments(std::move(page.documents));
        setNextPageToken(std::move(page.nextPageToken));
        setQueryStatus(documentCount(documents().size()));
    } else if (!outcome.isStale()) {
        // The rows and the token stay, so load-more can be pressed again.
        setQueryStatus(localizedDescription(outcome.error()));
    }
    if (nextPageLoadID_ == mine) {
        nextPageLoadID_.reset();
        setIsLoadingDocuments(false);
    }
}

void WorkspaceStore::retryDocumentOrCollectionLoad() {
    if (workspaceMode_ != WorkspaceMode::connected) return;
    auto self = shared_from_this();
    if (selectedCollection_) {
        WorkerPool::shared().postToMainThread([self] { self->loadSelectedCollection(); });
    } else {
        WorkerPool::shared().postToMainThread([self] { self->reloadCollectionsForCurrentDatabase(); });
    }
}

// --- The selected document -------------------------------------------------------------

void WorkspaceStore::selectDocument(const std::optional<FirestoreDocument>& document) {
    selectDocument(document, document ? std::set<std::string>{document->id()} : std::set<std::string>{});
}

void WorkspaceStore::selectDocument(const std::optional<FirestoreDocument>& document,
                                    std::set<std::string> selectedIDs) {
    inspect(document, std::move(selectedIDs));
    // The listing owed to an apply run's selection is this one now.
    subcollectionsOwedByRun_ = false;
    if (document) listSubcollectionsOf(*document);
}

void WorkspaceStore::inspect(const std::optional<FirestoreDocument>& document, std::set<std::string> selectedIDs) {
    // The listing for the document inspected until now is of no use any more.
    cancelSubcollectionListing();
    // An edit belongs to the document it was opened on.
    if (editingFieldDocumentName_ && (!document || document->name != *editingFieldDocumentName_)) {
        closeFieldEditor();
    }
    setSelectedDocumentID(document ? std::optional<std::string>(document->id()) : std::nullopt);
    setSelectedDocumentIDs(std::move(selectedIDs));
    setSubcollections({});
    refreshJSONDraft();
    if (!document) return;

    auto self = shared_from_this();
    // The event names the collection open when it is recorded.
    WorkerPool::shared().postToMainThread([self] {
        self->services_.analytics->record(AnalyticsRecord(
            AnalyticsEvent::documentOpened, {{"collection", self->selectedCollection_.value_or("unknown")}}));
    });
}

void WorkspaceStore::listSubcollectionsOf(const FirestoreDocument& document) {
    cancelSubcollectionListing();
    if (workspaceMode_ != WorkspaceMode::connected || !firestoreClient_) return;
    auto self = shared_from_this();
    auto listing = std::make_shared<std::stop_source>();
    subcollectionListing_ = listing;
    WorkerPool::shared().postToMainThread([self, opened = document, listing] {
        if (!listing->stop_requested()) self->loadSubcollections(opened, listing->get_token());
    });
}

void WorkspaceStore::cancelSubcollectionListing() {
    if (subcollectionListing_) subcollectionListing_->request_stop();
    subcollectionListing_.reset();
}

QCoro::Task<> WorkspaceStore::loadSubcollections(FirestoreDocument document, std::stop_token stop) {
    auto self = shared_from_this();
    if (workspaceMode_ != WorkspaceMode::connected || !firestoreClient_) co_return;
    const auto context = currentWorkspaceContext();
    const std::string documentID = document.id();

    auto outcome = co_await awaitIfCurrent(
        [client = firestoreClient_, projectID = projectID_, databaseID = databaseID_,
         parentPath = document.documentPath()](std::stop_token stop) {
            return client->listCollectionIDs(projectID, databaseID, parentPath, stop);
        },
        stop,
        [this, context, documentID] {
            return workspaceMode_ == WorkspaceMode::connected && currentWorkspaceContext() == context &&
                   selectedDocumentID_ == documentID;
        });

    if (outcome.succeeded()) {
        setSubcollections(std::move(outcome.value()));
    } else if (!outcome.isStale()) {
        // A failed listing only leaves the list empty.
        setSubcollections({});
    }
}

}  // namespace tamrel::app
