#include "Widgets/PlainTextEntry.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStringEncoder>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimer>

#include "Widgets/DesktopText.h"
#include "Widgets/JSONSyntax.h"
#include "Widgets/PlainTextLoading.h"
#include "Widgets/TypedTextWriter.h"
#include "Widgets/Tones.h"

#include <algorithm>
#include <memory>

namespace tamrel::app::ui {

namespace {

// Whether typed text holds a character that Qt's editor would make a plain
// block break of (U+2029) or leave out (U+FDD0, U+FDD1). CR is left out: a
// key's CR is Return, a line feed.
bool holdsTypedMarkedBreaks(QStringView text) {
    for (const QChar c : text) {
        if (c != QChar('\n') && c != QChar('\r') && isLineBreak(c)) return true;
    }
    return false;
}

// Inserts text at the cursor as typed text (TypedTextWriter.h).
void insertInPieces(QTextCursor& cursor, QStringView text) {
    const QTextCharFormat format = cursor.charFormat();
    // What Qt inserts itself inserts the same, unless a new separator would
    // take the mark of the break before an empty block.
    if (!format.hasProperty(PlainTextEditor::continuesLine) &&
        !format.hasProperty(PlainTextEditor::lineBreakCharacters) && !PlainTextEditor::hasLongLine(text) &&
        !holdsMarkedBreaks(text)) {
        cursor.insertText(text.toString());
        return;
    }
    TypedTextWriter writer(cursor, text);
    writer.writeAll();
    cursor = writer.cursor();
}

}  // namespace

QString rawText(const QPlainTextEdit* editor) {
    if (const auto* plain = qobject_cast<const PlainTextEditor*>(editor)) return plain->rawText();
    QString text = editor->document()->toRawText();
    text.replace(QChar(0x2029), QChar('\n'));
    return text;
}

bool isValidText(const QString& text) { return text.isValidUtf16(); }

std::string utf8Text(QStringView text) {
    // The exact length first: one buffer, written once (QString's own
    // conversion makes a QByteArray and then copies it).
    std::size_t length = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i].unicode();
        if (unit < 0x80) {
            length += 1;
        } else if (unit < 0x800) {
            length += 2;
        } else if (QChar::isHighSurrogate(unit) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            length += 4;
            ++i;
        } else if (QChar::isSurrogate(unit)) {
            // Not valid text: as Qt writes it.
            return text.toString().toStdString();
        } else {
            length += 3;
        }
    }
    std::string utf8(length, '\0');
    QStringEncoder encoder(QStringEncoder::Utf8);
    char* end = encoder.appendToBuffer(utf8.data(), text);
    utf8.resize(static_cast<std::size_t>(end - utf8.data()));
    return utf8;
}

QString notValidTextSentence(const QString& subject) {
    return subject + QStringLiteral(" holds characters that are not valid Unicode (an unpaired surrogate).");
}

void applyPlainTextEditing(QWidget* widget) {
    widget->setInputMethodHints(widget->inputMethodHints() | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase |
                                Qt::ImhNoTextHandles);
}

PlainTextEditor::PlainTextEditor(QWidget* parent) : QPlainTextEdit(parent), loadSteps_(new QTimer(this)) {
    applyPlainTextEditing(this);
    // A zero-time timer, not a queued call: the event loop takes queued
    // calls before its timers, and a chain of steps each queuing the next
    // let a timer due meanwhile run only after every second step. A step on
    // a timer takes its turn with the other timers.
    loadSteps_->setObjectName(loadStepTimerName);
    loadSteps_->setSingleShot(true);
    loadSteps_->setInterval(0);
    connect(loadSteps_, &QTimer::timeout, this, &PlainTextEditor::continueLoading);
    setTextStyle(this, TextStyle::Monospaced);
    setTabChangesFocus(false);
    watchDocument();
}

