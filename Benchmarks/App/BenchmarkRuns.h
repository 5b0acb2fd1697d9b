#pragma once
// What the application's benchmarks share in running: the arguments for
// repeated runs on a busy machine, timing how long the window stops
// answering (and how much of that the GUI thread worked or held it), a bare
// pass as a baseline, the median of a few figures, the load to print beside
// a figure, the verdicts of a stall goal taken in rounds of paired samples,
// a stall the measure's own test can put into a step, and a main for the
// stall benchmarks.

#include "../BenchmarkGoal.h"
#include "../StallVerdict.h"
#include "Store/AsyncBridge.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QObject>
#include <QStandardPaths>
#include <QString>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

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
// spent working (its processor time), the longest time the step held it
// (a gap less the thread's wait for a processor, see StallVerdict.h), and
// how long the step took to settle (work it hands to the event loop, such
// as a large text built in steps, ends there).
struct Stall {
    double longestMs = 0;
    double workMs = 0;
    double heldMs = 0;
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

// How long the calling thread has waited in the scheduler's queue for a
// processor, in milliseconds (the second figure of its schedstat); 0 where
// the kernel does not keep it, which makes a held stall the whole gap.
inline double threadWaitedMs() {
    thread_local const int file = ::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
    if (file < 0) return 0;
    char text[128];
    const ssize_t read = ::pread(file, text, sizeof text - 1, 0);
    if (read <= 0) return 0;
    text[read] = '\0';
    unsigned long long running = 0, waited = 0;
    if (std::sscanf(text, "%llu %llu", &running, &waited) != 2) return 0;
    return static_cast<double>(waited) / 1e6;
}

// The stall the measure's own test puts into a step (`--inject-stall-ms=N`
// on a stall benchmark's command line): N ms of the GUI thread's own work
// in the fifth round of every step, as a freeze of the program would take.
// None unless asked; the program itself has no such hook.
inline double& injectedStallMs() {
    static double milliseconds = 0;
    return milliseconds;
}
constexpr std::size_t kInjectedStallRound = 4;

// Takes `--inject-stall-ms=N` out of the arguments.
inline void takeInjectedStall(int& argc, char** argv) {
    static const std::string flag = "--inject-stall-ms=";
    int kept = 1;
    for (int index = 1; index < argc; ++index) {
        const std::string argument = argv[index];
        if (argument.rfind(flag, 0) == 0) {
            injectedStallMs() = std::stod(argument.substr(flag.size()));
        } else {
            argv[kept++] = argv[index];
        }
    }
    argc = kept;
    if (injectedStallMs() > 0) {
        std::printf("a stall of %.0f ms of work is put into round %zu of every step\n", injectedStallMs(),
                    kInjectedStallRound + 1);
    }
}

// `act` as the step of round `round` (0-based): in the round the measure's
// test picks, followed by the injected stall.
inline std::function<void()> stepOfRound(std::function<void()> act, std::size_t round) {
    if (injectedStallMs() <= 0 || round != kInjectedStallRound) return act;
    return [act = std::move(act)] {
        act();
        const double until = threadProcessorMs() + injectedStallMs();
        while (threadProcessorMs() < until) {
        }
    };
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
    GapTracker gaps;
    Stall stall;
    stall.settled = false;
    const auto tick = [&] {
        gaps.tick(static_cast<double>(clock.nsecsElapsed()) / 1e6, threadProcessorMs(), threadWaitedMs());
    };
    QObject::connect(&ticks, &QTimer::timeout, &loop, [&] {
        tick();
        if (stall.settled || !settled()) return;
        stall.settled = true;
        stall.settledMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
        QTimer::singleShot(afterSettledMs, &loop, &QEventLoop::quit);
    });
    QTimer giveUp;
    giveUp.setSingleShot(true);
    QObject::connect(&giveUp, &QTimer::timeout, &loop, [&] { loop.quit(); });
    giveUp.start(giveUpMs);
    clock.start();
    gaps.start(0, threadProcessorMs(), threadWaitedMs());
    act();
    tick();
    ticks.start();
    loop.exec();
    stall.longestMs = gaps.longestMs;
    stall.workMs = gaps.workMs;
    stall.heldMs = gaps.longestHeldMs;
    return stall;
}

// The longest stall alone, in milliseconds.
inline double longestStall(const std::function<void()>& act, const std::function<bool()>& settled,
                           int giveUpMs = 20'000, int afterSettledMs = 0) {
    return measureStall(act, settled, giveUpMs, afterSettledMs).longestMs;
}

// A baseline sample: the window's stall while one turn of the event loop
// does `work` (a bare pass over the step's own data, tens of milliseconds).
inline Stall bareWorkStall(const std::function<void()>& work) {
    return measureStall(work, [] { return true; });
}

// The median of `values`, 0 when there are none.
inline double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// One step of a stall benchmark, sampled in rounds: each round takes one
// stall of the step and right after it a baseline sample, so that a burst
// of load falls on both. The step is judged on its worst round
// (judgeRounds in StallVerdict.h): the held stall over the baseline's.
struct StallRounds {
    std::vector<Stall> stalls;
    std::vector<Stall> baselines;  // one a round; not settled: none measured

