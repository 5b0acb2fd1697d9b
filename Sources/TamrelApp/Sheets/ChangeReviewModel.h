#pragma once
// The change review's presenter and list model.
//
// The list is a tree: one top-level row per staged change (its header), and
// under it the change's difference rows, or one message row when the change
// leaves every field as it was. A change is never modified once staged
// (restaging builds a new change with a new id), so its rows are computed
// once, the first time the view asks for them, and cached by the change's id
// for as long as the change is listed.

#include "Values/EnvironmentSafety.h"
#include "Values/Models.h"
#include "Widgets/ChangeDiffRows.h"
#include "Widgets/Tones.h"

#include <QAbstractListModel>
#include <QStyledItemDelegate>

#include <cstddef>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace tamrel::app {

// --- Presenter ---------------------------------------------------------------------

// "Create document", "Update document", "Delete document".
QString reviewTitle(ChangeOperation operation);
// "plus.circle.fill", "pencil.circle.fill", "trash.circle.fill".
QString reviewIcon(ChangeOperation operation);
// Primary for creates and updates, red for deletes.
ui::Tone reviewTone(ChangeOperation operation);
// The ID of the after-document, else of the before-document, else the path.
QString changeDisplayName(const StagedChange& change);
// The document path of that same document, else the path.
QString changeDisplayPath(const StagedChange& change);
// Only a revert that says so carries the note.
bool showsRevertNote(const StagedChange& change);
QString revertNoteText();
// "<project> / <database>".
QString targetText(const WorkspaceContext& context);
// "Pending for <target>"; nothing without a context.
std::optional<QString> contextLine(const std::optional<WorkspaceContext>& context);
// The target text, or "Local demo changes" without a context.
QString footerTargetText(const std::optional<WorkspaceContext>& context);
// Secondary while the changes belong to the current workspace, else orange.
ui::Tone contextTone(bool belongsToCurrentContext);
// "<n> pending", the same word for any count.
QString pendingBadgeText(std::size_t count);
// "Apply <n> reviewed change(s)?".
QString confirmationTitle(std::size_t count);
QString confirmationMessage();
// The confirmation's "Apply Changes" is destructive when a delete is staged.
bool confirmationIsDestructive(const std::vector<StagedChange>& changes);

// What "Apply Changes" in the footer depends on.
struct ApplyRuleInputs {
    bool hasStagedChanges = false;
    bool canWriteNow = false;
    bool isApplying = false;
    bool belongsToCurrentContext = false;
    bool isProjectContextResolved = false;
};
bool applyChangesEnabled(const ApplyRuleInputs& inputs);

// --- Model -------------------------------------------------------------------------

namespace reviewrole {
enum : int {
    // Header rows; RowKind and the identifier come from diffrole.
    Title = Qt::UserRole + 500,  // QString
    Symbol,                      // QString
    Tone,                        // QString (tone name)
    DisplayName,                 // QString
    DisplayPath,                 // QString
    RevertNote,                  // QString, empty unless a revert
};
}  // namespace reviewrole

// The rows of one change, as cached.
struct ChangeRows {
    std::vector<DiffRow> differences;  // empty: the message row shows instead
};

// A flat list: each change's header row followed by its rows, so the view
// lays out plain rows (heights measured only for rows drawn) and nothing is
// kept per row but the cached texts. Opening the list only counts each
// change's differences; their texts are made when a row is first asked for.
class ChangeReviewModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit ChangeReviewModel(QObject* parent = nullptr);

    // Follows the store's list. Removals and appends keep the rows around
    // them (and the view's scroll position); other changes rebuild the list.
    // The list is read where it stands, not copied: it must outlive its use
    // here, up to the next call (the store's own list does). Rows of a
    // change are computed when first asked for and kept, by its id, for as
    // long as it is listed.
    void setChanges(const std::vector<StagedChange>& changes);
    const std::vector<StagedChange>& changes() const;
    // The change at a position of the list of changes.
    const StagedChange* changeAt(int changeIndex) const;
    // The row of a change's header, and the change a row belongs to (-1
    // outside the list).
    int headerRow(int changeIndex) const;
    int changeIndexOfRow(int row) const;

    // How many times the differences of a change were computed since the
    // model was made: once per change id, however often the rows are drawn,
    // and only for changes whose rows were asked for.
    std::size_t diffComputations() const { return computations_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    const ChangeRows& rowsFor(const StagedChange& change) const;
    // Rows a change takes: its header and its differences (or the message).
    static int rowsTaken(const StagedChange& change);
    // The rows taken by changes[first...]: a long list is counted in
    // stretches, on this thread and on idle threads of the worker pool.
    static std::vector<int> rowsTaken(const std::vector<StagedChange>& changes, std::size_t first);

    // The list read (nothing while it is empty) and the ids of its changes
    // as this model lists them; while the list is being followed the two
    // may differ, and a change is then found by its id.
    const std::vector<StagedChange>* changes_ = nullptr;
    std::vector<Uuid> ids_;
    // firstRows_[i]: the header row of change i; the last entry is the count.
    std::vector<int> firstRows_{0};
    mutable std::unordered_map<Uuid, std::shared_ptr<const ChangeRows>> cache_;
    mutable std::size_t computations_ = 0;
};

// Draws change headers (with their "Discard" button) and, through
// ChangeDiffRowDelegate, the rows under them.
class ChangeReviewDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

    // Where a header row draws its "Discard" button.
    static QRect discardButtonRect(const QRect& rowRect, const QFont& font);
    static QString discardText() { return "Discard"; }

Q_SIGNALS:
    // The "Discard" button of the header at this list row was clicked.
    void discardClicked(int row);
};

}  // namespace tamrel::app
