/*
 * Works out the cut afresh at each paint from the width the label has then, so a resize needs no
 * new text. The size hints let a layout give it less room than the text needs.
 */
#include "Widgets/ElidedLabel.h"

#include "Widgets/Labels.h"

#include <QPainter>
#include <QStyle>

#include <algorithm>

namespace tamrel::app::ui {

ElidedLabel::ElidedLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

void ElidedLabel::setElideMode(Qt::TextElideMode mode) {
    mode_ = mode;
    update();
}

void ElidedLabel::setMaximumTextWidth(int width) {
    maximumTextWidth_ = width;
    updateGeometry();
    update();
}

void ElidedLabel::setFullText(const QString& text) {
    if (this->text() != text) setText(text);
    const QString tip = plainToolTip(text);
    if (toolTip() != tip) setToolTip(tip);
    if (accessibleName() != text) setAccessibleName(text);
}

QString ElidedLabel::shownText() const {
    // The smaller width wins: 400 pixels of room with a maximum of 320 cuts at 320, 100 pixels at
    // 100.
    const int width = std::min(contentsRect().width(), maximumTextWidth_);
    return fontMetrics().elidedText(text(), mode_, std::max(0, width));
}

QSize ElidedLabel::sizeHint() const {
    const QSize whole = QLabel::sizeHint();
    const QMargins margins = contentsMargins();
    // With a maximum of 320 and side margins of 4, a whole width of 508 becomes 328.
    return {std::min(whole.width(), maximumTextWidth_ + margins.left() + margins.right()), whole.height()};
}

QSize ElidedLabel::minimumSizeHint() const { return {0, QLabel::minimumSizeHint().height()}; }

void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect area = contentsRect();
    style()->drawItemText(&painter, area, static_cast<int>(alignment()), palette(), isEnabled(), shownText(),
                          foregroundRole());
}

}  // namespace tamrel::app::ui
