#pragma once
// The developer utilities as plain functions: the catalogue of tools, the
// search over it, which inputs and options each tool shows, and a run of a
// tool over a copy of the panel's inputs. A run touches no widget and no
// store, so it may run on a worker thread.

#include "Tools/SchemaRules.h"
#include "Tools/StructuredDataConverter.h"
#include "Values/Models.h"
#include "Values/Query.h"

#include <QString>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamrel::app::utilities {

// The tools, in the order the sidebar lists them.
enum class UtilityKind {
    formatJSON,
    validateJSON,
    timestamp,
    compareJSON,
    jsonPath,
    convertData,
    inspectFirestore,
    validateSchema,
    preflightQuery,
    inspectString,
};

inline constexpr std::array<UtilityKind, 10> allUtilityKinds = {
    UtilityKind::formatJSON,     UtilityKind::validateJSON, UtilityKind::timestamp,        UtilityKind::compareJSON,
    UtilityKind::jsonPath,       UtilityKind::convertData,  UtilityKind::inspectFirestore, UtilityKind::validateSchema,
    UtilityKind::preflightQuery, UtilityKind::inspectString};

// The sidebar's sections, in order.
inline constexpr std::array<const char*, 3> utilityGroups = {"Data", "Firestore", "Inspect"};

struct UtilityInfo {
    const char* title;
    const char* symbol;
    const char* summary;
    const char* group;
    // The row's identifier ("utility-row-formatJSON").
    const char* identifier;
};
const UtilityInfo& info(UtilityKind kind);
QString title(UtilityKind kind);
// The tool of a title; none for any other text.
std::optional<UtilityKind> utilityFromTitle(const QString& title);

// The tools whose title, summary or group contains `search` (letter case
// ignored), in catalogue order; every tool for an empty search. The search is
// not trimmed.
std::vector<UtilityKind> matchingUtilities(const QString& search);

// Whether the tool shows the main input editor: never for the preflight, and
// for the Firestore inspector only while no document is selected.
bool needsInput(UtilityKind kind, bool hasSelectedDocument);
// Comparison JSON or rules JSON.
bool needsSecondInput(UtilityKind kind);
QString secondInputLabel(UtilityKind kind);
// "Use selection" is enabled with a selected document, except for the preflight.
bool canUseSelection(UtilityKind kind, bool hasSelectedDocument);
// The caption above the preflight: the query's shape, or the default read.
QString preflightCaption(const std::optional<FirestoreQuery>& lastQuery);

// The status of a new panel, of a tool change, and after the actions.
QString initialStatus();
QString readyStatus();
QString selectionLoadedStatus(const std::string& documentID);
QString copiedStatus();
QString savedStatus();
QString saveFailedStatus(const QString& reason);
// The name proposed for a saved preview.
QString previewFileName();

// The selected document's fields as pretty-printed Extended JSON; none when
// they cannot be written.
std::optional<QString> selectionText(const FirestoreDocument& document);

// Everything a run reads, copied from the panel and the store.
struct UtilityRequest {
    UtilityKind kind = UtilityKind::formatJSON;
    QString input;
    QString secondaryInput;
    QString path = QStringLiteral("$.field");
    bool prettyPrinted = true;
    StructuredDataFormat sourceFormat = StructuredDataFormat::json;
    StructuredDataFormat destinationFormat = StructuredDataFormat::jsonLines;
    // The store's selected document's fields, when one is selected.
    std::optional<FieldMap> selectedFields;
    std::optional<FirestoreQuery> lastQuery;
    std::optional<std::string> selectedCollection;
};

struct UtilityResult {
    QString preview;
    QString status;
    bool isError = false;
    friend bool operator==(const UtilityResult&, const UtilityResult&) = default;
};

// Runs the tool. A failure gives an empty preview, the failure's sentence as
// the status and the error flag; never throws.
UtilityResult runUtility(const UtilityRequest& request);

// The query the preflight inspects: the last query run, else the default
// read of the open collection ("collection" when none is open), limit 100.
FirestoreQuery preflightQuery(const std::optional<FirestoreQuery>& lastQuery,
                              const std::optional<std::string>& selectedCollection);
// The rules text as schema rules. Throws DeveloperUtilityError
// unsupportedConversion for anything but an array of objects or a rule
// without a non-empty path, and the reader's error for text that is not JSON.
std::vector<SchemaRule> schemaRules(std::string_view text);

}  // namespace tamrel::app::utilities
