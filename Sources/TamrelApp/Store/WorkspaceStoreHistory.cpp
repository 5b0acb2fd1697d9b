// The local operation history behind the history window, and the safe revert
// of a recorded write: staged like any other change, and checked against the
// live document right before it is written.

#include "Store/WorkspaceStore.h"

namespace tamrel::app {

namespace {

std::string revertStoppedSentence(WorkspaceStore::HistoryRevertError::Case c, const std::string& path) {
    using Case = WorkspaceStore::HistoryRevertError::Case;
    switch (c) {
        case Case::documentChanged:
            return "Revert stopped: " + path +
                   " changed after this history entry. Reload it and review the newer data instead of overwriting it.";
        case Case::documentNoLongerExists: return "Revert stopped: " + path + " no longer exists.";
        case Case::documentWasRecreated:
            return "Revert stopped: " + path +
                   " exists again, so restoring the deleted snapshot would overwrite newer data.";
        case Case::missingRemoteVersion:
            return "Revert stopped: Firestore did not return a version for " + path +
                   ", so Tamrel cannot apply an atomic safety check.";
    }
    return "Revert stopped: " + path;
}

// Reads the live document; nothing when Firestore answers that it does not
// exist (a 404 for the document). Every other failure passes unchanged.
std::optional<FirestoreDocument> readLiveDocument(const std::shared_ptr<FirestoreClient>& client,
                                                  const std::string& projectID, const std::string& databaseID,
                                                  const std::string& path, std::stop_token stop) {
    try {
        return client->getDocument(projectID, databaseID, path, stop);
    } catch (const FirestoreClientError& error) {
        if (error.kind() == FirestoreClientError::Case::http && error.status() == 404) return std::nullopt;
        throw;
    }
}

// The refusal behind a failure of a local store, if any.
filestore::Refusal refusalOf(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const filestore::StoreError& failure) {
        return failure.refusal();
    } catch (...) {
    }
    return {};
}

// Throws unless the live document is still the one a revert expects.
// Update times are compared to the microsecond Firestore keeps; a recorded
// document without one is compared by its fields alone.
void checkStillExpected(const FirestoreDocument& expected, const std::optional<FirestoreDocument>& live) {
    const std::string path = expected.documentPath();
    using Case = WorkspaceStore::HistoryRevertError::Case;
    if (!live) throw WorkspaceStore::HistoryRevertError(Case::documentNoLongerExists, path);
    if (live->fields != expected.fields || (expected.updateTime && expected.updateTime != live->updateTime)) {
        throw WorkspaceStore::HistoryRevertError(Case::documentChanged, path);
    }
}

}  // namespace

WorkspaceStore::HistoryRevertError::HistoryRevertError(Case c, std::string path)
    : TamrelError(revertStoppedSentence(c, path)), case_(c), path_(std::move(path)) {}

// --- The history window --------------------------------------------------------------

void WorkspaceStore::openHistory() {
    setHistoryActionMessage(std::nullopt);
    setHistoryClearError(std::nullopt);
    setIsHistoryPresented(true);
    auto self = shared_from_this();
    WorkerPool::shared().postToMainThread([self] { self->reloadHistory(); });
}

QCoro::Task<> WorkspaceStore::reloadHistory(std::stop_token stop) {
    auto self = shared_from_this();
    try {
        auto entries =
            co_await onWorker([history = services_.historyStore](std::stop_token) { return history->entries(); }, stop);
        setHistoryEntries(std::move(entries));
        setHistoryLoadError(std::nullopt);
        setHistoryClearError(std::nullopt);
        setHistoryFileIsFolder(false);
    } catch (...) {
        // The list shown stays. The history window says why, and what
        // clearing does: it deletes the file, but never a folder.
        const auto error = std::current_exception();
        const bool folder = refusalOf(error).fileIsFolder;
        setQueryStatus("Could not load local history");
        setHistoryFileIsFolder(folder);
        setHistoryLoadError(folder ? failedActionSentence("Could not load local history: ", error) +
                                         " Tamrel deletes no folder, so clearing the history cannot remove it, and "
                                         "no history is kept while it is there: move or remove it yourself."
                                   : unreadableStoreSentence("Could not load local history: ", error,
                                                             "clearing the history deletes it."));
    }
}

QCoro::Task<> WorkspaceStore::clearHistory(std::stop_token stop) {
    auto self = shared_from_this();
    try {
        co_await onWorker([history = services_.historyStore](std::stop_token) { history->removeAll(); }, stop);
        setHistoryEntries({});
        setHistoryLoadError(std::nullopt);
        setHistoryClearError(std::nullopt);
        setHistoryFileIsFolder(false);
    } catch (...) {
        // The list stays; the history window says why.
        const auto error = std::current_exception();
        const auto refusal = refusalOf(error);
        setQueryStatus("Could not clear local history");
        if (refusal.fileIsFolder) setHistoryFileIsFolder(true);
        setHistoryClearError("Could not clear local history: " +
                             (refusal ? refusal.sentence : localizedDescription(error)));
    }
}

// --- Recording ---------------------------------------------------------------------------

