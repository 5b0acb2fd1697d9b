// The cost of one change in a long apply run. A run of 2,000 staged creates
// (an import of 2,000 documents into the open collection) over a full
// history of 2,000 entries, against twenty runs of 100 creates each over an
// empty history: the long run's time at most 1.5 times the twenty short
// runs' together. In the demo workspace (nothing written anywhere but the
// loaded documents and the history) and through the REST client to the
// tests' local Firestore-shaped server on 127.0.0.1 (FakeFirestoreServer).
//
// Each run goes as the user sees it: in the workspace window, the change
// review open on the staged changes, timed from the start of the run to its
// end (the status "Applied …", the last entry in the history file). Runs of
// 100 on a full history and of 2,000 on an empty one are printed beside them,
// to tell the history's part from the run's own. Three rounds, each taking
// the twenty short runs and the long one in turn; the verdict is on the
// worst round's ratio. Prints the machine's load.
//
// Runs Qt on the offscreen platform.

#include "../BenchmarkGoal.h"
#include "LocalFirestoreWorkspace.h"
#include "Store/AsyncBridge.h"
#include "StoreFixture.h"
#include "Values/Presentation.h"
#include "Window/WorkspaceWindow.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEventLoop>
#include <QStandardPaths>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace tamrel;
using namespace tamrel::app;
using namespace tamrel::app::testing;

