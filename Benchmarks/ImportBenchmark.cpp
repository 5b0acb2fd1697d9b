// Importing a CSV file at the size users meet: 20 MB in 10,000 rows (the
// header included), turned into preview rows against loaded documents. The
// file is written by the exporter itself, so every cell is quoted Extended
// JSON. Next to it: the CSV reading alone, on that file and on a file whose
// every cell is non-ASCII text with combining marks next to the delimiters.

#include "Tools/CSV.h"
#include "Tools/ImportExport.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using namespace tamrel;

constexpr std::size_t fileBytes = 20 * 1024 * 1024;
constexpr int dataRows = 9'999;

FieldMap fieldsOf(int i, const std::string& notes) {
    return FieldMap{
        {"name", FirestoreValue::string("User " + std::to_string(i) + ", \u00C5se \"Ola\" Nordmann")},
        {"age", FirestoreValue::integer(20 + i % 60)},
        {"score", FirestoreValue::doubleValue(i * 1.25)},
        {"active", FirestoreValue::boolean(i % 2 == 0)},
        {"joined", FirestoreValue::timestamp(*parseRFC3339("2024-05-06T07:08:09.123456Z"))},
        {"home", FirestoreValue::geoPoint(59.91, 10.75)},
        {"manager", FirestoreValue::reference("users/user0")},
        {"tags", FirestoreValue::array({FirestoreValue::string("alpha"), FirestoreValue::integer(3)})},
        {"profile", FirestoreValue::map(FieldMap{{"city", FirestoreValue::string("Troms\u00F8")},
                                                 {"zip", FirestoreValue::string("9008")}})},
        {"notes", FirestoreValue::string(notes)},
    };
}

std::vector<FirestoreDocument> makeDocuments(std::size_t notesBytes) {
    const std::string sentence = "Lorem ipsum dolor sit amet, consectetur adipiscing elit. ";
    std::string notes;
    while (notes.size() + sentence.size() <= notesBytes) notes += sentence;
    notes.append(notesBytes - notes.size(), '.');
    std::vector<FirestoreDocument> documents;
    documents.reserve(dataRows);
    for (int i = 0; i < dataRows; ++i) {
        documents.push_back(
            FirestoreDocument{"projects/demo/databases/(default)/documents/users/user" + std::to_string(i),
                              fieldsOf(i, notes), std::nullopt, std::nullopt});
    }
    return documents;
}

struct ImportFile {
    std::vector<FirestoreDocument> loaded;  // every other document, as already loaded
    std::string csv;
};

// Sizes the notes so that the whole file is 20 MB.
const ImportFile& importFile() {
    static const ImportFile file = [] {
        const std::size_t withoutNotes = CSVCodec::encode(makeDocuments(0)).size();
        const std::size_t notesBytes = (fileBytes - withoutNotes) / dataRows;
        ImportFile result;
        std::vector<FirestoreDocument> documents = makeDocuments(notesBytes);
        result.csv = CSVCodec::encode(documents);
        for (std::size_t i = 0; i < documents.size(); i += 2) result.loaded.push_back(documents[i]);
        return result;
    }();
    return file;
}

// Cells of accented text written with combining marks, around every comma.
const std::string& markedText() {
    static const std::string text = [] {
        const std::string cell = "e\u0301te\u0301 \u00E5r \u65E5\u672C n\u0303";
        std::string result;
        while (result.size() < fileBytes) {
            for (int c = 0; c < 20; ++c) {
                if (c > 0) result += ',';
                result += cell;
            }
            result += "\r\n";
        }
        return result;
    }();
    return text;
}

void CSVImportPreview(benchmark::State& state) {
    const ImportFile& file = importFile();
    for (auto _ : state) {
        auto items = FirestoreImport::preview(file.csv, FirestoreExportFormat::csv, file.loaded);
        benchmark::DoNotOptimize(items);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.csv.size()));
    state.counters["rows"] = static_cast<double>(dataRows + 1);
}

void CSVParseExportedFile(benchmark::State& state) {
    const std::string& text = importFile().csv;
    for (auto _ : state) {
        csv::Table table = csv::parse(text);
        benchmark::DoNotOptimize(table);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void CSVParseCombiningMarks(benchmark::State& state) {
    const std::string& text = markedText();
    for (auto _ : state) {
        csv::Table table = csv::parse(text);
        benchmark::DoNotOptimize(table);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

}  // namespace

BENCHMARK(CSVImportPreview)->Unit(benchmark::kMillisecond);
BENCHMARK(CSVParseExportedFile)->Unit(benchmark::kMillisecond);
BENCHMARK(CSVParseCombiningMarks)->Unit(benchmark::kMillisecond);
