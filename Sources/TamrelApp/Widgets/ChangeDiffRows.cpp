/*
 * Turns the entries of a document diff into display rows and paints them as symbol, path, old
 * value, arrow and new value. The presenter functions build texts, symbols and tones once per row;
 * the model hands them out by item role, and the delegate's static functions read those roles back
 * to measure and paint. Measuring and painting share one geometry function and the same derived
 * fonts, so the height reserved for a row holds the lines later drawn in it. Heights depend on
 * width, so a width change in the view's viewport triggers a new layout.
 */
#include "Widgets/ChangeDiffRows.h"

#include "Widgets/DataText.h"
#include "Widgets/Symbols.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QEvent>
#include <QHeaderView>
#include <QPainter>
#include <QPointer>
#include <QResizeEvent>
#include <QTextLayout>
#include <QTreeView>

#include <algorithm>

namespace tamrel::app {

// --- Presenter ---------------------------------------------------------------------

QString diffSymbol(DiffKind kind) {
    switch (kind) {
    case DiffKind::added: return "plus.circle.fill";
    case DiffKind::removed: return "minus.circle.fill";
    case DiffKind::changed: return "pencil.circle.fill";
    case DiffKind::typeChanged: return "exclamationmark.triangle.fill";
    }
    // Reached just for a number outside the four kinds, which a cast from an item role's integer
    // in paintRow can produce; it then looks like a changed field. diffTone falls back the same
    // way, so symbol and tone still agree.
    return "pencil.circle.fill";
}

ui::Tone diffTone(DiffKind kind) {
    switch (kind) {
    case DiffKind::added: return ui::Tone::Green;
    case DiffKind::removed: return ui::Tone::Red;
    case DiffKind::changed: return ui::Tone::Blue;
    case DiffKind::typeChanged: return ui::Tone::Orange;
    }
    return ui::Tone::Blue;
}

QString diffValueText(const std::optional<FirestoreValue>& value) {
    // U+2205 stands for a side that has no value at all, so a value that exists but displays as
    // empty text is not turned into this sign.
    if (!value) return QString(QChar(0x2205));
    return ui::shownValue(value->displayText());
}

std::vector<DocumentDiffEntry> changeDiffEntries(const StagedChange& change) {
    static const FieldMap empty;
    // A missing side is compared as a document without fields. The empty map is static, so both
    // arms of each conditional name an existing map and no temporary is needed.
    return DocumentDiffer::diff(change.before ? change.before->fields : empty,
                                change.after ? change.after->fields : empty);
}

QString DiffRow::accessibleText() const { return path + ": " + before + QString(" \u2192 ") + after; }

std::vector<DiffRow> diffRows(const std::vector<DocumentDiffEntry>& entries) {
    std::vector<DiffRow> rows;
    rows.reserve(entries.size());
    for (const auto& entry : entries) {
        // The copied text takes the path and values straight from the entry, without the
        // ui::shownData and ui::shownValue conversion that the drawn texts go through.
        const auto stored = [](const std::optional<FirestoreValue>& value) {
            return value ? QString::fromStdString(value->displayText()) : QString(QChar(0x2205));
        };
        // The inner row is a temporary that exists to format the stored text: its own stored field
        // stays empty, and accessibleText joins the raw parts. Copied and spoken text therefore
        // share one layout, and a change to accessibleText changes both.
        rows.push_back(DiffRow{ui::shownData(entry.path), entry.kind, diffValueText(entry.before),
                               diffValueText(entry.after),
                               DiffRow{QString::fromStdString(entry.path), entry.kind, stored(entry.before),
                                       stored(entry.after), {}}
                                   .accessibleText()});
    }
    return rows;
}

QString noFieldDifferencesText() { return "No field-level differences"; }

// --- Drawing -----------------------------------------------------------------------------

namespace {

constexpr int kVerticalPadding = 4;
constexpr int kHorizontalPadding = 6;
constexpr int kSpacing = 10;
constexpr int kSymbolWidth = 18;
// Wins over the two-fifths limit in geometry, so in a narrow row the path keeps 130 pixels and the
// values give way.
constexpr int kMinimumPathWidth = 130;
constexpr int kArrowWidth = 14;
// Longer values surely need both lines; measuring them is not worth it.
constexpr int kMeasuredLength = 300;

QFont pathFont(const QFont& base) {
    QFont font = ui::textStyleFont(ui::TextStyle::Monospaced, base);
    font.setWeight(QFont::Medium);
    return font;
}

QFont valueFont(const QFont& base) {
    QFont font = ui::textStyleFont(ui::TextStyle::Monospaced, base);
    font.setPointSizeF(font.pointSizeF() * 0.85);
    return font;
}

struct RowGeometry {
    QRect symbol;
    QRect path;
    QRect before;
    QRect arrow;
    QRect after;
};

// Lays the five parts out from left to right. For a row 480 wide at x 0 and a path measuring 200:
// the symbol starts at 6, the path at 34 with 175 pixels (two fifths of 439), the old value at 219
// with 110, the arrow at 339 and the new value at 363 with 110.
RowGeometry geometry(const QRect& rect, const QFontMetrics& pathMetrics, const QString& path) {
    RowGeometry g;
    const QRect inner = rect.adjusted(kHorizontalPadding, kVerticalPadding, -kHorizontalPadding, -kVerticalPadding);
    int x = inner.left();
    g.symbol = QRect(x, inner.top(), kSymbolWidth, pathMetrics.height());
    x += kSymbolWidth + kSpacing;
    // The path keeps at least its minimum width and takes at most two fifths.
    const int available = std::max(0, inner.right() - x);
    // The two extra pixels keep a path that just fits from being elided through rounding. A path
    // measuring 50 asks for 52 and gets the minimum of 130.
    const int pathWidth = std::max(kMinimumPathWidth,
                                   std::min(pathMetrics.horizontalAdvance(path) + 2, available * 2 / 5));
    g.path = QRect(x, inner.top(), pathWidth, pathMetrics.height());
    x += pathWidth + kSpacing;
    // Zero when the row is too narrow for the fixed parts; both value rectangles are then empty,
    // and diffValueLines raises their width to one pixel before wrapping.
    const int valuesWidth = std::max(0, inner.right() - x - kArrowWidth - 2 * kSpacing);
    g.before = QRect(x, inner.top(), valuesWidth / 2, inner.height());
    x += valuesWidth / 2 + kSpacing;
    g.arrow = QRect(x, inner.top(), kArrowWidth, pathMetrics.height());
    x += kArrowWidth + kSpacing;
    // The new value takes the odd pixel: 265 pixels split into 132 and 133.
    g.after = QRect(x, inner.top(), valuesWidth - valuesWidth / 2, inner.height());
    return g;
}

bool needsTwoLines(const QString& text, const QFontMetrics& metrics, int width) {
    // Every line break shows as one, as in the Fields tab.
    if (ui::holdsShownLineBreak(text)) return true;
    if (text.size() > kMeasuredLength) return true;
    // The cheap tests come first, so text is measured here only when it is at most 300 characters
    // long and has no line break.
    return metrics.horizontalAdvance(text) > width;
}

// The value in the lines its rectangle holds (one or two).
QStringList valueLinesIn(const QRect& rect, const QString& text, const QFont& font) {
    const QFontMetrics metrics(font);
    // Whole lines that fit, at least one even in a rectangle too low for it. With a line spacing
    // of 14, a height of 28 gives two lines and 27 gives one. The inner maximum guards the
    // division against a spacing of zero.
    const int lines = std::clamp(rect.height() / std::max(1, metrics.lineSpacing()), 1, 2);
    return diffValueLines(text, font, rect.width(), lines);
}

void drawValue(QPainter* painter, const QRect& rect, const QString& text, const QFont& font) {
    const QFontMetrics metrics(font);
    const QStringList shown = valueLinesIn(rect, text, font);
    // setClipRect replaces the clip in force instead of narrowing it, so the caller's clip for the
    // row must come back through the restore at the end.
    painter->save();
    painter->setClipRect(rect);
    for (int line = 0; line < shown.size(); ++line) {
        const QRect lineRect(rect.left(), rect.top() + line * metrics.lineSpacing(), rect.width(),
                             metrics.lineSpacing());
        // Stacked combining marks stay on their own line.
        painter->setClipRect(lineRect & rect);
        painter->drawText(lineRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, shown[line]);
    }
    painter->restore();
}

// The width a row of `index` is drawn in: its column's in the view that
// shows it, else the rectangle the caller gives.
int drawnRowWidth(const QStyleOptionViewItem& option, const QModelIndex& index) {
    if (const auto* tree = qobject_cast<const QTreeView*>(option.widget)) {
        int depth = 0;
        for (QModelIndex parent = index.parent(); parent.isValid(); parent = parent.parent()) ++depth;
        // A tree draws its items indented inside the column. A row one level down, with decorated
        // roots and an indentation of 20, loses 40 pixels, so a column of 500 leaves 460 for
        // wrapping.
        const int indentation = (depth + (tree->rootIsDecorated() ? 1 : 0)) * tree->indentation();
        // A stretched last column reaches the viewport's edge, even before
        // the header has caught up with the viewport's width.
        const QHeaderView* header = tree->header();
        const int column = header->stretchLastSection() && index.column() == header->count() - 1
                               ? tree->viewport()->width() - header->sectionPosition(index.column())
                               : tree->columnWidth(index.column());
        if (column > 0) return std::max(1, column - indentation);
    } else if (const auto* view = qobject_cast<const QAbstractItemView*>(option.widget)) {
        if (view->viewport()->width() > 0) return view->viewport()->width();
    }
    // Also reached from a tree whose column has no width yet. The fixed 480 gives a usable height
    // before there is a real width to measure against.
    return option.rect.width() > 0 ? option.rect.width() : 480;
}

}  // namespace

QStringList diffValueLines(const QString& text, const QFont& font, int width, int maxLines) {
    const QFontMetrics metrics(font);
    // Geometry can yield a width of zero, and the code below replaces the last line, so at least
    // one pixel and one line are assumed from here on.
    width = std::max(1, width);
    maxLines = std::max(1, maxLines);
    // Beyond this many characters no value fits in two lines.
    const bool cutShort = text.size() > 4 * kMeasuredLength;
    // Line feeds and paragraph separators break the line as U+2028 does.
    const QString shown = ui::withLineSeparators(text.left(4 * kMeasuredLength));

    QTextLayout layout(shown, font);
    // Breaks between words where the line has any; a word longer than the
    // line (an ID, a URL) breaks where it must.
    QTextOption wrap;
    wrap.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(wrap);
    QStringList lines;
    int lastStart = 0;
    int end = 0;
    layout.beginLayout();
    while (lines.size() < maxLines) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        // Start and end of the newest line are kept after the loop: the end tells whether text is
        // left over, the start is where the shortened last line begins.
        lastStart = line.textStart();
        end = line.textStart() + line.textLength();
        QString part = shown.mid(line.textStart(), line.textLength());
        // The separator counts in the line's length, but drawing it would add a stray character.
        if (part.endsWith(QChar::LineSeparator)) part.chop(1);
        lines << part;
    }
    layout.endLayout();
    if (lines.isEmpty()) return {QString()};
    // Reaching the end of the laid-out text is not enough when the value was cut to 1200
    // characters beforehand: that case still needs the ellipsis.
    if (end >= shown.size() && !cutShort) return lines;

