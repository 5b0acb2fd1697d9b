// How long the workspace window stops answering when the next page of 1,000
// documents (20 fields each, mixed types) arrives, as "Load More" appends it:
// the store's list grows by the page and every view of it follows. The 1st
// page lands in an empty table, the 10th beside 9,000 loaded rows, and the
// window should take the 10th in at most 1.5 times the 1st (an append costs
// the page, not the rows already loaded).
//
// The window is the real one over a demo store, with the inspector open.
// The step is the whole turn the user waits for: the store's append of the
// page (WorkspaceStore::appendDocuments, as a next page's load makes it)
// and every view following it, until the table has prepared the page's
// rows. A 1 ms timer runs beside it; the longest gap between its ticks (or
// the append itself, if longer) is the stall, and the stall judged is the
// held one, each gap less the time the GUI thread waited for a processor
// (StallVerdict.h).
//
// The two appends are measured in rounds, side by side: each round appends
// each page thirty-two times, the 1st and the 10th by turns, each onto the
// table as it stood before (empty, or nine pages appended one by one, and
// the lists let go freed). Each turn of a round appends the 1st page and the
// 10th one right after the other, a few milliseconds each (near the timer's
// tick): the turn's ratio is the 10th's held stall over the 1st's, and a
// round's ratio the median of its thirty-two turns', so that a few turns the
// machine disturbed do not decide a round, while a stall of the step's own
// shows in all of them. The goal is judged on the worst of nine rounds'
// ratios. Runs Qt on the offscreen platform; `--inject-stall-ms=N`
// puts a stall into every 10th-page append of the fifth round, which must
// miss the goal.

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
    fields.emplace_back("city",
                        FirestoreValue::string(std::string(cities[number % 8]) + " " + std::to_string(number % 977)));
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
    fields.emplace_back("tags",
                        FirestoreValue::array({FirestoreValue::string("alpha"), FirestoreValue::integer(number)}));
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

    // What a next page's load does with the page.
    void append(std::vector<FirestoreDocument> page) const { store->appendDocuments(std::move(page)); }

    QTemporaryDir folder;
    std::shared_ptr<WorkspaceStore> store;
    std::unique_ptr<WorkspaceWindow> window;
};

Window& window() {
    static Window shown;
    return shown;
}

// Appends of each page in a round, and rounds.
constexpr int appendsPerRound = 32;
constexpr int rounds = 9;
constexpr double kGoal = 1.5;

