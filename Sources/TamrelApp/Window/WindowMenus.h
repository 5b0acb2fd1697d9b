#pragma once
// The menu bar of a workspace window. Its commands act on that window's store
// (a recovery window's menu on the recovery window's store); only the
// appearance setting belongs to the application.

namespace tamrel::app {

class WorkspaceStore;
class WorkspaceWindow;

// Which workspace commands are enabled, from the store's state now.
struct MenuCommandStates {
    bool newDocument = false;    // a resolved project
    bool runQuery = false;       // a resolved project and an open collection
    bool welcomeTour = false;    // the tour is not showing
    bool checkForUpdates = false;
    friend bool operator==(const MenuCommandStates&, const MenuCommandStates&) = default;
};
MenuCommandStates menuCommandStates(const WorkspaceStore& store, bool updatesConfigured);

void installWindowMenus(WorkspaceWindow& window);

}  // namespace tamrel::app