void PlainTextEditor::watchDocument() {
    revision_ = document()->revision();
    connect(document(), &QTextDocument::contentsChange, this, [this](int from, int removed, int added) {
        // An edit (not a change of colours, nor an undo or redo step) after
        // undoing a whole-text replacement ends the way to redo it.
        if (document()->revision() != revision_) {
            revision_ = document()->revision();
            if (!steppingHistory_) documentsAfter_.clear();
        }
        if (mayHaveMarkedBreaks_) followMarkedBreaks(from, removed, added);
        softBreaksKnown_ = false;
        specialBreaksKnown_ = false;
        rawTextKnown_ = false;
        rawText_.clear();
    });
}

void PlainTextEditor::forgetMarkedBreaks() {
    mayHaveMarkedBreaks_ = false;
    markedBreaks_.clear();
    softBreaksKnown_ = false;
    specialBreaksKnown_ = false;
}

void PlainTextEditor::followMarkedBreaks(int from, int removed, int added) {
    // The breaks before the change stay, those it removed go, those after it
    // move with it; then the changed part is read for breaks it brought
    // (typed, pasted, or brought back by undo).
    std::vector<std::pair<int, QString>> kept;
    kept.reserve(markedBreaks_.size());
    for (auto& [position, characters] : markedBreaks_) {
        if (position < from) {
            kept.emplace_back(position, std::move(characters));
        } else if (position >= from + removed) {
            kept.emplace_back(position + added - removed, std::move(characters));
        }
    }
    std::vector<std::pair<int, QString>> brought;
    for (QTextBlock block = document()->findBlock(from); block.isValid(); block = block.next()) {
        const int separator = block.position() - 1;
        if (separator >= from + added) break;
        if (separator < from) continue;
        // The separator's own character format (the block's).
        const QTextCharFormat format = block.charFormat();
        if (format.boolProperty(continuesLine)) {
            brought.emplace_back(separator, QString());
        } else if (const QVariant characters = format.property(lineBreakCharacters); characters.isValid()) {
            brought.emplace_back(separator, characters.toString());
        }
    }
    const auto after = std::lower_bound(kept.begin(), kept.end(), from,
                                        [](const auto& entry, int position) { return entry.first < position; });
    kept.insert(after, std::make_move_iterator(brought.begin()), std::make_move_iterator(brought.end()));
    markedBreaks_ = std::move(kept);
}

bool PlainTextEditor::loadsInBackground(QStringView text) {
    if (text.size() > backgroundLoadLength) return true;
    qsizetype lines = 1;
    for (const QChar c : text) {
        if (c == QChar('\n') && ++lines > backgroundLoadLines) return true;
    }
    return false;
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
    if (!softBreaksKnown_) {
        softBreaks_.clear();
        for (const auto& [position, characters] : markedBreaks_) {
            if (characters.isEmpty()) softBreaks_.push_back(position);
        }
        softBreaksKnown_ = true;
    }
    return softBreaks_;
}

const std::vector<PlainTextEditor::SpecialBreak>& PlainTextEditor::specialBreaks() const {
    if (markedBreaks_.empty()) {
        static const std::vector<SpecialBreak> none;
        return none;
    }
    if (!specialBreaksKnown_) {
        specialBreaks_.clear();
        specialBreaks_.reserve(markedBreaks_.size());
        // How many more units the raw text holds than the document before
        // the break.
        int shift = 0;
        for (const auto& [position, characters] : markedBreaks_) {
            SpecialBreak entry;
            entry.position = position;
            entry.soft = characters.isEmpty();
            entry.characters = characters;
            const int width = static_cast<int>(characters.size());
            entry.rawBefore = position + shift;
            entry.rawAfter = entry.rawBefore + width;
            shift += width - 1;
            specialBreaks_.push_back(std::move(entry));
        }
        specialBreaksKnown_ = true;
    }
    return specialBreaks_;
}

bool PlainTextEditor::isSoftBreakAt(int documentPosition) const {
    const auto& breaks = softBreaks();
    return std::binary_search(breaks.begin(), breaks.end(), documentPosition);
}

