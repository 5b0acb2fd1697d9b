#pragma once
// What the application's benchmarks share in running: the arguments for
// repeated runs on a busy machine, timing how long the window stops
// answering, a plain editor's stall as a baseline, the median of a few
// figures, the load to print beside a figure, the verdicts of a stall goal
// taken on repeated samples, and a main for the stall benchmarks.

#include "../BenchmarkGoal.h"
#include "Store/AsyncBridge.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QCoreApplication>
#include <QObject>
#include <QPlainTextEdit>
#include <QStandardPaths>
#include <QString>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace tamrel::app::benchmarks {

// Initializes Google Benchmark so that by default each benchmark runs five
// times, interleaved at random with the others, and only the aggregates are
// reported (ratios compare medians). Arguments given on the command line come
// later and win. False when an argument is not known.
inline bool initializeWithRepetitions(int argc, char** argv) {
    static char repetitions[] = "--benchmark_repetitions=5";
    static char interleaving[] = "--benchmark_enable_random_interleaving=true";
    static char aggregatesOnly[] = "--benchmark_report_aggregates_only=true";
    static std::vector<char*> arguments;
    arguments.assign(argv, argv + argc);
    arguments.insert(arguments.begin() + 1, {repetitions, interleaving, aggregatesOnly});
    int count = static_cast<int>(arguments.size());
    benchmark::Initialize(&count, arguments.data());
    return !benchmark::ReportUnrecognizedArguments(count, arguments.data());
}

// Runs `act`, then the event loop until `settled` holds (or `giveUpMs` have
// passed) and `afterSettledMs` more (work deferred past the settling: a
// colouring, a count); returns, in milliseconds, the longest time the event
// loop was kept from a 1 ms timer running beside it, `act` included.
inline double longestStall(const std::function<void()>& act, const std::function<bool()>& settled,
                           int giveUpMs = 20'000, int afterSettledMs = 0) {
    QEventLoop loop;
    QTimer ticks;
    ticks.setInterval(1);
    QElapsedTimer clock;
    double longest = 0;
    qint64 last = 0;
    bool settling = false;
    QObject::connect(&ticks, &QTimer::timeout, &loop, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, static_cast<double>(now - last) / 1e6);
        last = now;
        if (settling || !settled()) return;
        settling = true;
        QTimer::singleShot(afterSettledMs, &loop, &QEventLoop::quit);
    });
    QTimer giveUp;
    giveUp.setSingleShot(true);
    QObject::connect(&giveUp, &QTimer::timeout, &loop, [&] { loop.quit(); });
    giveUp.start(giveUpMs);
    clock.start();
    act();
    last = clock.nsecsElapsed();
    longest = std::max(longest, static_cast<double>(last) / 1e6);
    ticks.start();
    loop.exec();
    return longest;
}

// The stall of a plain QPlainTextEdit, as wide as the inspector, given
// `text` at once: what showing that text costs any editor.
inline double plainEditorStall(const QString& text) {
    QWidget frame;
    auto* editor = new QPlainTextEdit(&frame);
    editor->resize(360, 760);
    frame.resize(360, 760);
    frame.show();
    QCoreApplication::processEvents();
    return longestStall([&] { editor->setPlainText(text); }, [] { return true; });
}

// The median of `values`, 0 when there are none.
inline double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// `turns` stalls of a plain editor given `text` at once, added to `baselines`.
inline void addPlainEditorStalls(std::vector<double>& baselines, const QString& text, int turns = 3) {
    for (int turn = 0; turn < turns; ++turn) baselines.push_back(plainEditorStall(text));
}

// The samples of one step of a stall benchmark, each taken in turn with a
// few of its baseline's, so that both see the same load. The step is judged
// on the median of its stalls against the median of its baseline's, with its
// worst stall printed beside: one sample taken while the machine was busy
// neither makes nor misses the goal.
struct StallSamples {
    std::vector<double> stalls;     // milliseconds; negative when the step never settled
    std::vector<double> baselines;  // the plain editor's stalls, milliseconds
    bool settled() const {
        return std::none_of(stalls.begin(), stalls.end(), [](double stall) { return stall < 0; });
    }
    double stall() const { return median(stalls); }
    double worst() const { return stalls.empty() ? 0 : *std::max_element(stalls.begin(), stalls.end()); }
    double baseline() const { return median(baselines); }
};

