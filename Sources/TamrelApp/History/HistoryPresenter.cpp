/*
 * Turns a history entry, or the failure texts of the history file, into the words, flags and
 * empty-state values the history window shows. The functions work from their arguments alone and
 * keep no state, so they can be called in any order. Dates and Extended JSON come from shared
 * helpers, and UTF-8 text becomes a QString on the way out.
 */
#include "History/HistoryPresenter.h"

#include "Values/ExtendedJSON.h"
#include "Values/Presentation.h"
#include "Values/Unicode.h"

namespace tamrel::app::history {

namespace {
QString fromUTF8(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }
}  // namespace

QString operationTitle(ChangeOperation operation) {
    QString raw = fromUTF8(toString(operation));
    // The check keeps raw[0] from indexing an empty string.
    if (!raw.isEmpty()) raw[0] = raw[0].toUpper();
    return raw;
}

QString rowOutcomeLabel(const OperationOutcome& outcome) {
    return outcome.isSucceeded() ? QStringLiteral("Succeeded") : QStringLiteral("Failed");
}

QString detailOutcomeLabel(const OperationOutcome& outcome) {
    if (outcome.isSucceeded()) return QStringLiteral("Succeeded");
    return QStringLiteral("Failed: ") + fromUTF8(outcome.message());
}

QString captionLine(const OperationHistoryEntry& entry) {
    return operationTitle(entry.operation) + QStringLiteral(" \u00B7 ") +
           fromUTF8(presentation::formatShortDateTime(entry.timestamp));
}

QString rowAccessibleLabel(const OperationHistoryEntry& entry) {
    // Uses the raw lower-case operation name, unlike captionLine, which goes through
    // operationTitle.
    return fromUTF8(toString(entry.operation)) + QLatin1Char(' ') + fromUTF8(entry.path) + QStringLiteral(", ") +
           rowOutcomeLabel(entry.outcome);
}

QString detailTime(const OperationHistoryEntry& entry) {
    return fromUTF8(presentation::formatDateTime(entry.timestamp));
}

// A failed operation is refused first. After that the answer depends on the snapshots stored: an
// update with a before but no after gives false, while a delete needs its before alone.
bool isRevertable(const OperationHistoryEntry& entry) {
    if (!entry.outcome.isSucceeded()) return false;
    switch (entry.operation) {
    case ChangeOperation::create: return entry.after.has_value();
    case ChangeOperation::update: return entry.before.has_value() && entry.after.has_value();
    case ChangeOperation::delete_: return entry.before.has_value();
    }
    // Reached only by an operation without a case above, which counts as not revertable.
    return false;
}

std::optional<QString> snapshotText(const std::optional<FirestoreDocument>& document) {
    if (!document) return std::nullopt;
    try {
        const std::string text = ExtendedJSON::encode(document->fields, true);
        // Checked before the conversion because QString::fromUtf8 replaces invalid bytes instead
        // of failing, and the altered text would pass for the stored one.
        if (!unicode::isValidUTF8(text)) return std::nullopt;
        return fromUTF8(text);
    } catch (const std::exception&) {
        // A failed encoding gives the same result as a missing document, so the caller has one
        // case to handle.
        return std::nullopt;
    }
}

bool isRevertPendingMessage(const QString& message) {
    // The test is a case-sensitive prefix match on the message's wording. If the store's sentence
    // stops starting with these words, a staged revert shows as a refusal.
    return message.startsWith(QStringLiteral("Safe revert is pending"));
}

EmptyState emptyState(const std::optional<std::string>& loadError) {
    if (loadError) {
        return {QStringLiteral("exclamationmark.triangle.fill"), QStringLiteral("Local history could not be read"),
                QString::fromStdString(*loadError), true};
    }
    return {QStringLiteral("clock.arrow.circlepath"), QStringLiteral("No operations yet"),
            QStringLiteral("Applied writes and failures will appear here. Pending changes stay in Review Pending "
                           "Changes until they are applied."),
            false};
}

bool canClear(bool hasEntries, const std::optional<std::string>& loadError, bool fileIsFolder) {
    return (hasEntries || loadError) && !fileIsFolder;
}

QString clearConfirmationMessage(const std::optional<std::string>& loadError) {
    if (loadError) {
        return QStringLiteral(
            "Tamrel could not read the local history file. Clearing deletes that file as it is, with every entry "
            "it holds. It does not change Firestore data.");
    }
    return QStringLiteral("This removes only Tamrel's local history file. It does not change Firestore data.");
}

QString fileProblem(bool hasEntries, const std::optional<std::string>& loadError,
                    const std::optional<std::string>& clearError, const std::optional<std::string>& recordError) {
    // Only one problem is returned at a time: with a clear error and a record error both set, the
    // record error stays hidden until the clear error is gone.
    if (clearError) return QString::fromStdString(*clearError);
    if (recordError) return QString::fromStdString(*recordError);
    if (hasEntries && loadError) return QString::fromStdString(*loadError);
    return {};
}

}  // namespace tamrel::app::history
