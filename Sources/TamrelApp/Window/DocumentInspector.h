#pragma once
// The inspector column: the selected document's header, the Fields, JSON and
// Diff tabs (the tab belongs to the store), the field editor in their place
// while a field is edited, and the document actions under the write rule.
//
// A tab's view is made when it comes into sight and deleted when it leaves,
// so the JSON tab's undo history starts empty every time it is shown.

#include "Window/InspectorPresenter.h"

#include <QAbstractItemModel>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QWidget>

class QLabel;
class QPushButton;
class QTreeView;
class QVBoxLayout;

namespace tamrel::app {

class WorkspaceStore;
class DiffRowsModel;
namespace ui {
class ElidedLabel;
class ContentUnavailablePanel;
class PlainTextEditor;
class ReadableErrorLabel;
class SegmentedSwitch;
}  // namespace ui

// --- Fields tab -------------------------------------------------------------------

// Two columns: the field (name, type and value text) and its "Edit" button.
class FieldsModel : public QAbstractItemModel {
    Q_OBJECT
public:
    enum Role : int {
        NameRole = Qt::UserRole + 600,
        TypeRole,
        ValueRole,
        // The accessibility identifier of a cell ("field-<name>" on the Edit
        // cell).
        IdentifierRole,
    };
    enum Column : int { FieldColumn = 0, EditColumn = 1 };

    using QAbstractItemModel::QAbstractItemModel;

    // Rebuilds the rows only when the fields differ.
    void setFields(const FieldMap& fields);
    const std::vector<std::string>& names() const { return names_; }

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    struct Row {
        std::string name;
        QString nameText;
        QString type;
        QString value;
    };
    FieldMap fields_;
    std::vector<std::string> names_;
    std::vector<Row> rows_;
};

class FieldsDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

class FieldsInspector : public QWidget {
    Q_OBJECT
public:
    FieldsInspector(WorkspaceStore& store, QWidget* parent = nullptr);
    FieldsModel* model() const { return model_; }
    QTreeView* list() const { return list_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    void edit(const QModelIndex& index);

    WorkspaceStore& store_;
    FieldsModel* model_;
    QTreeView* list_;
};

// --- JSON tab ---------------------------------------------------------------------

class JSONInspector : public QWidget {
    Q_OBJECT
public:
    JSONInspector(WorkspaceStore& store, QWidget* parent = nullptr);

    ui::PlainTextEditor* editor() const { return editor_; }
    QPushButton* undoButton() const { return undo_; }
    QPushButton* addButton() const { return add_; }
    const JSONUndoHistory& history() const { return history_; }

protected:
    // Ctrl+Z and Ctrl+Shift+Z in the editor undo and redo through the
    // history.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void draftChanged();
    void draftDocumentChanged();
    void selectionChanged();
    void refreshError();
    // Undo Edit and Add to Pending, each available unless a text loads.
    void refreshButtons();
    void undo();
    void redo();
    void addToPending();

    WorkspaceStore& store_;
    ui::PlainTextEditor* editor_;
    ui::ReadableErrorLabel* error_;
    QPushButton* undo_;
    QPushButton* add_;
    JSONUndoHistory history_;
    // The draft as this view last saw it: the old value of the next change,
    // and whether it held edits.
    std::string shownDraft_;
    bool shownDraftHeldEdits_;
    // The editor is handing its text to the store: that change is typed.
    bool typing_ = false;
    // The editor holds text that cannot become the draft (lone surrogates).
    bool editorTextInvalid_ = false;
};

// --- Diff tab ---------------------------------------------------------------------

class DiffInspector : public QWidget {
    Q_OBJECT
public:
    DiffInspector(WorkspaceStore& store, QWidget* parent = nullptr);
    DiffRowsModel* model() const { return model_; }

private:
    void refresh();

    WorkspaceStore& store_;
    DiffRowsModel* model_;
    QTreeView* list_;
    ui::ContentUnavailablePanel* empty_;
};

// --- The column -------------------------------------------------------------------

class DocumentInspector : public QWidget {
    Q_OBJECT
public:
    DocumentInspector(WorkspaceStore& store, QWidget* parent = nullptr);

    // The view in the content area now (a tab, the field editor or a panel).
    QWidget* content() const { return content_; }
    InspectorContent contentKind() const { return contentKind_; }

private:
    void refreshHeader();
    void refreshTabs();
    void refreshContent();
    void refreshActions();
    // Puts the keyboard in the view now shown, which replaced one that had
    // it: the field list (at the field just edited), the JSON text, or the
    // tab picker.
    void focusContent(bool afterFieldEditor);
    void copyPath();
    void copyJSON();

    WorkspaceStore& store_;
    ui::ElidedLabel* subtitle_;
    ui::SegmentedSwitch* tabs_;
    QVBoxLayout* contentLayout_;
    QPointer<QWidget> content_;
    InspectorContent contentKind_ = InspectorContent::noSelection;
    bool hasContent_ = false;
    QWidget* actions_;
    QPushButton* copyPath_;
    QPushButton* copyJSON_;
    QPushButton* duplicate_;
    QPushButton* stageDelete_;
};

}  // namespace tamrel::app
