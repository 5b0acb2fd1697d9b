#include "Tools/StructuredDataConverter.h"

#include "Tools/CSV.h"
#include "Values/ExtendedJSON.h"
#include "Values/JSON.h"
#include "Values/Unicode.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <new>
#include <set>
#include <unordered_set>
#include <utility>

namespace tamrel {

std::string_view rawValue(StructuredDataFormat format) {
    switch (format) {
        case StructuredDataFormat::json: return "JSON";
        case StructuredDataFormat::jsonLines: return "JSONL";
        case StructuredDataFormat::csv: return "CSV";
    }
    return {};
}

std::optional<StructuredDataFormat> structuredDataFormatFromRawValue(std::string_view text) {
    for (StructuredDataFormat format : allStructuredDataFormats) {
        if (rawValue(format) == text) return format;
    }
    return std::nullopt;
}

namespace {

using Tree = nlohmann::json;
using Row = Tree;  // always an object

const std::string nestedWarning = "Nested arrays and objects become compact JSON strings in CSV cells.";
const std::string nullWarning = "CSV cannot distinguish null from an empty string.";
const std::string formulaWarning = "Spreadsheet formula-like cells are prefixed with an invisible guard character.";
const std::string typesWarning = "CSV cells do not retain JSON number, boolean, or string types when re-imported.";

DeveloperUtilityError rowLimitExceeded() {
    return DeveloperUtilityError::unsupportedConversion("Conversion exceeds the 10,000-row limit.");
}

DeveloperUtilityError columnLimitExceeded() {
    return DeveloperUtilityError::unsupportedConversion("Conversion exceeds the 500-column limit.");
}

// A text a spreadsheet would read as a formula.
bool looksLikeFormula(std::string_view text) {
    return !text.empty() && std::string_view("=+-@").find(text.front()) != std::string_view::npos;
}

// The reader's error for a scalar at the top level, placed at the scalar, as
// for text that is not JSON.
[[noreturn]] void failScalarAtTopLevel(std::string_view text) {
    // Only whitespace, all of it ASCII, comes before the scalar.
    const std::size_t offset = text.find_first_not_of(" \t\r\n");
    const std::string_view before = text.substr(0, offset);
    const std::size_t lineStart = before.rfind('\n') == std::string_view::npos ? 0 : before.rfind('\n') + 1;
    throw ExtendedJSONValidationError(1 + std::count(before.begin(), before.end(), '\n'),
                                      1 + static_cast<std::int64_t>(offset - lineStart),
                                      "Expected an object or an array at the top level.");
}

// Reads the rows of a JSON text (an object, or with `arrayOfRows` an array of
// objects) and keeps to the limits as it goes: the first row or key beyond
// them ends reading. Returns false for text that is not rows (an array
// element that is not an object, or any array without `arrayOfRows`).
bool readRows(std::string_view text, bool arrayOfRows, Tree& rows) {
    const JSONTextReader::RowLimits limits{StructuredDataConverter::maximumRows,
                                           StructuredDataConverter::maximumColumns, arrayOfRows};
    switch (JSONTextReader::parseRows(text, limits, rows)) {
        case JSONTextReader::RowBreach::none: break;
        case JSONTextReader::RowBreach::tooManyRows: throw rowLimitExceeded();
        case JSONTextReader::RowBreach::tooManyColumns: throw columnLimitExceeded();
        case JSONTextReader::RowBreach::notAnObject: return false;
    }
    if (!rows.is_structured()) failScalarAtTopLevel(text);
    return true;
}

std::vector<Row> jsonRows(std::string_view text) {
    Tree root;
    if (!readRows(text, true, root)) {
        throw DeveloperUtilityError::unsupportedConversion("JSON conversion expects an object or an array of objects.");
    }
    std::vector<Row> rows;
    if (root.is_object()) {
        rows.push_back(std::move(root));
        return rows;
    }
    rows.reserve(root.size());
    for (Tree& element : root) rows.push_back(std::move(element));
    return rows;
}

// One object per line. Lines end at LF, CR LF or CR only: JSON strings may
// hold LINE SEPARATOR, PARAGRAPH SEPARATOR and other such characters raw, so
// they belong to the line. The row limit ends reading at the first line
// beyond it.
std::vector<Row> jsonLinesRows(std::string_view text) {
    std::vector<Row> rows;
    std::size_t number = 0;
    std::size_t begin = 0;
    while (begin <= text.size()) {
        std::size_t end = text.find_first_of("\r\n", begin);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(begin, end - begin);
        begin = end + 1;
        if (line.empty()) continue;
        if (++number > StructuredDataConverter::maximumRows) throw rowLimitExceeded();
        Tree value;
        if (!readRows(line, false, value)) {
            throw DeveloperUtilityError::unsupportedConversion("JSONL line " + std::to_string(number) +
                                                               " is not an object.");
        }
        rows.push_back(std::move(value));
    }
    return rows;
}

// A header row of column names and one row per further line, every value text.
std::vector<Row> csvRows(std::string_view text) {
    csv::ParseOptions options;
    options.lineEnds = csv::LineEnds::unicode;
    options.maxRows = StructuredDataConverter::maximumRows + 1;  // and the header
    // A header with more cells than that fails on the column limit; cells of
    // other rows beyond the header are dropped anyway.
    options.maxCellsPerRow = StructuredDataConverter::maximumColumns + 1;
    const csv::Table table = csv::parse(text, options);
    if (table.size() < 2) return {};

    const csv::Table::Row header = table[0];
    std::unordered_set<std::string_view> names;
    for (std::string_view name : header) {
        if (!names.insert(name).second) {
            // Quoted, so that an empty name shows.
            throw DeveloperUtilityError::unsupportedConversion("CSV column \u201C" + std::string(name) +
                                                               "\u201D appears more than once in the header.");
        }
    }
    if (table.rowLimitExceeded()) throw rowLimitExceeded();
    if (header.size() > StructuredDataConverter::maximumColumns) throw columnLimitExceeded();

    std::vector<Row> rows;
    rows.reserve(table.size() - 1);
    for (std::size_t r = 1; r < table.size(); ++r) {
        const csv::Table::Row cells = table[r];
        Row row = Tree::object();
        for (std::size_t c = 0; c < header.size(); ++c) {
            row.emplace(std::string(header[c]), c < cells.size() ? std::string(cells[c]) : std::string());
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

std::vector<Row> decodeRows(std::string_view text, StructuredDataFormat format) {
    if (text.size() > StructuredDataConverter::maximumInputBytes) {
        throw DeveloperUtilityError::unsupportedConversion("Input exceeds the 25 MB local conversion limit.");
    }
    if (!unicode::isValidUTF8(text)) throw DeveloperUtilityError::invalidUTF8();
    switch (format) {
        case StructuredDataFormat::json: return jsonRows(text);
        case StructuredDataFormat::jsonLines: return jsonLinesRows(text);
        case StructuredDataFormat::csv: return csvRows(text);
    }
    return {};
}

std::vector<std::string> conversionWarnings(const std::vector<Row>& rows, StructuredDataFormat target) {
    if (target != StructuredDataFormat::csv) return {};
    bool nested = false;
    bool null = false;
    bool formula = false;
    for (const Row& row : rows) {
        for (const auto& [key, value] : row.items()) {
            nested = nested || value.is_structured();
            null = null || value.is_null();
            formula = formula || (value.is_string() && looksLikeFormula(value.get_ref<const std::string&>()));
            if (nested && null && formula) break;
        }
        if (nested && null && formula) break;
    }
    std::vector<std::string> warnings;
    if (nested) warnings.push_back(nestedWarning);
    if (null) warnings.push_back(nullWarning);
    if (formula) warnings.push_back(formulaWarning);
    warnings.push_back(typesWarning);
    return warnings;
}

// The cell text of a value: null as empty text, text as itself, numbers as the
// JSON writer writes them (1.50 as 1.5, 1e3 as 1000), arrays and objects as
// compact JSON with sorted keys.
std::string cellText(const Tree& value) {
    switch (value.type()) {
        case Tree::value_t::null: return {};
        case Tree::value_t::string: return value.get<std::string>();
        case Tree::value_t::boolean: return value.get<bool>() ? "true" : "false";
        case Tree::value_t::array:
        case Tree::value_t::object: return json::serialize(value, json::Style::compact);
        default: return value.dump();
    }
}

// `sizeHint`: the length of the text the rows were read from; a table of the
// same rows is rarely longer, so the output is given that room at once
// instead of doubling its way there.
std::string encodeCSV(const std::vector<Row>& rows, std::size_t sizeHint) {
    std::set<std::string_view> columnSet;
    for (const Row& row : rows) {
        for (const auto& [key, value] : row.items()) columnSet.insert(key);
    }
    if (columnSet.empty()) return {};
    const std::vector<std::string_view> columns(columnSet.begin(), columnSet.end());

    std::string out;
    out.reserve(std::min(sizeHint, JSONTextUtility::maximumOutputBytes));
    for (std::size_t c = 0; c < columns.size(); ++c) {
        if (c > 0) out += ',';
        csv::appendEscaped(out, columns[c], true, csv::Quoting::whenNeeded);
    }
    for (const Row& row : rows) {
        out += '\n';
        for (std::size_t c = 0; c < columns.size(); ++c) {
            if (c > 0) out += ',';
            auto member = row.find(columns[c]);
            if (member == row.end()) continue;
            // A number is never a formula, and guarding it would turn every
            // negative number into text.
            csv::appendEscaped(out, cellText(*member), !member->is_number(), csv::Quoting::whenNeeded);
        }
        // Numbers and nested values are written from their parsed form
        // (1e19 as 10000000000000000000), which can be longer than their text.
        if (out.size() > JSONTextUtility::maximumOutputBytes) {
            throw DeveloperUtilityError::unsupportedConversion(JSONTextUtility::outputLimitSentence());
        }
    }
    return out;
}

std::string encodeOutput(std::vector<Row>& rows, StructuredDataFormat target, std::size_t sizeHint) {
    switch (target) {
        case StructuredDataFormat::json: {
            if (rows.size() == 1) return JSONTextUtility::write(rows.front(), true);
            Tree array = Tree::array();
            for (Row& row : rows) array.push_back(std::move(row));
            return JSONTextUtility::write(array, true);
        }
        case StructuredDataFormat::jsonLines: {
            std::string out;
            for (std::size_t r = 0; r < rows.size(); ++r) {
                if (r > 0) out += '\n';
                const std::size_t room =
                    out.size() < JSONTextUtility::maximumOutputBytes ? JSONTextUtility::maximumOutputBytes - out.size() : 0;
                out += JSONTextUtility::write(rows[r], false, room);
            }
            return out;
        }
        case StructuredDataFormat::csv: return encodeCSV(rows, sizeHint);
    }
    return {};
}

}  // namespace

DataConversionPreview StructuredDataConverter::convert(std::string_view input, StructuredDataFormat from,
                                                       StructuredDataFormat to) {
    try {
        std::vector<Row> rows = decodeRows(input, from);
        DataConversionPreview preview;
        preview.rowCount = rows.size();
        preview.warnings = conversionWarnings(rows, to);
        preview.output = encodeOutput(rows, to, input.size());
        return preview;
    } catch (const std::bad_alloc&) {
        throw DeveloperUtilityError::unsupportedConversion(JSONTextUtility::outOfMemorySentence());
    }
}

}  // namespace tamrel
