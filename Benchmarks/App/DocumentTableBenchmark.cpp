// The document table on 10,000 documents of 20 fields each (mixed types),
// each step next to a plain baseline measured in the same run:
//   - building the table's rows (the columns and the IDs' order; the search
//     texts follow while idle) against decoding the same documents from
//     their REST JSON;
//   - re-sorting by a string field against std::stable_sort of the same rows
//     on the same prepared keys (the table's collation keys);
//   - one filter keystroke against a plain lower-cased substring scan of the
//     same cached texts;
//   - the first paint of the table against a QTableView over a trivial model
//     of the same 10,000 x 7 strings.
// Each ratio should stay at or under 2. Runs Qt on the offscreen platform
// unless QT_QPA_PLATFORM names another.

#include "BenchmarkRuns.h"
#include "BenchmarkStore.h"
#include "Cloud/KeychainCredentialStore.h"
#include "Store/UserDefaults.h"
#include "Store/WorkspaceStore.h"
#include "Values/JSONReading.h"
#include "Values/Models.h"
#include "Values/Presentation.h"
#include "Values/Telemetry.h"
#include "Window/DocumentSortComparator.h"
#include "Window/DocumentTable.h"
#include "Window/DocumentTableModel.h"

#include <benchmark/benchmark.h>

#include <QAbstractTableModel>
#include <QApplication>
#include <QHeaderView>
#include <QPixmap>
#include <QTableView>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <map>
#include <numeric>
#include <set>
#include <string>
#include <vector>

using namespace tamrel;
using namespace tamrel::app;

namespace {

constexpr int documentCount = 10'000;

const char* const cities[] = {"Helsinki", "Lisbon", "Osaka", "Quito", "Nairobi", "Tromsø", "Zürich", "Ústí"};

std::string restPage() {
    std::string page = R"({"documents":[)";
    for (int i = 0; i < documentCount; ++i) {
        const std::string n = std::to_string(i);
        const std::string k = std::to_string((i * 7919) % documentCount);
        if (i > 0) page += ",";
        page += R"({"name":"projects/bench/databases/(default)/documents/people/person)" + n + R"(","fields":{)";
        page += R"("name":{"stringValue":"Person )" + k + R"( with a display name"},)";
        page += R"("email":{"stringValue":"person)" + k + R"(@example.com"},)";
        page += R"("city":{"stringValue":")" + std::string(cities[i % 8]) + " " + std::to_string(i % 977) + R"("},)";
        page += R"("status":{"stringValue":")" + std::string(i % 3 ? "active" : "Pending") + R"("},)";
        page += R"("age":{"integerValue":")" + std::to_string(18 + i % 70) + R"("},)";
        page += R"("visits":{"integerValue":")" + std::to_string((i * 31) % 100000) + R"("},)";
        page += R"("rank":{"integerValue":")" + k + R"("},)";
        page += R"("balance":{"doubleValue":)" + std::to_string(i * 1.25 - 3000) + R"(},)";
        page += R"("ratio":{"doubleValue":)" + std::string(i % 97 == 0 ? R"("NaN")" : std::to_string((i % 101) / 7.0)) +
                R"(},)";
        page += R"("active":{"booleanValue":)" + std::string(i % 2 ? "true" : "false") + R"(},)";
        page += R"("verified":{"booleanValue":)" + std::string(i % 5 ? "true" : "false") + R"(},)";
        page += R"("createdAt":{"timestampValue":"2024-05-06T07:08:)" + std::to_string(10 + i % 50) + R"(.123456Z"},)";
        page += R"("updatedAt":{"timestampValue":"2025-01-0)" + std::to_string(1 + i % 9) + R"(T10:00:00Z"},)";
        page += R"("home":{"geoPointValue":{"latitude":)" + std::to_string((i % 180) - 90) +
                R"(.5,"longitude":-0.12}},)";
        page += R"("manager":{"referenceValue":"projects/bench/databases/(default)/documents/people/person)" + k +
                R"("},)";
        page += R"("avatar":{"bytesValue":"iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk"},)";
        page += R"("tags":{"arrayValue":{"values":[{"stringValue":"alpha"},{"integerValue":")" + n + R"("}]}},)";
        page += R"("profile":{"mapValue":{"fields":{"zip":{"stringValue":"N1 9GU"},"floor":{"integerValue":"3"}}}},)";
        page += R"("notes":{"stringValue":"Lorem ipsum dolor sit amet, consectetur adipiscing elit )" + n + R"("},)";
        page += R"("deleted":{"nullValue":null})";
        page += R"(}})";
    }
    page += R"(],"nextPageToken":"token"})";
    return page;
}

