// How long the workspace window stops answering when the next page of 1,000
// documents (20 fields each, mixed types) arrives, as "Load More" appends it:
// the store's list grows by the page and every view of it follows. The 1st
// page lands in an empty table, the 10th beside 9,000 loaded rows; both are
// timed in the same run, and the 10th should cost at most 1.5 times the 1st
// (an append costs the page, not the rows already loaded).
//
// The window is the real one over a demo store, with the inspector open. A
// 1 ms timer runs beside it; the longest gap between its ticks (or the append
// itself, if longer) until the table has prepared the page's rows is the
// stall. Runs Qt on the offscreen platform.

#include "BenchmarkRuns.h"
#include "BenchmarkStore.h"
#include "Store/AsyncBridge.h"
#include "Store/WorkspaceStore.h"
#include "Values/Presentation.h"
#include "Window/DocumentTableModel.h"
#include "Window/WorkspaceWindow.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

using namespace tamrel;
using namespace tamrel::app;

namespace {

constexpr int pageSize = 1'000;
constexpr int pageCount = 10;

const char* const cities[] = {"Helsinki", "Lisbon", "Osaka", "Quito", "Nairobi", "Tromsø", "Zürich", "Ústí"};

FirestoreDocument person(int number) {
    const int total = pageSize * pageCount;
    // IDs in no particular order, so that each page sorts in among the rows.
    const int key = (number * 7919) % total;
    const std::string id = "person-" + std::to_string(key);
    std::vector<FieldMap::Entry> fields;
    fields.emplace_back("name", FirestoreValue::string("Person " + std::to_string(key) + " with a display name"));
    fields.emplace_back("email", FirestoreValue::string("person" + std::to_string(key) + "@example.com"));
    fields.emplace_back("city", FirestoreValue::string(std::string(cities[number % 8]) + " " +
                                                       std::to_string(number % 977)));
    fields.emplace_back("status", FirestoreValue::string(number % 3 ? "active" : "Pending"));
    fields.emplace_back("age", FirestoreValue::integer(18 + number % 70));
    fields.emplace_back("visits", FirestoreValue::integer((number * 31) % 100'000));
    fields.emplace_back("rank", FirestoreValue::integer(key));
    fields.emplace_back("balance", FirestoreValue::doubleValue(number * 1.25 - 3000));
    fields.emplace_back("ratio", FirestoreValue::doubleValue((number % 101) / 7.0));
    fields.emplace_back("active", FirestoreValue::boolean(number % 2 == 1));
    fields.emplace_back("verified", FirestoreValue::boolean(number % 5 != 0));
    fields.emplace_back("notes", FirestoreValue::string("Lorem ipsum dolor sit amet, consectetur adipiscing elit " +
                                                        std::to_string(number)));
    fields.emplace_back("tags", FirestoreValue::array({FirestoreValue::string("alpha"), FirestoreValue::integer(number)}));
    FieldMap profile;
    profile.set("zip", FirestoreValue::string("N1 9GU"));
    profile.set("floor", FirestoreValue::integer(3));
    fields.emplace_back("profile", FirestoreValue::map(std::move(profile)));
    for (int extra = 0; extra < 6; ++extra) {
        fields.emplace_back("extra" + std::to_string(extra), FirestoreValue::string("value " + std::to_string(extra)));
    }
    fields.emplace_back("deleted", FirestoreValue::null());
    return {"projects/demo-project/databases/(default)/documents/people/" + id,
            FieldMap::fromEntries(std::move(fields)), std::nullopt, std::nullopt};
}

// The pages as a Firestore listing returns them: each decoded on its own, so
// no page shares anything with another.
const std::vector<std::vector<FirestoreDocument>>& pages() {
    static const auto made = [] {
        std::vector<std::vector<FirestoreDocument>> result(pageCount);
        for (int page = 0; page < pageCount; ++page) {
            for (int i = 0; i < pageSize; ++i) result[page].push_back(person(page * pageSize + i));
        }
        return result;
    }();
    return made;
}

struct Window {
    Window() {
        store = benchmarks::disconnectedStoreIn(folder);
        store->startDemo();
        store->setIsInspectorPresented(true);
        window = std::make_unique<WorkspaceWindow>(store);
        // No accounts to restore: the demo stays open.
        window->setRestoresAccountsWhenShown(false);
        window->resize(1180, 760);
        window->show();
        // The table's own load of the demo's collection comes first.
        for (int turn = 0; turn < 20; ++turn) QCoreApplication::processEvents();
        store->setSelectedDocumentIDs({});
        if (!table()) {
            std::fprintf(stderr, "PageAppendBenchmark: the window shows no document table\n");
            std::exit(1);
        }
    }
    DocumentTableModel* table() const { return window->findChild<DocumentTableModel*>(); }
    bool settled() const { return table() && !table()->isPreparingSearchTexts(); }

    // The store's list grows by a page, as a page from "Load More" makes it.
    void append(const std::vector<FirestoreDocument>& page) const {
        std::vector<FirestoreDocument> rows;
        rows.reserve(store->documents().size() + page.size());
        rows.insert(rows.end(), store->documents().begin(), store->documents().end());
        rows.insert(rows.end(), page.begin(), page.end());
        store->setDocuments(std::move(rows));
    }

    QTemporaryDir folder;
    std::shared_ptr<WorkspaceStore> store;
    std::unique_ptr<WorkspaceWindow> window;
};

Window& window() {
    static Window shown;
    return shown;
}

// Appends page `state.range(0)` (1-based) to the pages before it.
void AppendPage(benchmark::State& state) {
    const auto page = static_cast<std::size_t>(state.range(0));
    Window& shown = window();
    for (auto _ : state) {
        state.PauseTiming();
        shown.store->setDocuments({});
        for (std::size_t before = 0; before + 1 < page; ++before) shown.append(pages()[before]);
        while (!shown.settled()) QCoreApplication::processEvents();
        const double stall =
            benchmarks::longestStall([&] { shown.append(pages()[page - 1]); }, [&] { return shown.settled(); }, 60'000);
        state.ResumeTiming();
        state.SetIterationTime(stall / 1000.0);
        if (shown.store->documents().size() != page * pageSize) state.SkipWithError("the page did not append");
    }
    state.counters["rows_after"] = static_cast<double>(shown.store->documents().size());
}
BENCHMARK(AppendPage)->ArgName("page")->Arg(1)->Arg(10)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// Keeps each run's median time per iteration, by page.
class StallReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs) {
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                medians[run.run_name.args] = run.GetAdjustedRealTime();
            }
        }
    }
    std::map<std::string, double> medians;  // milliseconds, by "page:N"
};

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    QApplication application(argc, argv);
    WorkerPool::shared().attachToMainThread();
    presentation::setSettings({"en_US", "UTC"});
    // The machine may be busy: each page runs five times, interleaved with
    // the other, and the ratio compares medians.
    if (!benchmarks::initializeWithRepetitions(argc, argv)) return 1;
    StallReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const auto first = reporter.medians.find("page:1");
    const auto tenth = reporter.medians.find("page:10");
    int status = 0;
    if (first != reporter.medians.end() && tenth != reporter.medians.end()) {
        const double ratio = tenth->second / first->second;
        std::printf(
            "\nappending the 10th page vs the 1st: %.2f (%.1f ms / %.1f ms; goal: at most 1.50, %s); load now "
            "%.2f\n",
            ratio, tenth->second, first->second, goalVerdict(ratio, 1.5), benchmarks::loadAverage());
        status = ratio <= 1.5 ? 0 : 2;
    }
    window().window.reset();
    WorkerPool::shared().shutdown();
    return status;
}
