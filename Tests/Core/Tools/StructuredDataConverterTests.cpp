/*
 * Checks StructuredDataConverter::convert between JSON, JSON Lines and CSV: the text written, the
 * row count, the warnings, the errors and the limits. Input in each format becomes rows of named
 * values, which the target writes with sorted keys or columns. Two errors are kept apart:
 * DeveloperUtilityError for a refused conversion, ExtendedJSONValidationError for text the JSON
 * reader rejects. The helpers on top run a conversion, catch its failure or build inputs around a
 * limit.
 */
#include "Values/ExtendedJSON.h"
#include "Failures.h"
#include "Tools/StructuredDataConverter.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace tamrel {
// GoogleTest finds PrintTo by argument-dependent lookup, so it has to stay in tamrel beside
// DataConversionPreview; elsewhere a failed comparison would not use it.
void PrintTo(const DataConversionPreview& preview, std::ostream* out) {
    *out << "{output: " << preview.output << ", rowCount: " << preview.rowCount << ", warnings: [";
    for (const auto& warning : preview.warnings) *out << warning << ";";
    *out << "]}";
}
}  // namespace tamrel

using namespace tamrel;
using tamrel::testing::failureOf;
using Format = StructuredDataFormat;

namespace {

const std::string guard = "\u200B";
// The four sentences stand in the order in which convert reports them. Tests compare whole
// vectors, so wording and order both matter.
const std::string nestedWarning = "Nested arrays and objects become compact JSON strings in CSV cells.";
const std::string nullWarning = "CSV cannot distinguish null from an empty string.";
const std::string formulaWarning = "Spreadsheet formula-like cells are prefixed with an invisible guard character.";
const std::string typesWarning = "CSV cells do not retain JSON number, boolean, or string types when re-imported.";

DataConversionPreview convert(const std::string& input, Format from, Format to) {
    return StructuredDataConverter::convert(input, from, to);
}

// failureOf hands back the error the lambda throws. The target defaults to JSON for tests whose
// failure comes from the input alone.
DeveloperUtilityError conversionFailure(const std::string& input, Format from, Format to = Format::json) {
    return failureOf<DeveloperUtilityError>([&] { StructuredDataConverter::convert(input, from, to); });
}

// The rows of the input, one compact JSON object per line.
std::string rowsOf(const std::string& input, Format from) { return convert(input, from, Format::jsonLines).output; }

// `count` JSON objects {"i":<n>} in an array, or one per line.
std::string numberedObjects(std::size_t count, Format format) {
    // Every format but JSON gets the line form, without brackets. A count of 2 gives
    // [{"i":0},{"i":1}] or the same objects on two lines.
    std::string text = format == Format::json ? "[" : "";
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) text += format == Format::json ? "," : "\n";
        text += "{\"i\":" + std::to_string(i) + "}";
    }
    if (format == Format::json) text += "]";
    return text;
}

// One object with `count` keys k0, k1, ...
std::string objectWithKeys(std::size_t count) {
    std::string text = "{";
    // A count of 2 gives {"k0":0,"k1":0}. The keys all differ, so the count is also the number of
    // columns.
    for (std::size_t i = 0; i < count; ++i) text += (i > 0 ? ",\"k" : "\"k") + std::to_string(i) + "\":0";
    return text + "}";
}

}  // namespace

TEST(StructuredDataFormatTests, RawValuesAndOrder) {
    EXPECT_EQ(allStructuredDataFormats, (std::array<Format, 3>{Format::json, Format::jsonLines, Format::csv}));
    EXPECT_EQ(rawValue(Format::json), "JSON");
    EXPECT_EQ(rawValue(Format::jsonLines), "JSONL");
    EXPECT_EQ(rawValue(Format::csv), "CSV");
    for (Format format : allStructuredDataFormats)
        EXPECT_EQ(structuredDataFormatFromRawValue(rawValue(format)), format);
    // The lookup is exact: another case or a longer name gives nullopt, not a near match.
    EXPECT_EQ(structuredDataFormatFromRawValue("json"), std::nullopt);
    EXPECT_EQ(structuredDataFormatFromRawValue("JSON Lines"), std::nullopt);
}

