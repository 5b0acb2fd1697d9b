/*
 * Shows the loaded documents of the open collection as a sortable, filterable table and keeps it
 * in step with the store. Store signals lead to a reload of the model, a new choice of panel or a
 * new selection; clicks, filter text and selected rows go the other way. The model holds order and
 * filter, so whatever moves rows is followed by showStoreSelection, which finds the selected IDs
 * at their new places. The flags showingStoreSelection_ and writingSelection_ stop the two
 * directions from answering each other. Loading is tied to visibility: showing the table starts a
 * load task, hiding it cancels one.
 */
#include "Window/DocumentTable.h"

#include "Store/WorkspaceStore.h"
#include "Widgets/ContentUnavailablePanel.h"
#include "Widgets/DataText.h"
#include "Widgets/Labels.h"
#include "Widgets/PlainTextEntry.h"
#include "Widgets/Tones.h"
#include "Window/TablePlaceholders.h"

#include <QAction>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHideEvent>
#include <QItemSelection>
#include <QKeyEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>

namespace tamrel::app {

using documenttable::Panel;

namespace {

// The content-unavailable panels in the order of the Panel cases they show.
constexpr std::array unavailableCases = {Panel::loadError, Panel::noCollection, Panel::filterEmpty, Panel::queryEmpty,
                                         Panel::collectionEmpty};

// The result also indexes unavailablePanels_, which the constructor fills in the order of
// unavailableCases. It is -1 for no panel and for the two loading panels, which have widgets of
// their own.
int unavailableIndex(Panel panel) {
    auto found = std::find(unavailableCases.begin(), unavailableCases.end(), panel);
    return found == unavailableCases.end() ? -1 : static_cast<int>(found - unavailableCases.begin());
}

// Draws the table's cells with the row that has the keyboard's attention
// framed while the table has the focus, instead of the style's faint frame
// around one cell: a selected row is highlighted already, and without the
// frame the keyboard's place among the rows could not be told.
class FocusedRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    static constexpr int frameWidth = 2;

    // The cell is drawn first without its focus state, then the frame goes on top. Each cell
    // paints its own piece: top and bottom edges everywhere, the left and right edges only in the
    // outermost shown columns, so the pieces join into one frame around the row.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyleOptionViewItem cell = option;
        cell.state &= ~QStyle::State_HasFocus;
        QStyledItemDelegate::paint(painter, cell, index);
        const auto* view = qobject_cast<const QTableView*>(option.widget);
        if (!view || !view->hasFocus() || view->currentIndex().row() != index.row()) return;
        const bool selected = option.state & QStyle::State_Selected;
        // A selected row is filled with the highlight colour, so a frame in that colour would
        // vanish there; the highlighted text's colour stands out instead.
        const QColor color = option.palette.color(selected ? QPalette::HighlightedText : QPalette::Highlight);
        const QRect r = option.rect;
        painter->save();
        painter->setClipRect(r);
        painter->fillRect(QRect(r.left(), r.top(), r.width(), frameWidth), color);
        // QRect::bottom() is the last row of pixels inside the rectangle, hence the + 1: with top
        // 0 and height 20 it is 19, and the strip starts at 18 and covers 18 and 19.
        painter->fillRect(QRect(r.left(), r.bottom() - frameWidth + 1, r.width(), frameWidth), color);
        const auto* headings = view->horizontalHeader();
        if (headings->visualIndex(index.column()) == firstShownColumn(headings)) {
            painter->fillRect(QRect(r.left(), r.top(), frameWidth, r.height()), color);
        }
        if (headings->visualIndex(index.column()) == lastShownColumn(headings)) {
            painter->fillRect(QRect(r.right() - frameWidth + 1, r.top(), frameWidth, r.height()), color);
        }
        painter->restore();
    }

private:
    // Returns a visual position, not a column number. Hidden columns are passed over because their
    // cells are not painted, and an edge assigned to one would be missing from the frame.
    static int firstShownColumn(const QHeaderView* headings) {
        for (int visual = 0; visual < headings->count(); ++visual) {
            if (!headings->isSectionHidden(headings->logicalIndex(visual))) return visual;
        }
        return -1;
    }
    static int lastShownColumn(const QHeaderView* headings) {
        for (int visual = headings->count() - 1; visual >= 0; --visual) {
            if (!headings->isSectionHidden(headings->logicalIndex(visual))) return visual;
        }
        return -1;
    }
};

}  // namespace

