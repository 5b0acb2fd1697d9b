#pragma once

// The local record of every write applied to Firestore, and the planning of a
// safe revert from one recorded write.

#include "Values/Errors.h"
#include "Storage/JSONFileStore.h"
#include "Values/Models.h"

#include <cstdint>
#include <filesystem>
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
// read, and so every `record`, until `removeAll()` deletes it. Operations on
// one file run one at a time across the process; every one works on the file
// as it is on disk.
class OperationHistoryStore {
public:
    static constexpr std::int64_t applicationMaximumEntries = 2000;
    // Two thousand entries of documents of tens of kilobytes, each before
    // and after a write; a history of larger documents keeps fewer entries.
    static constexpr std::size_t applicationMaximumSize = std::size_t(256) << 20;

    // A limit below 1 counts as 1. Touches no file.
    OperationHistoryStore(std::filesystem::path filePath, std::int64_t maximumEntries,
                          std::size_t maximumSize = applicationMaximumSize);

    // "history.json" in the application's data folder, keeping 2000 entries
    // in at most 256 MB.
    static OperationHistoryStore applicationSupport();

    const std::filesystem::path& filePath() const { return file_.file(); }
    std::int64_t maximumEntries() const { return maximumEntries_; }
    std::size_t maximumSize() const { return file_.maximumSize(); }

    // The entries in file order (newest first, as recorded). Fails with
    // readFailed.
    std::vector<OperationHistoryEntry> entries() const;

    // Puts the entry first and drops the oldest beyond the limits: the
    // number of entries, then the size of the file. Fails with readFailed
    // (the file stays as it was) or writeFailed (also when the entry alone
    // is larger than the file may be).
    void record(const OperationHistoryEntry& entry) const;

    // Deletes the file without reading it; nothing to delete is no failure.
    // Fails with writeFailed.
    void removeAll() const;

private:
    filestore::RecordFile<OperationHistoryEntry, OperationHistoryError> file_;
    std::int64_t maximumEntries_;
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
