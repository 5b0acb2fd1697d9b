#pragma once
// The sidebar column of an open workspace: the workspace summary with the
// demo buttons, the collection list with its filter and the subcollections
// of the selected document, and the collapsible list of the workspace's
// saved queries. Its only own state is the filter text and whether the
// saved-query list is expanded; everything else follows the store.

#include "Storage/SavedQueries.h"

#include <QAbstractListModel>
#include <QWidget>

#include <string>
#include <vector>

class QLabel;
class QListView;
class QMenu;
class QPushButton;
class QVariantAnimation;

namespace tamrel::app {

class WorkspaceStore;

namespace ui {
class PlainLineEdit;
class SymbolTextLabel;
}  // namespace ui

// Rows of IDs (collections or subcollections) with one symbol each.
class CollectionIDListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { IdentifierRole = Qt::UserRole + 1, SymbolRole };
    CollectionIDListModel(QString symbol, QObject* parent);
    // Resets the rows only when the IDs differ.
    void setIDs(std::vector<std::string> ids);
    const std::vector<std::string>& ids() const { return ids_; }
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    QString symbol_;
    std::vector<std::string> ids_;
};

// The saved queries of the open workspace.
class SavedQueryListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { IdentifierRole = Qt::UserRole + 1, SymbolRole };
    using QAbstractListModel::QAbstractListModel;
    void setQueries(std::vector<SavedQuery> queries);
    const std::vector<SavedQuery>& queries() const { return queries_; }
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    std::vector<SavedQuery> queries_;
};

class WorkspaceSidebar : public QWidget {
    Q_OBJECT
public:
    // Height limits of the saved-query list.
    static constexpr int savedQueriesMinimumHeight = 72;
    static constexpr int savedQueriesMaximumHeight = 180;

    explicit WorkspaceSidebar(WorkspaceStore& store, QWidget* parent = nullptr);

    QString collectionFilter() const;
    bool savedQueriesExpanded() const { return savedQueriesExpanded_; }
    // The context menu of a saved-query row ("Delete Saved Query"), a new
    // menu owned by the sidebar; null for a row that does not exist.
    QMenu* makeSavedQueryMenu(int row);

private:
    void buildSummary();
    void buildCollections();
    void buildSavedQueries();

    void refreshSummary();
    void refreshCollections();
    void refreshCollectionSelection();
    void refreshSubcollections();
    void refreshSavedQueries();
    void selectedCollectionChanged();
    void chooseCollection(const QModelIndex& index);
    void setSavedQueriesExpanded(bool expanded);
    void finishSavedQueriesFold();
    void runSavedQuery(const QModelIndex& index);

    WorkspaceStore& store_;

    QWidget* summary_ = nullptr;
    ui::SymbolTextLabel* modeLine_ = nullptr;
    ui::SymbolTextLabel* accountLine_ = nullptr;
    ui::SymbolTextLabel* projectLine_ = nullptr;
    ui::SymbolTextLabel* databaseLine_ = nullptr;
    QLabel* localSampleData_ = nullptr;
    QPushButton* returnToFirebase_ = nullptr;
    QPushButton* leaveDemo_ = nullptr;
    QPushButton* exploreDemo_ = nullptr;

    ui::PlainLineEdit* filter_ = nullptr;
    QLabel* collectionCount_ = nullptr;
    CollectionIDListModel* collectionModel_ = nullptr;
    QListView* collectionList_ = nullptr;
    QLabel* collectionsEmpty_ = nullptr;
    QLabel* subcollectionsHeader_ = nullptr;
    CollectionIDListModel* subcollectionModel_ = nullptr;
    QListView* subcollectionList_ = nullptr;

    QPushButton* savedQueriesHeader_ = nullptr;
    QLabel* savedQueriesChevron_ = nullptr;
    QLabel* savedQueriesCount_ = nullptr;
    QWidget* savedQueriesList_ = nullptr;
    SavedQueryListModel* savedQueryModel_ = nullptr;
    QListView* savedQueryRows_ = nullptr;
    QLabel* savedQueriesEmpty_ = nullptr;
    QVariantAnimation* listFold_ = nullptr;
    bool savedQueriesExpanded_ = true;
};

}  // namespace tamrel::app
