#include "Widgets/Labels.h"

#include "Widgets/Symbols.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace tamrel::app::ui {

QLabel* plainLabel(const QString& text, QWidget* parent, const LabelOptions& options) {
    auto* label = new QLabel(text, parent);
    if (!options.identifier.isEmpty()) label->setObjectName(options.identifier);
    label->setTextFormat(Qt::PlainText);
    if (options.wordWrap) label->setWordWrap(true);
    if (options.selectable) label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    if (options.style != TextStyle::Body) setTextStyle(label, options.style);
    if (options.weight != QFont::Normal) {
        QFont font = label->font();
        font.setWeight(options.weight);
        label->setFont(font);
    }
    if (options.tone != Tone::Primary) setTone(label, options.tone);
    return label;
}

QLabel* plainLabel(QWidget* parent, const LabelOptions& options) { return plainLabel(QString(), parent, options); }

SheetHeader sheetHeader(const SheetHeaderOptions& options, QWidget* parent) {
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    auto* symbol = new QLabel(parent);
    setSymbol(symbol, options.symbol, 30);
    symbol->setFixedWidth(40);
    row->addWidget(symbol, 0, Qt::AlignTop);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(options.titleSpacing);
    auto* title = plainLabel(options.title, parent,
                             {.identifier = options.titleIdentifier, .style = TextStyle::Title, .wordWrap = true});
    titles->addWidget(title);
    auto* subtitle = plainLabel(options.subtitle, parent,
                                {.identifier = options.subtitleIdentifier, .tone = Tone::Secondary, .wordWrap = true});
    titles->addWidget(subtitle);
    row->addLayout(titles, 1);
    return {row, titles, title, subtitle};
}

}  // namespace tamrel::app::ui
