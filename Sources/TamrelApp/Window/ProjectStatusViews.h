#pragma once
// The screens below the context bar while a connected workspace has no
// usable project: the loading screen while the project opens (or, once the
// store has found that the account has no project at all, a panel saying so
// with a way to the accounts), and the connection issue screen that names a
// failed opening and offers its remedies.

#include "Store/WorkspaceTypes.h"

#include <QScrollArea>
#include <QWidget>

#include <optional>

class QLabel;
class QMenu;
class QPushButton;
class QToolButton;

namespace tamrel::app {

class WorkspaceStore;

namespace ui {
class ContentUnavailablePanel;
class SymbolTextLabel;
}  // namespace ui

class ProjectLoadingView : public QWidget {
    Q_OBJECT
public:
    explicit ProjectLoadingView(WorkspaceStore& store, QWidget* parent = nullptr);

private:
    void refresh();

    WorkspaceStore& store_;
    QWidget* loading_ = nullptr;
    QLabel* line_ = nullptr;
    ui::ContentUnavailablePanel* noProjects_ = nullptr;
};

class ProjectConnectionIssueView : public QScrollArea {
    Q_OBJECT
public:
    explicit ProjectConnectionIssueView(WorkspaceStore& store, QWidget* parent = nullptr);

    // The issue shown: the store's, or the last one it held.
    const std::optional<ProjectConnectionIssue>& issue() const { return issue_; }
    QMenu* projectMenu() const { return projectMenu_; }

private:
    void refreshIssue();
    void refreshProjectMenu();
    void setTechnicalDetailsShown(bool shown);

    WorkspaceStore& store_;
    std::optional<ProjectConnectionIssue> issue_;
    ui::SymbolTextLabel* heading_ = nullptr;
    QLabel* projectName_ = nullptr;
    QLabel* projectID_ = nullptr;
    QLabel* summary_ = nullptr;
    QLabel* apiNote_ = nullptr;
    QPushButton* apiLink_ = nullptr;
    QPushButton* retry_ = nullptr;
    QToolButton* chooseProject_ = nullptr;
    QMenu* projectMenu_ = nullptr;
    QPushButton* manageAccounts_ = nullptr;
    QToolButton* detailsToggle_ = nullptr;
    QLabel* details_ = nullptr;
};

}  // namespace tamrel::app
