#pragma once
// What the application's benchmarks share in running: the arguments for
// repeated runs on a busy machine, timing how long the window stops
// answering (and how much of that the GUI thread worked), a plain editor's
// stall as a baseline, the median of a few figures, the load to print
// beside a figure, the verdicts of a stall goal taken in rounds of paired
// samples, and a main for the stall benchmarks.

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

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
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

// What the window did while a step ran, in milliseconds: the longest time
// its event loop did not answer (was kept from a 1 ms timer running beside
// it, the step's own call included), how much of that time the GUI thread
// spent working (its processor time), and how long the step took to settle
// (work it hands to the event loop, such as a large text built in steps,
// ends there). The rest of the longest stall the thread did not run: on a
// busy machine, waiting for a processor.
struct Stall {
    double longestMs = 0;
    double workMs = 0;
    double settledMs = 0;
    bool settled = true;
    double waitingMs() const { return std::max(0.0, longestMs - workMs); }
};

// The GUI thread's processor time, in milliseconds.
inline double threadProcessorMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Runs `act`, then the event loop until `settled` holds (or `giveUpMs` have
// passed) and `afterSettledMs` more (work deferred past the settling: a
// colouring, a count); returns how the window answered meanwhile.
inline Stall measureStall(const std::function<void()>& act, const std::function<bool()>& settled, int giveUpMs = 20'000,
                          int afterSettledMs = 0) {
    QEventLoop loop;
    QTimer ticks;
    ticks.setInterval(1);
    QElapsedTimer clock;
    Stall stall;
    stall.settled = false;
    qint64 last = 0;
    double lastWork = 0;
    const auto gap = [&](qint64 now, double work) {
        const double wall = static_cast<double>(now - last) / 1e6;
        if (wall > stall.longestMs) {
            stall.longestMs = wall;
            stall.workMs = std::min(wall, work - lastWork);
        }
        last = now;
        lastWork = work;
    };
    QObject::connect(&ticks, &QTimer::timeout, &loop, [&] {
        gap(clock.nsecsElapsed(), threadProcessorMs());
        if (stall.settled || !settled()) return;
        stall.settled = true;
        stall.settledMs = static_cast<double>(last) / 1e6;
        QTimer::singleShot(afterSettledMs, &loop, &QEventLoop::quit);
    });
    QTimer giveUp;
    giveUp.setSingleShot(true);
    QObject::connect(&giveUp, &QTimer::timeout, &loop, [&] { loop.quit(); });
    giveUp.start(giveUpMs);
    lastWork = threadProcessorMs();
    clock.start();
    act();
    gap(clock.nsecsElapsed(), threadProcessorMs());
    ticks.start();
    loop.exec();
    return stall;
}

// The longest stall alone, in milliseconds.
inline double longestStall(const std::function<void()>& act, const std::function<bool()>& settled,
                           int giveUpMs = 20'000, int afterSettledMs = 0) {
    return measureStall(act, settled, giveUpMs, afterSettledMs).longestMs;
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

// A baseline sample: the mean stall of `turns` plain editors given `text`
// at once, one after another (tens of milliseconds of work in all, so that
// neither the timer nor one slice of the scheduler decides it).
inline double plainEditorBaseline(const QString& text, int turns = 3) {
    double sum = 0;
    for (int turn = 0; turn < turns; ++turn) sum += plainEditorStall(text);
    return sum / turns;
}

// One step of a stall benchmark, sampled in rounds: each round takes one
// stall of the step and right after it a baseline sample, so that a burst
// of load falls on both. The step is judged on the median over the rounds
// of each round's ratio (its stall over the baseline taken beside it): a
// round taken while the machine was busy neither makes nor misses the goal,
// and neither does a load that moves both sides of every round.
struct StallRounds {
    std::vector<Stall> stalls;
    std::vector<double> baselines;  // milliseconds, one a round

    void add(const Stall& stall, double baseline) {
        stalls.push_back(stall);
        baselines.push_back(baseline);
    }
    bool settled() const {
        return std::all_of(stalls.begin(), stalls.end(), [](const Stall& stall) { return stall.settled; });
    }
    std::vector<double> ratios() const {
        std::vector<double> result;
        for (std::size_t round = 0; round < stalls.size() && round < baselines.size(); ++round) {
            if (baselines[round] > 0) result.push_back(stalls[round].longestMs / baselines[round]);
        }
        return result;
    }
    double ratio() const { return median(ratios()); }
    double of(double Stall::*figure) const {
        std::vector<double> values;
        for (const Stall& stall : stalls) values.push_back(stall.*figure);
        return median(values);
    }
    double stall() const { return of(&Stall::longestMs); }
    double work() const { return of(&Stall::workMs); }
    double settledIn() const { return of(&Stall::settledMs); }
    double worst() const {
        double worst = 0;
        for (const Stall& stall : stalls) worst = std::max(worst, stall.longestMs);
        return worst;
    }
    double baseline() const { return median(baselines); }
};

// A stall benchmark's goal: every step's median ratio to its baseline at
// most `goal`. Each step is judged as it ends; print() gives every step's
// figures and verdict, then the goal's, beside the load, and names the
// steps whose median stall is longer than the window's budget. `baseline`
// names what each round's baseline sample is, for the printed table.
class StallGoal {
public:
    StallGoal(double goal, double budgetMs, std::string baseline = "the plain editor's stall")
        : goal_(goal), budgetMs_(budgetMs), baseline_(std::move(baseline)) {}

    // Judges `step` on its rounds and sets the counters `<key>_ms` (the
    // median stall), `<key>_work_ms` (the GUI thread's work in it),
    // `<key>_worst_ms` and `<key>_per_plain` (the median ratio); returns,
    // for the benchmark's label, ": <step> over the goal" (or "never
    // settled") when the step misses it, and ": <step> over the <budget> ms
    // budget" when its median stall is longer than the window's budget.
    std::string judge(benchmark::State& state, const std::string& key, const std::string& step,
                      const StallRounds& rounds) {
        const auto ratios = rounds.ratios();
        Step judged;
        judged.name = step;
        judged.stall = rounds.stall();
        judged.work = rounds.work();
        judged.worst = rounds.worst();
        judged.baseline = rounds.baseline();
        judged.ratio = rounds.ratio();
        if (!ratios.empty()) {
            judged.lowest = *std::min_element(ratios.begin(), ratios.end());
            judged.highest = *std::max_element(ratios.begin(), ratios.end());
        }
        judged.settledIn = rounds.settledIn();
        judged.settled = rounds.settled();
        judged.rounds = ratios.size();
        steps_.push_back(judged);
        state.counters[key + "_ms"] = judged.stall;
        state.counters[key + "_work_ms"] = judged.work;
        state.counters[key + "_worst_ms"] = judged.worst;
        state.counters[key + "_per_plain"] = judged.ratio;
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
            "\nlongest stall per step, and the ratio to %s taken beside it in each round "
            "(medians over the rounds);\n'work': the GUI thread's own processor time within the longest stall, "
            "the rest waiting for a processor; 'settled': until the step's work was done\n",
            baseline_.c_str());
        std::printf("  %-58s %8s %8s %8s %8s %6s %11s %9s  %s\n", "step", "stall", "work", "worst", "baseline",
                    "ratio", "ratios", "settled", "verdict");
        const Step* highest = nullptr;
        bool allMet = true;
        std::string overBudget;
        for (const Step& step : steps_) {
            std::printf("  %-58s %5.1f ms %5.1f ms %5.1f ms %5.1f ms %6.2f %5.2f-%-5.2f %6.0f ms  %s\n",
                        step.name.c_str(), step.stall, step.work, step.worst, step.baseline, step.ratio, step.lowest,
                        step.highest, step.settledIn, step.settled ? (met(step) ? "met" : "missed") : "never settled");
            allMet = allMet && met(step);
            if (!highest || step.ratio > highest->ratio) highest = &step;
            if (step.stall > budgetMs_) overBudget += (overBudget.empty() ? "" : "; ") + step.name;
        }
        if (highest) {
            std::printf("highest median ratio: %.2f times %s (%.1f ms against %.1f ms, worst stall %.1f ms: %s)\n",
                        highest->ratio, baseline_.c_str(), highest->stall, highest->baseline, highest->worst,
                        highest->name.c_str());
        }
        std::printf("steps whose median stall is over the window's %.0f ms budget: %s\n", budgetMs_,
                    overBudget.empty() ? "none" : overBudget.c_str());
        std::printf("goal: every step's median ratio at most %.2f (%zu rounds each): %s; load now %.2f\n", goal_,
                    steps_.empty() ? std::size_t(0) : steps_.front().rounds,
                    steps_.empty() ? "not measured" : (allMet ? "met" : "missed"), load);
    }

private:
    struct Step {
        std::string name;
        double stall = 0;
        double work = 0;
        double worst = 0;
        double baseline = 0;
        double ratio = 0;
        double lowest = 0;
        double highest = 0;
        double settledIn = 0;
        bool settled = true;
        std::size_t rounds = 0;
    };
    bool met(const Step& step) const { return step.settled && step.rounds > 0 && step.ratio <= goal_; }

    double goal_;
    double budgetMs_;
    std::string baseline_;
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
