// How long the workspace window stops answering when the next page of 1,000
// documents (20 fields each, mixed types) arrives, as "Load More" appends it:
// the store's list grows by the page and every view of it follows. The 1st
// page lands in an empty table, the 10th beside 9,000 loaded rows, and the
// table should take the 10th in at most 1.5 times the 1st (an append costs
// the page, not the rows already loaded).
//
// The window is the real one over a demo store, with the inspector open. A
// 1 ms timer runs beside it; the longest gap between its ticks (or the append
// itself, if longer) until the table has prepared the page's rows is the
// stall. The store makes its grown list (a copy of every loaded document,
// then the page) in the same turn as it shows it: that copy grows with the
// rows loaded, and is timed apart and printed beside the stall, with the
// ratio the two make together, for information.
//
// The two appends are measured in rounds, side by side: each round appends
// each page eight times, the 1st and the 10th by turns, each onto the table
// as it stood before (empty, or nine pages loaded one by one, and the lists
// let go freed), so that a round holds tens of milliseconds of the window's
// work on each. A round's figure for a page is its least stall (the append
// the machine disturbed least); the goal is judged on the median over nine
// rounds of each round's ratio, 10th against 1st. Runs Qt on the offscreen
// platform.

#include "BenchmarkRuns.h"
#include "BenchmarkStore.h"
#include "Store/AsyncBridge.h"
#include "Store/WorkspaceStore.h"
#include "Values/Presentation.h"
#include "Window/DocumentTableModel.h"
#include "Window/WorkspaceWindow.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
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
    // Runs the event loop until the table has prepared its rows, and at
    // least once: the list a change let go is freed in a turn of its own.
    void settle() const {
        do {
            QCoreApplication::processEvents();
        } while (!settled());
    }

    // The store's list grown by a page, as "Load More" makes it: a new list
    // holding a copy of every loaded document, then the page.
    std::vector<FirestoreDocument> grownBy(const std::vector<FirestoreDocument>& page) const {
        std::vector<FirestoreDocument> rows;
        rows.reserve(store->documents().size() + page.size());
        rows.insert(rows.end(), store->documents().begin(), store->documents().end());
        rows.insert(rows.end(), page.begin(), page.end());
        return rows;
    }
    void append(const std::vector<FirestoreDocument>& page) const { store->setDocuments(grownBy(page)); }

    QTemporaryDir folder;
    std::shared_ptr<WorkspaceStore> store;
    std::unique_ptr<WorkspaceWindow> window;
};

Window& window() {
    static Window shown;
    return shown;
}

// Appends of each page in a round, and rounds.
constexpr int appendsPerRound = 8;
constexpr int rounds = 9;

// One append of page `page` (1-based) onto the pages before it (none, or
// nine loaded one by one), in milliseconds.
struct Append {
    double stall = 0;  // the window's, as the table and its views take the grown list
    double work = 0;   // the GUI thread's own work in that stall
    double copy = 0;   // the store's copy of the loaded documents into the grown list
    bool failed = false;
};

