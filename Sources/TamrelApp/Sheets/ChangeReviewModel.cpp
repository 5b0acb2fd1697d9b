/*
 * Turns staged changes into a flat list of rows and paints them: a header row per change, then its
 * field differences, or one message row when there are none. setChanges() takes in a list, keeps a
 * pointer to it instead of a copy, and records ids and row positions that map a row back to its
 * change. The caller's vector must therefore stay alive while the model is read. data() compares a
 * change's fields in full only when a row below its header is asked for, and caches the result by
 * change id. The delegate reads the header's parts through roles, draws them, and reports a click
 * on the painted Discard button as a signal.
 */
#include "Sheets/ChangeReviewModel.h"

#include "Store/AsyncBridge.h"
#include "Widgets/DataText.h"
#include "Widgets/Symbols.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <unordered_set>

namespace tamrel::app {

// --- Presenter ---------------------------------------------------------------------

QString reviewTitle(ChangeOperation operation) {
    switch (operation) {
    case ChangeOperation::create: return "Create document";
    case ChangeOperation::update: return "Update document";
    case ChangeOperation::delete_: return "Delete document";
    }
    // Reached only by a value outside the three operations, which then reads as an update. Leaving
    // out a default case lets the compiler warn when an operation is added.
    return "Update document";
}

QString reviewIcon(ChangeOperation operation) {
    switch (operation) {
    case ChangeOperation::create: return "plus.circle.fill";
    case ChangeOperation::update: return "pencil.circle.fill";
    case ChangeOperation::delete_: return "trash.circle.fill";
    }
    return "pencil.circle.fill";
}

ui::Tone reviewTone(ChangeOperation operation) {
    return operation == ChangeOperation::delete_ ? ui::Tone::Red : ui::Tone::Primary;
}

namespace {
// Prefers the document as it will be, then the one as it was, and returns null when the change
// carries neither. The pointer leads into the change itself and must not outlive it.
const FirestoreDocument* shownDocument(const StagedChange& change) {
    if (change.after) return &*change.after;
    if (change.before) return &*change.before;
    return nullptr;
}
}  // namespace

// Without a document on either side the whole path stands in for the name, so name and path then
// read the same.
QString changeDisplayName(const StagedChange& change) {
    const FirestoreDocument* document = shownDocument(change);
    return ui::shownData(document ? document->id() : change.path);
}

QString changeDisplayPath(const StagedChange& change) {
    const FirestoreDocument* document = shownDocument(change);
    return ui::shownData(document ? document->documentPath() : change.path);
}

// An unset flag counts as not being a revert.
bool showsRevertNote(const StagedChange& change) { return change.isHistoryRevert.value_or(false); }

QString revertNoteText() { return "History revert \u2014 current remote version will be checked before applying"; }

QString targetText(const WorkspaceContext& context) {
    return QString::fromStdString(context.projectID) + " / " + QString::fromStdString(context.databaseID);
}

// No context gives no line at all, so the caller can leave it out, whereas footerTargetText() has
// words for that case too.
std::optional<QString> contextLine(const std::optional<WorkspaceContext>& context) {
    if (!context) return std::nullopt;
    return "Pending for " + targetText(*context);
}

QString footerTargetText(const std::optional<WorkspaceContext>& context) {
    return context ? targetText(*context) : QString("Local demo changes");
}

ui::Tone contextTone(bool belongsToCurrentContext) {
    return belongsToCurrentContext ? ui::Tone::Secondary : ui::Tone::Orange;
}

QString pendingBadgeText(std::size_t count) { return QString::number(count) + " pending"; }

// Only a count of one is singular: 1 gives "Apply 1 reviewed change?", while 0 and 2 both give
// "changes".
QString confirmationTitle(std::size_t count) {
    return "Apply " + QString::number(count) + " reviewed change" + (count == 1 ? "" : "s") + "?";
}

QString confirmationMessage() { return "This will write only to the exact reviewed project and database shown above."; }

// One delete among any number of other changes is enough; an empty list is not destructive.
bool confirmationIsDestructive(const std::vector<StagedChange>& changes) {
    return std::any_of(changes.begin(), changes.end(),
                       [](const StagedChange& change) { return change.operation == ChangeOperation::delete_; });
}

bool applyChangesEnabled(const ApplyRuleInputs& inputs) {
    return inputs.hasStagedChanges && inputs.canWriteNow && !inputs.isApplying && inputs.belongsToCurrentContext &&
           inputs.isProjectContextResolved;
}

// --- Model -------------------------------------------------------------------------

ChangeReviewModel::ChangeReviewModel(QObject* parent) : QAbstractListModel(parent) {}

// Compares the fields on the first request and answers from the cache afterwards. The rows sit
// behind a shared pointer, so the returned reference survives further insertions, but not
// setChanges() dropping the entry. The key is the id alone, which holds only because a staged
// change keeps its content. computations_ counts the misses.
const ChangeRows& ChangeReviewModel::rowsFor(const StagedChange& change) const {
    auto found = cache_.find(change.id);
    if (found != cache_.end()) return *found->second;
    ++computations_;
    auto rows = std::make_shared<ChangeRows>();
    rows->differences = diffRows(changeDiffEntries(change));
    return *cache_.emplace(change.id, std::move(rows)).first->second;
}

// One header row plus at least one row below it: 0 differences take 2 rows (header and message), 1
// takes 2, and 3 take 4. The count must match the number of rows diffRows() later yields, because
// the row positions are fixed from it before the rows themselves exist.
int ChangeReviewModel::rowsTaken(const StagedChange& change) {
    // A named constant map keeps both arms of the conditionals below as references; a temporary
    // here would make them copy all the fields.
    static const FieldMap empty;
    const std::size_t differences = DocumentDiffer::count(change.before ? change.before->fields : empty,
                                                          change.after ? change.after->fields : empty);
    return 1 + std::max<int>(1, static_cast<int>(differences));
}

std::vector<int> ChangeReviewModel::rowsTaken(const std::vector<StagedChange>& changes, std::size_t first) {
    // Counting reads every field of both sides of each change and changes
    // nothing, so stretches of a long list are counted side by side.
    constexpr std::size_t kStretch = 256;
    // A start beyond the end is clamped and gives an empty result. Otherwise taken[0] belongs to
    // changes[first], not to changes[0].
    const std::size_t count = changes.size() - std::min(first, changes.size());
    std::vector<int> taken(count);
    // Each stretch writes only its own elements of a vector that is already full size, so no lock
    // is needed. The lambda refers to local variables, so this relies on the call returning only
    // after all stretches are done.
    WorkerPool::shared().runInStretches(count, kStretch, [&](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i) taken[i] = rowsTaken(changes[first + i]);
    });
    return taken;
}

