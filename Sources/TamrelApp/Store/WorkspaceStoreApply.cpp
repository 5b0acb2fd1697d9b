// Applying staged changes under write protection: the production grant, the
// checks and the confirmation before a run, and the run itself, which writes
// the changes one at a time and patches the loaded documents.
//
// A run fixes its workspace (client, account, project, database, mode) when
// it starts and writes nowhere else: once the store shows another workspace
// the run stops, and what it did not write stays staged. The list may change
// while a run waits for Firestore; the run writes only changes that are still
// staged when their turn comes and, at its end, removes only those it wrote;
// a change staged meanwhile for a document the run wrote moves onto the
// version written.
//
// A write is sent once. When its reply is lost, the run reads the document
// to learn whether Firestore applied it, instead of guessing. Only a write
// that the read shows was not applied, and that cannot be applied twice, is
// sent again, once. When Firestore cannot be reached (a write that was never
// sent, or a lost reply whose read failed too), the run stops: the changes
// after it would each wait out the same time-outs, and they stay staged
// unsent; nor does it list the inspected document's subcollections then.

#include "Store/WorkspaceStore.h"

#include <algorithm>
#include <chrono>
#include <coroutine>
#include <functional>
#include <map>
#include <set>

namespace tamrel::app {

namespace {

const char* const kWritesLocked = "Writes are locked";
const char* const kOtherContextAtRequest =
    "Pending changes belong to another project context. Switch back or discard them before applying.";
const char* const kOtherContextAtRun = "Pending changes were not applied because their project context is not active.";

// The non-empty segments of a slash-separated path.
std::vector<std::string> pathSegments(std::string_view path) {
    std::vector<std::string> segments;
    std::size_t start = 0;
    while (start <= path.size()) {
        auto end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        if (end > start) segments.emplace_back(path.substr(start, end - start));
        start = end + 1;
    }
    return segments;
}

std::string joined(std::vector<std::string>::const_iterator first, std::vector<std::string>::const_iterator last) {
    std::string path;
    for (auto segment = first; segment != last; ++segment) {
        if (!path.empty()) path += '/';
        path += *segment;
    }
    return path;
}

// A revert carries the remote state it expects; only reverts do.
bool carriesRevertCondition(const StagedChange& change) {
    return change.expectedCurrentDocument.has_value() || change.requiresMissingCurrentDocument.value_or(false);
}

// A change staged while a run wrote its document (during that write, or
// later while the run went on) was measured against the version the run
// replaced, and Firestore would refuse it for good. It moves onto the version
// Firestore returned: that becomes its `before`, so its precondition and the
// review's differences are those of the stored document. An update that now
// leaves the document as it is goes. `written` holds the documents the run
// wrote, by document path; `batch` the IDs of the changes the run took.
void moveOntoWrittenVersions(std::vector<StagedChange>& changes,
                             const std::map<std::string, FirestoreDocument>& written, const std::set<Uuid>& batch) {
    std::vector<StagedChange> moved;
    moved.reserve(changes.size());
    for (auto& change : changes) {
        const bool stagedDuringRun = !batch.contains(change.id);
        const bool editOrDelete =
            change.operation == ChangeOperation::update || change.operation == ChangeOperation::delete_;
        auto version = written.find(documentPathOf(change.path));
        if (!stagedDuringRun || !editOrDelete || carriesRevertCondition(change) || version == written.end()) {
            moved.push_back(std::move(change));
            continue;
        }
        const FirestoreDocument& stored = version->second;
        change.before = stored;
        if (change.after) {
            change.after->createTime = stored.createTime;
            change.after->updateTime = stored.updateTime;
            if (change.after->fields == stored.fields) continue;
        }
        moved.push_back(std::move(change));
    }
    changes = std::move(moved);
}

// One write of a run, on a worker: the document as written, none after a
// delete.
using Write = std::function<std::optional<FirestoreDocument>(const FirestoreClient&, std::stop_token)>;

// What a write makes of the document at `path`, and what stood there
// before: enough to tell from one read of the document whether a write whose
// reply was lost was applied.
struct WriteShape {
    std::string path;
    // The fields once written; none after a delete.
    std::optional<FieldMap> fieldsWritten;
    // A create names its document ID, so Firestore refuses it where a
    // document stands, the one a first sending made included.
    bool creates = false;
    // The update time an update or delete is written over, if it carries it.
    std::optional<Instant> precondition;
    // Without a precondition: the fields the document held when the change
    // was staged, if known.
    std::optional<FieldMap> fieldsBefore;

