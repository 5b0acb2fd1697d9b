/*
 * Builds the navigation column: the workspace summary, the collections with their subcollections,
 * and a foldable list of saved queries. Changes in the store arrive as signals, and the refresh
 * methods read the store again and rewrite labels, visibility and models. Clicks and the Return
 * key go the other way, as calls on the store. The build methods create the widgets and models
 * that the refresh methods use, so the constructor runs them before it connects the store and
 * fills the column. The store owns the selected collection; the list's highlight only mirrors it
 * and is set again after each choice.
 */
#include "Window/WorkspaceSidebar.h"

#include "Store/WorkspaceStore.h"
#include "Widgets/DataText.h"
#include "Widgets/Dividers.h"
#include "Widgets/FocusRing.h"
#include "Widgets/Labels.h"
#include "Widgets/Motion.h"
#include "Widgets/PlainTextEntry.h"
#include "Widgets/SymbolTextLabel.h"
#include "Widgets/Symbols.h"
#include "Widgets/Tones.h"
#include "Window/SidebarPresenter.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QShortcut>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace tamrel::app {

namespace {

QString qText(const std::string& text) { return QString::fromStdString(text); }

QVBoxLayout* columnLayout(QWidget* widget, int spacing = 0) {
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

QPushButton* plainButton(const QString& text, const QString& identifier, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(identifier);
    button->setFlat(true);
    button->setAutoDefault(false);
    button->setCursor(Qt::PointingHandCursor);
    // Maximum keeps the button no wider than its text, so the empty part of the row beside it does
    // not react to clicks.
    button->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    ui::setStyleSheetFollowingPalette(button, QStringLiteral("text-align: left; padding: 2px 4px;"));
    return button;
}

// A list as tall as its rows while there is room, scrolling when there is not.
class RowsHighListView : public QListView {
public:
    explicit RowsHighListView(QWidget* parent) : QListView(parent) {
        // A scroll area expands by default and would claim spare height. Preferred lets the layout
        // hold the list at its size hint and shrink it down to minimumSizeHint when room is short.
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    }
    // The size hint depends on the number of rows, so each signal that can change that number
    // tells the layout to ask again; otherwise the list would keep the height of its former rows.
    // The model must not be null, as the connections use it directly.
    void setModel(QAbstractItemModel* model) override {
        QListView::setModel(model);
        connect(model, &QAbstractItemModel::modelReset, this, [this] { updateGeometry(); });
        connect(model, &QAbstractItemModel::rowsInserted, this, [this] { updateGeometry(); });
        connect(model, &QAbstractItemModel::rowsRemoved, this, [this] { updateGeometry(); });
    }
    QSize sizeHint() const override {
        const int rows = model() ? model()->rowCount() : 0;
        // Only row 0 is measured, which is enough because sidebarList turns on uniform item sizes.
        // Five rows of 22 pixels without a frame ask for 110; an empty list asks for the frame
        // alone.
        const int rowHeight = rows > 0 ? sizeHintForRow(0) : fontMetrics().height();
        return {QListView::sizeHint().width(), rows * rowHeight + 2 * frameWidth()};
    }
    QSize minimumSizeHint() const override {
        const int rowHeight = model() && model()->rowCount() > 0 ? sizeHintForRow(0) : fontMetrics().height();
        // The list may shrink to two rows and scroll, but never asks for more than it needs: with
        // rows of 22 pixels and no frame, five rows give min(110, 44) = 44 and one row gives
        // min(22, 44) = 22. The width of 0 lets the sidebar be narrower than the names, which are
        // then elided.
        return {0, std::min(sizeHint().height(), 2 * rowHeight + 2 * frameWidth())};
    }
};

// A list in the sidebar's style: no frame, the window's background.
QListView* sidebarList(QAbstractItemModel* model, const QString& identifier, QWidget* parent) {
    auto* view = new RowsHighListView(parent);
    view->setObjectName(identifier);
    // The view gets its selection model here, so callers connect to selectionModel() only after
    // this function has returned.
    view->setModel(model);
    view->setFrameShape(QFrame::NoFrame);
    // RowsHighListView multiplies the height of its first row by the row count; rows of different
    // heights would make that wrong.
    view->setUniformItemSizes(true);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setTextElideMode(Qt::ElideRight);
    view->viewport()->setAutoFillBackground(false);
    ui::setStyleSheetFollowingPalette(view, QStringLiteral("QListView::item { padding: 3px 4px; }"));
    return view;
}

}  // namespace

// --- Models --------------------------------------------------------------------------

CollectionIDListModel::CollectionIDListModel(QString symbol, QObject* parent)
    : QAbstractListModel(parent), symbol_(std::move(symbol)) {}

void CollectionIDListModel::setIDs(std::vector<std::string> ids) {
    // Equal ids leave the model alone, so the view keeps its selection, current row and scroll
    // position when a refresh brings nothing new. A different list is a full reset, which loses
    // the selection; refreshCollections puts it back.
    if (ids == ids_) return;
    beginResetModel();
    ids_ = std::move(ids);
    endResetModel();
}

// A flat list: a valid parent is one of its rows, and rows have no children.
int CollectionIDListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(ids_.size()); }

