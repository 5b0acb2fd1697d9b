/*
 * Converts history entries to and from JSON, and works out the staged change that undoes one
 * recorded write. An entry has two encoders, one building a JSON tree and one streaming into a
 * writer, which must produce the same members, and one decoder that accepts what they write. The
 * decoder leaves optional members unset when they are absent, and the revert planner is where a
 * missing snapshot becomes an error. The planner checks the outcome, workspace and account before
 * it looks at snapshots, then swaps the recorded before and after states. It hands back a change
 * carrying a condition on the remote document, and writes nothing itself.
 */
#include "Storage/OperationHistory.h"

#include "Values/JSONReading.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace tamrel {
namespace {

// A member that is absent gives no snapshot instead of failing the read, so an entry without one
// still loads and can be listed.
std::optional<FirestoreDocument> optionalSnapshot(const json::Object& object, std::string_view key) {
    auto node = object.optional(key);
    if (!node) return std::nullopt;
    return FirestoreDocument::fromJSON(*node);
}

// Only the workspace case uses the two names; the other factories leave them empty.
std::string revertSentence(HistoryRevertPlanError::Case c, const std::string& projectID,
                           const std::string& databaseID) {
    using Case = HistoryRevertPlanError::Case;
    switch (c) {
        case Case::operationDidNotSucceed:
            return "Failed operations cannot be reverted because no remote change was confirmed.";
        case Case::workspaceMismatch:
            return "Switch to " + projectID + " / " + databaseID +
                   " before staging this revert. Tamrel will not redirect a historical write to the current workspace.";
        case Case::accountMismatch:
            return "Switch to the account that performed this operation before staging its revert.";
        case Case::missingCreatedSnapshot:
            return "This history entry has no created-document snapshot, so Tamrel cannot revert it safely.";
        case Case::missingUpdatedSnapshots:
            return "This history entry needs both before and after snapshots for a safe revert.";
        case Case::missingDeletedSnapshot:
            return "This history entry has no deleted-document snapshot, so Tamrel cannot restore it safely.";
    }
    // Every enumerator returns above, so a new case needs its own sentence there or its error
    // would carry an empty text.
    return {};
}

}  // namespace

// --- OperationOutcome --------------------------------------------------------

nlohmann::json OperationOutcome::toJSON() const {
    if (case_ == Case::failed) return {{"failed", {{"message", message_}}}};
    // The empty object is spelled out, because the reader looks for a member name with an object
    // under it even when there is nothing to tell.
    return {{"succeeded", nlohmann::json::object()}};
}

// Mirrors toJSON() by hand: a change to the shape of one has to be made in the other and in
// fromJSON().
void OperationOutcome::writeJSON(json::Writer& out) const {
    out.beginObject();
    if (case_ == Case::failed) {
        out.key("failed");
        out.beginObject();
        out.key("message");
        out.string(message_);
        out.endObject();
    } else {
        out.key("succeeded");
        out.beginObject();
        out.endObject();
    }
    out.endObject();
}

OperationOutcome OperationOutcome::fromJSON(const json::Node& node) {
    auto [name, payload] = node.object().singleCase({"succeeded", "failed"});
    // Only a failure has something to read from its payload; that of a success is ignored.
    if (name == "failed") return failed(payload.requiredString("message"));
    return succeeded();
}

// --- OperationHistoryEntry ---------------------------------------------------

nlohmann::json OperationHistoryEntry::toJSON() const {
    nlohmann::json object = {{"id", id.string()},
                             {"projectID", projectID},
                             {"databaseID", databaseID},
                             {"path", path},
                             {"operation", toString(operation)},
                             {"timestamp", formatRFC3339(timestamp)},
                             {"outcome", outcome.toJSON()}};
    // The optional members are added afterwards so that an absent value leaves no key at all,
    // rather than a null.
    if (accountID) object["accountID"] = accountID->string();
    if (before) object["before"] = before->toJSON();
    if (after) object["after"] = after->toJSON();
    return object;
}

void OperationHistoryEntry::writeJSON(json::Writer& out) const {
    // Members in the order of their names, as the writer takes them.
    out.beginObject();
    // The sequence is fixed by hand, so a new member goes in at its sorted place: "after" comes
    // ahead of "before", and "operation" ahead of "outcome".
    if (accountID) {
        out.key("accountID");
        out.string(accountID->string());
    }
    if (after) {
        out.key("after");
        after->writeJSON(out);
    }
    if (before) {
        out.key("before");
        before->writeJSON(out);
    }
    out.key("databaseID");
    out.string(databaseID);
    out.key("id");
    out.string(id.string());
    out.key("operation");
    out.string(toString(operation));
    out.key("outcome");
    outcome.writeJSON(out);
    out.key("path");
    out.string(path);
    out.key("projectID");
    out.string(projectID);
    out.key("timestamp");
    out.string(formatRFC3339(timestamp));
    out.endObject();
}