    // Whether a second sending is applied at most once: a create (refused
    // on the document a first one made) or a write over a stated version
    // (refused once the document has another).
    bool appliesAtMostOnce() const { return creates || precondition.has_value(); }
};

// What the read of the document after a lost reply shows.
enum class StoredState {
    // What the write would have made: it was applied.
    written,
    // The document as it stood before: the write was not applied.
    asBefore,
    // Another version, or one the run cannot place: the write may or may
    // not have been applied before another writer's.
    other,
};

StoredState storedState(const WriteShape& shape, const std::optional<FirestoreDocument>& stored) {
    const bool written = shape.fieldsWritten ? stored && stored->fields == *shape.fieldsWritten : !stored;
    if (written) return StoredState::written;
    if (shape.creates) return stored ? StoredState::other : StoredState::asBefore;
    if (!stored) return StoredState::other;
    // The version written over, or without one the fields staged over.
    const bool asBefore = shape.precondition ? stored->updateTime == shape.precondition
                                             : shape.fieldsBefore && stored->fields == *shape.fieldsBefore;
    return asBefore ? StoredState::asBefore : StoredState::other;
}

// Sends the write. When its reply is lost on the way back (the request may
// have reached Firestore and no complete reply came, or a success reply did
// not read), the write may have been applied: one read of the document tells
// what became of it.
// - Firestore holds what the write would have made: it counts as applied,
//   and the stored document is the result.
// - The document is as it stood before and the connection closed before a
//   complete reply: the write was not applied. It is sent once more where
//   that applies it at most once (appliesAtMostOnce); the connection it was
//   lost on is gone, so it goes on another. Otherwise it fails as not
//   applied (writeNotApplied), as it does when the second sending is lost
//   too.
// - The document is as before although a success reply came (one that did
//   not read): that failure stands.
// - The document is as before after a time-out: the request may still be
//   on its way to being applied, so the outcome is unknown, though
//   Firestore answered (writeOutcomeUnknown, the document read). So is it
//   with another version.
// When that read fails, the outcome is unknown (writeOutcomeUnknown).
std::optional<FirestoreDocument> writeOnce(const FirestoreClient& client, const std::string& projectID,
                                           const std::string& databaseID, const WriteShape& shape, const Write& write,
                                           std::stop_token stop) {
    for (int sending = 1;; ++sending) {
        std::exception_ptr lostReply;
        bool connectionClosed = false;
        bool replyUnread = false;
        try {
            return write(client, stop);
        } catch (const FirestoreClientError& error) {
            if (!error.leavesWriteOutcomeUnknown()) throw;
            connectionClosed = error.kind() == FirestoreClientError::Case::transport && error.connectionWasLost();
            replyUnread = error.kind() == FirestoreClientError::Case::decoding;
            lostReply = std::current_exception();
        }
        std::optional<FirestoreDocument> stored;
        try {
            stored = client.getDocument(projectID, databaseID, shape.path, stop);
        } catch (const FirestoreClientError& error) {
            if (error.kind() != FirestoreClientError::Case::http || error.status() != 404) {
                throw FirestoreClientError::writeOutcomeUnknown(shape.path);
            }
        } catch (...) {
            throw FirestoreClientError::writeOutcomeUnknown(shape.path);
        }
        switch (storedState(shape, stored)) {
            case StoredState::written: return stored;
            case StoredState::other: throw FirestoreClientError::writeOutcomeUnknown(shape.path, true);
            case StoredState::asBefore:
                if (replyUnread) std::rethrow_exception(lostReply);
                if (!connectionClosed) throw FirestoreClientError::writeOutcomeUnknown(shape.path, true);
                if (sending == 1 && shape.appliesAtMostOnce()) continue;
                throw FirestoreClientError::writeNotApplied(shape.path);
        }
    }
}

// Resumes the run in a later turn of the event loop, so the window answers
// between changes that need no wait of their own (the demo's).
struct NextTurn {
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> run) const {
        WorkerPool::shared().postToMainThread([run] { run.resume(); });
    }
    void await_resume() const noexcept {}
};

// The most a run works on the GUI thread before it lets the window answer.
constexpr auto kRunStretch = std::chrono::milliseconds(10);

std::string appliedCount(std::size_t count) {
    return "Applied " + std::to_string(count) + " change" + (count == 1 ? "" : "s");
}

// `sentence`, then `next` as a sentence of its own.
std::string sentenceThen(std::string sentence, const std::string& next) {
    if (!sentence.empty() && sentence.back() != '.') sentence += '.';
    return sentence + " " + next;
}

std::string runCounts(std::size_t applied, std::size_t failed) {
    return std::to_string(applied) + " applied, " + std::to_string(failed) + " failed";
}

// Whether a change failed because Firestore cannot be reached: its write
// was never sent (no connection stood), or its reply was lost and the read
// that was to tell its outcome failed too.
bool firestoreUnreachable(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const FirestoreClientError& failure) {
        using Case = FirestoreClientError::Case;
        return (failure.kind() == Case::writeOutcomeUnknown && !failure.documentWasRead()) ||
               (failure.kind() == Case::transport && !failure.requestMayHaveArrived());
    } catch (...) {
        return false;
    }
}

}  // namespace

