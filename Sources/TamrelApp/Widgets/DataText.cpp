/*
 * Turns stored text into what views show, and leads back to the stored text. A value is first cut,
 * then has its controls replaced by markers; storedSlice walks the stored characters to map a
 * shown range back. Measuring, listing and drawing wrapped rows share one layout routine and the
 * same line separators, so they agree for the same text, font and width. Copying bypasses the
 * shown text through an event filter that reads the model's stored role.
 */
#include "Widgets/DataText.h"

#include "Values/VisibleText.h"

#include <QAbstractItemView>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace tamrel::app::ui {

QString shownData(std::string_view utf8) {
    if (!unicode::hasBidiControls(utf8)) {
        return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    }
    const std::string shown = unicode::withVisibleFormatCharacters(utf8);
    return QString::fromStdString(shown);
}

std::string shownValueText(std::string_view utf8) {
    if (utf8.size() <= shownValueBytes) return std::string(utf8);
    // The first byte left out, in range because the text is longer than the limit. If a three-byte
    // character starts at 4095, byte 4096 continues it, so the cut moves back to 4095 and the
    // whole character is dropped.
    std::size_t end = shownValueBytes;
    // Back to the first byte of a character.
    while (end > 0 && (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80) --end;
    std::string shown(utf8.substr(0, end));
    // Added on top of the limit, so a cut text can be slightly longer than shownValueBytes.
    shown += "\u2026";
    return shown;
}

QString shownValue(std::string_view utf8) {
    if (utf8.size() <= shownValueBytes) return shownData(utf8);
    // Cut before the markers go in, so that no marker is split and only the kept part is searched
    // for controls.
    return shownData(shownValueText(utf8));
}

QString shownData(const QString& text) {
    // Every control of the set lies in U+202A-U+2069.
    bool mayHold = false;
    // A quick test that may say yes too often: U+2030 (per mille) is in the range but is no
    // control. The UTF-8 overload then decides exactly.
    for (QChar c : text) {
        if (c.unicode() >= 0x202A && c.unicode() <= 0x2069) {
            mayHold = true;
            break;
        }
    }
    if (!mayHold) return text;
    return shownData(text.toStdString());
}

// With "a", U+202E, "b" stored, the marker fills shown positions 1 to 9. A selection from 3 to 5
// passes "a" (0 + 1 is not beyond 3), takes the control (1 + 8 is) and stops, as 9 is past 5.
QString storedSlice(const QString& stored, qsizetype shownStart, qsizetype shownEnd) {
    QString slice;
    qsizetype shown = 0;
    for (qsizetype index = 0; index < stored.size() && shown < shownEnd;) {
        // A surrogate pair is taken as one character, since its halves cannot be converted to
        // UTF-8 separately; an unpaired half counts alone.
        const bool pair =
            stored[index].isHighSurrogate() && index + 1 < stored.size() && stored[index + 1].isLowSurrogate();
        const QString character = stored.mid(index, pair ? 2 : 1);
        const qsizetype width = shownData(character).size();
        if (shown + width > shownStart) slice += character;
        shown += width;
        index += character.size();
    }
    return slice;
}

namespace {

// Lays `text` out in rows of `width`, wrapping between words where the row
// has any and anywhere in a word longer than the row; returns the height.
qreal layOutWrapped(QTextLayout& layout, int width) {
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    qreal height = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // Set before the height is read, so that the font's leading counts in it.
        line.setLeadingIncluded(true);
        line.setLineWidth(std::max(1, width));
        line.setPosition(QPointF(0, height));
        height += line.height();
    }
    layout.endLayout();
    return height;
}

}  // namespace

bool breaksShownLine(QChar c) {
    return c == QChar('\n') || c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
}

bool holdsShownLineBreak(QStringView text) { return std::any_of(text.begin(), text.end(), breaksShownLine); }

QString withLineSeparators(QString text) {
    for (QChar& c : text) {
        if (c == QChar('\n') || c == QChar::ParagraphSeparator) c = QChar::LineSeparator;
    }
    return text;
}

int wrappedDataHeight(const QString& text, const QFont& font, int width) {
    QTextLayout layout(withLineSeparators(text), font);
    // Rounded up, so a fraction of a pixel does not cut the last row.
    return static_cast<int>(std::ceil(layOutWrapped(layout, width)));
}

QStringList wrappedDataRows(const QString& text, const QFont& font, int width) {
    // Rows are cut from this copy at the layout's own positions.
    const QString shown = withLineSeparators(text);
    QTextLayout layout(shown, font);
    layOutWrapped(layout, width);
    QStringList rows;
    for (int row = 0; row < layout.lineCount(); ++row) {
        const QTextLine line = layout.lineAt(row);
        QString part = shown.mid(line.textStart(), line.textLength());
        // The layout counts the separator in the row it ends. "a", an empty line and "b" thus give
        // "a", "" and "b".
        if (part.endsWith(QChar::LineSeparator)) part.chop(1);
        rows << part;
    }
    return rows;
}

void drawWrappedData(QPainter* painter, const QRect& rect, const QString& text, const QFont& font) {
    QTextLayout layout(withLineSeparators(text), font);
    layOutWrapped(layout, rect.width());
    for (int row = 0; row < layout.lineCount(); ++row) {
        const QTextLine line = layout.lineAt(row);
        const QRectF bounds = QRectF(rect.left(), rect.top() + line.y(), rect.width(), line.height()) & QRectF(rect);
        if (bounds.isEmpty()) continue;
        // Clips intersect: without restoring, the next row would be clipped to this one's bounds
        // as well and vanish.
        painter->save();
        painter->setClipRect(bounds, Qt::IntersectClip);
        // Takes the origin of the whole layout; the line adds its own offset.
        line.draw(painter, rect.topLeft());
        painter->restore();
    }
}

namespace {

// Answers the Copy key on an item view with the current cell's stored text.
class StoredTextCopier : public QObject {
public:
    explicit StoredTextCopier(QAbstractItemView* view) : QObject(view), view_(view) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const bool key = event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride;
        if (watched != view_ || !key || !static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy)) return false;
        const QModelIndex current = view_->currentIndex();
        if (!current.isValid()) return false;
        // The view's, not a window shortcut's.
        event->accept();
        // Nothing is copied yet: Qt sends an accepted override on as a KeyPress, which comes back
        // through this filter and copies.
        if (event->type() == QEvent::ShortcutOverride) return true;
        const QVariant stored = current.data(storedTextRole);
        // Only an invalid value falls back to the shown text; a stored empty string is copied as
        // it is.
        QGuiApplication::clipboard()->setText(stored.isValid() ? stored.toString()
                                                               : current.data(Qt::DisplayRole).toString());
        return true;
    }

private:
    QAbstractItemView* view_;
};

}  // namespace

void copyStoredText(QAbstractItemView* view) { view->installEventFilter(new StoredTextCopier(view)); }

}  // namespace tamrel::app::ui