    // More follows than the lines hold: the last line ends with "…".
    const QString ellipsis(QChar(0x2026));
    // Eliding starts from the unwrapped text, not from the wrapped part, so the last line fills
    // its width up to the ellipsis. Stopping at the next separator keeps text of a following line
    // out of it.
    QString rest = shown.mid(lastStart);
    if (const auto separator = rest.indexOf(QChar::LineSeparator); separator >= 0) rest.truncate(separator);
    QString last = metrics.elidedText(rest, Qt::ElideRight, width);
    // Text that fits comes back from elidedText without an ellipsis. For "a", a line break and "b"
    // in one line, the rest is "a", which fits, so the ellipsis is added by hand to give "a…". The
    // narrower second pass leaves room for it, and the endsWith test avoids a double one.
    if (last == rest) {
        // The rest of this line fits, yet more lines follow it.
        last = metrics.elidedText(rest, Qt::ElideRight, std::max(0, width - metrics.horizontalAdvance(ellipsis)));
        if (!last.endsWith(ellipsis)) last += ellipsis;
    }
    lines.back() = last;
    return lines;
}

ChangeDiffRowDelegate::ChangeDiffRowDelegate(QObject* parent) : QStyledItemDelegate(parent) {
    // Row heights hang on the width: the view lays its rows out anew when
    // its width changes.
    if (auto* view = qobject_cast<QAbstractItemView*>(parent)) view->viewport()->installEventFilter(this);
}

