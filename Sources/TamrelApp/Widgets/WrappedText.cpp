#include "Widgets/WrappedText.h"

#include "Widgets/DataText.h"
#include "Widgets/Tones.h"

#include <QEvent>
#include <QMimeData>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace tamrel::app::ui {

WrappedText::WrappedText(QWidget* parent) : PlainTextEditor(parent) {
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Selected with the pointer and copied from there; no stop for Tab.
    setFocusPolicy(Qt::ClickFocus);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    document()->setDocumentMargin(0);
    // Drawn on whatever is behind it, as a label is.
    viewport()->setAutoFillBackground(false);
    setTextStyle(this, TextStyle::Body);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void WrappedText::setText(const QString& text) {
    stored_.reset();
    if (rawText() == text) return;
    setRawText(text);
    updateGeometry();
}

void WrappedText::setStoredText(const QString& stored) {
    const QString shown = shownData(stored);
    stored_ = stored;
    if (rawText() == shown) return;
    setRawText(shown);
    updateGeometry();
}

QMimeData* WrappedText::createMimeDataFromSelection() const {
    const QTextCursor cursor = textCursor();
    if (!stored_ || !cursor.hasSelection()) return PlainTextEditor::createMimeDataFromSelection();
    auto* data = new QMimeData;
    data->setText(storedSlice(*stored_, cursor.selectionStart(), cursor.selectionEnd()));
    return data;
}

int WrappedText::heightForWidth(int width) const {
    const QMargins margins = contentsMargins();
    const int frame = 2 * frameWidth();
    // The editor's own lines leave room for the cursor: measured a pixel
    // narrower, a line never breaks later here than it does there.
    const int lineWidth = std::max(1, width - margins.left() - margins.right() - frame - 1);
    QString shown = text();
    shown.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(shown, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    qreal height = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(lineWidth);
        height += line.height();
    }
    layout.endLayout();
    height = std::max<qreal>(height, fontMetrics().height());
    // The editor shows its last line whole only with a pixel to spare.
    return int(std::ceil(height)) + 1 + margins.top() + margins.bottom() + frame;
}

QSize WrappedText::sizeHint() const {
    // As wide as the text on one line, at most a few hundred pixels.
    const int width = std::min(fontMetrics().horizontalAdvance(text()) + 2, 320);
    return {width, heightForWidth(width)};
}

QSize WrappedText::minimumSizeHint() const {
    const int width = fontMetrics().averageCharWidth() * 4;
    return {width, fontMetrics().height()};
}

void WrappedText::changeEvent(QEvent* event) {
    PlainTextEditor::changeEvent(event);
    if (event->type() == QEvent::FontChange) updateGeometry();
}

}  // namespace tamrel::app::ui
