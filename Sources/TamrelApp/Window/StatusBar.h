#pragma once
// The bar along the bottom of the workspace window: the workspace mode, the
// store's status sentence (wrapping, never cut: the bar grows), the loaded
// document count, and the actions of the moment: the next page, cancelling
// a running query, the review of pending changes with the workspace they
// belong to, and unlocking production writes. Each item is refreshed only on
// the store signals of what it shows; the bar asks no confirmation itself.

#include <QWidget>

#include <utility>

class QLabel;
class QPushButton;

namespace tamrel::app {

class WorkspaceStore;

// The status sentence: plain text that wraps at word boundaries, or anywhere
// inside a run too long for one line (a long document path), and asks for
// the height of all its lines, so nothing is ever cut.
class StatusSentence : public QWidget {
    Q_OBJECT
public:
    explicit StatusSentence(QWidget* parent = nullptr);

    QString text() const { return text_; }
    void setText(const QString& text);
    // The number of lines the text takes at a width.
    int lineCount(int width) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // Lays the text out at `width`; the height of its lines and their count.
    std::pair<qreal, int> measure(int width) const;

    QString text_;
};

class StatusBar : public QWidget {
    Q_OBJECT
public:
    StatusBar(WorkspaceStore& store, QWidget* parent = nullptr);

    QWidget* modeLabel() const { return mode_; }
    QLabel* modeTitle() const { return modeTitle_; }
    QLabel* modeIcon() const { return modeIcon_; }
    StatusSentence* sentence() const { return sentence_; }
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
    StatusSentence* sentence_;
    QLabel* count_;
    QPushButton* loadMore_;
    QPushButton* cancelQuery_;
    QPushButton* review_;
    QLabel* pendingContext_;
    QPushButton* enableWrites_;
};

}  // namespace tamrel::app