// --- JSON and JSON Lines targets ---------------------------------------------------

TEST(StructuredDataConverterTests, WritesJSONAndJSONLinesWithSortedKeys) {
    EXPECT_EQ(convert(R"({"b": 1.50, "a": "x"})", Format::json, Format::jsonLines),
              (DataConversionPreview{R"({"a":"x","b":1.5})", 1, {}}));
    EXPECT_EQ(convert(R"([{"b": 1}, {"a": [2e3, null]}])", Format::json, Format::json),
              (DataConversionPreview{
                  "[\n  {\n    \"b\": 1\n  },\n  {\n    \"a\": [\n      2000,\n      null\n    ]\n  }\n]", 2, {}}));
    // An array with one object is written as that object, without brackets: the writer goes by the
    // number of rows, not by the shape of the input.
    EXPECT_EQ(convert(R"([{"b": 1, "a": {"d": true, "c": false}}])", Format::json, Format::json),
              (DataConversionPreview{"{\n  \"a\": {\n    \"c\": false,\n    \"d\": true\n  },\n  \"b\": 1\n}", 1, {}}));
    EXPECT_EQ(convert("{\"x\":1}\n{\"y\":2}", Format::jsonLines, Format::json),
              (DataConversionPreview{"[\n  {\n    \"x\": 1\n  },\n  {\n    \"y\": 2\n  }\n]", 2, {}}));
}

TEST(StructuredDataConverterTests, NoRowsGiveAnEmptyArrayEmptyLinesOrAnEmptyTable) {
    EXPECT_EQ(convert("[]", Format::json, Format::json), (DataConversionPreview{"[]", 0, {}}));
    EXPECT_EQ(convert(" [ ] ", Format::json, Format::jsonLines), (DataConversionPreview{"", 0, {}}));
    // The types warning belongs to the CSV target itself and comes even when no cell is written.
    EXPECT_EQ(convert("[]", Format::json, Format::csv), (DataConversionPreview{"", 0, {typesWarning}}));
    EXPECT_EQ(convert("\n\r\n", Format::jsonLines, Format::json), (DataConversionPreview{"[]", 0, {}}));
    EXPECT_EQ(convert("", Format::csv, Format::json), (DataConversionPreview{"[]", 0, {}}));
    EXPECT_EQ(convert("a,b\n", Format::csv, Format::json), (DataConversionPreview{"[]", 0, {}}));
    // Rows without keys give no columns, so no table.
    EXPECT_EQ(convert("[{}, {}]", Format::json, Format::csv), (DataConversionPreview{"", 2, {typesWarning}}));
}

// --- Reading JSON and JSON Lines ---------------------------------------------------

TEST(StructuredDataConverterTests, JSONSourceMustBeAnObjectOrAnArrayOfObjects) {
    EXPECT_EQ(
        conversionFailure(R"([{"a": 1}, 2])", Format::json),
        DeveloperUtilityError::unsupportedConversion("JSON conversion expects an object or an array of objects."));
    EXPECT_EQ(conversionFailure(R"([[{"a": 1}]])", Format::json).what(),
              std::string("JSON conversion expects an object or an array of objects."));
    // A scalar at the top level, or text that is not JSON, is the reader's error.
    for (const std::string text : {"42", " \n \"text\"", "null", "{\"a\":", "", "[1,]"}) {
        EXPECT_THROW(convert(text, Format::json, Format::csv), ExtendedJSONValidationError) << text;
    }
    const auto scalar = failureOf<ExtendedJSONValidationError>([] { convert("\n  42", Format::json, Format::csv); });
    EXPECT_EQ(scalar.line(), 2);
    EXPECT_EQ(scalar.column(), 3);
}

