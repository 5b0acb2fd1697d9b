// The JSON editor: token colours, the bracket pair at the caret from either
// end, logical line numbers under scrolling, wrapping and CRLF, raw text.

#include "Widgets/JSONSyntax.h"
#include "Widgets/JSONTextEditor.h"
#include "Widgets/Tones.h"
#include "Widgets/Appearance.h"

#include <QScreen>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTextBlock>
#include <QTextCursor>
#include <QtTest>

using namespace tamrel::app::ui;

namespace {

using Pair = std::optional<std::pair<int, int>>;

// The spans of one kind, as the substrings they cover.
QStringList spansOf(const QString& line, JSONTokenKind kind) {
    QStringList parts;
    for (const auto& span : jsonTokenSpans(line)) {
        if (span.kind == kind) parts << line.mid(span.start, span.length);
    }
    return parts;
}

}  // namespace

class JSONTextEditorTests : public QObject {
    Q_OBJECT

private slots:
    void bracketPairs() {
        struct Case {
            const char* label;
            QString text;
            int caret;
            Pair expected;
        };
        const QString stringBrace = "{\"a\": \"}\" }";        // { at 0, } inside the literal at 7, } at 10
        const QString escapedQuote = "[\"a\\\"]\", 1]";       // [ at 0, ] inside the literal at 5, ] at 10
        const std::vector<Case> cases = {
            {"after the closing brace", stringBrace, 11, std::make_pair(0, 10)},
            {"before the opening brace", stringBrace, 0, std::make_pair(0, 10)},
            {"after the opening brace", stringBrace, 1, std::make_pair(0, 10)},
            {"a brace inside a literal has no pair (after it)", stringBrace, 8, std::nullopt},
            {"a brace inside a literal has no pair (before it)", stringBrace, 7, std::nullopt},
            {"after the outer closing bracket", escapedQuote, 11, std::make_pair(0, 10)},
            {"before the outer opening bracket", escapedQuote, 0, std::make_pair(0, 10)},
            {"a bracket after an escaped quote stays in the literal", escapedQuote, 6, std::nullopt},
            {"the bracket before the caret wins", "[1][2]", 3, std::make_pair(0, 2)},
            {"nested object: outer from its end", "{\"a\": {\"b\": 1}}", 15, std::make_pair(0, 14)},
            {"nested object: outer from its start", "{\"a\": {\"b\": 1}}", 1, std::make_pair(0, 14)},
            {"nested object: inner", "{\"a\": {\"b\": 1}}", 6, std::make_pair(6, 13)},
            {"only brackets of one kind count", "[(])", 0, std::make_pair(0, 2)},
            {"an unterminated literal after an opening bracket", "[ \"abc", 0, std::nullopt},
            {"an unmatched closing bracket", "1]", 2, std::nullopt},
            {"no bracket at the caret", "{\"a\": 1}", 3, std::nullopt},
            {"across lines", "{\r\n  \"a\": [1,\n 2]\r\n}", 0, std::make_pair(0, 19)},
        };
        for (const auto& c : cases) {
            QVERIFY2(matchingBracket(c.text, c.caret) == c.expected, c.label);
        }
    }

    void eitherEndGivesTheSamePair() {
        const QString text = "{\"k\": [\"x]\", {\"y\": \"{\"}, [1, [2]]], \"z\": \"}\"}";
        for (int caret = 0; caret <= text.size(); ++caret) {
            const auto pair = matchingBracket(text, caret);
            if (!pair) continue;
            QCOMPARE(matchingBracket(text, pair->first), pair);
            QCOMPARE(matchingBracket(text, pair->second + 1), pair);
        }
    }

    void tokenColours() {
        const QString member = "\"word\": \"a word 12 true\"";
        QCOMPARE(spansOf(member, JSONTokenKind::Key), QStringList{"\"word\""});
        QCOMPARE(spansOf(member, JSONTokenKind::Number), QStringList{"12"});
        QCOMPARE(spansOf(member, JSONTokenKind::Literal), QStringList{"true"});
        QVERIFY(spansOf(member, JSONTokenKind::String).contains("\"a word 12 true\""));

        // An empty key is a string, not a key; its number value is blue.
        const QString emptyKey = "\"\": 5";
        QVERIFY(spansOf(emptyKey, JSONTokenKind::Key).isEmpty());
        QCOMPARE(spansOf(emptyKey, JSONTokenKind::String), QStringList{"\"\""});
        QCOMPARE(spansOf(emptyKey, JSONTokenKind::Number), QStringList{"5"});

        QVERIFY(spansOf("abc123 x_1", JSONTokenKind::Number).isEmpty());
        QCOMPARE(spansOf("[-1.5e+10, null, false]", JSONTokenKind::Number), QStringList{"-1.5e+10"});
        QCOMPARE(spansOf("[-1.5e+10, null, false]", JSONTokenKind::Literal), (QStringList{"null", "false"}));
    }