// Stands in an empty list for the null pointer, so callers can loop without a check.
const std::vector<StagedChange>& ChangeReviewModel::changes() const {
    static const std::vector<StagedChange> none;
    return changes_ ? *changes_ : none;
}

// Sorts the new list into one of four cases: same ids, removals only, appends only, or anything
// else. The first three spare the views a model reset, which would cost them their selection and
// current row.
void ChangeReviewModel::setChanges(const std::vector<StagedChange>& changes) {
    const auto sameID = [](const Uuid& id, const StagedChange& change) { return id == change.id; };
    // The same changes: a change never changes once staged.
    if (std::equal(ids_.begin(), ids_.end(), changes.begin(), changes.end(), sameID)) {
        // The pointer is renewed even though no row changes, since the same ids may now live in
        // another vector.
        changes_ = changes.empty() ? nullptr : &changes;
        return;
    }

    // Removals only: the new list is the old one with some changes left out.
    std::vector<bool> keep(ids_.size(), false);
    // One cursor runs through the new list while the old ids are walked in order. Old A B C D
    // against new B D keeps B and D and matches both, so only removals happened. Against D B it
    // matches only D, and the list is reset. An empty new list matches trivially and removes every
    // row.
    std::size_t matched = 0;
    for (std::size_t i = 0; i < ids_.size() && matched < changes.size(); ++i) {
        if (ids_[i] == changes[matched].id) {
            keep[i] = true;
            ++matched;
        }
    }
    const bool onlyRemovals = matched == changes.size() && changes.size() < ids_.size();
    // Appends only: the old list is a prefix of the new one.
    const bool onlyAppends = changes.size() > ids_.size() &&
                             std::equal(ids_.begin(), ids_.end(), changes.begin(), sameID);

    // Rows are read from the new list from here on; a change whose place in
    // it differs from its place here is found by its id meanwhile.
    changes_ = &changes;
    if (onlyRemovals) {
        // Runs from the back, so earlier rows keep their numbers.
        int index = static_cast<int>(ids_.size()) - 1;
        while (index >= 0) {
            if (keep[static_cast<std::size_t>(index)]) {
                --index;
                continue;
            }
            int first = index;
            while (first > 0 && !keep[static_cast<std::size_t>(first - 1)]) --first;
            // Say four changes take 2, 3, 2 and 3 rows, so firstRows_ is 0 2 5 7 10, and the
            // middle two go. Then first is 1, firstRow is 2 and removedRows is 7 - 2 = 5, which
            // announces rows 2 to 6. Erasing leaves 0 7 10, and subtracting 5 from the second
            // entry on gives 0 2 5.
            const int firstRow = firstRows_[static_cast<std::size_t>(first)];
            const int removedRows = firstRows_[static_cast<std::size_t>(index) + 1] - firstRow;
            // Views must hear of the removal while ids_ and firstRows_ still describe the old
            // rows. The last row is inclusive, hence the minus one.
            beginRemoveRows({}, firstRow, firstRow + removedRows - 1);
            ids_.erase(ids_.begin() + first, ids_.begin() + index + 1);
            firstRows_.erase(firstRows_.begin() + first, firstRows_.begin() + index + 1);
            for (auto at = firstRows_.begin() + first; at != firstRows_.end(); ++at) *at -= removedRows;
            endRemoveRows();
            index = first - 1;
        }
    } else if (onlyAppends) {
        const std::size_t listed = ids_.size();
        // Counted before the insertion is announced, because beginInsertRows() needs the last new
        // row up front.
        const std::vector<int> taken = rowsTaken(changes, listed);
        int count = 0;
        for (const int rows : taken) count += rows;
        // The last entry of firstRows_ is the total, and so the first free row. With a total of 5
        // and new changes of 2 and 4 rows, rows 5 to 10 are announced and firstRows_ gains 7 and
        // 11.
        const int first = firstRows_.back();
        beginInsertRows({}, first, first + count - 1);
        for (std::size_t i = listed; i < changes.size(); ++i) {
            ids_.push_back(changes[i].id);
            firstRows_.push_back(firstRows_.back() + taken[i - listed]);
        }
        endInsertRows();
    } else {
        // Everything else lands here, such as a new order or removals and appends in one step.
        beginResetModel();
        ids_.clear();
        ids_.reserve(changes.size());
        // firstRows_ always holds one entry more than ids_: entry i is the header row of change i,
        // and the last is the total row count. An empty list thus still has its single 0, which
        // back() depends on.
        firstRows_.assign(1, 0);
        firstRows_.reserve(changes.size() + 1);
        const std::vector<int> taken = rowsTaken(changes, 0);
        for (std::size_t i = 0; i < changes.size(); ++i) {
            ids_.push_back(changes[i].id);
            firstRows_.push_back(firstRows_.back() + taken[i]);
        }
        endResetModel();
    }
    if (changes.empty()) changes_ = nullptr;
    // Rows of changes no longer listed are not needed again: a discarded or
    // applied change never comes back under the same id.
    if (!onlyAppends && !cache_.empty()) {
        // Appending drops no change, so the cache is pruned only after the other cases. The set
        // spares a scan of the whole list for each cached entry.
        std::unordered_set<Uuid> listed(ids_.begin(), ids_.end());
        std::erase_if(cache_, [&](const auto& entry) { return !listed.contains(entry.first); });
    }
}