int PlainTextEditor::rawPosition(int documentPosition) const {
    const auto& breaks = specialBreaks();
    // The last special break before the position.
    const auto after =
        std::lower_bound(breaks.begin(), breaks.end(), documentPosition,
                         [](const SpecialBreak& entry, int position) { return entry.position < position; });
    if (after == breaks.begin()) return documentPosition;
    const SpecialBreak& before = *std::prev(after);
    return before.rawAfter + (documentPosition - (before.position + 1));
}

int PlainTextEditor::documentPosition(int rawPosition, bool afterSoftBreak) const {
    const auto& breaks = specialBreaks();
    if (breaks.empty()) return rawPosition;
    // The first break whose characters do not all lie before the offset.
    auto next = std::upper_bound(breaks.begin(), breaks.end(), rawPosition,
                                 [](int position, const SpecialBreak& entry) { return position < entry.rawAfter; });
    if (next != breaks.end() && next->rawBefore < rawPosition) {
        // Between the CR and the LF of a break.
        return afterSoftBreak ? next->position + 1 : next->position;
    }
    if (next == breaks.begin()) return rawPosition;
    int position = std::prev(next)->position + 1 + (rawPosition - std::prev(next)->rawAfter);
    // Soft breaks at the offset: before them, when asked.
    while (!afterSoftBreak && next != breaks.begin() && std::prev(next)->soft &&
           std::prev(next)->rawAfter == rawPosition) {
        --next;
        position = next->position;
    }
    return position;
}

QString PlainTextEditor::rawSlice(const QString& raw, int documentStart, int documentEnd) const {
    const int start = rawPosition(documentStart);
    return raw.mid(start, std::max(0, rawPosition(documentEnd) - start));
}

QString PlainTextEditor::rawText() const {
    if (rawTextKnown_) return rawText_;
    QString text = document()->toRawText();
    text.replace(QChar(0x2029), QChar('\n'));
    const auto& breaks = specialBreaks();
    if (!breaks.empty()) {
        QString joined;
        joined.reserve(text.size() + 16);
        qsizetype from = 0;
        for (const SpecialBreak& entry : breaks) {
            joined.append(QStringView(text).mid(from, entry.position - from));
            if (!entry.soft) joined.append(entry.characters);
            from = entry.position + 1;
        }
        joined.append(QStringView(text).mid(from));
        text = std::move(joined);
    }
    rawText_ = text;
    rawTextKnown_ = true;
    return text;
}