// Builds the widgets first, then connects the signals, then fills everything once from the store,
// since the signals tell only of later changes. The handlers use the model, the view and the
// panels, so these have to exist before the connections are made.
DocumentTable::DocumentTable(WorkspaceStore& store, QWidget* parent)
    : QWidget(parent), store_(store), model_(new DocumentTableModel(this)) {
    model_->setCellFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);

    // Header bar and table, one below the other.
    content_ = new QWidget(this);
    auto* column = new QVBoxLayout(content_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* headerBar = new QWidget(content_);
    headerBar->setAutoFillBackground(true);
    headerBar->setBackgroundRole(QPalette::Window);
    auto* headerRow = new QHBoxLayout(headerBar);
    headerRow_ = headerRow;
    headerRow->setContentsMargins(12, 6, 12, 6);
    scopeLabel_ = new QLabel(headerBar);
    scopeLabel_->setObjectName(QStringLiteral("loaded-row-scope"));
    auto* hint = new QLabel(QStringLiteral("Select a column heading to sort"), headerBar);
    for (auto* label : {scopeLabel_, hint}) {
        label->setTextFormat(Qt::PlainText);
        ui::setTextStyle(label, ui::TextStyle::Caption);
        ui::setTone(label, ui::Tone::Secondary);
    }
    headerRow->addWidget(scopeLabel_);
    headerRow->addStretch(1);
    headerRow->addWidget(hint);
    column->addWidget(headerBar);

    view_ = new QTableView(content_);
    view_->setObjectName(QStringLiteral("document-table"));
    view_->setModel(model_);
    view_->setSelectionBehavior(QAbstractItemView::SelectRows);
    view_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view_->setAlternatingRowColors(false);
    view_->setShowGrid(false);
    view_->setWordWrap(false);
    view_->setTextElideMode(Qt::ElideRight);
    // Tab leaves the table for the next part of the window; the arrow keys
    // move among the rows.
    view_->setTabKeyNavigation(false);
    // A view does not own its delegate; giving the view as the parent ties the delegate's lifetime
    // to it.
    view_->setItemDelegate(new FocusedRowDelegate(view_));
    view_->installEventFilter(this);
    ui::copyStoredText(view_);
    view_->setSortingEnabled(false);  // the heading clicks sort through the model
    auto* rows = view_->verticalHeader();
    rows->hide();
    rows->setSectionResizeMode(QHeaderView::Fixed);
    // Rows have one fixed height, taken from the font the model reports for its cells plus 8
    // pixels, so no row needs to be measured by its contents.
    rows->setDefaultSectionSize(QFontMetrics(model_->data(QModelIndex(), Qt::FontRole).value<QFont>()).height() + 8);
    auto* headings = view_->horizontalHeader();
    headings->setSectionsClickable(true);
    headings->setSectionsMovable(false);
    // The view's own sorting is off, so the arrow is only a display: updateSortIndicator sets it
    // from the model's order.
    headings->setSortIndicatorShown(true);
    headings->setStretchLastSection(false);
    headings->setMinimumSectionSize(documenttable::fieldMinimumWidth);
    headings->setSectionResizeMode(QHeaderView::Interactive);
    column->addWidget(view_, 1);
    // Everything shares cell (0, 0) of the grid, so the panels added below overlap the table
    // rather than take room from it.
    grid->addWidget(content_, 0, 0);

    // The panels lie over the whole of it.
    collectionLoading_ = new CollectionLoadingPlaceholder(this);
    documentLoading_ = new DocumentLoadingPlaceholder(this);
    grid->addWidget(collectionLoading_, 0, 0);
    grid->addWidget(documentLoading_, 0, 0);
    for (std::size_t index = 0; index < unavailableCases.size(); ++index) {
        // Made from empty inputs: whether there is a button, and its text, is settled here once,
        // while refreshPanel later replaces the title and description with those for the actual
        // state.
        const auto content = documenttable::panelContent(unavailableCases[index], {});
        auto* panel = new ui::ContentUnavailablePanel(content.symbol, content.title, content.description,
                                                      content.identifier, this);
        if (content.button) {
            auto* button = panel->addButton(content.button->text, content.button->identifier);
            switch (unavailableCases[index]) {
                case Panel::loadError:
                    ui::setTone(button, ui::Tone::Accent);
                    connect(button, &QPushButton::clicked, this, [this] { store_.retryDocumentOrCollectionLoad(); });
                    break;
                case Panel::filterEmpty:
                    connect(button, &QPushButton::clicked, this, [this] {
                        // Clearing a field with text already runs filterTextEdited through
                        // textChanged; the call after it then finds nothing to do. It matters when
                        // there is no field, where it alone resets the model's filter.
                        if (filterField_) filterField_->clear();
                        filterTextEdited(QString());
                    });
                    break;
                case Panel::queryEmpty:
                    connect(button, &QPushButton::clicked, this, [this] { store_.clearQueryResults(); });
                    break;
                default: break;
            }
        }
        unavailablePanels_[index] = panel;
        grid->addWidget(panel, 0, 0);
    }
    collectionLoading_->hide();
    documentLoading_->hide();
    for (auto* panel : unavailablePanels_) panel->hide();

    makeFilterField();

    connect(model_, &DocumentTableModel::schemaIdentityChanged, this, &DocumentTable::resetColumns);
    connect(headings, &QHeaderView::sectionClicked, this, &DocumentTable::headingClicked);
    connect(headings, &QHeaderView::sectionResized, this, [this](int section, int, int size) {
        // The flag keeps the resizeSection call below from entering this handler again, and lets
        // resetColumns set widths undisturbed. Hiding a section reports size 0, which must not be
        // clamped up to the minimum.
        if (clampingWidth_ || size == 0 || view_->horizontalHeader()->isSectionHidden(section)) return;
        const auto& widths = widths_[static_cast<std::size_t>(section)];
        const int clamped = std::clamp(size, widths.minimum, widths.maximum);
        if (clamped == size) return;
        clampingWidth_ = true;
        view_->horizontalHeader()->resizeSection(section, clamped);
        clampingWidth_ = false;
    });
    connect(view_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &DocumentTable::writeSelectionToStore);
    // The focused row's frame spans every cell of the row.
    connect(view_->selectionModel(), &QItemSelectionModel::currentRowChanged, view_->viewport(),
            qOverload<>(&QWidget::update));

    connect(&store_, &WorkspaceStore::documentsChanged, this, &DocumentTable::takeDocuments);
    connect(&store_, &WorkspaceStore::isApplyingChangesChanged, this, [this] {
        if (reloadDue_ && !store_.isApplyingChanges()) reloadDocuments();
    });
    connect(&store_, &WorkspaceStore::nextPageTokenChanged, this, &DocumentTable::refreshScope);
    connect(&store_, &WorkspaceStore::selectedCollectionChanged, this, &DocumentTable::refreshCollection);
    connect(&store_, &WorkspaceStore::selectedDocumentIDsChanged, this, &DocumentTable::followStoreSelection);
    for (auto signal : {&WorkspaceStore::isLoadingCollectionsChanged, &WorkspaceStore::isLoadingDocumentsChanged,
                        &WorkspaceStore::documentLoadErrorChanged, &WorkspaceStore::lastQueryChanged,
                        &WorkspaceStore::workspaceModeChanged, &WorkspaceStore::collectionsChanged}) {
        connect(&store_, signal, this, &DocumentTable::refreshPanel);
    }

    // Documents come before columns, as resetColumns takes the headings from the model; the panel
    // and the selection then depend on the rows that are there.
    model_->setDocuments(store_.sharedDocuments());
    resetColumns();
    updateSortIndicator();
    view_->setAccessibleName(documenttable::documentAccessibilityLabel(store_.selectedCollection()));
    documentLoading_->setCollection(store_.selectedCollection());
    refreshScope();
    refreshPanel();
    showStoreSelection();

    // An export of the selection writes the documents in the order shown
    // (the store forgets the order once the table is gone).
    store_.setShownDocumentOrder(this, [this]() -> std::optional<std::vector<std::size_t>> {
        // The indexes count positions in the model's list. While a reload is still due, the store
        // may already hold another list, in which the same positions could mean other documents,
        // so no order is given then.
        if (&model_->documents() != store_.sharedDocuments().get()) return std::nullopt;
        const auto& sorted = model_->sortedDocumentIndexes();
        return std::vector<std::size_t>(sorted.begin(), sorted.end());
    });
}