// Tries the same position first, which is right once setChanges() has finished. During a removal
// the positions in ids_ and in the new list can differ, so the id is searched for. A change that
// is already gone gives null, and data() then answers with nothing.
const StagedChange* ChangeReviewModel::changeAt(int changeIndex) const {
    if (changes_ == nullptr || changeIndex < 0 || changeIndex >= static_cast<int>(ids_.size())) return nullptr;
    const auto index = static_cast<std::size_t>(changeIndex);
    const Uuid& id = ids_[index];
    if (index < changes_->size() && (*changes_)[index].id == id) return &(*changes_)[index];
    auto found = std::find_if(changes_->begin(), changes_->end(), [&](const StagedChange& change) { return change.id == id; });
    return found != changes_->end() ? &*found : nullptr;
}

int ChangeReviewModel::headerRow(int changeIndex) const {
    if (changeIndex < 0 || changeIndex >= static_cast<int>(ids_.size())) return -1;
    return firstRows_[static_cast<std::size_t>(changeIndex)];
}

// Finds the first header beyond the row and steps back one. With firstRows_ 0 2 5, row 1 gives
// change 0, and rows 2 to 4 give change 1. Row 5 is the total and is turned away beforehand.
int ChangeReviewModel::changeIndexOfRow(int row) const {
    if (row < 0 || row >= firstRows_.back()) return -1;
    const auto after = std::upper_bound(firstRows_.begin(), firstRows_.end(), row);
    return static_cast<int>(after - firstRows_.begin()) - 1;
}

