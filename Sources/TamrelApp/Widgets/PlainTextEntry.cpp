#include "Widgets/PlainTextEntry.h"

#include <QTextCursor>
#include <QTextDocument>

#include "Widgets/Tones.h"

namespace tamrel::app::ui {

QString rawText(const QPlainTextEdit* editor) {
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
}

QString PlainTextEditor::rawText() const { return ui::rawText(this); }

void PlainTextEditor::setRawText(const QString& text) {
    if (rawText() == text) return;
    const int position = textCursor().position();
    setPlainText(text);
    QTextCursor cursor = textCursor();
    cursor.setPosition(std::min(position, static_cast<int>(document()->characterCount()) - 1));
    setTextCursor(cursor);
}

PlainLineEdit::PlainLineEdit(QWidget* parent) : QLineEdit(parent) { applyPlainTextEditing(this); }

}  // namespace tamrel::app::ui
