#include "Widgets/PlainTextEntry.h"

#include <QKeyEvent>
#include <QMimeData>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include "Widgets/Tones.h"

#include <algorithm>

namespace tamrel::app::ui {

namespace {

bool isLineBreak(QChar c) { return c == QChar('\n') || c == QChar('\r') || c == QChar(0x2029); }

// Where a long line is cut: after a comma or an opening bracket outside any
// string literal once a piece holds `linePieceLength` units, so that keys,
// strings and numbers stay whole in one piece and each piece colours on its
// own; a piece with no such place is cut at twice the length (never inside a
// surrogate pair).
std::vector<QStringView> linePieces(QStringView line) {
    std::vector<QStringView> pieces;
    const qsizetype size = line.size();
    qsizetype start = 0;
    bool inLiteral = false;
    bool escaped = false;
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = line[i];
        bool structural = false;
        if (inLiteral) {
            if (escaped) {
                escaped = false;
            } else if (c == QChar('\\')) {
                escaped = true;
            } else if (c == QChar('"')) {
                inLiteral = false;
            }
        } else if (c == QChar('"')) {
            inLiteral = true;
        } else {
            structural = c == QChar(',') || c == QChar('{') || c == QChar('[');
        }
        const qsizetype length = i + 1 - start;
        const bool forced = length >= 2 * PlainTextEditor::linePieceLength && !c.isHighSurrogate();
        if ((structural && length >= PlainTextEditor::linePieceLength) || forced) {
            if (i + 1 < size) {
                pieces.push_back(line.mid(start, length));
                start = i + 1;
            }
        }
    }
    pieces.push_back(line.mid(start));
    return pieces;
}

}  // namespace

QString rawText(const QPlainTextEdit* editor) {
    if (const auto* plain = qobject_cast<const PlainTextEditor*>(editor)) return plain->rawText();
    QString text = editor->document()->toRawText();
    text.replace(QChar(0x2029), QChar('\n'));
    return text;
}

bool isValidText(const QString& text) { return text.isValidUtf16(); }

QString notValidTextSentence(const QString& subject) {
    return subject + QStringLiteral(" holds characters that are not valid Unicode (an unpaired surrogate).");
}

void applyPlainTextEditing(QWidget* widget) {
    widget->setInputMethodHints(widget->inputMethodHints() | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase |
                                Qt::ImhNoTextHandles);
}

PlainTextEditor::PlainTextEditor(QWidget* parent) : QPlainTextEdit(parent) {
    applyPlainTextEditing(this);
    setTextStyle(this, TextStyle::Monospaced);
    setTabChangesFocus(false);
    connect(document(), &QTextDocument::contentsChange, this, [this] {
        softBreaksKnown_ = false;
        rawTextKnown_ = false;
        rawText_.clear();
    });
}

bool PlainTextEditor::hasLongLine(QStringView text) {
    qsizetype run = 0;
    for (const QChar c : text) {
        if (isLineBreak(c)) {
            run = 0;
        } else if (++run > longLineLength) {
            return true;
        }
    }
    return false;
}

const std::vector<int>& PlainTextEditor::softBreaks() const {
    if (!mayHaveSoftBreaks_) {
        static const std::vector<int> none;
        return none;
    }
    if (!softBreaksKnown_) {
        softBreaks_.clear();
        rawSoftBreaks_.clear();
        for (QTextBlock block = document()->begin().next(); block.isValid(); block = block.next()) {
            if (block.blockFormat().boolProperty(continuesLine)) {
                rawSoftBreaks_.push_back(block.position() - 1 - static_cast<int>(softBreaks_.size()));
                softBreaks_.push_back(block.position() - 1);
            }
        }
        softBreaksKnown_ = true;
    }
    return softBreaks_;
}

bool PlainTextEditor::isSoftBreakAt(int documentPosition) const {
    const auto& breaks = softBreaks();
    return std::binary_search(breaks.begin(), breaks.end(), documentPosition);
}

int PlainTextEditor::rawPosition(int documentPosition) const {
    const auto& breaks = softBreaks();
    return documentPosition - static_cast<int>(std::lower_bound(breaks.begin(), breaks.end(), documentPosition) -
                                               breaks.begin());
}

int PlainTextEditor::documentPosition(int rawPosition, bool afterSoftBreak) const {
    if (softBreaks().empty()) return rawPosition;
    const auto before = afterSoftBreak ? std::upper_bound(rawSoftBreaks_.begin(), rawSoftBreaks_.end(), rawPosition)
                                       : std::lower_bound(rawSoftBreaks_.begin(), rawSoftBreaks_.end(), rawPosition);
    return rawPosition + static_cast<int>(before - rawSoftBreaks_.begin());
}

QString PlainTextEditor::rawSlice(const QString& raw, int documentStart, int documentEnd) const {
    const int start = rawPosition(documentStart);
    return raw.mid(start, std::max(0, rawPosition(documentEnd) - start));
}