std::vector<FirestoreDocument> decodePage(const std::string& text) {
    return json::decode(text, [](const json::Node& root) {
        std::vector<FirestoreDocument> result;
        auto list = root.object().required("documents").array();
        result.reserve(list.size());
        for (auto element : list) result.push_back(FirestoreDocument::fromJSON(element));
        return result;
    });
}

const std::string& page() {
    static const std::string text = restPage();
    return text;
}

const std::vector<FirestoreDocument>& documents() {
    static const std::vector<FirestoreDocument> decoded = decodePage(page());
    return decoded;
}

// --- Building the rows ------------------------------------------------------------------

void DecodeRESTPage(benchmark::State& state) {
    for (auto _ : state) {
        auto decoded = decodePage(page());
        benchmark::DoNotOptimize(decoded);
    }
}

// The same documents decoded a second time: a list the table has not shown.
const std::vector<FirestoreDocument>& otherDecoding() {
    static const std::vector<FirestoreDocument> decoded = decodePage(page());
    return decoded;
}

void BuildTableRows(benchmark::State& state) {
    // The two decodings alternate: the table keeps what it made for a list
    // that begins with the documents it shows, and builds every row anew for
    // any other.
    DocumentTableModel model;
    bool other = false;
    for (auto _ : state) {
        model.setDocuments(other ? otherDecoding() : documents());
        other = !other;
        benchmark::DoNotOptimize(model.rowCount());
    }
    state.counters["columns"] = static_cast<double>(model.visibleFieldNames().size());
}

// --- Re-sorting by a string field --------------------------------------------------------

const std::string sortField = "city";

void StableSortPreparedKeys(benchmark::State& state) {
    // The table's own prepared keys: the field's values and the ID keys.
    DocumentTableModel model;
    model.setDocuments(documents());
    const auto& values = model.sortValues(sortField);
    const auto& idKeys = model.documentIDKeys();
    std::vector<int> rows(values.size());
    bool reverse = false;
    for (auto _ : state) {
        std::iota(rows.begin(), rows.end(), 0);
        std::stable_sort(rows.begin(), rows.end(), [&](int a, int b) {
            const auto left = static_cast<std::size_t>(a);
            const auto right = static_cast<std::size_t>(b);
            int result = values[left].collationKey.compare(values[right].collationKey);
            if (result == 0) result = idKeys[left].compare(idKeys[right]);
            return reverse ? result > 0 : result < 0;
        });
        reverse = !reverse;
        benchmark::DoNotOptimize(rows.data());
    }
}

void ResortTableByStringField(benchmark::State& state) {
    DocumentTableModel model;
    model.setDocuments(documents());
    bool reverse = false;
    for (auto _ : state) {
        model.setSortOrder({DocumentSortComparator::field(sortField, reverse ? SortOrder::reverse : SortOrder::forward),
                            DocumentSortComparator::documentID()});
        reverse = !reverse;
        benchmark::DoNotOptimize(model.rowCount());
    }
}

