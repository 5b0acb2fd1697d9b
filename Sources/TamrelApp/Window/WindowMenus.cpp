/*
 * Builds the File, Query and Help menus of one window and connects their items to that window or
 * its store. Four items follow the store's state: a refresh function recomputes them together on
 * five of its signals and once at the end of the set-up. The update check is the exception to
 * per-window state, as a single command is shared by the menus of all windows. Set it before the
 * menus are installed, because setting it does not refresh menus that already exist.
 */
#include "Window/WindowMenus.h"

#include "Sheets/SettingsView.h"
#include "Store/WorkspaceStore.h"
#include "Window/QuitConfirmation.h"
#include "Window/WorkspaceWindow.h"

#include <QAction>
#include <QApplication>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>

#include <utility>

namespace tamrel::app {

// The values fill the struct by position, and all four are bools, so a reordered field would
// compile and enable the wrong items. Keep this order equal to the declaration.
MenuCommandStates menuCommandStates(const WorkspaceStore& store, bool updatesConfigured) {
    return MenuCommandStates{store.isProjectContextResolved(), store.canQuery(), !store.isOnboardingPresented(),
                             updatesConfigured};
}

namespace {

UpdateCheckCommand& updateCheckCommand() {
    // Created on first use and then kept for the life of the program. It is returned by reference,
    // so the setter and every menu work on the same object.
    static UpdateCheckCommand command;
    return command;
}

bool updateCheckConfigured() {
    const auto& command = updateCheckCommand();
    // Calling an empty std::function throws, so both members are tested before isConfigured is
    // called. A command with only one of the two set counts as not configured.
    return command.isConfigured && command.check && command.isConfigured();
}

QAction* addCommand(QMenu* menu, const QString& title, const QString& identifier,
                    const QList<QKeySequence>& shortcuts = {}) {
    // The menu owns the new action, so callers keep the pointer only to connect it or to change
    // its state.
    QAction* action = menu->addAction(title);
    action->setObjectName(identifier);
    if (!shortcuts.isEmpty()) action->setShortcuts(shortcuts);
    // Shortcuts act while the window or one of its sheets has the focus.
    action->setShortcutContext(Qt::WindowShortcut);
    return action;
}

}  // namespace

void setUpdateCheckCommand(UpdateCheckCommand command) { updateCheckCommand() = std::move(command); }

void installWindowMenus(WorkspaceWindow& window) {
    // The handlers below keep references to the store and the window. Each connection names the
    // window as its context object, so Qt drops it when the window is destroyed.
    WorkspaceStore& store = window.store();
    QMenu* file = window.menuBar()->addMenu(QStringLiteral("&File"));
    file->setObjectName(QStringLiteral("menu-file"));

    QAction* newWindow = addCommand(file, QStringLiteral("New Window"), QStringLiteral("menu-new-window"),
                                    {QKeySequence(Qt::CTRL | Qt::Key_N)});
    QObject::connect(newWindow, &QAction::triggered, &window, [&window] { window.openNewWindow(); });

    file->addSeparator();
    QAction* accounts = addCommand(file, QStringLiteral("Manage Accounts…"), QStringLiteral("menu-manage-accounts"),
                                   {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Comma)});
    // Only sets a flag in the store; the menu does not open the account manager itself. The
    // command palette below works the same way.
    QObject::connect(accounts, &QAction::triggered, &window, [&store] { store.setIsAccountManagerPresented(true); });
    file->addSeparator();
    QAction* palette = addCommand(file, QStringLiteral("Command Palette…"), QStringLiteral("menu-command-palette"),
                                  {QKeySequence(Qt::CTRL | Qt::Key_K)});
    QObject::connect(palette, &QAction::triggered, &window, [&store] { store.setIsCommandPalettePresented(true); });
    file->addSeparator();
    QAction* newDocument = addCommand(file, QStringLiteral("New Document…"), QStringLiteral("menu-new-document"),
                                      {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N)});
    QObject::connect(newDocument, &QAction::triggered, &window, [&store] { store.requestCreatingDocument(); });

    file->addSeparator();
    QAction* close = addCommand(file, QStringLiteral("Close Window"), QStringLiteral("menu-close-window"),
                                {QKeySequence(Qt::CTRL | Qt::Key_W)});
    // Goes through QWidget::close, so the window's close event can still refuse.
    QObject::connect(close, &QAction::triggered, &window, &QWidget::close);

    file->addSeparator();
    QAction* settings = addCommand(file, QStringLiteral("Settings…"), QStringLiteral("menu-settings"),
                                   {QKeySequence(Qt::CTRL | Qt::Key_Comma)});
    // An explicit role stops Qt from guessing one from the item's text, which it may otherwise do
    // on platforms with an application menu.
    settings->setMenuRole(QAction::PreferencesRole);
    QObject::connect(settings, &QAction::triggered, &window,
                     [&window] { showSettingsWindow(window.store(), &window); });

    file->addSeparator();
    // The connection below is queued, so requestQuit runs from the event loop after the triggered
    // signal has returned, not in the middle of the menu's own handling of the click.
    QAction* quit = addCommand(file, QStringLiteral("Quit Tamrel"), QStringLiteral("menu-quit"),
                               {QKeySequence(Qt::CTRL | Qt::Key_Q)});
    quit->setMenuRole(QAction::QuitRole);
    // Asks first while changes are pending or being applied.
    QObject::connect(
        quit, &QAction::triggered, &window, [&window] { requestQuit(window); }, Qt::QueuedConnection);

    QMenu* query = window.menuBar()->addMenu(QStringLiteral("&Query"));
    query->setObjectName(QStringLiteral("menu-query"));
    // Opens the query builder; it runs nothing by itself.
    QAction* runQuery = addCommand(query, QStringLiteral("Run Query"), QStringLiteral("menu-run-query"),
                                   {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)});
    // Qt has separate key codes for the main Return key and the keypad's Enter, hence the two
    // shortcuts for this one handler.
    QObject::connect(runQuery, &QAction::triggered, &window, [&store] { store.showQueryBuilder(); });

    QMenu* help = window.menuBar()->addMenu(QStringLiteral("&Help"));
    help->setObjectName(QStringLiteral("menu-help"));
    QAction* tour = addCommand(help, QStringLiteral("Show Welcome Tour"), QStringLiteral("menu-welcome-tour"));
    QObject::connect(tour, &QAction::triggered, &window, [&store] { store.replayOnboarding(); });
    // Linux has no application menu: the update check sits in Help.
    help->addSeparator();
    QAction* updates = addCommand(help, QStringLiteral("Check for Updates…"), QStringLiteral("menu-check-for-updates"));
    QObject::connect(updates, &QAction::triggered, &window, [&window] {
        // Asked again at the click, because no store signal reports a change of the update check
        // and the item's enabled state may date from an earlier refresh. The window is passed as
        // the parent for whatever the check shows.
        if (updateCheckConfigured()) updateCheckCommand().check(&window);
    });

    // A disabled item's shortcut does nothing, so the rules guard the keys too.
    const auto refresh = [&store, newDocument, runQuery, tour, updates] {
        // The actions are captured as pointer copies, since the local variables are gone by the
        // time a signal arrives. All four states are recomputed whichever signal fired.
        const auto states = menuCommandStates(store, updateCheckConfigured());
        newDocument->setEnabled(states.newDocument);
        runQuery->setEnabled(states.runQuery);
        tour->setEnabled(states.welcomeTour);
        updates->setEnabled(states.checkForUpdates);
    };
    // The list takes its type from its elements, so a signal added here must have the same
    // signature as the others. If a rule in menuCommandStates comes to depend on other store
    // state, its signal belongs in this list, or the items go stale.
    for (auto signal : {&WorkspaceStore::workspaceModeChanged, &WorkspaceStore::connectionStatusChanged,
                        &WorkspaceStore::projectConnectionIssueChanged, &WorkspaceStore::selectedCollectionChanged,
                        &WorkspaceStore::isOnboardingPresentedChanged}) {
        QObject::connect(&store, signal, &window, refresh);
    }
    // Signals report only later changes, and a new QAction starts enabled. Without this call the
    // four items would stay enabled until the store first changed.
    refresh();
}

}  // namespace tamrel::app
