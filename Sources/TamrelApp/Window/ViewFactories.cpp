#include "Window/ViewFactories.h"

#include "Window/DisconnectedWorkspaceView.h"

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

QWidget* makeSidebar(WorkspaceStore& store, QWidget* parent) {
    (void)store;
    return emptyPart(parent);
}

// Context bar ---------------------------------------------------------------------

QWidget* makeContextBar(WorkspaceStore& store, QWidget* parent) {
    (void)store;
    return emptyPart(parent);
}

// Document table ------------------------------------------------------------------

QWidget* makeDocumentTable(WorkspaceStore& store, QWidget* parent) {
    (void)store;
    return emptyPart(parent);
}

// Project loading screen ----------------------------------------------------------

QWidget* makeProjectLoadingView(WorkspaceStore& store, QWidget* parent) {
    (void)store;
    return emptyPart(parent);
}

// Project connection issue screen -------------------------------------------------

QWidget* makeProjectConnectionIssueView(WorkspaceStore& store, QWidget* parent) {
    (void)store;
    return emptyPart(parent);
}

// Inspector -----------------------------------------------------------------------

QWidget* makeInspector(WorkspaceStore& store, QWidget* parent) {
    (void)store;
    return emptyPart(parent);
}

// Status bar ----------------------------------------------------------------------

QWidget* makeStatusBar(WorkspaceStore& store, QWidget* parent) {
    (void)store;
    return emptyPart(parent);
}

// Toolbar -------------------------------------------------------------------------

void installToolbar(QMainWindow& window, WorkspaceStore& store) {
    (void)window;
    (void)store;
}

}  // namespace tamrel::app
