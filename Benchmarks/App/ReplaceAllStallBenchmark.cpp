// How long the window stops answering when Replace All runs in the JSON tab
// on a pretty-printed document of about 1 MiB (Firestore's limit), at about
// 6,000, 60,000 and 120,000 matches, until the new text is in the editor and
// in the store's draft; then one press of "Undo Edit" taking it back. Beside
// them, as the baseline measured in the same run, the stall of selecting the
// same document on the JSON tab (the editor loading the text). And in an
// editor that keeps its own undo history (as the field editor does), Ctrl+Z
// after a Replace All of 60,000 matches.
//
// A 1 ms timer runs beside the step; the longest gap between its ticks, the
// step itself included, is the stall, until the step has settled and for
// 300 ms after (the deferred colouring, bracket search and find count). The
// goal for every step: under 100 ms. Runs Qt on the offscreen platform.

#include "BenchmarkStore.h"
#include "Store/AsyncBridge.h"
#include "Store/WorkspaceStore.h"
#include "Values/ExtendedJSON.h"
#include "Widgets/JSONTextEditor.h"
#include "Window/ViewFactories.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

using tamrel::FirestoreValue;
using namespace tamrel::app;

constexpr double kGoalMs = 100;
const std::string kCollection = "projects/demo-project/databases/(default)/documents/large";

// 6,000 fields of one string each: "qv" ten times and "kw" twenty times in
// every value, "entry" once in every name; about 1.09 MB of pretty JSON.
tamrel::FirestoreDocument largeDocument() {
    std::vector<tamrel::FieldMap::Entry> entries;
    std::string value;
    for (int i = 0; i < 10; ++i) value += "qv ";
    for (int i = 0; i < 20; ++i) value += "kw ";
    value += "lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor";
    char name[16];
    for (int i = 0; i < 6'000; ++i) {
        std::snprintf(name, sizeof name, "entry%05d", i);
        entries.emplace_back(name, FirestoreValue::string(value));
    }
    return {kCollection + "/big", tamrel::FieldMap::fromEntries(std::move(entries)), std::nullopt, std::nullopt};
}

// The longest gap, in milliseconds, between the ticks of a 1 ms timer while
// `act` runs and the event loop turns until `settled` holds, and for 300 ms
// after that.
double longestStall(const std::function<void()>& act, const std::function<bool()>& settled) {
    QEventLoop loop;
    QTimer ticks;
    ticks.setInterval(1);
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longest = 0;
    bool settling = false;
    QObject::connect(&ticks, &QTimer::timeout, &loop, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
        if (!settling && settled()) {
            settling = true;
            QTimer::singleShot(300, &loop, &QEventLoop::quit);
        }
    });
    QTimer::singleShot(20'000, &loop, &QEventLoop::quit);
    clock.start();
    act();
    last = clock.nsecsElapsed();
    longest = std::max(longest, last);
    ticks.start();
    loop.exec();
    if (!settling) return -1;
    return static_cast<double>(std::max(longest, clock.nsecsElapsed() - last)) / 1e6;
}

