// The JSON editor: token colours over literals that span lines, the bracket
// pair at the caret from either end across the whole text, each line's
// number beside its first row under scrolling, wrapping, cuts and CRLF, raw
// text, the caret after an outside change, the find bar and its keys,
// replacing, the keys that leave the editor, stacked marks kept in their
// row, very long lines shown in pieces, and very large texts loaded step by
// step, with what is typed meanwhile.

#include "Widgets/JSONSyntax.h"
#include "Widgets/JSONTextEditor.h"
#include "Widgets/Tones.h"
#include "Widgets/Appearance.h"

#include <QAction>
#include <QClipboard>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QScreen>
#include <QScrollBar>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QSignalBlocker>
#include <QTextBlock>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>
#include <QTextCursor>
#include <QtTest>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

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

// The editor with the geometry of its blocks in reach.
class ProbeEditor : public JSONTextEditor {
public:
    using JSONTextEditor::blockBoundingGeometry;
    using JSONTextEditor::contentOffset;
    using JSONTextEditor::firstVisibleBlock;
};

// A window with a field before and after the editor, shown and active.
struct EditorWindow {
    QWidget window;
    QLineEdit* before = new QLineEdit(&window);
    JSONTextEditor* editor = new JSONTextEditor(&window);
    QLineEdit* after = new QLineEdit(&window);

    EditorWindow() {
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(before);
        layout->addWidget(editor);
        layout->addWidget(after);
        window.resize(600, 400);
        window.show();
        window.activateWindow();
    }
    bool ready() { return QTest::qWaitForWindowActive(&window); }
    void select(int start, int end) {
        QTextCursor cursor = editor->textCursor();
        cursor.setPosition(start);
        cursor.setPosition(end, QTextCursor::KeepAnchor);
        editor->setTextCursor(cursor);
    }
    QString selected() const {
        const QTextCursor cursor = editor->textCursor();
        return editor->rawSlice(editor->rawText(), cursor.selectionStart(), cursor.selectionEnd());
    }
    int selectionStart() const { return editor->rawPosition(editor->textCursor().selectionStart()); }
};

// One minified line of about `length` units.
QString minifiedLine(int length) {
    QString text = "[";
    for (int i = 0; text.size() < length; ++i) text += QStringLiteral("{\"id\":%1,\"s\":\"a,{b\"},").arg(i);
    return text + "0]";
}