// A flat list: rows exist only under the invalid root index, never under another row.
int ChangeReviewModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : firstRows_.back();
}

Qt::ItemFlags ChangeReviewModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

QVariant ChangeReviewModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.column() != 0) return {};
    const int changeIndex = changeIndexOfRow(index.row());
    const StagedChange* listed = changeAt(changeIndex);
    if (listed == nullptr) return {};
    const StagedChange& change = *listed;
    // Offset 0 is the header, and offset n is difference n - 1. Header roles are answered without
    // calling rowsFor(), so a list showing only headers compares no fields.
    const int offset = index.row() - firstRows_[static_cast<std::size_t>(changeIndex)];
    if (offset == 0) {
        switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole: {
            // Joins in one sentence what paint() draws as separate pieces, so a screen reader gets
            // the revert note as well.
            QString text = reviewTitle(change.operation) + ", " + changeDisplayName(change) + ", " +
                           changeDisplayPath(change);
            if (showsRevertNote(change)) text += ", " + revertNoteText();
            return text;
        }
        // Qt shows a tooltip that looks like markup as rich text, so a path with angle brackets is
        // escaped to appear as it is.
        case Qt::ToolTipRole: return changeDisplayPath(change).toHtmlEscaped();
        case diffrole::RowKind: return static_cast<int>(RowKind::changeHeader);
        case diffrole::Identifier: return QString("change-review-change");
        case reviewrole::Title: return reviewTitle(change.operation);
        case reviewrole::Symbol: return reviewIcon(change.operation);
        case reviewrole::Tone: return ui::toneName(reviewTone(change.operation));
        case reviewrole::DisplayName: return changeDisplayName(change);
        case reviewrole::DisplayPath: return changeDisplayPath(change);
        case reviewrole::RevertNote: return showsRevertNote(change) ? revertNoteText() : QString();
        default: return {};
        }
    }
    const ChangeRows& rows = rowsFor(change);
    // This is the single row that rowsTaken() reserves when nothing differs.
    if (rows.differences.empty()) return ChangeDiffRowDelegate::messageData(noFieldDifferencesText(), role);
    const auto at = static_cast<std::size_t>(offset - 1);
    // Should the reserved count ever exceed the computed rows, the extra rows stay blank instead
    // of reading past the end.
    if (at >= rows.differences.size()) return {};
    return ChangeDiffRowDelegate::rowData(rows.differences[at], role);
}

// --- Header rows -----------------------------------------------------------------------------