// A field placed in a toolbar belongs to the toolbar's action, not to this widget, and would stay
// behind there if it were not removed here.
DocumentTable::~DocumentTable() {
    cancelLoadTask();
    removeFilterField();
}

// --- Keys -------------------------------------------------------------------------

bool DocumentTable::eventFilter(QObject* watched, QEvent* event) {
    if (watched == view_) {
        if (event->type() == QEvent::KeyPress) {
            // Ctrl+Tab leaves the table too, as it leaves every control that
            // keeps Tab for itself.
            auto* key = static_cast<QKeyEvent*>(event);
            const bool control = key->modifiers() & Qt::ControlModifier;
            if (control && (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab)) {
                // Shift+Tab usually arrives as Key_Backtab; the test of the modifier also covers a
                // Key_Tab that comes with Shift held.
                const bool backwards = key->key() == Qt::Key_Backtab || (key->modifiers() & Qt::ShiftModifier);
                focusNextPrevChild(!backwards);
                // Handled here, so the view does not see the key as well.
                return true;
            }
        } else if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
            // The frame of the focused row comes and goes with the focus.
            view_->viewport()->update();
        }
    }
    return QWidget::eventFilter(watched, event);
}

bool DocumentTable::focusFilterField() {
    // False tells the caller that the focus has not moved: there is no field, or it is hidden or
    // disabled.
    if (!filterField_ || !filterField_->isVisible() || !filterField_->isEnabled()) return false;
    filterField_->setFocus(Qt::ShortcutFocusReason);
    filterField_->selectAll();
    return true;
}

