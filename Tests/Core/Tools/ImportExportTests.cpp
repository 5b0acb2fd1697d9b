/*
 * Exercises the export of Firestore documents to JSON and CSV and the way back through decoding
 * and preview. Small helpers build documents as loaded from the database or as read from a file,
 * so that expected rows can be compared whole. The tests go from the record types and the exact
 * exported text to round trips, then to the CSV and JSON readers with their limits and error
 * sentences, and end with the path rules. Much of it rests on one property: an exported file,
 * previewed against the documents it came from, reports no changes.
 */
#include "Values/ExtendedJSON.h"
#include "Failures.h"
#include "Tools/ImportExport.h"
#include "Values/JSONReading.h"
#include "Values/VisibleText.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <functional>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace tamrel {
// Failure output shows rows by their JSON form.
void PrintTo(const ImportPreviewItem& item, std::ostream* out) { *out << json::serialize(item.toJSON()); }
// GoogleTest finds PrintTo through the argument's namespace, so both overloads must stay in
// tamrel; in the unnamed namespace below they would not be picked up.
void PrintTo(const FirestoreDocument& document, std::ostream* out) { *out << json::serialize(document.toJSON()); }
}  // namespace tamrel

using namespace tamrel;
using tamrel::testing::failureOf;
using State = ImportPreviewItem::State;

namespace {

// The zero-width space put before a name or path that a spreadsheet could take for a formula.
const std::string guard = "\u200B";
const std::string acute = "\u0301";

// Dereferences the parsed optional unchecked, so the text must be a valid RFC 3339 time.
Instant instant(const char* text) { return *parseRFC3339(text); }

// A document as Firestore returns it: full resource name and both times.
FirestoreDocument loaded(const std::string& path, FieldMap fields) {
    // The prefix matters to the tests: exports and previews show only what follows it, so
    // "cities/oslo" is the path of this full name.
    return FirestoreDocument{"projects/demo/databases/(default)/documents/" + path, std::move(fields),
                             instant("2024-01-02T03:04:05.123456Z"), instant("2024-02-03T04:05:06.5Z")};
}

// A document as the readers give it: the bare path as its name and no times. Equality covers the
// times too, so expected values must be built here and not with loaded().
FirestoreDocument imported(const std::string& path, FieldMap fields) {
    return FirestoreDocument{path, std::move(fields), std::nullopt, std::nullopt};
}

// Every kind of value, in awkward shapes.
FieldMap everyKindOfValue() {
    // Some entries are here for what a careless round trip would lose: "whole" is 42.0 and must
    // not come back as an integer, the smallest 64-bit integer must keep its type, and the empty
    // array and map must not vanish. "=total" and "@handle" send guarded names through the CSV
    // header.
    return FieldMap{
        {"name", FirestoreValue::string("Oslo, \"the\" capital\r\nline two \u00E9e" + acute + " \U0001F600 ,\"")},
        {"population", FirestoreValue::integer(std::numeric_limits<std::int64_t>::min())},
        {"area", FirestoreValue::doubleValue(454.03)},
        {"whole", FirestoreValue::doubleValue(42.0)},
        {"capital", FirestoreValue::boolean(true)},
        {"mayor", FirestoreValue::null()},
        {"founded", FirestoreValue::timestamp(instant("2020-06-07T08:09:10.000001Z"))},
        {"location", FirestoreValue::geoPoint(59.91, -10.75)},
        {"country", FirestoreValue::reference("countries/no")},
        {"flag", FirestoreValue::bytes({0, 1, 254, 255})},
        {"districts",
         FirestoreValue::array({FirestoreValue::string("a"), FirestoreValue::integer(3), FirestoreValue::array({})})},
        {"stats",
         FirestoreValue::map(FieldMap{{"nested", FirestoreValue::map(FieldMap{{"deep", FirestoreValue::integer(1)}})},
                                      {"empty", FirestoreValue::map({})}})},
        {"=total", FirestoreValue::integer(5)},
        {"@handle", FirestoreValue::string("=SUM(A1)")},
        {"\u540D\u524D", FirestoreValue::string("-starts with a minus")},
    };
}

// With no existing documents given, a readable row has nothing to be compared with.
std::vector<ImportPreviewItem> previewOf(const std::string& data, FirestoreExportFormat format,
                                         const std::vector<FirestoreDocument>& existing = {}) {
    return FirestoreImport::preview(data, format, existing);
}

// Goes through the preview and not the decoder alone, so the errors checked are those a caller of
// the preview gets.
FirestoreImportError importFailure(const std::string& data, FirestoreExportFormat format) {
    return failureOf<FirestoreImportError>([&] { previewOf(data, format); });
}

// Two columns, the path and one field "a", are enough for tests that are about a single cell.
std::string csvHeaderAnd(const std::string& rows) { return "documentPath,a\n" + rows; }

// --- Records -------------------------------------------------------------------

TEST(ImportRecords, FormatsAndStatesHaveTheirRawTexts) {
    EXPECT_EQ(allFirestoreExportFormats, (std::array{FirestoreExportFormat::json, FirestoreExportFormat::csv}));
    EXPECT_EQ(toString(FirestoreExportFormat::json), "json");
    EXPECT_EQ(firestoreExportFormatFromRawValue("csv"), FirestoreExportFormat::csv);
    EXPECT_EQ(firestoreExportFormatFromRawValue("json"), FirestoreExportFormat::json);
    // Matching is exact: a different case, an unknown name or empty text gives nullopt, not a
    // default format.
    for (const char* other : {"CSV", "xml", ""}) EXPECT_EQ(firestoreExportFormatFromRawValue(other), std::nullopt);

    // The enumerator has an underscore because "new" is a C++ keyword; the stored text does not.
    EXPECT_EQ(toString(State::new_), "new");
    EXPECT_EQ(toString(State::invalid), "invalid");
}

TEST(ImportRecords, PreviewItemCodesItsMembers) {
    // Absent members are left out of the JSON instead of being written as null.
    ImportPreviewItem bare{"users/a", std::nullopt, State::new_, std::nullopt};
    EXPECT_EQ(json::serialize(bare.toJSON()), R"({"id":"users/a","state":"new"})");

    ImportPreviewItem full{"users/a", imported("users/a", {{"n", FirestoreValue::integer(1)}}), State::modified,
                           "Existing document will be updated"};
    // The embedded document uses the {"integerValue":"1"} form, not the {"$integer":"1"} form of
    // exported files, so the two encodings must not be mixed up.
    const std::string text = json::serialize(full.toJSON());
    EXPECT_EQ(text, R"({"document":{"fields":{"n":{"integerValue":"1"}},"name":"users/a"},"id":"users/a",)"
                    R"("message":"Existing document will be updated","state":"modified"})");
    auto decode = [](const std::string& t) {
        return json::decode(t, [](const json::Node& node) { return ImportPreviewItem::fromJSON(node); });
    };
    EXPECT_EQ(decode(text), full);
    // An unchanged document is coded as the state "conflict" with the message "No changes". There
    // is no state "unchanged", and that text fails to decode.
    EXPECT_EQ(decode(R"({"id":"x","state":"conflict","message":"No changes"})"),
              (ImportPreviewItem{"x", std::nullopt, State::conflict, "No changes"}));
    EXPECT_THROW(decode(R"({"id":"x","state":"unchanged"})"), json::DecodingError);
}

TEST(ImportRecords, ErrorsDescribeThemselves) {
    EXPECT_STREQ(FirestoreImportError::invalidCSV("The file is not UTF-8.").what(),
                 "Invalid CSV: The file is not UTF-8.");
    EXPECT_STREQ(FirestoreImportError::invalidDocument("Missing fields.").what(), "Invalid document: Missing fields.");
    EXPECT_STREQ(FirestoreImportError::unsupportedFormat().what(), "Tamrel could not identify this import format.");
    // Equality takes both the kind and the text into account; the same text under another kind is
    // a different error.
    EXPECT_EQ(FirestoreImportError::invalidCSV("x"), FirestoreImportError::invalidCSV("x"));
    EXPECT_FALSE(FirestoreImportError::invalidCSV("x") == FirestoreImportError::invalidDocument("x"));
    EXPECT_FALSE(FirestoreImportError::invalidCSV("x") == FirestoreImportError::invalidCSV("y"));
}

// --- Export --------------------------------------------------------------------

TEST(JSONExport, OneDocumentIsABareObjectWithSortedKeys) {
    // The fields are given out of order to show that the output sorts them. 454.0 keeps its ".0",
    // and the integer is wrapped in "$integer" with its digits as a string, so that both types
    // survive reading.
    FirestoreDocument oslo = loaded("cities/oslo", {{"population", FirestoreValue::integer(700000)},
                                                    {"area", FirestoreValue::doubleValue(454.0)},
                                                    {"tags", FirestoreValue::array({FirestoreValue::string("a/b")})},
                                                    {"name", FirestoreValue::string("Oslo")}});
    const std::string expected = R"({
  "documentID": "oslo",
  "fields": {
    "area": 454.0,
    "name": "Oslo",
    "population": {
      "$integer": "700000"
    },
    "tags": [
      "a/b"
    ]
  },
  "path": "cities/oslo"
})";
    // A list of one document and the single-document call must give the same text, a bare object
    // without the array around it.
    EXPECT_EQ(FirestoreExport::documents({oslo}, FirestoreExportFormat::json), expected);
    EXPECT_EQ(FirestoreExport::document(oslo, FirestoreExportFormat::json), expected);
}

