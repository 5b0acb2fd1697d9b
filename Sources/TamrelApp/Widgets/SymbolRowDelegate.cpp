/*
 * Paints a list row as a symbol, two stacked lines of text and an optional bold word at the
 * trailing edge. The style draws the background first, then the parts go on top, each read from
 * the model through the configured roles. The trailing text is measured before the two lines,
 * because they get the width it leaves. sizeHint() and paint() share the fonts and gaps, so a
 * change to one needs the other.
 */
#include "Widgets/SymbolRowDelegate.h"

#include <QPainter>

#include "Widgets/Symbols.h"
#include "Widgets/Tones.h"

namespace tamrel::app::ui {

namespace {

constexpr int kSymbolSize = 16;
constexpr int kLineGap = 2;
constexpr int kVerticalMargin = 6;

Tone toneNamed(const QString& name) {
    if (name == "green") return Tone::Green;
    if (name == "orange") return Tone::Orange;
    if (name == "red") return Tone::Red;
    if (name == "blue") return Tone::Blue;
    // An empty or unknown name falls back to the secondary tone.
    return Tone::Secondary;
}

}  // namespace

SymbolRowDelegate::SymbolRowDelegate(Roles roles, QObject* parent) : QStyledItemDelegate(parent), roles_(roles) {}

// The height does not depend on the index, so rows in the same font are equally tall: with lines
// of 17 and 14 pixels it is 17 + 14 + 2 + 12 = 45.
QSize SymbolRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    const QFontMetrics body(textStyleFont(TextStyle::Monospaced, option.font));
    const QFontMetrics caption(textStyleFont(TextStyle::Caption, option.font));
    return {360, body.height() + caption.height() + kLineGap + 2 * kVerticalMargin};
}

void SymbolRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QStyleOptionViewItem background = option;
    initStyleOption(&background, index);
    // With text and icon removed the style draws just the row's background and selection;
    // otherwise its own text would show beneath the lines painted below. The option must carry a
    // widget, as its style is used directly.
    background.text.clear();
    background.icon = QIcon();
    option.widget->style()->drawControl(QStyle::CE_ItemViewItem, &background, painter, option.widget);

    const bool selected = option.state & QStyle::State_Selected;
    const QPalette& palette = option.palette;
    const QRect area = option.rect.adjusted(8, kVerticalMargin, -8, -kVerticalMargin);
    symbolIcon(index.data(roles_.symbol).toString())
        .paint(painter, QRect(area.left(), area.center().y() - kSymbolSize / 2, kSymbolSize, kSymbolSize));

    const QFont captionFont = textStyleFont(TextStyle::Caption, option.font);
    int trailingWidth = 0;
    // A negative role means the row has no trailing text; the width stays 0 and the lines run to
    // the right edge.
    if (roles_.trailing >= 0) {
        QFont trailingFont = captionFont;
        trailingFont.setBold(true);
        const QString trailing = index.data(roles_.trailing).toString();
        // The extra 8 pixels are the gap to the two lines: text 32 wide reserves 40 and is aligned
        // to the right within it.
        trailingWidth = QFontMetrics(trailingFont).horizontalAdvance(trailing) + 8;
        painter->setFont(trailingFont);
        painter->setPen(toneColor(toneNamed(index.data(roles_.tone).toString()), palette));
        painter->drawText(QRect(area.right() - trailingWidth, area.top(), trailingWidth, area.height()),
                          Qt::AlignRight | Qt::AlignVCenter, trailing);
    }

    const QFont bodyFont = textStyleFont(TextStyle::Monospaced, option.font);
    const QFontMetrics bodyMetrics(bodyFont);
    const QFontMetrics captionMetrics(captionFont);
    // The lines start 16 + 10 = 26 pixels in, past the symbol and a gap.
    const QRect text = area.adjusted(kSymbolSize + 10, 0, -trailingWidth, 0);
    // Stacked combining marks stay inside their own row.
    painter->save();
    painter->setClipRect(option.rect);
    painter->setFont(bodyFont);
    painter->setPen(palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
    // Eliding in the middle keeps both the start and the end of a long name readable, while the
    // caption below loses its end.
    painter->drawText(QRect(text.left(), text.top(), text.width(), bodyMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                      bodyMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideMiddle, text.width()));
    painter->setFont(captionFont);
    painter->setPen(selected ? palette.color(QPalette::HighlightedText) : toneColor(Tone::Secondary, palette));
    painter->drawText(
        QRect(text.left(), text.top() + bodyMetrics.height() + kLineGap, text.width(), captionMetrics.height()),
        Qt::AlignLeft | Qt::AlignVCenter,
        captionMetrics.elidedText(index.data(roles_.caption).toString(), Qt::ElideRight, text.width()));
    painter->restore();
}

}  // namespace tamrel::app::ui