QVariant CollectionIDListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= int(ids_.size())) return {};
    const QString id = qText(ids_[std::size_t(index.row())]);
    switch (role) {
        // Shown with its bidirectional controls as markers; kept as stored.
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole: return ui::shownData(id);
        case Qt::ToolTipRole: return sidebar::dataToolTip(ui::shownData(id));
        // Code that acts on a row reads this role and not the displayed text, in which control
        // characters are replaced by markers and which might therefore no longer match the stored
        // id.
        case IdentifierRole:
        case ui::storedTextRole: return id;
        case Qt::DecorationRole: return ui::symbolIcon(symbol_);
        case SymbolRole: return symbol_;
        default: return {};
    }
}

void SavedQueryListModel::setQueries(std::vector<SavedQuery> queries) {
    // As with the collection ids, an unchanged list causes no reset. The comparison covers the
    // whole queries, so a changed name or favorite mark must take part in their equality to reach
    // the view.
    if (queries == queries_) return;
    beginResetModel();
    queries_ = std::move(queries);
    endResetModel();
}

int SavedQueryListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(queries_.size());
}

QVariant SavedQueryListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= int(queries_.size())) return {};
    const SavedQuery& query = queries_[std::size_t(index.row())];
    switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole: return ui::shownData(qText(query.name));
        case Qt::ToolTipRole: return sidebar::dataToolTip(ui::shownData(qText(query.name)));
        case ui::storedTextRole: return qText(query.name);
        // A collection's id is also its text, but a query has both: this role gives the id, while
        // storedTextRole gives the unaltered name.
        case IdentifierRole: return qText(query.id.string());
        case Qt::DecorationRole: return ui::symbolIcon(sidebar::savedQuerySymbol(query.isFavorite));
        case SymbolRole: return sidebar::savedQuerySymbol(query.isFavorite);
        default: return {};
    }
}

// --- Sidebar ---------------------------------------------------------------------------

WorkspaceSidebar::WorkspaceSidebar(WorkspaceStore& store, QWidget* parent) : QWidget(parent), store_(store) {
    setObjectName(QStringLiteral("workspace-sidebar"));
    setWindowTitle(QStringLiteral("Tamrel"));
    setAccessibleName(QStringLiteral("Workspace navigation"));
    auto* layout = columnLayout(this);

    buildSummary();
    layout->addWidget(summary_);
    layout->addWidget(ui::hairline(Qt::Horizontal, this));
    buildCollections();
    // buildCollections keeps no pointer to its area, so it is found by object name; that name has
    // to stay the same in both places. The stretch of 1 gives this area the height left over by
    // the summary and the saved queries.
    layout->addWidget(findChild<QWidget*>(QStringLiteral("collection-navigation-list")), 1);
    layout->addWidget(ui::hairline(Qt::Horizontal, this));
    buildSavedQueries();
    // Also found by the name its build method sets. Without a stretch the area stays near its own
    // height, so folding the saved queries hands the freed room to the collections.
    layout->addWidget(findChild<QWidget*>(QStringLiteral("saved-queries-area")));

    // The summary.
    for (auto signal : {&WorkspaceStore::workspaceModeChanged, &WorkspaceStore::accountsChanged,
                        &WorkspaceStore::selectedAccountIDChanged, &WorkspaceStore::projectIDChanged,
                        &WorkspaceStore::databaseIDChanged, &WorkspaceStore::stagedChangesChanged}) {
        // Staged changes belong here too, because workspaceButtons takes into account whether
        // there are some.
        connect(&store_, signal, this, &WorkspaceSidebar::refreshSummary);
    }
    // The collection list.
    connect(&store_, &WorkspaceStore::collectionsChanged, this, &WorkspaceSidebar::refreshCollections);
    connect(&store_, &WorkspaceStore::selectedCollectionChanged, this, &WorkspaceSidebar::selectedCollectionChanged);
    connect(&store_, &WorkspaceStore::subcollectionsChanged, this, &WorkspaceSidebar::refreshSubcollections);
    // The saved queries of the open workspace.
    for (auto signal : {&WorkspaceStore::savedQueriesChanged, &WorkspaceStore::savedQueriesErrorChanged,
                        &WorkspaceStore::workspaceModeChanged, &WorkspaceStore::selectedAccountIDChanged,
                        &WorkspaceStore::projectIDChanged, &WorkspaceStore::databaseIDChanged}) {
        // The visible queries are read again when the mode, account, project or database changes,
        // not only when the saved queries themselves do.
        connect(&store_, signal, this, &WorkspaceSidebar::refreshSavedQueries);
    }

    // The signals report later changes only, so the state that the store already has is read once
    // here.
    refreshSummary();
    refreshCollections();
    refreshSubcollections();
    refreshSavedQueries();
}

