#pragma once
// Text entry for JSON and field paths: characters are taken exactly as typed
// (no input-method prediction or auto-capitalisation), and text is read raw,
// so U+00A0 and other spaces reach the core as typed.
//
// QPlainTextEdit::toPlainText() turns U+00A0 into a plain space; read editors
// through rawText(), which maps only the paragraph separator to a line feed.
//
// Qt's text document makes a block break of every CR, CR LF, U+2029, U+FDD0
// and U+FDD1 it is given, and each reads back as a line feed. The editor
// keeps the text as it was given (set, pasted, dropped, typed or committed
// by an input method, where Qt's own insertion would make a plain break of
// U+2029 and leave out U+FDD0 and U+FDD1): a break made from any of them
// carries, as a property of its separator character
// (`lineBreakCharacters`), the characters it stands for, and rawText() gives
// them back in its place. A break typed with Return is a line feed. Such a
// break still shows as a line break; JSON text written by the program holds
// none of them raw (json::writtenAsEscape).
//
// Very long lines (minified JSON) are shown in pieces: Qt lays a line out
// whole, shaping every character of it on each load and each keystroke, so
// a line of more than `longLineLength` code units is held as several blocks
// joined by soft breaks. A soft break is a block separator that carries the
// `continuesLine` character property; it is never part of the text:
// rawText() leaves it out, copying leaves it out, and Backspace and Delete
// step over it. Positions in the document and in the raw text differ by the
// soft breaks before them (rawPosition(), documentPosition()).
//
// A very large text (many thousands of lines, or a long minified line) is
// laid into a new document a few milliseconds at a time from the event loop
// (PlainTextLoading.cpp), so that the window keeps answering while it loads:
// the editor is empty meanwhile, rawText() is already the new text, and the
// loaded document replaces the editor's when it is whole (textLoaded()).
// What is typed meanwhile goes into the new text once it is in place. A
// later setRawText() supersedes a load under way (and what was typed for
// it). Each step is a turn of the event loop of its own (a zero-time timer,
// `loadStepTimerName`) and ends after a stretch of lines or of a long line's
// pieces once its time is up: input, painting and the timers due meanwhile
// come between two steps, and the loaded document is put in place in a step
// of its own.
//
// An edit of a whole large text (Replace All) goes the same way:
// replaceWholeText() builds the new document step by step while the old text
// stays shown (and read) and takes no edits, Undo and Redo included (an
// undo of the old text would be lost with it; typing waits for the new
// text, as above), then puts it in place as one
// change (textChanged()). It is one step to undo: where the editor keeps an
// undo history, the document set aside is kept, and Undo past the new
// document's first edit brings it back (Redo goes forward again); the last
// `keptDocuments` such documents are kept. While any text loads, Undo and
// Redo do nothing (textLoadingChanged() tells when that begins and ends).
//
// Text from outside (the clipboard, the X selection, a drop) comes through
// DesktopText.h: only data that holds text is pasted (the formats are read
// once, the text fetched once), and what holds none changes nothing. A
// pasted text as large as one that loads in the background goes in as
// replaceWholeText() puts a text in, the window answering meanwhile, and is
// one step to undo. A read-only editor takes no paste and no drop.

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QString>
#include <QStringView>
#include <QTextBlock>
#include <QTextFormat>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QTimer;

namespace tamrel::app::ui {

// The editor's text as typed: U+2029 (block separator) becomes "\n", soft
// breaks vanish, nothing else changes.
QString rawText(const QPlainTextEdit* editor);
// Whether a text can be handed to the core: false with lone surrogates.
bool isValidText(const QString& text);
// The text in UTF-8, made in one buffer of its exact size: a draft may be
// tens of megabytes.
std::string utf8Text(QStringView text);
// The refusal of a text that is not valid: "The document ID holds characters
// that are not valid Unicode (an unpaired surrogate)." for the subject "The
// document ID".
QString notValidTextSentence(const QString& subject);
// Switches off prediction and auto-capitalisation on a text control.
void applyPlainTextEditing(QWidget* widget);

// A multi-line editor for JSON text, monospaced, with the plain-text
// treatment. Each row of text is drawn inside its own bounds, so stacked
// combining marks never cover the rows above or below.
class PlainTextEditor : public QPlainTextEdit {
    Q_OBJECT
public:
    // Lines longer than this are shown in pieces of about `linePieceLength`.
    static constexpr int longLineLength = 8192;
    static constexpr int linePieceLength = 2048;
    // The character property of a block separator that is a soft break:
    // the block after it is the next piece of the same line. (A property of
    // the separator, not of a block: removing a block from its start gives
    // the block format of the block after it to what remains.)
    static constexpr int continuesLine = QTextFormat::UserProperty + 0x7a1;
    // The character property of a block separator that stands for other
    // characters than a line feed: "\r\n", "\r", U+2029, U+FDD0 or U+FDD1.
    static constexpr int lineBreakCharacters = QTextFormat::UserProperty + 0x7a2;

