/*
 * Turns the store's values into the texts, symbols and default choices that the developer-tools
 * window and its panels show. The functions keep no state: a panel passes in the current
 * documents, query or picks on each refresh and displays what comes back. Missing input has a
 * defined result, such as a dash, a placeholder sentence or an empty optional. In the comparison
 * part, selectDefaults() settles which two documents are picked, comparison() pairs them, and
 * comparisonSummary() describes the entries that pair yields.
 */
#include "DeveloperTools/DeveloperToolsPresenter.h"

#include "Values/Presentation.h"
#include "Widgets/DataText.h"

#include <QStringList>

#include <algorithm>

namespace tamrel::app::devtools {

namespace {

QString fromUTF8(const std::string& text) { return QString::fromStdString(text); }

// Adds a plain "s", so the noun must form its plural that way: 0 gives "0 loaded documents", 1
// gives "1 loaded document". The number has no group separators.
QString counted(std::size_t count, const char* noun) {
    return QString::number(count) + QLatin1Char(' ') + QLatin1String(noun) + (count == 1 ? "" : "s");
}

const QString kDash = QStringLiteral("\u2014");

}  // namespace

// --- Window ---------------------------------------------------------------------

QString tabTitle(DeveloperToolTab tab) { return fromUTF8(std::string(rawValue(tab))); }

// Derived from the visible title, so renaming a tab also changes its identifier.
QString tabIdentifier(DeveloperToolTab tab) { return QStringLiteral("developer-tab-") + tabTitle(tab).toLower(); }

// --- Schema panel -----------------------------------------------------------------

QString documentCountLabel(std::size_t documents) { return counted(documents, "loaded document"); }

QString schemaHeaderSentence(std::size_t documents) {
    return QStringLiteral("Inferred from the ") + documentCountLabel(documents) +
           QStringLiteral(". Firestore remains schemaless.");
}

QString schemaFooterSentence(std::size_t fields) {
    return QStringLiteral("Showing ") + counted(fields, "inferred field") +
           QStringLiteral(" from the rows currently loaded. Nested map fields use dot paths.");
}

// The 36 must match the row height SchemaInferencePanel gives its table. Two fields make 116 and
// are raised to 150, 3 make 152, 10 make 404, and 11 make 440 and are cut to 420, after which the
// table scrolls.
int schemaTableHeight(std::size_t fields) {
    const double height = static_cast<double>(fields) * 36.0 + 44.0;
    return static_cast<int>(std::min(std::max(height, 150.0), 420.0));
}

QString occurrenceText(const InferredField& field) {
    // formatPercent() takes a fraction, so 67 is passed as 0.67.
    return fromUTF8(presentation::formatPercent(field.occurrencePercentage() / 100.0));
}

QString occurrenceAccessibleLabel(const InferredField& field) {
    // The percentage goes in undivided here because the word "percent" is spelled out for screen
    // readers.
    return QStringLiteral("Occurs in ") + fromUTF8(presentation::formatWholeNumber(field.occurrencePercentage())) +
           QStringLiteral(" percent of loaded documents");
}

QString observedTypeText(const InferredField& field) {
    const auto dominant = field.dominantType();
    return dominant ? fromUTF8(*dominant) : kDash;
}

QString typesText(const InferredField& field) {
    // std::map keeps its keys in byte order, which is code-point order for UTF-8.
    QStringList names;
    // The counts are left out: 3 numbers and 1 string read "number, string".
    for (const auto& [name, count] : field.types) names << fromUTF8(name);
    return names.join(QStringLiteral(", "));
}

QString occurrenceIdentifier(const InferredField& field) {
    return QStringLiteral("schema-occurrence-") + fromUTF8(field.path);
}

// --- Query code panel ---------------------------------------------------------------

QString languageLabel(QueryCodeLanguage language) {
    switch (language) {
        case QueryCodeLanguage::swift: return QStringLiteral("Swift");
        case QueryCodeLanguage::typeScript: return QStringLiteral("JavaScript / TS");
        case QueryCodeLanguage::kotlin: return QStringLiteral("Kotlin");
        case QueryCodeLanguage::rest: return QStringLiteral("REST");
    }
    // Reached only for a value outside the enumerators; a new language needs its own case above.
    return QStringLiteral("Swift");
}

std::optional<FirestoreQuery> currentQuery(const std::optional<FirestoreQuery>& lastQuery,
                                           const std::optional<std::string>& selectedCollection) {
    // The last query wins even when another collection is selected. QueryCodePanel uses this
    // function for both its subtitle and its code, so the two describe the same query.
    if (lastQuery) return lastQuery;
    if (selectedCollection) return FirestoreQuery(*selectedCollection, {}, {}, 100);
    return std::nullopt;
}

QString codeSubtitle(const std::optional<FirestoreQuery>& query) {
    if (!query) return QStringLiteral("No query selected");
    return QStringLiteral("(") + fromUTF8(query->collectionID) + QStringLiteral(") \u00B7 limit (") +
           QString::number(query->limit) + QStringLiteral(")");
}

QString generatedCode(const std::optional<FirestoreQuery>& query, QueryCodeLanguage language,
                      const std::string& projectID, const std::string& databaseID) {
    if (!query) return QStringLiteral("Open a collection or run a query to generate code.");
    // Catching here keeps a generator failure out of the Qt slots that call this, which must not
    // let exceptions escape.
    try {
        return fromUTF8(QueryCodeGenerator::generate(*query, language, projectID, databaseID));
    } catch (const std::exception&) {
        return QStringLiteral("Unable to generate code.");
    }
}

// --- Comparison panel -----------------------------------------------------------------

const FirestoreDocument* findDocument(const std::vector<FirestoreDocument>& documents, const std::string& id) {
    // The result points into `documents`, so it is valid only until that vector changes or goes
    // away. With duplicate IDs the first one wins.
    for (const auto& document : documents) {
        if (document.id() == id) return &document;
    }
    return nullptr;
}

ComparisonPicks selectDefaults(const ComparisonPicks& picks, const std::vector<FirestoreDocument>& documents,
                               bool reset) {
    ComparisonPicks result = picks;
    // Both tests look at the incoming picks, so each side is judged by itself: with documents a,
    // b, c and picks x and c, the source becomes a and the target stays c. An empty pick matches
    // no document with a real ID and is filled in the same way.
    if (reset || !findDocument(documents, picks.sourceID)) {
        result.sourceID = documents.empty() ? std::string() : documents.front().id();
    }
    if (reset || !findDocument(documents, picks.targetID)) {
        if (documents.size() >= 2) {
            result.targetID = documents[1].id();
        } else if (documents.size() == 1) {
            // With one document loaded, both sides name it.
            result.targetID = documents.front().id();
        } else {
            result.targetID.clear();
        }
    }
    return result;
}

std::optional<EnvironmentDocumentComparison> comparison(const std::vector<FirestoreDocument>& documents,
                                                        const ComparisonPicks& picks) {
    const FirestoreDocument* source = findDocument(documents, picks.sourceID);
    const FirestoreDocument* target = findDocument(documents, picks.targetID);
    // One missing side is enough for no result, for instance after the user picks the empty entry.
    if (!source || !target) return std::nullopt;
    return EnvironmentDocumentComparison{EnvironmentKind::production(), EnvironmentKind::production(), *source,
                                         *target};
}

QString changeLabel(DiffKind kind) {
    switch (kind) {
        case DiffKind::added: return QStringLiteral("Added");
        case DiffKind::removed: return QStringLiteral("Removed");
        case DiffKind::changed: return QStringLiteral("Changed");
        case DiffKind::typeChanged: return QStringLiteral("Type changed");
    }
    // The same fallback as in changeSymbol(), so text and symbol agree for an unknown kind.
    return QStringLiteral("Changed");
}

QString changeSymbol(DiffKind kind) {
    switch (kind) {
        case DiffKind::added: return QStringLiteral("plus.circle");
        case DiffKind::removed: return QStringLiteral("minus.circle");
        case DiffKind::changed: return QStringLiteral("pencil.circle");
        case DiffKind::typeChanged: return QStringLiteral("exclamationmark.triangle");
    }
    return QStringLiteral("pencil.circle");
}

// An empty optional means this side has no value at all, which the dash sets apart from a value
// whose text is empty.
QString sideValueText(const std::optional<FirestoreValue>& value) {
    // Cut and marked as every view shows a value.
    return value ? ui::shownValue(value->displayText()) : kDash;
}

ComparisonSummary comparisonSummary(const std::vector<DocumentDiffEntry>& entries) {
    if (entries.empty())
        return {QStringLiteral("Documents are identical"), QStringLiteral("checkmark.circle.fill"), ui::Tone::Green};
    return {counted(entries.size(), "difference"), QStringLiteral("arrow.left.arrow.right"), ui::Tone::Orange};
}

// The parts are joined as they are, for example "demo / main / users".
QString comparisonTargetCaption(const std::string& projectID, const std::string& databaseID,
                                const std::optional<std::string>& selectedCollection) {
    return fromUTF8(projectID) + QStringLiteral(" / ") + fromUTF8(databaseID) + QStringLiteral(" / ") +
           (selectedCollection ? fromUTF8(*selectedCollection) : QStringLiteral("collection"));
}

}  // namespace tamrel::app::devtools
