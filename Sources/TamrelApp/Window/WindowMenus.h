#pragma once
// The menu bar of a workspace window. Its commands act on that window's store
// (a recovery window's menu on the recovery window's store); only the
// appearance setting belongs to the application.

#include <functional>

class QWidget;

namespace tamrel::app {

class WorkspaceStore;
class WorkspaceWindow;

// Which workspace commands are enabled, from the store's state now.
struct MenuCommandStates {
    bool newDocument = false;  // a resolved project
    bool runQuery = false;     // a resolved project and an open collection
    bool welcomeTour = false;  // the tour is not showing
    bool checkForUpdates = false;
    friend bool operator==(const MenuCommandStates&, const MenuCommandStates&) = default;
};
MenuCommandStates menuCommandStates(const WorkspaceStore& store, bool updatesConfigured);

void installWindowMenus(WorkspaceWindow& window);

// "Check for Updates…" runs the program's update check, which the program
// hands to every window's menu once at start-up. Until then (and in a build
// without an update feed) the command stays disabled.
struct UpdateCheckCommand {
    std::function<bool()> isConfigured;
    std::function<void(QWidget* parent)> check;
};
void setUpdateCheckCommand(UpdateCheckCommand command);

}  // namespace tamrel::app