    // How many documents set aside by replaceWholeText() stay to undo.
    static constexpr int keptDocuments = 4;
    // Texts of more lines, or more code units, than these load in the background.
    static constexpr int backgroundLoadLines = 5000;
    static constexpr int backgroundLoadLength = 256 * 1024;
    // How long each step of such a load may keep the event loop, and the
    // code units of each stretch it writes before it looks at the time.
    static constexpr int loadStepMilliseconds = 12;
    static constexpr int loadStretchLength = 16 * 1024;
    // The object name of the timer that takes the steps.
    static constexpr const char* loadStepTimerName = "text-load-steps";

    explicit PlainTextEditor(QWidget* parent = nullptr);
    ~PlainTextEditor() override;
    // Whether a text holds a line longer than `longLineLength`.
    static bool hasLongLine(QStringView text);
    // Whether setRawText() loads a text in the background.
    static bool loadsInBackground(QStringView text);
    QString rawText() const;
    // Sets the text only when it differs, keeping the cursor where it can.
    // Signals blocked during the call stay blocked when a background load
    // puts its document in place.
    void setRawText(const QString& text);
    // The same for a UTF-8 text. One of more than `decodeStepBytes` bytes is
    // first decoded a stretch per turn of the event loop, the text shown
    // staying (read-only, and what rawText() gives) until the new one is
    // whole; then it goes to setRawText(). The decoding counts as loading.
    void setUtf8Text(std::string text);
    static constexpr std::size_t decodeStepBytes = 1 << 20;
    // Whether a text given to setRawText(), setUtf8Text() or
    // replaceWholeText() is still loading.
    bool isLoadingText() const { return loading_; }
    // Replaces the whole text with `text` as one edit, built in the
    // background as a large text loads; the caret then stands at `rawCaret`
    // (an offset in the new text). `done` runs once the new text is in place,
    // never when a later text supersedes it.
    void replaceWholeText(const QString& text, int rawCaret, std::function<void()> done = {});
    // Inserts text at the cursor as typed text: line breaks become plain
    // blocks, and very long lines are cut into pieces.
    void insertRawText(QTextCursor& cursor, QStringView text);
    // Replaces the selection (or inserts at the caret) with text as typed,
    // as one edit, and leaves the caret after it.
    void replaceSelection(QStringView text);

