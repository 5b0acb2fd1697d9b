// Recording one entry into a full history of 2,000 entries whose before and
// after snapshots are documents of about 5 KB each, on disk when the call
// returns. Every record rewrites the whole file (about 36 MB); the file's
// text is kept by the store after the first, so it is not read and decoded
// again. An apply run does not wait for this: it adds its entries, which the
// store writes in batches (ApplyRunBenchmark).

#include "Storage/OperationHistory.h"

#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;
using namespace tamrel;

// About 5 KB of JSON: typical fields plus a few long texts.
FirestoreDocument fiveKilobyteDocument(int number, const char* updateTime) {
    FieldMap fields;
    fields.set("title", FirestoreValue::string("Order " + std::to_string(number)));
    fields.set("quantity", FirestoreValue::integer(number % 17));
    fields.set("total", FirestoreValue::doubleValue(number * 1.25));
    fields.set("paid", FirestoreValue::boolean(number % 2 == 0));
    fields.set("placedAt", FirestoreValue::timestamp(*parseRFC3339("2024-05-06T07:08:09.123456Z")));
    std::vector<FirestoreValue> lines;
    for (int i = 0; i < 12; ++i) {
        FieldMap line;
        line.set("sku", FirestoreValue::string("SKU-" + std::to_string(number) + "-" + std::to_string(i)));
        line.set("count", FirestoreValue::integer(i + 1));
        line.set("note", FirestoreValue::string(std::string(270, static_cast<char>('a' + i))));
        lines.push_back(FirestoreValue::map(std::move(line)));
    }
    fields.set("lines", FirestoreValue::array(std::move(lines)));
    return {"projects/shop/databases/(default)/documents/orders/order" + std::to_string(number), std::move(fields),
            parseRFC3339("2024-01-02T03:04:05.123456Z"), parseRFC3339(updateTime)};
}

OperationHistoryEntry updateEntry(int number) {
    OperationHistoryEntry entry;
    entry.id = Uuid::random();
    entry.accountID = Uuid::random();
    entry.projectID = "shop";
    entry.databaseID = "(default)";
    entry.path = "orders/order" + std::to_string(number);
    entry.operation = ChangeOperation::update;
    entry.before = fiveKilobyteDocument(number, "2024-06-01T10:00:00.000001Z");
    entry.after = fiveKilobyteDocument(number + 1, "2024-06-01T10:00:01.654321Z");
    entry.timestamp = currentInstant();
    return entry;
}

void RecordIntoFullHistory(benchmark::State& state) {
    std::string pattern = (fs::temp_directory_path() / "tamrel-history-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const fs::path folder = pattern;
    OperationHistoryStore store(folder / "Tamrel" / "history.json", OperationHistoryStore::applicationMaximumEntries);
    {
        // Fill the file once, written the way the store writes it.
        std::vector<OperationHistoryEntry> entries;
        for (int i = 0; i < OperationHistoryStore::applicationMaximumEntries; ++i) entries.push_back(updateEntry(i));
        nlohmann::json array = nlohmann::json::array();
        for (const auto& entry : entries) array.push_back(entry.toJSON());
        filestore::JSONFileStore(store.filePath(), store.maximumSize())
            .write(json::serialize(array, json::Style::pretty));
    }
    state.counters["file MB"] = static_cast<double>(fs::file_size(store.filePath())) / 1e6;
    state.counters["document KB"] = static_cast<double>(json::serialize(updateEntry(0).before->toJSON()).size()) / 1e3;

    const auto entry = updateEntry(99999);
    for (auto _ : state) store.record(entry);

    fs::remove_all(folder);
}
BENCHMARK(RecordIntoFullHistory)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace
