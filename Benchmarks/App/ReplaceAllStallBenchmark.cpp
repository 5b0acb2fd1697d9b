// How long the window stops answering when Replace All runs in the JSON tab
// on a pretty-printed document of about 1 MiB (Firestore's limit), at about
// 6,000, 60,000 and 120,000 matches, until the new text is in the editor and
// in the store's draft; then one press of "Undo Edit" taking it back. The
// same on one minified line of 1 MiB whose matches cross the places where
// the editor cuts a long line into pieces, and on one line of 8 MB (as the
// utilities take). And in an editor that keeps its own undo history (as the
// field editor does), Ctrl+Z after a Replace All of 60,000 matches.
// Selecting the document on the JSON tab (the editor loading the text) is
// printed beside them.
//
// A 1 ms timer runs beside the step; the longest gap between its ticks, the
// step itself included, is the stall, until the step has settled and for
// 300 ms after (the deferred colouring, bracket search and find count).
// Replace All and the undo hand the new text to the editor, which builds it
// in steps from the event loop while the window answers: how long that
// takes ("settled") grows with the machine's load, and is not a stall. Of
// the longest stall, the GUI thread's own processor time ("work") is
// printed beside it; the stall judged is the held one, each gap less the
// time the thread waited for a processor (StallVerdict.h).
//
// The baseline: a bare pass over the same data, in one turn of the event
// loop: the first MiB of the text (all of a text up to 1 MiB) copied, its
// matches replaced and the result made UTF-8 (the draft's form), sixteen
// times over; no widget, so no stall of the editor's can move it, and of
// one MiB only, since a larger text must answer between steps that cost
// about what a MiB does. Each step is sampled in nine rounds, one sample
// and its baseline each; the goal: in every round, the step's held stall at
// most 5 times the baseline's (the sixteen passes take 10-35 ms, with the
// number of matches and the load, so 5 times is about the window's 100 ms
// budget). The worst held
// stalls are also printed beside that budget. Runs Qt on the offscreen
// platform; `--inject-stall-ms=N` puts a stall into every step's fifth
// round, which must miss the goal.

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
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using tamrel::FirestoreValue;
using namespace tamrel::app;

// Every round's held stall at most this many times its baseline's.
constexpr double kGoal = 5.0;
// How long the window may stop answering, printed beside the stalls.
constexpr double kBudgetMs = 100;
const std::string kCollection = "projects/demo-project/databases/(default)/documents/large";
// Rounds of each step: one sample and its baseline each.
constexpr int kRounds = 9;
// The baseline's passes over (at most) the first MiB of the text.
constexpr int kBarePasses = 16;
constexpr qsizetype kMiB = 1 << 20;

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

// One minified object on one line, at most `bytes` long, of members whose
// values (`valueLength` characters) hold no comma: the editor cuts the line
// after the comma between two members, so that a needle spanning that comma
// (`","entry`) crosses the cuts. With values longer than a piece, every
// member ends a piece and every match crosses a cut.
std::string oneLine(std::size_t bytes, std::size_t valueLength) {
    std::string value;
    while (value.size() < valueLength) value += "lorem ipsum dolor sit amet consectetur adipiscing elit ";
    value.resize(valueLength);
    std::string line = "{";
    char name[32];
    for (int i = 0;; ++i) {
        std::snprintf(name, sizeof name, "%s\"entry%07d\":\"", i ? "," : "", i);
        if (line.size() + std::strlen(name) + value.size() + 2 > bytes) break;
        line.append(name).append(value).append("\"");
    }
    return line + "}";
}

