/*
 * Turns the query sheet's draft into a query, a readable sentence and the texts and enabled states
 * of the controls, with no widgets and no state kept between calls. makeQuery() checks the draft
 * in a fixed order and stops at the first fault, using the helpers at the top to read values and
 * judge field paths. The two preview functions share composePreview() and differ only in whether
 * long parts are shortened. The preview accepts unfinished drafts that makeQuery() refuses, so a
 * sentence on screen does not mean that the query can run.
 */
#include "Sheets/QueryBuilderPresenter.h"

#include <QStringList>

#include <functional>

#include <set>
#include <variant>

#include "Store/WorkspaceStore.h"
#include "Tools/ImportExport.h"
#include "Values/FieldPath.h"
#include "Widgets/PlainTextEntry.h"

namespace tamrel::app::querybuilder {

namespace {

const char* const kMissingField =
    "Every filter needs a field path. The saved-query name belongs in the separate Save for later section.";
const char* const kInvalidValue =
    "Enter each filter value as valid extended JSON, such as \"active\", 42, true, or "
    "{\"$timestamp\": \"2026-01-01T00:00:00Z\"}.";
const char* const kMissingCollection = "Open a collection before running a query.";

QString arrayValueRequired(QueryOperator operation) {
    // The operator's raw value is passed with its length, so it need not end in a null character.
    return QStringLiteral("The ") + QString::fromUtf8(rawValue(operation).data(), rawValue(operation).size()) +
           QStringLiteral(" operator needs a JSON array value, for example [\"admin\", \"editor\"].");
}

// The value text of a row read as one Extended JSON value, or the fault's
// description.
std::variant<FirestoreValue, QString> readValue(const QString& text) {
    // Checked before the conversion below, because toStdString() would replace a lone surrogate
    // and the value read would differ from the text typed.
    if (!ui::isValidText(text)) return QString(kInvalidValue);
    try {
        return WorkspaceStore::readTypedValue(text.toStdString());
    } catch (const FirestoreImportError&) {
        // The wrapped text is not exactly one member "value".
        return QString(kInvalidValue);
    } catch (const std::exception& error) {
        // Any other failure describes itself, and its own text becomes the message.
        return QString::fromUtf8(error.what());
    }
}

// Why a trimmed field path cannot be sent, if it cannot: text that is not
// valid Unicode would reach Firestore altered, and a path Firestore cannot
// read (such as a..b) would fail only there.
std::optional<QString> fieldPathFault(const QString& path) {
    // Tested first, since the well-formed check works on the UTF-8 conversion, which would already
    // have altered invalid text.
    if (!ui::isValidText(path)) return ui::notValidTextSentence(QStringLiteral("The field path"));
    if (!fieldpath::isWellFormed(path.toStdString())) return QString::fromStdString(fieldpath::malformedPathSentence());
    return std::nullopt;
}

}  // namespace

QString limitChoiceLabel(int limit) { return QString::number(limit) + QStringLiteral(" documents"); }

// The preview uses these labels in lower case inside its sentence, so each must read well there
// too: "Is at most" becomes "age is at most 18".
QString label(QueryOperator operation) {
    switch (operation) {
        case QueryOperator::equal: return QStringLiteral("Is equal to");
        case QueryOperator::notEqual: return QStringLiteral("Is not equal to");
        case QueryOperator::lessThan: return QStringLiteral("Is less than");
        case QueryOperator::lessThanOrEqual: return QStringLiteral("Is at most");
        case QueryOperator::greaterThan: return QStringLiteral("Is greater than");
        case QueryOperator::greaterThanOrEqual: return QStringLiteral("Is at least");
        case QueryOperator::arrayContains: return QStringLiteral("Array contains");
        case QueryOperator::in: return QStringLiteral("Is one of");
        case QueryOperator::notIn: return QStringLiteral("Is not one of");
        case QueryOperator::arrayContainsAny: return QStringLiteral("Array contains any of");
    }
    return QString();
}

// arrayContains is left out on purpose: it looks for one element, so its value may be of any kind.
bool needsArrayValue(QueryOperator operation) {
    return operation == QueryOperator::in || operation == QueryOperator::notIn ||
           operation == QueryOperator::arrayContainsAny;
}

QString introLine(int limit) {
    return QStringLiteral("Start simple: leave conditions and sorting empty to load the first %1 documents.")
        .arg(limit);
}

QString targetLine(const std::string& projectID, const std::string& databaseID,
                   const std::optional<std::string>& collection) {
    return QStringLiteral("Target: ") + QString::fromStdString(projectID) + QStringLiteral(" / ") +
           QString::fromStdString(databaseID) + QStringLiteral(" / ") +
           (collection ? QString::fromStdString(*collection) : QStringLiteral("Choose a collection"));
}

QString conditionHeading(const std::vector<FilterDraft>& filters, const Uuid& id) {
    std::size_t position = 1;
    for (std::size_t i = 0; i < filters.size(); ++i) {
        if (filters[i].id == id) {
            position = i + 1;
            break;
        }
    }
    return QStringLiteral("Condition %1").arg(position);
}

QString removeLabel(const QString& fieldPath) {
    return fieldPath.isEmpty() ? QStringLiteral("Remove filter") : QStringLiteral("Remove filter for ") + fieldPath;
}

namespace {

// The preview sentence, each part of the draft's as `shown` gives it.
QString composePreview(const Draft& draft, const std::optional<std::string>& collection,
                       const std::function<QString(const QString&)>& shown) {
    // A row age / greaterThanOrEqual / 18, sorted by name, with limit 100 on users, gives "Read up
    // to 100 documents from users where age is at least 18, sorted by name ascending."
    QString conditions;
    if (draft.filters.empty()) {
        conditions = QStringLiteral("with no conditions");
    } else {
        QStringList parts;
        for (const auto& filter : draft.filters) {
            const QString field = filter.fieldPath.trimmed();
            const QString value = filter.value.trimmed();
            parts << (field.isEmpty() ? QStringLiteral("a field") : shown(field)) + QLatin1Char(' ') +
                         label(filter.operation).toLower() + QLatin1Char(' ') +
                         (value.isEmpty() ? QStringLiteral("a value") : shown(value));
        }
        conditions = QStringLiteral("where ") + parts.join(QStringLiteral(" and "));
    }
    QString sort;
    const QString orderField = draft.orderField.trimmed();
    if (!orderField.isEmpty()) {
        sort = QStringLiteral(", sorted by ") + shown(orderField) +
               (draft.orderDirection == QueryOrder::Direction::ascending ? QStringLiteral(" ascending")
                                                                         : QStringLiteral(" descending"));
    }
    // arg() is applied to the literal alone, before the user's parts are appended, so a "%1"
    // inside a value or name is left as typed.
    return QStringLiteral("Read up to %1 documents from ").arg(draft.limit) +
           (collection ? shown(QString::fromStdString(*collection)) : QStringLiteral("the selected collection")) +
           QLatin1Char(' ') + conditions + sort + QLatin1Char('.');
}

}  // namespace

QString preview(const Draft& draft, const std::optional<std::string>& collection) {
    return composePreview(draft, collection, [](const QString& part) { return part; });
}

QString shownPreview(const Draft& draft, const std::optional<std::string>& collection) {
    return composePreview(draft, collection, shownPart);
}

QString shownPart(const QString& part) {
    if (part.size() <= shownPartLength) return part;
    // One place is kept for the "…", so the result is at most 120 UTF-16 units: a part of 121
    // units becomes 119 and "…". If the 119th unit opens a surrogate pair it is dropped too, which
    // leaves 118 and "…".
    qsizetype length = shownPartLength - 1;
    // Never half of a surrogate pair.
    if (part.at(length - 1).isHighSurrogate()) --length;
    return part.left(length) + QChar(0x2026);
}

std::vector<std::string> knownFields(const std::vector<FirestoreDocument>& documents) {
    // UTF-8 byte order is code-point order.
    std::set<std::string> names;
    // The set drops repeated names and sorts the rest. Only the documents' own entries are
    // visited, not maps nested in them, and no documents give an empty list.
    for (const auto& document : documents) {
        for (const auto& entry : document.fields) names.insert(entry.first);
    }
    return {names.begin(), names.end()};
}

QString fieldPathForName(const std::string& name) { return QString::fromStdString(fieldpath::segment(name)); }

// A field named R&D becomes "R&&D", which the menu draws as R&D. The result is for display only;
// the path to insert comes from fieldPathForName().
QString menuText(const std::string& name) {
    QString text = QString::fromStdString(name);
    text.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return text;
}

// The second text of each pair has to be one that readValue() accepts, since it ends up as a row's
// value.
const std::vector<std::pair<QString, QString>>& valueExamples() {
    static const std::vector<std::pair<QString, QString>> examples = {
        {QStringLiteral("Text: \"active\""), QStringLiteral("\"active\"")},
        {QStringLiteral("Number: 42"), QStringLiteral("42")},
        {QStringLiteral("Boolean: true"), QStringLiteral("true")},
        {QStringLiteral("List: [\"admin\", \"editor\"]"), QStringLiteral("[\"admin\", \"editor\"]")},
        {QStringLiteral("Empty value: null"), QStringLiteral("null")},
    };
    return examples;
}

// A draft without rows or sort field is valid and gives a query with no conditions. When a fault
// is returned the query is empty, so callers must test it before use.
BuiltQuery makeQuery(const Draft& draft, const std::optional<std::string>& collection) {
    std::vector<QueryFilter> filters;
    filters.reserve(draft.filters.size());
    for (const auto& row : draft.filters) {
        const QString field = row.fieldPath.trimmed();
        if (field.isEmpty()) return {std::nullopt, QString(kMissingField)};
        if (auto fault = fieldPathFault(field)) return {std::nullopt, *fault};
        auto value = readValue(row.value);
        if (auto* fault = std::get_if<QString>(&value)) return {std::nullopt, *fault};
        auto& typed = std::get<FirestoreValue>(value);
        // The kind is known only once the text has been read. For the "is one of" operator,
        // "admin" alone is refused while ["admin"] passes.
        if (needsArrayValue(row.operation) && typed.kind() != FirestoreValue::Kind::array) {
            return {std::nullopt, arrayValueRequired(row.operation)};
        }
        // The filter gets a new id, not the row's, so ids in the query cannot be matched to rows.
        // The value is moved out and must not be used after this.
        filters.push_back(QueryFilter{Uuid::random(), field.toStdString(), row.operation, std::move(typed)});
    }
    std::vector<QueryOrder> order;
    const QString orderField = draft.orderField.trimmed();
    // A blank sort field means no sorting and the chosen direction is ignored. The draft has one
    // sort field, so the list holds at most one entry.
    if (!orderField.isEmpty()) {
        if (auto fault = fieldPathFault(orderField)) return {std::nullopt, *fault};
        order.push_back(QueryOrder{Uuid::random(), orderField.toStdString(), draft.orderDirection});
    }
    // Checked last, so faults in the draft are reported even when no collection is open.
    if (!collection) return {std::nullopt, QString(kMissingCollection)};
    // The constructor keeps the limit within 1...1000.
    return {FirestoreQuery(*collection, std::move(filters), std::move(order), draft.limit), QString()};
}

QString savedConfirmation(const QString& trimmedName) {
    return QStringLiteral("Saved \u201C") + trimmedName +
           QStringLiteral("\u201D locally. You can run it from Saved Queries in the sidebar.");
}

// Faults in the draft do not count here; makeQuery() reports them.
bool canRun(bool isLoadingDocuments) { return !isLoadingDocuments; }

bool canSave(const QString& queryName) { return !queryName.trimmed().isEmpty(); }

// Uses the same trimming as makeQuery(), so the direction can be chosen only when it will have an
// effect.
bool isDirectionEnabled(const QString& orderField) { return !orderField.trimmed().isEmpty(); }

Message message(const std::optional<QString>& error, const std::optional<std::string>& storeError,
                const std::optional<QString>& confirmation) {
    // What counts is whether a message is set, not whether it has text: an error that is set but
    // empty still hides the ones after it.
    if (error) return {Message::Kind::error, *error};
    if (storeError) return {Message::Kind::error, QString::fromStdString(*storeError)};
    if (confirmation) return {Message::Kind::confirmation, *confirmation};
    return {};
}

std::optional<QUrl> indexLinkTarget(const std::optional<std::string>& missingIndexURL) {
    if (!missingIndexURL) return std::nullopt;
    // Strict mode rejects a malformed address where the default mode would try to repair it.
    const QUrl url(QString::fromStdString(*missingIndexURL), QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty()) return std::nullopt;
    return url;
}

}  // namespace tamrel::app::querybuilder