QString WorkspaceSidebar::collectionFilter() const { return filter_->text(); }

// --- Workspace summary ------------------------------------------------------------------

void WorkspaceSidebar::buildSummary() {
    summary_ = new QWidget(this);
    summary_->setObjectName(QStringLiteral("workspace-summary-list"));
    summary_->setMinimumHeight(108);
    summary_->setMaximumHeight(190);
    auto* layout = columnLayout(summary_, 6);
    layout->setContentsMargins(12, 10, 12, 8);
    layout->addWidget(ui::plainLabel(QStringLiteral("Workspace"), summary_, ui::sectionCaption));

    modeLine_ = new ui::SymbolTextLabel(summary_);
    modeLine_->setObjectName(QStringLiteral("workspace-mode"));
    layout->addWidget(modeLine_);

    accountLine_ = new ui::SymbolTextLabel(QStringLiteral("person.crop.circle"), QString(), summary_);
    accountLine_->setObjectName(QStringLiteral("workspace-account"));
    projectLine_ = new ui::SymbolTextLabel(QStringLiteral("shippingbox"), QString(), summary_);
    projectLine_->setObjectName(QStringLiteral("workspace-project"));
    databaseLine_ = new ui::SymbolTextLabel(QStringLiteral("cylinder"), QString(), summary_);
    databaseLine_->setObjectName(QStringLiteral("workspace-database"));
    // Account, project and database names can be longer than the sidebar is wide, so these lines
    // are elided instead of widening it.
    for (auto* line : {accountLine_, projectLine_, databaseLine_}) {
        line->setElided(true);
        layout->addWidget(line);
    }

    localSampleData_ = ui::plainLabel(QStringLiteral("Local sample data"), summary_, ui::secondaryCaption);
    localSampleData_->setObjectName(QStringLiteral("workspace-local-sample-data"));
    layout->addWidget(localSampleData_);

    returnToFirebase_ =
        plainButton(QStringLiteral("Return to Firebase"), QStringLiteral("return-to-firebase"), summary_);
    leaveDemo_ = plainButton(QStringLiteral("Leave demo"), QStringLiteral("leave-demo"), summary_);
    exploreDemo_ = plainButton(QStringLiteral("Explore local demo"), QStringLiteral("connected-start-demo"), summary_);
    exploreDemo_->setAccessibleName(QStringLiteral("Explore local demo"));
    for (auto* button : {returnToFirebase_, leaveDemo_, exploreDemo_}) layout->addWidget(button);
    layout->addStretch(1);

    connect(returnToFirebase_, &QPushButton::clicked, this, [this] {
        // The click does not wait: the store reports the outcome itself.
        [[maybe_unused]] auto running = store_.returnToFirebase();
    });
    connect(leaveDemo_, &QPushButton::clicked, this, [this] { store_.leaveDemo(); });
    connect(exploreDemo_, &QPushButton::clicked, this, [this] { store_.startDemo(); });
}

