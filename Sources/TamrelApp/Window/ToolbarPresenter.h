#pragma once
// The texts, items and rules of the workspace toolbar, as plain functions of
// the store. The toolbar widget shows what these say; nothing here keeps
// state between calls.

#include "Values/EnvironmentSafety.h"
#include "Values/Instant.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace tamrel::app {
class WorkspaceStore;
}

namespace tamrel::app::toolbar {

// The identifiers of the toolbar's controls.
namespace id {
inline constexpr const char* projectSelector = "project-selector";
inline constexpr const char* databaseSelector = "database-selector";
inline constexpr const char* databaseStatus = "database-status";
inline constexpr const char* manageAccounts = "manage-accounts";
inline constexpr const char* runQuery = "run-query";
inline constexpr const char* newDocument = "new-document";
inline constexpr const char* commandPalette = "command-palette";
inline constexpr const char* toggleInspector = "toggle-inspector";
inline constexpr const char* reviewStagedChanges = "review-staged-changes";
inline constexpr const char* moreActions = "more-actions";
inline constexpr const char* developerTools = "developer-tools";
inline constexpr const char* history = "history";
}  // namespace id

inline constexpr const char* projectHelp =
    "Choose which Google Cloud project Tamrel reads. A project-specific error does not sign out the account.";
inline constexpr const char* queryHelp = "Build, validate, save, or run a read-only Firestore query";
inline constexpr const char* queryAccessibleName = "Build and run query";
inline constexpr const char* newDocumentHelpWritable = "Create a document draft and add it to Pending changes";
inline constexpr const char* newDocumentHelpLocked = "Enable guarded writes, then create a document draft for review";

// One item of the project or database menu: its text as shown (raw, before
// any mnemonic escaping), the ID it picks, and whether it is the current one.
struct MenuItem {
    QString text;
    QString value;
    bool checked = false;
    friend bool operator==(const MenuItem&, const MenuItem&) = default;
};

// A menu of the navigation group: the button's label (raw), its accessible
// name and its items in the store's order.
struct Menu {
    QString label;
    QString accessibleName;
    std::vector<MenuItem> items;
    friend bool operator==(const Menu&, const Menu&) = default;
};

// The display name of the open project, its ID when the name is empty, the
// raw project ID when the project is not among the listed ones.
QString selectedProjectName(const WorkspaceStore& store);
// "Database: Not created", "Database: Loading…" or "Database: Unavailable".
QString databaseStatusLabel(const WorkspaceStore& store);
// "Connect", "Accounts", or "Account: " and the account's name ("Manage"
// when none is selected).
QString accountButtonTitle(const WorkspaceStore& store);

// The project menu: connected with at least one listed project.
std::optional<Menu> projectMenu(const WorkspaceStore& store);
// The database menu: connected with more than one database.
std::optional<Menu> databaseMenu(const WorkspaceStore& store);
// The database status label's text: connected with no database listed.
std::optional<QString> databaseStatus(const WorkspaceStore& store);

// Query, New Document, Command Palette, Inspector and More Actions are
// offered: the project context is resolved.
bool showsWorkspaceActions(const WorkspaceStore& store);
// "Hide Inspector" while the inspector is presented, else "Show Inspector".
QString inspectorAccessibleName(bool inspectorPresented);
// The New Document help for the write protection at `now`.
QString newDocumentHelp(const EnvironmentProtectionPolicy& protection, Instant now);
// "Review <n> Pending" while changes are staged.
std::optional<QString> reviewButtonTitle(const WorkspaceStore& store);
// "Update or Delete Selected…" is enabled: the table has a selection.
bool canUpdateOrDeleteSelected(const WorkspaceStore& store);

// The identifiers of the controls shown, in toolbar order.
QStringList shownControls(const WorkspaceStore& store);

}  // namespace tamrel::app::toolbar
