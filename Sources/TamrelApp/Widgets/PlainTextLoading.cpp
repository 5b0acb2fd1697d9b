#include "Widgets/PlainTextLoading.h"

#include <QElapsedTimer>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QPlainTextDocumentLayout>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>

namespace tamrel::app::ui {

namespace {

// What a document of the editor's carries besides its text.
struct DocumentSettings {
    QFont font;
    QTextOption option;
    qreal margin = 0;
    int maximumBlockCount = 0;
    bool designMetrics = false;
    qreal indentWidth = 0;
    Qt::CursorMoveStyle moveStyle = Qt::LogicalMoveStyle;

    static DocumentSettings of(const QTextDocument& document) {
        return {document.defaultFont(),        document.defaultTextOption(),  document.documentMargin(),
                document.maximumBlockCount(),  document.useDesignMetrics(),
                document.indentWidth(),        document.defaultCursorMoveStyle()};
    }
    void applyTo(QTextDocument& document) const {
        document.setDefaultFont(font);
        document.setDefaultTextOption(option);
        document.setDocumentMargin(margin);
        document.setMaximumBlockCount(maximumBlockCount);
        document.setUseDesignMetrics(designMetrics);
        document.setIndentWidth(indentWidth);
        document.setDefaultCursorMoveStyle(moveStyle);
    }
};

}  // namespace

PlainTextEditor::~PlainTextEditor() = default;

std::unique_ptr<PlainTextEditor::PendingLoad> PlainTextEditor::newLoad(const QString& text, int rawCaret) {
    auto load = std::make_unique<PendingLoad>();
    load->document = std::make_unique<QTextDocument>();
    DocumentSettings::of(*document()).applyTo(*load->document);
    load->undo = document()->isUndoRedoEnabled();
    load->document->setUndoRedoEnabled(false);
    load->text = text;
    load->writer.emplace(QTextCursor(load->document.get()), QStringView(load->text));
    load->rawCaret = rawCaret;
    load->quiet = signalsBlocked();
    return load;
}

void PlainTextEditor::loadInBackground(const QString& text, int rawCaret) {
    // What a replacement under way left: the editor's own interaction again.
    endLoading();
    loading_ = true;
    emit textLoadingChanged();
    placeholderBeforeLoading_ = placeholderText();
    setPlaceholderText(QStringLiteral("Loading\u2026"));
    // The old text goes at once; the editor stays empty until the new one is in.
    forgetMarkedBreaks();
    replacePlainText(QString());
    rawText_ = text;
    rawTextKnown_ = true;
    pending_ = newLoad(text, rawCaret);
    queueLoadStep();
}

void PlainTextEditor::replaceWholeText(const QString& text, int rawCaret, std::function<void()> done) {
    endLoading();
    auto load = newLoad(text, rawCaret);
    load->replacing = true;
    load->done = std::move(done);
    load->scroll = verticalScrollBar()->value();
    // The old text stays shown and selectable, but nothing edits it: an
    // edit now would be lost when the new text takes its place.
    load->interaction = textInteractionFlags();
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    loading_ = true;
    placeholderBeforeLoading_ = placeholderText();
    pending_ = std::move(load);
    queueLoadStep();
    emit textLoadingChanged();
}

void PlainTextEditor::setUtf8Text(std::string text) {
    if (text.size() <= decodeStepBytes) {
        endLoading();
        setRawText(QString::fromStdString(text));
        return;
    }
    endLoading();
    auto decode = std::make_unique<PendingDecode>();
    decode->bytes = std::move(text);
    decode->text = QString(static_cast<qsizetype>(decode->bytes.size()), Qt::Uninitialized);
    decode->quiet = signalsBlocked();
    // The text shown stays until the new one is whole, and nothing edits
    // it meanwhile: an edit would be lost when the new text takes its place.
    decode->interaction = textInteractionFlags();
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    decoding_ = std::move(decode);
    loading_ = true;
    queueLoadStep();
    emit textLoadingChanged();
}

void PlainTextEditor::continueDecoding() {
    PendingDecode& decode = *decoding_;
    QElapsedTimer clock;
    clock.start();
    // A stretch at a time, each about a tenth of a load step's work.
    constexpr std::size_t stretch = 256 * 1024;
    while (decode.decoded < decode.bytes.size() && clock.elapsed() < loadStepMilliseconds) {
        const std::size_t size = std::min(stretch, decode.bytes.size() - decode.decoded);
        QChar* out = decode.decoder.appendToBuffer(decode.text.data() + decode.length,
                                                   QByteArrayView(decode.bytes.data() + decode.decoded,
                                                                  static_cast<qsizetype>(size)));
        decode.length = out - decode.text.constData();
        decode.decoded += size;
    }
    if (decode.decoded < decode.bytes.size()) return queueLoadStep();
    // Whole: the editor takes edits again, and the text goes in as any
    // text set from outside does (in the background, when it is large).
    const std::unique_ptr<PendingDecode> finished = std::move(decoding_);
    finished->text.truncate(finished->length);
    std::vector<std::unique_ptr<QEvent>> typed = std::move(typedWhileLoading_);
    typedWhileLoading_.clear();
    setTextInteractionFlags(finished->interaction);
    loading_ = false;
    const bool blocked = signalsBlocked();
    blockSignals(finished->quiet || blocked);
    setRawText(finished->text);
    blockSignals(blocked);
    if (loading_) {
        // What was typed meanwhile goes into the loaded text.
        typedWhileLoading_ = std::move(typed);
        return;
    }
    emit textLoadingChanged();
    replayTyped(std::move(typed));
}

void PlainTextEditor::queueLoadStep() {
    if (!loadSteps_->isActive()) loadSteps_->start();
}

void PlainTextEditor::continueLoading() {
    if (decoding_) return continueDecoding();
    if (!pending_) return;
    PendingLoad& load = *pending_;
    QElapsedTimer clock;
    clock.start();
    const auto turnIsOver = [&clock] { return clock.elapsed() >= loadStepMilliseconds; };
    if (!load.laidIn) {
        // A stretch at a time, each ending after a line or a piece of a long
        // one once it holds a few hundred lines or `loadStretchLength` units:
        // one minified line takes as many turns as pretty text of its size.
        while (!load.writer->done() && !turnIsOver()) load.writer->writeSome(loadStretchLength, 256);
        if (!load.writer->done()) return queueLoadStep();
        load.specialBreaks = load.writer->madePieces() || load.writer->madeMarkedBreaks();
        load.writer.reset();
        load.document->setUndoRedoEnabled(load.undo);
        // With the text in (an empty text too: the editor takes no document
        // without it), the layout only counts the blocks.
        load.document->setDocumentLayout(new QPlainTextDocumentLayout(load.document.get()));
        load.nextLayout = load.document->begin();
        load.laidIn = true;
        if (turnIsOver()) return queueLoadStep();
    }
    // Each block's layout object, which Qt would otherwise make for every
    // block at once when the document is put in place.
    while (load.nextLayout.isValid() && !turnIsOver()) {
        for (int blocks = 0; blocks < 512 && load.nextLayout.isValid(); ++blocks) {
            load.nextLayout.layout();
            load.nextLayout = load.nextLayout.next();
        }
    }
    if (load.nextLayout.isValid()) return queueLoadStep();
    // Putting the document in place, and what the editor's listeners do
    // then, takes a step of its own.
    if (!load.laidOut) {
        load.laidOut = true;
        return queueLoadStep();
    }
    adoptLoadedDocument(std::move(pending_));
}

void PlainTextEditor::adoptLoadedDocument(std::unique_ptr<PendingLoad> load) {
    // What was typed meanwhile goes into the new text once it is in place.
    std::vector<std::unique_ptr<QEvent>> typed = std::move(typedWhileLoading_);
    typedWhileLoading_.clear();
    KeptDocument previous = currentDocument();
    const bool blocked = signalsBlocked();
    blockSignals(true);
    previous.document = installDocument(load->document.release(), load->specialBreaks, load->rawCaret);
    if (load->replacing) {
        verticalScrollBar()->setValue(load->scroll);
        setTextInteractionFlags(load->interaction);
        // One step to undo, where the editor keeps a history; what was
        // undone before it is no longer to redo.
        if (previous.document->isUndoRedoEnabled()) {
            previous.document->clearUndoRedoStacks(QTextDocument::RedoStack);
            documentsBefore_.push_back(std::move(previous));
            if (documentsBefore_.size() > static_cast<std::size_t>(keptDocuments)) {
                documentsBefore_.erase(documentsBefore_.begin());
            }
        }
        documentsAfter_.clear();
    }
    previous.document.reset();
    pending_.reset();
    endLoading();
    // The loaded document holds the text as given: it is read as such, not
    // from the document again (tens of megabytes, for a large paste), by
    // the listeners that read it now.
    rawText_ = std::move(load->text);
    rawTextKnown_ = true;
    documentReplaced();
    blockSignals(blocked);
    // Said here: the end of the load above was said while signals were blocked.
    emit textLoadingChanged();
    if (!load->quiet) {
        emit textChanged();
        emit cursorPositionChanged();
    }
    emit textLoaded();
    if (load->done) load->done();
    replayTyped(std::move(typed));
}

void PlainTextEditor::replayTyped(std::vector<std::unique_ptr<QEvent>> typed) {
    for (const auto& event : typed) {
        if (loading_) break;
        if (event->type() == QEvent::KeyPress) {
            keyPressEvent(static_cast<QKeyEvent*>(event.get()));
        } else {
            inputMethodEvent(static_cast<QInputMethodEvent*>(event.get()));
        }
    }
}

PlainTextEditor::KeptDocument PlainTextEditor::currentDocument() const {
    KeptDocument kept{nullptr, mayHaveMarkedBreaks_, rawPosition(textCursor().selectionStart()), std::nullopt};
    // A text still loading is not this document's.
    if (rawTextKnown_ && !(pending_ && !pending_->replacing)) kept.rawText = rawText_;
    return kept;
}

bool PlainTextEditor::takeTypedWhileLoading(QEvent* event) {
    if (!loading_) return false;
    // Whether the text taking its place will take typing: the old text of a
    // replacement or of a decoding is read-only meanwhile.
    bool editable = !isReadOnly();
    if (decoding_) {
        editable = bool(decoding_->interaction & Qt::TextEditable);
    } else if (pending_ && pending_->replacing) {
        editable = bool(pending_->interaction & Qt::TextEditable);
    }
    if (!editable) return false;
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<const QKeyEvent*>(event);
        // Typing, Return, Tab, Backspace and Delete; not the keys that
        // act on the text now (Ctrl+C copies the old text of a replacement).
        if (key->text().isEmpty() || (key->modifiers() & (Qt::ControlModifier | Qt::MetaModifier))) return false;
    } else if (static_cast<const QInputMethodEvent*>(event)->commitString().isEmpty()) {
        return false;
    }
    typedWhileLoading_.emplace_back(event->clone());
    event->accept();
    return true;
}