void WorkspaceSidebar::refreshSummary() {
    const WorkspaceMode mode = store_.workspaceMode();
    const sidebar::ModeLine line = sidebar::modeLine(mode);
    modeLine_->setText(line.text);
    modeLine_->setSymbol(line.symbol);
    // The summary is refreshed for each staged change as well; comparing the tone first avoids
    // setting the same one again each time.
    if (modeLine_->property("tone").toString() != ui::toneName(line.tone)) ui::setTone(modeLine_, line.tone);

    const bool connected = mode == WorkspaceMode::connected;
    accountLine_->setVisible(connected);
    projectLine_->setVisible(connected);
    databaseLine_->setVisible(connected);
    // Outside the connected mode these lines are hidden and keep their old texts. They cannot show
    // stale values on return, because the mode's change signal runs this method again and fills
    // them.
    if (connected) {
        accountLine_->setText(sidebar::accountLine(store_.selectedAccount()));
        projectLine_->setText(sidebar::projectLine(store_.projectID()));
        databaseLine_->setText(sidebar::databaseLine(store_.databaseID()));
        databaseLine_->setToolTip(sidebar::databaseTooltip(store_.databaseID()));
    }
    localSampleData_->setVisible(mode == WorkspaceMode::demo);

    // The presenter decides which buttons appear, and whether they are enabled, from the mode,
    // whether there are accounts and whether changes are staged. The loop below only applies that
    // answer to the three widgets.
    const auto buttons = sidebar::workspaceButtons(mode, !store_.accounts().empty(), !store_.stagedChanges().empty());
    const std::pair<sidebar::WorkspaceAction, QPushButton*> all[] = {
        {sidebar::WorkspaceAction::returnToFirebase, returnToFirebase_},
        {sidebar::WorkspaceAction::leaveDemo, leaveDemo_},
        {sidebar::WorkspaceAction::exploreDemo, exploreDemo_}};
    for (const auto& [kind, button] : all) {
        const auto action = kind;
        const auto shown =
            std::find_if(buttons.begin(), buttons.end(),
                         [action](const sidebar::WorkspaceButton& entry) { return entry.action == action; });
        button->setVisible(shown != buttons.end());
        // A button missing from the answer is hidden and needs no more; its enabled state and
        // tooltip are set again when it next appears.
        if (shown == buttons.end()) continue;
        button->setEnabled(shown->enabled);
        button->setToolTip(shown->tooltip);
    }
}

// --- Collections ------------------------------------------------------------------------

void WorkspaceSidebar::buildCollections() {
    auto* area = new QWidget(this);
    area->setObjectName(QStringLiteral("collection-navigation-list"));
    area->setAccessibleName(QStringLiteral("Collections"));
    area->setMinimumHeight(100);
    auto* layout = columnLayout(area, 4);
    layout->setContentsMargins(8, 8, 8, 4);

    filter_ = new ui::PlainLineEdit(area);
    filter_->setObjectName(QStringLiteral("collection-filter"));
    filter_->setPlaceholderText(QStringLiteral("Filter collections"));
    filter_->setAccessibleName(QStringLiteral("Filter collections"));
    filter_->setClearButtonEnabled(true);
    layout->addWidget(filter_);
    // Typing, the clear button and filter_->clear() all reach refreshCollections this way. That
    // method uses the labels, list and model made further down, so the field's text must not be
    // changed before this method ends.
    connect(filter_, &QLineEdit::textChanged, this, &WorkspaceSidebar::refreshCollections);

    auto* header = new QWidget(area);
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(4, 4, 4, 0);
    headerLayout->addWidget(ui::plainLabel(QStringLiteral("Collections"), header, ui::sectionCaption));
    headerLayout->addStretch(1);
    collectionCount_ = ui::plainLabel(QString(), header, ui::secondaryCaption);
    collectionCount_->setObjectName(QStringLiteral("collection-count"));
    headerLayout->addWidget(collectionCount_);
    layout->addWidget(header);

    collectionModel_ = new CollectionIDListModel(QStringLiteral("rectangle.stack"), this);
    collectionList_ = sidebarList(collectionModel_, QStringLiteral("collection-list"), area);
    collectionList_->setAccessibleName(QStringLiteral("Collections"));
    collectionList_->setSelectionMode(QAbstractItemView::SingleSelection);
    layout->addWidget(collectionList_);
    // The selection, not the current row: focus alone moves the current row
    // without choosing anything.
    connect(collectionList_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        // The signal also comes when a selection is removed. That leaves no selected row and is
        // not a choice, so nothing is opened.
        const QModelIndexList rows = collectionList_->selectionModel()->selectedRows();
        if (!rows.isEmpty()) chooseCollection(rows.first());
    });
    // A click on the row that is already selected changes no selection, so only this connection
    // reports it. A click on another row can arrive through both connections; chooseCollection
    // compares against the store's current selection each time it runs.
    connect(collectionList_, &QListView::clicked, this, &WorkspaceSidebar::chooseCollection);

    collectionsEmpty_ = ui::plainLabel(QString(), area, ui::secondaryCaption);
    collectionsEmpty_->setObjectName(QStringLiteral("collection-list-empty"));
    collectionsEmpty_->setContentsMargins(4, 2, 4, 2);
    layout->addWidget(collectionsEmpty_);

    subcollectionsHeader_ = ui::plainLabel(QStringLiteral("Subcollections"), area, ui::sectionCaption);
    subcollectionsHeader_->setObjectName(QStringLiteral("subcollections-header"));
    subcollectionsHeader_->setContentsMargins(4, 6, 4, 0);
    layout->addWidget(subcollectionsHeader_);
    subcollectionModel_ = new CollectionIDListModel(QStringLiteral("arrow.turn.down.right"), this);
    subcollectionList_ = sidebarList(subcollectionModel_, QStringLiteral("subcollection-list"), area);
    subcollectionList_->setAccessibleName(QStringLiteral("Subcollections"));
    // Opening a subcollection is an action, never a highlighted selection.
    subcollectionList_->setSelectionMode(QAbstractItemView::NoSelection);
    layout->addWidget(subcollectionList_);
    layout->addStretch(1);
    // Each click opens the subcollection, even one on the row clicked last, since this list holds
    // no selection that could stay unchanged.
    connect(subcollectionList_, &QListView::clicked, this, [this](const QModelIndex& index) {
        if (index.isValid())
            store_.openSubcollection(index.data(CollectionIDListModel::IdentifierRole).toString().toStdString());
    });
    // The widget context limits the shortcut to the time when the list itself has the focus, so
    // Return in the filter field or elsewhere in the window is left alone.
    auto* openSubcollection =
        new QShortcut(QKeySequence(Qt::Key_Return), subcollectionList_, nullptr, nullptr, Qt::WidgetShortcut);
    connect(openSubcollection, &QShortcut::activated, this, [this] {
        // With selection turned off, the current row moved by the arrow keys is the only sign of
        // what the user means. It is invalid until there is such a row, and Return then does
        // nothing.
        const QModelIndex index = subcollectionList_->currentIndex();
        if (index.isValid())
            store_.openSubcollection(index.data(CollectionIDListModel::IdentifierRole).toString().toStdString());
    });
}