namespace {

constexpr int shortRun = 100;
constexpr int shortRuns = 20;
constexpr int longRun = 2'000;
constexpr int rounds = 3;
constexpr double goal = 1.5;

// An imported row: ten fields of the kinds an export holds.
FieldMap importedFields(int number) {
    FieldMap fields;
    fields.set("name", FirestoreValue::string("Person " + std::to_string(number)));
    fields.set("email", FirestoreValue::string("person" + std::to_string(number) + "@example.com"));
    fields.set("age", FirestoreValue::integer(20 + number % 60));
    fields.set("score", FirestoreValue::doubleValue(number * 0.37));
    fields.set("active", FirestoreValue::boolean(number % 2 == 0));
    fields.set("city", FirestoreValue::string(number % 3 == 0 ? "Lisbon" : "Oslo"));
    fields.set("team", FirestoreValue::string("team-" + std::to_string(number % 17)));
    fields.set("level", FirestoreValue::integer(number % 9));
    fields.set("note", FirestoreValue::string("Imported in the benchmark's run of staged creates."));
    fields.set("rank", FirestoreValue::integer(number));
    return fields;
}

// Fills the history with `count` entries of creates like the run's.
void fillHistory(const OperationHistoryStore& history, int count) {
    for (int number = 0; number < count; ++number) {
        OperationHistoryEntry entry;
        entry.id = Uuid::random();
        entry.projectID = "earlier-project";
        entry.databaseID = "(default)";
        entry.path = "people/earlier-" + std::to_string(number);
        entry.operation = ChangeOperation::create;
        entry.after = FirestoreDocument{entry.path, importedFields(number), std::nullopt, std::nullopt};
        entry.timestamp = currentInstant();
        history.add(std::move(entry));
    }
    history.flush();
}

// Runs the task's event loop until it ends, waking for each event.
void runToEnd(QCoro::Task<>&& task) {
    bool done = false;
    QEventLoop loop;
    auto runner = [&]() -> QCoro::Task<> {
        co_await std::move(task);
        done = true;
        loop.quit();
    };
    auto running = runner();
    if (!done) loop.exec();
}

// The time of one run of `count` creates into `collection`, which the store
// has open, in the window with the review open.
double timedRun(const std::shared_ptr<WorkspaceStore>& store, const std::string& collection, int count,
                const std::string& prefix) {
    if (!store->stageCreateDocument(collection, prefix + "0", importedFields(0))) {
        std::fprintf(stderr, "ApplyRunBenchmark: not staged: %s\n", store->queryStatus().c_str());
        std::exit(1);
    }
    auto changes = store->stagedChanges();
    const StagedChange first = changes.front();
    for (int number = 1; number < count; ++number) {
        StagedChange change = first;
        change.id = Uuid::random();
        change.path = collection + "/" + prefix + std::to_string(number);
        change.after = FirestoreDocument{change.path, importedFields(number), std::nullopt, std::nullopt};
        changes.push_back(std::move(change));
    }
    store->setStagedChanges(std::move(changes));
    WorkspaceWindow window(store);
    window.setRestoresAccountsWhenShown(false);
    window.resize(1180, 760);
    window.show();
    store->setIsChangeReviewPresented(true);
    for (int turn = 0; turn < 20; ++turn) QCoreApplication::processEvents();

    const auto start = std::chrono::steady_clock::now();
    runToEnd(store->applyStagedChanges());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const std::string expected = "Applied " + std::to_string(count) + " changes";
    if (store->queryStatus() != expected) {
        std::fprintf(stderr, "ApplyRunBenchmark: the run ended with \"%s\"\n", store->queryStatus().c_str());
        std::exit(1);
    }
    return seconds;
}

// One workspace, made fresh for each run: the demo, or a store connected to
// a local server.
struct Workspace {
    std::function<double(int count, bool fullHistory)> run;
    const char* name;
};

double demoRun(int count, bool fullHistory) {
    StoreFixture fixture;
    auto store = fixture.demoStore();
    if (fullHistory) fillHistory(*fixture.historyStore(), 2'000);
    const auto collection = store->selectedCollection().value_or("users");
    return timedRun(store, collection, count, "imported-");
}

double serverRun(int count, bool fullHistory) {
    LocalFirestoreWorkspace workspace;
    if (fullHistory) fillHistory(*workspace.fixture.historyStore(), 2'000);
    return timedRun(workspace.store, "items", count, "imported-");
}

struct Figures {
    std::vector<double> ratios;
    std::vector<double> shortTotals, longTimes, shortFull, longEmpty;
};

Figures& figuresOf(const char* name) {
    static Figures demo, server;
    return std::string(name) == "demo" ? demo : server;
}

void measure(benchmark::State& state, const Workspace& workspace) {
    auto& figures = figuresOf(workspace.name);
    for (auto _ : state) {
        double shortTotal = 0;
        for (int run = 0; run < shortRuns; ++run) shortTotal += workspace.run(shortRun, false);
        const double longTime = workspace.run(longRun, true);
        figures.shortTotals.push_back(shortTotal);
        figures.longTimes.push_back(longTime);
        figures.ratios.push_back(longTime / shortTotal);
        figures.shortFull.push_back(workspace.run(shortRun, true));
        figures.longEmpty.push_back(workspace.run(longRun, false));
        state.SetIterationTime(longTime);
    }
    state.counters["long_per_short"] = *std::max_element(figures.ratios.begin(), figures.ratios.end());
}

void DemoWorkspace(benchmark::State& state) { measure(state, {demoRun, "demo"}); }
void LocalServer(benchmark::State& state) { measure(state, {serverRun, "server"}); }
BENCHMARK(DemoWorkspace)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(rounds);
BENCHMARK(LocalServer)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(rounds);

std::string range(const std::vector<double>& values, double scale, const char* format) {
    if (values.empty()) return "-";
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    char text[64];
    std::snprintf(text, sizeof text, format, *low * scale, *high * scale);
    return text;
}

// The offscreen platform warns at every window raised; nothing else is
// dropped.
void quietRaise(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (message.contains("does not support raise()")) return;
    std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
}

}  // namespace

int main(int argc, char** argv) {
    qInstallMessageHandler(quietRaise);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    QApplication application(argc, argv);
    WorkerPool::shared().attachToMainThread();
    presentation::setSettings({"en_US", "UTC"});
    std::printf("load before: %.2f\n", loadAverage());
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    int status = 0;
    for (const char* name : {"demo", "server"}) {
        const auto& figures = figuresOf(name);
        if (figures.ratios.empty()) continue;
        const double worst = *std::max_element(figures.ratios.begin(), figures.ratios.end());
        std::printf(
            "\n%s: %d creates on a full history against %d runs of %d on an empty one, %zu rounds:\n"
            "  %s against %s, per change %s against %s\n"
            "  for information: %d on a full history %s per change, %d on an empty one %s per change\n"
            "goal: at most %.2f times: worst round %.2f (rounds %s), %s\n",
            name, longRun, shortRuns, shortRun, figures.ratios.size(), range(figures.longTimes, 1, "%.2f-%.2f s").c_str(),
            range(figures.shortTotals, 1, "%.2f-%.2f s").c_str(),
            range(figures.longTimes, 1000.0 / longRun, "%.3f-%.3f ms").c_str(),
            range(figures.shortTotals, 1000.0 / (shortRun * shortRuns), "%.3f-%.3f ms").c_str(), shortRun,
            range(figures.shortFull, 1000.0 / shortRun, "%.3f-%.3f ms").c_str(), longRun,
            range(figures.longEmpty, 1000.0 / longRun, "%.3f-%.3f ms").c_str(), goal, worst,
            range(figures.ratios, 1, "%.2f-%.2f").c_str(), goalVerdict(worst, goal));
        if (worst > goal) status = 2;
    }
    std::printf("load after: %.2f\n", loadAverage());
    WorkerPool::shared().shutdown();
    return status;
}
