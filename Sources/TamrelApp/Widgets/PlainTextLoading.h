#pragma once
// What PlainTextEditor keeps of a text being laid into its own document step
// by step (PlainTextLoading.cpp): shared by the editor's files only.

#include "Widgets/PlainTextEntry.h"
#include "Widgets/TypedTextWriter.h"

#include <QStringDecoder>
#include <QTextBlock>
#include <QTextDocument>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tamrel::app::ui {

struct PlainTextEditor::PendingLoad {
    std::unique_ptr<QTextDocument> document;
    QString text;
    // Writes `text` into the document, a stretch at a time.
    std::optional<TypedTextWriter> writer;
    // Whether the text is all in and the document has its layout; the next
    // block whose layout object is still to be made.
    bool laidIn = false;
    QTextBlock nextLayout;
    // Every block has its layout object: the next step puts the document in
    // place.
    bool laidOut = false;
    // Whether the text made soft breaks or breaks that stand for other
    // characters.
    bool specialBreaks = false;
    bool undo = true;
    int rawCaret = 0;
    bool quiet = false;
    // A whole-text replacement: the old document stays until the new one is
    // in place, and it edits nothing meanwhile.
    bool replacing = false;
    Qt::TextInteractionFlags interaction;
    int scroll = 0;
    std::function<void()> done;
};

// A UTF-8 text being decoded for setUtf8Text(), a stretch per turn.
struct PlainTextEditor::PendingDecode {
    std::string bytes;
    std::size_t decoded = 0;
    QStringDecoder decoder{QStringDecoder::Utf8};
    // Room for the whole text (never more units than bytes), and how many
    // units are written.
    QString text;
    qsizetype length = 0;
    bool quiet = false;
    Qt::TextInteractionFlags interaction;
};

}  // namespace tamrel::app::ui
