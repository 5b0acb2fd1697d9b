#pragma once
// The bar along the bottom of the workspace window: the workspace mode, the
// store's status sentence (one line, cut with "…" where it does not fit, the
// whole of it in its tooltip), the loaded document count, and the actions of the moment: the next page, cancelling
// a running query, the review of pending changes with the workspace they
// belong to, and unlocking production writes. Each item is refreshed only on
// the store signals of what it shows; the bar asks no confirmation itself.

#include <QWidget>

class QLabel;
class QPushButton;

namespace tamrel::app {

class WorkspaceStore;
namespace ui {
class ElidedLabel;
}

class StatusBar : public QWidget {
    Q_OBJECT
public:
    StatusBar(WorkspaceStore& store, QWidget* parent = nullptr);

    QWidget* modeLabel() const { return mode_; }
    QLabel* modeTitle() const { return modeTitle_; }
    QLabel* modeIcon() const { return modeIcon_; }
    ui::ElidedLabel* sentence() const { return sentence_; }
    QLabel* documentCount() const { return count_; }
    QPushButton* loadMoreButton() const { return loadMore_; }
    QPushButton* cancelQueryButton() const { return cancelQuery_; }
    QPushButton* reviewButton() const { return review_; }
    QLabel* pendingContext() const { return pendingContext_; }
    QPushButton* enableWritesButton() const { return enableWrites_; }

    // The identifiers of the items shown now, left to right.
    QStringList shownItems() const;

private:
    void refreshMode();
    void refreshSentence();
    void refreshCount();
    void refreshLoadMore();
    void refreshCancelQuery();
    void refreshPending();
    void refreshEnableWrites();

    WorkspaceStore& store_;
    QWidget* mode_;
    QLabel* modeIcon_;
    QLabel* modeTitle_;
    ui::ElidedLabel* sentence_;
    QLabel* count_;
    QPushButton* loadMore_;
    QPushButton* cancelQuery_;
    QPushButton* review_;
    QLabel* pendingContext_;
    QPushButton* enableWrites_;
};

}  // namespace tamrel::app
