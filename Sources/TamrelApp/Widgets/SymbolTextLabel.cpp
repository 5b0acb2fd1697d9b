/*
 * Lays out a symbol beside one line of plain text, cut to fit on request. The whole string stays
 * in fullText_, while text_ holds what is shown. Changes of text, elision or, when eliding, size
 * go through updateShownText(), which derives the shown string afresh.
 */
#include "Widgets/SymbolTextLabel.h"

#include "Widgets/Symbols.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>

namespace tamrel::app::ui {

SymbolTextLabel::SymbolTextLabel(QWidget* parent) : SymbolTextLabel(QString(), QString(), parent) {}

SymbolTextLabel::SymbolTextLabel(const QString& symbol, const QString& text, QWidget* parent)
    : QWidget(parent), icon_(new QLabel(this)), text_(new QLabel(this)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(5);
    icon_->setObjectName(QStringLiteral("symbol"));
    icon_->setFixedSize(16, 16);
    text_->setObjectName(QStringLiteral("text"));
    text_->setTextFormat(Qt::PlainText);
    layout->addWidget(icon_, 0, Qt::AlignVCenter);
    layout->addWidget(text_, 1, Qt::AlignVCenter);
    setSymbol(symbol);
    setText(text);
}

void SymbolTextLabel::setText(const QString& text) {
    if (fullText_ == text) return;
    fullText_ = text;
    setAccessibleName(text);
    updateShownText();
}

void SymbolTextLabel::setSymbol(const QString& symbol) {
    // An unset property also reads as an empty string, so isValid() lets the constructor's first
    // call through without a symbol, and the icon is hidden.
    if (property("symbol").isValid() && property("symbol").toString() == symbol) return;
    ui::setSymbol(icon_, symbol, 16);
    setProperty("symbol", symbol);
    icon_->setVisible(!symbol.isEmpty());
}

QString SymbolTextLabel::text() const { return fullText_; }

QString SymbolTextLabel::symbol() const { return property("symbol").toString(); }

void SymbolTextLabel::setTextSelectable(bool selectable) {
    text_->setTextInteractionFlags(selectable ? Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard
                                              : Qt::NoTextInteraction);
}

void SymbolTextLabel::setElided(bool elided) {
    elided_ = elided;
    // Ignored lets the layout squeeze the label below its text's width.
    text_->setSizePolicy(elided ? QSizePolicy::Ignored : QSizePolicy::Preferred, QSizePolicy::Preferred);
    updateShownText();
}

void SymbolTextLabel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (elided_) updateShownText();
}

void SymbolTextLabel::updateShownText() {
    if (!elided_) {
        text_->setText(fullText_);
        return;
    }
    // The label's width already leaves out icon and spacing: a 200 pixel row gives 200 - 16 - 5 =
    // 179, or 200 with the icon hidden.
    const int width = std::max(0, text_->width());
    text_->setText(QFontMetrics(text_->font()).elidedText(fullText_, Qt::ElideRight, width));
}

}  // namespace tamrel::app::ui