namespace {

constexpr int kHeaderPadding = 6;
constexpr int kHeaderSpacing = 10;

QFont headlineFont(const QFont& base) { return ui::textStyleFont(ui::TextStyle::Headline, base); }
// paint() and sizeHint() take their fonts from these same helpers. A font changed in only one of
// them would make rows too short or too tall for their text.
QFont nameFont(const QFont& base) {
    QFont font = ui::textStyleFont(ui::TextStyle::Monospaced, base);
    font.setWeight(QFont::DemiBold);
    return font;
}
QFont captionFont(const QFont& base) { return ui::textStyleFont(ui::TextStyle::Caption, base); }
QFont captionMonoFont(const QFont& base) {
    QFont font = ui::textStyleFont(ui::TextStyle::Monospaced, base);
    // A 12 point monospaced font becomes 10.2 points.
    font.setPointSizeF(font.pointSizeF() * 0.85);
    return font;
}

bool isHeader(const QModelIndex& index) {
    return index.data(diffrole::RowKind).toInt() == static_cast<int>(RowKind::changeHeader);
}

}  // namespace

// Both paint() and editorEvent() call this, which keeps the drawn button and the clickable area
// the same. In a row 480 wide starting at 0, a text 50 wide gives a width of 66 and a left edge of
// 479 - 6 - 66 = 407.
QRect ChangeReviewDelegate::discardButtonRect(const QRect& rowRect, const QFont& font) {
    const QFontMetrics metrics(font);
    const int width = metrics.horizontalAdvance(discardText()) + 16;
    const int height = metrics.height() + 8;
    return QRect(rowRect.right() - kHeaderPadding - width, rowRect.center().y() - height / 2, width, height);
}

// Difference and message rows go to the shared painter. A header is laid out from the left as
// symbol, title and a column of texts, with Discard at the right edge.
void ChangeReviewDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    if (!isHeader(index)) {
        ChangeDiffRowDelegate::paintRow(painter, opt, index);
        return;
    }
    ChangeDiffRowDelegate::paintBackground(painter, opt);

    const QPalette& palette = opt.palette;
    const bool selected = opt.state & QStyle::State_Selected;
    // A selected row uses the highlight's text colour throughout, since the secondary, red and
    // orange tones are picked for the normal background.
    const QColor primary = palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
    const QColor secondary = selected ? primary : ui::toneColor(ui::Tone::Secondary, palette);
    // The tone travels through the role as a name and only red is recognised here; any other tone
    // that reviewTone() might return would be drawn as primary.
    const auto tone = index.data(reviewrole::Tone).toString() == ui::toneName(ui::Tone::Red) ? ui::Tone::Red
                                                                                            : ui::Tone::Primary;
    const QColor titleColor = selected ? primary : ui::toneColor(tone, palette);

    const QRect discard = discardButtonRect(opt.rect, opt.font);
    const QRect inner = opt.rect.adjusted(kHeaderPadding, kHeaderPadding, -kHeaderPadding, -kHeaderPadding);
    painter->save();
    // Stacked combining marks stay inside their own row.
    painter->setClipRect(opt.rect);

    // The operation: symbol and title.
    const QFont hFont = headlineFont(opt.font);
    const QFontMetrics hMetrics(hFont);
    const QString title = index.data(reviewrole::Title).toString();
    const QIcon icon = ui::symbolIcon(index.data(reviewrole::Symbol).toString());
    int x = inner.left();
    const int iconSize = 16;
    const QRect iconRect(x, inner.top() + (hMetrics.height() - iconSize) / 2, iconSize, iconSize);
    if (selected) {
        ui::paintSymbolInColor(painter, icon, iconRect, primary);
    } else if (!icon.isNull()) {
        icon.paint(painter, iconRect);
    }
    x += iconSize + 4;
    painter->setFont(hFont);
    painter->setPen(titleColor);
    const int titleWidth = hMetrics.horizontalAdvance(title);
    painter->drawText(QRect(x, inner.top(), titleWidth + 1, hMetrics.height()), Qt::AlignLeft | Qt::AlignTop, title);
    x += titleWidth + kHeaderSpacing;

    // The document: name, path, and the revert note.
    const int textRight = discard.left() - kHeaderSpacing;
    // In a narrow row the title and the button can leave less than nothing between them, so the
    // width stops at zero.
    const int textWidth = std::max(0, textRight - x);
    const QFont nFont = nameFont(opt.font);
    const QFontMetrics nMetrics(nFont);
    int y = inner.top();
    painter->setFont(nFont);
    painter->setPen(primary);
    painter->drawText(QRect(x, y, textWidth, nMetrics.height()), Qt::AlignLeft | Qt::AlignTop,
                      nMetrics.elidedText(index.data(reviewrole::DisplayName).toString(), Qt::ElideRight, textWidth));
    y += nMetrics.height() + 2;
    const QFont pFont = captionMonoFont(opt.font);
    const QFontMetrics pMetrics(pFont);
    painter->setFont(pFont);
    painter->setPen(secondary);
    // The path is shortened in the middle, which keeps its beginning and its last segment
    // readable; the name above loses its end.
    painter->drawText(QRect(x, y, textWidth, pMetrics.height()), Qt::AlignLeft | Qt::AlignTop,
                      pMetrics.elidedText(index.data(reviewrole::DisplayPath).toString(), Qt::ElideMiddle, textWidth));
    y += pMetrics.height() + 2;
    const QString note = index.data(reviewrole::RevertNote).toString();
    if (!note.isEmpty()) {
        const QFont cFont = captionFont(opt.font);
        const QFontMetrics cMetrics(cFont);
        const QIcon revert = ui::symbolIcon("arrow.uturn.backward.circle");
        // The symbol gets a square as high as the caption line, and the note starts 4 pixels after
        // it.
        const QRect revertRect(x, y, cMetrics.height(), cMetrics.height());
        if (selected) {
            ui::paintSymbolInColor(painter, revert, revertRect, primary);
        } else if (!revert.isNull()) {
            revert.paint(painter, revertRect);
        }
        painter->setFont(cFont);
        painter->setPen(selected ? primary : ui::toneColor(ui::Tone::Orange, palette));
        const int noteX = x + cMetrics.height() + 4;
        painter->drawText(QRect(noteX, y, std::max(0, textRight - noteX), cMetrics.height()),
                          Qt::AlignLeft | Qt::AlignTop,
                          cMetrics.elidedText(note, Qt::ElideRight, std::max(0, textRight - noteX)));
    }

    // "Discard": a borderless button.
    QStyleOptionButton button;
    // Only a picture of a button drawn by the style, with no widget behind it; clicks on it are
    // recognised in editorEvent().
    button.rect = discard;
    button.text = discardText();
    button.state = QStyle::State_Enabled;
    button.features = QStyleOptionButton::Flat;
    button.palette = palette;
    button.fontMetrics = opt.fontMetrics;
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_PushButton, &button, painter, widget);
    // Undoes the clip, font and pen set above, so they do not carry over into the next row.
    painter->restore();
}