    // Whether some line is shown in pieces now.
    bool hasLinePieces() const { return !softBreaks().empty(); }
    // The offset in rawText() of a document position.
    int rawPosition(int documentPosition) const;
    // The document position of an offset in rawText(); where a soft break
    // lies there, before it or after it (and the same inside a CR LF).
    int documentPosition(int rawPosition, bool afterSoftBreak = true) const;
    // The raw text between two document positions.
    QString rawSlice(const QString& raw, int documentStart, int documentEnd) const;

signals:
    // A text loaded in the background is in place.
    void textLoaded();
    // isLoadingText() changed.
    void textLoadingChanged();

protected:
    // The editor's document was replaced by one loaded in the background:
    // what listens to the document's signals connects to the new one.
    virtual void documentReplaced() {}
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool canInsertFromMimeData(const QMimeData* source) const override;
    QMimeData* createMimeDataFromSelection() const override;
    void insertFromMimeData(const QMimeData* source) override;
    // The document positions of the soft-break separators, ascending.
    const std::vector<int>& softBreaks() const;

private:
    // A block separator that is no line feed of the text: a soft break (no
    // character) or one that stands for other characters.
    struct SpecialBreak {
        int position = 0;  // of the separator in the document
        bool soft = false;
        QString characters;  // what it stands for, when not soft
        int rawBefore = 0;   // its offset in rawText()
        int rawAfter = 0;    // the offset just after what it stands for
    };
    bool isSoftBreakAt(int documentPosition) const;
    // Whether the editor takes text now: editable, and no text loading.
    bool takesText() const;
    // Replaces the selection with pasted text: in place, or (a large text)
    // as a whole-text replacement built in the background.
    void pasteText(const QString& text);
    // The soft breaks and the breaks that stand for other characters,
    // ascending, with their offsets in rawText().
    const std::vector<SpecialBreak>& specialBreaks() const;
    // Follows the breaks that stand for other characters through a change.
    void followMarkedBreaks(int from, int removed, int added);
    void forgetMarkedBreaks();
    void watchDocument();
    void replacePlainText(const QString& text);
    struct PendingLoad;
    struct PendingDecode;
    // Decodes the next stretches of a UTF-8 text; once it is whole, sets it.
    void continueDecoding();
    // A document set aside, with what the editor knows of it.
    struct KeptDocument {
        std::unique_ptr<QTextDocument> document;
        bool specialBreaks = false;
        int rawCaret = 0;
        // Its rawText(), when known: read out of a large document again, it
        // would hold the window as it comes back.
        std::optional<QString> rawText;
    };
    // The document shown now, with what the editor knows of it, to set aside.
    KeptDocument currentDocument() const;
    std::unique_ptr<PendingLoad> newLoad(const QString& text, int rawCaret);
    void loadInBackground(const QString& text, int rawCaret);
    void queueLoadStep();
    void continueLoading();
    void adoptLoadedDocument(std::unique_ptr<PendingLoad> load);
    // Puts `document` in place (signals blocked) and returns the one it
    // replaces, which the caller keeps or deletes.
    std::unique_ptr<QTextDocument> installDocument(QTextDocument* document, bool specialBreaks, int rawCaret);
    // One step of Undo (Redo): across a whole-text replacement where the
    // document has no step left, else the document's own.
    void stepHistory(bool undo);
    // Undo and Redo across a whole-text replacement; false when there is
    // none to step over.
    bool undoReplacement();
    bool redoReplacement();
    void stepReplacement(std::vector<KeptDocument>& from, std::vector<KeptDocument>& to);
    void forgetKeptDocuments();
    void endLoading();
    // Keeps a key or an input method's text typed while a text loads, to
    // take once it is in place; false when the event is not such typing.
    bool takeTypedWhileLoading(QEvent* event);
    // Takes what was typed while a text loaded, in order, until a load begins.
    void replayTyped(std::vector<std::unique_ptr<QEvent>> typed);

    // Whether the document may hold soft breaks or breaks that stand for
    // other characters, and where they are: the document positions of their
    // separators, ascending, with the characters each stands for (none for
    // a soft break).
    bool mayHaveMarkedBreaks_ = false;
    std::vector<std::pair<int, QString>> markedBreaks_;
    mutable bool specialBreaksKnown_ = true;
    mutable std::vector<SpecialBreak> specialBreaks_;
    bool loading_ = false;
    // Documents set aside by whole-text replacements: to undo (newest last)
    // and, after undoing, to redo (next last).
    std::vector<KeptDocument> documentsBefore_;
    std::vector<KeptDocument> documentsAfter_;
    // The document's revision at its last change, and whether an undo or
    // redo step is under way: a change of revision otherwise is an edit.
    int revision_ = 0;
    bool steppingHistory_ = false;
    // Takes the next step of a load from the event loop.
    QTimer* loadSteps_;
    std::unique_ptr<PendingLoad> pending_;
    std::unique_ptr<PendingDecode> decoding_;
    std::vector<std::unique_ptr<QEvent>> typedWhileLoading_;
    QString placeholderBeforeLoading_;
    // rawText() until the next change of the document: the bracket search,
    // the find bar and the views read it several times per change.
    mutable QString rawText_;
    mutable bool rawTextKnown_ = false;
    mutable bool softBreaksKnown_ = true;
    mutable std::vector<int> softBreaks_;
};

// A single-line field for field paths, values and options. Text from
// outside comes through DesktopText.h (handleLineEditTransfer()).
class PlainLineEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit PlainLineEdit(QWidget* parent = nullptr);

protected:
    bool event(QEvent* event) override;
};

}  // namespace tamrel::app::ui