std::unique_ptr<QTextDocument> PlainTextEditor::installDocument(QTextDocument* loaded, bool specialBreaks,
                                                                int rawCaret) {
    QTextDocument* previous = document();
    // The editor's first document belongs to Qt's text control, which
    // deletes it on replacing it: from here on the caller decides.
    previous->setParent(nullptr);
    previous->disconnect(this);
    setExtraSelections({});
    loaded->setParent(this);
    setDocument(loaded);
    watchDocument();
    forgetMarkedBreaks();
    if (specialBreaks) {
        mayHaveMarkedBreaks_ = true;
        followMarkedBreaks(0, 0, document()->characterCount());
    }
    rawTextKnown_ = false;
    rawText_.clear();
    QTextCursor cursor(document());
    cursor.setPosition(std::clamp(documentPosition(rawCaret), 0, static_cast<int>(document()->characterCount()) - 1));
    setTextCursor(cursor);
    return std::unique_ptr<QTextDocument>(previous);
}

void PlainTextEditor::stepHistory(bool undo) {
    // While a text loads the document shown is not the one to step in: the
    // old one of a whole-text replacement (an undo there would be lost, and
    // so would the edit it undid), or the empty one of a large text.
    if (loading_) return;
    if (undo ? undoReplacement() : redoReplacement()) return;
    const QScopedValueRollback stepping(steppingHistory_, true);
    undo ? QPlainTextEdit::undo() : QPlainTextEdit::redo();
}

