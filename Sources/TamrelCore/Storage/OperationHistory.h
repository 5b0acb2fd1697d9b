#pragma once

// The local record of every write applied to Firestore, and the planning of a
// safe revert from one recorded write.

#include "Values/Errors.h"
#include "Storage/JSONFileStore.h"
#include "Values/Models.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tamrel {

// Whether a recorded write went through, or the message of the error that
// stopped it.
class OperationOutcome {
public:
    enum class Case { succeeded, failed };

    OperationOutcome() = default;  // succeeded
    static OperationOutcome succeeded() { return OperationOutcome(Case::succeeded, {}); }
    static OperationOutcome failed(std::string message) { return OperationOutcome(Case::failed, std::move(message)); }

    Case kind() const { return case_; }
    bool isSucceeded() const { return case_ == Case::succeeded; }
    // The failure's message; empty for a success.
    const std::string& message() const { return message_; }

    friend bool operator==(const OperationOutcome&, const OperationOutcome&) = default;

    // {"succeeded": {}} or {"failed": {"message": "..."}}. Reading needs
    // exactly one of the two members.
    nlohmann::json toJSON() const;
    void writeJSON(json::Writer& out) const;  // the text of toJSON()
    static OperationOutcome fromJSON(const json::Node& node);

private:
    OperationOutcome(Case c, std::string message) : case_(c), message_(std::move(message)) {}
    Case case_ = Case::succeeded;
    std::string message_;
};

// One applied or failed write, with full snapshots of the document around it.
struct OperationHistoryEntry {
    Uuid id;
    // The account selected when the write ran; absent when none was.
    std::optional<Uuid> accountID;
    std::string projectID;
    std::string databaseID;
    // The document path below "/documents/".
    std::string path;
    ChangeOperation operation = ChangeOperation::create;
    std::optional<FirestoreDocument> before;
    std::optional<FirestoreDocument> after;
    Instant timestamp;
    OperationOutcome outcome;

    friend bool operator==(const OperationHistoryEntry&, const OperationHistoryEntry&) = default;

    // "accountID", "before" and "after" only when present; every instant with
    // its fraction of a second, so a snapshot's update time survives exactly.
    nlohmann::json toJSON() const;
    // The text of toJSON(), written straight into `out`: the history file is
    // large, and building its JSON tree first costs many times more.
    void writeJSON(json::Writer& out) const;
    static OperationHistoryEntry fromJSON(const json::Node& node);
};

// Carries no description: the history's errors are told by their case alone.
struct OperationHistorySentences {
    static constexpr const char* readFailed = "Tamrel could not read local operation history.";
    static constexpr const char* writeFailed = "Tamrel could not save local operation history.";
    static constexpr bool keepsDescription = false;
};
using OperationHistoryError = filestore::StoreFileError<OperationHistorySentences>;

// The history file: a JSON array of entries, newest first, at most
// `maximumEntries()` long and at most `maximumSize()` bytes. A missing file
// is an empty history; a file that does not decode, or is larger, fails every
// read, and so every save, until `removeAll()` deletes it.
//
// All stores of one process on one file (by canonical path) share what they
// add and one copy of the file's text, so adding an entry costs the entry,
// not the history: an entry goes into the shared list at once, and a thread
// of the store saves the list in batches, each entry within `saveDelay` of
// its adding unless the saving before it is still under way, so within a
// quarter of a second where the file is written in a tenth. The first save
// of a process reads the file, which for a full history takes longer: the
// application has the store `prepare()` before a run. The copy is checked
// against the file before every save: a file changed on disk since
// (replaced, deleted) is read again first, so a save never writes over what
// another program put there with what it no longer holds. Saves and reads
// of one file run one at a time across the process.
class OperationHistoryStore {
public:
    static constexpr std::int64_t applicationMaximumEntries = 2000;
    // Two thousand entries of documents of tens of kilobytes, each before
    // and after a write; a history of larger documents keeps fewer entries.
    static constexpr std::size_t applicationMaximumSize = std::size_t(256) << 20;
    // How long an added entry waits for others to be saved with.
    static constexpr std::chrono::milliseconds saveDelay{50};

    // A limit below 1 counts as 1. Touches no file.
    OperationHistoryStore(std::filesystem::path filePath, std::int64_t maximumEntries,
                          std::size_t maximumSize = applicationMaximumSize);

    // "history.json" in the application's data folder, keeping 2000 entries
    // in at most 256 MB.
    static OperationHistoryStore applicationSupport();

    const std::filesystem::path& filePath() const { return file_.file(); }
    std::int64_t maximumEntries() const { return maximumEntries_; }
    std::size_t maximumSize() const { return file_.maximumSize(); }

