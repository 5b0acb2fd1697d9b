#pragma once
// The texts and rules of the history window, as plain functions of an entry.

#include "Storage/OperationHistory.h"

#include <QString>

#include <optional>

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

}  // namespace tamrel::app::history