bool PlainTextEditor::undoReplacement() {
    if (isReadOnly() || loading_ || document()->isUndoAvailable() || documentsBefore_.empty()) return false;
    stepReplacement(documentsBefore_, documentsAfter_);
    return true;
}

bool PlainTextEditor::redoReplacement() {
    if (isReadOnly() || loading_ || document()->isRedoAvailable() || documentsAfter_.empty()) return false;
    stepReplacement(documentsAfter_, documentsBefore_);
    return true;
}

void PlainTextEditor::stepReplacement(std::vector<KeptDocument>& from, std::vector<KeptDocument>& to) {
    KeptDocument next = std::move(from.back());
    from.pop_back();
    KeptDocument current = currentDocument();
    const int scroll = verticalScrollBar()->value();
    const bool blocked = signalsBlocked();
    blockSignals(true);
    current.document = installDocument(next.document.release(), next.specialBreaks, next.rawCaret);
    if (next.rawText) {
        rawText_ = std::move(*next.rawText);
        rawTextKnown_ = true;
    }
    verticalScrollBar()->setValue(scroll);
    to.push_back(std::move(current));
    documentReplaced();
    blockSignals(blocked);
    emit textChanged();
    emit cursorPositionChanged();
}

void PlainTextEditor::forgetKeptDocuments() {
    documentsBefore_.clear();
    documentsAfter_.clear();
}

void PlainTextEditor::endLoading() {
    const std::unique_ptr<PendingLoad> abandoned = std::move(pending_);
    const std::unique_ptr<PendingDecode> undecoded = std::move(decoding_);
    loadSteps_->stop();
    // Typed into a text that no longer comes.
    typedWhileLoading_.clear();
    if (!loading_) return;
    loading_ = false;
    if (undecoded) {
        // The text shown stayed: the editor takes edits again.
        setTextInteractionFlags(undecoded->interaction);
    } else if (abandoned && abandoned->replacing) {
        // The old text stayed: the editor takes edits again.
        setTextInteractionFlags(abandoned->interaction);
    } else {
        // rawText() read the text that was loading: read the document again.
        rawTextKnown_ = false;
        rawText_.clear();
        setPlaceholderText(placeholderBeforeLoading_);
    }
    emit textLoadingChanged();
}

}  // namespace tamrel::app::ui
