/*
 * Derives the window's layout from a few plain values; the store overload only reads them and
 * forwards.
 */
#include "Window/WorkspaceLayout.h"

#include "Store/WorkspaceStore.h"

namespace tamrel::app {

WorkspaceLayout workspaceLayout(WorkspaceMode mode, bool hasConnectionIssue, bool isProjectContextResolved,
                                bool isInspectorPresented) {
    WorkspaceLayout layout;
    layout.showsWelcome = mode == WorkspaceMode::disconnected;
    // An issue wins over both the table and the loading screen.
    layout.detail = hasConnectionIssue         ? DetailContent::connectionIssue
                    : isProjectContextResolved ? DetailContent::documentTable
                                               : DetailContent::projectLoading;
    // A connection issue replaces the table but does not hide the inspector: with an open mode, a
    // resolved context, the issue and the inspector switched on, detail is connectionIssue and
    // showsInspector is true.
    layout.showsInspector = !layout.showsWelcome && isInspectorPresented && isProjectContextResolved;
    return layout;
}

WorkspaceLayout workspaceLayout(const WorkspaceStore& store) {
    return workspaceLayout(store.workspaceMode(), store.projectConnectionIssue().has_value(),
                           store.isProjectContextResolved(), store.isInspectorPresented());
}

}  // namespace tamrel::app
