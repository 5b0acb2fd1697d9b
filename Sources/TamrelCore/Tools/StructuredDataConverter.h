#pragma once

// Converts pasted rows between JSON, JSON Lines and CSV and previews the
// result: the converted text, the number of rows read and what the target
// format loses.
//
// Rows are objects from column name to a JSON value; CSV cells always read as
// text. This CSV dialect is the plain one of spreadsheets: a header of column
// names, cells quoted only when they need it, and text cells that a
// spreadsheet would take for a formula guarded with an invisible character.
// It is not the document CSV of import and export (no documentPath column, no
// Extended JSON cells).

#include "Tools/JSONTextUtility.h"

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamrel {

// The formats, in the order the utility lists them.
enum class StructuredDataFormat { json, jsonLines, csv };

inline constexpr std::array<StructuredDataFormat, 3> allStructuredDataFormats = {
    StructuredDataFormat::json, StructuredDataFormat::jsonLines, StructuredDataFormat::csv};

// "JSON", "JSONL" or "CSV"; also the title the utility shows.
std::string_view rawValue(StructuredDataFormat format);
// Exactly those three texts, case-sensitive; nothing for any other text.
std::optional<StructuredDataFormat> structuredDataFormatFromRawValue(std::string_view text);

// The result of a conversion.
struct DataConversionPreview {
    std::string output;
    std::size_t rowCount = 0;           // rows read from the input
    std::vector<std::string> warnings;  // what the target format loses, in a fixed order

    friend bool operator==(const DataConversionPreview&, const DataConversionPreview&) = default;
};

class StructuredDataConverter {
public:
    StructuredDataConverter() = delete;

    static constexpr std::size_t maximumInputBytes = 26'214'400;  // 25 MiB of UTF-8
    static constexpr std::size_t maximumRows = 10'000;            // a CSV header does not count
    static constexpr std::size_t maximumColumns = 500;            // keys of any one row

    // Reads rows from `input` in the source format and writes them in the
    // target format.
    //
    // Reading: JSON is one object (one row) or an array of objects; JSON Lines
    // is one object per line, lines ending at LF, CR LF or CR, empty lines
    // skipped; CSV is a header row of unique column names and one row per
    // further line, a short row padded with empty text and cells beyond the
    // header dropped.
    // Writing: JSON pretty-printed with sorted keys, one row as the bare
    // object and any other number as an array; JSON Lines one compact row per
    // line; CSV a header of every key in code-point order, then one line per
    // row, lines joined with LF.
    //
    // Throws DeveloperUtilityError: unsupportedConversion for input over the
    // size limit (before anything is read), a JSON array with a non-object
    // element, a JSON Lines line holding an array, a repeated CSV column,
    // more than 10,000 rows or a row with more than 500 keys (both enforced
    // while reading: the first row or key beyond them ends it), a result
    // beyond JSONTextUtility::maximumOutputBytes, or memory running out
    // (JSONTextUtility::outOfMemorySentence()); invalidUTF8 for
    // bytes that are not UTF-8; invalidJSON for JSON nested too deeply. Text
    // that is not JSON, or whose top level is not an object or an array,
    // throws the reader's ExtendedJSONValidationError.
    static DataConversionPreview convert(std::string_view input, StructuredDataFormat from, StructuredDataFormat to);
};

}  // namespace tamrel