void WorkspaceSidebar::refreshCollections() {
    const QString filter = filter_->text();
    const auto& all = store_.collections();
    // A filtered copy; the store's own list stays whole, and both sizes go into the count label.
    auto shown = sidebar::filteredCollections(all, filter);

    // The field leaves with the eleventh collection; its text goes on filtering.
    filter_->setVisible(sidebar::showsCollectionFilter(all.size()));
    collectionCount_->setText(sidebar::collectionCountLabel(shown.size(), all.size(), filter));
    collectionCount_->setAccessibleName(sidebar::collectionCountAccessibleName(shown.size(), all.size(), filter));
    collectionsEmpty_->setText(sidebar::emptyCollectionsText(filter));
    collectionsEmpty_->setVisible(shown.empty());
    collectionList_->setVisible(!shown.empty());
    {
        // A reset list must not read as the user choosing a row.
        const QSignalBlocker blocker(collectionList_->selectionModel());
        // Moving empties shown, so its size and emptiness have to be read above this line.
        collectionModel_->setIDs(std::move(shown));
    }
    // The reset has dropped the highlight, so it is taken from the store again. If the filter
    // hides the selected collection, no row is highlighted, but the store's selection does not
    // change.
    refreshCollectionSelection();
}

void WorkspaceSidebar::refreshCollectionSelection() {
    const auto& selected = store_.selectedCollection();
    QModelIndex row;
    if (selected) {
        const auto& ids = collectionModel_->ids();
        const auto found = std::find(ids.begin(), ids.end(), *selected);
        // Row i of the model is ids[i], so the distance from the start is the row: with ids a, b,
        // c and c selected it is 2. A selected collection that is not among the shown ids leaves
        // row invalid, which clears the highlight below.
        if (found != ids.end()) row = collectionModel_->index(int(found - ids.begin()));
    }
    QItemSelectionModel* selection = collectionList_->selectionModel();
    // Nothing to do when the view already agrees. Being current is not enough, because focus can
    // make a row current without selecting it; isSelected is then false and the row is selected
    // below. Without a row to show, both sides of the second test are false, so an absent current
    // row ends the method.
    if (selection->currentIndex() == row && (row.isValid() == selection->isSelected(row))) return;
    // Without the blocker, setting the highlight would come back through selectionChanged as a
    // choice by the user and call chooseCollection again.
    const QSignalBlocker blocker(selection);
    if (row.isValid()) {
        selection->setCurrentIndex(row, QItemSelectionModel::ClearAndSelect);
        // The selection may come from elsewhere in the window, when its row can lie outside the
        // visible part of a long list.
        collectionList_->scrollTo(row);
    } else {
        selection->clear();
    }
    // The blocker keeps the selection model's signals from the view too, so the view does not
    // learn that rows changed their look and has to be repainted by hand.
    collectionList_->viewport()->update();
}