TEST(StructuredDataConverterTests, JSONLinesSkipsEmptyLinesAndNumbersTheOthers) {
    // The two empty lines, one ended by CR LF, give no rows. The output joins its rows with LF and
    // ends without one.
    EXPECT_EQ(convert("{\"a\":1}\n\n\r\n{\"a\":2}\n", Format::jsonLines, Format::jsonLines),
              (DataConversionPreview{"{\"a\":1}\n{\"a\":2}", 2, {}}));
    EXPECT_EQ(convert("{\"a\":1}\r{\"a\":2}\r\n{\"a\":3}", Format::jsonLines, Format::jsonLines).rowCount, 3u);
    // Blank lines before it do not count: [1] is the third non-empty line.
    EXPECT_EQ(conversionFailure("\n{}\n\n{}\n\n[1]\n{}", Format::jsonLines),
              DeveloperUtilityError::unsupportedConversion("JSONL line 3 is not an object."));
    // A scalar line fails in the JSON reader, as a truncated one does. The sentence with the line
    // number is for a line that is valid JSON but an array.
    EXPECT_THROW(convert("{}\n42", Format::jsonLines, Format::json), ExtendedJSONValidationError);
    EXPECT_THROW(convert("{}\n{\"a\":", Format::jsonLines, Format::json), ExtendedJSONValidationError);
    // A line of spaces is not empty.
    EXPECT_THROW(convert("{}\n  \n{}", Format::jsonLines, Format::json), ExtendedJSONValidationError);
}

// JSON strings may hold LINE SEPARATOR, PARAGRAPH SEPARATOR and NEXT LINE raw;
// a JSON line ends only at LF, CR LF or CR. The output writes the two
// separators as escapes, as every JSON text the program writes.
TEST(StructuredDataConverterTests, JSONLinesKeepUnicodeLineSeparatorsInsideTheirLine) {
    const std::string text = "{\"a\":\"x\u2028y\u2029z\u0085w\"}\n{\"b\":2}";
    const DataConversionPreview preview = convert(text, Format::jsonLines, Format::jsonLines);
    EXPECT_EQ(preview.rowCount, 2u);
    // NEXT LINE stays raw while the two separators become escapes, so the bytes differ from the
    // input but the value is the same.
    EXPECT_EQ(preview.output, "{\"a\":\"x\\u2028y\\u2029z\u0085w\"}\n{\"b\":2}");
    // Between values a separator is not JSON whitespace: the reader refuses it.
    EXPECT_THROW(convert("{}\u2028{}", Format::jsonLines, Format::json), ExtendedJSONValidationError);
}

// --- Reading CSV ---------------------------------------------------------------------

TEST(StructuredDataConverterTests, CSVRowsFollowTheHeader) {
    struct Case {
        std::string csv;
        std::string rows;
    };
    // Cells are matched to the header by position: under a,b the row 1,2,3 loses its 3 and the row
    // 4 gets an empty b. One newline at the end adds no row, but a second one adds a row of empty
    // cells. Cells are not trimmed and stay text, so true and null arrive as strings. A quote may
    // open in mid-cell, which makes a"b,c"d the single cell ab,cd.
    const std::vector<Case> cases = {
        {"a,b\n1,2,3\n4", "{\"a\":\"1\",\"b\":\"2\"}\n{\"a\":\"4\",\"b\":\"\"}"},
        {"a,b\n1,2\n", "{\"a\":\"1\",\"b\":\"2\"}"},
        {"a,b\n1,2\n\n", "{\"a\":\"1\",\"b\":\"2\"}\n{\"a\":\"\",\"b\":\"\"}"},
        {"a,b\r\n1,2\r\n3,4", "{\"a\":\"1\",\"b\":\"2\"}\n{\"a\":\"3\",\"b\":\"4\"}"},
        {"a\n\"x\r\ny\"", "{\"a\":\"x\\r\\ny\"}"},
        {"a\n\"say \"\"hi\"\"\"", "{\"a\":\"say \\\"hi\\\"\"}"},
        {"a\na\"b,c\"d", "{\"a\":\"ab,cd\"}"},
        {" a , b \n 1 , 2 ", "{\" a \":\" 1 \",\" b \":\" 2 \"}"},
        {"n\n1\n-2.50\ntrue\nnull", "{\"n\":\"1\"}\n{\"n\":\"-2.50\"}\n{\"n\":\"true\"}\n{\"n\":\"null\"}"},
        {"g\n" + guard + "=x", "{\"g\":\"" + guard + "=x\"}"},
        // The CSV dialect ends rows at its own line ends as well.
        {"a\u2028x\u2029y\u0085z\vw\fv", "{\"a\":\"x\"}\n{\"a\":\"y\"}\n{\"a\":\"z\"}\n{\"a\":\"w\"}\n{\"a\":\"v\"}"},
    };
    for (const auto& [csv, rows] : cases) EXPECT_EQ(rowsOf(csv, Format::csv), rows) << csv;
}

