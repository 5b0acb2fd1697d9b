// Structured queries on the open collection and the saved queries of the open
// workspace.
//
// One query run is current at a time: beginning a run ends the one before
// (its task is asked to stop and its token dropped), so a late answer of an
// older run changes nothing. A run's rows replace the table's rows, so a run
// also makes every page load of the collection stale and drops the next-page
// token: neither a first page that arrives late nor "Load More" can put the
// collection's unfiltered documents where the query's result is shown.

#include "Store/WorkspaceStore.h"

#include <QString>

#include <algorithm>

namespace tamrel::app {

namespace {

constexpr const char* kChooseCollectionToRun = "Choose the query's collection before running it.";

QueryWorkspaceMode queryWorkspaceMode(WorkspaceMode mode) {
    switch (mode) {
        case WorkspaceMode::disconnected: return QueryWorkspaceMode::disconnected;
        case WorkspaceMode::demo: return QueryWorkspaceMode::demo;
        case WorkspaceMode::connected: return QueryWorkspaceMode::connected;
    }
    return QueryWorkspaceMode::disconnected;
}

// The sentence of a failed run where it differs from the error's own: what
// the user can do about a refused query, a missing permission, the network or
// an expired session.
std::optional<std::string> queryFailureSentence(const std::exception_ptr& error, const std::string& projectID) {
    try {
        std::rethrow_exception(error);
    } catch (const FirestoreClientError& failure) {
        switch (failure.kind()) {
            case FirestoreClientError::Case::permissionDenied:
                return "This account cannot run the query in " + projectID + ": " + failure.message();
            case FirestoreClientError::Case::http:
                if (failure.status() == 400) return "Firestore rejected this query: " + failure.message();
                return std::nullopt;
            case FirestoreClientError::Case::transport:
                return "Tamrel could not reach Firestore. Check the connection and retry.";
            case FirestoreClientError::Case::unauthorized:
                return "The saved Google session expired. Reconnect the account, then retry the query.";
            default: return std::nullopt;
        }
    } catch (...) {
        return std::nullopt;
    }
}

// The missing-index failure, if that is what the run ended with.
std::optional<FirestoreClientError> missingIndex(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const FirestoreClientError& failure) {
        if (failure.kind() == FirestoreClientError::Case::missingIndex) return failure;
    } catch (...) {
    }
    return std::nullopt;
}

}  // namespace

// --- Derived properties ---------------------------------------------------------

bool WorkspaceStore::canQuery() const { return isProjectContextResolved() && selectedCollection_.has_value(); }

std::vector<SavedQuery> WorkspaceStore::visibleSavedQueries() const {
    if (workspaceMode_ == WorkspaceMode::disconnected) return {};
    // The demo's queries carry no account.
    const std::optional<Uuid> account =
        workspaceMode_ == WorkspaceMode::connected ? selectedAccountID_ : std::optional<Uuid>();
    std::vector<SavedQuery> visible;
    std::copy_if(savedQueries_.begin(), savedQueries_.end(), std::back_inserter(visible), [&](const SavedQuery& saved) {
        return saved.accountID == account && saved.projectID == projectID_ && saved.databaseID == databaseID_;
    });
    return visible;
}

bool WorkspaceStore::isQueryRunningOn(const std::string& collectionPath) const {
    return queryRunID_.has_value() && lastQuery_ && lastQuery_->collectionID == collectionPath;
}

// --- Running queries ----------------------------------------------------------------

void WorkspaceStore::showQueryBuilder() {
    if (canQuery()) {
        setQueryBuilderError(std::nullopt);
        setIsQueryBuilderPresented(true);
        return;
    }
    setQueryStatus(workspaceMode_ == WorkspaceMode::disconnected
                       ? "Connect Firebase or explore the local demo before building a query."
                       : "Choose a collection before building a query.");
}