// The first sort by a column after a new page also ranks the column's
// values (shown for information; no goal).
void FirstSortAfterNewPage(benchmark::State& state) {
    DocumentTableModel model;
    for (auto _ : state) {
        state.PauseTiming();
        model.setSortOrder({DocumentSortComparator::documentID()});
        model.setDocuments(documents());
        state.ResumeTiming();
        model.setSortOrder({DocumentSortComparator::field(sortField), DocumentSortComparator::documentID()});
        benchmark::DoNotOptimize(model.rowCount());
    }
}

// --- One filter keystroke -------------------------------------------------------------------

// Two texts one keystroke apart, typed alternately.
const QString keystrokes[] = {QStringLiteral("Lisbon 12"), QStringLiteral("Lisbon 1")};

void PlainFoldedScan(benchmark::State& state) {
    // The same texts the table caches: the ID and every field's display text,
    // lower-cased.
    std::vector<std::vector<std::string>> texts;
    texts.reserve(documents().size());
    for (const auto& document : documents()) {
        std::vector<std::string> row{presentation::lowercased(document.id())};
        for (const auto& [name, value] : document.fields) row.push_back(presentation::lowercased(value.displayText()));
        texts.push_back(std::move(row));
    }
    std::vector<int> kept;
    int stroke = 0;
    for (auto _ : state) {
        const std::string needle = presentation::lowercased(keystrokes[stroke].toStdString());
        stroke ^= 1;
        kept.clear();
        for (std::size_t index = 0; index < texts.size(); ++index) {
            for (const auto& text : texts[index]) {
                if (text.find(needle) != std::string::npos) {
                    kept.push_back(static_cast<int>(index));
                    break;
                }
            }
        }
        benchmark::DoNotOptimize(kept.data());
    }
    state.counters["kept"] = static_cast<double>(kept.size());
}

void FilterKeystroke(benchmark::State& state) {
    DocumentTableModel model;
    model.setDocuments(documents());
    model.setFilterText(QStringLiteral("warm-up"));  // the other fields' texts are ready from here on
    int stroke = 0;
    for (auto _ : state) {
        model.setFilterText(keystrokes[stroke]);
        stroke ^= 1;
        benchmark::DoNotOptimize(model.rowCount());
    }
    state.counters["kept"] = static_cast<double>(model.rowCount());
}

// The first filter after a new page also prepares the rows' search texts
// (shown for information; no goal). The pages alternate between two
// decodings of the same text: the table keeps the texts of a list that
// begins with the documents it already shows.
void FirstFilterAfterNewPage(benchmark::State& state) {
    DocumentTableModel model;
    bool other = false;
    for (auto _ : state) {
        state.PauseTiming();
        model.setFilterText(QString());
        model.setDocuments(other ? otherDecoding() : documents());
        other = !other;
        state.ResumeTiming();
        model.setFilterText(keystrokes[0]);
        benchmark::DoNotOptimize(model.rowCount());
    }
}

// --- First paint -------------------------------------------------------------------------------

class TrivialModel : public QAbstractTableModel {
public:
    explicit TrivialModel(std::vector<std::array<QString, 7>> rows) : rows_(std::move(rows)) {}
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : static_cast<int>(rows_.size()); }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : 7; }
    QVariant data(const QModelIndex& index, int role) const override {
        if (role != Qt::DisplayRole) return {};
        return rows_[static_cast<std::size_t>(index.row())][static_cast<std::size_t>(index.column())];
    }

private:
    std::vector<std::array<QString, 7>> rows_;
};

const QSize paintSize(1100, 700);

void TrivialTableFirstPaint(benchmark::State& state) {
    // The strings the document table shows.
    DocumentTableModel source;
    source.setDocuments(documents());
    std::vector<std::array<QString, 7>> rows(static_cast<std::size_t>(source.rowCount()));
    for (int row = 0; row < source.rowCount(); ++row) {
        for (int column = 0; column < 7; ++column) {
            rows[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)] =
                source.index(row, column).data().toString();
        }
    }
    for (auto _ : state) {
        state.PauseTiming();
        auto* model = new TrivialModel(rows);
        auto* view = new QTableView;
        view->setModel(model);
        view->resize(paintSize);
        state.ResumeTiming();
        QPixmap pixels = view->grab();
        benchmark::DoNotOptimize(pixels.cacheKey());
        state.PauseTiming();
        delete view;
        delete model;
        state.ResumeTiming();
    }
}

