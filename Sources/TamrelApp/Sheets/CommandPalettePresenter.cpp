/*
 * Builds the palette's command list from the store's state and carries out the chosen command. The
 * list goes from availableCommands through filtered to the rows on screen, and the CommandID kept
 * with a row comes back to run, which turns it into a change on the store. Nothing is kept here
 * between calls, so a caller has to ask again when the store's state or the time changes.
 */
#include "Sheets/CommandPalettePresenter.h"

#include "Store/WorkspaceStore.h"

namespace tamrel::app::palette {

std::vector<Command> availableCommands(const WorkspaceStore& store, Instant now) {
    std::vector<Command> commands;
    commands.push_back({CommandID::manageAccounts, QStringLiteral("Manage accounts"), QStringLiteral("person.2")});
    if (store.canQuery()) {
        commands.push_back({CommandID::runQuery, QStringLiteral("Run query"), QStringLiteral("play.fill")});
    }
    if (store.isProjectContextResolved()) {
        commands.push_back(
            {CommandID::toggleInspector, QStringLiteral("Toggle inspector"), QStringLiteral("sidebar.right")});
        commands.push_back(
            {CommandID::developerTools, QStringLiteral("Developer tools"), QStringLiteral("wand.and.stars")});
        commands.push_back(
            {CommandID::openHistory, QStringLiteral("Open history"), QStringLiteral("clock.arrow.circlepath")});
        commands.push_back({CommandID::createDocument, QStringLiteral("Create document"), QStringLiteral("plus")});
    }
    // canWrite depends on the time as well as on the store, so the same store can gain or lose
    // this row as now advances; outside connected mode it is left out whatever the protection
    // says.
    if (store.workspaceMode() == WorkspaceMode::connected && !store.protection().canWrite(now)) {
        commands.push_back({CommandID::enableProductionWrites, QStringLiteral("Enable production writes"),
                            QStringLiteral("exclamationmark.shield")});
    }
    return commands;
}

std::vector<Command> filtered(const std::vector<Command>& commands, const QString& query) {
    if (query.isEmpty()) return commands;
    std::vector<Command> result;
    for (const auto& command : commands) {
        // A match anywhere in the title counts: "query" and "RY" both keep "Run query", while
        // "query " with its trailing space drops it.
        if (command.title.contains(query, Qt::CaseInsensitive)) result.push_back(command);
    }
    return result;
}

QStringList titles(const std::vector<Command>& commands) {
    QStringList result;
    for (const auto& command : commands) result << command.title;
    return result;
}

void run(CommandID command, WorkspaceStore& store) {
    // There is no default label: a CommandID added later does nothing here until it gets its own
    // case.
    switch (command) {
        case CommandID::manageAccounts: store.setIsAccountManagerPresented(true); return;
        case CommandID::runQuery: store.showQueryBuilder(); return;
        case CommandID::toggleInspector: store.setIsInspectorPresented(!store.isInspectorPresented()); return;
        case CommandID::developerTools: store.openDeveloperTools(DeveloperToolTab::schema); return;
        case CommandID::openHistory: store.openHistory(); return;
        case CommandID::createDocument: store.requestCreatingDocument(); return;
        case CommandID::enableProductionWrites: store.enableProductionWrites(); return;
    }
}

}  // namespace tamrel::app::palette