TEST(StructuredDataConverterTests, CSVHeaderMustNotRepeatAColumn) {
    // The name is quoted, so an empty one shows.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"id,name,id\n1,x,2", "CSV column \u201Cid\u201D appears more than once in the header."},
        {"a,,b,\n1,2,3,4", "CSV column \u201C\u201D appears more than once in the header."},
    };
    // Two cells under one name cannot both be kept in a row object, so the conversion is refused.
    // In a,,b, the repeated name is the empty one, in columns 2 and 4.
    for (const auto& [csv, sentence] : cases) {
        EXPECT_EQ(conversionFailure(csv, Format::csv), DeveloperUtilityError::unsupportedConversion(sentence)) << csv;
    }
    // A header alone gives no rows, so there is nothing to confuse.
    EXPECT_EQ(convert("id,id\n", Format::csv, Format::json).rowCount, 0u);
}

// --- Writing CSV ---------------------------------------------------------------------

TEST(StructuredDataConverterTests, CSVCellsOfEveryKindOfValue) {
    EXPECT_EQ(convert(R"([{"a": 1, "b": 0, "c": true, "d": false}])", Format::json, Format::csv),
              (DataConversionPreview{"a,b,c,d\n1,0,true,false", 1, {typesWarning}}));
    // Cells are written from the number's value, so 1.50 becomes 1.5 and 1e3 becomes 1000, while
    // 1e300 keeps an exponent.
    EXPECT_EQ(convert(R"({"n": 1.50, "e": 1e3, "f": 0.1, "g": 1e300, "h": -7})", Format::json, Format::csv).output,
              "e,f,g,h,n\n1000,0.1,1e+300,-7,1.5");
    EXPECT_EQ(convert(R"({"x": [1, 2]})", Format::json, Format::csv),
              (DataConversionPreview{"x\n\"[1,2]\"", 1, {nestedWarning, typesWarning}}));
    // Two layers of escaping meet here. The value first becomes compact JSON, {"a":"q\"r","b":1},
    // and CSV then doubles every quote in it, so the JSON escape \" turns into \"".
    EXPECT_EQ(convert(R"({"o": {"b": 1, "a": "q\"r"}})", Format::json, Format::csv).output,
              "o\n\"{\"\"a\"\":\"\"q\\\"\"r\"\",\"\"b\"\":1}\"");
    // The columns are the union of the keys of all rows. Null, a missing key and an empty string
    // each end up as an empty cell, which gives ,x, for the first row and ,, for the second.
    EXPECT_EQ(convert(R"([{"a": null, "b": "x"}, {"c": ""}])", Format::json, Format::csv),
              (DataConversionPreview{"a,b,c\n,x,\n,,", 2, {nullWarning, typesWarning}}));
}

TEST(StructuredDataConverterTests, CSVQuotesOnlyCellsThatNeedIt) {
    const std::string input =
        "{\"comma\": \"a,b\", \"quote\": \"say \\\"hi\\\"\", \"lf\": \"1\\n2\", \"ls\": \"1\u20282\", "
        "\"plain\": \"a b\", \"a,b\": 1}";
    // U+2028 needs quotes as well, since the CSV reader ends a row there. A space does not, and
    // header names follow the same rule as cells.
    EXPECT_EQ(convert(input, Format::json, Format::csv).output,
              "\"a,b\",comma,lf,ls,plain,quote\n1,\"a,b\",\"1\n2\",\"1\u20282\",a b,\"say \"\"hi\"\"\"");
}