// One append of page `page` (1-based) onto the pages before it (none, or
// nine appended one by one); `round` is the round it belongs to.
benchmarks::Stall appendOnce(Window& shown, std::size_t page, std::size_t round) {
    shown.store->setDocuments({});
    shown.settle();
    for (std::size_t before = 0; before + 1 < page; ++before) {
        shown.append(pages()[before]);
        shown.settle();
    }
    // The page as it arrives, decoded.
    auto arrived = pages()[page - 1];
    auto stall = benchmarks::measureStall(
        benchmarks::stepOfRound([&] { shown.append(std::move(arrived)); }, round), [&] { return shown.settled(); },
        60'000);
    stall.settled = stall.settled && shown.store->documents().size() == page * pageSize;
    return stall;
}

// A round's appends of one page: the figure is their median held stall.
struct Sample {
    std::vector<benchmarks::Stall> appends;
    double median(double benchmarks::Stall::*figure) const {
        std::vector<double> values;
        for (const auto& append : appends) values.push_back(append.*figure);
        return benchmarks::median(values);
    }
    double worst(double benchmarks::Stall::*figure) const {
        double worst = 0;
        for (const auto& append : appends) worst = std::max(worst, append.*figure);
        return worst;
    }
    bool settled() const {
        return std::all_of(appends.begin(), appends.end(), [](const auto& append) { return append.settled; });
    }
};

struct Figures {
    std::vector<Sample> first, tenth;
    bool failed = false;
    static std::vector<double> of(const std::vector<Sample>& samples,
                                  const std::function<double(const Sample&)>& figure) {
        std::vector<double> values;
        for (const Sample& sample : samples) values.push_back(sample.settled() ? figure(sample) : 0);
        return values;
    }
    static double median(const std::vector<Sample>& samples, const std::function<double(const Sample&)>& figure) {
        return benchmarks::median(of(samples, figure));
    }
    static double worst(const std::vector<Sample>& samples, const std::function<double(const Sample&)>& figure) {
        const auto values = of(samples, figure);
        return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
    }
    // A round's ratio: the median over its turns of the 10th page's held
    // stall over the 1st's appended beside it.
    static double roundRatio(const Sample& first, const Sample& tenth) {
        if (!first.settled() || !tenth.settled() || first.appends.size() != tenth.appends.size()) return 0;
        std::vector<double> ratios;
        for (std::size_t turn = 0; turn < first.appends.size(); ++turn) {
            if (!(first.appends[turn].heldMs > 0)) return 0;
            ratios.push_back(tenth.appends[turn].heldMs / first.appends[turn].heldMs);
        }
        return benchmarks::median(ratios);
    }
    tamrel::app::benchmarks::RoundsVerdict verdict() const {
        std::vector<double> ratios;
        for (std::size_t round = 0; round < first.size() && round < tenth.size(); ++round) {
            ratios.push_back(roundRatio(first[round], tenth[round]));
        }
        return tamrel::app::benchmarks::judgeRatios(ratios, kGoal, rounds);
    }
};
Figures figures;

// Each iteration is a round: appends of the 1st page and of the 10th, one
// after the other by turns, so that both see the same load.
void AppendFirstAndTenthPages(benchmark::State& state) {
    Window& shown = window();
    // The window's first rows and first ten pages are shown once before.
    appendOnce(shown, 1, rounds);
    appendOnce(shown, pageCount, rounds);
    for (auto _ : state) {
        const std::size_t round = figures.first.size();
        Sample first;
        Sample tenth;
        for (int turn = 0; turn < appendsPerRound; ++turn) {
            const bool firstGoesFirst = (turn + round) % 2 == 0;
            // The injected stall goes into the 10th page's appends only.
            if (firstGoesFirst) first.appends.push_back(appendOnce(shown, 1, rounds));
            tenth.appends.push_back(appendOnce(shown, pageCount, round));
            if (!firstGoesFirst) first.appends.push_back(appendOnce(shown, 1, rounds));
        }
        if (!first.settled() || !tenth.settled()) {
            figures.failed = true;
            state.SkipWithError("a page did not append");
            return;
        }
        state.SetIterationTime(
            (first.median(&benchmarks::Stall::longestMs) + tenth.median(&benchmarks::Stall::longestMs)) / 1000.0);
        figures.first.push_back(std::move(first));
        figures.tenth.push_back(std::move(tenth));
    }
    const auto held = [](const Sample& sample) { return sample.median(&benchmarks::Stall::heldMs); };
    state.counters["first_held_ms"] = Figures::median(figures.first, held);
    state.counters["tenth_held_ms"] = Figures::median(figures.tenth, held);
    state.counters["worst_tenth_per_first"] = figures.verdict().worstRatio;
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
    benchmarks::takeInjectedStall(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    int status = 0;
    if (!figures.first.empty() && !figures.failed) {
        using benchmarks::Stall;
        const auto verdict = figures.verdict();
        const auto mean = [](double Stall::*figure) {
            return [figure](const Sample& sample) { return sample.median(figure); };
        };
        const auto worst = [](double Stall::*figure) {
            return [figure](const Sample& sample) { return sample.worst(figure); };
        };
        std::printf(
            "\nappending the 10th page vs the 1st, %d appends of each a round by turns, over %zu rounds:\n"
            "  the held stall, a round's median: median %.1f ms against %.1f ms, worst round %.1f ms against %.1f ms\n"
            "  the stall as seen, a round's median: median %.1f ms against %.1f ms, of which the GUI thread's own work "
            "%.1f ms against %.1f ms; the worst single append %.1f ms against %.1f ms\n",
            appendsPerRound, figures.first.size(), Figures::median(figures.tenth, mean(&Stall::heldMs)),
            Figures::median(figures.first, mean(&Stall::heldMs)), Figures::worst(figures.tenth, mean(&Stall::heldMs)),
            Figures::worst(figures.first, mean(&Stall::heldMs)),
            Figures::median(figures.tenth, mean(&Stall::longestMs)),
            Figures::median(figures.first, mean(&Stall::longestMs)),
            Figures::median(figures.tenth, mean(&Stall::workMs)), Figures::median(figures.first, mean(&Stall::workMs)),
            Figures::worst(figures.tenth, worst(&Stall::longestMs)),
            Figures::worst(figures.first, worst(&Stall::longestMs)));
        std::printf("  the rounds' ratios, 10th against 1st:");
        for (const double ratio : verdict.ratios) std::printf(" %.2f", ratio);
        std::printf(
            "\ngoal: in every round the 10th page's held stall at most %.2f times the 1st's: worst round %.2f "
            "(round %zu), %s; load now %.2f\n",
            kGoal, verdict.worstRatio, verdict.worstRound + 1, verdict.met ? "met" : "missed",
            benchmarks::loadAverage());
        status = verdict.met ? 0 : 2;
    } else {
        std::printf("\nappending the 10th page vs the 1st: not measured; load now %.2f\n", benchmarks::loadAverage());
        status = 1;
    }
    window().window.reset();
    WorkerPool::shared().shutdown();
    return status;
}