// --- Write protection ------------------------------------------------------------

void WorkspaceStore::reviewStagedChanges() {
    if (stagedChanges_.empty()) return;
    prepareHistory();
    setIsChangeReviewPresented(true);
}

void WorkspaceStore::enableProductionWrites() {
    auto policy = protection_;
    policy.enableTemporaryWrites(services_.clock(), EnvironmentProtectionPolicy::temporaryWriteDuration);
    setProtection(std::move(policy));
    setQueryStatus("Production writes enabled for 15 minutes");
}

void WorkspaceStore::enableWritesAndBeginCreatingDocument() {
    enableProductionWrites();
    beginCreatingDocument();
}

WriteRisk WorkspaceStore::writeRisk(const std::vector<StagedChange>& changes) {
    if (changes.size() >= 2) return WriteRisk::bulk;
    if (changes.size() == 1 && changes.front().operation == ChangeOperation::delete_) return WriteRisk::destructive;
    return WriteRisk::ordinary;
}

void WorkspaceStore::requestApplyStagedChanges() {
    if (!protection_.canWrite(services_.clock())) {
        setQueryStatus(kWritesLocked);
        return;
    }
    if (stagedChanges_.empty()) return;
    if (!stagedChangesBelongToCurrentContext() || !isProjectContextResolved()) {
        setQueryStatus(kOtherContextAtRequest);
        return;
    }
    prepareHistory();
    if (protection_.requiresConfirmation(writeRisk(stagedChanges_))) {
        // The dialog's confirmation starts the run.
        setIsApplyConfirmationPresented(true);
        return;
    }
    auto self = shared_from_this();
    WorkerPool::shared().postToMainThread([self] { self->applyStagedChanges(); });
}

// --- The run -------------------------------------------------------------------------

WorkspaceStore::WriteTarget WorkspaceStore::currentWriteTarget() const {
    WriteTarget target;
    target.mode = workspaceMode_;
    if (workspaceMode_ != WorkspaceMode::demo) target.client = firestoreClient_;
    target.accountID = selectedAccountID_;
    target.projectID = projectID_;
    target.databaseID = databaseID_;
    target.context = currentWorkspaceContext();
    return target;
}

bool WorkspaceStore::isCurrentWriteTarget(const WriteTarget& target) const {
    return workspaceMode_ == target.mode && selectedAccountID_ == target.accountID && projectID_ == target.projectID &&
           databaseID_ == target.databaseID && currentWorkspaceContext() == target.context;
}

