#pragma once
// Text entry for JSON and field paths: characters are taken exactly as typed
// (no input-method prediction or auto-capitalisation), and text is read raw,
// so U+00A0 and other spaces reach the core as typed.
//
// QPlainTextEdit::toPlainText() turns U+00A0 into a plain space; read editors
// through rawText(), which maps only the paragraph separator to a line feed.

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QString>

namespace tamrel::app::ui {

// The editor's text as typed: U+2029 (block separator) becomes "\n", nothing else changes.
QString rawText(const QPlainTextEdit* editor);
// Whether a text can be handed to the core: false with lone surrogates.
bool isValidText(const QString& text);
// The refusal of a text that is not valid: "The document ID holds characters
// that are not valid Unicode (an unpaired surrogate)." for the subject "The
// document ID".
QString notValidTextSentence(const QString& subject);
// Switches off prediction and auto-capitalisation on a text control.
void applyPlainTextEditing(QWidget* widget);

// A multi-line editor for JSON text, monospaced, with the plain-text treatment.
class PlainTextEditor : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit PlainTextEditor(QWidget* parent = nullptr);
    QString rawText() const;
    // Sets the text only when it differs, keeping the cursor where it can.
    void setRawText(const QString& text);
};

// A single-line field for field paths, values and options.
class PlainLineEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit PlainLineEdit(QWidget* parent = nullptr);
};

}  // namespace tamrel::app::ui
