/*
 * Turns a chosen tool and its inputs into a preview, a status sentence and an error flag, and
 * supplies the wording and input rules that surround a run. runUtility is the way in: it calls
 * makePreview, which switches on the kind, passes UTF-8 text to a core routine and lays out the
 * answer as plain text. Failures travel as exceptions up to runUtility, which turns them into
 * error results. A constant table indexed by kind feeds titles, title lookup and search. The code
 * keeps no mutable state of its own, so a run depends on its UtilityRequest and what the core
 * routines do with it.
 */
#include "DeveloperTools/DeveloperUtilitiesPresenter.h"

#include "Tools/FirestoreTypeAndSize.h"
#include "Tools/JSONTextUtility.h"
#include "Tools/QueryPreflight.h"
#include "Tools/StringEncoding.h"
#include "Tools/TimestampConversion.h"
#include "Values/ExtendedJSON.h"
#include "Values/Presentation.h"
#include "Values/Unicode.h"

#include <QStringList>

#include <nlohmann/json.hpp>

#include <new>

namespace tamrel::app::utilities {

namespace {

// Rows are found by position, not by key: info() uses the numeric value of a UtilityKind as the
// index. Row order must therefore follow the enum, and a tool added or moved in one place has to
// be added or moved in the other, or titles and summaries attach to the wrong tool. Each row holds
// title, symbol name, summary, group and row identifier.
const std::array<UtilityInfo, 10> kCatalogue = {{
    {"Format / minify JSON", "curlybraces", "Preserve numeric lexemes while formatting or minifying.", "Data",
     "utility-row-formatJSON"},
    {"Validate JSON", "checkmark.seal", "Find syntax errors and duplicate object keys.", "Data",
     "utility-row-validateJSON"},
    {"Convert timestamp", "clock.arrow.circlepath", "Convert ISO 8601 and Unix seconds or milliseconds.", "Data",
     "utility-row-timestamp"},
    {"Compare JSON", "equal.circle", "Compare JSON values semantically, independent of key order.", "Data",
     "utility-row-compareJSON"},
    {"Extract JSONPath", "point.topleft.down.to.point.bottomright.curvepath",
     "Read $.field, [index], and ['field'] paths locally.", "Data", "utility-row-jsonPath"},
    {"Convert JSON / JSONL / CSV", "arrow.triangle.2.circlepath",
     "Preview JSON, JSONL, or CSV with type-loss warnings.", "Data", "utility-row-convertData"},
    {"Inspect Firestore types / size", "doc.text.magnifyingglass",
     "Review Extended JSON types, depth, and encoded size.", "Firestore", "utility-row-inspectFirestore"},
    {"Validate schema rules", "checklist", "Check required, type, enum, and numeric range rules.", "Firestore",
     "utility-row-validateSchema"},
    {"Preflight current query", "shield.checkered", "Flag obvious ordering, index, and read-cost risks.", "Firestore",
     "utility-row-preflightQuery"},
    {"Inspect string / encoding", "textformat.abc",
     "Inspect graphemes, Unicode scalars, bytes, Base64, and URL encoding.", "Inspect", "utility-row-inspectString"},
}};

QString fromUTF8(const std::string& text) { return QString::fromStdString(text); }

// The text as UTF-8 for the core. Text with lone surrogates has no UTF-8
// form: it fails instead of reaching the core with replacement characters.
std::string utf8(const QString& text) {
    if (!text.isValidUtf16()) throw DeveloperUtilityError::invalidUTF8();
    return text.toStdString();
}

bool contains(const char* text, const std::string& part) { return presentation::containsIgnoringCase(text, part); }

// The fields the Firestore tools work on: typed input first, else the
// selected document.
FieldMap selectedFields(const UtilityRequest& request) {
    // Trimming only decides whether anything was typed; the decoder gets the text as entered.
    // Input of spaces and newlines counts as empty and falls through to the selected document,
    // while typed text that fails to decode raises an error and never falls back to it.
    if (!request.input.trimmed().isEmpty()) return ExtendedJSON::decode(utf8(request.input));
    if (request.selectedFields) return *request.selectedFields;
    throw DeveloperUtilityError::unsupportedConversion("Select a document or provide Firestore Extended JSON input.");
}

// Accepts true and false, and numbers equal to exactly 1 or 0 in integer or floating form. So 1
// and 1.0 give true, while 2, 0.5, null and the string "true" give nullopt, leaving the caller to
// pick the fallback.
std::optional<bool> readBool(const nlohmann::json& value) {
    if (value.is_boolean()) return value.get<bool>();
    if (value.is_number_integer()) {
        const auto number = value.get<std::int64_t>();
        if (number == 1) return true;
        if (number == 0) return false;
    }
    if (value.is_number_unsigned() && value.get<std::uint64_t>() <= 1) return value.get<std::uint64_t>() == 1;
    if (value.is_number_float()) {
        const double number = value.get<double>();
        if (number == 1.0) return true;
        if (number == 0.0) return false;
    }
    return std::nullopt;
}

// Booleans count as 1 and 0, and strings and null give nullopt. Integers pass through double, so
// beyond 2^53 neighbours can merge: 9007199254740993 is read as 9007199254740992.
std::optional<double> readNumber(const nlohmann::json& value) {
    if (value.is_boolean()) return value.get<bool>() ? 1.0 : 0.0;
    if (value.is_number()) return value.get<double>();
    return std::nullopt;
}

std::set<std::string> readStrings(const nlohmann::json& value) {
    std::set<std::string> result;
    if (!value.is_array()) return result;
    for (const auto& element : value) {
        // One element of another type discards the whole list, not just itself: ["string", 3]
        // gives an empty set, the same result as a value that is not an array. Duplicates collapse
        // in the set.
        if (!element.is_string()) return {};
        result.insert(element.get<std::string>());
    }
    return result;
}

QString joinLines(const std::vector<std::string>& lines) {
    QStringList result;
    for (const auto& line : lines) result << fromUTF8(line);
    return result.join(QLatin1Char('\n'));
}

// The preview of a successful run; writes the status into `result`.
QString makePreview(const UtilityRequest& request, UtilityResult& result) {
    // Each case returns or throws, and there is no default label, so a compiler that checks enum
    // switches can point out a kind without a case. Cases that only report a finding, such as
    // differing JSON or schema violations, leave isError alone.
    switch (request.kind) {
        case UtilityKind::formatJSON: {
            const auto text = JSONTextUtility::format(utf8(request.input), request.prettyPrinted);
            result.status = request.prettyPrinted ? QStringLiteral("Formatted locally. Numeric lexemes are preserved.")
                                                  : QStringLiteral("Minified locally. Numeric lexemes are preserved.");
            return fromUTF8(text);
        }
        case UtilityKind::validateJSON: {
            const auto report = JSONTextUtility::validate(utf8(request.input));
            result.status = fromUTF8(report.message);
            // The one place in this switch that sets the error flag without throwing, so an
            // invalid document still keeps its own message and preview.
            result.isError = !report.isValid;
            // Duplicate key paths take over the preview, one per line, while the status goes on
            // showing the report's message.
            return report.duplicateKeyPaths.empty() ? fromUTF8(report.message) : joinLines(report.duplicateKeyPaths);
        }
        case UtilityKind::timestamp: {
            const auto conversion = TimestampUtility::convert(utf8(request.input), {});
            result.status =
                QStringLiteral("Converted locally using the current system time zone for the display value.");
            return QStringLiteral("ISO 8601\n") + fromUTF8(conversion.iso8601) + QStringLiteral("\n\nUnix seconds\n") +
                   fromUTF8(conversion.unixSeconds) + QStringLiteral("\n\nUnix milliseconds\n") +
                   fromUTF8(conversion.unixMilliseconds) + QStringLiteral("\n\nLocal time\n") +
                   fromUTF8(conversion.localDescription);
        }
        case UtilityKind::compareJSON: {
            const std::string first = utf8(request.input);
            const std::string second = utf8(request.secondaryInput);
            const bool equal = JSONTextUtility::semanticallyEqual(first, second);
            result.status = equal ? QStringLiteral("The JSON values are semantically equal.")
                                  : QStringLiteral("The JSON values differ. Array order is significant.");
            return equal ? QStringLiteral("Equal") : QStringLiteral("Different");
        }
        case UtilityKind::jsonPath: {
            const auto text = JSONTextUtility::extract(utf8(request.input), utf8(request.path), true);
            result.status = QStringLiteral("Extracted locally. No database query or write occurred.");
            return fromUTF8(text);
        }
        case UtilityKind::convertData: {
            // Equal formats are refused before the input is converted or parsed, so this message
            // appears even when the input itself is malformed.
            if (request.sourceFormat == request.destinationFormat) {
                throw DeveloperUtilityError::unsupportedConversion("Choose different source and destination formats.");
            }
            const auto preview =
                StructuredDataConverter::convert(utf8(request.input), request.sourceFormat, request.destinationFormat);
            // The row count always comes first and the warnings follow it in one line, as in "3
            // row(s) previewed." and then each warning after a space.
            QStringList status{QString::number(preview.rowCount) + QStringLiteral(" row(s) previewed.")};
            for (const auto& warning : preview.warnings) status << fromUTF8(warning);
            result.status = status.join(QLatin1Char(' '));
            return fromUTF8(preview.output);
        }
        case UtilityKind::inspectFirestore: {
            const auto inspection = FirestoreInspector::inspect(selectedFields(request));
            QStringList warnings;
            for (const auto& warning : inspection.warnings) warnings << fromUTF8(warning);
            result.status = warnings.isEmpty() ? QStringLiteral("No size or depth warnings in this local estimate.")
                                               : warnings.join(QLatin1Char(' '));
            QStringList types;
            for (const auto& [name, count] : inspection.typeCounts)
                types << fromUTF8(name) + ": " + QString::number(count);
            return QStringLiteral("Encoded Extended JSON bytes: ") + QString::number(inspection.encodedBytes) +
                   QStringLiteral("\nMaximum nested depth: ") + QString::number(inspection.maximumDepth) +
                   QStringLiteral("\nFields including nested maps: ") + QString::number(inspection.fieldCount) +
                   QStringLiteral("\n\nTypes\n") + types.join(QLatin1Char('\n'));
        }
        case UtilityKind::validateSchema: {
            // The document is read before the rules, so when both are bad the user sees the
            // document's error first.
            const FieldMap fields = selectedFields(request);
            const auto rules = schemaRules(utf8(request.secondaryInput));
            const auto violations = SchemaRuleValidator::validate(fields, rules);
            if (violations.empty()) {
                result.status = QStringLiteral("All local schema rules passed.");
                return QStringLiteral("No violations");
            }
            result.status = QString::number(violations.size()) + QStringLiteral(" schema issue(s) found.");
            QStringList lines;
            for (const auto& violation : violations)
                lines << fromUTF8(violation.path) + ": " + fromUTF8(violation.message);
            return lines.join(QLatin1Char('\n'));
        }
        case UtilityKind::preflightQuery: {
            const auto findings =
                FirestoreQueryPreflight::inspect(preflightQuery(request.lastQuery, request.selectedCollection));
            result.status =
                QStringLiteral("Client-side preflight only. Firebase remains authoritative for indexes and rules.");
            QStringList lines;
            for (const auto& finding : findings) {
                lines << QStringLiteral("[") + fromUTF8(std::string(rawValue(finding.severity))).toUpper() +
                             QStringLiteral("] ") + fromUTF8(finding.message);
            }
            return lines.join(QLatin1Char('\n'));
        }
        case UtilityKind::inspectString: {
            // The text is not trimmed, so leading and trailing spaces and newlines are part of
            // what is inspected. The counts can differ widely: the single scalar U+1F600 takes
            // four bytes in UTF-8 and two units in UTF-16.
            const auto inspection = StringEncodingInspector::inspect(utf8(request.input));
            result.status = QStringLiteral("Inspected locally without changing the clipboard.");
            return QStringLiteral("Characters: ") + QString::number(inspection.characterCount) +
                   QStringLiteral("\nUnicode scalars: ") + QString::number(inspection.unicodeScalarCount) +
                   QStringLiteral("\nUTF-8 bytes: ") + QString::number(inspection.utf8ByteCount) +
                   QStringLiteral("\nUTF-16 units: ") + QString::number(inspection.utf16UnitCount) +
                   QStringLiteral("\n\nBase64\n") + fromUTF8(inspection.base64) +
                   QStringLiteral("\n\nPercent encoded\n") + fromUTF8(inspection.percentEncoded) +
                   QStringLiteral("\n\nScalars\n") + fromUTF8(inspection.unicodeScalars);
        }
    }
    // Reached only when kind holds a value outside the cases above; the preview is then empty and
    // no status has been written.
    return {};
}

}  // namespace

// The index is not range checked, so kind must be a declared enumerator. The reference points into
// the constant table and stays valid for the life of the program.
const UtilityInfo& info(UtilityKind kind) { return kCatalogue[static_cast<std::size_t>(kind)]; }

QString title(UtilityKind kind) { return QString::fromUtf8(info(kind).title); }

// The match is exact, including case and spacing, so a caller that keeps titles stops finding a
// tool once its title in the table is reworded.
std::optional<UtilityKind> utilityFromTitle(const QString& text) {
    for (const auto kind : allUtilityKinds) {
        if (title(kind) == text) return kind;
    }
    return std::nullopt;
}

std::vector<UtilityKind> matchingUtilities(const QString& search) {
    if (search.isEmpty()) return {allUtilityKinds.begin(), allUtilityKinds.end()};
    // This conversion replaces lone surrogates instead of throwing as utf8() does, so a half-typed
    // character cannot make the search fail. The text is not trimmed either: a single space is
    // searched for as a space.
    const std::string part = search.toStdString();
    std::vector<UtilityKind> result;
    for (const auto kind : allUtilityKinds) {
        const UtilityInfo& tool = info(kind);
        // A tool matches on any of three texts. Searching "Firestore" finds the type inspector by
        // its title, and the schema and preflight tools by their group alone.
        if (contains(tool.title, part) || contains(tool.summary, part) || contains(tool.group, part)) {
            result.push_back(kind);
        }
    }
    return result;
}

bool needsInput(UtilityKind kind, bool hasSelectedDocument) {
    if (kind == UtilityKind::preflightQuery) return false;
    if (kind == UtilityKind::inspectFirestore) return !hasSelectedDocument;
    return true;
}

// Must stay in step with makePreview: these are the two kinds whose cases read secondaryInput.
bool needsSecondInput(UtilityKind kind) {
    return kind == UtilityKind::compareJSON || kind == UtilityKind::validateSchema;
}

// Every kind except compareJSON gets the rules label, so the answer is meaningful only where
// needsSecondInput is true.
QString secondInputLabel(UtilityKind kind) {
    return kind == UtilityKind::compareJSON
               ? QStringLiteral("Comparison JSON")
               : QStringLiteral("Rules JSON (array of path, required, types, enum, min, max)");
}

bool canUseSelection(UtilityKind kind, bool hasSelectedDocument) {
    return hasSelectedDocument && kind != UtilityKind::preflightQuery;
}

// Describes the query that preflightQuery would choose from the same lastQuery. A query on "users"
// with two filters, one order and a limit of 50 reads "Current query: users, 2 filter(s), 1
// order(s), limit 50."
QString preflightCaption(const std::optional<FirestoreQuery>& lastQuery) {
    if (!lastQuery) {
        return QStringLiteral("No query has run yet; Tamrel will preflight the open collection's default query.");
    }
    return QStringLiteral("Current query: ") + fromUTF8(lastQuery->collectionID) + QStringLiteral(", ") +
           QString::number(lastQuery->filters.size()) + QStringLiteral(" filter(s), ") +
           QString::number(lastQuery->orderBy.size()) + QStringLiteral(" order(s), limit ") +
           QString::number(lastQuery->limit) + QStringLiteral(".");
}

QString initialStatus() {
    return QStringLiteral("Choose a utility, provide input, then preview the result. Nothing is written to Firebase.");
}

QString readyStatus() { return QStringLiteral("Ready. Processing stays on this computer and never writes Firestore."); }

QString selectionLoadedStatus(const std::string& documentID) {
    return QStringLiteral("Loaded ") + fromUTF8(documentID) +
           QStringLiteral(" into the local input editor. No database write occurred.");
}

QString copiedStatus() { return QStringLiteral("Preview copied after your explicit action."); }

QString savedStatus() { return QStringLiteral("Preview saved to the location you selected."); }

QString saveFailedStatus(const QString& reason) { return QStringLiteral("Could not save preview: ") + reason; }

QString previewFileName() { return QStringLiteral("tamrel-utility-preview.txt"); }

std::optional<QString> selectionText(const FirestoreDocument& document) {
    try {
        const std::string text = ExtendedJSON::encode(document.fields, true);
        // Checked before the conversion because QString would silently put replacement characters
        // in place of bad bytes, and the editor would then hold text that differs from the
        // document.
        if (!unicode::isValidUTF8(text)) return std::nullopt;
        return fromUTF8(text);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Turns every exception derived from std::exception into an error result, so callers need no
// handler for those. In both handlers the whole result is replaced, so a status written before the
// failure cannot survive beside the error.
UtilityResult runUtility(const UtilityRequest& request) {
    UtilityResult result;
    try {
        result.preview = makePreview(request, result);
    } catch (const std::bad_alloc&) {
        result = UtilityResult{QString(), fromUTF8(JSONTextUtility::outOfMemorySentence()), true};
    } catch (const std::exception& error) {
        result = UtilityResult{QString(), QString::fromUtf8(error.what()), true};
    }
    return result;
}

// The last query wins even if another collection is open now. Without one, the query is built on
// the open collection, or on the literal name "collection" when none is open, with 100 as its last
// argument.
FirestoreQuery preflightQuery(const std::optional<FirestoreQuery>& lastQuery,
                              const std::optional<std::string>& selectedCollection) {
    if (lastQuery) return *lastQuery;
    return FirestoreQuery(selectedCollection.value_or("collection"), {}, {}, 100);
}

// Strict about shape and path, lenient about the rest. {"path": "age", "required": 1, "min": 0,
// "max": "9"} gives a required rule on age with minimum 0.0 and no maximum, because the string is
// not read as a number. Unknown keys are ignored, rules keep the order of the array, and an empty
// array gives no rules.
std::vector<SchemaRule> schemaRules(std::string_view text) {
    static const char* const kNotRules = "Rules must be a JSON array of objects.";
    const nlohmann::json parsed = JSONTextReader::parse(text);
    if (!parsed.is_array()) throw DeveloperUtilityError::unsupportedConversion(kNotRules);
    // The whole array is checked before a rule is built, so [{}, 3] is reported as not being an
    // array of objects, not as a missing path.
    for (const auto& element : parsed) {
        if (!element.is_object()) throw DeveloperUtilityError::unsupportedConversion(kNotRules);
    }
    std::vector<SchemaRule> rules;
    rules.reserve(parsed.size());
    for (const auto& object : parsed) {
        const auto path = object.find("path");
        // The order of the tests matters: the iterator may be dereferenced only once the key is
        // known to exist, and reading a non-string as a string would throw the JSON library's own
        // error in place of the message below.
        if (path == object.end() || !path->is_string() || path->get<std::string>().empty()) {
            throw DeveloperUtilityError::unsupportedConversion("Every schema rule needs a non-empty path.");
        }
        SchemaRule rule;
        rule.path = path->get<std::string>();
        if (const auto required = object.find("required"); required != object.end()) {
            // An absent key leaves the default that SchemaRule declares, while a present but
            // unreadable value, such as "yes", sets false.
            rule.required = readBool(*required).value_or(false);
        }
        if (const auto types = object.find("types"); types != object.end()) rule.allowedTypes = readStrings(*types);
        if (const auto values = object.find("enum"); values != object.end()) rule.allowedValues = readStrings(*values);
        if (const auto minimum = object.find("min"); minimum != object.end()) rule.minimum = readNumber(*minimum);
        if (const auto maximum = object.find("max"); maximum != object.end()) rule.maximum = readNumber(*maximum);
        rules.push_back(std::move(rule));
    }
    return rules;
}

}  // namespace tamrel::app::utilities
