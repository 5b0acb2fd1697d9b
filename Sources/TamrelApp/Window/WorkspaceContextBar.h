#pragma once
// The strip on top of the detail column: the demo badge and note, the open
// collection as crumbs that reopen their part of the path, a small spinner
// while a page loads, and the write target with its lock. It keeps no state;
// the write target is evaluated against the store's clock on every change of
// what it reads (the store announces the end of a write grant as a change).

#include "Window/ContextBarPresenter.h"

#include <QWidget>

#include <vector>

class QLabel;
class QHBoxLayout;
class QProgressBar;
class QPushButton;
class QFrame;

namespace tamrel::app {

class WorkspaceStore;

namespace ui {
class SymbolTextLabel;
}

class WorkspaceContextBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int barHeight = 38;

    explicit WorkspaceContextBar(WorkspaceStore& store, QWidget* parent = nullptr);

protected:
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refreshDemo();
    void refreshCrumbs();
    // Cuts the crumbs' names to the breadcrumb's width.
    void fitCrumbs();
    void refreshLoading();
    void refreshWriteTarget();

    WorkspaceStore& store_;
    ui::SymbolTextLabel* badge_ = nullptr;
    QLabel* demoNote_ = nullptr;
    QFrame* demoDivider_ = nullptr;
    QWidget* breadcrumb_ = nullptr;
    QHBoxLayout* breadcrumbLayout_ = nullptr;
    std::vector<contextbar::Crumb> shownCrumbs_;
    std::vector<QPushButton*> crumbButtons_;
    bool crumbsBuilt_ = false;
    bool crumbsRebuildQueued_ = false;
    QProgressBar* spinner_ = nullptr;
    ui::SymbolTextLabel* writeTarget_ = nullptr;
};

}  // namespace tamrel::app