QString PlainTextEditor::rawText() const {
    if (rawTextKnown_) return rawText_;
    QString text = document()->toRawText();
    const auto& breaks = softBreaks();
    if (!breaks.empty()) {
        QString joined;
        joined.reserve(text.size());
        qsizetype from = 0;
        for (const int separator : breaks) {
            joined.append(QStringView(text).mid(from, separator - from));
            from = separator + 1;
        }
        joined.append(QStringView(text).mid(from));
        text = std::move(joined);
    }
    text.replace(QChar(0x2029), QChar('\n'));
    rawText_ = text;
    rawTextKnown_ = true;
    return text;
}

void PlainTextEditor::setRawText(const QString& text) {
    if (rawText() == text) return;
    const int position = rawPosition(textCursor().position());
    if (!hasLongLine(text)) {
        mayHaveSoftBreaks_ = false;
        setPlainText(text);
    } else {
        setPlainText(QString());
        // Loaded as one step that is not undone: the history starts here.
        const bool undo = document()->isUndoRedoEnabled();
        document()->setUndoRedoEnabled(false);
        QTextCursor cursor(document());
        cursor.beginEditBlock();
        insertRawText(cursor, text);
        cursor.endEditBlock();
        document()->setUndoRedoEnabled(undo);
    }
    QTextCursor cursor = textCursor();
    cursor.setPosition(std::min(documentPosition(position), static_cast<int>(document()->characterCount()) - 1));
    setTextCursor(cursor);
}

void PlainTextEditor::insertRawText(QTextCursor& cursor, QStringView text) {
    QTextBlockFormat hard = cursor.blockFormat();
    const bool inPiece = hard.boolProperty(continuesLine);
    // What Qt inserts itself inserts the same, unless a new block would take
    // the piece mark of the block it splits.
    if (!inPiece && !hasLongLine(text)) {
        cursor.insertText(text.toString());
        return;
    }
    hard.clearProperty(continuesLine);
    QTextBlockFormat soft = hard;
    soft.setProperty(continuesLine, true);
    const qsizetype size = text.size();
    qsizetype start = 0;
    for (bool first = true;; first = false) {
        qsizetype end = start;
        while (end < size && !isLineBreak(text[end])) ++end;
        if (!first) cursor.insertBlock(hard);
        const QStringView line = text.mid(start, end - start);
        if (line.size() > longLineLength) {
            mayHaveSoftBreaks_ = true;
            bool firstPiece = true;
            for (const QStringView piece : linePieces(line)) {
                if (!firstPiece) cursor.insertBlock(soft);
                cursor.insertText(piece.toString());
                firstPiece = false;
            }
        } else if (!line.isEmpty()) {
            cursor.insertText(line.toString());
        }
        if (end == size) break;
        // CR LF is one line break, as Qt reads it.
        start = end + 1;
        if (text[end] == QChar('\r') && start < size && text[start] == QChar('\n')) ++start;
    }
}

void PlainTextEditor::keyPressEvent(QKeyEvent* event) {
    const auto modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (!isReadOnly() && modifiers == Qt::NoModifier && hasLinePieces()) {
        QTextCursor cursor = textCursor();
        const int key = event->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // A line break typed inside a piece starts a line of its own.
            cursor.beginEditBlock();
            cursor.removeSelectedText();
            QTextBlockFormat hard = cursor.blockFormat();
            hard.clearProperty(continuesLine);
            cursor.insertBlock(hard);
            cursor.endEditBlock();
            setTextCursor(cursor);
            ensureCursorVisible();
            event->accept();
            return;
        }
        // Backspace and Delete remove the character beyond a soft break,
        // not the break, which is no character of the text.
        if (key == Qt::Key_Backspace && !cursor.hasSelection() && isSoftBreakAt(cursor.position() - 1)) {
            int position = cursor.position();
            while (position > 0 && isSoftBreakAt(position - 1)) --position;
            if (position > 0) {
                QTextCursor before(document());
                before.setPosition(position);
                before.deletePreviousChar();
            }
            event->accept();
            return;
        }
        if (key == Qt::Key_Delete && !cursor.hasSelection() && isSoftBreakAt(cursor.position())) {
            int position = cursor.position();
            while (isSoftBreakAt(position)) ++position;
            if (position < document()->characterCount() - 1) {
                QTextCursor after(document());
                after.setPosition(position);
                after.deleteChar();
            }
            event->accept();
            return;
        }
    }
    QPlainTextEdit::keyPressEvent(event);
}

QMimeData* PlainTextEditor::createMimeDataFromSelection() const {
    const QTextCursor cursor = textCursor();
    if (!cursor.hasSelection()) return QPlainTextEdit::createMimeDataFromSelection();
    // The selection as typed: no soft breaks, U+00A0 kept.
    auto* data = new QMimeData;
    data->setText(rawSlice(rawText(), cursor.selectionStart(), cursor.selectionEnd()));
    return data;
}

void PlainTextEditor::insertFromMimeData(const QMimeData* source) {
    if (isReadOnly() || !source || !source->hasText()) {
        QPlainTextEdit::insertFromMimeData(source);
        return;
    }
    QTextCursor cursor = textCursor();
    cursor.beginEditBlock();
    cursor.removeSelectedText();
    insertRawText(cursor, source->text());
    cursor.endEditBlock();
    setTextCursor(cursor);
    ensureCursorVisible();
}

PlainLineEdit::PlainLineEdit(QWidget* parent) : QLineEdit(parent) { applyPlainTextEditing(this); }

}  // namespace tamrel::app::ui
