/*
 * Builds the text labels, tooltips and header rows that sheets are put together from. The label
 * with options is the base: the target label and a header's title and subtitle go through it, so
 * they share its plain-text format. The row builders return layouts without a parent, while their
 * labels belong to the given parent; the caller must add each row to a layout, which then owns it.
 */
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
    // Starts from the font the style left on the label, so the style must be set first; set
    // afterwards, it could undo this weight.
    if (options.weight != QFont::Normal) {
        QFont font = label->font();
        font.setWeight(options.weight);
        label->setFont(font);
    }
    if (options.tone != Tone::Primary) setTone(label, options.tone);
    return label;
}

QLabel* plainLabel(QWidget* parent, const LabelOptions& options) { return plainLabel(QString(), parent, options); }

QString plainToolTip(const QString& text) {
    if (text.isEmpty()) return {};
    return QStringLiteral("<p style='white-space:pre-wrap'>") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

QLabel* targetLabel(const QString& identifier, QWidget* parent) {
    auto* label = plainLabel(
        parent, {.identifier = identifier, .style = TextStyle::Monospaced, .tone = Tone::Secondary, .wordWrap = true});
    // Derived from the monospaced font already on the label, and set before the height below is
    // measured from it.
    label->setFont(textStyleFont(TextStyle::Caption, label->font()));
    // Room for two lines and 2 pixels over: a line spacing of 15 gives 32. Measured once, so a
    // later font change needs a new limit.
    label->setMaximumHeight(2 * label->fontMetrics().lineSpacing() + 2);
    return label;
}

TargetLine targetLine(const QString& identifier, QWidget* parent) {
    auto* row = new QHBoxLayout;
    row->setSpacing(5);
    auto* scope = new QLabel(parent);
    setSymbol(scope, "scope", 14);
    row->addWidget(scope, 0, Qt::AlignTop);
    auto* target = targetLabel(identifier, parent);
    // The stretch hands the target all the width the symbol leaves.
    row->addWidget(target, 1);
    return {row, target};
}

SheetHeader sheetHeader(const SheetHeaderOptions& options, QWidget* parent) {
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    auto* symbol = new QLabel(parent);
    setSymbol(symbol, options.symbol, 30);
    // A fixed column keeps titles aligned across sheets: 40 and the spacing of 12 start them 52
    // from the row's left edge, whatever the symbol's own width.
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
