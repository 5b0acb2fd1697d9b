/*
 * Stacks a symbol, a title, a description and a row of buttons between two equal stretches, which
 * keep the group in the vertical middle. The constructor first lays out empty labels, then fills
 * them through the same setters that callers use later, so hiding empty parts and setting the
 * accessible texts happen in one place. The labels hold the title and description, and the getters
 * read them back from there.
 */
#include "Widgets/ContentUnavailablePanel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "Widgets/Symbols.h"
#include "Widgets/Tones.h"

namespace tamrel::app::ui {

ContentUnavailablePanel::ContentUnavailablePanel(const QString& symbol, const QString& title,
                                                 const QString& description, const QString& identifier,
                                                 QWidget* parent)
    : QWidget(parent),
      symbolLabel_(new QLabel(this)),
      titleLabel_(new QLabel(this)),
      descriptionLabel_(new QLabel(this)),
      buttons_(new QHBoxLayout) {
    setObjectName(identifier);
    auto* layout = new QVBoxLayout(this);
    layout->addStretch(1);
    symbolLabel_->setAlignment(Qt::AlignCenter);
    layout->addWidget(symbolLabel_);
    for (QLabel* label : {titleLabel_, descriptionLabel_}) {
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        layout->addWidget(label);
    }
    setTextStyle(titleLabel_, TextStyle::Headline);
    setTone(descriptionLabel_, Tone::Secondary);
    // One stretch for each side: addButton inserts between the two, so the row stays centred
    // however many buttons it gets.
    buttons_->addStretch(1);
    buttons_->addStretch(1);
    layout->addLayout(buttons_);
    layout->addStretch(1);
    setSymbol(symbol);
    setTitle(title);
    setDescription(description);
}

void ContentUnavailablePanel::setSymbol(const QString& symbol) {
    ui::setSymbol(symbolLabel_, symbol, 40);
    symbolLabel_->setVisible(!symbol.isEmpty());
}

void ContentUnavailablePanel::setTitle(const QString& title) {
    titleLabel_->setText(title);
    setAccessibleName(title);
}

void ContentUnavailablePanel::setDescription(const QString& description) {
    descriptionLabel_->setText(description);
    descriptionLabel_->setVisible(!description.isEmpty());
    setAccessibleDescription(description);
}

QString ContentUnavailablePanel::title() const { return titleLabel_->text(); }
QString ContentUnavailablePanel::description() const { return descriptionLabel_->text(); }

QPushButton* ContentUnavailablePanel::addButton(const QString& text, const QString& identifier) {
    auto* button = new QPushButton(text, this);
    button->setObjectName(identifier);
    // In a dialog, an auto-default button could be pressed by a Return typed elsewhere.
    button->setAutoDefault(false);
    // The count includes both stretches: the first button goes in at 1 (2 - 1), the next at 2, to
    // its right.
    buttons_->insertWidget(buttons_->count() - 1, button);
    return button;
}

}  // namespace tamrel::app::ui