// --- Search field -----------------------------------------------------------------

void DocumentTable::makeFilterField() {
    auto* field = new ui::PlainLineEdit(this);
    field->setObjectName(QStringLiteral("document-filter-field"));
    field->setPlaceholderText(QStringLiteral("Filter loaded documents"));
    field->setAccessibleName(QStringLiteral("Filter loaded documents"));
    field->setClearButtonEnabled(true);
    field->setMaximumWidth(280);
    // Hidden until it has a place: as a child of the table without a layout it would otherwise lie
    // over the table's corner.
    field->hide();
    connect(field, &QLineEdit::textChanged, this, &DocumentTable::filterTextEdited);
    filterField_ = field;
}

// Does nothing without a toolbar or when the field is already in this one. Moving from one toolbar
// to another deletes the field with its old action, so a new, empty one is made and the model's
// filter is cleared to match it. The field from the constructor has no action yet and is used as
// it is.
void DocumentTable::installFilterField(QToolBar* toolbar) {
    if (!toolbar || (toolbar_ == toolbar && filterAction_)) return;
    removeFilterField();
    if (!filterField_) {
        makeFilterField();
        filterTextEdited(QString());
    }
    toolbar_ = toolbar;
    filterAction_ = toolbar->addWidget(filterField_);
    // In a toolbar the action decides whether its widget shows, so the action, not the field,
    // follows the table's visibility here and in the show and hide events.
    filterAction_->setVisible(isVisible());
}

void DocumentTable::placeFilterFieldInHeaderBar() {
    removeFilterField();
    if (!filterField_) {
        makeFilterField();
        filterTextEdited(QString());
    }
    // After the scope sentence and the space, before the hint.
    headerRow_->insertWidget(2, filterField_);
    filterField_->show();
}

// Only a field in a toolbar is deleted. One in the header bar, or one not yet placed, has no
// action and survives this call, which is why both placing methods check for a field afterwards.
void DocumentTable::removeFilterField() {
    if (filterAction_) {
        if (toolbar_) toolbar_->removeAction(filterAction_);
        delete filterAction_.data();  // takes the field with it
    }
    filterAction_.clear();
    toolbar_.clear();
}

void DocumentTable::filterTextEdited(const QString& text) {
    // Stops repeated calls with the same text, such as the one after a clear, from filtering all
    // rows again.
    if (text == model_->filterText()) return;
    model_->setFilterText(text);
    // A filter may leave no rows or bring them back, which changes the panel, and it moves the
    // rows that remain, so the selection is laid on them anew.
    refreshPanel();
    showStoreSelection();
}

// --- Rows and columns ---------------------------------------------------------------

