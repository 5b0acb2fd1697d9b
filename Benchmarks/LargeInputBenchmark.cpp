// The data tools on the largest files they accept (25 MB): time and peak heap
// for converting rows, for previewing an import, and for the inputs that must
// fail fast instead of filling memory (eight million empty objects, JSON whose
// pretty form would be hundreds of times larger than the text).
//
// Peak heap is counted by replacing the global allocation functions: each
// iteration notes how far the bytes in use rose above where they stood when
// it began (the input file, built beforehand, is not part of it). The
// counters report that peak in MB and as a multiple of the file's size.

#include "BenchmarkGoal.h"
#include "Tools/ImportExport.h"
#include "Tools/JSONTextUtility.h"
#include "Tools/StructuredDataConverter.h"
#include "Values/ExtendedJSON.h"

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

// --- Counting allocation -----------------------------------------------------

namespace {

std::atomic<std::size_t> bytesInUse{0};
std::atomic<std::size_t> peakBytesInUse{0};

// Null when the heap is out of memory.
void* allocate(std::size_t size, std::size_t alignment = 0) noexcept {
    void* pointer = alignment > alignof(std::max_align_t)
                        ? std::aligned_alloc(alignment, (std::max<std::size_t>(size, 1) + alignment - 1) / alignment *
                                                            alignment)
                        : std::malloc(std::max<std::size_t>(size, 1));
    if (pointer == nullptr) return nullptr;
    const std::size_t now = bytesInUse.fetch_add(malloc_usable_size(pointer)) + malloc_usable_size(pointer);
    std::size_t peak = peakBytesInUse.load();
    while (now > peak && !peakBytesInUse.compare_exchange_weak(peak, now)) {
    }
    return pointer;
}

void* allocateOrThrow(std::size_t size, std::size_t alignment = 0) {
    void* pointer = allocate(size, alignment);
    if (pointer == nullptr) throw std::bad_alloc();
    return pointer;
}

void release(void* pointer) noexcept {
    if (pointer == nullptr) return;
    bytesInUse.fetch_sub(malloc_usable_size(pointer));
    std::free(pointer);
}

}  // namespace

