#pragma once
// The texts and rules of the developer-tools window and its schema, query
// code and comparison panels, as plain functions of the store's values.

#include "Store/WorkspaceTypes.h"
#include "Tools/EnvironmentComparison.h"
#include "Tools/QueryCodeGenerator.h"
#include "Tools/SchemaInference.h"
#include "Values/Query.h"
#include "Widgets/Tones.h"

#include <QString>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace tamrel::app::devtools {

// --- Window ---------------------------------------------------------------------

// "Schema", "Compare", "Code", "Utilities".
QString tabTitle(DeveloperToolTab tab);
// "developer-tab-" and the title in lower case.
QString tabIdentifier(DeveloperToolTab tab);

// --- Schema panel -----------------------------------------------------------------

// "<n> loaded document", with an "s" unless n is 1.
QString documentCountLabel(std::size_t documents);
// "Inferred from the <n> loaded documents. Firestore remains schemaless."
QString schemaHeaderSentence(std::size_t documents);
// "Showing <n> inferred fields from the rows currently loaded. ..."
QString schemaFooterSentence(std::size_t fields);
// n × 36 + 44 points, at least 150 and at most 420.
int schemaTableHeight(std::size_t fields);
// The occurrence as a whole percentage in the presentation locale ("67%").
QString occurrenceText(const InferredField& field);
// "Occurs in 67 percent of loaded documents".
QString occurrenceAccessibleLabel(const InferredField& field);
// The dominant type, or an em dash without one.
QString observedTypeText(const InferredField& field);
// The type names in code-point order, joined by ", ".
QString typesText(const InferredField& field);
// "schema-occurrence-" and the path.
QString occurrenceIdentifier(const InferredField& field);

// --- Query code panel ---------------------------------------------------------------

// "Swift", "JavaScript / TS", "Kotlin", "REST".
QString languageLabel(QueryCodeLanguage language);
// The last query run, else the default read of the open collection (no
// filters, no order, limit 100), else none.
std::optional<FirestoreQuery> currentQuery(const std::optional<FirestoreQuery>& lastQuery,
                                           const std::optional<std::string>& selectedCollection);
// "(users) · limit (100)", or "No query selected".
QString codeSubtitle(const std::optional<FirestoreQuery>& query);
// The generator's text; the placeholder without a query, the failure
// sentence when the generator throws.
QString generatedCode(const std::optional<FirestoreQuery>& query, QueryCodeLanguage language,
                      const std::string& projectID, const std::string& databaseID);

// --- Comparison panel -----------------------------------------------------------------

// The two chosen document IDs; empty means none chosen.
struct ComparisonPicks {
    std::string sourceID;
    std::string targetID;
    friend bool operator==(const ComparisonPicks&, const ComparisonPicks&) = default;
};

// The default picks: without `reset`, a pick whose document is still loaded
// stays; otherwise the source becomes the first document and the target the
// second (the first when only one is loaded; empty when none is).
ComparisonPicks selectDefaults(const ComparisonPicks& picks, const std::vector<FirestoreDocument>& documents,
                               bool reset);
// The first loaded document with that ID; null when none.
const FirestoreDocument* findDocument(const std::vector<FirestoreDocument>& documents, const std::string& id);
// The comparison of the two picked documents, when both are loaded.
std::optional<EnvironmentDocumentComparison> comparison(const std::vector<FirestoreDocument>& documents,
                                                        const ComparisonPicks& picks);

// "Added", "Removed", "Changed", "Type changed".
QString changeLabel(DiffKind kind);
// "plus.circle", "minus.circle", "pencil.circle", "exclamationmark.triangle".
QString changeSymbol(DiffKind kind);
// A side's value as the table shows it, or an em dash when absent.
QString sideValueText(const std::optional<FirestoreValue>& value);

struct ComparisonSummary {
    QString text;
    QString symbol;
    ui::Tone tone;
};
// "Documents are identical" (green) or "<n> differences" (orange).
ComparisonSummary comparisonSummary(const std::vector<DocumentDiffEntry>& entries);
// "project / database / collection", the word "collection" when none is open.
QString comparisonTargetCaption(const std::string& projectID, const std::string& databaseID,
                                const std::optional<std::string>& selectedCollection);

}  // namespace tamrel::app::devtools