bool ChangeDiffRowDelegate::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize) {
        auto* resize = static_cast<QResizeEvent*>(event);
        auto* view = qobject_cast<QAbstractItemView*>(parent());
        // A change in height alone cannot alter the wrapping, so it causes no new layout.
        if (view && watched == view->viewport() && resize->size().width() != resize->oldSize().width()) {
            // The filter runs before the viewport handles the event itself, so the layout is
            // queued until control returns to the event loop. The guarded pointer covers a view
            // destroyed in between.
            QMetaObject::invokeMethod(
                view,
                [view = QPointer<QAbstractItemView>(view)] {
                    if (view) view->doItemsLayout();
                },
                Qt::QueuedConnection);
        }
    }
    return QStyledItemDelegate::eventFilter(watched, event);
}

QVariant ChangeDiffRowDelegate::rowData(const DiffRow& row, int role) {
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
    // Qt tooltips may be read as rich text, so angle brackets in a value are escaped to show as
    // characters. The other two roles get the plain text.
    case Qt::ToolTipRole: return role == Qt::ToolTipRole ? row.accessibleText().toHtmlEscaped() : row.accessibleText();
    case ui::storedTextRole: return row.stored;
    case diffrole::RowKind: return static_cast<int>(RowKind::difference);
    case diffrole::Kind: return static_cast<int>(row.kind);
    case diffrole::Path: return row.path;
    case diffrole::Before: return row.before;
    case diffrole::After: return row.after;
    case diffrole::Symbol: return diffSymbol(row.kind);
    case diffrole::Tone: return ui::toneName(diffTone(row.kind));
    default: return {};
    }
}