// A stall benchmark's goal: every step's median stall at most `goal` times
// its baseline's median. Each step is judged as it ends; print() gives every
// step's figures and verdict, then the goal's, beside the load.
class StallGoal {
public:
    StallGoal(double goal, double budgetMs) : goal_(goal), budgetMs_(budgetMs) {}

    // Judges `step` on its samples and sets the counters `<key>_ms` (the
    // median), `<key>_worst_ms` and `<key>_per_plain`; returns, for the
    // benchmark's label, ": <step> over the goal" (or "never settled") when
    // the step misses it, and ": <step> over the <budget> ms budget" when
    // its median stall is longer than the window's budget.
    std::string judge(benchmark::State& state, const std::string& key, const std::string& step,
                      const StallSamples& samples) {
        const Step judged{step, samples.stall(), samples.worst(), samples.baseline(), samples.settled()};
        steps_.push_back(judged);
        state.counters[key + "_ms"] = judged.stall;
        state.counters[key + "_worst_ms"] = judged.worst;
        state.counters[key + "_per_plain"] = judged.ratio();
        std::string label;
        if (!judged.settled) {
            label += ": " + step + " never settled";
        } else if (!met(judged)) {
            label += ": " + step + " over the goal";
        }
        const std::string budget = std::to_string(static_cast<int>(budgetMs_)) + " ms budget";
        if (judged.stall > budgetMs_) label += ": " + step + " over the " + budget;
        return label;
    }

    void print(double load) const {
        std::printf(
            "\nmedian stall per step against its plain editor's (samples in turns); the worst sample "
            "beside it\n");
        std::printf("  %-62s %9s %9s %9s %7s %7s  %s\n", "step", "median", "worst", "plain", "ratio", "worst",
                    "verdict");
        const Step* highest = nullptr;
        bool allMet = true;
        for (const Step& step : steps_) {
            std::printf("  %-62s %6.1f ms %6.1f ms %6.1f ms %7.2f %7.2f  %s\n", step.name.c_str(), step.stall,
                        step.worst, step.baseline, step.ratio(), step.worstRatio(),
                        step.settled ? (met(step) ? "met" : "missed") : "never settled");
            allMet = allMet && met(step);
            if (!highest || step.ratio() > highest->ratio()) highest = &step;
        }
        if (highest) {
            std::printf(
                "highest median: %.2f times the plain editor's stall (%.1f ms against %.1f ms, worst sample "
                "%.1f ms: %s)\n",
                highest->ratio(), highest->stall, highest->baseline, highest->worst, highest->name.c_str());
        }
        std::printf(
            "goal: every step's median at most %.2f times its plain editor's: %s; the window's budget: %.0f "
            "ms; load now %.2f\n",
            goal_, steps_.empty() ? "not measured" : (allMet ? "met" : "missed"), budgetMs_, load);
    }

private:
    struct Step {
        std::string name;
        double stall = 0;
        double worst = 0;
        double baseline = 0;
        bool settled = true;
        double ratio() const { return baseline > 0 ? stall / baseline : 0; }
        double worstRatio() const { return baseline > 0 ? worst / baseline : 0; }
    };
    bool met(const Step& step) const { return step.settled && step.baseline > 0 && step.ratio() <= goal_; }

    double goal_;
    double budgetMs_;
    std::vector<Step> steps_;
};

using tamrel::loadAverage;

// A stall benchmark's main: runs the benchmarks named on the command line in
// an offscreen application with the store's worker pool, then hands the load
// to `report`, which prints the figures while the application still runs.
inline int runStallBenchmarks(int& argc, char** argv, const std::function<void(double load)>& report) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    QApplication application(argc, argv);
    WorkerPool::shared().attachToMainThread();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    report(loadAverage());
    WorkerPool::shared().shutdown();
    return 0;
}

}  // namespace tamrel::app::benchmarks
