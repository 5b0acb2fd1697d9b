#pragma once
// What the workspace window shows for the store's state.

#include "Store/WorkspaceTypes.h"

namespace tamrel::app {

class WorkspaceStore;

// The view below the context bar of an open workspace.
enum class DetailContent { connectionIssue, documentTable, projectLoading };

struct WorkspaceLayout {
    // The welcome screen fills the window; no sidebar, context bar or inspector.
    bool showsWelcome = true;
    DetailContent detail = DetailContent::projectLoading;
    bool showsInspector = false;

    friend bool operator==(const WorkspaceLayout&, const WorkspaceLayout&) = default;
};

WorkspaceLayout workspaceLayout(WorkspaceMode mode, bool hasConnectionIssue, bool isProjectContextResolved,
                                bool isInspectorPresented);
WorkspaceLayout workspaceLayout(const WorkspaceStore& store);

}  // namespace tamrel::app
