#pragma once
// The menu bar of a workspace window. Its commands act on that window's store.

namespace tamrel::app {

class WorkspaceWindow;

void installWindowMenus(WorkspaceWindow& window);

}  // namespace tamrel::app
