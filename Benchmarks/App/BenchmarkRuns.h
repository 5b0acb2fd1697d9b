#pragma once
// What the application's benchmarks share in running: the arguments for
// repeated runs on a busy machine, timing how long the window stops
// answering, a plain editor's stall as a baseline, the median of a few
// figures, the load to print beside a figure, and a main for the stall
// benchmarks.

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

// The load average of the last minute, 0 when it cannot be read.
inline double loadAverage() {
    double load = 0;
    if (std::FILE* file = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(file, "%lf", &load) != 1) load = 0;
        std::fclose(file);
    }
    return load;
}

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
