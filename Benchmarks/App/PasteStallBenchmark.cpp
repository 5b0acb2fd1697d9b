// How long the window stops answering when tens of megabytes of text are
// pasted into the JSON tab (Ctrl+V, the clipboard holding the text), until
// the text is in the editor and in the store's draft; beside it, in turns
// under the same load, the same text arriving as a large value does (the
// store's draft set to it, which the JSON tab loads in the background). The
// text is pretty-printed JSON of 12 and 30 million characters (24 and 60 MB
// in memory). A small paste (one line) is printed beside them.
//
// A 1 ms timer runs beside the step; the longest gap between its ticks, the
// step included, is the stall, until the step has settled and for 300 ms
// after (the deferred colouring and bracket search). Each size is sampled
// five times, paste and load in turns; the goal: the paste's median stall
// at most 1.5 times the load's median, the worst samples printed beside.
// Runs Qt on the offscreen platform, where the clipboard is in the process:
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

// The paste's median stall at most this times the load's.
constexpr double kGoal = 1.5;
// How long the window may stop answering, printed beside the stalls.
constexpr double kBudgetMs = 100;

// Pretty-printed members of an object, about `characters` long.
QString prettyMembers(qsizetype characters) {
    QString text;
    text.reserve(characters + 64);
    for (int i = 0; text.size() < characters; ++i) {
        text += QStringLiteral("  \"field%1\": [\"value %1\", %1, true, null],\n").arg(i);
    }
    return text;
}

// What a size's run measured.
struct Figures {
    qsizetype characters = 0;
    std::vector<double> pastes;
    std::vector<double> loads;
    std::vector<double> smallPastes;
};
std::vector<Figures> figures;

double worst(const std::vector<double>& values) {
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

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

    double pasteStall(const QString& text) {
        auto* data = new QMimeData;
        data->setText(text);
        QGuiApplication::clipboard()->setMimeData(data);
        return benchmarks::longestStall(
            [this] {
                QKeyEvent press(QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier);
                QApplication::sendEvent(editor(), &press);
            },
            [this, &text] { return holds(text.size()); }, 120'000, 300);
    }

    double loadStall(const QString& text) {
        const std::string draft = "{\n" + text.toStdString() + "}";
        return benchmarks::longestStall([this, &draft] { store_->setJsonDraft(draft); },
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
    Figures measured;
    measured.characters = text.size();
    for (auto _ : state) {
        state.PauseTiming();
        scene.reset();
        const double paste = scene.pasteStall(text);
        measured.pastes.push_back(scene.holds(text.size()) ? paste : -1);
        state.ResumeTiming();
        state.SetIterationTime(std::max(paste, 0.0) / 1000.0);
        // The large value's load, and a small paste, in turn under the same load.
        state.PauseTiming();
        scene.reset();
        const double load = scene.loadStall(text);
        measured.loads.push_back(scene.holds(text.size()) ? load : -1);
        scene.reset();
        measured.smallPastes.push_back(scene.pasteStall(line));
        state.ResumeTiming();
    }
    const double paste = benchmarks::median(measured.pastes);
    const double load = benchmarks::median(measured.loads);
    state.counters["paste_ms"] = paste;
    state.counters["load_ms"] = load;
    state.counters["paste_per_load"] = load > 0 ? paste / load : 0;
    figures.push_back(std::move(measured));
}
BENCHMARK(BM_PasteStall)
    ->ArgName("characters")
    ->Arg(12'000'000)
    ->Arg(30'000'000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

void report(double load) {
    std::printf("\nlongest stall pasting into the JSON tab against the same text loading as a large value "
                "(medians of samples in turns; the worst beside)\n");
    std::printf("  %12s %10s %10s %10s %10s %7s %12s  %s\n", "characters", "paste", "worst", "load", "worst",
                "ratio", "small paste", "verdict");
    bool allMet = !figures.empty();
    for (const Figures& size : figures) {
        const bool settled = std::none_of(size.pastes.begin(), size.pastes.end(), [](double s) { return s < 0; }) &&
                             std::none_of(size.loads.begin(), size.loads.end(), [](double s) { return s < 0; });
        const double paste = benchmarks::median(size.pastes);
        const double baseline = benchmarks::median(size.loads);
        const double ratio = baseline > 0 ? paste / baseline : 0;
        const bool met = settled && baseline > 0 && ratio <= kGoal;
        allMet = allMet && met;
        std::printf("  %12lld %7.1f ms %7.1f ms %7.1f ms %7.1f ms %7.2f %9.1f ms  %s%s\n",
                    static_cast<long long>(size.characters), paste, worst(size.pastes), baseline, worst(size.loads),
                    ratio, benchmarks::median(size.smallPastes),
                    settled ? tamrel::goalVerdict(ratio, kGoal) : "never settled",
                    paste > kBudgetMs ? " (over the window's 100 ms budget)" : "");
        (void)met;
    }
    std::printf("goal: the paste's median stall at most %.2f times the load's: %s; load now %.2f\n", kGoal,
                allMet ? "met" : "missed", load);
}

}  // namespace

int main(int argc, char** argv) { return benchmarks::runStallBenchmarks(argc, argv, report); }
