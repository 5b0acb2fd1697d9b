#include "Window/ViewFactories.h"

#include "Window/DocumentTable.h"

#include <QMainWindow>
#include <QToolBar>
#include <QWidget>

namespace tamrel::app {

namespace {

// The empty stand-in for a part whose view is not built yet.
QWidget* emptyPart(QWidget* parent) { return new QWidget(parent); }

}  // namespace

// Welcome screen ------------------------------------------------------------------

QWidget* makeWelcomeView(WorkspaceStore& store, QWidget* parent) {
    (void)store;
    return emptyPart(parent);
}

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
    auto* table = new DocumentTable(store, parent);
    // The search field belongs in the window's toolbar; without one it stays
    // in the table's own header bar.
    auto* window = parent ? qobject_cast<QMainWindow*>(parent->window()) : nullptr;
    auto* toolbar = window ? window->findChild<QToolBar*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
    if (toolbar) {
        table->installFilterField(toolbar);
    } else {
        table->placeFilterFieldInHeaderBar();
    }
    return table;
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
