#pragma once
// The rows that say what a staged change does to its document, one per
// field-level difference: a symbol and tone for the kind, the dotted path,
// and the value before and after ("∅" for a side without one). The change
// review lists them under each change; the inspector's Diff tab lists those
// of the selected document. Both draw them with ChangeDiffRowDelegate from
// the roles below, so a row looks the same wherever it appears.

#include "Values/DocumentDiff.h"
#include "Values/Models.h"
#include "Widgets/Tones.h"

#include <QAbstractListModel>
#include <QStyledItemDelegate>

#include <memory>
#include <optional>
#include <vector>

namespace tamrel::app {

// --- Presenter ---------------------------------------------------------------------

// "plus.circle.fill", "minus.circle.fill", "pencil.circle.fill",
// "exclamationmark.triangle.fill".
QString diffSymbol(DiffKind kind);
// Green, red, blue, orange.
ui::Tone diffTone(DiffKind kind);
// A side's display text, or "∅" when the side has no value.
QString diffValueText(const std::optional<FirestoreValue>& value);

// The differences a change makes: its before-document's fields against its
// after-document's (an empty map for a missing side).
std::vector<DocumentDiffEntry> changeDiffEntries(const StagedChange& change);

// One row, with every text it shows computed once.
struct DiffRow {
    QString path;
    DiffKind kind = DiffKind::changed;
    QString before;
    QString after;
    // The row as copied: "<path>: <before> → <after>" with the path and the
    // values as stored, whole.
    QString stored;

    // "<path>: <before> → <after>", what assistive technology reads.
    QString accessibleText() const;
    friend bool operator==(const DiffRow&, const DiffRow&) = default;
};
std::vector<DiffRow> diffRows(const std::vector<DocumentDiffEntry>& entries);

// The line shown in place of rows when a change leaves every field as it was.
QString noFieldDifferencesText();

// A value as drawn in `maxLines` lines of `width` pixels in `font`: wrapped
// between words, inside a word only where it is longer than a line, and when
// it does not fit, its last line ends with "…" (the whole value stays in the
// row's tooltip and accessible text).
QStringList diffValueLines(const QString& text, const QFont& font, int width, int maxLines);

// --- Item roles the delegate reads ---------------------------------------------------

namespace diffrole {
enum : int {
    // What the row is: a RowKind.
    RowKind = Qt::UserRole + 400,
    Kind,    // DiffKind as int (diff rows)
    Path,    // QString
    Before,  // QString
    After,   // QString
    // The row's accessibility identifier, where it has one.
    Identifier,
    Symbol,  // QString: the symbol name the row shows
    Tone,    // QString: the tone name of that symbol
};
}  // namespace diffrole

enum class RowKind { difference = 1, message = 2, changeHeader = 3 };

// Draws difference rows and message rows; other rows fall back to the style.
class ChangeDiffRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit ChangeDiffRowDelegate(QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The row's panel (selection, hover) under what a delegate draws itself.
    static void paintBackground(QPainter* painter, const QStyleOptionViewItem& option);
    // The drawing itself, shared with delegates that draw other rows as well.
    static void paintRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index);
    static QSize rowSizeHint(const QStyleOptionViewItem& option, const QModelIndex& index);
    // The lines of the two values a row drawn in `option.rect` shows.
    struct ShownValues {
        QStringList before;
        QStringList after;
    };
    static ShownValues shownValues(const QStyleOptionViewItem& option, const QModelIndex& index);
    // The data a row of the model below holds for a role.
    static QVariant rowData(const DiffRow& row, int role);
    static QVariant messageData(const QString& text, int role);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// A flat list of difference rows (the Diff tab).
class DiffRowsModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    // Replaces the rows only when they differ, so selection and scrolling
    // survive a refresh that changes nothing.
    void setRows(std::vector<DiffRow> rows);
    const std::vector<DiffRow>& rows() const { return rows_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    std::vector<DiffRow> rows_;
};

}  // namespace tamrel::app
