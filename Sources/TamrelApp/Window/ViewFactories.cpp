#include "Window/ViewFactories.h"

#include "Window/DisconnectedWorkspaceView.h"
#include "Window/DocumentInspector.h"
#include "Window/ProjectStatusViews.h"
#include "Window/StatusBar.h"
#include "Window/WorkspaceContextBar.h"
#include "Window/WorkspaceSidebar.h"
#include "Window/WorkspaceToolbar.h"

#include <QMainWindow>
#include <QWidget>

namespace tamrel::app {

namespace {

// The empty stand-in for a part whose view is not built yet.
QWidget* emptyPart(QWidget* parent) { return new QWidget(parent); }

}  // namespace

// Welcome screen ------------------------------------------------------------------

QWidget* makeWelcomeView(WorkspaceStore& store, QWidget* parent) { return new DisconnectedWorkspaceView(store, parent); }

// Sidebar -------------------------------------------------------------------------

QWidget* makeSidebar(WorkspaceStore& store, QWidget* parent) { return new WorkspaceSidebar(store, parent); }

// Context bar ---------------------------------------------------------------------

QWidget* makeContextBar(WorkspaceStore& store, QWidget* parent) { return new WorkspaceContextBar(store, parent); }

// Document table ------------------------------------------------------------------

QWidget* makeDocumentTable(WorkspaceStore& store, QWidget* parent) {
    (void)store;
    return emptyPart(parent);
}

// Project loading screen ----------------------------------------------------------

QWidget* makeProjectLoadingView(WorkspaceStore& store, QWidget* parent) { return new ProjectLoadingView(store, parent); }

// Project connection issue screen -------------------------------------------------

QWidget* makeProjectConnectionIssueView(WorkspaceStore& store, QWidget* parent) { return new ProjectConnectionIssueView(store, parent); }

// Inspector -----------------------------------------------------------------------

QWidget* makeInspector(WorkspaceStore& store, QWidget* parent) { return new DocumentInspector(store, parent); }

// Status bar ----------------------------------------------------------------------

QWidget* makeStatusBar(WorkspaceStore& store, QWidget* parent) { return new StatusBar(store, parent); }

// Toolbar -------------------------------------------------------------------------

void installToolbar(QMainWindow& window, WorkspaceStore& store) {
    window.addToolBar(Qt::TopToolBarArea, new WorkspaceToolbar(store, &window));
}

}  // namespace tamrel::app