void WorkspaceSidebar::chooseCollection(const QModelIndex& index) {
    std::optional<std::string> chosen;
    // The id is copied out before anything is opened: opening a path can change the store's
    // collections, which resets the model and makes the index useless. An invalid index is passed
    // on as no choice.
    if (index.isValid()) chosen = index.data(CollectionIDListModel::IdentifierRole).toString().toStdString();
    if (auto path = sidebar::collectionToOpen(chosen, store_.selectedCollection())) store_.openCollectionPath(*path);
    // A refused or unchanged choice shows the store's selection again.
    refreshCollectionSelection();
}

void WorkspaceSidebar::selectedCollectionChanged() {
    // This must come before the highlight is refreshed: a collection hidden by the filter has no
    // row to highlight until the filter is gone. Clearing runs refreshCollections at once, through
    // textChanged, so the rows are up to date by the next step.
    if (sidebar::selectionClearsFilter(store_.selectedCollection(), filter_->text())) {
        filter_->clear();  // refreshes the list
    }
    refreshCollectionSelection();
}

void WorkspaceSidebar::refreshSubcollections() {
    const auto& ids = store_.subcollections();
    subcollectionsHeader_->setVisible(!ids.empty());
    subcollectionList_->setVisible(!ids.empty());
    // The ids are copied, since the store keeps its own list. No signal blocker is needed as for
    // the collections, because nothing listens to this list's selection.
    subcollectionModel_->setIDs(ids);
}

// --- Saved queries ------------------------------------------------------------------------