void DocumentTable::takeDocuments() {
    if (!store_.isApplyingChanges()) {
        reloadDocuments();
        return;
    }
    // Rows are laid out for a whole list; a run of thousands of changes would
    // lay them out thousands of times, each time for more.
    if (reloadDue_) return;
    // One reload stands for all changes until it runs. It comes from the timer, when control is
    // back in the event loop, or from the store's signal that applying has ended, whichever is
    // first.
    reloadDue_ = true;
    QTimer::singleShot(0, this, [this] {
        // The flag may have been cleared since by a reload on another path; the list is then
        // already up to date.
        if (reloadDue_) reloadDocuments();
    });
}

void DocumentTable::reloadDocuments() {
    // Cleared first, so a timer still pending finds nothing left to do.
    reloadDue_ = false;
    // A next page inserts its rows: the current row stays where the user
    // left it.
    const bool rowsKept = model_->setDocuments(store_.sharedDocuments());
    updateSortIndicator();
    refreshScope();
    refreshPanel();
    showStoreSelection(rowsKept);
}

void DocumentTable::resetColumns() {
    auto* headings = view_->horizontalHeader();
    // Titles are measured in a semibold face, which runs wider than the regular one, so that the
    // ideal width does not cut a heading short.
    QFont semibold = font();
    semibold.setWeight(QFont::DemiBold);
    const QFontMetricsF metrics(semibold);
    // Programmatic widths go past the clamping handler, which is meant for sections dragged by the
    // user.
    clampingWidth_ = true;
    for (int column = 0; column < DocumentTableModel::columnTotal; ++column) {
        const QString title = model_->headerData(column, Qt::Horizontal).toString();
        const int minimum =
            column == DocumentTableModel::documentIDColumn ? documenttable::documentIDMinimumWidth : documenttable::fieldMinimumWidth;
        const auto widths = documenttable::columnWidths(
            title.isEmpty() ? std::nullopt : std::optional<double>(metrics.horizontalAdvance(title)), minimum);
        widths_[static_cast<std::size_t>(column)] = widths;
        // The model has a fixed number of columns; those without a field have an empty title and
        // are hidden. The ID column stays whatever its title.
        headings->setSectionHidden(column, column != DocumentTableModel::documentIDColumn && title.isEmpty());
        headings->resizeSection(column, widths.ideal);
    }
    clampingWidth_ = false;
    updateSortIndicator();
}

void DocumentTable::updateSortIndicator() {
    auto* headings = view_->horizontalHeader();
    // Setting the indicator makes the header emit signals as a user's change would; they are held
    // back because the model already has this order.
    const QSignalBlocker blocker(headings);
    const auto& order = model_->sortOrder();
    // Stays -1, which marks no heading, when there is no order or the deciding field is not among
    // the visible ones.
    int section = -1;
    if (!order.empty()) {
        if (order.front().isDocumentID()) {
            section = DocumentTableModel::documentIDColumn;
        } else {
            const auto& names = model_->visibleFieldNames();
            auto found = std::find(names.begin(), names.end(), order.front().fieldName());
            // Fields start at section 1, after the ID: the name at index 2 is section 3.
            // headingClicked takes the same 1 off again.
            if (found != names.end()) section = 1 + static_cast<int>(found - names.begin());
        }
    }
    const auto direction = !order.empty() && order.front().order == SortOrder::reverse ? Qt::DescendingOrder
                                                                                       : Qt::AscendingOrder;
    headings->setSortIndicator(section, direction);
}

void DocumentTable::headingClicked(int section) {
    DocumentSortComparator::Key key = DocumentSortComparator::DocumentID{};
    if (section != DocumentTableModel::documentIDColumn) {
        // A section past the visible names gives an empty field name rather than an index out of
        // range.
        key = DocumentSortComparator::Field{documenttable::fieldName(model_->visibleFieldNames(), section - 1).value_or("")};
    }
    model_->setSortOrder(sortOrderAfterClicking(model_->sortOrder(), key));
    updateSortIndicator();
    // Sorting moves the rows, while the store keeps the selection by ID; the rows are looked up
    // again.
    showStoreSelection();
}

// --- Sentences and panels -------------------------------------------------------------

void DocumentTable::refreshScope() {
    // Counts the loaded documents, not the rows the filter leaves; a next page token means that
    // the collection or query has more to load.
    ui::setTextIfChanged(
        scopeLabel_, documenttable::loadedRowsScopeText(store_.documents().size(), store_.nextPageToken().has_value()));
}

QString DocumentTable::windowTitleText() const { return documenttable::windowTitle(store_.selectedCollection()); }