void PlainTextEditor::setRawText(const QString& text) {
    // A text still decoding would take this one's place.
    if (decoding_) endLoading();
    if (rawText() == text) return;
    // A selection collapses to a caret at its start.
    const int position = rawPosition(textCursor().selectionStart());
    // A text set from outside starts a new history.
    forgetKeptDocuments();
    if (loadsInBackground(text)) {
        loadInBackground(text, position);
        return;
    }
    endLoading();
    forgetMarkedBreaks();
    if (!hasLongLine(text) && !holdsMarkedBreaks(text)) {
        replacePlainText(text);
    } else {
        replacePlainText(QString());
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

void PlainTextEditor::replacePlainText(const QString& text) {
    if (!text.isEmpty()) {
        setPlainText(text);
        return;
    }
    // Qt's editor empties its document outside an edit block, and the
    // document tells its listeners of the change while it has set its
    // cursors aside: a cursor dropped by a listener then (as a highlight
    // is) stays in the document's list, which is written through when the
    // document goes, into freed memory. Emptied as one edit, the listeners
    // hear of it once the cursors are back.
    document()->setPlainText(text);
}

void PlainTextEditor::insertRawText(QTextCursor& cursor, QStringView text) {
    // Known before the document tells of the change.
    if (holdsMarkedBreaks(text) || hasLongLine(text)) mayHaveMarkedBreaks_ = true;
    insertInPieces(cursor, text);
}

void PlainTextEditor::keyPressEvent(QKeyEvent* event) {
    // Typing while a text loads goes into it once it is in place; other
    // keys with a text would act on the empty editor of a text still loading.
    if (takeTypedWhileLoading(event)) return;
    if (loading_ && !isReadOnly() && !event->text().isEmpty()) {
        event->accept();
        return;
    }
    // Undo and Redo step over a whole-text replacement as over any edit.
    const bool isUndo = event->matches(QKeySequence::Undo);
    const bool isRedo = event->matches(QKeySequence::Redo) ||
                        event->keyCombination() == QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_Z);
    if ((isUndo || isRedo) && !isReadOnly()) {
        stepHistory(isUndo);
        event->accept();
        return;
    }
    if (!isReadOnly() && holdsTypedMarkedBreaks(event->text())) {
        // Kept as typed, as pasted text is.
        replaceSelection(event->text());
        ensureCursorVisible();
        event->accept();
        return;
    }
    const auto modifiers = event->modifiers() & ~Qt::KeypadModifier;
    const int key = event->key();
    if (!isReadOnly() && modifiers == Qt::NoModifier && (key == Qt::Key_Return || key == Qt::Key_Enter) &&
        mayHaveMarkedBreaks_) {
        // A line break typed at the start of an empty piece or after a break
        // that stands for other characters is a line feed all the same.
        QTextCursor cursor = textCursor();
        cursor.beginEditBlock();
        cursor.removeSelectedText();
        QTextCharFormat plain = cursor.charFormat();
        plain.clearProperty(continuesLine);
        plain.clearProperty(lineBreakCharacters);
        cursor.insertBlock(cursor.blockFormat(), plain);
        cursor.endEditBlock();
        setTextCursor(cursor);
        ensureCursorVisible();
        event->accept();
        return;
    }
    if (!isReadOnly() && modifiers == Qt::NoModifier && hasLinePieces()) {
        QTextCursor cursor = textCursor();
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

void PlainTextEditor::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = createStandardContextMenu(event->pos());
    // Undo and Redo there step over a whole-text replacement as the keys do.
    for (QAction* action : menu->actions()) {
        const bool undo = action->objectName() == QStringLiteral("edit-undo");
        const bool redo = action->objectName() == QStringLiteral("edit-redo");
        if (!undo && !redo) continue;
        if (isReadOnly()) continue;
        if (loading_) {
            action->setEnabled(false);
        } else if (!(undo ? document()->isUndoAvailable() : document()->isRedoAvailable()) &&
                   !(undo ? documentsBefore_ : documentsAfter_).empty()) {
            action->setEnabled(true);
        }
        disconnect(action, &QAction::triggered, nullptr, nullptr);
        connect(action, &QAction::triggered, this, [this, undo] { stepHistory(undo); });
    }
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

QMimeData* PlainTextEditor::createMimeDataFromSelection() const {
    const QTextCursor cursor = textCursor();
    if (!cursor.hasSelection()) return QPlainTextEdit::createMimeDataFromSelection();
    // The selection as typed: no soft breaks, U+00A0 kept.
    auto* data = new QMimeData;
    data->setText(rawSlice(rawText(), cursor.selectionStart(), cursor.selectionEnd()));
    return data;
}

void PlainTextEditor::inputMethodEvent(QInputMethodEvent* event) {
    if (takeTypedWhileLoading(event)) return;
    if (loading_) {
        event->accept();
        return;
    }
    if (isReadOnly() || !holdsMarkedBreaks(event->commitString())) {
        QPlainTextEdit::inputMethodEvent(event);
        return;
    }
    // Qt's editor would insert the committed text as its document takes
    // text, a plain block break for each of these characters: it goes in as
    // pasted text does, kept as committed, where Qt's editor would put it.
    // The text being composed goes first, and what the event composes
    // follows.
    if (!textCursor().block().layout()->preeditAreaText().isEmpty()) {
        QInputMethodEvent composed;
        QPlainTextEdit::inputMethodEvent(&composed);
    }
    const int end = document()->characterCount() - 1;
    QTextCursor cursor = textCursor();
    cursor.beginEditBlock();
    cursor.removeSelectedText();
    const int start = std::clamp(cursor.position() + event->replacementStart(), 0, end);
    cursor.setPosition(start);
    cursor.setPosition(std::clamp(start + event->replacementLength(), start, end), QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    insertRawText(cursor, event->commitString());
    cursor.endEditBlock();
    setTextCursor(cursor);
    if (!event->preeditString().isEmpty() || !event->attributes().isEmpty()) {
        QInputMethodEvent composing(event->preeditString(), event->attributes());
        QPlainTextEdit::inputMethodEvent(&composing);
    }
    ensureCursorVisible();
    event->accept();
}

void PlainTextEditor::changeEvent(QEvent* event) {
    QPlainTextEdit::changeEvent(event);
    // A read-only view takes no drop: the pointer says so over it.
    if (event->type() == QEvent::ReadOnlyChange) setAcceptDrops(!isReadOnly());
}

bool PlainTextEditor::takesText() const {
    return !loading_ && !isReadOnly() && (textInteractionFlags() & Qt::TextEditable);
}

// Qt's own checks and insertion are never reached with outside data: they
// fetch the text to decide (each time asking the clipboard's owner), and
// its insertion reads the first entry of the format list, which ends the
// process when the list is empty.
bool PlainTextEditor::canInsertFromMimeData(const QMimeData* source) const {
    return takesText() && offersText(source);
}

void PlainTextEditor::insertFromMimeData(const QMimeData* source) {
    if (!takesText()) return;
    const std::optional<QString> text = offeredText(source);
    // An empty text replaces the selection, as in Qt's editor.
    if (!text || (text->isEmpty() && !textCursor().hasSelection())) return;
    pasteText(*text);
}

void PlainTextEditor::pasteText(const QString& text) {
    if (!loadsInBackground(text)) {
        replaceSelection(text);
        ensureCursorVisible();
        return;
    }
    // As large as a text that loads in the background: the new text is
    // built a few milliseconds at a time, and put in place as one change.
    const QTextCursor cursor = textCursor();
    const QString raw = rawText();
    const int start = rawPosition(cursor.selectionStart());
    const int end = rawPosition(cursor.selectionEnd());
    QString whole;
    whole.reserve(raw.size() - (end - start) + text.size());
    whole.append(QStringView(raw).left(start)).append(text).append(QStringView(raw).mid(end));
    replaceWholeText(whole, start + static_cast<int>(text.size()), [this] { ensureCursorVisible(); });
}

void PlainTextEditor::replaceSelection(QStringView text) {
    QTextCursor cursor = textCursor();
    cursor.beginEditBlock();
    cursor.removeSelectedText();
    insertRawText(cursor, text);
    cursor.endEditBlock();
    setTextCursor(cursor);
}

void PlainTextEditor::paintEvent(QPaintEvent* event) {
    // As Qt's editor paints, except that each row of text is drawn inside
    // its own bounds: a character with many combining marks stacked on it
    // is cut at its row's edges instead of drawing over the rows around it.
    QPainter painter(viewport());
    QPointF offset = contentOffset();
    QRect area = event->rect();
    const QRect viewportRect = viewport()->rect();
    const qreal documentWidth = document()->documentLayout()->documentSize().width();
    painter.setBrushOrigin(offset);
    // The right margin stays clear of full-width selections.
    const int right = static_cast<int>(offset.x() + std::max<qreal>(viewportRect.width(), documentWidth) -
                                       document()->documentMargin() + cursorWidth());
    area.setRight(std::min(area.right(), right));
    painter.setClipRect(area);

    QTextBlock block = firstVisibleBlock();
    const bool placeholder = !placeholderText().isEmpty() && document()->isEmpty() &&
                             (!block.isValid() || block.layout()->preeditAreaText().isEmpty());
    if (placeholder) {
        painter.save();
        painter.setPen(palette().placeholderText().color());
        painter.setClipRect(event->rect());
        const int margin = static_cast<int>(document()->documentMargin());
        painter.drawText(QRectF(viewportRect.adjusted(margin, margin, 0, 0)), Qt::AlignTop | Qt::TextWordWrap,
                         placeholderText());
        painter.restore();
    }

    const QAbstractTextDocumentLayout::PaintContext context = getPaintContext();
    painter.setPen(context.palette.text().color());
    const bool showsCursor = !isReadOnly() || (textInteractionFlags() & Qt::TextSelectableByKeyboard);
    for (; block.isValid(); block = block.next()) {
        const QRectF box = blockBoundingRect(block).translated(offset);
        if (block.isVisible() && box.bottom() >= area.top() && box.top() <= area.bottom()) {
            QTextLayout* layout = block.layout();
            const int start = block.position();
            const int length = block.length();
            QList<QTextLayout::FormatRange> selections;
            for (const auto& range : context.selections) {
                const int from = range.cursor.selectionStart() - start;
                const int to = range.cursor.selectionEnd() - start;
                if (from < length && to > 0 && to > from) {
                    QTextLayout::FormatRange format;
                    format.start = from;
                    format.length = to - from;
                    format.format = range.format;
                    selections.append(format);
                }
            }
            const bool cursorHere = showsCursor && context.cursorPosition >= start &&
                                    context.cursorPosition < start + length;
            // In overwrite mode the cursor is the character it stands on.
            const bool blockCursor =
                cursorHere && overwriteMode() && context.cursorPosition != start + length - 1;
            if (blockCursor) {
                QTextLayout::FormatRange format;
                format.start = context.cursorPosition - start;
                format.length = 1;
                format.format.setForeground(palette().base());
                format.format.setBackground(palette().text());
                selections.append(format);
            }
            const int rows = layout->lineCount();
            for (int row = 0; row < rows; ++row) {
                const QTextLine line = layout->lineAt(row);
                const qreal top = row == 0 ? box.top() : offset.y() + layout->position().y() + line.y();
                const qreal bottom = row + 1 == rows ? box.bottom()
                                                     : offset.y() + layout->position().y() + layout->lineAt(row + 1).y();
                const QRectF bounds(area.left(), top, area.width(), bottom - top);
                if (bounds.bottom() < area.top() || bounds.top() > area.bottom()) continue;
                painter.save();
                painter.setClipRect(bounds.intersected(QRectF(area)));
                if (selections.isEmpty()) {
                    line.draw(&painter, offset + layout->position());
                } else {
                    // Qt draws the row before the asked one as well; the clip
                    // keeps it out of this row but for its marks below it.
                    layout->draw(&painter, offset, selections, bounds.adjusted(0, 0, 0, -0.5));
                }
                painter.restore();
            }
            if ((cursorHere && !blockCursor) ||
                (!isReadOnly() && context.cursorPosition < -1 && !layout->preeditAreaText().isEmpty())) {
                int position = context.cursorPosition;
                position = position < -1 ? layout->preeditAreaPosition() - (position + 2) : position - start;
                layout->drawCursor(&painter, offset, position, cursorWidth());
            }
        }
        offset.ry() += box.height();
        if (offset.y() > viewportRect.height()) break;
    }
    if (backgroundVisible() && !block.isValid() && offset.y() <= area.bottom() &&
        (centerOnScroll() || verticalScrollBar()->maximum() == verticalScrollBar()->minimum())) {
        painter.fillRect(QRect(QPoint(area.left(), static_cast<int>(offset.y())), area.bottomRight()),
                         palette().window());
    }
}

PlainLineEdit::PlainLineEdit(QWidget* parent) : QLineEdit(parent) { applyPlainTextEditing(this); }

bool PlainLineEdit::event(QEvent* event) {
    if (handleLineEditTransfer(this, event)) return true;
    return QLineEdit::event(event);
}

}  // namespace tamrel::app::ui