TEST(JSONExport, NoneOrSeveralDocumentsAreAnArray) {
    // Only a list of exactly one document drops the array, so an empty list still gives a valid
    // file. The document ID is the last segment of the path: "b/c" has the ID "c".
    EXPECT_EQ(FirestoreExport::documents({}, FirestoreExportFormat::json), "[]");
    EXPECT_EQ(FirestoreExport::documents({imported("a", {}), imported("b/c", {})}, FirestoreExportFormat::json),
              R"([
  {
    "documentID": "a",
    "fields": {},
    "path": "a"
  },
  {
    "documentID": "c",
    "fields": {},
    "path": "b/c"
  }
])");
}

TEST(CSVExport, WritesEveryCellQuotedUnderASortedHeader) {
    std::vector<FirestoreDocument> documents = {
        loaded("users/ann", {{"b", FirestoreValue::integer(42)}, {"a", FirestoreValue::null()}}),
        imported("-crew/bob", {{"c", FirestoreValue::string("say \"hi\", ok")},
                               {"=total", FirestoreValue::doubleValue(1.5)},
                               {"\u00E9", FirestoreValue::boolean(false)}}),
    };
    const std::string expected =
        "\"documentPath\",\"" + guard + "=total\",\"a\",\"b\",\"c\",\"\u00E9\"\n" +
        R"("users/ann","","{""value"":null}","{""value"":{""$integer"":""42""}}","","")" + "\n" + "\"" + guard +
        R"(-crew/bob","{""value"":1.5}","","","{""value"":""say \""hi\"", ok""}","{""value"":false}")" + "\n";
    EXPECT_EQ(FirestoreExport::documents(documents, FirestoreExportFormat::csv), expected);
}

TEST(CSVExport, DocumentsWithoutFieldsGiveThePathColumnAlone) {
    // The header is written even when there are no documents, so the file still passes the check
    // of its first column.
    EXPECT_EQ(FirestoreExport::documents({}, FirestoreExportFormat::csv), "\"documentPath\"\n");
    EXPECT_EQ(FirestoreExport::documents({loaded("a/b", {}), imported("c/d", {})}, FirestoreExportFormat::csv),
              "\"documentPath\"\n\"a/b\"\n\"c/d\"\n");
    EXPECT_EQ(FirestoreExport::document(imported("c/d", {}), FirestoreExportFormat::csv),
              "\"documentPath\"\n\"c/d\"\n");
}

// A value Extended JSON cannot hold fails the export in both formats, rather
// than leaving an empty cell in a file reported as written.
TEST(Export, NonFiniteNumbersFailTheWholeExport) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    for (const FirestoreValue& value :
         {FirestoreValue::doubleValue(nan), FirestoreValue::doubleValue(-infinity),
          FirestoreValue::geoPoint(infinity, 0), FirestoreValue::array({FirestoreValue::doubleValue(nan)})}) {
        // The readable document comes first, so a result covering only the part before the bad
        // value would be noticed. The values put the non-finite number at the top, in a geo point
        // and inside an array.
        std::vector<FirestoreDocument> documents = {imported("a/ok", {{"x", FirestoreValue::integer(1)}}),
                                                    imported("a/bad", {{"x", value}})};
        for (FirestoreExportFormat format : allFirestoreExportFormats) {
            EXPECT_THROW(FirestoreExport::documents(documents, format), json::EncodingError) << toString(format);
        }
    }
}