QWidget* DocumentTable::panelWidget() const {
    switch (panel_) {
        case Panel::none: return nullptr;
        case Panel::collectionLoading: return collectionLoading_;
        case Panel::documentLoading: return documentLoading_;
        // Only cases listed in unavailableCases may get here, since an index of -1 would become a
        // huge unsigned one. A new Panel case needs an entry there or a case of its own above.
        default: return unavailablePanels_[static_cast<std::size_t>(unavailableIndex(panel_))];
    }
}

void DocumentTable::refreshPanel() {
    documenttable::PanelInputs inputs;
    inputs.isLoadingCollections = store_.isLoadingCollections();
    inputs.isLoadingDocuments = store_.isLoadingDocuments();
    inputs.hasDocuments = !store_.documents().empty();
    inputs.loadError = store_.documentLoadError();
    inputs.selectedCollection = store_.selectedCollection();
    inputs.hasCollections = !store_.collections().empty();
    // Read from the model, so the model has to have its new documents or filter before this method
    // is called.
    inputs.hasFilteredRows = model_->rowCount() > 0;
    inputs.filterIsEmpty = model_->filterText().isEmpty();
    inputs.hasLastQuery = store_.lastQuery().has_value();
    inputs.isDemo = store_.workspaceMode() == WorkspaceMode::demo;

    const Panel next = documenttable::panel(inputs);
    const int index = unavailableIndex(next);
    if (index >= 0) {
        const auto content = documenttable::panelContent(next, inputs);
        auto* panel = unavailablePanels_[static_cast<std::size_t>(index)];
        // Texts are updated before the early return below, because the same panel may stay up with
        // other words, such as a second load error after the first.
        if (panel->title() != content.title) panel->setTitle(content.title);
        if (panel->description() != content.description) panel->setDescription(content.description);
    }
    // isVisibleTo asks whether the panel would show if the table did, so the answer holds while
    // the table itself is hidden. It also catches a panel that panel_ already names but that has
    // not been shown yet.
    if (next == panel_ && (next == Panel::none || panelWidget()->isVisibleTo(this))) return;
    panel_ = next;

    QWidget* shown = panelWidget();
    for (QWidget* candidate : std::initializer_list<QWidget*>{collectionLoading_, documentLoading_}) {
        if (candidate != shown) candidate->hide();
    }
    for (auto* panel : unavailablePanels_) {
        if (panel != shown) panel->hide();
    }
    // The loading panels cover the header bar and the table; the others lie
    // over them.
    content_->setVisible(next != Panel::collectionLoading && next != Panel::documentLoading);
    if (shown) {
        shown->show();
        // All panels share one grid cell, so the stacking order decides which of them is seen.
        shown->raise();
    }
}

// --- The open collection ----------------------------------------------------------------

void DocumentTable::refreshCollection() {
    // Another collection sorts by document ID again; the filter stays.
    model_->setSortOrder({DocumentSortComparator::documentID()});
    updateSortIndicator();
    const auto& collection = store_.selectedCollection();
    view_->setAccessibleName(documenttable::documentAccessibilityLabel(collection));
    documentLoading_->setCollection(collection);
    // A hidden table neither renames the window nor loads; showEvent does both when it appears.
    if (isVisible()) {
        window()->setWindowTitle(windowTitleText());
        startLoadTask();
    }
    refreshPanel();
    showStoreSelection();
}

void DocumentTable::startLoadTask() {
    // At most one task is current: the one before is told to stop, even if its load is already
    // running.
    cancelLoadTask();
    // Shared with the queued call, so the stop source is still there to be asked after
    // cancelLoadTask has let go of it.
    auto task = std::make_shared<std::stop_source>();
    loadTask_ = task;
    // Runs from the event loop, once the store has finished opening the
    // collection; a newer task or the table's disappearance cancels it.
    QMetaObject::invokeMethod(
        this,
        [this, task] {
            // The call cannot be taken back once queued, so it checks on arrival: a cancelled task
            // has its stop requested, and a replaced one is no longer loadTask_.
            if (task->stop_requested() || loadTask_ != task) return;
            store_.loadSelectedCollection(task->get_token());
        },
        Qt::QueuedConnection);
}

void DocumentTable::cancelLoadTask() {
    if (!loadTask_) return;
    // Reaches a queued call through its check and a running load through the token it was given.
    loadTask_->request_stop();
    loadTask_.reset();
}

