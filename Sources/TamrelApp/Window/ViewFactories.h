#pragma once
// One function per part of the workspace window. Each returns a new widget
// for the store, parented to `parent`; a part whose view is not built yet is
// an empty widget. The window rebuilds a part where a fresh view must start
// from its initial state (the sidebar after the welcome screen, the table
// after the loading or issue screen, the inspector each time it opens).

class QMainWindow;
class QWidget;

namespace tamrel::app {

class WorkspaceStore;

// The welcome screen shown while no workspace is open.
QWidget* makeWelcomeView(WorkspaceStore& store, QWidget* parent);
// The sidebar column of an open workspace.
QWidget* makeSidebar(WorkspaceStore& store, QWidget* parent);
// The bar on top of the detail column.
QWidget* makeContextBar(WorkspaceStore& store, QWidget* parent);
// The detail below the context bar: the table of a resolved project, the
// loading screen of a project that is opening, the screen of a failed one.
QWidget* makeDocumentTable(WorkspaceStore& store, QWidget* parent);
QWidget* makeProjectLoadingView(WorkspaceStore& store, QWidget* parent);
QWidget* makeProjectConnectionIssueView(WorkspaceStore& store, QWidget* parent);
// The document inspector column.
QWidget* makeInspector(WorkspaceStore& store, QWidget* parent);
// The bar along the bottom of the window, in every mode.
QWidget* makeStatusBar(WorkspaceStore& store, QWidget* parent);
// Adds the workspace toolbar to the window, in every mode.
void installToolbar(QMainWindow& window, WorkspaceStore& store);

}  // namespace tamrel::app