Append appendOnce(Window& shown, std::size_t page) {
    shown.store->setDocuments({});
    shown.settle();
    for (std::size_t before = 0; before + 1 < page; ++before) {
        shown.append(pages()[before]);
        shown.settle();
    }
    // The store makes its new list in the same turn as it shows it; the copy
    // grows with the rows loaded, and is timed apart.
    Append append;
    QElapsedTimer clock;
    clock.start();
    auto grown = shown.grownBy(pages()[page - 1]);
    append.copy = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    const auto stall = benchmarks::measureStall([&] { shown.store->setDocuments(std::move(grown)); },
                                                [&] { return shown.settled(); }, 60'000);
    append.stall = stall.longestMs;
    append.work = stall.workMs;
    append.failed = shown.store->documents().size() != page * pageSize || !stall.settled;
    return append;
}

// A round's appends of one page: the figure is the least stall of them
// (the append the machine disturbed least), the others printed beside.
struct Sample {
    std::vector<Append> appends;
    double least() const {
        double least = appends.empty() ? 0 : appends.front().stall;
        for (const Append& append : appends) least = std::min(least, append.stall);
        return least;
    }
    double mean(double Append::*figure) const {
        double sum = 0;
        for (const Append& append : appends) sum += append.*figure;
        return appends.empty() ? 0 : sum / static_cast<double>(appends.size());
    }
};

struct Figures {
    std::vector<Sample> first, tenth;
    std::vector<double> ratios;      // the least stalls, 10th against 1st, by round
    std::vector<double> feltRatios;  // the mean stalls with the store's copy added, by round
    bool failed = false;
    static double median(const std::vector<Sample>& samples, const std::function<double(const Sample&)>& figure) {
        std::vector<double> values;
        for (const Sample& sample : samples) values.push_back(figure(sample));
        return benchmarks::median(values);
    }
};
Figures figures;

// Each iteration is a round: appends of the 1st page and of the 10th, one
// after the other by turns, so that both see the same load.
void AppendFirstAndTenthPages(benchmark::State& state) {
    Window& shown = window();
    // The window's first rows and first ten pages are shown once before.
    appendOnce(shown, 1);
    appendOnce(shown, pageCount);
    for (auto _ : state) {
        Sample first;
        Sample tenth;
        for (int turn = 0; turn < appendsPerRound; ++turn) {
            const bool firstGoesFirst = (turn + figures.ratios.size()) % 2 == 0;
            if (firstGoesFirst) first.appends.push_back(appendOnce(shown, 1));
            tenth.appends.push_back(appendOnce(shown, pageCount));
            if (!firstGoesFirst) first.appends.push_back(appendOnce(shown, 1));
        }
        const auto failed = [](const Sample& sample) {
            return std::any_of(sample.appends.begin(), sample.appends.end(),
                               [](const Append& append) { return append.failed; });
        };
        if (failed(first) || failed(tenth) || first.least() <= 0) {
            figures.failed = true;
            state.SkipWithError("a page did not append");
            return;
        }
        state.SetIterationTime((first.mean(&Append::stall) + tenth.mean(&Append::stall)) / 1000.0);
        figures.ratios.push_back(tenth.least() / first.least());
        figures.feltRatios.push_back((tenth.mean(&Append::stall) + tenth.mean(&Append::copy)) /
                                     (first.mean(&Append::stall) + first.mean(&Append::copy)));
        figures.first.push_back(std::move(first));
        figures.tenth.push_back(std::move(tenth));
    }
    const auto least = [](const Sample& sample) { return sample.least(); };
    state.counters["first_ms"] = Figures::median(figures.first, least);
    state.counters["tenth_ms"] = Figures::median(figures.tenth, least);
    state.counters["tenth_per_first"] = benchmarks::median(figures.ratios);
    state.counters["rows_after"] = static_cast<double>(shown.store->documents().size());
}
BENCHMARK(AppendFirstAndTenthPages)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(rounds);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    QApplication application(argc, argv);
    WorkerPool::shared().attachToMainThread();
    presentation::setSettings({"en_US", "UTC"});
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    int status = 0;
    if (!figures.ratios.empty() && !figures.failed) {
        const double ratio = benchmarks::median(figures.ratios);
        const auto [lowest, highest] = std::minmax_element(figures.ratios.begin(), figures.ratios.end());
        const auto least = [](const Sample& sample) { return sample.least(); };
        const auto mean = [](double Append::*figure) {
            return [figure](const Sample& sample) { return sample.mean(figure); };
        };
        std::printf(
            "\nappending the 10th page vs the 1st, %d appends of each a round by turns, medians over %zu rounds:\n"
            "  the table's least stall of a round %.1f ms against %.1f ms; the mean %.1f ms against %.1f ms, of which "
            "the GUI thread's own work %.1f ms against %.1f ms\n"
            "  the store's copy of the loaded documents into its grown list, in the same turn: %.1f ms against "
            "%.1f ms; with it, the mean 10th %.2f times the 1st (for information)\n",
            appendsPerRound, figures.ratios.size(), Figures::median(figures.tenth, least),
            Figures::median(figures.first, least), Figures::median(figures.tenth, mean(&Append::stall)),
            Figures::median(figures.first, mean(&Append::stall)), Figures::median(figures.tenth, mean(&Append::work)),
            Figures::median(figures.first, mean(&Append::work)), Figures::median(figures.tenth, mean(&Append::copy)),
            Figures::median(figures.first, mean(&Append::copy)), benchmarks::median(figures.feltRatios));
        std::printf(
            "goal: the table's least stall for the 10th page at most 1.50 times the 1st's (median of the rounds' "
            "ratios): %.2f (rounds %.2f-%.2f), %s; load now %.2f\n",
            ratio, *lowest, *highest, goalVerdict(ratio, 1.5), benchmarks::loadAverage());
        status = ratio <= 1.5 ? 0 : 2;
    } else {
        std::printf("\nappending the 10th page vs the 1st: not measured; load now %.2f\n", benchmarks::loadAverage());
        status = 1;
    }
    window().window.reset();
    WorkerPool::shared().shutdown();
    return status;
}
