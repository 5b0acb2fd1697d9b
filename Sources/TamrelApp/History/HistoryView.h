#pragma once
// The operation-history window: the local record of applied writes, newest
// first, with each entry's details and snapshots, safe revert staging and
// clearing. Nothing here writes Firestore: a revert becomes a pending change.

#include <QAbstractListModel>
#include <QDialog>
#include <QPointer>

#include "Storage/OperationHistory.h"

class QLabel;
class QListView;
class QPushButton;
class QStackedWidget;

namespace tamrel::app {

class WorkspaceStore;
namespace ui {
class ContentUnavailablePanel;
class PlainTextEditor;
class ReadableErrorLabel;
class WrappedText;
}

// The history entries as rows: the path (display), the caption line, the
// accessible label and the outcome symbol; row texts are built once per reset.
class HistoryListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { CaptionRole = Qt::UserRole + 1, IdentifierRole, SymbolRole };

    explicit HistoryListModel(QObject* parent = nullptr);
    void setEntries(const std::vector<OperationHistoryEntry>& entries);
    const OperationHistoryEntry* entryAt(int row) const;
    int rowOf(const Uuid& id) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    struct Row {
        QString path;
        QString caption;
        QString accessibleLabel;
        QString identifier;
        bool succeeded = true;
    };
    std::vector<OperationHistoryEntry> entries_;
    std::vector<Row> rows_;
};

class HistoryView : public QDialog {
    Q_OBJECT
public:
    explicit HistoryView(WorkspaceStore& store, QWidget* parent = nullptr);

    std::optional<Uuid> selectedID() const { return selectedID_; }
    void selectEntry(const Uuid& id);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refreshEntries();
    // "Clear History" and the line about the history file.
    void refreshFileState();
    void refreshDetail();
    void refreshMessage();
    void confirmClear();
    QWidget* makeDetail();
    // The keyboard where the user works: on the list once it has rows, else
    // on "Done"; never first on "Clear History".
    void placeKeyboard();

    WorkspaceStore& store_;
    std::optional<Uuid> selectedID_;
    bool appeared_ = false;

    HistoryListModel* model_;
    QPushButton* clearButton_;
    QPushButton* done_;
    // Set while the keyboard stands where the window put it on opening and
    // the list may still take it when its rows arrive.
    bool placingKeyboard_ = false;
    ui::ReadableErrorLabel* fileProblem_;
    QStackedWidget* body_;
    QLabel* emptySymbol_;
    QLabel* emptyTitle_;
    QLabel* emptyDescription_;
    QListView* list_;
    QStackedWidget* detail_;
    ui::WrappedText* operationValue_;
    ui::WrappedText* projectValue_;
    ui::WrappedText* databaseValue_;
    ui::WrappedText* pathValue_;
    ui::WrappedText* timestampValue_;
    ui::WrappedText* outcomeValue_;
    QPushButton* revertButton_;
    QWidget* messageRow_;
    QLabel* messageSymbol_;
    ui::WrappedText* messageText_;
    ui::PlainTextEditor* beforeText_;
    QLabel* beforeMissing_;
    ui::PlainTextEditor* afterText_;
    QLabel* afterMissing_;
};

}  // namespace tamrel::app