// --- Round trip and preview states ------------------------------------------------

TEST(ImportPreview, ReimportedExportsAreUnchanged) {
    // Reading a header or path takes one guard off, so a name that begins with U+200B itself only
    // survives if the export puts another in front.
    std::vector<FirestoreDocument> documents = {
        loaded("cities/oslo", everyKindOfValue()),
        loaded("-crew/x", {}),
        loaded("cities/bergen", {{"name", FirestoreValue::string("Bergen")}}),
        loaded("@mentions/\u00E9t\u00E9", {{"=total", FirestoreValue::string("+1")}}),
        // Names that start with the guard character itself keep it.
        loaded(guard + "hidden/x", {{guard, FirestoreValue::integer(1)}, {guard + "=sum", FirestoreValue::null()}}),
        // A document named "documents" stays in its path.
        loaded("users/documents/posts/p1", {{"n", FirestoreValue::integer(2)}}),
    };
    for (FirestoreExportFormat format : allFirestoreExportFormats) {
        const std::string file = FirestoreExport::documents(documents, format);
        // The same documents serve as the source of the file and as the loaded ones, so any loss
        // on the way would show as a modified row.
        std::vector<ImportPreviewItem> items = FirestoreImport::preview(file, format, documents);
        ASSERT_EQ(items.size(), documents.size()) << toString(format);
        for (std::size_t i = 0; i < items.size(); ++i) {
            // Loaded names are full resource names, while a row carries the bare path and no
            // times. The state can be "No changes" only because names and times are left out of
            // the comparison.
            const std::string path = documents[i].documentPath();
            EXPECT_EQ(items[i],
                      (ImportPreviewItem{path, imported(path, documents[i].fields), State::conflict, "No changes"}))
                << toString(format);
        }
    }
    // A single document too, which JSON writes as a bare object.
    const std::string single = FirestoreExport::document(documents[0], FirestoreExportFormat::json);
    // The other loaded documents are passed as well, so the row must find its own one by path and
    // not by position.
    EXPECT_EQ(FirestoreImport::preview(single, FirestoreExportFormat::json, documents)[0].state, State::conflict);
}

TEST(ImportPreview, ComparesFieldsOfTheFirstDocumentAtEachPath) {
    // cities/oslo is loaded twice with different values, and only the first counts. The file's
    // fourth row holds 99, equal to the second one, and is still reported as modified against the
    // first, which holds 1.
    const std::vector<FirestoreDocument> existing = {
        loaded("cities/oslo", {{"pop", FirestoreValue::integer(1)}}),
        loaded("cities/bergen", {{"pop", FirestoreValue::integer(2)}}),
        loaded("cities/oslo", {{"pop", FirestoreValue::integer(99)}}),
    };
    const std::string file = R"([
        {"path": "cities/oslo", "fields": {"pop": {"$integer": "1"}}},
        {"path": "cities/bergen", "fields": {"pop": {"$integer": "3"}}},
        {"path": "cities/trondheim", "fields": {}},
        {"path": "cities/oslo", "fields": {"pop": {"$integer": "99"}}},
        {"path": "cities/bergen", "fields": {"pop": 2}}
    ])";
    // Each row is compared with the loaded documents and not with earlier rows of the file, so
    // both rows for cities/bergen are reported as modified.
    auto pop = [](const FirestoreValue& value) { return FieldMap{{"pop", value}}; };
    const std::vector<ImportPreviewItem> expected = {
        {"cities/oslo", imported("cities/oslo", pop(FirestoreValue::integer(1))), State::conflict, "No changes"},
        {"cities/bergen", imported("cities/bergen", pop(FirestoreValue::integer(3))), State::modified,
         "Existing document will be updated"},
        {"cities/trondheim", imported("cities/trondheim", {}), State::new_, std::nullopt},
        {"cities/oslo", imported("cities/oslo", pop(FirestoreValue::integer(99))), State::modified,
         "Existing document will be updated"},
        // A plain number is a double, which is not the loaded integer.
        {"cities/bergen", imported("cities/bergen", pop(FirestoreValue::doubleValue(2))), State::modified,
         "Existing document will be updated"},
    };
    EXPECT_EQ(previewOf(file, FirestoreExportFormat::json, existing), expected);
}

// A path of one segment (a bare document ID) names no document to create or
// update: its row is refused, whatever the loaded documents are, and the
// rows beside it keep their states.
TEST(ImportPreview, RefusesPathsOfFewerThanTwoSegments) {
    // "ada" is the last segment of a loaded path and "bo" is a whole loaded path of one segment.
    // Neither match helps the row: the length of the path is decided before the comparison.
    const std::vector<FirestoreDocument> existing = {loaded("users/ada", {}), loaded("bo", {})};
    // A refused row keeps its path and its document, so it can still be shown; only the state and
    // the message tell that it cannot be imported.
    const auto refused = [](const std::string& path) {
        return ImportPreviewItem{path, imported(path, {}), State::invalid,
                                 std::string(FirestoreImport::invalidNewDocumentPath)};
    };
    struct Case {
        const char* label;
        std::string file;
        FirestoreExportFormat format;
        std::vector<ImportPreviewItem> expected;
    };
    const std::vector<Case> cases = {
        {"an ID alone, the ID of a loaded document",
         R"({"documentID":"ada","fields":{}})",
         FirestoreExportFormat::json,
         {refused("ada")}},
        {"a path of one segment that a loaded document has",
         R"({"path":"bo","fields":{}})",
         FirestoreExportFormat::json,
         {refused("bo")}},
        {"beside a new and an unchanged row",
         R"([{"documentID":"cy","fields":{}},{"path":"users/cy","fields":{}},{"path":"users/ada","fields":{}}])",
         FirestoreExportFormat::json,
         {refused("cy"),
          {"users/cy", imported("users/cy", {}), State::new_, std::nullopt},
          {"users/ada", imported("users/ada", {}), State::conflict, "No changes"}}},
        {"a CSV row",
         "documentPath\ncy\nusers/cy\n",
         FirestoreExportFormat::csv,
         {refused("cy"), {"users/cy", imported("users/cy", {}), State::new_, std::nullopt}}},
    };
    for (const auto& [label, file, format, expected] : cases) {
        EXPECT_EQ(previewOf(file, format, existing), expected) << label;
    }
}