void WorkspaceSidebar::buildSavedQueries() {
    auto* area = new QWidget(this);
    area->setObjectName(QStringLiteral("saved-queries-area"));
    auto* layout = columnLayout(area);

    auto* headerFrame = new QWidget(area);
    auto* frameLayout = new QHBoxLayout(headerFrame);
    // The button reaches past its texts by the room of the keyboard's ring.
    frameLayout->setContentsMargins(12 - ui::focusMarkRoom, 8 - ui::focusMarkRoom, 12 - ui::focusMarkRoom,
                                    8 - ui::focusMarkRoom);
    savedQueriesHeader_ = new QPushButton(headerFrame);
    savedQueriesHeader_->setObjectName(QStringLiteral("saved-queries-header"));
    savedQueriesHeader_->setFlat(true);
    savedQueriesHeader_->setAutoDefault(false);
    ui::setStyleSheetFollowingPalette(savedQueriesHeader_, QStringLiteral("QPushButton { border: none; padding: 0; }"));
    // The header is one button with three labels laid out inside it, which allows a chevron and a
    // title on the left and the count on the right. The margins leave room for the focus ring
    // within the button.
    auto* row = new QHBoxLayout(savedQueriesHeader_);
    row->setContentsMargins(ui::focusMarkRoom, ui::focusMarkRoom, ui::focusMarkRoom, ui::focusMarkRoom);
    row->setSpacing(6);
    savedQueriesChevron_ = new QLabel(savedQueriesHeader_);
    savedQueriesChevron_->setObjectName(QStringLiteral("saved-queries-chevron"));
    savedQueriesChevron_->setFixedSize(12, 12);
    savedQueriesChevron_->setScaledContents(true);
    auto* title = ui::plainLabel(QStringLiteral("Saved Queries"), savedQueriesHeader_, ui::sectionCaption);
    ui::setTone(title, ui::Tone::Primary);
    savedQueriesCount_ = ui::plainLabel(QString(), savedQueriesHeader_, ui::secondaryCaption);
    savedQueriesCount_->setObjectName(QStringLiteral("saved-queries-count"));
    for (QLabel* label : {savedQueriesChevron_, title, savedQueriesCount_}) {
        // The whole row is the button.
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    row->addWidget(savedQueriesChevron_, 0, Qt::AlignVCenter);
    row->addWidget(title, 0, Qt::AlignVCenter);
    row->addStretch(1);
    row->addWidget(savedQueriesCount_, 0, Qt::AlignVCenter);
    // A push button computes its size hint from its own text and icon and ignores a layout inside
    // it. The height is therefore derived from the title plus the ring's room above and below;
    // without it the labels could be cut off.
    savedQueriesHeader_->setMinimumHeight(title->sizeHint().height() + 2 * ui::focusMarkRoom);
    savedQueriesHeader_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    frameLayout->addWidget(savedQueriesHeader_);
    layout->addWidget(headerFrame);
    connect(savedQueriesHeader_, &QPushButton::clicked, this,
            [this] { setSavedQueriesExpanded(!savedQueriesExpanded_); });

    savedQueriesList_ = new QWidget(area);
    savedQueriesList_->setObjectName(QStringLiteral("saved-queries-list"));
    savedQueriesList_->setAccessibleName(QStringLiteral("Saved Queries"));
    savedQueriesList_->setMinimumHeight(savedQueriesMinimumHeight);
    savedQueriesList_->setMaximumHeight(savedQueriesMaximumHeight);
    listFold_ = new QVariantAnimation(this);
    listFold_->setDuration(150);
    listFold_->setEasingCurve(QEasingCurve::InOutQuad);
    // The fold works through the maximum height alone: each step lowers or raises the limit, and
    // the layout moves the collections along with it.
    connect(listFold_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { savedQueriesList_->setMaximumHeight(value.toInt()); });
    // An animation emits finished when it reaches its end, not when stop() interrupts it. A click
    // in the middle of a fold therefore does not run the final step before the new fold starts.
    connect(listFold_, &QVariantAnimation::finished, this, &WorkspaceSidebar::finishSavedQueriesFold);
    auto* listLayout = columnLayout(savedQueriesList_);
    listLayout->setContentsMargins(8, 0, 8, 4);
    savedQueriesEmpty_ = ui::plainLabel(QStringLiteral("No saved queries"), savedQueriesList_, ui::smallPrint);
    savedQueriesEmpty_->setObjectName(QStringLiteral("saved-queries-empty"));
    savedQueriesEmpty_->setContentsMargins(4, 6, 4, 6);
    listLayout->addWidget(savedQueriesEmpty_);
    savedQueryModel_ = new SavedQueryListModel(this);
    savedQueryRows_ = sidebarList(savedQueryModel_, QStringLiteral("saved-query-rows"), savedQueriesList_);
    savedQueryRows_->setAccessibleName(QStringLiteral("Saved Queries"));
    savedQueryRows_->setSelectionMode(QAbstractItemView::NoSelection);
    savedQueryRows_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    savedQueryRows_->setContextMenuPolicy(Qt::CustomContextMenu);
    listLayout->addWidget(savedQueryRows_);
    listLayout->addStretch(1);
    layout->addWidget(savedQueriesList_);

    connect(savedQueryRows_, &QListView::clicked, this, &WorkspaceSidebar::runSavedQuery);
    auto* runCurrent =
        new QShortcut(QKeySequence(Qt::Key_Return), savedQueryRows_, nullptr, nullptr, Qt::WidgetShortcut);
    // The current index may be invalid when no row has been reached yet; runSavedQuery checks for
    // that.
    connect(runCurrent, &QShortcut::activated, this, [this] { runSavedQuery(savedQueryRows_->currentIndex()); });
    connect(savedQueryRows_, &QWidget::customContextMenuRequested, this, [this](const QPoint& point) {
        const QModelIndex index = savedQueryRows_->indexAt(point);
        // A right click below the last row hits no query, so no menu opens.
        if (!index.isValid()) return;
        if (QMenu* menu = makeSavedQueryMenu(index.row())) {
            // popup returns at once, so the menu cannot be deleted here. Without this attribute
            // each menu would live on as a child of the sidebar after it closes.
            menu->setAttribute(Qt::WA_DeleteOnClose);
            // For a scroll area the requested point is in the viewport's coordinates, which is
            // also what indexAt expects; mapping it from the list itself could shift the menu.
            menu->popup(savedQueryRows_->viewport()->mapToGlobal(point));
        }
    });

    // Comes last because it touches the chevron, the header, the list and the animation. The
    // sidebar is not visible yet, so the open state is applied without a fold.
    setSavedQueriesExpanded(true);
}

void WorkspaceSidebar::setSavedQueriesExpanded(bool expanded) {
    // Set before any animation starts, because finishSavedQueriesFold reads it to decide whether
    // the list stays visible.
    savedQueriesExpanded_ = expanded;
    const QString chevron = sidebar::savedQueriesChevron(expanded);
    ui::setSymbol(savedQueriesChevron_, chevron, 12);
    savedQueriesHeader_->setProperty("symbol", chevron);
    savedQueriesHeader_->setAccessibleName(sidebar::savedQueriesHeaderAccessibleName(expanded));

    // The list folds in and out over 0.15 seconds, unless motion is reduced.
    listFold_->stop();
    // A hidden sidebar has nothing to animate, and the state is applied directly, as it is with
    // reduced motion.
    const bool animated = isVisible() && !ui::reduceMotion();
    if (!animated) {
        savedQueriesList_->setMaximumHeight(savedQueriesMaximumHeight);
        savedQueriesList_->setVisible(expanded);
        return;
    }
    // Starting from the present height makes a click during a fold turn smoothly: a list caught at
    // 60 pixels goes on from 60, while a hidden one starts from 0.
    const int from = savedQueriesList_->isVisible() ? savedQueriesList_->height() : 0;
    // The usual minimum has to go for the length of the fold, because a minimum height wins over a
    // smaller maximum and the list would stop shrinking there.
    savedQueriesList_->setMinimumHeight(0);
    // Limited before it is shown, so that an opening list does not appear at full height for a
    // moment. It is also shown while folding in, and hidden only at the end.
    savedQueriesList_->setMaximumHeight(from);
    savedQueriesList_->show();
    listFold_->setStartValue(from);
    listFold_->setEndValue(expanded ? savedQueriesList_->sizeHint().height() : 0);
    listFold_->start();
}

// Ends a fold in either direction by restoring the limits that the animation had replaced. A list
// folded in is then hidden, so its restored minimum height takes no room in the layout.
void WorkspaceSidebar::finishSavedQueriesFold() {
    savedQueriesList_->setMinimumHeight(savedQueriesMinimumHeight);
    savedQueriesList_->setMaximumHeight(savedQueriesMaximumHeight);
    savedQueriesList_->setVisible(savedQueriesExpanded_);
}

void WorkspaceSidebar::refreshSavedQueries() {
    auto visible = store_.visibleSavedQueries();
    savedQueriesCount_->setText(QString::number(visible.size()));
    // The same label serves for an empty list and for an error, with text and tone chosen by the
    // presenter. It shows only while there are no visible queries; with rows present, an error
    // does not appear here.
    const auto placeholder = sidebar::savedQueriesPlaceholder(store_.savedQueriesError());
    if (savedQueriesEmpty_->text() != placeholder.text) savedQueriesEmpty_->setText(placeholder.text);
    ui::setTone(savedQueriesEmpty_, placeholder.tone);
    savedQueriesEmpty_->setVisible(visible.empty());
    savedQueryRows_->setVisible(!visible.empty());
    // Last, since moving the queries away empties visible, which the count and both visibility
    // settings still need.
    savedQueryModel_->setQueries(std::move(visible));
}

void WorkspaceSidebar::runSavedQuery(const QModelIndex& index) {
    // Serves clicks and the Return key alike, so it has to accept an index that is invalid or past
    // the end of the queries.
    if (!index.isValid() || index.row() >= int(savedQueryModel_->queries().size())) return;
    // A copy: running the query may reload the list under it.
    const SavedQuery query = savedQueryModel_->queries()[std::size_t(index.row())];
    store_.runSavedQuery(query);
}

// Builds the menu without showing it; the caller opens it and arranges its deletion. A row outside
// the list gives null, which the caller must check.
QMenu* WorkspaceSidebar::makeSavedQueryMenu(int row) {
    if (row < 0 || row >= int(savedQueryModel_->queries().size())) return nullptr;
    const SavedQuery query = savedQueryModel_->queries()[std::size_t(row)];
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("saved-query-menu"));
    QAction* remove = menu->addAction(QStringLiteral("Delete Saved Query"));
    remove->setObjectName(QStringLiteral("delete-saved-query"));
    remove->setData(QString::fromStdString(query.id.string()));
    // The action holds its own copy of the query and not the row number. The saved queries can be
    // refreshed while the menu is open, and the same row could then stand for another query, which
    // would be deleted instead.
    connect(remove, &QAction::triggered, this, [this, query] {
        // No confirmation; a failure is reported in the status sentence.
        [[maybe_unused]] auto running = store_.removeSavedQuery(query);
    });
    return menu;
}

}  // namespace tamrel::app