// How the window answered while `act` runs and the event loop turns until
// `settled` holds, and for 300 ms after that (the deferred colouring,
// bracket search and find count).
benchmarks::Stall measureStall(const std::function<void()>& act, const std::function<bool()>& settled) {
    return benchmarks::measureStall(act, settled, 60'000, 300);
}

void waitUntil(const std::function<bool()>& condition) {
    QElapsedTimer clock;
    clock.start();
    while (!condition() && clock.elapsed() < 60'000) QApplication::processEvents(QEventLoop::AllEvents, 10);
}

// A round's baseline: the bare pass over the first MiB of `text`.
benchmarks::Stall barePass(const QString& text, const QString& needle, const QString& replacement) {
    const QString slice = text.left(kMiB);
    std::size_t bytes = 0;
    const auto stall = benchmarks::bareWorkStall([&] {
        for (int pass = 0; pass < kBarePasses; ++pass) {
            QString copy = slice;
            copy.replace(needle, replacement);
            bytes += copy.toStdString().size();
        }
    });
    benchmark::DoNotOptimize(bytes);
    return stall;
}

using Views = benchmarks::InspectorViews;

// The text a case replaces in: the large document as the JSON tab shows it
// on selection, or one line of `lineBytes` (values of `valueLength`) put
// into the draft.
struct Case {
    const char* name;
    const char* needle;
    const char* replacement;
    std::size_t lineBytes;  // 0: the large document
    std::size_t valueLength;
};
const Case kCases[] = {
    {"about 6,000 matches", "entry", "field", 0, 0},
    {"about 60,000 matches", "qv", "QVX", 0, 0},
    {"about 120,000 matches", "kw", "k", 0, 0},
    // Few enough matches for the editor to replace them where they stand.
    {"one line of 1 MiB, 500 matches each across a cut", "\",\"entry", "\", \"entry", std::size_t(kMiB), 2'050},
    {"one line of 1 MiB, 10,000 matches across its cuts", "\",\"entry", "\", \"entry", std::size_t(kMiB), 80},
    {"one line of 8 MB, 4,000 matches each across a cut", "\",\"entry", "\", \"entry", 8'000'000, 2'050},
};

benchmarks::StallGoal goal(kGoal, kBudgetMs, "the bare pass over the same text");

// Selecting the document on the JSON tab (or putting the line into its
// draft), Replace All, and one "Undo Edit".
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
    const std::string line = replacing.lineBytes ? oneLine(replacing.lineBytes, replacing.valueLength) : std::string();
    const QString needle = QString::fromUtf8(replacing.needle);
    const QString replacement = QString::fromUtf8(replacing.replacement);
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
        if (!line.empty()) {
            store->setJsonDraft(line);
            waitUntil([&] {
                const auto* shown = views.editor();
                return shown && !shown->isLoadingText() &&
                       shown->rawText().size() == static_cast<qsizetype>(line.size());
            });
        }
        ui::JSONTextEditor* editor = views.editor();
        const std::string original = store->jsonDraft();
        bytes = original.size();
        const QString text = QString::fromStdString(original);
        const QString expectedText = QString(text).replace(needle, replacement);
        const std::string expected = expectedText.toStdString();
        matches = static_cast<int>(text.count(needle));
        editor->setFocus();
        editor->showReplaceBar();
        editor->setFindText(needle);
        editor->replaceField()->setText(replacement);
        QCoreApplication::processEvents();
        auto* replaceAll = editor->findChild<QPushButton*>("json-replace-all");
        const auto replaceStall =
            measureStall(benchmarks::stepOfRound([&] { replaceAll->click(); }, replace.round()),
                         [&] { return !editor->isLoadingText() && store->jsonDraft() == expected; });
        auto* undoEdit = views.inspector->findChild<QPushButton*>("json-undo");
        const auto undoStall = measureStall(benchmarks::stepOfRound([&] { undoEdit->click(); }, undo.round()), [&] {
            return !editor->isLoadingText() && store->jsonDraft() == original &&
                   editor->rawText().size() == text.size();
        });
        editor->hideFindBar();
        // The round's baseline, under the load its samples saw.
        const auto baseline = barePass(text, needle, replacement);
        replace.add(replaceStall, baseline);
        undo.add(undoStall, baseline);
        selects.push_back(selecting);
    }
    state.counters["bytes"] = static_cast<double>(bytes);
    state.counters["matches"] = matches;
    state.counters["select_ms"] = benchmarks::median(selects);
    state.counters["bare_pass_ms"] = replace.baseline();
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
    const QString needle = QStringLiteral("qv"), replacement = QStringLiteral("QVX");
    const QString expected = QString(text).replace(needle, replacement);
    benchmarks::StallRounds replace, undo;
    int lastCount = 0;
    for (auto _ : state) {
        editor.setRawText(text);
        waitUntil([&] { return !editor.isLoadingText(); });
        editor.setFocus();
        editor.showReplaceBar();
        editor.setFindText(needle);
        editor.replaceField()->setText(replacement);
        QCoreApplication::processEvents();
        int count = 0;
        const auto replaceStall =
            measureStall(benchmarks::stepOfRound([&] { count = editor.replaceAll(); }, replace.round()),
                         [&] { return !editor.isLoadingText() && editor.rawText() == expected; });
        editor.hideFindBar();
        const auto undoStall = measureStall(benchmarks::stepOfRound(
                                                [&] {
                                                    QKeyEvent press(QEvent::KeyPress, Qt::Key_Z, Qt::ControlModifier,
                                                                    QStringLiteral("\x1a"));
                                                    QApplication::sendEvent(&editor, &press);
                                                },
                                                undo.round()),
                                            [&] { return !editor.isLoadingText() && editor.rawText() == text; });
        const auto baseline = barePass(text, needle, replacement);
        replace.add(replaceStall, baseline);
        undo.add(undoStall, baseline);
        lastCount = count;
    }
    state.counters["matches"] = lastCount;
    state.counters["bare_pass_ms"] = replace.baseline();
    state.SetLabel(goal.judge(state, "replace_all", "Replace All in an editor with its own history", replace) +
                   goal.judge(state, "ctrl_z", "Ctrl+Z after Replace All in an editor with its own history", undo));
}
BENCHMARK(BM_ReplaceAllAndCtrlZInAnEditorWithItsOwnHistory)->Iterations(kRounds)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return benchmarks::runStallBenchmarks(argc, argv, [](double load) {
        goal.print(load);
        return goal.met();
    });
}
