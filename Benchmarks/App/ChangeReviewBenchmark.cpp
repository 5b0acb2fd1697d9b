// The change review of a bulk edit: 5,000 staged updates of 24-field
// documents. The baseline computes every change's difference rows once; the
// review then opens (laid out and drawn) and scrolls through the whole list,
// twice. Opening counts every change's rows and computes the rows of the
// changes drawn only: the goal is at most 1.30 times the baseline
// ("open/compute" counter). The longest opening is printed beside the
// window's 100 ms budget ("worst_open_ms"; the opening runs on the GUI
// thread from start to end). Each change's rows are computed once and cached by its id,
// so the second pass computes nothing again ("computations" stays where the
// first pass left it, never above the number of changes).
//
// BM_ReviewCycleMemory: the heap a cycle of staging an edit, opening the
// review from the window, closing it and discarding keeps, after warm-up
// cycles: the goal is under 1 KB per cycle ("kept_per_cycle_B"; heap in use
// as glibc counts it, every arena and the mapped blocks).
//
// Runs Qt on the offscreen platform, with the application's style and icon
// theme.

#include "../BenchmarkGoal.h"
#include "BenchmarkStore.h"
#include "Sheets/ChangeReviewModel.h"
#include "Sheets/ChangeReviewView.h"
#include "Store/AsyncBridge.h"
#include "Store/WorkspaceStore.h"
#include "Widgets/ApplicationStyle.h"
#include "Widgets/ChangeDiffRows.h"
#include "Widgets/Symbols.h"
#include "Window/WorkspaceWindow.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPushButton>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTreeView>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>

