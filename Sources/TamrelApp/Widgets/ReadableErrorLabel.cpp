/*
 * Puts a warning symbol beside a wrapping, selectable text label and drives both from one setter.
 * setMessage() gives the same cleaned text to the label and the accessible name, and message()
 * reads it back from the label, so no separate copy is kept.
 */
#include "Widgets/ReadableErrorLabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSizePolicy>

#include "Widgets/DataText.h"
#include "Widgets/Symbols.h"
#include "Widgets/Tones.h"

namespace tamrel::app::ui {

ReadableErrorLabel::ReadableErrorLabel(QWidget* parent)
    : QWidget(parent), symbol_(new QLabel(this)), text_(new QLabel(this)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    setSymbol(symbol_, "exclamationmark.triangle.fill", 12);
    symbol_->setAlignment(Qt::AlignTop);
    layout->addWidget(symbol_, 0, Qt::AlignTop);
    // Plain text shows any markup in a quoted message literally instead of interpreting it.
    text_->setTextFormat(Qt::PlainText);
    text_->setWordWrap(true);
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    text_->setAlignment(Qt::AlignLeading | Qt::AlignTop);
    // Minimum makes the hinted height a floor, so a layout may add height but not squeeze lines
    // away.
    text_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    setTextStyle(text_, TextStyle::Caption);
    layout->addWidget(text_, 1);
    setTone(this, Tone::Red);
    setTone(text_, Tone::Red);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    setVisible(false);
}

void ReadableErrorLabel::setMessage(const QString& message) {
    // Messages quote data (IDs, paths, what was typed, a server's words):
    // its bidirectional controls show as markers.
    const QString shown = shownData(message);
    if (text_->text() != shown) text_->setText(shown);
    setAccessibleName(shown);
    setVisible(!message.isEmpty());
}

QString ReadableErrorLabel::message() const { return text_->text(); }

}  // namespace tamrel::app::ui