void waitUntil(const std::function<bool()>& condition) {
    QElapsedTimer clock;
    clock.start();
    while (!condition() && clock.elapsed() < 20'000) QApplication::processEvents(QEventLoop::AllEvents, 10);
}

// The table and the inspector side by side, as the window shows them.
struct Views {
    explicit Views(WorkspaceStore& store) {
        auto* row = new QHBoxLayout(&frame);
        row->addWidget(makeDocumentTable(store, &frame), 1);
        inspector = makeInspector(store, &frame);
        inspector->setFixedWidth(360);
        row->addWidget(inspector);
        frame.resize(1180, 760);
        frame.show();
        QCoreApplication::processEvents();
    }
    // The JSON tab's editor shown now, if any.
    ui::JSONTextEditor* editor() const {
        for (auto* editor : inspector->findChildren<ui::JSONTextEditor*>("json-editor")) {
            if (editor->isVisible()) return editor;
        }
        return nullptr;
    }
    QWidget frame;
    QWidget* inspector = nullptr;
};

struct Case {
    const char* name;
    const char* needle;
    const char* replacement;
};
const Case kCases[] = {
    {"about 6,000 matches", "entry", "field"},
    {"about 60,000 matches", "qv", "QVX"},
    {"about 120,000 matches", "kw", "k"},
};

struct Worst {
    double milliseconds = 0;
    std::string step;
    void take(double stall, const std::string& name) {
        if (stall <= milliseconds) return;
        milliseconds = stall;
        step = name;
    }
};
Worst worst;

// Selecting the document on the JSON tab (the baseline), Replace All, and
// one "Undo Edit".
void BM_ReplaceAllInTheJSONTab(benchmark::State& state) {
    const Case& replacing = kCases[state.range(0)];
    QTemporaryDir folder;
    auto store = benchmarks::disconnectedStoreIn(folder);
    store->startDemo();
    store->setIsInspectorPresented(true);
    store->setInspectorTab(InspectorTab::json);
    Views views(*store);
    for (int turn = 0; turn < 20; ++turn) QCoreApplication::processEvents();
    store->setDocuments({largeDocument()});
    QCoreApplication::processEvents();
    double select = 0, replace = 0, undo = 0;
    int matches = 0;
    std::size_t bytes = 0;
    for (auto _ : state) {
        store->setSelectedDocumentIDs({});
        store->setSelectedDocumentID(std::nullopt);
        store->refreshJSONDraft();
        // The inspector shows the JSON tab anew for a selected document.
        const double selecting = longestStall([&] { store->setSelectedDocumentIDs({"big"}); },
                                              [&] {
                                                  const auto* shown = views.editor();
                                                  return store->jsonDraft().size() > 1'000'000 && shown &&
                                                         shown->isVisible() && !shown->isLoadingText() &&
                                                         shown->rawText().size() > 1'000'000;
                                              });
        ui::JSONTextEditor* editor = views.editor();
        const std::string original = store->jsonDraft();
        bytes = original.size();
        const QString text = QString::fromStdString(original);
        const QString expected = QString(text).replace(replacing.needle, replacing.replacement);
        matches = static_cast<int>(text.count(replacing.needle));
        editor->setFocus();
        editor->showReplaceBar();
        editor->setFindText(replacing.needle);
        editor->replaceField()->setText(replacing.replacement);
        QCoreApplication::processEvents();
        auto* replaceAll = editor->findChild<QPushButton*>("json-replace-all");
        const double replacingStall = longestStall(
            [&] { replaceAll->click(); },
            [&] { return !editor->isLoadingText() && QString::fromStdString(store->jsonDraft()) == expected; });
        auto* undoEdit = views.inspector->findChild<QPushButton*>("json-undo");
        const double undoing = longestStall([&] { undoEdit->click(); },
                                            [&] {
                                                return !editor->isLoadingText() && store->jsonDraft() == original &&
                                                       editor->rawText().size() == text.size();
                                            });
        editor->hideFindBar();
        select = std::max(select, selecting);
        replace = replacingStall < 0 ? 1e9 : std::max(replace, replacingStall);
        undo = undoing < 0 ? 1e9 : std::max(undo, undoing);
    }
    state.counters["bytes"] = static_cast<double>(bytes);
    state.counters["matches"] = matches;
    state.counters["select_ms"] = select;
    state.counters["replace_all_ms"] = replace;
    state.counters["undo_edit_ms"] = undo;
    state.counters["replace_to_select"] = replace / select;
    state.SetLabel(std::string(replacing.name) + (replace > kGoalMs ? ": Replace All over the 100 ms goal" : "") +
                   (undo > kGoalMs ? ": Undo Edit over the 100 ms goal" : ""));
    worst.take(replace, std::string("Replace All, ") + replacing.name);
    worst.take(undo, std::string("Undo Edit after Replace All, ") + replacing.name);
}
BENCHMARK(BM_ReplaceAllInTheJSONTab)
    ->ArgName("case")
    ->DenseRange(0, static_cast<int>(std::size(kCases)) - 1)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

// An editor that keeps its own history (the field editor's, the utilities'
// inputs): Replace All of about 60,000 matches, then Ctrl+Z.
void BM_ReplaceAllAndCtrlZInAnEditorWithItsOwnHistory(benchmark::State& state) {
    ui::JSONTextEditor editor;
    editor.resize(360, 700);
    editor.show();
    QCoreApplication::processEvents();
    // The document's text as the JSON tab shows it.
    const QString text = QString::fromStdString(tamrel::ExtendedJSON::encode(largeDocument().fields, true));
    const QString expected = QString(text).replace("qv", "QVX");
    double replace = 0, undo = 0;
    int lastCount = 0;
    for (auto _ : state) {
        editor.setRawText(text);
        waitUntil([&] { return !editor.isLoadingText(); });
        editor.setFocus();
        editor.showReplaceBar();
        editor.setFindText("qv");
        editor.replaceField()->setText("QVX");
        QCoreApplication::processEvents();
        int count = 0;
        const double replacing = longestStall([&] { count = editor.replaceAll(); },
                                              [&] { return !editor.isLoadingText() && editor.rawText() == expected; });
        editor.hideFindBar();
        const double undoing = longestStall(
            [&] {
                QKeyEvent press(QEvent::KeyPress, Qt::Key_Z, Qt::ControlModifier, QStringLiteral("\x1a"));
                QApplication::sendEvent(&editor, &press);
            },
            [&] { return editor.rawText() == text; });
        replace = replacing < 0 ? 1e9 : std::max(replace, replacing);
        undo = undoing < 0 ? 1e9 : std::max(undo, undoing);
        lastCount = count;
    }
    state.counters["replace_all_ms"] = replace;
    state.counters["ctrl_z_ms"] = undo;
    state.counters["matches"] = lastCount;
    state.SetLabel(undo > kGoalMs || replace > kGoalMs ? "over the 100 ms goal" : "");
    worst.take(replace, "Replace All in an editor with its own history");
    worst.take(undo, "Ctrl+Z after Replace All in an editor with its own history");
}
BENCHMARK(BM_ReplaceAllAndCtrlZInAnEditorWithItsOwnHistory)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    QApplication application(argc, argv);
    WorkerPool::shared().attachToMainThread();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    double load = 0;
    if (std::FILE* file = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(file, "%lf", &load) != 1) load = 0;
        std::fclose(file);
    }
    std::printf("\nworst stall: %.1f ms (%s); goal: under %.0f ms; load now %.2f\n", worst.milliseconds,
                worst.step.c_str(), kGoalMs, load);
    WorkerPool::shared().shutdown();
    return 0;
}