// A JSON object of `lines` lines, each one field.
QString manyLines(int lines, const QString& prefix = QStringLiteral("f")) {
    QString text = "{\n";
    for (int i = 0; i + 3 < lines; ++i) text += QStringLiteral("  \"%1%2\": %2,\n").arg(prefix).arg(i);
    return text + "  \"end\": true\n}";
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
            // A literal runs to its closing quote across line breaks.
            {"a brace in a literal over a line break (from the start)", "{\"a\": \"x\n}\"\n}", 0,
             std::make_pair(0, 12)},
            {"a brace in a literal over a line break (from the end)", "{\"a\": \"x\n}\"\n}", 13,
             std::make_pair(0, 12)},
            {"a brace in a literal over a line break has no pair", "{\"a\": \"x\n}\"\n}", 10, std::nullopt},
            {"a literal that never closes, over a line break", "{\"a\": \"x\n}\n}", 0, std::nullopt},
            {"a closing bracket inside a literal that never closes", "[\"a\n]", 5, std::nullopt},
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

        // A literal runs over a line break to its closing quote, and a key
        // may end on the next line; a literal the text ends inside is no
        // string.
        const QString multiline = "{\"one\ntwo\": \"x\n{y\", \"z\"\n: 1, \"open";
        QCOMPARE(spansOf(multiline, JSONTokenKind::String),
                 (QStringList{"\"one\ntwo\"", "\"x\n{y\"", "\"z\""}));
        QCOMPARE(spansOf(multiline, JSONTokenKind::Key), (QStringList{"\"one\ntwo\"", "\"z\""}));
        // An escaped quote keeps the literal open; keys take the quotes as
        // they come.
        QCOMPARE(spansOf("\"a\\\"b\": 1", JSONTokenKind::String), QStringList{"\"a\\\"b\""});
        QCOMPARE(spansOf("\"a\\\"b\": 1", JSONTokenKind::Key), QStringList{"\"b\""});

        QVERIFY(spansOf("abc123 x_1", JSONTokenKind::Number).isEmpty());
        QCOMPARE(spansOf("[-1.5e+10, null, false]", JSONTokenKind::Number), QStringList{"-1.5e+10"});
        QCOMPARE(spansOf("[-1.5e+10, null, false]", JSONTokenKind::Literal), (QStringList{"null", "false"}));
    }

    // The one scan of a text finds what the string and key rules, applied
    // as regular expressions to the whole text, find (texts without a
    // backslash before a line break, which "." does not match), and marks
    // as inside a literal what a unit-by-unit tracker does.
    void theScanAgreesWithTheRulesOverTheWholeText() {
        const QRegularExpression stringRule(QStringLiteral("\"(?:\\\\.|[^\"\\\\])*\""));
        const QRegularExpression keyRule(QStringLiteral("\"[^\"]+\"(?=\\s*:)"));
        const auto ranges = [](const QRegularExpression& rule, const QString& text) {
            std::vector<std::pair<int, int>> found;
            auto it = rule.globalMatch(text);
            while (it.hasNext()) {
                const auto match = it.next();
                found.emplace_back(int(match.capturedStart()), int(match.capturedEnd()));
            }
            return found;
        };
        const QString alphabet = QStringLiteral("\"\\a :\n{");
        std::mt19937 random(20260101);
        for (int round = 0; round < 3000; ++round) {
            QString text;
            const int length = int(random() % 24);
            for (int i = 0; i < length; ++i) text += alphabet[int(random() % alphabet.size())];
            text.replace(QStringLiteral("\\\n"), QStringLiteral("\\a"));
            const JSONTextScan scan = scanJSONText(text);
            QVERIFY2(scan.literals == ranges(stringRule, text), qPrintable(text));
            QVERIFY2(scan.keys == ranges(keyRule, text), qPrintable(text));
            JSONLiteralTracker tracker;
            for (int i = 0; i < text.size(); ++i) {
                const bool inside = !tracker.outside(text[i]);
                QVERIFY2(scan.insideLiteral(i) == inside, qPrintable(QStringLiteral("%1 at %2").arg(text).arg(i)));
            }
        }
    }

    void tokenColoursFollowTheAppearance() {
        QWidget window;
        window.setPalette(tamrel::app::schemePalette(tamrel::app::ColorScheme::light));
        auto* editor = new JSONTextEditor(&window);
        editor->setPlainText("{\"n\": 12}");
        window.resize(300, 200);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The colour drawn over the number "12".
        const auto numberColour = [editor] {
            editor->viewport()->repaint();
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

    // A table of texts (wrapped lines, long lines cut into pieces, CR LF,
    // lone CR) at several scroll positions: the number beside a row is its
    // line's in the text, and stands beside the line's first row only.
    void lineNumbersStandBesideTheFirstRowOfTheirLine_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("wrap");
        const auto lines = [](const QString& separator, bool longLines, bool cutLines) {
            QStringList result;
            for (int i = 1; i <= 100; ++i) {
                QString value = "1";
                if (longLines && i % 3 == 0) value = QString(300, 'x');
                if (cutLines && i % 40 == 7) value = minifiedLine(20'000);
                result << QStringLiteral("\"line %1\": %2").arg(i).arg(value);
            }
            return result.join(separator);
        };
        QTest::newRow("LF") << lines("\n", false, false) << false;
        QTest::newRow("CR") << lines("\r", false, false) << false;
        QTest::newRow("LF, long lines wrapped") << lines("\n", true, false) << true;
        QTest::newRow("CRLF, long lines wrapped") << lines("\r\n", true, false) << true;
        QTest::newRow("CRLF, lines cut into pieces") << lines("\r\n", false, true) << false;
        QTest::newRow("LF, lines cut into pieces and wrapped") << lines("\n", true, true) << true;
    }

    void lineNumbersStandBesideTheFirstRowOfTheirLine() {
        QFETCH(QString, text);
        QFETCH(bool, wrap);
        ProbeEditor editor;
        editor.resize(400, 300);
        editor.setLineWrapMode(wrap ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
        editor.setRawText(text);
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        QVERIFY(!editor.isLoadingText());
        QCOMPARE(editor.rawText(), text);
        // Where each line of the text begins.
        std::vector<int> lineStarts{0};
        for (int i = 0; i < text.size(); ++i) {
            if (!isLineBreak(text[i])) continue;
            if (text[i] == QChar('\r') && i + 1 < text.size() && text[i + 1] == QChar('\n')) ++i;
            lineStarts.push_back(i + 1);
        }
        QCOMPARE(int(lineStarts.size()), 100);
        QScrollBar* scroll = editor.verticalScrollBar();
        QVERIFY(scroll->maximum() > 20);
        int labelled = 0;
        for (const double at : {0.0, 0.13, 0.5, 0.77, 1.0}) {
            scroll->setValue(static_cast<int>(scroll->maximum() * at));
            // The first row of every line whose first row is shown, with its
            // line's number, from the text.
            std::vector<std::pair<int, int>> expected;
            for (QTextBlock block = editor.firstVisibleBlock(); block.isValid(); block = block.next()) {
                const QRectF box = editor.blockBoundingGeometry(block).translated(editor.contentOffset());
                if (box.top() > editor.viewport()->height()) break;
                const int start = editor.rawPosition(block.position());
                const auto line = std::upper_bound(lineStarts.begin(), lineStarts.end(), start);
                if (*std::prev(line) != start) continue;  // a piece after a cut
                const QTextLine row = block.layout()->lineAt(0);
                const qreal top = box.top() + block.layout()->position().y() + row.y();
                if (top + row.height() <= 0) continue;
                expected.emplace_back(int(line - lineStarts.begin()), static_cast<int>(std::floor(top)));
            }
            // (None where the rows shown are all pieces of one long line.)
            labelled += int(expected.size());
            const auto labels = editor.visibleLineLabels();
            QCOMPARE(labels, expected);
            QCOMPARE(editor.firstVisibleLineNumber(),
                     int(std::upper_bound(lineStarts.begin(), lineStarts.end(),
                                          editor.rawPosition(editor.firstVisibleBlock().position())) -
                         lineStarts.begin()));
        }
        QVERIFY(labelled > 10);
        // Scrolled into a wrapped line: its first row is hidden, so
        // its number is too, and the next line's row carries the next line's.
        if (wrap) {
            const QTextBlock line42 = editor.document()->findBlock(editor.documentPosition(lineStarts[41]));
            int guard = 0;
            while (editor.firstVisibleBlock() != line42 && guard++ < 4000) {
                scroll->setValue(scroll->value() +
                                 (editor.firstVisibleBlock().blockNumber() < line42.blockNumber() ? 1 : -1));
            }
            QVERIFY2(editor.firstVisibleBlock() == line42,
                     qPrintable(QString("block %1, not %2, at %3 of %4")
                                    .arg(editor.firstVisibleBlock().blockNumber())
                                    .arg(line42.blockNumber())
                                    .arg(scroll->value())
                                    .arg(scroll->maximum())));
            QVERIFY(line42.layout()->lineCount() > 1);
            // Its first row at the top.
            while (editor.firstVisibleBlock() == line42 && guard++ < 4000) scroll->setValue(scroll->value() - 1);
            scroll->setValue(scroll->value() + 1);
            QVERIFY(editor.firstVisibleBlock() == line42);
            QCOMPARE(editor.visibleLineLabels().front().first, 42);
            // Two rows further (one row further, the margin above the text
            // still shows a sliver of the first).
            scroll->setValue(scroll->value() + 2);
            QVERIFY(editor.firstVisibleBlock() == line42);
            QCOMPARE(editor.firstVisibleLineNumber(), 42);
            const auto labels = editor.visibleLineLabels();
            QVERIFY(!labels.empty());
            QCOMPARE(labels.front().first, 43);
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

    // Qt's document makes a block break of CR, CR LF, U+2029, U+FDD0 and
    // U+FDD1; the editor gives each back as it was set, pasted or copied.
    // Return typed anywhere is a line feed; removing a break removes all it
    // stands for, and undo brings it back.
    void everyLineBreakReadsBackAsGiven_data() {
        QTest::addColumn<QString>("lineBreak");
        QTest::newRow("CR") << QString("\r");
        QTest::newRow("CR LF") << QString("\r\n");
        QTest::newRow("U+2029") << QString(QChar(0x2029));
        QTest::newRow("U+FDD0") << QString(QChar(0xFDD0));
        QTest::newRow("U+FDD1") << QString(QChar(0xFDD1));
        QTest::newRow("U+2028 (kept by the document itself)") << QString(QChar(0x2028));
    }
    void everyLineBreakReadsBackAsGiven() {
        QFETCH(QString, lineBreak);
        EditorWindow w;
        QVERIFY(w.ready());
        const QString text = "{\"note\": \"first" + lineBreak + "second\"," + lineBreak + lineBreak + "\"n\": 1}\n";
        w.editor->setRawText(text);
        QCOMPARE(w.editor->rawText(), text);
        // Every position maps to the text and back.
        for (int position = 0; position < w.editor->document()->characterCount(); ++position) {
            QCOMPARE(w.editor->documentPosition(w.editor->rawPosition(position)), position);
        }
        // Finding after the breaks selects the match itself.
        w.editor->setFindText("\"n\"");
        QVERIFY(w.editor->findNext());
        QCOMPARE(w.selected(), QString("\"n\""));
        QCOMPARE(w.selectionStart(), int(text.indexOf("\"n\"")));

        // Copying the whole text and pasting it in the middle of another.
        w.editor->selectAll();
        w.editor->copy();
        QCOMPARE(QGuiApplication::clipboard()->text(), text);
        w.editor->setRawText("[]");
        w.select(1, 1);
        w.editor->setFocus();
        QTRY_VERIFY(w.editor->hasFocus());
        w.editor->paste();
        QCOMPARE(w.editor->rawText(), "[" + text + "]");

        // Return typed on the empty line between two such breaks is a line feed.
        const int emptyLine = 1 + int(text.indexOf(lineBreak + lineBreak)) + int(lineBreak.size());
        QTextCursor cursor = w.editor->textCursor();
        cursor.setPosition(w.editor->documentPosition(emptyLine));
        w.editor->setTextCursor(cursor);
        QTest::keyClick(w.editor, Qt::Key_Return);
        QTest::keyClicks(w.editor, "x");
        QTest::keyClick(w.editor, Qt::Key_Return);
        QString expected = "[" + text + "]";
        expected.insert(emptyLine, "\nx\n");
        QCOMPARE(w.editor->rawText(), expected);
        for (int i = 0; i < 6 && w.editor->rawText() != "[" + text + "]"; ++i) w.editor->undo();
        QCOMPARE(w.editor->rawText(), "[" + text + "]");

        // Backspace after a break removes all it stands for; undo brings it back.
        const int afterFirst = 1 + int(text.indexOf("second"));
        cursor.setPosition(w.editor->documentPosition(afterFirst));
        w.editor->setTextCursor(cursor);
        QTest::keyClick(w.editor, Qt::Key_Backspace);
        QCOMPARE(w.editor->rawText(),
                 QString("[" + text + "]").remove(afterFirst - lineBreak.size(), lineBreak.size()));
        w.editor->undo();
        QCOMPARE(w.editor->rawText(), "[" + text + "]");
        // Removing the line after a break with the break that ends it, from
        // the line's start, keeps the break before it.
        const int removed = 8 + int(lineBreak.size());
        w.select(w.editor->documentPosition(afterFirst), w.editor->documentPosition(afterFirst + removed));
        QVERIFY(w.editor->textCursor().hasSelection());
        QTest::keyClick(w.editor, Qt::Key_Delete);
        QCOMPARE(w.editor->rawText(), QString("[" + text + "]").remove(afterFirst, removed));

        // A text large enough to load in steps arrives as it was given.
        QString large = manyLines(8'000);
        large.insert(large.size() / 2, "\"a" + lineBreak + "b\": 0," + lineBreak);
        QSignalSpy loaded(w.editor, &PlainTextEditor::textLoaded);
        w.editor->setRawText(large);
        QCOMPARE(w.editor->rawText(), large);
        QVERIFY(loaded.wait(10'000));
        QCOMPARE(w.editor->rawText(), large);
        w.editor->setFindText("\"end\"");
        QVERIFY(w.editor->findNext());
        QCOMPARE(w.selectionStart(), int(large.indexOf("\"end\"")));
    }

    // Typed text reads back as typed, as pasted text does: U+2029, U+FDD0
    // and U+FDD1 from a key or from an input method's commit (where Qt's own
    // insertion makes a line feed of the first and leaves out the others),
    // also over text being composed; typing goes on after them, and undo
    // takes them back.
    void typedCharactersReadBackAsTyped_data() {
        QTest::addColumn<QString>("character");
        QTest::addColumn<QString>("way");
        const std::pair<const char*, char16_t> characters[] = {
            {"U+2029", 0x2029}, {"U+FDD0", 0xFDD0}, {"U+FDD1", 0xFDD1}};
        for (const auto& [name, unit] : characters) {
            for (const char* way : {"key", "input method", "input method over a composition"}) {
                QTest::newRow(qPrintable(QString("%1, %2").arg(name, way))) << QString(QChar(unit)) << QString(way);
            }
        }
    }
    void typedCharactersReadBackAsTyped() {
        QFETCH(QString, character);
        QFETCH(QString, way);
        EditorWindow w;
        QVERIFY(w.ready());
        const QString original = "{\"k\": \"xy\"}";
        w.editor->setRawText(original);
        w.select(8, 8);
        w.editor->setFocus();
        QTRY_VERIFY(w.editor->hasFocus());
        if (way == "key") {
            QTest::sendKeyEvent(QTest::Click, w.editor, Qt::Key_unknown, character, Qt::NoModifier);
        } else {
            if (way.endsWith("composition")) {
                QInputMethodEvent composing("z", {});
                QApplication::sendEvent(w.editor, &composing);
                QCOMPARE(w.editor->textCursor().block().layout()->preeditAreaText(), QString("z"));
            }
            QInputMethodEvent commit;
            commit.setCommitString(character);
            QApplication::sendEvent(w.editor, &commit);
            QCOMPARE(w.editor->textCursor().block().layout()->preeditAreaText(), QString());
        }
        QCOMPARE(w.editor->rawText(), "{\"k\": \"x" + character + "y\"}");
        QCOMPARE(w.selectionStart(), 9);
        QTest::keyClicks(w.editor, "!");
        QCOMPARE(w.editor->rawText(), "{\"k\": \"x" + character + "!y\"}");
        w.editor->selectAll();
        w.editor->copy();
        QCOMPARE(QGuiApplication::clipboard()->text(), w.editor->rawText());
        for (int i = 0; i < 4 && w.editor->rawText() != original; ++i) w.editor->undo();
        QCOMPARE(w.editor->rawText(), original);
    }

    // --- Finding ------------------------------------------------------------------------

    void matchesAndCountTexts() {
        const QString text = QStringLiteral("Key key KEY k\u00A0ey keykey");
        QCOMPARE(literalMatches(text, QStringLiteral("key"), Qt::CaseInsensitive), (std::vector<int>{0, 4, 8, 17, 20}));
        QCOMPARE(literalMatches(text, QStringLiteral("key"), Qt::CaseSensitive), (std::vector<int>{4, 17, 20}));
        // Literal: no pattern characters; the text as typed, U+00A0 kept.
        QCOMPARE(literalMatches(QStringLiteral("a.b a*b"), QStringLiteral("a*b"), Qt::CaseInsensitive),
                 (std::vector<int>{4}));
        QCOMPARE(literalMatches(text, QStringLiteral("k\u00A0e"), Qt::CaseInsensitive), (std::vector<int>{12}));
        QVERIFY(literalMatches(text, QStringLiteral("k e"), Qt::CaseInsensitive).empty());
        QVERIFY(literalMatches(text, QString(), Qt::CaseInsensitive).empty());
        // Matches do not overlap.
        QCOMPARE(literalMatches(QStringLiteral("aaaa"), QStringLiteral("aa"), Qt::CaseSensitive),
                 (std::vector<int>{0, 2}));

        struct Case {
            bool hasNeedle;
            int current, total;
            const char* expected;
        };
        for (const auto& c : std::vector<Case>{{true, 2, 12, "3 of 12"},
                                               {true, 0, 1, "1 of 1"},
                                               {true, -1, 12, "12 matches"},
                                               {true, -1, 1, "1 match"},
                                               {true, -1, 0, "No matches"},
                                               {false, -1, 0, ""}}) {
            QCOMPARE(findCountText(c.hasNeedle, c.current, c.total), QString(c.expected));
        }
    }

    void theFindBarsKeysAndCounts() {
        EditorWindow w;
        QVERIFY(w.ready());
        const QString text = QStringLiteral("{\"a\": \"Key\", \"b\": \"key\",\n \"c\": \"KEY\", \"d\": \"x\u00A0y\"}");
        w.editor->setRawText(text);
        const int first = text.indexOf("Key"), second = text.indexOf("key"), third = text.indexOf("KEY");
        w.editor->setFocus();
        QVERIFY(!w.editor->isFindBarVisible());

        // Ctrl+F takes the selection as the text to find.
        w.select(first, first + 3);
        QTest::keyClick(w.editor, Qt::Key_F, Qt::ControlModifier);
        QVERIFY(w.editor->isFindBarVisible());
        auto* field = w.editor->findField();
        QCOMPARE(field->text(), QString("Key"));
        QTRY_VERIFY(field->hasFocus());
        QCOMPARE(w.editor->findCountText(), QString("1 of 3"));
        QCOMPARE(w.editor->findChild<QLabel*>("json-find-count")->text(), QString("1 of 3"));

        // Return and F3 go forward, Shift with either goes back; both wrap.
        struct Step {
            Qt::Key key;
            Qt::KeyboardModifiers modifiers;
            int start;
            const char* count;
        };
        const std::vector<Step> steps = {
            {Qt::Key_Return, Qt::NoModifier, second, "2 of 3"}, {Qt::Key_Return, Qt::NoModifier, third, "3 of 3"},
            {Qt::Key_Return, Qt::NoModifier, first, "1 of 3"},  {Qt::Key_Return, Qt::ShiftModifier, third, "3 of 3"},
            {Qt::Key_F3, Qt::NoModifier, first, "1 of 3"},      {Qt::Key_F3, Qt::ShiftModifier, third, "3 of 3"},
            {Qt::Key_Enter, Qt::ShiftModifier, second, "2 of 3"},
        };
        for (const auto& step : steps) {
            QTest::keyClick(field, step.key, step.modifiers);
            QCOMPARE(w.selectionStart(), step.start);
            QCOMPARE(w.editor->findCountText(), QString(step.count));
        }
        // F3 works from the text as well.
        w.editor->setFocus();
        QTest::keyClick(w.editor, Qt::Key_F3);
        QCOMPARE(w.selectionStart(), third);
        QCOMPARE(w.editor->findCountText(), QString("3 of 3"));

        // Typing in the field searches as it goes; case counts only when asked.
        field->setFocus();
        field->clear();
        QTest::keyClicks(field, "x\u00A0y");
        QCOMPARE(w.editor->findCountText(), QString("1 of 1"));
        QCOMPARE(w.selected(), QStringLiteral("x\u00A0y"));
        field->clear();
        QTest::keyClicks(field, "x y");
        QCOMPARE(w.editor->findCountText(), QString("No matches"));
        field->clear();
        QTest::keyClicks(field, "key");
        QCOMPARE(w.editor->findCountText(), QString("1 of 3"));
        QCOMPARE(w.selectionStart(), first);
        w.editor->findChild<QPushButton*>("json-find-match-case")->click();
        QCOMPARE(w.editor->findCountText(), QString("1 match"));
        QTest::keyClick(field, Qt::Key_F3);
        QCOMPARE(w.editor->findCountText(), QString("1 of 1"));
        QCOMPARE(w.selectionStart(), second);

        // Escape closes the bar and gives the focus back to the text.
        field->setFocus();
        QTest::keyClick(field, Qt::Key_Escape);
        QVERIFY(!w.editor->isFindBarVisible());
        QTRY_VERIFY(w.editor->hasFocus());
    }

    // The window's own Ctrl+F (the table's filter) and the editor's find bar
    // live side by side: the editor's acts only while it has the focus.
    // A wide editor's find bar shows the count beside the field to find; a
    // narrow one's on a row of its own below the fields, so that the fields
    // keep room for a few words. Either way every part is whole.
    void theFindBarsCountGoesBelowTheFieldsWhenNarrow() {
        struct Case {
            int width;
            bool editable;
            bool countBelow;
        };
        for (const Case& c :
             {Case{700, true, false}, Case{280, true, true}, Case{700, false, false}, Case{280, false, true}}) {
            JSONTextEditor editor;
            editor.setReadOnly(!c.editable);
            editor.setRawText(manyLines(10));
            editor.resize(c.width, 300);
            editor.show();
            QVERIFY(QTest::qWaitForWindowExposed(&editor));
            editor.showFindBar();
            editor.setFindText("\"f");
            QTest::qWait(20);
            const QString label = QString("%1 px, %2").arg(c.width).arg(c.editable ? "editable" : "read-only");
            auto* bar = editor.findChild<QWidget*>("json-find-bar");
            auto* count = editor.findChild<QLabel*>("json-find-count");
            QCOMPARE(count->text(), QString("7 matches"));
            QVERIFY2((count->y() > editor.findField()->y() + editor.findField()->height() / 2) == c.countBelow,
                     qPrintable(label));
            QVERIFY2(editor.findField()->width() >= (c.countBelow ? 60 : 120), qPrintable(label));
            for (QWidget* part : bar->findChildren<QWidget*>()) {
                if (!part->isVisible() || part->objectName().isEmpty()) continue;
                QVERIFY2(bar->rect().contains(QRect(part->mapTo(bar, QPoint(0, 0)), part->size())),
                         qPrintable(label + ", " + part->objectName()));
            }
            QCOMPARE(editor.replaceField()->isVisible(), c.editable);
        }
    }

    void ctrlFFindsOnlyInTheFocusedEditor() {
        EditorWindow w;
        QVERIFY(w.ready());
        int windowFinds = 0;
        auto* action = new QAction(&w.window);
        action->setShortcut(QKeySequence::Find);
        action->setShortcutContext(Qt::WindowShortcut);
        w.window.addAction(action);
        QObject::connect(action, &QAction::triggered, [&] { ++windowFinds; });
        w.editor->setRawText("{\"a\": 1}");

        w.before->setFocus();
        QTRY_VERIFY(w.before->hasFocus());
        QTest::keyClick(w.before, Qt::Key_F, Qt::ControlModifier);
        QCOMPARE(windowFinds, 1);
        QVERIFY(!w.editor->isFindBarVisible());

        w.editor->setFocus();
        QTRY_VERIFY(w.editor->hasFocus());
        QTest::keyClick(w.editor, Qt::Key_F, Qt::ControlModifier);
        QVERIFY(w.editor->isFindBarVisible());
        QTest::keyClick(w.editor->findField(), Qt::Key_F, Qt::ControlModifier);
        QCOMPARE(windowFinds, 1);
    }

    // Return in the find field never reaches a dialog's buttons.
    void returnInTheFindFieldStaysThere() {
        QDialog dialog;
        auto* layout = new QVBoxLayout(&dialog);
        auto* editor = new JSONTextEditor(&dialog);
        auto* ok = new QPushButton("OK", &dialog);
        ok->setDefault(true);
        layout->addWidget(editor);
        layout->addWidget(ok);
        int clicks = 0;
        QObject::connect(ok, &QPushButton::clicked, [&] { ++clicks; });
        dialog.show();
        dialog.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        editor->setRawText("[1, 2, 1]");
        editor->setFocus();
        QTest::keyClick(editor, Qt::Key_F, Qt::ControlModifier);
        QTest::keyClicks(editor->findField(), "1");
        QTest::keyClick(editor->findField(), Qt::Key_Return);
        QTest::keyClick(editor->findField(), Qt::Key_Escape);
        QCOMPARE(clicks, 0);
        QVERIFY(dialog.isVisible());
        QCOMPARE(editor->findCountText(), QString("2 of 2"));
    }

    // An editable editor keeps Tab and leaves on Ctrl+Tab; a read-only one
    // leaves on Tab.
    void tabAndCtrlTabLeaveTheEditor() {
        EditorWindow w;
        QVERIFY(w.ready());
        w.editor->setRawText("{}");
        QVERIFY(w.editor->accessibleDescription().contains("Ctrl+Tab"));
        w.editor->setFocus();
        QTRY_VERIFY(w.editor->hasFocus());
        QTest::keyClick(w.editor, Qt::Key_Tab);
        QVERIFY(w.editor->hasFocus());
        QCOMPARE(w.editor->rawText(), QString("\t{}"));
        QTest::keyClick(w.editor, Qt::Key_Tab, Qt::ControlModifier);
        QTRY_VERIFY(w.after->hasFocus());
        w.editor->setFocus();
        QTRY_VERIFY(w.editor->hasFocus());
        QTest::keyClick(w.editor, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
        QTRY_VERIFY(w.before->hasFocus());

        w.editor->setReadOnly(true);
        QVERIFY(!w.editor->accessibleDescription().contains("Ctrl+Tab"));
        w.editor->setFocus();
        QTRY_VERIFY(w.editor->hasFocus());
        QTest::keyClick(w.editor, Qt::Key_Tab);
        QTRY_VERIFY(w.after->hasFocus());
        QCOMPARE(w.editor->rawText(), QString("\t{}"));
    }

    // --- Very long lines ----------------------------------------------------------------

    void aVeryLongLineIsShownInPiecesAndReadWhole() {
        EditorWindow w;
        QVERIFY(w.ready());
        const QString line = minifiedLine(60'000);
        const QString loaded = "{\"first\": 1}\r\n" + line + "\n\"last\"";
        w.editor->setRawText(loaded);
        QVERIFY(w.editor->hasLinePieces());
        QVERIFY(w.editor->document()->blockCount() > 20);
        // The text reads back as it was given, CR LF included (one line
        // break on screen, two units in the text); the pieces read as one line.
        const QString text = loaded;
        QCOMPARE(w.editor->rawText(), text);
        // Every piece but the last is cut after a comma or bracket outside a literal.
        for (QTextBlock block = w.editor->document()->begin(); block.isValid(); block = block.next()) {
            QVERIFY(block.length() <= 2 * PlainTextEditor::linePieceLength + 1);
        }
        // The long line's number stands beside its first piece only.
        w.editor->verticalScrollBar()->setValue(0);
        const auto labels = w.editor->visibleLineLabels();
        QCOMPARE(labels.size(), std::size_t(2));
        QCOMPARE(labels.front().first, 1);
        QCOMPARE(labels.at(1).first, 2);

        // Positions read in the raw text; the bracket pair spans the pieces.
        const int closing = text.indexOf("0]\n") + 1;
        QTextCursor cursor = w.editor->textCursor();
        cursor.setPosition(w.editor->documentPosition(closing + 1));
        w.editor->setTextCursor(cursor);
        const int opening = text.indexOf('[');
        QCOMPARE(w.editor->highlightedBracketPair(), Pair(std::make_pair(opening, closing)));

        // Finding spans the pieces too.
        w.editor->setFindText("\"id\":777,");
        QVERIFY(w.editor->findNext());
        QCOMPARE(w.editor->findCountText(), QString("1 of 1"));
        QCOMPARE(w.selected(), QString("\"id\":777,"));

        // Copy leaves the soft breaks out.
        const int start = text.indexOf("\"id\":700,");
        const int end = text.indexOf("\"id\":900,");
        w.select(w.editor->documentPosition(start), w.editor->documentPosition(end, false));
        w.editor->copy();
        QCOMPARE(QGuiApplication::clipboard()->text(), text.mid(start, end - start));
    }

    void aLargeTextLoadsInStepsAndArrivesWhole() {
        EditorWindow w;
        QVERIFY(w.ready());
        const QString text = manyLines(12'000);
        QVERIFY(PlainTextEditor::loadsInBackground(text));
        QVERIFY(!PlainTextEditor::loadsInBackground(manyLines(4'000)));
        w.editor->setFocus();
        QSignalSpy changed(w.editor, &QPlainTextEdit::textChanged);
        QSignalSpy loaded(w.editor, &PlainTextEditor::textLoaded);
        {
            // As the views set their text: the change is theirs, not the user's.
            const QSignalBlocker blocker(w.editor);
            w.editor->setRawText(text);
        }
        // Meanwhile the editor is empty, says so, and reads as the new text.
        QVERIFY(w.editor->isLoadingText());
        QCOMPARE(w.editor->document()->characterCount(), 1);
        QCOMPARE(w.editor->placeholderText(), QString("Loading\u2026"));
        QCOMPARE(w.editor->rawText(), text);
        // What is typed meanwhile waits for the text. Finding counts the
        // matches of the new text, and selects one once it is in.
        QTest::keyClicks(w.editor, "xy");
        QCOMPARE(w.editor->rawText(), text);
        w.editor->setFindText("\"f11\": 11,");
        QVERIFY(!w.editor->findNext());
        QCOMPARE(w.editor->findCountText(), QString("1 match"));
        QVERIFY(loaded.wait(10'000));
        QCOMPARE(loaded.count(), 1);
        QVERIFY(!w.editor->isLoadingText());
        QCOMPARE(w.editor->placeholderText(), QString());
        // The keys went in once the text was, at the caret, each an edit
        // heard as one (the text itself was put in place with the signals
        // blocked, as it was set).
        QCOMPARE(w.editor->rawText(), "xy" + text);
        QCOMPARE(w.editor->document()->toPlainText(), "xy" + text);
        QCOMPARE(changed.count(), 2);
        QTest::keyClick(w.editor, Qt::Key_Backspace);
        QTest::keyClick(w.editor, Qt::Key_Backspace);
        changed.clear();
        QCOMPARE(w.editor->document()->toPlainText(), text);
        QCOMPARE(w.editor->document()->blockCount(), 12'000);
        QCOMPARE(w.editor->rawText(), text);
        QVERIFY(w.editor->findNext());
        QCOMPARE(w.selected(), QString("\"f11\": 11,"));
        w.editor->moveCursor(QTextCursor::Start);
        // The new document is coloured as it is drawn, the pair at the
        // caret is found, and the text takes typing and undoes it.
        w.editor->viewport()->repaint();
        QVERIFY(!w.editor->document()->findBlockByNumber(1).layout()->formats().isEmpty());
        QCOMPARE(w.editor->highlightedBracketPair(), Pair(std::make_pair(0, int(text.size()) - 1)));
        QTest::keyClicks(w.editor, "z");
        QCOMPARE(w.editor->rawText(), "z" + text);
        QCOMPARE(changed.count(), 1);
        w.editor->undo();
        QCOMPARE(w.editor->rawText(), text);

        // Set unblocked, its arrival is a change heard by the editor's listeners.
        changed.clear();
        w.editor->setRawText(manyLines(8'000, "g"));
        QVERIFY(loaded.wait(10'000));
        QVERIFY(changed.count() >= 1);
        QCOMPARE(w.editor->document()->toPlainText(), manyLines(8'000, "g"));
    }

    void aLaterTextSupersedesALoadUnderWay() {
        EditorWindow w;
        QVERIFY(w.ready());
        QSignalSpy loaded(w.editor, &PlainTextEditor::textLoaded);
        // A small text right after a large one: the large one never arrives.
        w.editor->setRawText(manyLines(30'000));
        w.editor->setRawText("{\"small\": 1}");
        QVERIFY(!w.editor->isLoadingText());
        QCOMPARE(w.editor->document()->toPlainText(), QString("{\"small\": 1}"));
        QTest::qWait(300);
        QCOMPARE(loaded.count(), 0);
        QCOMPARE(w.editor->rawText(), QString("{\"small\": 1}"));
        // Nor after an empty one.
        w.editor->setRawText(manyLines(30'000));
        w.editor->setRawText(QString());
        QVERIFY(!w.editor->isLoadingText());
        QCOMPARE(w.editor->rawText(), QString());
        QTest::qWait(300);
        QCOMPARE(loaded.count(), 0);
        QCOMPARE(w.editor->rawText(), QString());
        // Of two large ones, the later one arrives, once.
        w.editor->setRawText(manyLines(30'000, "a"));
        w.editor->setRawText(manyLines(30'000, "b"));
        QVERIFY(loaded.wait(10'000));
        QTest::qWait(100);
        QCOMPARE(loaded.count(), 1);
        QCOMPARE(w.editor->rawText(), manyLines(30'000, "b"));
        QCOMPARE(w.editor->document()->toPlainText(), manyLines(30'000, "b"));
    }

    void aLargeMinifiedTextLoadsInPieces() {
        EditorWindow w;
        QVERIFY(w.ready());
        const QString text = minifiedLine(300'000) + "\r\n" + minifiedLine(10);
        QVERIFY(PlainTextEditor::loadsInBackground(text));
        QSignalSpy loaded(w.editor, &PlainTextEditor::textLoaded);
        w.editor->setRawText(text);
        // Read as it was given, while it loads and once it is in.
        const QString read = text;
        QCOMPARE(w.editor->rawText(), read);
        QVERIFY(loaded.wait(10'000));
        QVERIFY(w.editor->hasLinePieces());
        QCOMPARE(w.editor->rawText(), read);
        // The document itself holds it: read out of it after an edit, and
        // after undoing the edit.
        QTextCursor cursor(w.editor->document());
        cursor.insertText(" ");
        QCOMPARE(w.editor->rawText(), " " + read);
        w.editor->undo();
        QCOMPARE(w.editor->rawText(), read);
        // The same text again changes nothing.
        w.editor->setRawText(read);
        QVERIFY(!w.editor->isLoadingText());
        w.editor->setFindText("\"id\":9999,");
        QVERIFY(w.editor->findNext());
        QCOMPARE(w.selected(), QString("\"id\":9999,"));
        // At the end, the rows shown above the last line are pieces of the
        // first: only the last line, the second, has a number.
        w.editor->moveCursor(QTextCursor::End);
        w.editor->ensureCursorVisible();
        QCOMPARE(w.editor->firstVisibleLineNumber(), 1);
        const auto labels = w.editor->visibleLineLabels();
        QCOMPARE(labels.size(), std::size_t(1));
        QCOMPARE(labels.front().first, 2);
    }

    void emptyingTheEditorUnderTheBracketHighlightIsSafe() {
        // Emptying an editor whose caret is at a bracket drops the highlight
        // while the text goes. Emptied by Qt's editor itself, the dropped
        // highlight's cursor stayed listed in the document, which wrote into
        // that freed memory when it went: here into blocks of the same size
        // allocated meanwhile.
        using Block = std::array<quint64, 6>;
        constexpr quint64 pattern = 0x5a5a5a5a5a5a5a5aULL;
        for (int round = 0; round < 20; ++round) {
            auto* editor = new JSONTextEditor;
            editor->setRawText(QStringLiteral("[1, [2, 3], {\"k\": [%1]}]").arg(round));
            QVERIFY(editor->highlightedBracketPair().has_value());
            editor->setRawText(QString());
            QCOMPARE(editor->rawText(), QString());
            QVERIFY(!editor->highlightedBracketPair().has_value());
            std::vector<std::unique_ptr<Block>> blocks;
            for (int i = 0; i < 64; ++i) {
                blocks.push_back(std::make_unique<Block>());
                blocks.back()->fill(pattern);
            }
            delete editor;
            for (const auto& block : blocks) {
                for (const quint64 word : *block) QCOMPARE(word, pattern);
            }
        }
    }

    void editingAroundSoftBreaksKeepsTheText() {
        EditorWindow w;
        QVERIFY(w.ready());
        const QString text = minifiedLine(40'000);
        w.editor->setRawText(text);
        w.editor->setFocus();
        QTRY_VERIFY(w.editor->hasFocus());
        const QTextBlock piece = w.editor->document()->begin().next();
        QVERIFY(piece.charFormat().boolProperty(PlainTextEditor::continuesLine));
        const int breakAt = w.editor->rawPosition(piece.position());
        QString expected = text;

        // Backspace at the start of a piece removes the character before the break.
        QTextCursor cursor(piece);
        w.editor->setTextCursor(cursor);
        QTest::keyClick(w.editor, Qt::Key_Backspace);
        expected.remove(breakAt - 1, 1);
        QCOMPARE(w.editor->rawText(), expected);
        // Delete at the end of a piece removes the character after it.
        cursor = QTextCursor(w.editor->document()->begin());
        cursor.movePosition(QTextCursor::EndOfBlock);
        w.editor->setTextCursor(cursor);
        QTest::keyClick(w.editor, Qt::Key_Delete);
        expected.remove(breakAt - 1, 1);
        QCOMPARE(w.editor->rawText(), expected);
        // Typing inside a piece, and Return there, which breaks the line.
        cursor = QTextCursor(w.editor->document()->begin().next());
        cursor.movePosition(QTextCursor::NextCharacter, QTextCursor::MoveAnchor, 3);
        w.editor->setTextCursor(cursor);
        const int at = w.editor->rawPosition(cursor.position());
        QTest::keyClicks(w.editor, "7");
        QTest::keyClick(w.editor, Qt::Key_Return);
        expected.insert(at, "7\n");
        QCOMPARE(w.editor->rawText(), expected);
        // Undo takes the edits back to the text as loaded.
        for (int i = 0; i < 8 && w.editor->rawText() != text; ++i) w.editor->undo();
        QCOMPARE(w.editor->rawText(), text);

        // Removing the last piece from its start into the line after it
        // leaves no line break where the soft break was.
        w.editor->setRawText(text + "\nnext line");
        const QTextBlock lastPiece = w.editor->document()->lastBlock().previous();
        QVERIFY(lastPiece.charFormat().boolProperty(PlainTextEditor::continuesLine));
        const int removeFrom = w.editor->rawPosition(lastPiece.position());
        const int removeTo = w.editor->rawPosition(w.editor->document()->lastBlock().position() + 4);
        w.select(lastPiece.position(), w.editor->document()->lastBlock().position() + 4);
        QTest::keyClick(w.editor, Qt::Key_Delete);
        QCOMPARE(w.editor->rawText(), QString(text + "\nnext line").remove(removeFrom, removeTo - removeFrom));
        w.editor->undo();
        QCOMPARE(w.editor->rawText(), text + "\nnext line");

        // A long line pasted is cut into pieces as well, and reads back whole.
        w.editor->setRawText("[]");
        cursor = w.editor->textCursor();
        cursor.setPosition(1);
        w.editor->setTextCursor(cursor);
        auto* data = new QMimeData;
        data->setText(text + "\n1");
        QGuiApplication::clipboard()->setMimeData(data);
        w.editor->paste();
        QVERIFY(w.editor->hasLinePieces());
        QCOMPARE(w.editor->rawText(), "[" + text + "\n1]");
    }

    void bracketSearchCoversTheWholeText() {
        // An object near Firestore's 1 MiB limit, pretty-printed, and the
        // same minified: the outer pair is found from either end, over
        // literals that hold brackets and escaped quotes.
        QString pretty = "{\n";
        for (int i = 0; pretty.size() < 1'200'000; ++i) {
            pretty += QStringLiteral("  \"k%1\": [\"}]\\\"{\", %1, {\"n\": null}],\n").arg(i);
        }
        pretty += "  \"end\": true\n}";
        QString minified = pretty;
        minified.remove('\n');
        for (const QString& text : {pretty, minified}) {
            const int last = int(text.size()) - 1;
            QCOMPARE(matchingBracket(text, 0), Pair(std::make_pair(0, last)));
            QCOMPARE(matchingBracket(text, last + 1), Pair(std::make_pair(0, last)));
            const JSONTextScan scan = scanJSONText(text);
            QCOMPARE(matchingBracket(text, scan, last + 1), Pair(std::make_pair(0, last)));
            QVERIFY(!scan.insideLiteral(last));
            QVERIFY(scan.insideLiteral(int(text.indexOf("}]"))));
        }
    }

    // --- Outside changes and replacing ---------------------------------------------------

    void anOutsideChangeLeavesTheCaretAtTheSelectionsStart() {
        struct Case {
            const char* label;
            int anchor, position;
            QString next;
            int caret;
        };
        const QString text = "{\"a\": [1, 2, 3]}";
        const std::vector<Case> cases = {
            {"a forward selection", 7, 12, "{\"a\": [1, 2, 3, 4]}", 7},
            {"a backward selection", 12, 7, "{\"a\": [1, 2, 3, 4]}", 7},
            {"a caret", 9, 9, "{\"a\": [1]}", 9},
            {"beyond the new end", 10, 15, "{}", 2},
        };
        for (const auto& c : cases) {
            JSONTextEditor editor;
            editor.setRawText(text);
            QTextCursor cursor = editor.textCursor();
            cursor.setPosition(c.anchor);
            cursor.setPosition(c.position, QTextCursor::KeepAnchor);
            editor.setTextCursor(cursor);
            editor.setRawText(c.next);
            QVERIFY2(!editor.textCursor().hasSelection(), c.label);
            QVERIFY2(editor.textCursor().position() == c.caret, c.label);
        }
    }

    void replacingAMatchAndAllMatches() {
        EditorWindow w;
        QVERIFY(w.ready());
        const QString text = QStringLiteral("{\"a\": \"Key\", \"b\": \"key\",\n \"c\": \"KEY\"}");
        w.editor->setRawText(text);
        w.editor->setFocus();
        QTRY_VERIFY(w.editor->hasFocus());
        QVERIFY(!w.editor->isFindBarVisible());

        // Ctrl+H opens the bar in the replacement field.
        QTest::keyClick(w.editor, Qt::Key_H, Qt::ControlModifier);
        QVERIFY(w.editor->isFindBarVisible());
        QTRY_VERIFY(w.editor->replaceField()->hasFocus());
        w.editor->setFindText("key");
        QTest::keyClicks(w.editor->replaceField(), "id");

        // Return there: no match is selected yet, so the first one is.
        w.select(0, 0);
        QTest::keyClick(w.editor->replaceField(), Qt::Key_Return);
        QCOMPARE(w.editor->rawText(), text);
        QCOMPARE(w.selected(), QString("Key"));
        // Then it is replaced and the next one selected; each is one step.
        QTest::keyClick(w.editor->replaceField(), Qt::Key_Return);
        QCOMPARE(w.editor->rawText(), QString(text).replace("\"Key\"", "\"id\""));
        QCOMPARE(w.selected(), QString("key"));
        QCOMPARE(w.editor->findCountText(), QString("1 of 2"));
        w.editor->findChild<QPushButton*>("json-replace")->click();
        QCOMPARE(w.editor->rawText(), QStringLiteral("{\"a\": \"id\", \"b\": \"id\",\n \"c\": \"KEY\"}"));
        w.editor->undo();
        QCOMPARE(w.editor->rawText(), QString(text).replace("\"Key\"", "\"id\""));
        w.editor->undo();
        QCOMPARE(w.editor->rawText(), text);

        // Replace All: every match, case as asked, as one step to undo.
        w.editor->findChild<QPushButton*>("json-replace-all")->click();
        QCOMPARE(w.editor->rawText(), QStringLiteral("{\"a\": \"id\", \"b\": \"id\",\n \"c\": \"id\"}"));
        QCOMPARE(w.editor->findCountText(), QString("3 replaced"));
        // The count of matches the edits asked for does not replace it.
        QTest::qWait(300);
        QCOMPARE(w.editor->findCountText(), QString("3 replaced"));
        w.editor->undo();
        QCOMPARE(w.editor->rawText(), text);
        w.editor->findChild<QPushButton*>("json-find-match-case")->click();
        QCOMPARE(w.editor->replaceAll(), 1);
        QCOMPARE(w.editor->rawText(), QStringLiteral("{\"a\": \"Key\", \"b\": \"id\",\n \"c\": \"KEY\"}"));
        w.editor->setFindText("nothing");
        QCOMPARE(w.editor->replaceAll(), 0);
        QCOMPARE(w.editor->findCountText(), QString("No matches"));

        // A read-only editor finds but never replaces.
        w.editor->setReadOnly(true);
        QVERIFY(!w.editor->replaceField()->isVisible());
        w.editor->setFindText("id");
        QVERIFY(!w.editor->replaceCurrent());
        QCOMPARE(w.editor->replaceAll(), 0);
        QVERIFY(w.editor->rawText().contains("\"id\""));
        w.editor->setReadOnly(false);
        QVERIFY(w.editor->replaceField()->isVisible());
    }

    // Replace All over many matches: in a text that loads at once, one
    // edit of the span the matches cover; in a large text, the new text
    // built as a large text loads while the old one stays shown and takes no
    // typing, put in place as one change. Either is one step to undo, and
    // redo, around the edits before and after it.
    void replaceAllOverManyMatchesIsOneStep() {
        EditorWindow w;
        QVERIFY(w.ready());
        // A text that loads at once: 1,500 matches on a line in pieces.
        const QString small = minifiedLine(40'000);
        QVERIFY(!PlainTextEditor::loadsInBackground(small));
        w.editor->setRawText(small);
        w.editor->showReplaceBar();
        w.editor->setFindText("\"s\"");
        w.editor->replaceField()->setText("\"text\"");
        const int smallCount = int(small.count("\"s\""));
        QVERIFY(smallCount > int(JSONTextEditor::inPlaceReplacements));
        QCOMPARE(w.editor->replaceAll(), smallCount);
        QVERIFY(!w.editor->isLoadingText());
        QCOMPARE(w.editor->rawText(), QString(small).replace("\"s\"", "\"text\""));
        QTest::qWait(300);
        QCOMPARE(w.editor->findCountText(), QString("%1 replaced").arg(smallCount));
        w.editor->undo();
        QCOMPARE(w.editor->rawText(), small);

        // A large text.
        const QString large = manyLines(30'000);
        QVERIFY(PlainTextEditor::loadsInBackground(large));
        QSignalSpy loaded(w.editor, &PlainTextEditor::textLoaded);
        w.editor->setRawText(large);
        QVERIFY(loaded.wait(10'000));
        w.editor->setFocus();
        QTRY_VERIFY(w.editor->hasFocus());
        // An edit before the replacement, undone after it.
        QTextCursor cursor = w.editor->textCursor();
        cursor.setPosition(1);
        w.editor->setTextCursor(cursor);
        QTest::keyClicks(w.editor, " ");
        const QString edited = QString(large).insert(1, " ");
        QCOMPARE(w.editor->rawText(), edited);

        w.editor->setFindText("\"f");
        w.editor->replaceField()->setText("\"field ");
        const QString replaced = QString(edited).replace("\"f", "\"field ");
        QSignalSpy changed(w.editor, &QPlainTextEdit::textChanged);
        QCOMPARE(w.editor->replaceAll(), 29'997);
        // Under way: the old text stays, and Undo and Redo change nothing
        // (an undo of the old text would be lost with it).
        QVERIFY(w.editor->isLoadingText());
        QVERIFY(w.editor->document()->characterCount() > edited.size());
        QTest::keyClick(w.editor, Qt::Key_Z, Qt::ControlModifier);
        QTest::keyClick(w.editor, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(w.editor->rawText(), edited);
        QVERIFY(w.editor->document()->isUndoAvailable());
        QVERIFY(loaded.wait(10'000));
        QCOMPARE(w.editor->rawText(), replaced);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(w.editor->findCountText(), QString("29997 replaced"));
        // The caret kept its place, and the editor takes typing again.
        QCOMPARE(w.selectionStart(), 2);
        QVERIFY(!w.editor->isReadOnly());

        // One Undo takes the replacement back, the next the edit before it;
        // Redo goes forward again.
        QTest::keyClick(w.editor, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(w.editor->rawText(), edited);
        QCOMPARE(changed.count(), 2);
        QTest::keyClick(w.editor, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(w.editor->rawText(), large);
        QTest::keyClick(w.editor, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        QTest::keyClick(w.editor, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(w.editor->rawText(), replaced);
        // An edit after the replacement is undone first.
        QTest::keyClicks(w.editor, "7");
        QTest::keyClick(w.editor, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(w.editor->rawText(), replaced);
        QTest::keyClick(w.editor, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(w.editor->rawText(), edited);
        // An edit after undoing it ends the way to redo it.
        QTest::keyClicks(w.editor, "7");
        QTest::keyClick(w.editor, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        QVERIFY(w.editor->rawText() != replaced);

        // What is typed while a replacement is under way goes into the new
        // text, at the caret, once that is in place.
        w.editor->moveCursor(QTextCursor::Start);
        const QString beforeTyping = w.editor->rawText();
        w.editor->setFindText("\"f");
        w.editor->replaceField()->setText("\"g");
        QVERIFY(w.editor->replaceAll() > 1000);
        QVERIFY(w.editor->isLoadingText());
        QTest::keyClicks(w.editor, "xy");
        QTest::keyClick(w.editor, Qt::Key_Backspace);
        QCOMPARE(w.editor->rawText(), beforeTyping);
        QVERIFY(loaded.wait(10'000));
        QCOMPARE(w.editor->rawText(), "x" + QString(beforeTyping).replace("\"f", "\"g"));
        QCOMPARE(w.selectionStart(), 1);

        // A text set from outside while a replacement is under way supersedes
        // it, and what was typed for it.
        w.editor->setFindText("\"g");
        QVERIFY(w.editor->replaceAll() > 0);
        QVERIFY(w.editor->isLoadingText());
        QTest::keyClicks(w.editor, "xy");
        w.editor->setRawText("{}");
        QVERIFY(!w.editor->isLoadingText());
        QVERIFY(!w.editor->isReadOnly());
        QVERIFY(!loaded.wait(500));
        QCOMPARE(w.editor->rawText(), QString("{}"));
    }

    // A large UTF-8 text is decoded a stretch per turn while the text shown
    // stays, read-only; then it loads as any large text does. Characters of
    // two, three and four bytes fall across every stretch's end.
    void aLargeUtf8TextIsDecodedInSteps() {
        EditorWindow w;
        w.editor->setRawText("{\"a\":1}");
        w.editor->setFocus();
        QTRY_VERIFY(w.editor->hasFocus());
        std::string line = "[";
        const std::string members[] = {"\"\xc3\xa9t\xc3\xa9\",", "\"\xe2\x82\xac\",", "\"\xf0\x9f\x98\x80\",", "12,"};
        for (std::size_t i = 0; line.size() < 3 * PlainTextEditor::decodeStepBytes; ++i) line += members[i % 4];
        line += "0]";
        const QString expected = QString::fromStdString(line);
        QSignalSpy loading(w.editor, &PlainTextEditor::textLoadingChanged);
        w.editor->setUtf8Text(line);
        QVERIFY(w.editor->isLoadingText());
        QCOMPARE(w.editor->rawText(), QString("{\"a\":1}"));
        QVERIFY(w.editor->isReadOnly());
        // Typed meanwhile: goes into the new text once it is in place.
        QTest::keyClicks(w.editor, "x");
        QTRY_VERIFY_WITH_TIMEOUT(!w.editor->isLoadingText(), 20'000);
        QVERIFY(!w.editor->isReadOnly());
        QCOMPARE(w.editor->rawText().size(), expected.size() + 1);
        QCOMPARE(w.editor->rawText().remove(w.selectionStart() - 1, 1), expected);

        // A text set while one decodes wins, and the decoding is dropped; a
        // small text is set at once.
        w.editor->setUtf8Text(line + " ");
        QVERIFY(w.editor->isLoadingText());
        w.editor->setRawText("{}");
        QVERIFY(!w.editor->isLoadingText());
        QVERIFY(!w.editor->isReadOnly());
        QTest::qWait(300);
        QCOMPARE(w.editor->rawText(), QString("{}"));
        w.editor->setUtf8Text("[1]");
        QVERIFY(!w.editor->isLoadingText());
        QCOMPARE(w.editor->rawText(), QString("[1]"));
    }

    // A large text builds in steps, each a turn of the event loop of its own:
    // a timer due meanwhile runs between two steps, loading a text and
    // replacing all of one alike, so the window answers throughout. (A 1 ms
    // timer falls due during every step but, at most, the short one that
    // ends the layout. Steps queued one after another, as calls, let it in
    // only after every second step.)
    void theEventLoopAnswersBetweenTheStepsOfALoad() {
        EditorWindow w;
        QVERIFY(w.ready());
        auto* steps = w.editor->findChild<QTimer*>(PlainTextEditor::loadStepTimerName);
        QVERIFY(steps);
        // 's' as a step begins, 't' a tick of a timer beside the load, 'l'
        // the text in place.
        QString events;
        struct StepWatch : QObject {
            QString& events;
            explicit StepWatch(QString& events) : events(events) {}
            bool eventFilter(QObject*, QEvent* event) override {
                if (event->type() == QEvent::Timer) events += 's';
                return false;
            }
        } watch(events);
        steps->installEventFilter(&watch);
        QTimer ticks;
        ticks.setInterval(1);
        connect(&ticks, &QTimer::timeout, [&] { events += 't'; });
        QSignalSpy loaded(w.editor, &PlainTextEditor::textLoaded);
        connect(w.editor, &PlainTextEditor::textLoaded, [&] { events += 'l'; });

        const QString large = manyLines(60'000);
        const auto answeredThroughout = [&](const char* what) {
            QVERIFY2(events.contains('l'), what);
            const QString untilInPlace = events.left(events.indexOf('l'));
            QVERIFY2(untilInPlace.count('s') >= 6, what);
            QVERIFY2(untilInPlace.count("ss") <= 1, qPrintable(QString(what) + ": " + untilInPlace));
        };
        ticks.start();
        w.editor->setRawText(large);
        QVERIFY(loaded.wait(20'000));
        answeredThroughout("loading");
        QCOMPARE(w.editor->rawText(), large);

        events.clear();
        w.editor->showReplaceBar();
        w.editor->setFindText("\"f");
        w.editor->replaceField()->setText("\"field ");
        QCOMPARE(w.editor->replaceAll(), 59'997);
        QVERIFY(loaded.wait(20'000));
        answeredThroughout("replacing all");
        QCOMPARE(w.editor->rawText(), QString(large).replace("\"f", "\"field "));
    }

    // Replace All that leaves nothing of a large text: the empty text takes
    // the old one's place, as one step to undo where the editor keeps its
    // history (and where it keeps none, as the JSON tab's, the old document
    // goes while the new one is shown).
    void replacingEveryCharacterOfALargeTextLeavesItEmpty() {
        for (const bool history : {true, false}) {
            EditorWindow w;
            QVERIFY(w.ready());
            w.editor->setUndoRedoEnabled(history);
            const QString large = QString("ab").repeated(150'000);
            QVERIFY(PlainTextEditor::loadsInBackground(large));
            QSignalSpy loaded(w.editor, &PlainTextEditor::textLoaded);
            w.editor->setRawText(large);
            QVERIFY(loaded.wait(10'000));
            w.editor->showReplaceBar();
            w.editor->setFindText("ab");
            w.editor->replaceField()->clear();
            QCOMPARE(w.editor->replaceAll(), 150'000);
            QVERIFY(loaded.wait(10'000));
            QCOMPARE(w.editor->rawText(), QString());
            QCOMPARE(w.editor->document()->toPlainText(), QString());
            QCOMPARE(w.editor->findCountText(), QString("150000 replaced"));
            // The editor takes typing, and Undo steps back to the text.
            w.editor->setFocus();
            QTRY_VERIFY(w.editor->hasFocus());
            QTest::keyClicks(w.editor, "{}");
            QCOMPARE(w.editor->rawText(), QString("{}"));
            QCOMPARE(w.editor->document()->toPlainText(), QString("{}"));
            if (!history) continue;
            QTest::keyClick(w.editor, Qt::Key_Z, Qt::ControlModifier);
            QCOMPARE(w.editor->rawText(), QString());
            QTest::keyClick(w.editor, Qt::Key_Z, Qt::ControlModifier);
            QCOMPARE(w.editor->rawText(), large);
        }
    }

    // Replace All over matches that cross the cuts of long lines: the text
    // equals a regular expression's replacement, the cuts stay (joined, the
    // pieces would make one line Qt lays out whole, holding the window for
    // a second), and one Undo restores the text.
    void replacingAcrossTheSoftBreaksOfALongLine_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("needle");
        QTest::addColumn<QString>("replacement");
        QTest::newRow("minified, some across") << minifiedLine(40'000) << ":\"a,{b\"},{\"id\":2" << ":0},{\"id\":2";
        // Cut after every comma, each inside a match.
        QString elements = "[";
        while (elements.size() < 1'050'000) elements += "\"" + QString(2100, 'q') + "\",";
        elements += "0]";
        QTest::newRow("1 MiB one line, every match across") << elements << "q\",\"q" << "Q\", \"Q";
        QTest::newRow("two long lines and CR LF, longer replacement")
            << minifiedLine(30'000) + "\r\n{}\r\n" + minifiedLine(30'000) << "},{\"id\":1" << "},\r\n{\"key\":2";
        QTest::newRow("matches longer than a piece") << QString("ab,").repeated(6'000) << QString("ab,").repeated(900)
                                                     << "x";
    }

    void replacingAcrossTheSoftBreaksOfALongLine() {
        QFETCH(QString, text);
        QFETCH(QString, needle);
        QFETCH(QString, replacement);
        EditorWindow w;
        QVERIFY(w.ready());
        QSignalSpy loaded(w.editor, &PlainTextEditor::textLoaded);
        w.editor->setRawText(text);
        if (w.editor->isLoadingText()) QVERIFY(loaded.wait(20'000));
        QVERIFY(w.editor->hasLinePieces());
        const auto pieces = [&] {
            int count = 0;
            int longest = 0;
            for (QTextBlock block = w.editor->document()->begin(); block.isValid(); block = block.next()) {
                ++count;
                longest = std::max(longest, block.length());
            }
            return std::make_pair(count, longest);
        };
        const auto [blocks, longest] = pieces();
        QVERIFY(longest <= 2 * PlainTextEditor::linePieceLength + 1);
        w.editor->showReplaceBar();
        w.editor->setFindText(needle);
        w.editor->replaceField()->setText(replacement);
        const int count = int(literalMatches(text, needle, Qt::CaseInsensitive).size());
        QVERIFY(count > 3);
        QVERIFY(count <= int(JSONTextEditor::inPlaceReplacements));
        QCOMPARE(w.editor->replaceAll(), count);
        QVERIFY(!w.editor->isLoadingText());
        const QString expected = QString(text).replace(
            QRegularExpression(QRegularExpression::escape(needle), QRegularExpression::CaseInsensitiveOption),
            replacement);
        QCOMPARE(w.editor->rawText(), expected);
        // Every cut outside a match's middle stays, and no piece grows past
        // its length and a replacement.
        const auto [blocksAfter, longestAfter] = pieces();
        QVERIFY2(blocksAfter >= blocks - count * (needle.size() / PlainTextEditor::linePieceLength) +
                                   int(replacement.count('\n')) * count,
                 qPrintable(QString("%1 blocks, %2 before").arg(blocksAfter).arg(blocks)));
        QVERIFY2(longestAfter <= 2 * PlainTextEditor::linePieceLength + 1 + int(replacement.size()),
                 qPrintable(QString("longest block %1").arg(longestAfter)));
        // One Undo restores the text; Redo replaces it again.
        w.editor->undo();
        QCOMPARE(w.editor->rawText(), text);
        w.editor->redo();
        QCOMPARE(w.editor->rawText(), expected);
    }

    // --- Stacked marks ------------------------------------------------------------------

    void stackedMarksStayInsideTheirRow_data() {
        QTest::addColumn<bool>("wrap");
        QTest::addColumn<bool>("selected");
        QTest::newRow("one row per line") << false << false;
        QTest::newRow("wrapped") << true << false;
        QTest::newRow("wrapped, selected") << true << true;
    }

    void stackedMarksStayInsideTheirRow() {
        QFETCH(bool, wrap);
        QFETCH(bool, selected);
        // Marks stacked above and below one letter, on the middle row (marks
        // that the monospaced DejaVu font stacks far beyond a row).
        const QString stacked = "Z" + QString(20, QChar(0x0344)) + QString(20, QChar(0x0347));
        const QString filler = wrap ? QString(60, 'w') : QString("ab");
        const QFont font = JSONTextEditor().font();
        const auto drawn = [&](const QString& middle) {
            JSONTextEditor editor;
            editor.setFont(font);
            editor.resize(300, 300);
            editor.setLineWrapMode(wrap ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
            // No caret, whose blinking would differ between the two.
            editor.setReadOnly(true);
            editor.setTextInteractionFlags(Qt::TextSelectableByMouse);
            editor.setRawText(filler + "\n" + (wrap ? filler : QString()) + middle + "\n" + filler);
            if (selected) {
                // The middle line, drawn with its selection.
                QTextCursor cursor(editor.document()->findBlockByNumber(1));
                cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
                editor.setTextCursor(cursor);
            }
            editor.show();
            if (!QTest::qWaitForWindowExposed(&editor)) return QImage();
            return editor.viewport()->grab().toImage();
        };
        const QImage marked = drawn(stacked);
        const QImage plain = drawn("Z");
        QVERIFY(!marked.isNull() && marked.size() == plain.size());
        QVERIFY(marked != plain);
        // The rows of the other lines look as they do beside a plain "Z".
        ProbeEditor probe;
        probe.setFont(font);
        probe.resize(300, 300);
        probe.setLineWrapMode(wrap ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
        probe.setRawText(filler + "\n" + (wrap ? filler : QString()) + "Z\n" + filler);
        probe.show();
        QVERIFY(QTest::qWaitForWindowExposed(&probe));
        const QTextBlock middle = probe.document()->findBlockByNumber(1);
        const QTextLayout* layout = middle.layout();
        const QRectF box = probe.blockBoundingGeometry(middle).translated(probe.contentOffset());
        // The middle line's last row holds the "Z".
        const QTextLine last = layout->lineAt(layout->lineCount() - 1);
        const int top = int(std::ceil(box.top() + last.y()));
        const int bottom = int(std::floor(box.top() + last.y() + last.height()));
        const qreal dpr = marked.devicePixelRatio();
        for (int y = 0; y < int(marked.height() / dpr); ++y) {
            if (y >= top - 1 && y <= bottom + 1) continue;
            for (int x = 0; x < int(marked.width() / dpr); ++x) {
                const QPoint at(int(x * dpr), int(y * dpr));
                if (marked.pixel(at) != plain.pixel(at)) QFAIL(qPrintable(QString("marks drawn at %1,%2").arg(x).arg(y)));
            }
        }
    }
};

QTEST_MAIN(JSONTextEditorTests)
#include "JSONTextEditorTests.moc"
