// Minified JSON (one long line) in the JSON editor against a plain
// QPlainTextEdit holding the same text: loading the text and one typed
// character, as ratios, and the longest time the GUI thread is held by
// loading, typing, finding, and showing a utility's result (the utilities
// panel minifying the text on its worker and showing the result).
//
// A text this long loads into the JSON editor in the background: the load
// is timed until the whole text is in the editor, and the character is typed
// into the loaded text (and found in it afterwards). The stall is measured as
// the longest gap between the ticks of a 1 ms timer on the GUI thread while
// the step and everything it queues (painting, deferred colouring, the find
// count, a background load) run, until the step has settled and for 300 ms
// after.
//
// Run with QT_QPA_PLATFORM=offscreen. Figures are reported as counters.

#include "BenchmarkRuns.h"
#include "DeveloperTools/DeveloperUtilitiesPanel.h"
#include "StoreFixture.h"
#include "Widgets/JSONTextEditor.h"
#include "WindowFixture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTextCursor>

#include <benchmark/benchmark.h>

#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

namespace {

using tamrel::app::ui::JSONTextEditor;
namespace benchmarks = tamrel::app::benchmarks;

// `bytes` of minified JSON on one line (ASCII, so as many characters).
QString minifiedJSON(int bytes) {
    QString text = "[";
    text.reserve(bytes + 128);
    for (int i = 0; text.size() < bytes - 64; ++i) {
        text += QStringLiteral("{\"id\":%1,\"name\":\"item %1\",\"tags\":[\"a\",\"b\"],\"ok\":true,\"n\":-1.5e3},").arg(i);
    }
    text += "null]";
    return text;
}

// The longest stall, in milliseconds, while `step` runs and the event loop
// turns until `settled` holds, and for 300 ms after.
double longestStall(const std::function<void()>& step, const std::function<bool()>& settled) {
    return benchmarks::longestStall(step, settled, 60'000, 300);
}

double millisecondsOf(const std::function<void()>& work) {
    QElapsedTimer clock;
    clock.start();
    work();
    return static_cast<double>(clock.nsecsElapsed()) / 1e6;
}

void typeCharacter(QWidget* editor) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_7, Qt::NoModifier, "7");
    QApplication::sendEvent(editor, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_7, Qt::NoModifier, "7");
    QApplication::sendEvent(editor, &release);
}

void placeCaretInTheMiddle(QPlainTextEdit& editor) {
    QTextCursor cursor(editor.document());
    cursor.setPosition(editor.document()->characterCount() / 2);
    editor.setTextCursor(cursor);
    editor.ensureCursorVisible();
    QApplication::processEvents();
}

// Whether `editor` holds the whole text it was given: the JSON editor loads
// a text this long in the background.
template <typename Editor>
bool holdsWholeText(const Editor& editor) {
    if constexpr (std::is_base_of_v<tamrel::app::ui::PlainTextEditor, Editor>) return !editor.isLoadingText();
    return true;
}

// Loads `text` into a shown editor and types one character in the middle,
// each step with the painting it causes; returns {load ms, type ms}, or
// nothing when the typed character did not reach the text.
template <typename Editor, typename Load>
std::optional<std::pair<double, double>> loadAndType(const QString& text, Load&& load) {
    Editor editor;
    editor.resize(900, 700);
    editor.show();
    QApplication::processEvents();
    const double loading = millisecondsOf([&] {
        load(editor, text);
        while (!holdsWholeText(editor)) QApplication::processEvents();
        editor.repaint();
        QApplication::processEvents();
    });
    placeCaretInTheMiddle(editor);
    const double typing = millisecondsOf([&] {
        typeCharacter(&editor);
        editor.repaint();
        QApplication::processEvents();
    });
    if (tamrel::app::ui::rawText(&editor).size() != text.size() + 1) return std::nullopt;
    return std::pair{loading, typing};
}

void BM_MinifiedLine(benchmark::State& state) {
    const int megabytes = static_cast<int>(state.range(0));
    const QString text = minifiedJSON(megabytes * 1'000'000);
    for (auto _ : state) {
        const auto plain =
            loadAndType<QPlainTextEdit>(text, [](QPlainTextEdit& editor, const QString& t) { editor.setPlainText(t); });
        const auto ours =
            loadAndType<JSONTextEditor>(text, [](JSONTextEditor& editor, const QString& t) { editor.setRawText(t); });
        if (!plain || !ours) {
            state.SkipWithError("the typed character did not reach the text");
            return;
        }
        const auto [plainLoad, plainType] = *plain;
        const auto [load, type] = *ours;
        state.counters["plain_load_ms"] = plainLoad;
        state.counters["plain_type_ms"] = plainType;
        state.counters["load_ms"] = load;
        state.counters["type_ms"] = type;
        state.counters["load_ratio"] = load / plainLoad;
        state.counters["type_ratio"] = type / plainType;

        // The longest stalls, each step in a fresh window as a user meets it.
        JSONTextEditor input;
        input.resize(900, 700);
        input.show();
        QApplication::processEvents();
        state.counters["stall_load_ms"] =
            longestStall([&] { input.setRawText(text); }, [&] { return !input.isLoadingText(); });
        placeCaretInTheMiddle(input);
        input.setFocus();
        state.counters["stall_type_ms"] =
            longestStall([&] { typeCharacter(&input); }, [&] { return input.rawText().size() == text.size() + 1; });
        state.counters["stall_find_ms"] = longestStall(
            [&] {
                input.showFindBar();
                input.setFindText("\"tags\"");
                // F3 in the field: count and select the next match.
                QKeyEvent f3(QEvent::KeyPress, Qt::Key_F3, Qt::NoModifier);
                QApplication::sendEvent(input.findField(), &f3);
            },
            [&] { return input.findCountText().contains(" of "); });
        state.counters["find_matches"] = input.findCountText().section(' ', -1).toDouble();

        // The utilities panel minifies the text and shows the result.
        tamrel::app::testing::StoreFixture stores;
        auto store = stores.demoStore();
        tamrel::app::DeveloperUtilitiesPanel panel(*store);
        panel.resize(1100, 800);
        panel.show();
        panel.findChild<JSONTextEditor*>("utility-input")->setRawText(text);
        panel.findChild<QPushButton*>("utility-output-minified")->click();
        QApplication::processEvents();
        bool finished = false;
        QObject::connect(&panel, &tamrel::app::DeveloperUtilitiesPanel::runFinished, [&] { finished = true; });
        const auto* result = panel.findChild<JSONTextEditor*>("utility-preview-text");
        state.counters["stall_result_ms"] =
            longestStall([&] { panel.runPreview(); }, [&] { return finished && !result->isLoadingText(); });
        if (panel.preview().size() < text.size() / 2 || result->rawText() != panel.preview()) {
            state.SkipWithError("the utility showed no result");
        }
    }
}
BENCHMARK(BM_MinifiedLine)->Arg(2)->Arg(8)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    tamrel::app::testing::prepareWindowTests();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