QSize ChangeReviewDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    if (!isHeader(index)) {
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        return ChangeDiffRowDelegate::rowSizeHint(opt, index);
    }
    const int name = QFontMetrics(nameFont(option.font)).height();
    const int path = QFontMetrics(captionMonoFont(option.font)).height();
    // Adds up the same lines and gaps that paint() steps through. With a name 16 high, a path 13
    // and a note 14, the height is 16 + 2 + 13 + 12 = 43 without the note and 43 + 2 + 14 = 59
    // with it.
    int height = name + 2 + path;
    if (!index.data(reviewrole::RevertNote).toString().isEmpty()) {
        height += 2 + QFontMetrics(captionFont(option.font)).height();
    }
    // A view may ask for the size before it has given the row a rectangle, hence the fallback
    // width.
    const int width = option.rect.width() > 0 ? option.rect.width() : 480;
    return QSize(width, height + 2 * kHeaderPadding);
}

// Acts on the release of the left button inside the Discard area of a header; everything else
// keeps the default handling.
bool ChangeReviewDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                       const QModelIndex& index) {
    if (isHeader(index) && event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton &&
            discardButtonRect(option.rect, option.font).contains(mouse->position().toPoint())) {
            // The signal carries the row number, which the receiver has to map back to a change.
            // The receiver may remove that row at once, so the index is not used again after this
            // point.
            Q_EMIT discardClicked(index.row());
            return true;
        }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

}  // namespace tamrel::app