    // The round the next sample belongs to, 0-based.
    std::size_t round() const { return stalls.size(); }
    void add(const Stall& stall, const Stall& baseline) {
        stalls.push_back(stall);
        baselines.push_back(baseline);
    }
    bool settled() const {
        return std::all_of(stalls.begin(), stalls.end(), [](const Stall& stall) { return stall.settled; });
    }
    static std::vector<double> values(const std::vector<Stall>& samples, double Stall::*figure) {
        std::vector<double> result;
        for (const Stall& sample : samples) result.push_back(sample.settled ? sample.*figure : 0);
        return result;
    }
    RoundsVerdict verdict(double goal, std::size_t minimumRounds) const {
        return judgeRounds(values(stalls, &Stall::heldMs), values(baselines, &Stall::heldMs), goal, minimumRounds);
    }
    double of(double Stall::*figure) const { return median(values(stalls, figure)); }
    double worst(double Stall::*figure) const {
        const auto all = values(stalls, figure);
        return all.empty() ? 0 : *std::max_element(all.begin(), all.end());
    }
    double baseline() const { return median(values(baselines, &Stall::heldMs)); }
};

// A stall benchmark's goal: in every step, every round's held stall at most
// `goal` times its baseline's. Each step is judged as it ends; print() gives
// every step's figures and verdict, then the goal's, beside the load, and
// names the steps whose worst held stall is longer than the window's
// budget. `baseline` names what each round's baseline sample is.
class StallGoal {
public:
    StallGoal(double goal, double budgetMs, std::string baseline, std::size_t rounds = 9)
        : goal_(goal), budgetMs_(budgetMs), baseline_(std::move(baseline)), rounds_(rounds) {}

    // Judges `step` on its rounds and sets the counters `<key>_held_ms` (the
    // worst held stall), `<key>_ms` (the median stall as seen),
    // `<key>_worst_ms` (the worst as seen) and `<key>_worst_ratio`; returns,
    // for the benchmark's label, ": <step> over the goal" (or "never
    // settled") when the step misses it, and ": <step> over the <budget> ms
    // budget" when its worst held stall is longer than the window's budget.
    std::string judge(benchmark::State& state, const std::string& key, const std::string& step,
                      const StallRounds& rounds) {
        Step judged;
        judged.name = step;
        judged.verdict = rounds.verdict(goal_, rounds_);
        judged.held = rounds.worst(&Stall::heldMs);
        judged.stall = rounds.of(&Stall::longestMs);
        judged.work = rounds.of(&Stall::workMs);
        judged.worst = rounds.worst(&Stall::longestMs);
        judged.baseline = rounds.baseline();
        judged.settledIn = rounds.of(&Stall::settledMs);
        judged.settled = rounds.settled();
        steps_.push_back(judged);
        state.counters[key + "_held_ms"] = judged.held;
        state.counters[key + "_ms"] = judged.stall;
        state.counters[key + "_worst_ms"] = judged.worst;
        state.counters[key + "_worst_ratio"] = judged.verdict.worstRatio;
        std::string label;
        if (!judged.settled) {
            label += ": " + step + " never settled";
        } else if (!judged.verdict.met) {
            label += ": " + step + " over the goal";
        }
        const std::string budget = std::to_string(static_cast<int>(budgetMs_)) + " ms budget";
        if (judged.held > budgetMs_) label += ": " + step + " over the " + budget;
        return label;
    }

