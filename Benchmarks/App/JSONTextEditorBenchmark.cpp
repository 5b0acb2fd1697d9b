// Typing in a 2 MiB JSON text: one keystroke's recolouring in the editor
// against one regular-expression pass over the whole text (the string rule),
// which is what a whole-text recolouring costs four times over. And the
// caret put after the last closing brace of a pretty-printed object near
// Firestore's 1 MiB limit: the bracket search reaches back over the whole
// text to the first brace (its highlight is checked), against the same
// regular-expression pass over that text.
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

// One pass of the string rule over the whole text.
void stringRulePass(const QString& text) {
    static const QRegularExpression stringRule(QStringLiteral(R"("(?:\\.|[^"\\])*")"));
    int matches = 0;
    auto it = stringRule.globalMatch(text);
    while (it.hasNext()) {
        it.next();
        ++matches;
    }
    benchmark::DoNotOptimize(matches);
}

void BM_KeystrokeAgainstOneRegexPass(benchmark::State& state) {
    const QString text = bigJSON();
    tamrel::app::ui::JSONTextEditor editor;
    editor.resize(800, 600);
    editor.setRawText(text);
    editor.show();
    // A text this large loads in steps: the keys go to the loaded text.
    while (editor.isLoadingText()) QApplication::processEvents();
    QApplication::processEvents();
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
        passes += secondsOf([&] { stringRulePass(text); });
        ++rounds;
    }
    if (editor.rawText().size() != text.size() + rounds) state.SkipWithError("the keys did not reach the text");
    state.counters["keystroke_ms"] = keystrokes / rounds * 1e3;
    state.counters["regex_pass_ms"] = passes / rounds * 1e3;
    state.counters["keystroke_to_pass"] = keystrokes / passes;
}
BENCHMARK(BM_KeystrokeAgainstOneRegexPass)->Iterations(20)->Unit(benchmark::kMillisecond);

// About 1.1 MB of pretty-printed object, one member a line.
QString prettyObject() {
    QString text = "{\n";
    for (int i = 0; text.size() < 1'100'000; ++i) {
        text += QStringLiteral("  \"field%1\": {\"name\": \"item {%1}\", \"tags\": [\"a\", \"b\"]},\n").arg(i);
    }
    text += "  \"end\": null\n}";
    return text;
}

void BM_OuterBracketPairAgainstOneRegexPass(benchmark::State& state) {
    const QString text = prettyObject();
    tamrel::app::ui::JSONTextEditor editor;
    editor.resize(800, 600);
    editor.setRawText(text);
    editor.show();
    while (editor.isLoadingText()) QApplication::processEvents();
    QApplication::processEvents();
    const int end = editor.document()->characterCount() - 1;
    double searches = 0, passes = 0;
    int rounds = 0;
    bool found = true;
    for (auto _ : state) {
        // Away from any bracket (after "{\n"), so that no pair is highlighted
        // and the one checked below was found by the timed move.
        QTextCursor cursor(editor.document());
        cursor.setPosition(2);
        editor.setTextCursor(cursor);
        QApplication::processEvents();
        found = found && !editor.highlightedBracketPair();
        searches += secondsOf([&] {
            cursor.setPosition(end);
            editor.setTextCursor(cursor);
            QApplication::processEvents();
        });
        found = found && editor.highlightedBracketPair() == std::make_pair(0, int(text.size()) - 1);
        passes += secondsOf([&] { stringRulePass(text); });
        ++rounds;
    }
    if (!found) state.SkipWithError("the outer pair was not highlighted");
    state.counters["caret_to_pair_ms"] = searches / rounds * 1e3;
    state.counters["regex_pass_ms"] = passes / rounds * 1e3;
    state.counters["caret_to_pass"] = searches / passes;
}
BENCHMARK(BM_OuterBracketPairAgainstOneRegexPass)->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