    void tokenColoursFollowTheAppearance() {
        QWidget window;
        window.setPalette(tamrel::app::schemePalette(tamrel::app::ColorScheme::light));
        auto* editor = new JSONTextEditor(&window);
        editor->setPlainText("{\"n\": 12}");
        // The colour drawn over the number "12".
        const auto numberColour = [editor] {
            for (const auto& range : editor->document()->firstBlock().layout()->formats()) {
                if (range.start == 6 && range.length == 2) return range.format.foreground().color();
            }
            return QColor();
        };
        QCOMPARE(numberColour(), toneColor(Tone::Blue, window.palette()));
        for (const auto scheme : {tamrel::app::ColorScheme::dark, tamrel::app::ColorScheme::light}) {
            window.setPalette(tamrel::app::schemePalette(scheme));
            QCOMPARE(numberColour(), toneColor(Tone::Blue, window.palette()));
        }
        QVERIFY(toneColor(Tone::Blue, tamrel::app::schemePalette(tamrel::app::ColorScheme::dark)) !=
                toneColor(Tone::Blue, tamrel::app::schemePalette(tamrel::app::ColorScheme::light)));
    }

    void theEditorHighlightsThePairAtTheCaret() {
        JSONTextEditor editor;
        editor.setRawText("{\"a\": [1, 2]}");
        QTextCursor cursor = editor.textCursor();
        cursor.setPosition(12);  // just after "]"
        editor.setTextCursor(cursor);
        QCOMPARE(editor.highlightedBracketPair(), Pair(std::make_pair(6, 11)));
        QCOMPARE(editor.extraSelections().size(), 2);
        cursor.setPosition(3);
        editor.setTextCursor(cursor);
        QCOMPARE(editor.highlightedBracketPair(), Pair());
        QVERIFY(editor.extraSelections().isEmpty());
        // A selection searches from its start.
        cursor.setPosition(0);
        cursor.setPosition(4, QTextCursor::KeepAnchor);
        editor.setTextCursor(cursor);
        QCOMPARE(editor.highlightedBracketPair(), Pair(std::make_pair(0, 12)));
    }

    void lineNumbersFollowLogicalLines_data() {
        QTest::addColumn<QString>("separator");
        QTest::addColumn<bool>("wrap");
        QTest::newRow("LF") << QString("\n") << false;
        QTest::newRow("CRLF") << QString("\r\n") << false;
        QTest::newRow("CR") << QString("\r") << false;
        QTest::newRow("LF, long lines wrapped") << QString("\n") << true;
        QTest::newRow("CRLF, long lines wrapped") << QString("\r\n") << true;
    }