QVariant ChangeDiffRowDelegate::messageData(const QString& text, int role) {
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: return text;
    case diffrole::RowKind: return static_cast<int>(RowKind::message);
    // An invalid variant for the roles a message lacks; a reader's toInt makes zero of it and
    // toString an empty string.
    default: return {};
    }
}

void ChangeDiffRowDelegate::paintBackground(QPainter* painter, const QStyleOptionViewItem& option) {
    QStyleOptionViewItem background = option;
    // With the text and its flag gone, the style paints the panel alone and the row's own text is
    // not drawn twice.
    background.text.clear();
    background.features &= ~QStyleOptionViewItem::HasDisplay;
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &background, painter, widget);
}

void ChangeDiffRowDelegate::paintRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) {
    paintBackground(painter, option);

    const QPalette& palette = option.palette;
    const bool selected = option.state & QStyle::State_Selected;
    const QColor primary = palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
    // On a selected row the grey of the old value could be unreadable against the highlight, so
    // both values take the highlighted text colour.
    const QColor secondary = selected ? primary : ui::toneColor(ui::Tone::Secondary, palette);

    painter->save();
    // Stacked combining marks stay inside their own row.
    painter->setClipRect(option.rect);
    // Message rows carry no path or values, so they are finished here, before those roles are
    // read, with a restore of their own to balance the save.
    if (index.data(diffrole::RowKind).toInt() == static_cast<int>(RowKind::message)) {
        painter->setFont(option.font);
        painter->setPen(secondary);
        const QRect inner =
            option.rect.adjusted(kHorizontalPadding, kVerticalPadding, -kHorizontalPadding, -kVerticalPadding);
        painter->drawText(inner, Qt::AlignLeft | Qt::AlignVCenter, index.data(Qt::DisplayRole).toString());
        painter->restore();
        return;
    }

    const auto kind = static_cast<DiffKind>(index.data(diffrole::Kind).toInt());
    const QString path = index.data(diffrole::Path).toString();
    const QFont pFont = pathFont(option.font);
    const QFont vFont = valueFont(option.font);
    const QFontMetrics pMetrics(pFont);
    const QFontMetrics vMetrics(vFont);
    const RowGeometry g = geometry(option.rect, pMetrics, path);

    // The kind's symbol, drawn in its tone where the theme icon is monochrome.
    const QIcon icon = ui::symbolIcon(diffSymbol(kind));
    const QColor tone = ui::toneColor(diffTone(kind), palette);
    if (!icon.isNull()) {
        const int size = std::min(16, g.symbol.height());
        // Centred across the symbol column: an icon of 16 in 18 pixels starts one pixel in.
        const QRect iconRect(g.symbol.left() + (g.symbol.width() - size) / 2, g.symbol.top(), size, size);
        icon.paint(painter, iconRect);
    } else {
        painter->setPen(tone);
        painter->setBrush(tone);
        const int size = std::min(10, g.symbol.height());
        painter->drawEllipse(QRect(g.symbol.center().x() - size / 2, g.symbol.center().y() - size / 2, size, size));
    }

    painter->setFont(pFont);
    painter->setPen(primary);
    // The path's minimum width can reach past a narrow row, hence the intersection. The row's clip
    // is set again right after, or the values would be clipped away.
    painter->setClipRect(g.path & option.rect);
    painter->drawText(g.path, Qt::AlignLeft | Qt::AlignTop, pMetrics.elidedText(path, Qt::ElideRight, g.path.width()));
    painter->setClipRect(option.rect);

    painter->setFont(vFont);
    // The pen stays secondary for the old value and for the arrow character when the theme has no
    // arrow icon; drawValue restores the painter, so it leaves the pen as it was.
    painter->setPen(secondary);
    drawValue(painter, g.before, index.data(diffrole::Before).toString(), vFont);
    const QIcon arrow = ui::symbolIcon("arrow.right");
    if (!arrow.isNull()) {
        arrow.paint(painter, QRect(g.arrow.left(), g.arrow.top(), kArrowWidth, kArrowWidth));
    } else {
        painter->drawText(g.arrow, Qt::AlignCenter, QString(QChar(0x2192)));
    }
    painter->setPen(primary);
    drawValue(painter, g.after, index.data(diffrole::After).toString(), vFont);
    painter->restore();
}