OperationHistoryEntry OperationHistoryEntry::fromJSON(const json::Node& node) {
    auto object = node.object();
    OperationHistoryEntry entry;
    entry.id = object.requiredUuid("id");
    if (auto account = object.optional("accountID")) entry.accountID = account->uuid();
    entry.projectID = object.requiredString("projectID");
    entry.databaseID = object.requiredString("databaseID");
    entry.path = object.requiredString("path");
    // Operation and outcome are read as required members because a fresh entry already holds
    // create and succeeded, which would otherwise pass for recorded values.
    entry.operation = changeOperationFromJSON(object.required("operation"));
    entry.before = optionalSnapshot(object, "before");
    entry.after = optionalSnapshot(object, "after");
    entry.timestamp = object.requiredInstant("timestamp");
    entry.outcome = OperationOutcome::fromJSON(object.required("outcome"));
    return entry;
}

// --- HistoryRevertPlanner ----------------------------------------------------

HistoryRevertPlanError::HistoryRevertPlanError(Case c, std::string projectID, std::string databaseID)
    : TamrelError(revertSentence(c, projectID, databaseID)),
      case_(c),
      projectID_(std::move(projectID)),
      databaseID_(std::move(databaseID)) {}

HistoryRevertPlanError HistoryRevertPlanError::workspaceMismatch(std::string projectID, std::string databaseID) {
    // Moving the names is fine here: the constructor builds the sentence in its base class first,
    // and only then moves them into its own members.
    return HistoryRevertPlanError(Case::workspaceMismatch, std::move(projectID), std::move(databaseID));
}

StagedChange HistoryRevertPlanner::stagedChange(const OperationHistoryEntry& entry,
                                                const std::optional<Uuid>& currentAccountID,
                                                const std::string& projectID, const std::string& databaseID,
                                                const Clock& clock, const UuidGenerator& newID) {
    // A failed write changed nothing remotely that could be undone.
    if (!entry.outcome.isSucceeded()) throw HistoryRevertPlanError::operationDidNotSucceed();
    // A revert never goes to another project or database than the one the
    // write went to; the sentence names the recorded pair.
    if (entry.projectID != projectID || entry.databaseID != databaseID) {
        throw HistoryRevertPlanError::workspaceMismatch(entry.projectID, entry.databaseID);
    }
    // Both sides are optional, so an entry recorded under an account is also refused when no
    // account is selected now.
    if (entry.accountID && entry.accountID != currentAccountID) throw HistoryRevertPlanError::accountMismatch();

    StagedChange change;
    switch (entry.operation) {
        case ChangeOperation::create:
            // Delete the created document, provided it is still as created.
            if (!entry.after) throw HistoryRevertPlanError::missingCreatedSnapshot();
            change.operation = ChangeOperation::delete_;
            // The path is taken from the snapshot, not from the entry's own path field, so target
            // and expected content come from the same document.
            change.path = entry.after->documentPath();
            change.before = entry.after;
            change.expectedCurrentDocument = entry.after;
            break;
        case ChangeOperation::update:
            // Write the old document back over the new one, provided nobody wrote
            // it since.
            if (!entry.before || !entry.after) throw HistoryRevertPlanError::missingUpdatedSnapshots();
            // For a write that took a field from 1 to 2, the change has 2 as before, 1 as after,
            // and expects to find 2 remotely.
            change.operation = ChangeOperation::update;
            change.path = entry.after->documentPath();
            change.before = entry.after;
            change.after = entry.before;
            change.expectedCurrentDocument = entry.after;
            break;
        case ChangeOperation::delete_:
            // Create the deleted document again, provided nobody did already.
            if (!entry.before) throw HistoryRevertPlanError::missingDeletedSnapshot();
            change.operation = ChangeOperation::create;
            change.path = entry.before->documentPath();
            change.after = entry.before;
            // There is no remote document to compare with after a deletion, so the condition is
            // absence instead of an expected snapshot.
            change.requiresMissingCurrentDocument = true;
            break;
    }
    // The revert is a new change with its own identity and time, not those of the entry. Both are
    // drawn last, so a refused plan uses up no identifier.
    change.id = newID();
    change.createdAt = clock();
    change.isHistoryRevert = true;
    return change;
}

}  // namespace tamrel