    // The entries in the file (newest first, as recorded), once what was
    // added before has been saved where it can be. Fails with readFailed.
    std::vector<OperationHistoryEntry> entries() const;

    // Puts the entry first and drops the oldest beyond the limits: the
    // number of entries, then the size of the file; on disk when it returns.
    // Fails with readFailed (the file stays as it was) or writeFailed (also
    // when the entry alone is larger than the file may be); the entry is not
    // kept then.
    void record(const OperationHistoryEntry& entry) const;

    // Puts the entry first in the history without waiting for the file, and
    // returns its number: entries are numbered from 1 in the order they are
    // added to the file's stores. The store saves it soon (see above); a
    // save that fails keeps it for the next, and `flush()` says why.
    std::uint64_t add(OperationHistoryEntry entry) const;

    // Reads the file into the copy the stores share, unless it is there and
    // the file has not changed since. Fails with readFailed.
    void prepare() const;

    // Saves now what was added and is not saved yet. Fails with readFailed
    // or writeFailed, keeping the entries for the next save.
    void flush() const;

    // The number of the newest added entry that is settled: saved, left out
    // by the limits, cleared, or given up (below). Every entry up to it is.
    std::uint64_t savedThrough() const;

    // How many of the entries with these numbers are not in the file: not
    // saved yet, or given up because they cannot be encoded (text that is
    // not UTF-8; the save that meets one fails with writeFailed). Entries
    // left out by the limits or cleared count as saved.
    std::size_t unsaved(const std::vector<std::uint64_t>& numbers) const;

    // Deletes the file without reading it; nothing to delete is no failure.
    // What was added and not yet saved goes with it. Fails with writeFailed.
    void removeAll() const;

    struct Shared;

private:
    filestore::RecordFile<OperationHistoryEntry, OperationHistoryError> file_;
    std::int64_t maximumEntries_;
    std::shared_ptr<Shared> shared_;
};

// The refusals of a revert plan, each with its own sentence.
class HistoryRevertPlanError : public TamrelError {
public:
    enum class Case {
        operationDidNotSucceed,
        workspaceMismatch,
        accountMismatch,
        missingCreatedSnapshot,
        missingUpdatedSnapshots,
        missingDeletedSnapshot,
    };

    static HistoryRevertPlanError operationDidNotSucceed() {
        return HistoryRevertPlanError(Case::operationDidNotSucceed);
    }
    // Names the project and database the entry was recorded in.
    static HistoryRevertPlanError workspaceMismatch(std::string projectID, std::string databaseID);
    static HistoryRevertPlanError accountMismatch() { return HistoryRevertPlanError(Case::accountMismatch); }
    static HistoryRevertPlanError missingCreatedSnapshot() {
        return HistoryRevertPlanError(Case::missingCreatedSnapshot);
    }
    static HistoryRevertPlanError missingUpdatedSnapshots() {
        return HistoryRevertPlanError(Case::missingUpdatedSnapshots);
    }
    static HistoryRevertPlanError missingDeletedSnapshot() {
        return HistoryRevertPlanError(Case::missingDeletedSnapshot);
    }

    Case kind() const { return case_; }
    // The recorded project and database of a workspace mismatch; empty for
    // the other cases.
    const std::string& projectID() const { return projectID_; }
    const std::string& databaseID() const { return databaseID_; }

    friend bool operator==(const HistoryRevertPlanError& a, const HistoryRevertPlanError& b) {
        return a.case_ == b.case_ && a.projectID_ == b.projectID_ && a.databaseID_ == b.databaseID_;
    }

private:
    explicit HistoryRevertPlanError(Case c, std::string projectID = {}, std::string databaseID = {});
    Case case_;
    std::string projectID_;
    std::string databaseID_;
};

// Turns one recorded write into the staged change that undoes it. Nothing is
// written: the change joins the pending changes and is reviewed like any
// other. It is marked as a history revert and carries the remote state that
// must still hold when it is applied.
class HistoryRevertPlanner {
public:
    HistoryRevertPlanner() = delete;

    // Checks, in this order, and refuses at the first that fails: the write
    // succeeded; it was recorded in the given project and database; it was
    // made by the current account (an entry without an account passes); the
    // snapshots the revert needs are there. Throws HistoryRevertPlanError.
    static StagedChange stagedChange(const OperationHistoryEntry& entry, const std::optional<Uuid>& currentAccountID,
                                     const std::string& projectID, const std::string& databaseID,
                                     const Clock& clock = currentInstant, const UuidGenerator& newID = Uuid::random);
};

}  // namespace tamrel
