/*
 * Shows the rows of an import and lets the user stage them together. The store's
 * importPreviewItemsChanged signal leads to refresh, which gives the items to the list model and
 * counts the actionable ones for the button's title and enabled state. The model answers each role
 * from the item and the importpreview functions, and the row delegate draws from those roles. The
 * add button leads to stage, where the store does the work and its refusal is shown in the error
 * label.
 */
#include "Sheets/ImportPreviewView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QVBoxLayout>

#include "Store/WorkspaceStore.h"
#include "Widgets/DataText.h"
#include "Widgets/Labels.h"
#include "Widgets/ReadableErrorLabel.h"
#include "Widgets/SymbolRowDelegate.h"
#include "Widgets/Tones.h"

namespace tamrel::app {

namespace importpreview {

// symbol, label and toneName each map the same four states, so a new state needs a case in all
// three. Without one, the value falls out of the switch and gives an empty string.
QString symbol(ImportPreviewItem::State state) {
    switch (state) {
    case ImportPreviewItem::State::new_: return "plus.circle";
    case ImportPreviewItem::State::modified: return "pencil.circle";
    case ImportPreviewItem::State::conflict: return "checkmark.circle";
    case ImportPreviewItem::State::invalid: return "exclamationmark.triangle";
    }
    return {};
}

QString label(ImportPreviewItem::State state) {
    switch (state) {
    case ImportPreviewItem::State::new_: return "New";
    case ImportPreviewItem::State::modified: return "Modified";
    // The conflict state is presented as "Unchanged", with a check mark and the secondary tone,
    // and actionableCount leaves it out.
    case ImportPreviewItem::State::conflict: return "Unchanged";
    case ImportPreviewItem::State::invalid: return "Invalid";
    }
    return {};
}

QString toneName(ImportPreviewItem::State state) {
    switch (state) {
    case ImportPreviewItem::State::new_: return "green";
    case ImportPreviewItem::State::modified: return "orange";
    case ImportPreviewItem::State::conflict: return "secondary";
    case ImportPreviewItem::State::invalid: return "red";
    }
    return {};
}

// Counts the new and modified rows: two new, one modified, one conflict and one invalid give 3,
// and the button then reads "Add 3 to Pending".
int actionableCount(const std::vector<ImportPreviewItem>& items) {
    int count = 0;
    for (const auto& item : items) {
        if (item.state == ImportPreviewItem::State::new_ || item.state == ImportPreviewItem::State::modified) ++count;
    }
    return count;
}

QString addButtonTitle(int actionable) { return QStringLiteral("Add %1 to Pending").arg(actionable); }

}  // namespace importpreview

// --- Model ----------------------------------------------------------------------------

ImportPreviewModel::ImportPreviewModel(QObject* parent) : QAbstractListModel(parent) {}

void ImportPreviewModel::setItems(const std::vector<ImportPreviewItem>& items) {
    // The items must change between the begin and end calls, which tell attached views to drop
    // their old indexes and read the rows afresh.
    beginResetModel();
    items_ = items;
    endResetModel();
}

int ImportPreviewModel::rowCount(const QModelIndex& parent) const {
    // The list is flat: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : static_cast<int>(items_.size());
}

QVariant ImportPreviewModel::data(const QModelIndex& index, int role) const {
    // With three items, row 3 is already out of range and gets an empty QVariant, so the access
    // below stays within the items.
    if (!index.isValid() || index.row() >= static_cast<int>(items_.size())) return {};
    const auto& item = items_[static_cast<std::size_t>(index.row())];
    switch (role) {
        // The display text goes through shownData, while the two roles below give the ID as
        // stored; code that needs the exact ID should read one of those.
        case Qt::DisplayRole: return ui::shownData(item.id);
        case IdentifierRole:
        case ui::storedTextRole: return QString::fromStdString(item.id);
        // The item's own message takes precedence, and the state's label stands in when there is
        // none.
        case DetailRole: return item.message ? QString::fromStdString(*item.message) : importpreview::label(item.state);
        case StateLabelRole: return importpreview::label(item.state);
        case SymbolRole: return importpreview::symbol(item.state);
        case ToneRole: return importpreview::toneName(item.state);
        case Qt::AccessibleTextRole:
            return ui::shownData(item.id) + QStringLiteral(", ") + importpreview::label(item.state);
        // Qt renders a tool tip that looks like HTML as rich text, so the message is escaped to
        // keep markup in it from being interpreted.
        case Qt::ToolTipRole:
            return (item.message ? QString::fromStdString(*item.message) : importpreview::label(item.state))
                .toHtmlEscaped();
        default: return {};
    }
}

// --- View -----------------------------------------------------------------------------

ImportPreviewView::ImportPreviewView(WorkspaceStore& store, QWidget* parent)
    : QDialog(parent), store_(store), model_(new ImportPreviewModel(this)) {
    setObjectName("import-preview");
    setWindowTitle("Import Preview");
    setFixedSize(650, 460);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(14);
    layout->addWidget(ui::plainLabel("Import Preview", this, {.style = ui::TextStyle::Title, .wordWrap = true}));
    layout->addWidget(ui::plainLabel("Review the proposed changes before adding them to Pending Changes.", this,
                                     {.tone = ui::Tone::Secondary, .wordWrap = true}));

    list_ = new QListView(this);
    list_->setObjectName("import-preview-list");
    // setModel does not take ownership; the model belongs to the dialog, its parent.
    list_->setModel(model_);
    // The roles are passed by position, so their order matters. The list is the delegate's parent
    // because setItemDelegate does not take ownership either.
    list_->setItemDelegate(new ui::SymbolRowDelegate(
        {ImportPreviewModel::DetailRole, ImportPreviewModel::SymbolRole, ImportPreviewModel::ToneRole,
         ImportPreviewModel::StateLabelRole},
        list_));
    // The view may then measure one row and use that size for the rest, so the delegate has to
    // keep rows equally high.
    list_->setUniformItemSizes(true);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    layout->addWidget(list_, 1);
    error_ = new ui::ReadableErrorLabel(this);
    error_->setObjectName("import-preview-error");
    layout->addWidget(error_);

    auto* buttons = new QHBoxLayout;
    auto* cancel = new QPushButton("Cancel", this);
    cancel->setObjectName("import-preview-cancel");
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(cancel);
    buttons->addStretch(1);
    addButton_ = new QPushButton(this);
    addButton_->setObjectName("import-preview-add");
    addButton_->setAutoDefault(false);
    connect(addButton_, &QPushButton::clicked, this, &ImportPreviewView::stage);
    buttons->addWidget(addButton_);
    layout->addLayout(buttons);

    connect(&store_, &WorkspaceStore::importPreviewItemsChanged, this, &ImportPreviewView::refresh);
    // The add button was created without a title; this first call gives it one and fills the list.
    refresh();
}

void ImportPreviewView::stage() {
    // The store stages the rows and clears its flag, which closes the sheet;
    // a refusal leaves it open, and its sentence is shown here.
    if (store_.stageImportPreview()) return;
    error_->setMessage(QString::fromStdString(store_.queryStatus()));
}

void ImportPreviewView::refresh() {
    const auto& items = store_.importPreviewItems();
    model_->setItems(items);
    const int actionable = importpreview::actionableCount(items);
    addButton_->setText(importpreview::addButtonTitle(actionable));
    // An import of nothing but unchanged or invalid rows, or an empty one, leaves nothing to
    // stage, so the button is disabled.
    addButton_->setEnabled(actionable > 0);
}

}  // namespace tamrel::app