std::shared_ptr<WorkspaceStore> storeWithDocuments(const QTemporaryDir& folder) {
    auto store = benchmarks::disconnectedStoreIn(folder);
    store->setSelectedCollection("people");
    store->setDocuments(documents());
    return store;
}

void DocumentTableFirstPaint(benchmark::State& state) {
    QTemporaryDir folder;
    auto store = storeWithDocuments(folder);
    for (auto _ : state) {
        state.PauseTiming();
        auto* table = new DocumentTable(*store);
        table->resize(paintSize);
        state.ResumeTiming();
        QPixmap pixels = table->grab();
        benchmark::DoNotOptimize(pixels.cacheKey());
        state.PauseTiming();
        delete table;
        state.ResumeTiming();
    }
}

BENCHMARK(DecodeRESTPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BuildTableRows)->Unit(benchmark::kMillisecond);
BENCHMARK(StableSortPreparedKeys)->Unit(benchmark::kMillisecond);
BENCHMARK(ResortTableByStringField)->Unit(benchmark::kMillisecond);
BENCHMARK(FirstSortAfterNewPage)->Unit(benchmark::kMillisecond);
BENCHMARK(PlainFoldedScan)->Unit(benchmark::kMillisecond);
BENCHMARK(FilterKeystroke)->Unit(benchmark::kMillisecond);
BENCHMARK(FirstFilterAfterNewPage)->Unit(benchmark::kMillisecond);
BENCHMARK(TrivialTableFirstPaint)->Unit(benchmark::kMillisecond);
BENCHMARK(DocumentTableFirstPaint)->Unit(benchmark::kMillisecond);

// Keeps each benchmark's real time per iteration for the ratios: the median
// of the repetitions when there are several, else the one run.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs) {
            const std::string& name = run.run_name.function_name;
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                times[name] = run.GetAdjustedRealTime();
                medians.insert(name);
            } else if (run.run_type == Run::RT_Iteration && !medians.count(name)) {
                times[name] = run.GetAdjustedRealTime();
            }
        }
    }
    std::map<std::string, double> times;  // in each benchmark's unit (all milliseconds)
    std::set<std::string> medians;
};

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    presentation::setSettings({"en_US", "UTC"});
    // The machine may be busy: the ratios compare medians of repeated runs.
    if (!benchmarks::initializeWithRepetitions(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const struct {
        const char* label;
        const char* measured;
        const char* baseline;
    } ratios[] = {
        {"build rows vs REST decode", "BuildTableRows", "DecodeRESTPage"},
        {"re-sort by string field vs stable_sort", "ResortTableByStringField", "StableSortPreparedKeys"},
        {"filter keystroke vs plain scan", "FilterKeystroke", "PlainFoldedScan"},
        {"first paint vs trivial table", "DocumentTableFirstPaint", "TrivialTableFirstPaint"},
    };
    constexpr double goal = 2.0;
    bool withinGoals = true;
    std::printf("\nRatios of medians (goal: each at most %.2f)\n", goal);
    for (const auto& ratio : ratios) {
        auto measured = reporter.times.find(ratio.measured);
        auto baseline = reporter.times.find(ratio.baseline);
        if (measured == reporter.times.end() || baseline == reporter.times.end()) continue;
        const double value = measured->second / baseline->second;
        withinGoals = withinGoals && value <= goal;
        std::printf("  %-42s %6.2f  (%.2f ms / %.2f ms)  %s\n", ratio.label, value, measured->second, baseline->second,
                    goalVerdict(value, goal));
    }
    std::printf("load now %.2f\n", benchmarks::loadAverage());
    return withinGoals ? 0 : 2;
}