QCoro::Task<> WorkspaceStore::applyStagedChanges(std::stop_token stop) {
    auto self = shared_from_this();
    // The lock is read again here: time has passed since the request.
    if (!protection_.canWrite(services_.clock())) {
        setQueryStatus(kWritesLocked);
        co_return;
    }
    if (isApplyingChanges_ || stagedChanges_.empty()) co_return;
    const WriteTarget target = currentWriteTarget();
    // Outside the demo a change counts as applied only once Firestore has it,
    // so there is nothing to apply without the project's client.
    if (!stagedChangesBelongToCurrentContext() || !isProjectContextResolved() ||
        (target.mode != WorkspaceMode::demo && !target.client)) {
        setQueryStatus(kOtherContextAtRun);
        co_return;
    }

    setIsApplyingChanges(true);
    const std::vector<StagedChange> batch = stagedChanges_;
    std::set<Uuid> batchIDs;
    for (const auto& change : batch) batchIDs.insert(change.id);
    std::set<Uuid> written;
    // The documents as this run left them, by document path; none after a delete.
    std::map<std::string, FirestoreDocument> writtenVersions;
    std::size_t applied = 0;
    std::size_t failed = 0;
    std::string firstFailure;
    bool stopped = false;
    // When Firestore could not be reached: the failure's sentence, and the
    // changes of the batch still staged that the run did not send.
    std::string unreachable;
    std::size_t notSent = 0;

    // The history entries of the changes applied, by their numbers in the
    // history store: the store saves them behind the run, and the run tells
    // at its end those that did not reach the file.
    std::vector<std::uint64_t> recordedApplied;
    auto isStaged = [this](const StagedChange& change) {
        return std::any_of(stagedChanges_.begin(), stagedChanges_.end(),
                           [&](const StagedChange& staged) { return staged.id == change.id; });
    };
    // The loaded rows as the run patches them, shown whenever the window may
    // look: before the run waits (for Firestore, or for a turn of the event
    // loop in the demo) and at its end.
    PatchedRows patched;
    auto stretchStart = std::chrono::steady_clock::now();
    for (auto next = batch.begin(); next != batch.end(); ++next) {
        if (std::chrono::steady_clock::now() - stretchStart >= kRunStretch) {
            showPatchedRows(patched);
            co_await NextTurn{};
            stretchStart = std::chrono::steady_clock::now();
        }
        const StagedChange& change = *next;
        if (!isStaged(change)) continue;
        if (target.client) showPatchedRows(patched);
        if (!isCurrentWriteTarget(target)) {
            stopped = true;
            break;
        }

        std::optional<FirestoreDocument> result;
        std::exception_ptr error;
        try {
            result = co_await apply(change, target, stop);
        } catch (...) {
            error = std::current_exception();
        }

        if (!error) {
            written.insert(change.id);
            ++applied;
            if (result) {
                writtenVersions.insert_or_assign(result->documentPath(), *result);
            } else if (change.operation == ChangeOperation::delete_) {
                writtenVersions.erase(documentPathOf(change.before ? change.before->name : change.path));
            }
            // Rows of another workspace are not this write's to patch.
            if (isCurrentWriteTarget(target)) {
                // The demo keeps what was applied for as long as it runs.
                if (target.mode == WorkspaceMode::demo) applyToDemoDocuments(change, result);
                updateLocalDocuments(change, result, patched);
            }
            recordedApplied.push_back(record(change, OperationOutcome::succeeded(), target, result));
        } else {
            ++failed;
            const std::string sentence = localizedDescription(error);
            record(change, OperationOutcome::failed(sentence), target, std::nullopt);
            if (failed == 1) firstFailure = sentence;
            setQueryStatus(runCounts(applied, failed) + ": " + sentence);
            if (firestoreUnreachable(error)) {
                unreachable = sentence;
                notSent = static_cast<std::size_t>(std::count_if(next + 1, batch.end(), isStaged));
                break;
            }
        }
    }

    showPatchedRows(patched);
    // Every entry of the run is in the file before the run tells its outcome.
    const auto unrecorded = co_await settleHistory(std::move(recordedApplied), stop);
    // The document the run left inspected is listed once, now; not over a
    // link the run found dead, where the listing would only wait out its
    // time-outs.
    if (subcollectionsOwedByRun_) {
        subcollectionsOwedByRun_ = false;
        if (const auto inspected = selectedDocument();
            inspected && isCurrentWriteTarget(target) && unreachable.empty()) {
            listSubcollectionsOf(*inspected);
        }
    }

    // What was written leaves the list; failed changes, changes the run did
    // not reach and changes staged meanwhile stay, in their order.
    auto remaining = stagedChanges_;
    std::erase_if(remaining, [&](const StagedChange& change) { return written.contains(change.id); });
    moveOntoWrittenVersions(remaining, writtenVersions, batchIDs);
    setStagedChanges(std::move(remaining));

    // Staging or discarding during the run may have written the status
    // since; the run ends on its own outcome, with its final counts.
    if (stopped) {
        setQueryStatus("Applying stopped because the workspace changed: " + runCounts(applied, failed));
    } else if (notSent > 0) {
        setQueryStatus(runCounts(applied, failed) + ", " + std::to_string(notSent) + " not sent: " + unreachable);
    } else if (failed == 0) {
        setQueryStatus(appliedCount(applied));
    } else {
        setQueryStatus(runCounts(applied, failed) + ": " + firstFailure);
    }
    if (unrecorded) setQueryStatus(sentenceThen(queryStatus(), *unrecorded));
    setHistoryRecordError(unrecorded);
    if (stagedChanges_.empty()) {
        setStagedChangeContext(std::nullopt);
        setIsChangeReviewPresented(false);
    }
    setIsApplyingChanges(false);
}