// Text that a spreadsheet would read as a formula is guarded; numbers are not,
// since a number is never a formula.
TEST(StructuredDataConverterTests, GuardsFormulaLikeTextButNotNumbers) {
    // The raw string needs its j delimiter because the JSON holds )" after A1, which would end a
    // plain one.
    EXPECT_EQ(convert(R"j({"f": "=SUM(A1)"})j", Format::json, Format::csv),
              (DataConversionPreview{"f\n" + guard + "=SUM(A1)", 1, {formulaWarning, typesWarning}}));
    EXPECT_EQ(convert(R"({"n": -5, "m": -0.25, "p": 3})", Format::json, Format::csv),
              (DataConversionPreview{"m,n,p\n-0.25,-5,3", 1, {typesWarning}}));
    // As a string, -5 is guarded. In the last cell the guard goes inside the quotes, since it is
    // part of the cell's text.
    EXPECT_EQ(convert(R"({"t": "-5", "u": "+1", "v": "@me", "w": "=a,b"})", Format::json, Format::csv),
              (DataConversionPreview{"t,u,v,w\n" + guard + "-5," + guard + "+1," + guard + "@me,\"" + guard + "=a,b\"",
                                     1,
                                     {formulaWarning, typesWarning}}));
    // CSV input holds only text, so -2 is guarded here although a JSON number is not, and header
    // names are guarded too. Sorting puts -n before @id, which also swaps the cells of the row.
    EXPECT_EQ(
        convert("@id,-n\n1,-2", Format::csv, Format::csv),
        (DataConversionPreview{guard + "-n," + guard + "@id\n" + guard + "-2,1", 1, {formulaWarning, typesWarning}}));
}

TEST(StructuredDataConverterTests, WarningsComeInTheirOrderEachOnce) {
    // The first row has a formula and a null, and a nested value turns up only in the second, so
    // the expected order is not the order of the rows. Each of the three occurs twice yet is
    // reported once.
    const std::string input = R"([{"f": "=1", "n": null}, {"x": {}, "n": null, "f": "+2"}, {"y": []}])";
    EXPECT_EQ(convert(input, Format::json, Format::csv).warnings,
              (std::vector<std::string>{nestedWarning, nullWarning, formulaWarning, typesWarning}));
    EXPECT_TRUE(convert(input, Format::json, Format::json).warnings.empty());
    EXPECT_TRUE(convert(input, Format::json, Format::jsonLines).warnings.empty());
}

TEST(StructuredDataConverterTests, CSVRoundTripKeepsTheTextOfEveryCell) {
    // The first cell already begins with the guard, and writing it must not add a second one, or
    // each round trip would lengthen the cell.
    const std::string csv = "a,b,c\n" + guard + "=x,\"1,2\",\"l1\nl2\"\n,\"q\"\"\",\u00E9";
    const std::string json = convert(csv, Format::csv, Format::json).output;
    EXPECT_EQ(convert(json, Format::json, Format::csv).output,
              "a,b,c\n" + guard + "=x,\"1,2\",\"l1\nl2\"\n,\"q\"\"\",\u00E9");
}

// --- Limits --------------------------------------------------------------------------

TEST(StructuredDataConverterTests, RefusesInputOverTheSizeLimitBeforeReading) {
    // The brackets and the padding make exactly the limit, 25 * 1024 * 1024 = 26,214,400 bytes.
    // That size still converts; one byte more is refused.
    std::string input = "[" + std::string(StructuredDataConverter::maximumInputBytes - 2, ' ') + "]";
    ASSERT_EQ(input.size(), 26'214'400u);
    EXPECT_EQ(convert(input, Format::json, Format::json).rowCount, 0u);
    input += "x";  // not JSON, but never read
    for (Format format : allStructuredDataFormats) {
        EXPECT_EQ(conversionFailure(input, format),
                  DeveloperUtilityError::unsupportedConversion("Input exceeds the 25 MB local conversion limit."));
    }
}

TEST(StructuredDataConverterTests, RefusesBytesThatAreNotUTF8) {
    for (Format format : allStructuredDataFormats) {
        // C3 opens a two-byte sequence, but 28 is no continuation byte. Each source format reports
        // invalidUTF8, not a syntax error or a replaced character.
        EXPECT_EQ(conversionFailure("{\"a\":\"\xC3\x28\"}", format, Format::csv), DeveloperUtilityError::invalidUTF8());
    }
}

