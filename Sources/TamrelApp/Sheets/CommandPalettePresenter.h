#pragma once
// The commands of the palette for a store state, the filter over their
// titles, and what each command does.

#include "Values/Instant.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace tamrel::app {
class WorkspaceStore;
}

namespace tamrel::app::palette {

inline constexpr const char* identifier = "command-palette";
inline constexpr const char* searchIdentifier = "command-palette-search";
inline constexpr const char* listIdentifier = "command-palette-list";
inline constexpr const char* searchPlaceholder = "Type a command";
inline constexpr int width = 480;
inline constexpr int height = 320;

enum class CommandID {
    manageAccounts,
    runQuery,
    toggleInspector,
    developerTools,
    openHistory,
    createDocument,
    enableProductionWrites,
};

struct Command {
    CommandID id;
    QString title;
    QString symbol;
    friend bool operator==(const Command&, const Command&) = default;
};

// The commands that make sense in the store's state, in their fixed order.
// `now` decides whether production writes are locked.
std::vector<Command> availableCommands(const WorkspaceStore& store, Instant now);
// The commands whose title holds `query` regardless of letter case; the
// query is taken as typed (not trimmed), and an empty one keeps them all.
std::vector<Command> filtered(const std::vector<Command>& commands, const QString& query);
// The titles, in order.
QStringList titles(const std::vector<Command>& commands);
// Runs a command on the store.
void run(CommandID command, WorkspaceStore& store);

}  // namespace tamrel::app::palette