QCoro::Task<std::optional<FirestoreDocument>> WorkspaceStore::apply(StagedChange change, WriteTarget target,
                                                                    std::stop_token stop) {
    auto self = shared_from_this();
    // A create needs a collection and a document ID, in the demo as well.
    if (change.operation == ChangeOperation::create && change.after &&
        pathSegments(change.after->documentPath()).size() < 2) {
        throw FirestoreClientError::http(400, std::string(FirestoreImport::invalidNewDocumentPath));
    }
    if (!target.client) {
        // The demo's documents stand in for Firestore's: a change is checked
        // against them as Firestore checks its precondition.
        if (target.mode == WorkspaceMode::demo) verifyDemoPrecondition(change);
        co_return change.after;
    }

    std::optional<Instant> precondition = co_await verifyRevertPrecondition(change, target, stop);
    if (!carriesRevertCondition(change) && change.operation != ChangeOperation::create && change.before) {
        // An ordinary update or delete is written only over the version it
        // was staged against: a document changed remotely since then makes
        // Firestore refuse the write instead of losing the other change.
        precondition = change.before->updateTime;
    }

    // The call that writes the change, and what it makes of its document.
    Write write;
    WriteShape shape;
    shape.precondition = precondition;
    if (!precondition && change.before) shape.fieldsBefore = change.before->fields;
    switch (change.operation) {
        case ChangeOperation::create: {
            if (!change.after) co_return std::nullopt;
            const auto segments = pathSegments(change.after->documentPath());
            shape.path = joined(segments.begin(), segments.end());
            shape.fieldsWritten = change.after->fields;
            shape.creates = true;
            write = [projectID = target.projectID, databaseID = target.databaseID,
                     collectionPath = joined(segments.begin(), segments.end() - 1), documentID = segments.back(),
                     fields = change.after->fields](const FirestoreClient& client, std::stop_token stop) {
                return std::optional<FirestoreDocument>(
                    client.createDocument(projectID, databaseID, collectionPath, documentID, fields, stop));
            };
            break;
        }
        case ChangeOperation::update: {
            if (!change.after) co_return std::nullopt;
            shape.path = change.after->documentPath();
            shape.fieldsWritten = change.after->fields;
            write = [projectID = target.projectID, databaseID = target.databaseID, path = shape.path,
                     fields = change.after->fields, precondition](const FirestoreClient& client, std::stop_token stop) {
                return std::optional<FirestoreDocument>(
                    client.updateDocument(projectID, databaseID, path, fields, precondition, stop));
            };
            break;
        }
        case ChangeOperation::delete_: {
            shape.path = change.before ? change.before->documentPath() : change.path;
            write = [projectID = target.projectID, databaseID = target.databaseID, path = shape.path, precondition](
                        const FirestoreClient& client, std::stop_token stop) {
                client.deleteDocument(projectID, databaseID, path, precondition, stop);
                return std::optional<FirestoreDocument>();
            };
            break;
        }
    }
    if (!write) co_return std::nullopt;
    co_return co_await onNetwork(
        [client = target.client, projectID = target.projectID, databaseID = target.databaseID, shape = std::move(shape),
         write = std::move(write)](std::stop_token stop) {
            return writeOnce(*client, projectID, databaseID, shape, write, stop);
        },
        stop);
}

