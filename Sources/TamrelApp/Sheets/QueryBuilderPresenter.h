#pragma once
// The query builder's rules without widgets: the draft the sheet edits, the
// query it builds, the sentence that states that query, the loaded field
// names it offers and the texts and conditions of its controls.

#include <QString>
#include <QUrl>

#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Values/Models.h"
#include "Values/Query.h"
#include "Values/Uuid.h"

namespace tamrel::app::querybuilder {

// One condition row as the user edits it.
struct FilterDraft {
    Uuid id = Uuid::random();
    QString fieldPath;
    QueryOperator operation = QueryOperator::equal;
    // The JSON text of an empty string.
    QString value = QStringLiteral("\"\"");
};

// Everything the sheet holds on screen.
struct Draft {
    std::vector<FilterDraft> filters;
    QString orderField;
    QueryOrder::Direction orderDirection = QueryOrder::Direction::ascending;
    int limit = 100;
    QString queryName;
};

// The choices of "Maximum results", in menu order.
inline constexpr std::array<int, 6> limitChoices = {25, 50, 100, 250, 500, 1000};
// "250 documents"
QString limitChoiceLabel(int limit);

// The operator menu's label ("Is at least").
QString label(QueryOperator operation);
// IN, NOT_IN and ARRAY_CONTAINS_ANY compare with a list.
bool needsArrayValue(QueryOperator operation);

// "Start simple: leave conditions and sorting empty to load the first 100 documents."
QString introLine(int limit);
// "Target: project / (default) / users", "… / Choose a collection" without one.
QString targetLine(const std::string& projectID, const std::string& databaseID,
                   const std::optional<std::string>& collection);
// "Condition 2" for the row with this id (1 when it is not among the rows).
QString conditionHeading(const std::vector<FilterDraft>& filters, const Uuid& id);
// The remove button's accessible label: the field path as typed.
QString removeLabel(const QString& fieldPath);

// The sentence that states the query the draft builds.
QString preview(const Draft& draft, const std::optional<std::string>& collection);
// The sentence as the sheet shows it: a part longer than `shownPartLength`
// characters (a field path, a value, the sort field, the collection) shows
// its first characters and "…", so that a pasted value of thousands of
// characters stays readable around it. The whole sentence is preview().
inline constexpr int shownPartLength = 120;
QString shownPreview(const Draft& draft, const std::optional<std::string>& collection);
// A part of a sentence as shown: whole, or its first characters and "…".
QString shownPart(const QString& part);

// The top-level field names of the loaded documents, each once, in code-point
// order.
std::vector<std::string> knownFields(const std::vector<FirestoreDocument>& documents);
// The field path that names the top-level field `name`: a plain identifier
// as it is, anything else back-quoted with "`" and "\" escaped, so a name
// such as "a.b" is not read as the nested path a → b.
QString fieldPathForName(const std::string& name);
// A menu entry's text for a name: "&" doubled, so it is not a mnemonic.
QString menuText(const std::string& name);

// The items of "Insert an example": menu text and the value text it puts in.
const std::vector<std::pair<QString, QString>>& valueExamples();

// The query the draft builds, or the description of its first fault: row by
// row (field path, value, list value), then the sort field, then the open
// collection. Field paths are sent trimmed, as the preview states them; a
// path that is not valid text, or that Firestore could not read (a..b), is
// refused here instead of failing at Firestore.
struct BuiltQuery {
    std::optional<FirestoreQuery> query;
    QString error;
};
BuiltQuery makeQuery(const Draft& draft, const std::optional<std::string>& collection);

// The confirmation of a save under the trimmed name.
QString savedConfirmation(const QString& trimmedName);

// Conditions of the controls.
bool canRun(bool isLoadingDocuments);
bool canSave(const QString& queryName);
bool isDirectionEnabled(const QString& orderField);

// The one message the sheet shows: its own error before the store's, then
// its confirmation.
struct Message {
    enum class Kind { none, error, confirmation };
    Kind kind = Kind::none;
    QString text;
};
Message message(const std::optional<QString>& error, const std::optional<std::string>& storeError,
                const std::optional<QString>& confirmation);

// The address the missing-index link opens: only an https address.
std::optional<QUrl> indexLinkTarget(const std::optional<std::string>& missingIndexURL);

}  // namespace tamrel::app::querybuilder