// --- CSV import ----------------------------------------------------------------------

// Each file breaks its own rule and every later one; the first rule in the
// order of checks decides the sentence.
TEST(CSVImport, ChecksLimitsAndFormatInOrder) {
    // The byte FF occurs in no valid UTF-8 text, so one of them makes the whole file unreadable as
    // text.
    const std::string invalidUTF8 = "\xFF";
    // One row over the limit: "x" is closed by the first line end, the other 9,999 line ends close
    // blank rows, and "y" is row 10,001. Blank lines count towards the limit although they carry
    // no data.
    const std::string tooManyRows = [] {
        std::string rows;
        for (int i = 0; i < 10'000; ++i) rows += "\n";
        return "x" + rows + "y";
    }();
    // 500 commas separate 501 cells, one more than a row may have.
    const std::string tooManyCells(500, ',');
    // One byte above 1,048,576, the largest cell accepted.
    const std::string tooLongCell(1'048'577, 'c');
    struct Case {
        const char* name;
        std::string data;
        const char* sentence;
    };
    // The size case is 26,214,401 bytes, one too many, and ends in an invalid byte: it must fail
    // on its size before the encoding is looked at. The guarded header shows that the guard is not
    // removed from the first column's name, although it is from the other names.
    const std::vector<Case> cases = {
        {"size", std::string(26'214'401 - invalidUTF8.size(), '\n') + invalidUTF8, "The file exceeds the 25 MB limit."},
        {"encoding", invalidUTF8 + tooManyRows, "The file is not UTF-8."},
        {"rows", tooManyCells + "\n" + tooManyRows, "The file exceeds the 10,000-row limit."},
        {"rows without a final row end", std::string(10'000, '\n') + "x", "The file exceeds the 10,000-row limit."},
        {"cells", tooLongCell + "\n" + tooManyCells, "The file exceeds the 500-column limit."},
        {"cell bytes", "wrong\n" + tooLongCell, "A CSV cell exceeds the 1 MB limit."},
        {"header", "DocumentPath\nx", "The first column must be documentPath."},
        {"empty file", "", "The first column must be documentPath."},
        {"only a line end", "\n", "The first column must be documentPath."},
        {"blank line before the header", "\ndocumentPath\nx", "The first column must be documentPath."},
        {"guarded header", guard + "documentPath\nx", "The first column must be documentPath."},
        {"missing path", csvHeaderAnd(R"(,"{""value"":1}")"), "A row is missing its document path."},
    };
    for (const auto& c : cases) {
        FirestoreImportError error = importFailure(c.data, FirestoreExportFormat::csv);
        EXPECT_EQ(error, FirestoreImportError::invalidCSV(c.sentence)) << c.name << ": " << error.what();
    }
}

TEST(CSVImport, AcceptsFilesAtEveryLimit) {
    // 10,000 rows (the header included) of exactly 26,214,400 bytes.
    std::string file = "documentPath,a\n";
    // The padding goes before the closing brace, where JSON ignores spaces, so a row can be made
    // longer without changing its value.
    auto row = [](int i, std::size_t padding) {
        return "p" + std::to_string(i) + ",\"{\"\"value\"\":" + std::to_string(i) + std::string(padding, ' ') + "}\"\n";
    };
    // Each four-digit row takes 2,615 bytes, and these 9,998 rows with the header come to
    // 26,142,571. That leaves the last row to make up the rest.
    for (int i = 1; i < 9'999; ++i) file += row(i, 2'590);
    file += row(9'999, 0);
    ASSERT_LT(file.size(), FirestoreImport::maximumFileBytes);
    // With the unpadded last row of 25 bytes the file has 26,142,596 bytes, so 71,804 are missing.
    // The next check makes sure that this much padding fits into one cell; otherwise the file
    // would fail on the cell limit instead.
    const std::size_t missing = FirestoreImport::maximumFileBytes - file.size();
    ASSERT_LT(missing, CSVCodec::maximumCellBytes / 2);
    // The short last row is taken off and written again with the padding, which leaves the number
    // of rows at 10,000.
    file.resize(file.size() - row(9'999, 0).size());
    file += row(9'999, missing);
    ASSERT_EQ(file.size(), 26'214'400U);
    auto items = previewOf(file, FirestoreExportFormat::csv);
    ASSERT_EQ(items.size(), 9'999U);
    EXPECT_EQ(items.back().document, imported("p9999", {{"a", FirestoreValue::doubleValue(9999)}}));
    // One more byte must fail, which shows that the file above stands right at the limit.
    EXPECT_EQ(importFailure(file + " ", FirestoreExportFormat::csv),
              FirestoreImportError::invalidCSV("The file exceeds the 25 MB limit."));

    // 500 cells in a row; a cell of exactly 1,048,576 bytes.
    std::string header = "documentPath";
    std::string cells = "wide";
    // 499 further names and commas make 500 columns in both rows. The cells after "wide" are all
    // empty, so the document has no fields.
    for (int i = 1; i < 500; ++i) {
        header += ",f" + std::to_string(i);
        cells += ",";
    }
    // {"value":""} takes 12 bytes, so 1,048,564 letters fill the cell to the limit. The doubled
    // quotes make the cell longer in the file, yet it is accepted: the limit applies to the text
    // after unquoting.
    const std::string longText(1'048'576 - std::string(R"({"value":""})").size(), 'x');
    const std::string longCell = R"("{""value"":"")" + longText + R"(""}")";
    items = previewOf(header + "\n" + cells + "\nlong," + longCell, FirestoreExportFormat::csv);
    ASSERT_EQ(items.size(), 2U);
    EXPECT_EQ(items[0].document, imported("wide", {}));
    EXPECT_EQ(items[1].document, imported("long", {{"f1", FirestoreValue::string(longText)}}));
}

TEST(CSVImport, ReadsCellsAsExtendedJSONValues) {
    // Covers the odd cells in one file. The column "a" occurs twice and the later one wins; "{}"
    // has no value and reads as null; the empty cell under "c" gives no field at all. Other
    // members such as "note", and cells beyond the header, are ignored, and the shorter row y
    // simply lacks its remaining fields.
    const std::string file =
        "documentPath,a,b,a,c,d\n"
        R"(x,"{""value"":{""$integer"":""7""},""note"":1}","{}",)"
        R"("{""value"":""later""}",,"{""value"":[1,{""$bytes"":""AA==""}]}","ignored","extra")"
        "\n"
        R"(y,"{""value"":true})"
        "\n";
    const std::vector<FirestoreDocument> documents = {
        imported("x", {{"a", FirestoreValue::string("later")},
                       {"b", FirestoreValue::null()},
                       {"d", FirestoreValue::array({FirestoreValue::doubleValue(1), FirestoreValue::bytes({0})})}}),
        imported("y", {{"a", FirestoreValue::boolean(true)}}),
    };
    EXPECT_EQ(CSVCodec::decode(file), documents);

    // A cell that is not an object fails with the Extended JSON error itself.
    EXPECT_EQ(failureOf<ExtendedJSONError>([&] { CSVCodec::decode(csvHeaderAnd("x,42")); }),
              ExtendedJSONError::invalidTopLevel());
    EXPECT_THROW(CSVCodec::decode(csvHeaderAnd("x,{nope")), ExtendedJSONValidationError);
}

TEST(CSVImport, SkipsEmptyRowsAndUnguardsNamesAndPaths) {
    // The row ",," and the blank line have no path, but as wholly empty rows they are skipped and
    // do not fail for a missing one.
    const std::string file = "documentPath,\"" + guard + "=total\",\"" + guard + "plain\"\n" + ",,\n\n" + "\"" + guard +
                             "-crew/x\",\"{\"\"value\"\":1}\",\"" + guard + "{}\"\n";
    // "plain" loses its guard although it does not begin like a formula, so the guard is removed
    // from header names whatever follows it.
    const std::vector<FirestoreDocument> documents = {
        imported("-crew/x", {{"=total", FirestoreValue::doubleValue(1)}, {"plain", FirestoreValue::null()}}),
    };
    // The guard of a data cell is not removed, and U+200B is no JSON
    // whitespace.
    EXPECT_THROW(CSVCodec::decode(file), ExtendedJSONValidationError);
    // The same file without the guard in the last cell, which shows that the failure above came
    // from that cell alone.
    const std::string unguardedCell = "documentPath,\"" + guard + "=total\",\"" + guard + "plain\"\n" + ",,\n\n" +
                                      "\"" + guard + "-crew/x\",\"{\"\"value\"\":1}\",\"{}\"\n";
    EXPECT_EQ(CSVCodec::decode(unguardedCell), documents);
}

TEST(CSVImport, ReadsLineEndsAndQuotesWhateverFollowsThem) {
    // Both files hold CR LF inside quotes, in a field name and within a JSON value, and differ
    // only in their row ends. In the name it is kept as text; in the value it is whitespace
    // between tokens, so the number is still 1.
    const std::string lf = "documentPath,\"na\r\nme\"\na,\"{\"\"value\"\":\r\n1}\"\nb,\"{}\"\n";
    const std::string crlf = "documentPath,\"na\r\nme\"\r\na,\"{\"\"value\"\":\r\n1}\"\r\nb,\"{}\"\r\n";
    const std::vector<FirestoreDocument> expected = {imported("a", {{"na\r\nme", FirestoreValue::doubleValue(1)}}),
                                                     imported("b", {{"na\r\nme", FirestoreValue::null()}})};
    EXPECT_EQ(CSVCodec::decode(lf), expected);
    EXPECT_EQ(CSVCodec::decode(crlf), expected);
    // No final line end: the last row is read in full.
    EXPECT_EQ(CSVCodec::decode(lf.substr(0, lf.size() - 1)), expected);

    // A comma is a comma and a quote a quote, even where a combining mark
    // follows it and makes one grapheme of the two.
    const std::string marked = "documentPath,na,\"" + acute + "me\"\nx,\"{\"\"value\"\":1}\",\"{}\"\n";
    EXPECT_EQ(CSVCodec::decode(marked),
              (std::vector{imported("x", {{"na", FirestoreValue::doubleValue(1)}, {acute + "me", FirestoreValue::null()}})}));
}

// Every file the exporter writes reads back to the documents it was written
// from, whatever their names and values hold.
TEST(ImportPreview, ExportsReadBackWithTrickyNamesAndValues) {
    const std::string prepend = "\u0600";
    const std::string joiner = "\u200D";
    // The label names the case in a failure, since many of these texts are invisible or look alike
    // when printed.
    const std::vector<std::pair<const char*, std::string>> texts = {
        {"combining mark first", acute + "lead"},
        {"combining mark after a comma", "a," + acute},
        {"joiner first", joiner + "x"},
        {"joiner last", "x" + joiner},
        {"prepended mark last", "end" + prepend},
        {"prepended mark before a quote", prepend + "\"quoted\""},
        {"a quote alone", "\""},
        {"doubled quotes", "say \"\"hi\"\""},
        {"CR LF", "a\r\nb"},
        {"lone CR", "a\rb"},
        {"line ends only", "\r\n\n\r"},
        {"byte-order mark", "\uFEFFbom"},
        {"formula", "=SUM(A1)"},
        {"plus", "+1"},
        {"minus", "-x"},
        {"at", "@id"},
        {"already guarded formula", guard + "=x"},
        {"guard alone", guard},
        {"commas", ",,"},
        {"emoji sequence", "\U0001F469\u200D\U0001F4BB"},
        {"virama", "\u0915\u094D"},
        {"Unicode line ends", "a\u2028b\u0085c"},
    };
    for (const auto& [name, text] : texts) {
        // Each text is tried as a path segment, a field name and a value. The second document adds
        // a quote right after the text, so a text ending in a joining mark also meets a quote from
        // the data, and puts the text into an array.
        const std::vector<FirestoreDocument> documents = {
            loaded("items/" + text, {{text, FirestoreValue::string(text)}, {"plain", FirestoreValue::string(text)}}),
            loaded("items/b", {{"plain", FirestoreValue::string(text + "\"")},
                               {"list", FirestoreValue::array({FirestoreValue::string(text)})}}),
        };
        // Reading gives bare paths and no times, so the loaded documents are rebuilt in that form
        // before comparing.
        std::vector<FirestoreDocument> expected;
        for (const auto& document : documents) expected.push_back(imported(document.documentPath(), document.fields));
        for (FirestoreExportFormat format : allFirestoreExportFormats) {
            const std::string file = FirestoreExport::documents(documents, format);
            // An exception is caught and reported here so that one unreadable text does not hide
            // the results for the others.
            try {
                EXPECT_EQ(FirestoreImport::decode(file, format), expected) << name << " in " << toString(format);
            } catch (const std::exception& error) {
                ADD_FAILURE() << name << " in " << toString(format) << ": " << error.what();
            }
        }
    }
}

// Exported JSON writes the bidirectional controls and the characters an
// editor shows as line breaks as escapes, and what scripts and emoji need
// (joiners, the soft hyphen, tags) as itself.
TEST(ImportPreview, ExportsEscapeOnlyTheBidirectionalControlsAndSeparators) {
    // Holds characters of both sorts: the joiners in the emoji and in the Arabic-script word and
    // the soft hyphen must stay, while the override U+202E, its end U+202C, the separator U+2029
    // and the noncharacter U+FDD1 must be escaped.
    const std::string value =
        "\U0001F469\u200D\U0001F4BB \u0645\u06CC\u200C\u062E abc\u202Eevil\u202C soft\u00AD p\u2029q\uFDD1";
    const std::vector<FirestoreDocument> documents = {loaded("items/a", {{"v", FirestoreValue::string(value)}})};
    for (FirestoreExportFormat format : allFirestoreExportFormats) {
        const std::string file = FirestoreExport::documents(documents, format);
        EXPECT_NE(file.find("\U0001F469\u200D\U0001F4BB \u0645\u06CC\u200C\u062E abc"), std::string::npos)
            << toString(format);
        // The raw string looks for the escapes as written, a backslash and lower-case digits; the
        // literal joined to it is the soft hyphen itself, which must not be escaped.
        EXPECT_NE(file.find(R"(\u202eevil\u202c soft)" "\u00AD"), std::string::npos) << toString(format);
        EXPECT_FALSE(unicode::hasBidiControls(file)) << toString(format);
        EXPECT_NE(file.find(R"(p\u2029q\ufdd1)"), std::string::npos) << toString(format);
        // The escapes concern only the file's text; read back, the value is the original one in
        // both formats.
        EXPECT_EQ(FirestoreImport::decode(file, format), std::vector{imported("items/a", documents[0].fields)});
    }
}

// Lines read into a cell because of a quote that is never closed give no
// rows; that is a file the reader cannot read, not an empty one.
TEST(CSVImport, DataLinesThatGiveNoRowsFail) {
    // The sentence is compared whole, as it points the user to the probable cause.
    const FirestoreImportError noRows = FirestoreImportError::invalidCSV(
        "The file has lines after the header, but no rows could be read from them. Check it for a double quote "
        "that is never closed.");
    // In the third file the doubled quote is a literal quote and closes nothing, so the header's
    // second cell runs on to the end of the file and takes the line "users/a" with it.
    for (const std::string& file : {
             "documentPath,\"name\nusers/a,\"{\"\"value\"\":1}\"\n",
             "\"documentPath\",\"a\nusers/a,\"{}\"\nusers/b,\"{}\"\n",
             "documentPath,\"a\"\"\nusers/a\n",
         }) {
        EXPECT_EQ(importFailure(file, FirestoreExportFormat::csv), noRows) << file;
    }
    // Blank and all-empty lines are no data: such a file is empty.
    for (const std::string& file : {"documentPath,a\n", "documentPath,a\n\n,,\n\"\",\"\"\n", "documentPath"}) {
        EXPECT_EQ(CSVCodec::decode(file), std::vector<FirestoreDocument>{}) << file;
    }
}

// Spreadsheets put a byte-order mark before the header.
TEST(CSVImport, DropsALeadingByteOrderMark) {
    // Only one mark is dropped. A second one stays part of the first column's name, which then is
    // no longer documentPath.
    const std::string bom = "\xEF\xBB\xBF";
    EXPECT_EQ(CSVCodec::decode(bom + "documentPath\nx\n"), (std::vector{imported("x", {})}));
    EXPECT_EQ(importFailure(bom + bom + "documentPath\nx\n", FirestoreExportFormat::csv),
              FirestoreImportError::invalidCSV("The first column must be documentPath."));
}

// --- JSON import ----------------------------------------------------------------------

TEST(JSONImport, AcceptsTheDocumentShapes) {
    struct Case {
        const char* data;
        std::vector<std::string> names;
    };
    // The accepted shapes are an array, an object with a "documents" array, and a single document.
    // An object with a path and fields is read as a document even if it has a "documents" member,
    // whatever that holds.
    const std::vector<Case> cases = {
        {R"([{"path":"a","fields":{}},{"path":"b","fields":{}}])", {"a", "b"}},
        {"[]", {}},
        {R"({"documents":[{"path":"a","fields":{}}]})", {"a"}},
        {R"({"documents":[]})", {}},
        {R"({"path":"a","fields":{},"documents":5})", {"a"}},
        {R"({"path":"a","fields":{},"documents":[1]})", {"a"}},
        {"\xEF\xBB\xBF{\"path\":\"a\",\"fields\":{}}", {"a"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> names;
        for (const auto& document : FirestoreImport::decodeJSON(c.data)) names.push_back(document.name);
        EXPECT_EQ(names, c.names) << c.data;
    }
    // One element that is not an object fails the whole array, so the readable document before it
    // in the last text is not returned.
    for (const char* other : {"42", "\"text\"", "null", "[1]", R"([{"path":"a","fields":{}},[]])"}) {
        EXPECT_EQ(importFailure(other, FirestoreExportFormat::json),
                  FirestoreImportError::invalidDocument("Expected an object or array."))
            << other;
    }
}

TEST(JSONImport, ReadsOneDocumentObject) {
    // Wrong types for "fields" carry the Extended JSON sentence but arrive as an invalidDocument
    // error, so the text is taken from that error and not repeated.
    const std::string invalidTopLevel = ExtendedJSONError::invalidTopLevel().what();
    struct Case {
        const char* data;
        std::string failure;  // the invalidDocument text, or empty
        const char* name;
    };
    // The path comes from "path", then "documentPath", then "documentID". A member that is not a
    // string is passed over, as with "path":7, but an empty string is taken as given: "path":""
    // fails even though a document ID stands beside it. "name" plays no part.
    const std::vector<Case> cases = {
        {R"({"path":"a/b"})", "Missing fields.", nullptr},
        {R"({"path":"a/b","fields":[]})", invalidTopLevel, nullptr},
        {R"({"path":"a/b","fields":"x"})", invalidTopLevel, nullptr},
        {R"({"path":"a/b","fields":1})", invalidTopLevel, nullptr},
        {R"({"path":"a/b","fields":null})", invalidTopLevel, nullptr},
        {R"({"path":"","documentID":"b","fields":{}})", "Missing path or document ID.", nullptr},
        {R"({"fields":{}})", "Missing path or document ID.", nullptr},
        {R"({"path":1,"documentID":2,"fields":{}})", "Missing path or document ID.", nullptr},
        {R"({"fields":{"n":{"$integer":"x"}},"path":"a"})", ExtendedJSONError::invalidNumber().what(), nullptr},
        {R"({"path":7,"documentPath":"c/d","documentID":"d","fields":{}})", "", "c/d"},
        {R"({"documentID":"oslo","fields":{},"name":"projects/p"})", "", "oslo"},
        {R"({"path":"a/b","documentPath":"c/d","fields":{}})", "", "a/b"},
    };
    for (const auto& c : cases) {
        // A null name marks a case that must fail with the given sentence; the others must give
        // one document without fields.
        if (c.name == nullptr) {
            EXPECT_EQ(importFailure(c.data, FirestoreExportFormat::json),
                      FirestoreImportError::invalidDocument(c.failure))
                << c.data;
        } else {
            EXPECT_EQ(FirestoreImport::decodeJSON(c.data), (std::vector{imported(c.name, {})})) << c.data;
        }
    }
    // Values follow the Extended JSON reading rules.
    EXPECT_EQ(
        FirestoreImport::decodeJSON(R"({"path":"a","fields":{"d":2,"i":{"$integer":"2"},"m":{"$x":1}}})")[0].fields,
        (FieldMap{{"d", FirestoreValue::doubleValue(2)},
                  {"i", FirestoreValue::integer(2)},
                  {"m", FirestoreValue::map({{"$x", FirestoreValue::doubleValue(1)}})}}));
}

TEST(JSONImport, SizeIsLimitedBeforeParsing) {
    // Two brackets and 26,214,398 spaces make 26,214,400 bytes, exactly the limit, and still an
    // empty array.
    std::string exactly = "[" + std::string(26'214'398, ' ') + "]";
    EXPECT_TRUE(FirestoreImport::decodeJSON(exactly).empty());
    // One byte more fails on its size, not on the syntax error it also holds.
    EXPECT_EQ(importFailure(exactly + "x", FirestoreExportFormat::json),
              FirestoreImportError::invalidDocument("The file exceeds the 25 MB limit."));
}

TEST(JSONImport, SyntaxErrorsAndDeepNestingFailCleanly) {
    ExtendedJSONValidationError syntax =
        failureOf<ExtendedJSONValidationError>([] { FirestoreImport::decodeJSON("[\n  {\"path\": }\n]"); });
    // The value is missing on the second line of the text, so the error must count the line ends
    // before it.
    EXPECT_EQ(syntax.line(), 2);

    const int levels = 100'000;
    // Deep enough that a reader using one stack frame per level could run out of stack. Closed,
    // the text is valid JSON and fails only because the array's element is no object; left open,
    // it is a syntax error.
    const std::string open(levels, '['), close(levels, ']');
    EXPECT_EQ(importFailure(open + close, FirestoreExportFormat::json),
              FirestoreImportError::invalidDocument("Expected an object or array."));
    EXPECT_THROW(FirestoreImport::decodeJSON(open), ExtendedJSONValidationError);
    // The nesting limit is applied to the fields, and here it is reported as an invalid document,
    // not as a syntax error.
    EXPECT_EQ(importFailure(R"({"path":"a","fields":{"deep":)" + open + close + "}}", FirestoreExportFormat::json),
              FirestoreImportError::invalidDocument("JSON nesting exceeds the 64-level limit"));
    // Members other than the fields are not read.
    EXPECT_EQ(FirestoreImport::decodeJSON(R"({"path":"a","fields":{},"extra":)" + open + close + "}"),
              (std::vector{imported("a", {})}));
}

// What reading a JSON file gives: its documents, or the failure's kind,
// sentence and line.
std::string outcomeOf(const std::function<std::vector<FirestoreDocument>()>& read) {
    // Turns either outcome into one string so that two ways of reading can be compared directly.
    // The prefix keeps errors of different types apart even if their sentences match, and keeps a
    // failure apart from an empty list, which gives empty text. Other exception types are not
    // caught and fail the test.
    try {
        std::string documents;
        for (const auto& document : read()) documents += json::serialize(document.toJSON()) + "\n";
        return documents;
    } catch (const FirestoreImportError& error) {
        return std::string("import: ") + error.what();
    } catch (const ExtendedJSONValidationError& error) {
        return std::string("syntax: ") + error.what() + " line " + std::to_string(error.line());
    } catch (const ExtendedJSONError& error) {
        return std::string("extended: ") + error.what();
    }
}

TEST(JSONImport, AnArrayReadObjectByObjectReadsAsTheWholeFile) {
    // The usual file is read one object at a time; whatever the text, the
    // documents and the failures are those of reading it whole.
    const std::string open(70, '['), close(70, ']');
    // Nesting here is 70 levels, above the limit of 64, once inside the fields and once in an
    // extra member. Several files hold two faults, such as a missing "fields" before a syntax
    // error: reading object by object meets the first one early and must still report what reading
    // the whole file reports.
    const std::vector<std::string> files = {
        R"([{"path":"c/a","fields":{"n":1}},{"path":"c/b","fields":{"s":"x"}}])",
        " \n[\r\n\t{\"path\":\"a\",\"fields\":{}} ,\n {\"path\":\"b\",\"fields\":{}}\n]\n ",
        "[]",
        " [ ] ",
        // Brackets and quotes inside strings.
        R"([{"path":"a","fields":{"t":"}]{[\"\\"}},{"path":"b\"]","fields":{}}])",
        R"([{"path":"c/d","fields":{"m":{"k":[1,[2,{"z":null}]]}}}])",
        // Failures, some after a readable object or beside another failure.
        R"([{"path":"a","fields":{}},{"path":"b"}])",
        R"([{"path":"a"},{"path":"b","fields":{}} x])",
        R"([{"path":"a","fields":{}},{"path": }])",
        "[{\"path\":\"a\"},\n{\"path\": ]",
        R"([{"path":"a","fields":{}} {"path":"b","fields":{}}])",
        R"([{"path":"a","fields":{}},])",
        R"([{"path":"a","fields":{}},1])",
        R"([{"path":"a","fields":{}}]])",
        R"([{"path":"a","fields":{}}] [])",
        R"([{"path":"a","fields":{"s":"unterminated}])",
        R"([{"path":"a","fields":{"s":"x\"}])",
        R"([{"path":"a","fields":{}])",
        R"([{"path":"a","fields":{]}}])",
        R"([{"path":"../a","fields":{}}])",
        "[{\"path\":\"a\",\"fields\":{\"s\":\"\xff\"}}]",
        R"([{"path":"a","fields":{"deep":)" + open + close + "}}]",
        R"([{"path":"a","fields":{},"extra":)" + open + close + "}]",
        R"([{"path":"a","fields":{}},{"path":"a","fields":{}}])",
        R"({"documents":[{"path":"a","fields":{}}]})",
        "\xEF\xBB\xBF[{\"path\":\"a\",\"fields\":{}}]",
    };
    // The plain 1 in the first file reads as a double, so the loaded value must be a double for
    // that row to count as unchanged.
    const std::vector<FirestoreDocument> existing = {loaded("c/a", {{"n", FirestoreValue::doubleValue(1)}})};
    for (const auto& file : files) {
        EXPECT_EQ(outcomeOf([&] { return FirestoreImport::decodeJSON(file); }),
                  outcomeOf([&] { return FirestoreImport::decodeJSONWhole(file); }))
            << file;
        // The preview straight from the file, too.
        std::vector<ImportPreviewItem> direct, whole;
        // On failure the rows stay empty and the sentence is kept, so the comparison below covers
        // both outcomes. Neither side is expected to succeed for a given file; they only have to
        // agree.
        std::string directFailure, wholeFailure;
        try {
            direct = FirestoreImport::preview(file, FirestoreExportFormat::json, existing);
        } catch (const std::exception& error) {
            directFailure = error.what();
        }
        try {
            // This overload takes documents already decoded, so the two calls differ only in how
            // the file is read.
            whole = FirestoreImport::preview(FirestoreImport::decodeJSONWhole(file), existing);
        } catch (const std::exception& error) {
            wholeFailure = error.what();
        }
        EXPECT_EQ(direct, whole) << file;
        EXPECT_EQ(directFailure, wholeFailure) << file;
    }
    // The first file's rows: c/a against the loaded c/a, c/b new.
    const auto rows = FirestoreImport::preview(files[0], FirestoreExportFormat::json, existing);
    // Agreement alone would also hold if both ways were wrong alike, so the states of the first
    // file are checked against fixed values. The size is asserted first because the rows are then
    // read by index.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].state, ImportPreviewItem::State::conflict);
    EXPECT_EQ(rows[1].state, ImportPreviewItem::State::new_);
}

// --- Paths ------------------------------------------------------------------------------

// An import file must not name a path that could reach beyond the collection
// it names once the path is put into a request address.
TEST(ImportPaths, RefusesEmptyAndDotSegments) {
    // Leading, trailing and doubled slashes each leave an empty segment, and a dot segment is
    // refused at any position, also where the path would not climb above its start, as in "a/./b".
    for (const std::string path : {"a//b", "/a", "a/", ".", "..", "a/./b", "a/../../b", "../x", "cities/.."}) {
        // The sentence quotes the path as it stands in the file, so the user can find the row.
        const std::string sentence = "\u201C" + path +
                                     "\u201D is not a valid document path. A path must not be empty or contain an "
                                     "empty, \u201C.\u201D or \u201C..\u201D segment.";
        EXPECT_EQ(importFailure(R"({"path":")" + path + R"(","fields":{}})", FirestoreExportFormat::json),
                  FirestoreImportError::invalidDocument(sentence))
            << path;
        // A bad path in a CSV file is reported as an invalid document, not as invalid CSV. An
        // empty path cell never gets this far: it fails earlier as a missing document path.
        EXPECT_EQ(importFailure("documentPath\n\"" + path + "\"\n", FirestoreExportFormat::csv),
                  FirestoreImportError::invalidDocument(sentence))
            << path;
    }
    // Empty once the formula guard is removed.
    EXPECT_EQ(importFailure("documentPath\n" + guard + "\n", FirestoreExportFormat::csv).text(),
              "\u201C\u201D is not a valid document path. A path must not be empty or contain an empty, \u201C.\u201D "
              "or \u201C..\u201D segment.");
    // Dots inside a segment are ordinary.
    EXPECT_EQ(CSVCodec::decode("documentPath\na.b/..c/d..\n"), (std::vector{imported("a.b/..c/d..", {})}));
    // A long path is named by its beginning.
    const std::string longPath = std::string(300, 'x') + "//";
    // The path has 302 characters, of which the sentence shows the first 200 and an ellipsis, so a
    // long path cannot swamp the message. The fault lies in the two slashes at its end, beyond the
    // part shown.
    EXPECT_EQ(importFailure("documentPath\n" + longPath + "\n", FirestoreExportFormat::csv).text(),
              "\u201C" + std::string(200, 'x') +
                  "\u2026\u201D is not a valid document path. A path must not be empty or contain an empty, "
                  "\u201C.\u201D or \u201C..\u201D segment.");
}

}  // namespace