// --- The loaded documents after a write --------------------------------------------------

std::vector<FirestoreDocument>& WorkspaceStore::rowsToPatch(PatchedRows& patched) const {
    if (!patched.rows) {
        // Room for one more: a create appends without moving the rows again.
        patched.rows.emplace();
        patched.rows->reserve(documents().size() + 1);
        patched.rows->insert(patched.rows->end(), documents().begin(), documents().end());
    }
    return *patched.rows;
}

void WorkspaceStore::showPatchedRows(PatchedRows& patched) {
    if (patched.rows) {
        setDocuments(std::move(*patched.rows));
        patched.rows.reset();
    }
    if (patched.inspected) {
        inspectWrittenDocument(*patched.inspected);
        patched.inspected.reset();
    }
}

void WorkspaceStore::updateLocalDocuments(const StagedChange& change, const std::optional<FirestoreDocument>& result,
                                          PatchedRows& patched) {
    switch (change.operation) {
        case ChangeOperation::create: {
            if (!result) return;
            const auto segments = pathSegments(documentPathOf(change.path));
            bool shown = !selectedCollection_.has_value();
            if (!segments.empty()) {
                const std::string& root = segments.front();
                if (std::find(collections_.begin(), collections_.end(), root) == collections_.end()) {
                    auto collections = collections_;
                    collections.push_back(root);
                    std::sort(collections.begin(), collections.end());
                    setCollections(std::move(collections));
                }
                if (!selectedCollection_) setSelectedCollection(root);
                // The document joins the rows of the collection it is in: its
                // root collection, or the subcollection it was created in.
                const std::string collection =
                    segments.size() >= 2 ? joined(segments.begin(), segments.end() - 1) : root;
                shown = selectedCollection_ == collection;
            }
            if (!shown) return;
            rowsToPatch(patched).push_back(*result);
            patched.inspected = result;
            return;
        }
        case ChangeOperation::update: {
            if (!result) return;
            const auto& shownRows = patched.rows ? *patched.rows : documents();
            const auto loaded = std::find_if(shownRows.begin(), shownRows.end(), [&](const FirestoreDocument& document) {
                return change.isAbout(document);
            });
            if (loaded == shownRows.end()) return;
            const auto index = static_cast<std::size_t>(loaded - shownRows.begin());
            rowsToPatch(patched)[index] = *result;
            patched.inspected = result;
            return;
        }
        case ChangeOperation::delete_: {
            auto& rows = rowsToPatch(patched);
            std::erase_if(rows, [&](const FirestoreDocument& document) { return change.isAbout(document); });
            patched.inspected = rows.empty() ? std::nullopt : std::optional<FirestoreDocument>(rows.front());
            return;
        }
    }
}

void WorkspaceStore::inspectWrittenDocument(const std::optional<FirestoreDocument>& document) {
    if (isFieldEditorPresented_ && editingFieldDocumentName_ &&
        (!document || document->name != *editingFieldDocumentName_)) {
        const auto& rows = documents();
        const bool editedIsLoaded = std::any_of(rows.begin(), rows.end(), [&](const FirestoreDocument& row) {
            return row.name == *editingFieldDocumentName_;
        });
        if (editedIsLoaded) return;
    }
    inspect(document, document ? std::set<std::string>{document->id()} : std::set<std::string>{});
    subcollectionsOwedByRun_ = document.has_value();
}

}  // namespace tamrel::app