void WorkspaceStore::beginQuery(const FirestoreQuery& query) {
    if (!canQuery() || selectedCollection_ != query.collectionID) {
        // A run already under way goes on.
        setQueryBuilderError(kChooseCollectionToRun);
        setQueryStatus(kChooseCollectionToRun);
        return;
    }
    cancelActiveQuery(std::nullopt);
    invalidateCollectionLoads();
    setNextPageToken(std::nullopt);

    const Uuid runID = Uuid::random();
    setQueryRunID(runID);
    setIsLoadingDocuments(true);
    auto task = std::make_shared<std::stop_source>();
    queryTask_ = task;
    // Runs up to its first wait at once (all of a demo run), then goes on by
    // itself; the run holds the store.
    executeQuery(query, runID, task->get_token());
}

QCoro::Task<> WorkspaceStore::executeQuery(FirestoreQuery query, Uuid runID, std::stop_token stop) {
    auto self = shared_from_this();
    setMissingIndexURL(std::nullopt);
    setQueryBuilderError(std::nullopt);
    setDocumentLoadError(std::nullopt);
    setLastQuery(query);
    setQueryStatus("Running query…");
    recordEvent(AnalyticsEvent::queryRun, {{"collection", query.collectionID}});

    const WorkspaceMode mode = workspaceMode_;
    const auto context = currentWorkspaceContext();
    const std::string projectID = projectID_;
    const std::string databaseID = databaseID_;
    const auto isCurrentRun = [this, runID] { return queryRunID_ == runID; };
    // The result belongs to the table only while the run, the workspace and
    // the collection it was asked for are all still the open ones.
    const auto stillApplies = [this, isCurrentRun, mode, context, collection = query.collectionID] {
        return isCurrentRun() && workspaceMode_ == mode && currentWorkspaceContext() == context &&
               selectedCollection_ == collection;
    };
    // The demo reads its documents as applied changes left them, never the
    // edited rows that are still pending.
    const auto samples =
        mode == WorkspaceMode::demo ? demoDocuments(query.collectionID) : std::vector<FirestoreDocument>{};

    std::optional<std::vector<FirestoreDocument>> results;
    std::exception_ptr failure;
    bool stale = false;
    try {
        auto target = QueryExecutionPolicy::target(queryWorkspaceMode(mode), projectID, databaseID,
                                                   firestoreClient_ && context.has_value());
        if (target.isRemote()) {
            if (!firestoreClient_) {
                throw QueryExecutionPolicyError(QueryExecutionPolicyError::Case::unresolvedRemoteTarget);
            }
            // A superseded or cancelled run gets a stale outcome.
            auto outcome = co_await awaitIfCurrent(
                [client = firestoreClient_, projectID = target.projectID(), databaseID = target.databaseID(),
                 query](std::stop_token stop) { return client->runQuery(projectID, databaseID, query, stop); },
                stop, isCurrentRun);
            if (outcome.isStale()) {
                stale = true;
            } else if (outcome.succeeded()) {
                results = std::move(outcome.value());
            } else {
                failure = outcome.error();
            }
        } else {
            results = LocalQueryEvaluator::run(query, samples);
        }
    } catch (...) {
        failure = std::current_exception();
    }

    if (stale || (failure && tamrelIsCancellation(failure))) {
        // Nothing to report.
    } else if (results) {
        if (stillApplies()) {
            const auto count = results->size();
            setDocuments(std::move(*results));
            setNextPageToken(std::nullopt);
            selectDocument(documents().empty() ? std::nullopt : std::optional<FirestoreDocument>(documents().front()));
            setQueryStatus("Query returned " + std::to_string(count) + " document" + (count == 1 ? "" : "s"));
            setIsQueryBuilderPresented(false);
        }
    } else if (auto index = missingIndex(failure)) {
        // The link is worth showing while the run is current, wherever the
        // user went meanwhile.
        if (isCurrentRun()) {
            setMissingIndexURL(index->creationURL());
            setQueryStatus(index->message());
            setQueryBuilderError("This query needs a Firestore index. " + index->message());
        }
    } else if (stillApplies()) {
        // The rows shown stay, and so does the builder.
        const auto sentence = queryFailureSentence(failure, projectID).value_or(localizedDescription(failure));
        setQueryStatus(sentence);
        setQueryBuilderError(sentence);
    }

    if (isCurrentRun()) {
        setIsLoadingDocuments(false);
        setQueryRunID(std::nullopt);
        queryTask_.reset();
    }
}