    // Whether every step judged met the goal.
    bool met() const {
        return !steps_.empty() &&
               std::all_of(steps_.begin(), steps_.end(), [](const Step& step) { return metBy(step); });
    }

    void print(double load) const {
        std::printf(
            "\nper step: 'held', the worst round's longest stall less the GUI thread's wait for a processor; "
            "'stall' and 'worst', the longest stall as seen (median and worst round); 'work', the GUI thread's "
            "processor time in it (median); 'baseline', %s (median, held); 'worst ratio', the worst round's held "
            "stall over its baseline (round); 'settled', until the step's work was done (median)\n",
            baseline_.c_str());
        std::printf("  %-58s %8s %8s %8s %8s %8s %12s %9s  %s\n", "step", "held", "stall", "worst", "work", "baseline",
                    "worst ratio", "settled", "verdict");
        const Step* highest = nullptr;
        std::string overBudget;
        for (const Step& step : steps_) {
            std::printf("  %-58s %5.1f ms %5.1f ms %5.1f ms %5.1f ms %5.1f ms %7.2f (%zu) %6.0f ms  %s\n",
                        step.name.c_str(), step.held, step.stall, step.worst, step.work, step.baseline,
                        step.verdict.worstRatio, step.verdict.worstRound + 1, step.settledIn,
                        !step.settled ? "never settled" : (metBy(step) ? "met" : "missed"));
            if (!highest || step.verdict.worstRatio > highest->verdict.worstRatio) highest = &step;
            if (step.held > budgetMs_) overBudget += (overBudget.empty() ? "" : "; ") + step.name;
        }
        if (highest) {
            std::printf(
                "highest worst-round ratio: %.2f times %s (held %.1f ms against a median %.1f ms; worst "
                "stall as seen %.1f ms: %s)\n",
                highest->verdict.worstRatio, baseline_.c_str(), highest->held, highest->baseline, highest->worst,
                highest->name.c_str());
        }
        std::printf("steps whose worst held stall is over the window's %.0f ms budget: %s\n", budgetMs_,
                    overBudget.empty() ? "none" : overBudget.c_str());
        std::printf(
            "goal: every round's held stall at most %.2f times its baseline's (%zu rounds a step): %s; "
            "load now %.2f\n",
            goal_, rounds_, steps_.empty() ? "not measured" : (met() ? "met" : "missed"), load);
    }

private:
    struct Step {
        std::string name;
        RoundsVerdict verdict;
        double held = 0;
        double stall = 0;
        double work = 0;
        double worst = 0;
        double baseline = 0;
        double settledIn = 0;
        bool settled = true;
    };
    static bool metBy(const Step& step) { return step.settled && step.verdict.met; }

    double goal_;
    double budgetMs_;
    std::string baseline_;
    std::size_t rounds_;
    std::vector<Step> steps_;
};

using tamrel::loadAverage;

// A stall benchmark's main: runs the benchmarks named on the command line in
// an offscreen application with the store's worker pool, then hands the load
// to `report`, which prints the figures while the application still runs
// and says whether the goal was met (the exit status: 0 met, 2 missed).
// `--inject-stall-ms=N` puts a stall into every step (takeInjectedStall).
inline int runStallBenchmarks(int& argc, char** argv, const std::function<bool(double load)>& report) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    QApplication application(argc, argv);
    WorkerPool::shared().attachToMainThread();
    takeInjectedStall(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const bool met = report(loadAverage());
    WorkerPool::shared().shutdown();
    return met ? 0 : 2;
}

}  // namespace tamrel::app::benchmarks
