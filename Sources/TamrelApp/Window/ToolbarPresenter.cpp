/*
 * Works out what the workspace toolbar shows from the current state of the store, and reads it
 * afresh on each call. An empty optional means that the control is not shown, so one function
 * decides both whether a control appears and what it says. The menu and status functions answer
 * only in connected mode, and shownControls calls these same functions, so its list of identifiers
 * agrees with them.
 */
#include "Window/ToolbarPresenter.h"

#include "Store/WorkspaceStore.h"

namespace tamrel::app::toolbar {

namespace {

// QString::fromStdString reads the bytes as UTF-8, so names outside ASCII come through whole.
QString qs(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

QString selectedProjectName(const WorkspaceStore& store) {
    for (const auto& project : store.availableProjects()) {
        // Projects are matched by ID, since display names may be empty. With "p1" open and listed
        // as "Shop" the result is "Shop"; listed with an empty name, or not listed, it is "p1".
        if (project.projectID != store.projectID()) continue;
        return qs(project.displayName.empty() ? project.projectID : project.displayName);
    }
    return qs(store.projectID());
}

QString databaseStatusLabel(const WorkspaceStore& store) {
    const auto& issue = store.projectConnectionIssue();
    // Tested before the connection status, so a missing database reads "Not created" even while
    // the status is "Connecting". Other issue kinds fall through to the lines below.
    if (issue && issue->kind == ProjectIssueKind::databaseMissing) return QStringLiteral("Database: Not created");
    if (store.connectionStatus() == "Connecting") return QStringLiteral("Database: Loading…");
    return QStringLiteral("Database: Unavailable");
}

QString accountButtonTitle(const WorkspaceStore& store) {
    switch (store.workspaceMode()) {
        case WorkspaceMode::disconnected: return QStringLiteral("Connect");
        case WorkspaceMode::demo: return QStringLiteral("Accounts");
        case WorkspaceMode::connected: {
            const auto account = store.selectedAccount();
            return QStringLiteral("Account: ") + (account ? qs(account->displayName) : QStringLiteral("Manage"));
        }
    }
    // Each case above returns, so this is reached only by a mode value outside the three
    // enumerators.
    return QStringLiteral("Connect");
}

std::optional<Menu> projectMenu(const WorkspaceStore& store) {
    if (store.workspaceMode() != WorkspaceMode::connected || store.availableProjects().empty()) return std::nullopt;
    const QString name = selectedProjectName(store);
    Menu menu{QStringLiteral("Project: ") + name, QStringLiteral("Firebase project: ") + name, {}};
    // The check mark compares IDs, so two projects with the same display name stay distinct. If
    // the open project is not listed, the button still shows its ID and no item is checked.
    for (const auto& project : store.availableProjects()) {
        // Joined as they stand: an empty display name leaves " — <id>".
        menu.items.push_back({qs(project.displayName) + QStringLiteral(" — ") + qs(project.projectID),
                              qs(project.projectID), project.projectID == store.projectID()});
    }
    return menu;
}

std::optional<Menu> databaseMenu(const WorkspaceStore& store) {
    // The size picks the control: no database gives the status label, one gives neither label nor
    // menu, and two or more give this menu.
    if (store.workspaceMode() != WorkspaceMode::connected || store.availableDatabases().size() < 2) return std::nullopt;
    const QString current = qs(store.databaseID());
    Menu menu{QStringLiteral("Database: ") + current,
              QStringLiteral("Firestore database: ") + current + QStringLiteral(". Choose database"),
              {}};
    for (const auto& database : store.availableDatabases()) {
        menu.items.push_back({qs(database), qs(database), database == store.databaseID()});
    }
    return menu;
}

std::optional<QString> databaseStatus(const WorkspaceStore& store) {
    if (store.workspaceMode() != WorkspaceMode::connected || !store.availableDatabases().empty()) return std::nullopt;
    return databaseStatusLabel(store);
}

bool showsWorkspaceActions(const WorkspaceStore& store) { return store.isProjectContextResolved(); }

QString inspectorAccessibleName(bool inspectorPresented) {
    return inspectorPresented ? QStringLiteral("Hide Inspector") : QStringLiteral("Show Inspector");
}

QString newDocumentHelp(const EnvironmentProtectionPolicy& protection, Instant now) {
    // The answer holds for the instant passed in; no clock is read here, so the caller has to ask
    // again as time moves on.
    return QString::fromUtf8(protection.canWrite(now) ? newDocumentHelpWritable : newDocumentHelpLocked);
}

std::optional<QString> reviewButtonTitle(const WorkspaceStore& store) {
    // Nothing staged means no button, so "Review 0 Pending" cannot appear.
    if (store.stagedChanges().empty()) return std::nullopt;
    // No singular form: "Review 1 Pending".
    return QStringLiteral("Review %1 Pending").arg(store.stagedChanges().size());
}

bool canUpdateOrDeleteSelected(const WorkspaceStore& store) { return !store.selectedDocumentIDs().empty(); }

QStringList shownControls(const WorkspaceStore& store) {
    // The order of appending is the toolbar order. Connected with a resolved context, one project,
    // one database and three staged changes, the list is project-selector, manage-accounts,
    // run-query, new-document, command-palette, toggle-inspector, review-staged-changes,
    // more-actions.
    QStringList shown;
    if (projectMenu(store)) shown << id::projectSelector;
    if (databaseMenu(store)) shown << id::databaseSelector;
    if (databaseStatus(store)) shown << id::databaseStatus;
    shown << id::manageAccounts;
    // Kept in a local because the review button splits these controls in two: it depends on staged
    // changes alone and stands before More Actions.
    const bool actions = showsWorkspaceActions(store);
    if (actions) shown << id::runQuery << id::newDocument << id::commandPalette << id::toggleInspector;
    if (reviewButtonTitle(store)) shown << id::reviewStagedChanges;
    if (actions) shown << id::moreActions;
    return shown;
}

}  // namespace tamrel::app::toolbar
