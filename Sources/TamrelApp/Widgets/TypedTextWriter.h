#pragma once
// Writing text into an editor's document as typed text (PlainTextEntry.h):
// line breaks become plain blocks, each that is no line feed marked with the
// characters it stands for, and lines longer than
// PlainTextEditor::longLineLength are cut into pieces joined by soft breaks.
//
// A TypedTextWriter writes a text in stretches, each ending after a line or a
// piece once it holds the units (or lines) asked for, so that a text loaded
// a few milliseconds at a time costs about the same per step whether it is
// pretty or one minified line. Written whole or in stretches, the document
// comes out the same.

#include <QString>
#include <QStringView>
#include <QTextCursor>
#include <QTextFormat>

#include "Widgets/JSONSyntax.h"

namespace tamrel::app::ui {

// Whether the text holds a line break that the document would read back as
// a line feed: CR (alone or before LF), U+2029, U+FDD0 or U+FDD1.
bool holdsMarkedBreaks(QStringView text);

class TypedTextWriter {
public:
    // Writes `text` (which must outlive the writer) at `cursor`, in the
    // cursor's block format and in its character format without the marks
    // of a break.
    TypedTextWriter(const QTextCursor& cursor, QStringView text);

    // Writes on until at least `units` code units or `lines` line breaks
    // more are in, or the text ends; a stretch ends only after a whole line
    // or a whole piece.
    void writeSome(qsizetype units, int lines);
    void writeAll();
    bool done() const { return at_ >= text_.size() && !breakPending_; }
    // What the text made so far: soft breaks, breaks that stand for other
    // characters.
    bool madePieces() const { return madePieces_; }
    bool madeMarkedBreaks() const { return madeMarkedBreaks_; }
    const QTextCursor& cursor() const { return cursor_; }

private:
    // Inserts the break before the line at `at_`, when one is due.
    void writePendingBreak();
    // Takes the line break at `at`: due before the next line.
    void takeBreak(qsizetype at);
    // Whether the line starting at `start` is longer than longLineLength.
    bool lineIsLong(qsizetype start) const;
    // Writes pieces of the long line under way; returns the units written.
    qsizetype writePieces(qsizetype units);

    QTextCursor cursor_;
    QStringView text_;
    QTextBlockFormat block_;
    QTextCharFormat plain_;
    QTextCharFormat soft_;
    // The format of the break due before the line at `at_`.
    QTextCharFormat lineBreak_;
    qsizetype at_ = 0;
    bool breakPending_ = false;
    // Inside a long line: where its current piece began, and the literals
    // from the line's start.
    bool inLongLine_ = false;
    JSONLiteralTracker literals_;
    bool madePieces_ = false;
    bool madeMarkedBreaks_ = false;
};

}  // namespace tamrel::app::ui
