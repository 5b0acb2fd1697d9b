// How long the window stops answering when tens of megabytes of text are
// pasted into the JSON tab (Ctrl+V, the clipboard holding the text), until
// the text is in the editor and in the store's draft. The text is
// pretty-printed JSON of 12 and 30 million characters (24 and 60 MB in
// memory). A small paste (one line) is printed beside them.
//
// A 1 ms timer runs beside the step; the longest gap between its ticks, the
// step included, is the stall, until the step has settled and for 300 ms
// after (the deferred colouring and bracket search); the stall judged is
// the held one, each gap less the time the GUI thread waited for a
// processor (StallVerdict.h).
//
// The baseline, in the same round right after the paste: a bare read of the
// same clipboard in one turn of the event loop, its text taken and made
// UTF-8 (the draft's form), the least any paste of it does at once. It runs
// none of the editor's code, so a stall in the paste's own path (its load
// in steps included) cannot move it. Each size is sampled in nine rounds;
// the goal: in every round, the paste's held stall at most 4 times the
// bare read's: no more held at once than the read, the draft's copy and
// the text taking the editor's place (its document and its raw text) would
// cost together. Runs Qt on the offscreen platform, where the clipboard is in
// the process: reading the clipboard of another program (over X11, in Qt's
// own read) is not part of the figure. `--inject-stall-ms=N` puts a stall
// into the fifth paste of each size, which must miss the goal.
#include "BenchmarkRuns.h"
#include "BenchmarkStore.h"
#include "InspectorViews.h"
#include "Store/WorkspaceStore.h"
#include "Widgets/JSONTextEditor.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMimeData>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace tamrel::app;
namespace benchmarks = tamrel::app::benchmarks;

// Every round's held stall at most this many times the bare read's.
constexpr double kGoal = 4;
// How long the window may stop answering, printed beside the stalls.
constexpr double kBudgetMs = 100;
// Rounds of each size: a paste and the load beside it each.
constexpr int kRounds = 9;

// Pretty-printed members of an object, about `characters` long.
QString prettyMembers(qsizetype characters) {
    QString text;
    text.reserve(characters + 64);
    for (int i = 0; text.size() < characters; ++i) {
        text += QStringLiteral("  \"field%1\": [\"value %1\", %1, true, null],\n").arg(i);
    }
    return text;
}

benchmarks::StallGoal goal(kGoal, kBudgetMs, "the bare read of the same clipboard");
std::vector<double> smallPastes;

class Scene {
public:
    Scene() : store_(benchmarks::disconnectedStoreIn(folder_)), views_(*store_) {
        store_->startDemo();
        store_->setIsInspectorPresented(true);
        store_->setInspectorTab(InspectorTab::json);
        for (int turn = 0; turn < 20; ++turn) QCoreApplication::processEvents();
        store_->setSelectedDocumentIDs({"orla"});
        QCoreApplication::processEvents();
    }

    ui::JSONTextEditor* editor() const { return views_.editor(); }
    WorkspaceStore& store() { return *store_; }

    // The JSON tab back on a small draft, the caret after its opening brace.
    void reset() {
        store_->setJsonDraft("{\n}");
        settle([this] { return editor() && !editor()->isLoadingText() && editor()->rawText().size() == 3; });
        QTextCursor cursor = editor()->textCursor();
        cursor.setPosition(1);
        editor()->setTextCursor(cursor);
        editor()->setFocus();
        QCoreApplication::processEvents();
    }

    // Whether the editor and the draft hold `characters` more than "{\n}".
    bool holds(qsizetype characters) const {
        const auto* shown = editor();
        return shown && !shown->isLoadingText() && shown->document()->characterCount() >= characters + 3 &&
               store_->jsonDraft().size() >= static_cast<std::size_t>(characters + 3);
    }

    // Ctrl+V of `text`; `round` is the round it belongs to (0-based).
    benchmarks::Stall pasteStall(const QString& text, std::size_t round) {
        auto* data = new QMimeData;
        data->setText(text);
        QGuiApplication::clipboard()->setMimeData(data);
        return benchmarks::measureStall(
            benchmarks::stepOfRound(
                [this] {
                    QKeyEvent press(QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier);
                    QApplication::sendEvent(editor(), &press);
                },
                round),
            [this, &text] { return holds(text.size()); }, 120'000, 300);
    }

    // The bare read of the clipboard as it stands.
    static benchmarks::Stall bareReadStall() {
        std::size_t bytes = 0;
        const auto stall = benchmarks::bareWorkStall(
            [&] { bytes = QGuiApplication::clipboard()->mimeData()->text().toStdString().size(); });
        benchmark::DoNotOptimize(bytes);
        return stall;
    }

private:
    static void settle(const std::function<bool()>& done) {
        for (int turn = 0; turn < 100'000 && !done(); ++turn) QCoreApplication::processEvents();
    }

    QTemporaryDir folder_;
    std::shared_ptr<WorkspaceStore> store_;
    benchmarks::InspectorViews views_;
};

void BM_PasteStall(benchmark::State& state) {
    const QString text = prettyMembers(state.range(0));
    const QString line = QStringLiteral("  \"pasted\": 1,\n");
    Scene scene;
    benchmarks::StallRounds pastes;
    for (auto _ : state) {
        scene.reset();
        auto paste = scene.pasteStall(text, pastes.round());
        paste.settled = paste.settled && scene.holds(text.size());
        // The round's baseline, under the load its paste saw.
        pastes.add(paste, Scene::bareReadStall());
        scene.reset();
        smallPastes.push_back(scene.pasteStall(line, 0).longestMs);
    }
    state.counters["characters"] = static_cast<double>(text.size());
    state.SetLabel(
        goal.judge(state, "paste", "Ctrl+V of " + std::to_string(text.size()) + " characters in the JSON tab", pastes));
}
BENCHMARK(BM_PasteStall)
    ->ArgName("characters")
    ->Arg(12'000'000)
    ->Arg(30'000'000)
    ->Iterations(kRounds)
    ->Unit(benchmark::kMillisecond);

bool report(double load) {
    goal.print(load);
    std::printf("a one-line paste's stall: median %.1f ms over %zu\n", benchmarks::median(smallPastes),
                smallPastes.size());
    return goal.met();
}

}  // namespace

int main(int argc, char** argv) { return benchmarks::runStallBenchmarks(argc, argv, report); }
