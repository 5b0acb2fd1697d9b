#pragma once

// The workspace window's document table: the loaded documents of the open
// collection (or of the last query), one row per document, a "Document ID"
// column and six field columns chosen from the loaded data. Its selection is
// the store's; it filters the loaded rows by the search field in the window's
// toolbar, sorts by column headings, starts loading the selected collection,
// and covers itself with a panel while loading, after a failure and when
// there is nothing to show.

#include "Window/DocumentTableModel.h"
#include "Window/DocumentTablePresenter.h"

#include <QAction>
#include <QLineEdit>
#include <QPointer>
#include <QToolBar>
#include <QWidget>

#include <array>
#include <memory>
#include <stop_token>

class QHBoxLayout;
class QLabel;
class QTableView;

namespace tamrel::app {

class WorkspaceStore;
class CollectionLoadingPlaceholder;
class DocumentLoadingPlaceholder;
namespace ui {
class ContentUnavailablePanel;
}

class DocumentTable : public QWidget {
    Q_OBJECT
public:
    explicit DocumentTable(WorkspaceStore& store, QWidget* parent = nullptr);
    ~DocumentTable() override;

    // Puts the search field into the toolbar (it leaves with the table);
    // a field put back later starts empty.
    void installFilterField(QToolBar* toolbar);
    void removeFilterField();
    // Where the window has no toolbar: the field stands in the header bar.
    void placeFilterFieldInHeaderBar();
    QLineEdit* filterField() const { return filterField_; }
    // Puts the keyboard focus in the filter field, its text selected; false
    // when the field is not on screen.
    bool focusFilterField();
    QAction* filterFieldAction() const { return filterAction_; }

    QTableView* tableView() const { return view_; }
    DocumentTableModel* model() const { return model_; }
    QLabel* scopeLabel() const { return scopeLabel_; }

    documenttable::Panel panel() const { return panel_; }
    // The widget of the panel now covering the table; none when rows show.
    QWidget* panelWidget() const;
    QString windowTitleText() const;
    // A column's minimum, ideal and maximum width.
    documenttable::ColumnWidths columnWidths(int column) const { return widths_[static_cast<std::size_t>(column)]; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void reloadDocuments();
    // The store's list changed: taken at once, or once a turn while an apply
    // run patches it after every change.
    void takeDocuments();
    void resetColumns();
    void updateSortIndicator();
    void headingClicked(int section);
    void refreshScope();
    void refreshPanel();
    void refreshCollection();
    void writeSelectionToStore();
    // Selects the store's selection; the current row moves to its first
    // row unless `keepCurrentRow` and there is one.
    void showStoreSelection(bool keepCurrentRow = false);
    void followStoreSelection();
    void startLoadTask();
    void cancelLoadTask();
    void makeFilterField();
    void filterTextEdited(const QString& text);

    WorkspaceStore& store_;
    DocumentTableModel* model_;
    QWidget* content_;
    QLabel* scopeLabel_;
    QHBoxLayout* headerRow_;
    QTableView* view_;
    CollectionLoadingPlaceholder* collectionLoading_;
    DocumentLoadingPlaceholder* documentLoading_;
    std::array<ui::ContentUnavailablePanel*, 5> unavailablePanels_{};
    documenttable::Panel panel_ = documenttable::Panel::none;

    QPointer<QLineEdit> filterField_;
    QPointer<QAction> filterAction_;
    QPointer<QToolBar> toolbar_;

    std::array<documenttable::ColumnWidths, DocumentTableModel::columnTotal> widths_{};
    bool showingStoreSelection_ = false;
    bool writingSelection_ = false;
    bool clampingWidth_ = false;
    bool reloadDue_ = false;
    std::shared_ptr<std::stop_source> loadTask_;
};

}  // namespace tamrel::app
