#pragma once
// The texts and rules of the history window, as plain functions of an entry.

#include "Storage/OperationHistory.h"

#include <QString>

#include <optional>
#include <string>

namespace tamrel::app::history {

// "Create", "Update" or "Delete".
QString operationTitle(ChangeOperation operation);
// "Succeeded" or "Failed" (the row's word).
QString rowOutcomeLabel(const OperationOutcome& outcome);
// "Succeeded", or "Failed: " and the message (the detail's value).
QString detailOutcomeLabel(const OperationOutcome& outcome);
// The row's second line: "Update · Jan 2, 2024, 3:04 AM".
QString captionLine(const OperationHistoryEntry& entry);
// The row as one accessible text: "update orders/a1, Succeeded".
QString rowAccessibleLabel(const OperationHistoryEntry& entry);
// The detail's time: abbreviated date and standard time with seconds.
QString detailTime(const OperationHistoryEntry& entry);
// Whether a safe revert can be staged from the entry.
bool isRevertable(const OperationHistoryEntry& entry);
// The document's fields as pretty-printed Extended JSON; none without a
// document or when the fields cannot be written as text.
std::optional<QString> snapshotText(const std::optional<FirestoreDocument>& document);
// Whether the store's history message reports a staged revert (green) rather
// than a refusal (orange).
bool isRevertPendingMessage(const QString& message);

// The body shown while no entry is listed: the failure of the last reload
// when the file could not be read, else "No operations yet".
struct EmptyState {
    QString symbol;
    QString title;
    QString description;
    bool isFailure = false;
    friend bool operator==(const EmptyState&, const EmptyState&) = default;
};
EmptyState emptyState(const std::optional<std::string>& loadError);

// "Clear History" is offered while entries are listed, and while the file
// could not be read (clearing is the one way past it, and says so), unless
// a folder stands in the file's place: clearing cannot delete it, and the
// window says so instead.
bool canClear(bool hasEntries, const std::optional<std::string>& loadError, bool fileIsFolder);
// The confirmation's message: a file that could not be read is deleted as
// it is, and the user is told so before.
QString clearConfirmationMessage(const std::optional<std::string>& loadError);
// The line above the list that says what is wrong with the history file:
// why the last clear failed, else how many applied changes of the last run
// could not be recorded and why, else, while entries are listed, why the
// file could not be read (with none listed, the empty state says it). Empty
// when nothing is wrong.
QString fileProblem(bool hasEntries, const std::optional<std::string>& loadError,
                    const std::optional<std::string>& clearError,
                    const std::optional<std::string>& recordError = std::nullopt);

}  // namespace tamrel::app::history