    void lineNumbersFollowLogicalLines() {
        QFETCH(QString, separator);
        QFETCH(bool, wrap);
        QStringList lines;
        for (int i = 1; i <= 100; ++i) {
            // With wrapping on, every third line is long enough to wrap.
            lines << QStringLiteral("\"line %1\": %2").arg(i).arg(wrap && i % 3 == 0 ? QString(300, 'x') : "1");
        }
        JSONTextEditor editor;
        editor.resize(400, 300);
        editor.setLineWrapMode(wrap ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
        editor.setRawText(lines.join(separator));
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        QCOMPARE(editor.document()->blockCount(), 100);

        // Scroll so that line 40 is the first line shown.
        const QTextBlock line40 = editor.document()->findBlockByNumber(39);
        QTextCursor cursor(line40);
        editor.setTextCursor(cursor);
        int guard = 0;
        while (editor.firstVisibleLineNumber() != 40 && guard++ < 2000) {
            const int direction = editor.firstVisibleLineNumber() < 40 ? 1 : -1;
            editor.verticalScrollBar()->setValue(editor.verticalScrollBar()->value() + direction);
        }
        QCOMPARE(editor.firstVisibleLineNumber(), 40);
        const auto labels = editor.visibleLineLabels();
        QVERIFY(!labels.empty());
        QCOMPARE(labels.front().first, 40);
        // One number per logical line, consecutive, whatever wraps.
        for (std::size_t i = 1; i < labels.size(); ++i) {
            QCOMPARE(labels[i].first, labels[i - 1].first + 1);
            QVERIFY(labels[i].second > labels[i - 1].second);
        }
    }

    // Views replace the text under a QSignalBlocker (so the change is not
    // taken for a keystroke); the ruler and the bracket pair still follow it.
    void textReplacedWithSignalsBlockedRedrawsTheRulerAndThePair() {
        QStringList longLines;
        for (int i = 1; i <= 12; ++i) longLines << QStringLiteral("  \"f%1\": %1,").arg(i);
        const QString longText = "{\n" + longLines.join('\n') + "\n  \"end\": 0\n}";
        const QString shortText = QStringLiteral("[\n  [1, 2]\n]");

        QWidget window;
        auto* editor = new JSONTextEditor(&window);
        editor->setGeometry(0, 0, 400, 360);
        editor->setRawText(longText);
        QTextCursor cursor = editor->textCursor();
        cursor.movePosition(QTextCursor::End);
        editor->setTextCursor(cursor);
        QCOMPARE(editor->highlightedBracketPair(), Pair(std::make_pair(0, int(longText.size()) - 1)));
        window.resize(400, 360);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto* ruler = editor->findChild<QWidget*>("json-line-numbers");
        QVERIFY(ruler != nullptr);
        // What the screen shows of the ruler, against the ruler drawn afresh.
        const auto rulerOnScreen = [&] {
            const QRect area(ruler->mapTo(&window, QPoint(0, 0)), ruler->size());
            return window.screen()->grabWindow(window.winId()).toImage().copy(area).convertToFormat(
                QImage::Format_RGB32);
        };
        const auto rulerDrawn = [&] { return ruler->grab().toImage().convertToFormat(QImage::Format_RGB32); };
        QTRY_VERIFY(rulerOnScreen() == rulerDrawn());
        QCOMPARE(editor->visibleLineLabels().size(), std::size_t(15));

        {
            const QSignalBlocker blocker(editor);
            editor->setRawText(shortText);
        }
        QCOMPARE(editor->visibleLineLabels().size(), std::size_t(3));
        QTRY_VERIFY(rulerOnScreen() == rulerDrawn());
        // The pair is the one at the new caret, as in an editor given the
        // text anew; never the old pair's offsets.
        JSONTextEditor fresh;
        fresh.setRawText(shortText);
        QTextCursor same = fresh.textCursor();
        same.setPosition(editor->textCursor().position());
        fresh.setTextCursor(same);
        QVERIFY(fresh.highlightedBracketPair().has_value());
        QTRY_COMPARE(editor->highlightedBracketPair(), fresh.highlightedBracketPair());
        QCOMPARE(editor->extraSelections().size(), fresh.extraSelections().size());
    }

    void rawTextKeepsNoBreakSpaces() {
        JSONTextEditor editor;
        const QString text = QStringLiteral("{\"a\": \"x\u00A0y\"}");
        editor.setRawText(text);
        QTextCursor cursor = editor.textCursor();
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(QStringLiteral("\n"));
        editor.setTextCursor(cursor);
        QCOMPARE(editor.rawText(), text + "\n");
    }

    void aLargeTextIsColouredAShareAtATime() {
        JSONTextEditor editor;
        editor.resize(600, 400);
        QString text = "[\n";
        for (int i = 0; i < 8000; ++i) text += QStringLiteral("  {\"id\": %1, \"name\": \"item %1\"},\n").arg(i);
        text += "  null\n]";
        QVERIFY(text.size() >= JSONTextEditor::progressiveColouringThreshold);
        const auto coloured = [&editor](int blockNumber) {
            return !editor.document()->findBlockByNumber(blockNumber).layout()->formats().isEmpty();
        };
        editor.setRawText(text);
        // Not all at once: the last lines wait for the event loop.
        QVERIFY(editor.isColouring());
        const int last = editor.document()->blockCount() - 2;
        QVERIFY(!coloured(last));
        QTRY_VERIFY(!editor.isColouring());
        QVERIFY(coloured(1));
        QVERIFY(coloured(last));
        // A keystroke afterwards is coloured at once, as before.
        QTextCursor cursor(editor.document()->findBlockByNumber(last));
        cursor.insertText("7, ");
        QVERIFY(!editor.isColouring());
        QVERIFY(coloured(last));
        // A small text is coloured at once.
        editor.setRawText("{\"n\": 12}");
        QVERIFY(!editor.isColouring());
        QVERIFY(coloured(0));
    }
};

QTEST_MAIN(JSONTextEditorTests)
#include "JSONTextEditorTests.moc"