void WorkspaceStore::prepareHistory() {
    // Best effort: a history that does not read says so when it is saved.
    WorkerPool::shared().dispatch(
        [history = services_.historyStore] {
            try {
                history->prepare();
            } catch (...) {
            }
        },
        [] {});
}

std::uint64_t WorkspaceStore::record(const StagedChange& change, OperationOutcome outcome, const WriteTarget& target,
                                     const std::optional<FirestoreDocument>& written) {
    OperationHistoryEntry entry;
    entry.id = Uuid::random();
    entry.accountID = target.accountID;
    entry.projectID = target.projectID;
    entry.databaseID = target.databaseID;
    entry.path = change.before  ? change.before->documentPath()
                 : change.after ? change.after->documentPath()
                                : change.path;
    entry.operation = change.operation;
    entry.before = change.before;
    // The document as Firestore stored it, with the update time a later
    // revert must find unchanged; the staged document never had that time.
    const bool keepsWritten =
        outcome.isSucceeded() && written.has_value() && change.operation != ChangeOperation::delete_;
    entry.after = keepsWritten ? written : change.after;
    entry.timestamp = services_.clock();
    entry.outcome = std::move(outcome);
    // Taken at once, saved by the history store's own thread.
    return services_.historyStore->add(std::move(entry));
}

QCoro::Task<std::optional<std::string>> WorkspaceStore::settleHistory(std::vector<std::uint64_t> applied,
                                                                      std::stop_token stop) {
    auto self = shared_from_this();
    if (applied.empty()) co_return std::nullopt;
    std::exception_ptr failure;
    try {
        co_await onWorker([history = services_.historyStore](std::stop_token) { history->flush(); }, stop);
    } catch (...) {
        failure = std::current_exception();
    }
    const auto unsaved = services_.historyStore->unsaved(applied);
    if (unsaved == 0) co_return std::nullopt;
    const auto refusal = failure ? refusalOf(failure) : filestore::Refusal{};
    const std::string reason = refusal ? refusal.sentence
                               : failure ? localizedDescription(failure)
                                         : std::string(OperationHistorySentences::writeFailed);
    co_return (unsaved == 1 ? std::string("1 applied change") : std::to_string(unsaved) + " applied changes") +
        " could not be recorded in the local history: " + reason;
}

// --- Safe revert -------------------------------------------------------------------------

bool WorkspaceStore::stageRevert(const OperationHistoryEntry& entry) {
    StagedChange revert;
    try {
        revert =
            HistoryRevertPlanner::stagedChange(entry, selectedAccountID_, projectID_, databaseID_, services_.clock);
    } catch (const HistoryRevertPlanError& refusal) {
        setHistoryActionMessage(std::string(refusal.what()));
        return false;
    }
    if (!prepareToStageChange()) return false;

    // Only an earlier revert of the same document has this path; edits of the
    // loaded document are keyed by its full name and stay.
    auto changes = stagedChanges_;
    std::erase_if(changes, [&](const StagedChange& change) { return change.path == revert.path; });
    changes.push_back(std::move(revert));
    setStagedChanges(std::move(changes));

    setHistoryActionMessage(
        "Safe revert is pending. Review its exact before/after diff before applying. Tamrel will verify that the "
        "remote document has not changed first.");
    setQueryStatus("History revert pending for " + entry.path);
    return true;
}

QCoro::Task<std::optional<Instant>> WorkspaceStore::verifyRevertPrecondition(StagedChange change, WriteTarget target,
                                                                             std::stop_token stop) {
    auto self = shared_from_this();
    auto read = [client = target.client, projectID = target.projectID,
                 databaseID = target.databaseID](std::string path) {
        return [client, projectID, databaseID, path = std::move(path)](std::stop_token stop) {
            return readLiveDocument(client, projectID, databaseID, path, stop);
        };
    };

    if (change.requiresMissingCurrentDocument.value_or(false)) {
        // A deleted document is restored only while nothing stands at its path.
        if (co_await onNetwork(read(change.path), stop)) {
            throw HistoryRevertError(HistoryRevertError::Case::documentWasRecreated, change.path);
        }
        co_return std::nullopt;
    }
    if (!change.expectedCurrentDocument) co_return std::nullopt;

    const FirestoreDocument expected = *change.expectedCurrentDocument;
    const std::string path = expected.documentPath();
    const auto live = co_await onNetwork(read(path), stop);
    checkStillExpected(expected, live);
    if (!live->updateTime) throw HistoryRevertError(HistoryRevertError::Case::missingRemoteVersion, path);
    co_return live->updateTime;
}

void WorkspaceStore::verifyDemoRevertPrecondition(const StagedChange& change) const {
    if (change.requiresMissingCurrentDocument.value_or(false)) {
        if (demoDocument(change.path)) {
            throw HistoryRevertError(HistoryRevertError::Case::documentWasRecreated, change.path);
        }
        return;
    }
    // The demo's documents carry no versions: nothing more to check.
    if (change.expectedCurrentDocument) {
        checkStillExpected(*change.expectedCurrentDocument,
                           demoDocument(change.expectedCurrentDocument->documentPath()));
    }
}

}  // namespace tamrel::app
