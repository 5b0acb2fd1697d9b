#pragma once
// The workspace window's toolbar: the project and database menus of a
// connected account on the leading side, then the account button, the
// workspace actions, the review of pending changes and "More Actions".
// Every control reads the store or calls it; each is shown and hidden through
// the toolbar action that holds it, and refreshed only on the store signals
// of what it shows.
//
// Other views may add actions of their own (the document table's filter
// field, for one); the toolbar only ever touches its own actions.

#include <QPointer>
#include <QToolBar>

#include <optional>
#include <vector>

#include "Window/ToolbarPresenter.h"

class QLabel;
class QMainWindow;
class QMenu;
class QToolButton;

namespace tamrel::app {

class WorkspaceStore;

class WorkspaceToolbar : public QToolBar {
    Q_OBJECT
public:
    static constexpr const char* identifier = "workspace-toolbar";

    WorkspaceToolbar(WorkspaceStore& store, QWidget* parent = nullptr);

    // The workspace toolbar of a window; null when it has none.
    static WorkspaceToolbar* of(const QMainWindow& window);

    QToolButton* projectButton() const { return projectButton_; }
    QMenu* projectItems() const { return projectMenu_; }
    QToolButton* databaseButton() const { return databaseButton_; }
    QMenu* databaseItems() const { return databaseMenu_; }
    QLabel* databaseStatusLabel() const { return databaseStatus_; }
    QMenu* moreActionsMenu() const { return moreMenu_; }
    // The "More Actions" items, in menu order.
    QAction* importAction() const { return import_; }
    QAction* exportAction() const { return export_; }
    QAction* bulkAction() const { return bulk_; }
    QAction* developerToolsAction() const { return developerTools_; }
    QAction* historyAction() const { return history_; }
    // The toolbar action that shows or hides a control, by identifier.
    QAction* controlAction(const QString& identifier) const;
    // The identifiers of the controls shown now, in toolbar order.
    QStringList shownControls() const;

    // The widest a name from data (project, database, account) is drawn;
    // longer ones are cut with "…", the whole name in the tooltip. The names
    // share the room the other controls leave, up to a maximum each.
    static constexpr int nameMaximumWidth = 260;
    static constexpr int nameMinimumWidth = 60;

protected:
    void resizeEvent(QResizeEvent* event) override;
    // A control shown, hidden or added (another view's too) changes the room
    // the names share.
    void actionEvent(QActionEvent* event) override;

private:
    struct ShownName {
        QWidget* widget;  // a tool button or a label
        QString whole;
        QString help;
        bool escapeMnemonic;
    };
    QToolButton* addButton(const char* identifier, const QString& text, const QString& symbol);
    void showName(QWidget* widget, const QString& whole, const QString& help, bool escapeMnemonic);
    void applyName(const ShownName& name);
    // Shares the room among the names shown and cuts them to it.
    void fitNames();

    void refreshNavigation();
    void refreshProjectMenu();
    void refreshDatabaseControls();
    void refreshAccountButton();
    void refreshWorkspaceActions();
    void refreshInspectorButton();
    void refreshNewDocumentHelp();
    void refreshReviewButton();
    void refreshBulkAction();

    WorkspaceStore& store_;
    std::vector<ShownName> names_;
    int nameTextWidth_ = nameMaximumWidth;
    bool fittingNames_ = false;

    QToolButton* projectButton_;
    QMenu* projectMenu_;
    std::optional<toolbar::Menu> shownProjectMenu_;
    QToolButton* databaseButton_;
    QMenu* databaseMenu_;
    std::optional<toolbar::Menu> shownDatabaseMenu_;
    QWidget* databaseStatusBox_;
    QLabel* databaseStatus_;
    QToolButton* accountButton_;
    QToolButton* queryButton_;
    QToolButton* newDocumentButton_;
    QToolButton* paletteButton_;
    QToolButton* inspectorButton_;
    QToolButton* reviewButton_;
    QToolButton* moreButton_;
    QMenu* moreMenu_;
    QAction* import_;
    QAction* export_;
    QAction* bulk_;
    QAction* developerTools_;
    QAction* history_;

    // The toolbar actions of the controls, by identifier.
    std::vector<std::pair<QString, QAction*>> controls_;
};

}  // namespace tamrel::app
