// How long the window stops answering when tens of megabytes of text are
// pasted into the JSON tab (Ctrl+V, the clipboard holding the text), until
// the text is in the editor and in the store's draft; beside it, in the same
// round, the same text arriving as a large value does (the store's draft
// set to it, which the JSON tab loads in the background). The text is
// pretty-printed JSON of 12 and 30 million characters (24 and 60 MB in
// memory). A small paste (one line) is printed beside them.
//
// A 1 ms timer runs beside the step; the longest gap between its ticks, the
// step included, is the stall, until the step has settled and for 300 ms
// after (the deferred colouring and bracket search). Each size is sampled in
// nine rounds, a paste and then the load each; the goal: the median over
// the rounds of the paste's stall over its round's load at most 1.5. Runs
// Qt on the offscreen platform, where the clipboard is in the process:
// reading the clipboard of another program (over X11, in Qt's own read) is
// not part of the figure.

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

// The paste's median ratio to the load's stall at most this.
constexpr double kGoal = 1.5;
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

benchmarks::StallGoal goal(kGoal, kBudgetMs, "the same text's load as a large value");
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

    benchmarks::Stall pasteStall(const QString& text) {
        auto* data = new QMimeData;
        data->setText(text);
        QGuiApplication::clipboard()->setMimeData(data);
        return benchmarks::measureStall(
            [this] {
                QKeyEvent press(QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier);
                QApplication::sendEvent(editor(), &press);
            },
            [this, &text] { return holds(text.size()); }, 120'000, 300);
    }

    benchmarks::Stall loadStall(const QString& text) {
        const std::string draft = "{\n" + text.toStdString() + "}";
        return benchmarks::measureStall([this, &draft] { store_->setJsonDraft(draft); },
                                        [this, &text] { return holds(text.size()); }, 120'000, 300);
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
        auto paste = scene.pasteStall(text);
        paste.settled = paste.settled && scene.holds(text.size());
        // The round's baseline, under the load its paste saw.
        scene.reset();
        const auto load = scene.loadStall(text);
        pastes.add(paste, scene.holds(text.size()) ? load.longestMs : 0);
        scene.reset();
        smallPastes.push_back(scene.pasteStall(line).longestMs);
    }
    state.counters["characters"] = static_cast<double>(text.size());
    state.SetLabel(goal.judge(state, "paste",
                              "Ctrl+V of " + std::to_string(text.size()) + " characters in the JSON tab", pastes));
}
BENCHMARK(BM_PasteStall)
    ->ArgName("characters")
    ->Arg(12'000'000)
    ->Arg(30'000'000)
    ->Iterations(kRounds)
    ->Unit(benchmark::kMillisecond);

void report(double load) {
    goal.print(load);
    std::printf("a one-line paste's stall: median %.1f ms over %zu\n", benchmarks::median(smallPastes),
                smallPastes.size());
}

}  // namespace

int main(int argc, char** argv) { return benchmarks::runStallBenchmarks(argc, argv, report); }