namespace {

using tamrel::FirestoreValue;
using namespace tamrel::app;

constexpr int changeCount = 5'000;

const std::vector<tamrel::StagedChange>& stagedUpdates() {
    static const std::vector<tamrel::StagedChange> changes = [] {
        std::mt19937 random(7);
        std::vector<tamrel::StagedChange> list;
        list.reserve(changeCount);
        for (int i = 0; i < changeCount; ++i) {
            tamrel::FieldMap fields;
            for (int f = 0; f < 16; ++f) {
                fields.set("field" + std::to_string(f), FirestoreValue::string("value " + std::to_string(random() % 1000)));
            }
            fields.set("count", FirestoreValue::integer(static_cast<std::int64_t>(random() % 100)));
            fields.set("score", FirestoreValue::doubleValue(static_cast<double>(random() % 10'000) / 7.0));
            fields.set("active", FirestoreValue::boolean(random() % 2 == 0));
            fields.set("address", FirestoreValue::map({{"city", FirestoreValue::string("Oslo")},
                                                       {"zip", FirestoreValue::string(std::to_string(random() % 9000))},
                                                       {"street", FirestoreValue::string("Main")}}));
            fields.set("tags", FirestoreValue::array({FirestoreValue::string("a"), FirestoreValue::string("b")}));
            fields.set("createdAt", FirestoreValue::timestamp(tamrel::instantFromUnixSeconds(1'700'000'000 + i)));
            fields.set("owner", FirestoreValue::reference("projects/p/databases/(default)/documents/users/u" +
                                                          std::to_string(i % 50)));
            fields.set("note", FirestoreValue::null());
            const std::string name = "projects/demo-project/databases/(default)/documents/items/item" + std::to_string(i);
            tamrel::FirestoreDocument before{name, fields, std::nullopt, std::nullopt};
            // A bulk edit: one field set, one changed inside a map, one removed.
            fields.set("status", FirestoreValue::string("archived"));
            tamrel::FieldMap address = *before.fields.get("address")->asMap();
            address.set("city", FirestoreValue::string("Bergen"));
            fields.set("address", FirestoreValue::map(address));
            fields.erase("note");
            tamrel::FirestoreDocument after{name, fields, std::nullopt, std::nullopt};
            list.push_back(tamrel::StagedChange{tamrel::Uuid::random(), tamrel::ChangeOperation::update, name, before,
                                                after, tamrel::instantFromUnixSeconds(1'800'000'000), std::nullopt,
                                                std::nullopt, std::nullopt});
        }
        return list;
    }();
    return changes;
}

// A demo store over a private folder holding the staged updates.
std::shared_ptr<WorkspaceStore> storeWithChanges(const QTemporaryDir& folder) {
    auto store = benchmarks::disconnectedStoreIn(folder);
    store->startDemo();
    store->setStagedChanges(stagedUpdates());
    return store;
}

double millisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Baseline: every change's difference rows, computed once and kept (as a
// list that shows them must keep them); freeing them is not timed.
double computeAll() {
    std::vector<std::vector<DiffRow>> computed;
    computed.reserve(stagedUpdates().size());
    const auto start = std::chrono::steady_clock::now();
    for (const auto& change : stagedUpdates()) computed.push_back(diffRows(changeDiffEntries(change)));
    benchmark::DoNotOptimize(computed.data());
    return millisecondsSince(start);
}

void BM_ComputeDifferencesOnce(benchmark::State& state) {
    for (auto _ : state) state.SetIterationTime(computeAll() / 1000.0);
    state.SetItemsProcessed(state.iterations() * changeCount);
}
BENCHMARK(BM_ComputeDifferencesOnce)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_OpenAndScrollReview(benchmark::State& state) {
    QTemporaryDir folder;
    auto store = storeWithChanges(folder);
    double opened = 0;
    double baseline = 0;
    std::size_t computations = 0;
    std::size_t openedComputations = 0;
    double built = 0;  // up to the sheet made
    double shown = 0;  // up to the sheet shown and its events handled
    double firstScroll = 0;  // per screen, on the first pass
    double worstOpen = 0;
    {
        // One opening first, untimed: the process loads its fonts and styles
        // once, whatever the list holds.
        computeAll();
        ChangeReviewView first(*store);
        first.resize(900, 640);
        first.show();
        QCoreApplication::processEvents();
    }
    for (auto _ : state) {
        baseline += computeAll();

        const auto start = std::chrono::steady_clock::now();
        ChangeReviewView sheet(*store);
        sheet.resize(900, 640);
        built += millisecondsSince(start);
        sheet.show();
        QCoreApplication::processEvents();
        shown += millisecondsSince(start);
        sheet.list()->viewport()->repaint();
        const double openTime = millisecondsSince(start);
        opened += openTime;
        worstOpen = std::max(worstOpen, openTime);
        state.SetIterationTime(openTime / 1000.0);

        openedComputations += sheet.model()->diffComputations();

        // Scroll through the whole list twice, drawing each screen.
        state.PauseTiming();
        QScrollBar* bar = sheet.list()->verticalScrollBar();
        const int steps = 200;
        std::size_t passes[2] = {};
        for (std::size_t& pass : passes) {
            const auto scrollStart = std::chrono::steady_clock::now();
            for (int step = 0; step <= steps; ++step) {
                bar->setValue(bar->maximum() * step / steps);
                sheet.list()->viewport()->repaint();
            }
            if (&pass == &passes[0]) firstScroll += millisecondsSince(scrollStart) / (steps + 1);
            pass = sheet.model()->diffComputations();
        }
        computations = passes[1];
        if (passes[1] != passes[0] || computations > static_cast<std::size_t>(changeCount)) {
            state.SkipWithError("a change's differences were computed more than once");
        }
        state.ResumeTiming();
    }
    const auto iterations = static_cast<double>(state.iterations());
    state.counters["computations"] = static_cast<double>(computations);
    state.counters["computed_at_open"] = static_cast<double>(openedComputations) / iterations;
    state.counters["open/compute"] = opened / baseline;
    state.counters["compute_ms"] = baseline / iterations;
    state.counters["built_ms"] = built / iterations;
    state.counters["shown_ms"] = shown / iterations;
    state.counters["scroll_screen_ms"] = firstScroll / iterations;
    state.counters["worst_open_ms"] = worstOpen;
    std::printf(
        "open/compute %.2f (goal: at most 1.30, %s), worst opening %.1f ms (the window's budget: 100), "
        "over %d runs; load now %.2f\n",
        opened / baseline, tamrel::goalVerdict(opened / baseline, 1.3), worstOpen, static_cast<int>(state.iterations()),
        tamrel::loadAverage());
}
BENCHMARK(BM_OpenAndScrollReview)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// The heap in use, in bytes: every arena's blocks in use and the blocks
// mapped on their own.
std::size_t heapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// Runs the event loop until nothing is left for it, deferred deletions
// included.
void settle() {
    for (int turn = 0; turn < 3; ++turn) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Stage an edit of the selected demo document, open the review as the
// toolbar does, draw it, close it with "Close", discard what is staged.
void reviewCycle(WorkspaceStore& store, WorkspaceWindow& window, int number) {
    store.setSelectedDocumentIDs({*store.selectedDocumentID()});
    if (!store.stageBulkUpdate("reviewCycle", FirestoreValue::integer(number))) {
        std::fprintf(stderr, "ChangeReviewBenchmark: the edit was not staged: %s\n", store.queryStatus().c_str());
        std::exit(1);
    }
    store.reviewStagedChanges();
    settle();
    auto* sheet = window.findChild<ChangeReviewView*>();
    if (!sheet || !sheet->isVisible()) {
        std::fprintf(stderr, "ChangeReviewBenchmark: the review did not open\n");
        std::exit(1);
    }
    sheet->repaint();
    sheet->findChild<QPushButton*>("change-review-close")->click();
    settle();
    store.discardAllStagedChanges();
    settle();
}

void BM_ReviewCycleMemory(benchmark::State& state) {
    constexpr int warmUp = 20;
    const int cycles = static_cast<int>(state.range(0));
    QTemporaryDir folder;
    auto store = benchmarks::disconnectedStoreIn(folder);
    store->startDemo();
    auto window = std::make_unique<WorkspaceWindow>(store);
    window->setRestoresAccountsWhenShown(false);  // the demo stays open
    window->resize(1200, 800);
    window->show();
    settle();
    int number = 0;
    for (int i = 0; i < warmUp; ++i) reviewCycle(*store, *window, ++number);
    double kept = 0;
    for (auto _ : state) {
        malloc_trim(0);
        const auto before = static_cast<double>(heapInUse());
        for (int i = 0; i < cycles; ++i) reviewCycle(*store, *window, ++number);
        malloc_trim(0);
        kept = (static_cast<double>(heapInUse()) - before) / cycles;
    }
    state.counters["kept_per_cycle_B"] = kept;
    std::printf("kept per review cycle: %.0f bytes (goal: under 1024, %s), over %d cycles after %d to warm up\n", kept,
                kept < 1024 ? "met" : "missed", cycles, warmUp);
}
BENCHMARK(BM_ReviewCycleMemory)->Arg(100)->Arg(500)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    QApplication application(argc, argv);
    QApplication::setStyle(new ui::ApplicationStyle);
    ui::installIconTheme();
    WorkerPool::shared().attachToMainThread();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