// Every form of the global allocation functions, so that no block is taken by
// one allocator and given back to another (std::stable_sort takes its buffer
// with the nothrow form, for one).
void* operator new(std::size_t size) { return allocateOrThrow(size); }
void* operator new[](std::size_t size) { return allocateOrThrow(size); }
void* operator new(std::size_t size, std::align_val_t alignment) {
    return allocateOrThrow(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    return allocateOrThrow(size, static_cast<std::size_t>(alignment));
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return allocate(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return allocate(size, static_cast<std::size_t>(alignment));
}
void operator delete(void* pointer) noexcept { release(pointer); }
void operator delete[](void* pointer) noexcept { release(pointer); }
void operator delete(void* pointer, std::size_t) noexcept { release(pointer); }
void operator delete[](void* pointer, std::size_t) noexcept { release(pointer); }
void operator delete(void* pointer, std::align_val_t) noexcept { release(pointer); }
void operator delete[](void* pointer, std::align_val_t) noexcept { release(pointer); }
void operator delete(void* pointer, std::size_t, std::align_val_t) noexcept { release(pointer); }
void operator delete[](void* pointer, std::size_t, std::align_val_t) noexcept { release(pointer); }
void operator delete(void* pointer, const std::nothrow_t&) noexcept { release(pointer); }
void operator delete[](void* pointer, const std::nothrow_t&) noexcept { release(pointer); }
void operator delete(void* pointer, std::align_val_t, const std::nothrow_t&) noexcept { release(pointer); }
void operator delete[](void* pointer, std::align_val_t, const std::nothrow_t&) noexcept { release(pointer); }

namespace {

using namespace tamrel;

constexpr std::size_t fileBytes = 25 * 1024 * 1024;  // the size limit of every tool here
constexpr int rowCount = 9'999;                       // a CSV header makes 10,000

// Runs `operation` once per iteration and reports its peak heap. An
// operation that is expected to fail returns normally after catching the
// failure; one that fails unexpectedly ends the benchmark with its sentence.
template <typename Operation>
void measure(benchmark::State& state, std::size_t inputBytes, Operation operation) {
    std::size_t peak = 0;
    for (auto _ : state) {
        const std::size_t before = bytesInUse.load();
        peakBytesInUse.store(before);
        try {
            operation();
        } catch (const std::exception& error) {
            state.SkipWithError(error.what());
            return;
        }
        peak = std::max(peak, peakBytesInUse.load() - before);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * inputBytes));
    state.counters["file_MB"] = static_cast<double>(inputBytes) / 1e6;
    state.counters["peak_MB"] = static_cast<double>(peak) / 1e6;
    state.counters["peak_per_file"] = static_cast<double>(peak) / static_cast<double>(inputBytes);
}

// Fails the benchmark unless `operation` throws an error whose sentence is `expected`.
template <typename Operation>
auto expectFailure(benchmark::State& state, const std::string& expected, Operation operation) {
    return [&state, expected, operation] {
        try {
            operation();
        } catch (const std::exception& error) {
            if (error.what() != expected) state.SkipWithError(error.what());
            return;
        }
        state.SkipWithError("the operation did not fail");
    };
}

// --- Files -------------------------------------------------------------------

std::string filler(std::size_t bytes) {
    const std::string sentence = "Lorem ipsum dolor sit amet, consectetur adipiscing elit. ";
    std::string text;
    while (text.size() + sentence.size() <= bytes) text += sentence;
    text.append(bytes - text.size(), '.');
    return text;
}

FieldMap fieldsOf(int i, const std::string& notes) {
    return FieldMap{
        {"name", FirestoreValue::string("User " + std::to_string(i) + ", \u00C5se \"Ola\" Nordmann")},
        {"age", FirestoreValue::integer(20 + i % 60)},
        {"score", FirestoreValue::doubleValue(i * 1.25)},
        {"active", FirestoreValue::boolean(i % 2 == 0)},
        {"home", FirestoreValue::geoPoint(59.91, 10.75)},
        {"tags", FirestoreValue::array({FirestoreValue::string("alpha"), FirestoreValue::integer(3)})},
        {"profile", FirestoreValue::map(FieldMap{{"city", FirestoreValue::string("Troms\u00F8")}})},
        {"notes", FirestoreValue::string(notes)},
    };
}

std::vector<FirestoreDocument> documents(std::size_t notesBytes) {
    const std::string notes = filler(notesBytes);
    std::vector<FirestoreDocument> result;
    for (int i = 0; i < rowCount; ++i) {
        result.push_back(FirestoreDocument{"projects/demo/databases/(default)/documents/users/user" + std::to_string(i),
                                           fieldsOf(i, notes), std::nullopt, std::nullopt});
    }
    return result;
}

// An export file of just under 25 MB in the given format, and every other
// document as already loaded.
struct ImportFile {
    std::string bytes;
    std::vector<FirestoreDocument> loaded;
};

ImportFile importFile(FirestoreExportFormat format) {
    const std::size_t withoutNotes = FirestoreExport::documents(documents(0), format).size();
    std::vector<FirestoreDocument> all = documents((fileBytes - withoutNotes) / rowCount - 1);
    ImportFile file{FirestoreExport::documents(all, format), {}};
    for (std::size_t i = 0; i < all.size(); i += 2) file.loaded.push_back(all[i]);
    return file;
}

const ImportFile& csvImportFile() {
    static const ImportFile file = importFile(FirestoreExportFormat::csv);
    return file;
}

const ImportFile& jsonImportFile() {
    static const ImportFile file = importFile(FirestoreExportFormat::json);
    return file;
}

// A JSON array of 9,999 records of plain values, just under 25 MB.
const std::string& rowsFile() {
    static const std::string text = [] {
        auto record = [](int i, const std::string& notes) {
            const std::string n = std::to_string(i);
            return "{\"id\":\"user" + n + "\",\"name\":\"User " + n + ", \\\"\u00C5se\\\"\",\"age\":" +
                   std::to_string(20 + i % 60) + ",\"score\":" + n + ".5,\"active\":true,\"manager\":null," +
                   "\"formula\":\"=SUM(A" + n + ")\",\"tags\":[\"a\",1],\"notes\":\"" + notes + "\"}";
        };
        std::size_t withoutNotes = 2;
        for (int i = 0; i < rowCount; ++i) withoutNotes += record(i, "").size() + 1;
        const std::string notes = filler((fileBytes - withoutNotes) / rowCount - 1);
        std::string result = "[";
        for (int i = 0; i < rowCount; ++i) {
            if (i > 0) result += ',';
            result += record(i, notes);
        }
        return result + "]";
    }();
    return text;
}

// About eight million empty objects in 25 MB.
const std::string& emptyObjectsFile() {
    static const std::string text = [] {
        std::string result = "[{}";
        while (result.size() + 4 < fileBytes) result += ",{}";
        return result + "]";
    }();
    return text;
}

// Numbers 500 arrays deep, separated by commas: every comma of the pretty form
// starts a line indented by a thousand spaces.
std::string deepCommas(std::size_t bytes) {
    std::string text(500, '[');
    text += '0';
    while (text.size() + 502 < bytes) text += ",0";
    text.append(500, ']');
    return text;
}

const std::string& smallDeepCommas() {
    static const std::string text = deepCommas(525'000);
    return text;
}

const std::string& largeDeepCommas() {
    static const std::string text = deepCommas(fileBytes);
    return text;
}

// --- Benchmarks --------------------------------------------------------------

void ConvertRowsToCSV(benchmark::State& state) {
    const std::string& input = rowsFile();
    measure(state, input.size(), [&] {
        auto preview = StructuredDataConverter::convert(input, StructuredDataFormat::json, StructuredDataFormat::csv);
        benchmark::DoNotOptimize(preview);
    });
}

void ConvertRowsToJSON(benchmark::State& state) {
    const std::string& input = rowsFile();
    measure(state, input.size(), [&] {
        auto preview = StructuredDataConverter::convert(input, StructuredDataFormat::json, StructuredDataFormat::json);
        benchmark::DoNotOptimize(preview);
    });
}

void ConvertEightMillionEmptyObjects(benchmark::State& state) {
    const std::string& input = emptyObjectsFile();
    measure(state, input.size(), expectFailure(state, "Conversion exceeds the 10,000-row limit.", [&] {
                StructuredDataConverter::convert(input, StructuredDataFormat::json, StructuredDataFormat::csv);
            }));
}

void PreviewCSVImport(benchmark::State& state) {
    const ImportFile& file = csvImportFile();
    measure(state, file.bytes.size(), [&] {
        auto items = FirestoreImport::preview(file.bytes, FirestoreExportFormat::csv, file.loaded);
        benchmark::DoNotOptimize(items);
    });
}

void PreviewJSONImport(benchmark::State& state) {
    const ImportFile& file = jsonImportFile();
    measure(state, file.bytes.size(), [&] {
        auto items = FirestoreImport::preview(file.bytes, FirestoreExportFormat::json, file.loaded);
        benchmark::DoNotOptimize(items);
    });
}

// A JSON export of about 711,000 small documents in 25 MB: one field each,
// 37 bytes of the file per document. The peak is reached as the last row is
// made, so it holds the rows returned: it is what the preview keeps, plus
// the list of the file's objects it reads them from. Beside the peak, the
// bytes each preview row costs beyond its values: the peak per row less what
// the document's fields alone keep (their decoded maps, measured on their
// own). Goal: at most 200 bytes. The row's own record (sizeof) is printed
// beside it, and what remains is the list of the file's objects.
const std::string& smallDocumentsFile() {
    static const std::string text = [] {
        std::string result = "[";
        for (int i = 0; result.size() + 48 < fileBytes; ++i) {
            if (i > 0) result += ',';
            result += R"({"path":"c/)" + std::to_string(i) + R"(","fields":{"n":1}})";
        }
        return result + "]";
    }();
    return text;
}

void PreviewSmallDocumentsImport(benchmark::State& state) {
    const std::string& input = smallDocumentsFile();
    std::size_t rows = 0;
    measure(state, input.size(), [&] {
        auto items = FirestoreImport::preview(input, FirestoreExportFormat::json, {});
        rows = items.size();
        benchmark::DoNotOptimize(items);
    });
    if (rows == 0) return;
    // What the values keep: each document's fields, decoded and kept.
    const std::size_t before = bytesInUse.load();
    std::vector<FieldMap> values;
    values.reserve(rows);
    const std::size_t reserved = bytesInUse.load() - before;
    for (std::size_t i = 0; i < rows; ++i) values.push_back(ExtendedJSON::decode(R"({"n":1})"));
    const double valueBytes = static_cast<double>(bytesInUse.load() - before - reserved) / static_cast<double>(rows);
    const double rowBytes = state.counters["peak_MB"] * 1e6 / static_cast<double>(rows);
    constexpr double recordBytes = sizeof(ImportPreviewItem);
    state.counters["rows"] = static_cast<double>(rows);
    state.counters["value_bytes_per_row"] = valueBytes;
    state.counters["bytes_per_row_beyond_values"] = rowBytes - valueBytes;
    state.counters["row_record_bytes"] = recordBytes;
    std::printf("preview row beyond its values: %.0f bytes (goal: at most 200, %s)\n", rowBytes - valueBytes,
                goalVerdict(rowBytes - valueBytes, 200));
    std::printf(
        "peak per row: %.0f bytes for %.0f bytes of the file: %.0f the row's record, %.0f its values, %.0f "
        "the rest (the list of the file's objects)\n",
        rowBytes, static_cast<double>(input.size()) / static_cast<double>(rows), recordBytes, valueBytes,
        rowBytes - recordBytes - valueBytes);
}

// Formats 525 KB of deep commas; the pretty form is about 263 MB, beyond the
// output limit.
void FormatDeepCommas(benchmark::State& state) {
    const std::string& input = smallDeepCommas();
    measure(state, input.size(), [&] {
        try {
            std::string formatted = JSONTextUtility::format(input, true);
            state.counters["output_MB"] = static_cast<double>(formatted.size()) / 1e6;
        } catch (const DeveloperUtilityError&) {
            state.counters["output_MB"] = 0;
        }
    });
}

// The same at 25 MB, where an unbounded pretty form would take gigabytes.
void FormatLargeDeepCommas(benchmark::State& state) {
    const std::string& input = largeDeepCommas();
    measure(state, input.size(), expectFailure(state, JSONTextUtility::outputLimitSentence(), [&] {
                JSONTextUtility::format(input, true);
            }));
}

}  // namespace

BENCHMARK(ConvertRowsToCSV)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(ConvertRowsToJSON)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(ConvertEightMillionEmptyObjects)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(PreviewCSVImport)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(PreviewJSONImport)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(PreviewSmallDocumentsImport)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(FormatDeepCommas)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(FormatLargeDeepCommas)->Unit(benchmark::kMillisecond)->Iterations(3);
