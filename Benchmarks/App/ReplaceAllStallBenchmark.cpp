// How long the window stops answering when Replace All runs in the JSON tab
// on a pretty-printed document of about 1 MiB (Firestore's limit), at about
// 6,000, 60,000 and 120,000 matches, until the new text is in the editor and
// in the store's draft; then one press of "Undo Edit" taking it back. And in
// an editor that keeps its own undo history (as the field editor does),
// Ctrl+Z after a Replace All of 60,000 matches. Selecting the document on the
// JSON tab (the editor loading the text) is printed beside them.
//
// A 1 ms timer runs beside the step; the longest gap between its ticks, the
// step itself included, is the stall, until the step has settled and for
// 300 ms after (the deferred colouring, bracket search and find count).
// Replace All and the undo hand the new text to the editor, which builds it
// in steps from the event loop while the window answers: how long that
// takes ("settled") grows with the machine's load, and is not a stall. Of
// the longest stall, the GUI thread's own processor time ("work") is
// printed beside it: the rest it waited for a processor, which a busy
// machine makes longer for any editor.
//
// The baseline: the stall of a plain QPlainTextEdit given the replaced text
// at once, three in a row after each sample, their mean one baseline
// sample. Each step is sampled in nine rounds, one sample and its baseline
// each; the goal: every step's median ratio to its round's baseline at most
// 5. The stalls are also printed beside the window's 100 ms budget. Runs Qt
// on the offscreen platform.

#include "BenchmarkRuns.h"
#include "BenchmarkStore.h"
#include "InspectorViews.h"
#include "Store/WorkspaceStore.h"
#include "Values/ExtendedJSON.h"
#include "Widgets/JSONTextEditor.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

using tamrel::FirestoreValue;
using namespace tamrel::app;

// Every step's median ratio to the plain editor's stall at most this.
constexpr double kGoal = 5.0;
// How long the window may stop answering, printed beside the stalls.
constexpr double kBudgetMs = 100;
const std::string kCollection = "projects/demo-project/databases/(default)/documents/large";
// Rounds of each step: one sample and its baseline each.
constexpr int kRounds = 9;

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

// How the window answered while `act` runs and the event loop turns until
// `settled` holds, and for 300 ms after that (the deferred colouring,
// bracket search and find count).
benchmarks::Stall measureStall(const std::function<void()>& act, const std::function<bool()>& settled) {
    return benchmarks::measureStall(act, settled, 20'000, 300);
}

void waitUntil(const std::function<bool()>& condition) {
    QElapsedTimer clock;
    clock.start();
    while (!condition() && clock.elapsed() < 20'000) QApplication::processEvents(QEventLoop::AllEvents, 10);
}

using Views = benchmarks::InspectorViews;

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

benchmarks::StallGoal goal(kGoal, kBudgetMs);

// Selecting the document on the JSON tab, Replace All, and one "Undo Edit".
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
    std::vector<double> selects;
    benchmarks::StallRounds replace, undo;
    int matches = 0;
    std::size_t bytes = 0;
    for (auto _ : state) {
        store->setSelectedDocumentIDs({});
        store->setSelectedDocumentID(std::nullopt);
        store->refreshJSONDraft();
        // The inspector shows the JSON tab anew for a selected document.
        const double selecting = measureStall([&] { store->setSelectedDocumentIDs({"big"}); },
                                              [&] {
                                                  const auto* shown = views.editor();
                                                  return store->jsonDraft().size() > 1'000'000 && shown &&
                                                         shown->isVisible() && !shown->isLoadingText() &&
                                                         shown->rawText().size() > 1'000'000;
                                              })
                                     .longestMs;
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
        const auto replaceStall = measureStall(
            [&] { replaceAll->click(); },
            [&] { return !editor->isLoadingText() && QString::fromStdString(store->jsonDraft()) == expected; });
        auto* undoEdit = views.inspector->findChild<QPushButton*>("json-undo");
        const auto undoStall = measureStall([&] { undoEdit->click(); },
                                            [&] {
                                                return !editor->isLoadingText() && store->jsonDraft() == original &&
                                                       editor->rawText().size() == text.size();
                                            });
        editor->hideFindBar();
        // The round's baseline, under the load its samples saw.
        const double baseline = benchmarks::plainEditorBaseline(expected);
        replace.add(replaceStall, baseline);
        undo.add(undoStall, baseline);
        selects.push_back(selecting);
    }
    state.counters["bytes"] = static_cast<double>(bytes);
    state.counters["matches"] = matches;
    state.counters["select_ms"] = benchmarks::median(selects);
    state.counters["plain_stall_ms"] = replace.baseline();
    state.SetLabel(std::string(replacing.name) +
                   goal.judge(state, "replace_all", std::string("Replace All, ") + replacing.name, replace) +
                   goal.judge(state, "undo_edit", std::string("Undo Edit after Replace All, ") + replacing.name, undo));
}
BENCHMARK(BM_ReplaceAllInTheJSONTab)
    ->ArgName("case")
    ->DenseRange(0, static_cast<int>(std::size(kCases)) - 1)
    ->Iterations(kRounds)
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
    benchmarks::StallRounds replace, undo;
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
        const auto replaceStall = measureStall([&] { count = editor.replaceAll(); },
                                               [&] { return !editor.isLoadingText() && editor.rawText() == expected; });
        editor.hideFindBar();
        const auto undoStall = measureStall(
            [&] {
                QKeyEvent press(QEvent::KeyPress, Qt::Key_Z, Qt::ControlModifier, QStringLiteral("\x1a"));
                QApplication::sendEvent(&editor, &press);
            },
            [&] { return !editor.isLoadingText() && editor.rawText() == text; });
        const double baseline = benchmarks::plainEditorBaseline(expected);
        replace.add(replaceStall, baseline);
        undo.add(undoStall, baseline);
        lastCount = count;
    }
    state.counters["matches"] = lastCount;
    state.counters["plain_stall_ms"] = replace.baseline();
    state.SetLabel(goal.judge(state, "replace_all", "Replace All in an editor with its own history", replace) +
                   goal.judge(state, "ctrl_z", "Ctrl+Z after Replace All in an editor with its own history", undo));
}
BENCHMARK(BM_ReplaceAllAndCtrlZInAnEditorWithItsOwnHistory)->Iterations(kRounds)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return benchmarks::runStallBenchmarks(argc, argv, [](double load) { goal.print(load); });
}
