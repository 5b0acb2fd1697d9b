#pragma once
// The import preview: what an import file would do to the loaded documents,
// one row per document of the file, before anything is staged. The add
// button hands the new and modified documents to the store, which stages
// them and closes the sheet.

#include <QAbstractListModel>
#include <QDialog>

#include "Tools/ImportExport.h"

class QListView;
class QPushButton;

namespace tamrel::app {

class WorkspaceStore;

namespace importpreview {
QString symbol(ImportPreviewItem::State state);
QString label(ImportPreviewItem::State state);
// The tone name of the state's colour: green, orange, secondary or red.
QString toneName(ImportPreviewItem::State state);
// Rows the store will stage: new and modified ones.
int actionableCount(const std::vector<ImportPreviewItem>& items);
// "Add <n> to Pending".
QString addButtonTitle(int actionable);
}  // namespace importpreview

// The preview rows: the path (display), the message or the state's label
// (second line), the state's label, symbol and tone.
class ImportPreviewModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { DetailRole = Qt::UserRole + 1, StateLabelRole, SymbolRole, ToneRole, IdentifierRole };

    explicit ImportPreviewModel(QObject* parent = nullptr);
    void setItems(const std::vector<ImportPreviewItem>& items);
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    std::vector<ImportPreviewItem> items_;
};

namespace ui {
class ReadableErrorLabel;
}

class ImportPreviewView : public QDialog {
    Q_OBJECT
public:
    explicit ImportPreviewView(WorkspaceStore& store, QWidget* parent = nullptr);

private:
    void refresh();
    void stage();

    WorkspaceStore& store_;
    ImportPreviewModel* model_;
    QListView* list_;
    ui::ReadableErrorLabel* error_;
    QPushButton* addButton_;
};

}  // namespace tamrel::app
