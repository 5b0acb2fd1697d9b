#pragma once
// Data as views show it: the bidirectional controls as visible markers such
// as "⟨U+202E⟩", so a value reads as what is stored, not as what those
// controls make of it (Values/VisibleText.h); every other character, joiners
// and marks included, as itself. Every view of values, IDs, field names and
// paths shows them through here. What a view shows is for the eye only:
// copying, saving and editing take the stored text whole, which item models
// give under `storedTextRole`.
//
// A row or cell shows at most `shownValueBytes` of a value: a longer one is
// cut at a character boundary and ends with "…". Laying out a value of a
// megabyte each time a row is drawn or measured would stop the window; the
// whole value is in the inspector's JSON tab and the field editor.

#include <QtCore/qnamespace.h>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <cstddef>
#include <string>
#include <string_view>

class QAbstractItemView;
class QFont;
class QPainter;
class QRect;

namespace tamrel::app::ui {

QString shownData(std::string_view utf8);
QString shownData(const QString& text);
// What the characters shownData(stored) shows from `shownStart` to
// `shownEnd` stand for in `stored`: a control whose marker is selected in
// part or whole, every other character as itself.
QString storedSlice(const QString& stored, qsizetype shownStart, qsizetype shownEnd);

inline constexpr std::size_t shownValueBytes = 4096;
// The value's text as a row shows it, before shownData: cut to
// shownValueBytes, with "…" where it was cut.
std::string shownValueText(std::string_view utf8);
// shownData of shownValueText.
QString shownValue(std::string_view utf8);

// Whether a character breaks the line where data is shown: a line feed,
// U+2028 or U+2029 (each shown as a line break, as the editors show them).
bool breaksShownLine(QChar c);
// Whether `text` holds such a break.
bool holdsShownLineBreak(QStringView text);
// `text` with each line feed and paragraph separator made U+2028, one for
// one: the only character at which a text layout breaks the line (it would
// draw a paragraph separator as nothing).
QString withLineSeparators(QString text);

// The height of `text` wrapped at `width` in `font`: between words where a
// row has any, inside a word longer than the row; its line breaks (line
// feeds and paragraph separators) kept.
int wrappedDataHeight(const QString& text, const QFont& font, int width);
// The rows of `text` so wrapped, each without the line break that ends it.
QStringList wrappedDataRows(const QString& text, const QFont& font, int width);
// Draws `text` so wrapped from the top left of `rect`, in the painter's pen,
// each row clipped to its own bounds (and to `rect`), so that stacked
// combining marks stay inside their row.
void drawWrappedData(QPainter* painter, const QRect& rect, const QString& text, const QFont& font);

// The role under which an item model gives a cell's text as stored (no
// markers, not cut, line breaks kept), where it may differ from what the
// cell shows.
inline constexpr int storedTextRole = Qt::UserRole + 900;
// Makes the Copy key (Ctrl+C) on the view copy the current cell's stored
// text: storedTextRole where the model gives it, else the text it shows.
void copyStoredText(QAbstractItemView* view);

}  // namespace tamrel::app::ui
