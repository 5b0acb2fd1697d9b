#pragma once
// What the application's benchmarks share in running: the arguments for
// repeated runs on a busy machine, and timing how long the window stops
// answering.

#include <QElapsedTimer>
#include <QEventLoop>
#include <QObject>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>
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
// passed); returns, in milliseconds, the longest time the event loop was kept
// from a 1 ms timer running beside it, `act` included.
inline double longestStall(const std::function<void()>& act, const std::function<bool()>& settled,
                           int giveUpMs = 20'000) {
    QEventLoop loop;
    QTimer ticks;
    ticks.setInterval(1);
    QElapsedTimer clock;
    double longest = 0;
    qint64 last = 0;
    QObject::connect(&ticks, &QTimer::timeout, &loop, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, static_cast<double>(now - last) / 1e6);
        last = now;
        if (settled()) loop.quit();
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

}  // namespace tamrel::app::benchmarks