// Repeats the geometry and wrapping of paintRow without a painter. The result matches the screen
// as long as the option carries the rectangle and font the row is painted with.
ChangeDiffRowDelegate::ShownValues ChangeDiffRowDelegate::shownValues(const QStyleOptionViewItem& option,
                                                                      const QModelIndex& index) {
    const QFont vFont = valueFont(option.font);
    const RowGeometry g =
        geometry(option.rect, QFontMetrics(pathFont(option.font)), index.data(diffrole::Path).toString());
    return {valueLinesIn(g.before, index.data(diffrole::Before).toString(), vFont),
            valueLinesIn(g.after, index.data(diffrole::After).toString(), vFont)};
}

QSize ChangeDiffRowDelegate::rowSizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) {
    // The height is the one for the width the row is drawn in.
    const int width = drawnRowWidth(option, index);
    if (index.data(diffrole::RowKind).toInt() == static_cast<int>(RowKind::message)) {
        return QSize(width, QFontMetrics(option.font).height() + 2 * kVerticalPadding);
    }
    const QFontMetrics pMetrics(pathFont(option.font));
    const QFontMetrics vMetrics(valueFont(option.font));
    // The height of 100 is arbitrary, as just the widths of the value rectangles are read from
    // this geometry.
    const RowGeometry g = geometry(QRect(0, 0, width, 100), pMetrics, index.data(diffrole::Path).toString());
    const bool twoLines = needsTwoLines(index.data(diffrole::Before).toString(), vMetrics, g.before.width()) ||
                          needsTwoLines(index.data(diffrole::After).toString(), vMetrics, g.after.width());
    const int values = (twoLines ? 2 : 1) * vMetrics.lineSpacing();
    // With a path height of 17 and a value spacing of 14, one line gives 17 + 8 = 25 and two give
    // 28 + 8 = 36. Painting takes the 8 off again, and 28 / 14 allows the two lines.
    return QSize(width, std::max(pMetrics.height(), values) + 2 * kVerticalPadding);
}

void ChangeDiffRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const {
    // A row without this role yields 0, which matches no RowKind since they start at 1, so it is
    // drawn in the standard way, as change headers are. sizeHint makes the same choice; the two
    // tests must stay alike.
    const int kind = index.data(diffrole::RowKind).toInt();
    if (kind != static_cast<int>(RowKind::difference) && kind != static_cast<int>(RowKind::message)) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    paintRow(painter, opt, index);
}

QSize ChangeDiffRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const int kind = index.data(diffrole::RowKind).toInt();
    if (kind != static_cast<int>(RowKind::difference) && kind != static_cast<int>(RowKind::message)) {
        return QStyledItemDelegate::sizeHint(option, index);
    }
    return rowSizeHint(option, index);
}

// --- The flat model -------------------------------------------------------------------------

void DiffRowsModel::setRows(std::vector<DiffRow> rows) {
    if (rows == rows_) return;
    // Views drop what they hold about the rows on a reset, so the assignment has to sit between
    // the two calls.
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

int DiffRowsModel::rowCount(const QModelIndex& parent) const {
    // A valid parent is a row, and rows have no children; returning the size there would make the
    // flat list look nested.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant DiffRowsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return {};
    return ChangeDiffRowDelegate::rowData(rows_[static_cast<std::size_t>(index.row())], role);
}

}  // namespace tamrel::app
