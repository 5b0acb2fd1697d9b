#pragma once
// The sheet "Review pending changes": every staged change with its field
// differences, discarding one or all, and applying them under the store's
// write protection. The sheet keeps no state of its own: it mirrors the
// store's list (also while a run is writing), asks for confirmation while
// the store's flag says so, and closes when the store lowers its flag.

#include <QDialog>
#include <QPointer>

class QLabel;
#include <QMessageBox>
class QProgressBar;
class QPushButton;
class QTreeView;

namespace tamrel::app {

class WorkspaceStore;
class ChangeReviewModel;
class ChangeReviewDelegate;
namespace ui {
class ContentUnavailablePanel;
class ReadableErrorLabel;
}  // namespace ui

class ChangeReviewView : public QDialog {
    Q_OBJECT
public:
    ChangeReviewView(WorkspaceStore& store, QWidget* parent = nullptr);

    ChangeReviewModel* model() const { return model_; }
    QTreeView* list() const { return list_; }
    ChangeReviewDelegate* delegate() const { return delegate_; }
    // The open apply confirmation, if any.
    QMessageBox* confirmation() const { return confirmation_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void refreshChanges();
    void refreshContext();
    void refreshApplyRule();
    void refreshConfirmation();
    void discardRow(int row);
    void runStartedOrEnded();

    WorkspaceStore& store_;
    QLabel* contextLine_;
    QLabel* badge_;
    QTreeView* list_;
    ChangeReviewModel* model_;
    ChangeReviewDelegate* delegate_;
    ui::ContentUnavailablePanel* emptyPanel_;
    QPushButton* discardAll_;
    QLabel* footerTarget_;
    // The outcome of a run that left failed changes listed.
    ui::ReadableErrorLabel* failure_;
    QProgressBar* progress_;
    QPushButton* close_;
    QPushButton* apply_;
    QPointer<QMessageBox> confirmation_;
};

}  // namespace tamrel::app
