/*
 * Creates the concrete views of the window and hands them back as plain QWidget pointers, so
 * callers need not know the view classes. Apart from the table and the toolbar, a factory just
 * passes the store and parent to a constructor. The table also looks for the window's toolbar to
 * place its search field, so installToolbar has to run before makeDocumentTable if the field is to
 * land there.
 */
#include "Window/ViewFactories.h"

#include "Window/DisconnectedWorkspaceView.h"
#include "Window/DocumentInspector.h"
#include "Window/DocumentTable.h"
#include "Window/ProjectStatusViews.h"
#include "Window/StatusBar.h"
#include "Window/WorkspaceContextBar.h"
#include "Window/WorkspaceSidebar.h"
#include "Window/WorkspaceToolbar.h"

#include <QMainWindow>
#include <QToolBar>
#include <QWidget>

namespace tamrel::app {

// Welcome screen ------------------------------------------------------------------

QWidget* makeWelcomeView(WorkspaceStore& store, QWidget* parent) { return new DisconnectedWorkspaceView(store, parent); }

// Sidebar -------------------------------------------------------------------------

QWidget* makeSidebar(WorkspaceStore& store, QWidget* parent) { return new WorkspaceSidebar(store, parent); }

// Context bar ---------------------------------------------------------------------

QWidget* makeContextBar(WorkspaceStore& store, QWidget* parent) { return new WorkspaceContextBar(store, parent); }

// Document table ------------------------------------------------------------------

QWidget* makeDocumentTable(WorkspaceStore& store, QWidget* parent) {
    // The table is built first because the search field is its own; the code below only chooses
    // where that field goes.
    auto* table = new DocumentTable(store, parent);
    // The search field belongs in the window's toolbar; without one it stays
    // in the table's own header bar.
    auto* window = parent ? qobject_cast<QMainWindow*>(parent->window()) : nullptr;
    // A null parent, or a top-level widget that is not a QMainWindow, leaves `window` null; the
    // toolbar lookup is then skipped and the header bar is used. The choice is made once, here,
    // and a toolbar added later does not move the field.
    if (auto* toolbar = window ? WorkspaceToolbar::of(*window) : nullptr) {
        table->installFilterField(toolbar);
    } else {
        table->placeFilterFieldInHeaderBar();
    }
    return table;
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
    // The window is the toolbar's parent and deletes it with its other children. Each call adds
    // another toolbar, so call this once per window.
    window.addToolBar(Qt::TopToolBarArea, new WorkspaceToolbar(store, &window));
}

}  // namespace tamrel::app
