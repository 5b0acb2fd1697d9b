#include "Widgets/TypedTextWriter.h"

#include "Widgets/PlainTextEntry.h"

#include <limits>

namespace tamrel::app::ui {

bool holdsMarkedBreaks(QStringView text) {
    for (const QChar c : text) {
        if (c != QChar('\n') && isLineBreak(c)) return true;
    }
    return false;
}

TypedTextWriter::TypedTextWriter(const QTextCursor& cursor, QStringView text)
    : cursor_(cursor), text_(text), block_(cursor.blockFormat()), plain_(cursor.charFormat()) {
    plain_.clearProperty(PlainTextEditor::continuesLine);
    plain_.clearProperty(PlainTextEditor::lineBreakCharacters);
    soft_ = plain_;
    soft_.setProperty(PlainTextEditor::continuesLine, true);
}

void TypedTextWriter::writeAll() { writeSome(std::numeric_limits<qsizetype>::max(), std::numeric_limits<int>::max()); }

void TypedTextWriter::writePendingBreak() {
    if (!breakPending_) return;
    cursor_.insertBlock(block_, lineBreak_);
    breakPending_ = false;
}

void TypedTextWriter::takeBreak(qsizetype at) {
    qsizetype next = at + 1;
    // CR LF is one line break, as Qt reads it.
    if (text_[at] == QChar('\r') && next < text_.size() && text_[next] == QChar('\n')) ++next;
    lineBreak_ = plain_;
    if (text_[at] != QChar('\n')) {
        lineBreak_.setProperty(PlainTextEditor::lineBreakCharacters, text_.mid(at, next - at).toString());
        madeMarkedBreaks_ = true;
    }
    breakPending_ = true;
    at_ = next;
}

bool TypedTextWriter::lineIsLong(qsizetype start) const {
    // Longer than longLineLength: that many units and one more before any break.
    const qsizetype last = start + PlainTextEditor::longLineLength;
    if (last >= text_.size()) return false;
    for (qsizetype i = start; i <= last; ++i) {
        if (isLineBreak(text_[i])) return false;
    }
    return true;
}

// Where a long line is cut: after a comma or an opening bracket outside any
// string literal once a piece holds `linePieceLength` units, so that keys,
// strings and numbers stay whole in one piece; a piece with no such place is
// cut at twice the length (never inside a surrogate pair). No cut is made
// at the line's last unit.
qsizetype TypedTextWriter::writePieces(qsizetype units) {
    const qsizetype size = text_.size();
    qsizetype written = 0;
    while (written < units) {
        for (qsizetype i = at_;; ++i) {
            if (i == size || isLineBreak(text_[i])) {
                // The line's last piece.
                cursor_.insertText(text_.mid(at_, i - at_).toString(), plain_);
                written += i - at_;
                inLongLine_ = false;
                if (i == size) {
                    at_ = size;
                } else {
                    takeBreak(i);
                }
                return written;
            }
            const QChar c = text_[i];
            const bool structural =
                literals_.outside(c) && (c == QChar(',') || c == QChar('{') || c == QChar('['));
            const qsizetype length = i + 1 - at_;
            const bool forced = length >= 2 * PlainTextEditor::linePieceLength && !c.isHighSurrogate();
            const bool more = i + 1 < size && !isLineBreak(text_[i + 1]);
            if (more && ((structural && length >= PlainTextEditor::linePieceLength) || forced)) {
                cursor_.insertText(text_.mid(at_, length).toString(), plain_);
                cursor_.insertBlock(block_, soft_);
                written += length;
                at_ = i + 1;
                break;
            }
        }
    }
    return written;
}

void TypedTextWriter::writeSome(qsizetype units, int lines) {
    const qsizetype size = text_.size();
    qsizetype spent = 0;
    int broken = 0;
    while (!done() && spent < units && broken < lines) {
        writePendingBreak();
        if (at_ >= size) break;
        if (!inLongLine_ && lineIsLong(at_)) {
            inLongLine_ = true;
            literals_ = JSONLiteralTracker{};
            madePieces_ = true;
        }
        if (inLongLine_) {
            spent += writePieces(units - spent);
            if (!inLongLine_) ++broken;
            continue;
        }
        // Short lines joined by line feeds go in as one insertion, which
        // makes a plain block of each line feed.
        qsizetype end = at_;
        for (qsizetype line = at_;; line = end) {
            while (end < size && !isLineBreak(text_[end])) ++end;
            spent += end - line + 1;
            if (end == size || text_[end] != QChar('\n') || spent >= units || broken + 1 >= lines) break;
            if (lineIsLong(end + 1)) break;
            ++broken;
            ++end;
        }
        cursor_.insertText(text_.mid(at_, end - at_).toString(), plain_);
        if (end == size) {
            at_ = size;
        } else {
            takeBreak(end);
            ++broken;
        }
    }
}

}  // namespace tamrel::app::ui
