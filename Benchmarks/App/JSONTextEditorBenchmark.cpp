// Typing in a 2 MiB JSON text: one keystroke's recolouring in the editor
// against one regular-expression pass over the whole text (the string rule),
// which is what a whole-text recolouring costs four times over.
//
// Run with QT_QPA_PLATFORM=offscreen. The ratio is reported as a counter.

#include "Widgets/JSONTextEditor.h"

#include <QApplication>
#include <QRegularExpression>
#include <QTextCursor>

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

QString bigJSON() {
    QString text = "[\n";
    int i = 0;
    while (text.size() < 1 << 20) {  // 1 Mi UTF-16 units = 2 MiB
        text += QStringLiteral("  {\"id\": %1, \"name\": \"item %1\", \"tags\": [\"a\", \"b\"], \"ok\": true},\n").arg(i++);
    }
    text += "  null\n]";
    return text;
}

double secondsOf(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_KeystrokeAgainstOneRegexPass(benchmark::State& state) {
    const QString text = bigJSON();
    tamrel::app::ui::JSONTextEditor editor;
    editor.resize(800, 600);
    editor.setRawText(text);
    editor.show();
    QApplication::processEvents();
    const QRegularExpression stringRule(QStringLiteral(R"("(?:\\.|[^"\\])*")"));
    QTextCursor cursor(editor.document());
    cursor.setPosition(text.size() / 2);
    double keystrokes = 0, passes = 0;
    int rounds = 0;
    for (auto _ : state) {
        keystrokes += secondsOf([&] {
            cursor.insertText("7");
            editor.setTextCursor(cursor);
            QApplication::processEvents();
        });
        passes += secondsOf([&] {
            int matches = 0;
            auto it = stringRule.globalMatch(text);
            while (it.hasNext()) {
                it.next();
                ++matches;
            }
            benchmark::DoNotOptimize(matches);
        });
        ++rounds;
    }
    state.counters["keystroke_ms"] = keystrokes / rounds * 1e3;
    state.counters["regex_pass_ms"] = passes / rounds * 1e3;
    state.counters["keystroke_to_pass"] = keystrokes / passes;
}
BENCHMARK(BM_KeystrokeAgainstOneRegexPass)->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