TEST(StructuredDataConverterTests, RowLimitIsTenThousand) {
    const DeveloperUtilityError tooManyRows =
        DeveloperUtilityError::unsupportedConversion("Conversion exceeds the 10,000-row limit.");
    for (Format format : {Format::json, Format::jsonLines}) {
        EXPECT_EQ(convert(numberedObjects(10'000, format), format, Format::jsonLines).rowCount, 10'000u);
        EXPECT_EQ(conversionFailure(numberedObjects(10'001, format), format), tooManyRows);
    }
    std::string csv = "i";
    // The header i is not counted, so the text has 10,001 lines but 10,000 rows, which still pass.
    for (int i = 0; i < 10'000; ++i) csv += "\n" + std::to_string(i);
    EXPECT_EQ(convert(csv, Format::csv, Format::csv).rowCount, 10'000u);
    EXPECT_EQ(conversionFailure(csv + "\nx", Format::csv), tooManyRows);
}

// The limits end reading at the first row or key beyond them, so a file of
// millions of rows fails at row 10,001: what follows is never read, not even
// text that is not JSON.
TEST(StructuredDataConverterTests, LimitsEndReadingAtTheFirstRowOrKeyBeyondThem) {
    const DeveloperUtilityError tooManyRows =
        DeveloperUtilityError::unsupportedConversion("Conversion exceeds the 10,000-row limit.");
    const DeveloperUtilityError tooManyColumns =
        DeveloperUtilityError::unsupportedConversion("Conversion exceeds the 500-column limit.");
    const std::string rows = numberedObjects(10'001, Format::json);
    const std::string wideRow = objectWithKeys(501);
    struct Case {
        const char* name;
        std::string input;
        Format format;
        DeveloperUtilityError error;
    };
    // Cutting the last character of rows or wideRow removes the closing bracket, so the text can
    // run on into something else that is wrong; the error then shows where reading stopped. In the
    // last case the wide row is the first of 10,001, so the column limit is met before the row
    // limit.
    const std::vector<Case> cases = {
        {"JSON rows, then not JSON", rows.substr(0, rows.size() - 1) + ",{\"a\":", Format::json, tooManyRows},
        {"JSON rows, then a scalar", rows.substr(0, rows.size() - 1) + ",1]", Format::json, tooManyRows},
        {"JSON Lines rows, then not JSON", numberedObjects(10'001, Format::jsonLines) + "\n[", Format::jsonLines,
         tooManyRows},
        {"a wide JSON row, then not JSON", wideRow.substr(0, wideRow.size() - 1) + ",", Format::json, tooManyColumns},
        {"a wide row in an array, then not JSON", "[" + wideRow.substr(0, wideRow.size() - 1) + ",", Format::json,
         tooManyColumns},
        {"a wide JSON Lines row before too many rows", wideRow + "\n" + numberedObjects(10'000, Format::jsonLines),
         Format::jsonLines, tooManyColumns},
    };
    for (const auto& c : cases) EXPECT_EQ(conversionFailure(c.input, c.format), c.error) << c.name;

    // A repeated key is one column: the reader keeps its last value.
    std::string repeated = objectWithKeys(500);
    // The insertion goes just before the closing brace. The object gets a 501st member, but it
    // repeats k0 and leaves 500 columns.
    repeated.insert(repeated.size() - 1, ",\"k0\":1");
    EXPECT_EQ(convert(repeated, Format::json, Format::jsonLines).rowCount, 1u);

    // A file that is not rows at all is read to its end, so a syntax error
    // further on still comes first; without one, the row check speaks.
    EXPECT_EQ(conversionFailure("[1, " + rows.substr(1), Format::json),
              DeveloperUtilityError::unsupportedConversion("JSON conversion expects an object or an array of objects."));
    EXPECT_THROW(convert("[1, {}, {\"a\":", Format::json, Format::json), ExtendedJSONValidationError);
    EXPECT_THROW(convert("{}\n[1, ", Format::jsonLines, Format::json), ExtendedJSONValidationError);
}

TEST(StructuredDataConverterTests, ColumnLimitIsFiveHundredKeys) {
    const DeveloperUtilityError tooManyColumns =
        DeveloperUtilityError::unsupportedConversion("Conversion exceeds the 500-column limit.");
    EXPECT_EQ(convert(objectWithKeys(500), Format::json, Format::json).rowCount, 1u);
    // The limit holds for later rows too: the wide object here is the second.
    EXPECT_EQ(conversionFailure("[{}, " + objectWithKeys(501) + "]", Format::json), tooManyColumns);
    EXPECT_EQ(conversionFailure(objectWithKeys(501), Format::jsonLines), tooManyColumns);

    std::string header;
    std::string row;
    for (int i = 0; i < 501; ++i) {
        header += (i > 0 ? ",c" : "c") + std::to_string(i);
        row += i > 0 ? ",1" : "1";
    }
    EXPECT_EQ(conversionFailure(header + "\n" + row, Format::csv), tooManyColumns);
    // Cutting at the last comma drops c500 and leaves 500 names, while the data row keeps its 501
    // cells.
    const std::string header500 = header.substr(0, header.rfind(','));
    EXPECT_EQ(convert(header500 + "\n" + row, Format::csv, Format::json).rowCount, 1u);
    // Cells beyond the header are dropped, so a long data row is no failure.
    EXPECT_EQ(rowsOf("a\n" + row, Format::csv), "{\"a\":\"1\"}");
}

// --- Output limit --------------------------------------------------------------------

// Pretty JSON indents every line by its depth, so a row of 140 KB could become
// a text of 70 MB: the conversion fails instead of writing it.
TEST(StructuredDataConverterTests, OutputBeyondTheLimitFails) {
    // The object and its 499 arrays make 500 levels, below the nesting limit, so it is the output
    // size that fails. In pretty form each of the 70,000 zeros would stand on its own line after
    // 1,000 spaces, two per level.
    std::string deep = "{\"a\":" + std::string(499, '[') + "0";
    for (int i = 1; i < 70'000; ++i) deep += ",0";
    deep += std::string(499, ']') + "}";
    EXPECT_EQ(conversionFailure(deep, Format::json, Format::json),
              DeveloperUtilityError::unsupportedConversion(JSONTextUtility::outputLimitSentence()));
    // Compact forms are no larger than the text.
    EXPECT_EQ(convert(deep, Format::json, Format::jsonLines).output, deep);
    // Six characters of the row go, {"a": and }, and four come: the header a, its line feed and
    // the two quotes around the cell. The net change is -2, the same as - 5 + 3.
    EXPECT_EQ(convert(deep, Format::json, Format::csv).output.size(), deep.size() - 5 + 3);
}

// --- Nesting -------------------------------------------------------------------------

TEST(StructuredDataConverterTests, HostileNestingFailsAsInvalidJSON) {
    // This makes 100,001 levels. A reader that recursed without a limit could run out of stack
    // here, so the depth has to end in an ordinary error.
    const std::string deep = "[" + std::string(100'000, '[') + std::string(100'000, ']') + "]";
    const std::string deepObject = "{\"a\":" + deep + "}";
    const DeveloperUtilityError tooDeep =
        DeveloperUtilityError::invalidJSON("JSON nesting exceeds the 512-level limit.");
    // The depth is reported, not the sentence about expecting objects, though this array holds
    // none.
    EXPECT_EQ(conversionFailure(deep, Format::json), tooDeep);
    EXPECT_EQ(conversionFailure(deepObject, Format::json), tooDeep);
    EXPECT_EQ(conversionFailure("{}\n" + deepObject, Format::jsonLines), tooDeep);
    EXPECT_EQ(conversionFailure(deepObject, Format::json).what(),
              std::string("Invalid JSON: JSON nesting exceeds the 512-level limit."));
    // Within the limit, nested values become compact JSON cells.
    const std::string within = "{\"a\":" + std::string(511, '[') + std::string(511, ']') + "}";
    // The cell holds brackets alone, with no comma or quote, so it is written without quotes.
    EXPECT_EQ(convert(within, Format::json, Format::csv).output, "a\n" + std::string(511, '[') + std::string(511, ']'));
}