void WorkspaceStore::clearQueryResults() {
    setLastQuery(std::nullopt);
    setQueryBuilderError(std::nullopt);
    setMissingIndexURL(std::nullopt);
    setDocumentLoadError(std::nullopt);
    if (!selectedCollection_) return;

    switch (workspaceMode_) {
        case WorkspaceMode::demo: openCollectionPath(*selectedCollection_); break;
        case WorkspaceMode::connected: {
            // A running query is left to finish.
            auto self = shared_from_this();
            WorkerPool::shared().postToMainThread([self] { self->loadSelectedCollection(); });
            break;
        }
        case WorkspaceMode::disconnected: break;
    }
}

// --- Saved queries -------------------------------------------------------------------

QCoro::Task<bool> WorkspaceStore::saveQuery(FirestoreQuery query, std::string name) {
    auto self = shared_from_this();
    if (!canQuery() || selectedCollection_ != query.collectionID) {
        setQueryStatus("Choose the query's collection before saving it.");
        co_return false;
    }
    // Unicode blanks and line breaks at either end do not count.
    const std::string trimmed = QString::fromStdString(name).trimmed().toStdString();
    if (trimmed.empty()) {
        setQueryStatus("Enter a name for this query");
        co_return false;
    }

    const Instant now = services_.clock();
    const std::string collection = query.collectionID;
    SavedQuery saved{Uuid::random(),
                     trimmed,
                     std::move(query),
                     workspaceMode_ == WorkspaceMode::connected ? selectedAccountID_ : std::nullopt,
                     projectID_,
                     databaseID_,
                     false,
                     now,
                     now};
    try {
        // After a failed read-back the query may already be in the file; it
        // shows after the next reload.
        auto records = co_await onWorker([store = services_.savedQueryStore, saved](std::stop_token) {
            store->upsert(saved);
            return store->records();
        });
        setSavedQueries(std::move(records));
        setSavedQueriesError(std::nullopt);
    } catch (...) {
        setQueryStatus(failedActionSentence("Could not save query: ", std::current_exception()));
        co_return false;
    }
    setQueryStatus("Saved query " + trimmed);
    recordEvent(AnalyticsEvent::savedQueryCreated, {{"collection", collection}});
    co_return true;
}

void WorkspaceStore::runSavedQuery(const SavedQuery& savedQuery) {
    const auto visible = visibleSavedQueries();
    const bool belongsHere = std::any_of(visible.begin(), visible.end(),
                                         [&](const SavedQuery& candidate) { return candidate.id == savedQuery.id; });
    if (!belongsHere) {
        setQueryStatus(
            "This saved query belongs to another workspace. Open its exact account, project, and database first.");
        return;
    }
    const FirestoreQuery query = savedQuery.query;
    // Opening the collection asks the document table for its first page; the
    // run begun right after makes that page stale, whenever it comes.
    if (selectedCollection_ != query.collectionID) openCollectionPath(query.collectionID);
    beginQuery(query);
}

QCoro::Task<> WorkspaceStore::removeSavedQuery(SavedQuery savedQuery) {
    auto self = shared_from_this();
    try {
        auto records = co_await onWorker([store = services_.savedQueryStore, id = savedQuery.id](std::stop_token) {
            // A query no longer in the file is simply not there to remove.
            store->remove(id);
            return store->records();
        });
        setSavedQueries(std::move(records));
        setSavedQueriesError(std::nullopt);
    } catch (...) {
        setQueryStatus(failedActionSentence("Could not remove query: ", std::current_exception()));
    }
}

}  // namespace tamrel::app