void DocumentTable::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, for instance when a minimised window is
    // restored; they must not load the collection again. hideEvent passes over them likewise, so
    // minimising does not cancel a load.
    if (event->spontaneous()) return;
    window()->setWindowTitle(windowTitleText());
    if (filterAction_) filterAction_->setVisible(true);
    startLoadTask();
}

void DocumentTable::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (event->spontaneous()) return;
    if (filterAction_) filterAction_->setVisible(false);
    cancelLoadTask();
}

// --- Selection ----------------------------------------------------------------------------

void DocumentTable::writeSelectionToStore() {
    // Rows selected by showStoreSelection come from the store. Writing them back would drop each
    // selected ID that has no row under the present filter.
    if (showingStoreSelection_) return;
    std::set<std::string> ids;
    for (const auto& index : view_->selectionModel()->selectedRows()) ids.insert(model_->documentIDAt(index.row()));
    // The store's change signal leads to followStoreSelection during the call below; the flag
    // tells it that the view already shows this selection.
    writingSelection_ = true;
    store_.setSelectedDocumentIDs(std::move(ids));
    writingSelection_ = false;
}

void DocumentTable::showStoreSelection(bool keepCurrentRow) {
    std::vector<int> rows;
    for (const auto& id : store_.selectedDocumentIDs()) {
        const int row = model_->rowOfDocumentID(id);
        // An ID without a row, filtered out or not loaded, is passed over here but stays selected
        // in the store.
        if (row >= 0) rows.push_back(row);
    }
    // The IDs come in no row order; sorting puts neighbours together, so that each run becomes one
    // range: rows 2, 3, 4 and 7 give 2 to 4 and 7 to 7. Large selections then need few ranges.
    std::sort(rows.begin(), rows.end());
    QItemSelection selection;
    const int lastColumn = DocumentTableModel::columnTotal - 1;
    for (std::size_t start = 0; start < rows.size();) {
        std::size_t end = start;
        while (end + 1 < rows.size() && rows[end + 1] == rows[end] + 1) ++end;
        selection.select(model_->index(rows[start], 0), model_->index(rows[end], lastColumn));
        start = end + 1;
    }
    // Held over both calls below, as either may make the selection model emit signals.
    showingStoreSelection_ = true;
    auto* selectionModel = view_->selectionModel();
    selectionModel->select(selection, QItemSelectionModel::ClearAndSelect);
    // Only a reload that kept its rows asks for this; otherwise the first selected row becomes the
    // current one. With no valid current row there is nothing to keep.
    const bool keep = keepCurrentRow && selectionModel->currentIndex().isValid();
    if (!rows.empty() && !keep) {
        // NoUpdate moves the keyboard's place alone; the selection just made stays whole.
        selectionModel->setCurrentIndex(model_->index(rows.front(), 0), QItemSelectionModel::NoUpdate);
    }
    showingStoreSelection_ = false;
}

void DocumentTable::followStoreSelection() {
    // A change that began in the table is on screen already; only one from elsewhere has to be
    // laid on the rows. What follows applies to both.
    if (!writingSelection_) showStoreSelection();
    // Adding rows to the selection keeps the inspected document, and with it
    // an unsaved draft; nothing selected keeps it too.
    const QModelIndex current = view_->selectionModel()->currentIndex();
    const auto inspected = documenttable::inspectedDocumentAfterSelection(
        store_.selectedDocumentIDs(), store_.selectedDocumentID(),
        current.isValid() ? std::optional<std::string>(model_->documentIDAt(current.row())) : std::nullopt);
    // Selecting the document that is already inspected would open it anew, so an unchanged answer
    // ends here, as does having none.
    if (!inspected || store_.selectedDocumentID() == inspected) return;
    const auto& loaded = store_.documents();
    const auto document = std::find_if(loaded.begin(), loaded.end(),
                                       [&](const FirestoreDocument& each) { return each.id() == *inspected; });
    // The store is handed a whole document, so an ID that is not among the loaded ones cannot be
    // inspected from here.
    if (document == loaded.end()) return;
    // Inspected as any document the store selects: its JSON text, its
    // subcollections (the listing for the one before is cancelled), the
    // field editor that edits another document closed.
    store_.selectDocument(*document, store_.selectedDocumentIDs());
}

}  // namespace tamrel::app
