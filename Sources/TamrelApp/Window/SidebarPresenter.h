#pragma once
// The texts and rules of the workspace sidebar, as plain functions of the
// store's values and the sidebar's own state (the filter text and whether the
// saved-query list is expanded).

#include "Store/WorkspaceTypes.h"
#include "Values/Models.h"
#include "Widgets/Tones.h"

#include <QString>

#include <optional>
#include <string>
#include <vector>

namespace tamrel::app::sidebar {

// The first line of the workspace summary.
struct ModeLine {
    QString text;
    QString symbol;
    ui::Tone tone = ui::Tone::Secondary;
    friend bool operator==(const ModeLine&, const ModeLine&) = default;
};
ModeLine modeLine(WorkspaceMode mode);

// The summary lines of a connected workspace.
// "Account: " and the account's display name, or "Connected" without one.
QString accountLine(const std::optional<TamrelAccount>& account);
QString projectLine(const std::string& projectID);
QString databaseLine(const std::string& databaseID);
// The tooltip of the database line: the standard database is explained.
QString databaseTooltip(const std::string& databaseID);

// The buttons that enter or leave the demo.
enum class WorkspaceAction { returnToFirebase, leaveDemo, exploreDemo };
struct WorkspaceButton {
    WorkspaceAction action = WorkspaceAction::exploreDemo;
    QString text;
    QString identifier;  // the object name
    QString tooltip;
    bool enabled = true;
    friend bool operator==(const WorkspaceButton&, const WorkspaceButton&) = default;
};
// In the demo "Return to Firebase" (with saved accounts) or "Leave demo";
// connected, "Explore local demo"; none while disconnected. Each is disabled
// while changes are staged.
std::vector<WorkspaceButton> workspaceButtons(WorkspaceMode mode, bool hasAccounts, bool hasStagedChanges);

// The filter field shows above more than ten collections.
bool showsCollectionFilter(std::size_t collectionCount);
// The collections whose ID contains the trimmed filter, in the store's order,
// compared case-insensitively; all of them for a blank filter.
std::vector<std::string> filteredCollections(const std::vector<std::string>& collections, const QString& filter);
// "3 of 42" while a filter is typed (spaces alone count), else "42".
QString collectionCountLabel(std::size_t shown, std::size_t total, const QString& filter);
// "3 of 42 collections shown", else "42 collections" (the noun stays plural).
QString collectionCountAccessibleName(std::size_t shown, std::size_t total, const QString& filter);
// The text in place of an empty list.
QString emptyCollectionsText(const QString& filter);
// Whether a new selection clears the filter: a present path that does not
// contain the filter as typed, case-insensitively.
bool selectionClearsFilter(const std::optional<std::string>& newSelection, const QString& filter);
// The path to open when the user chooses a row; nothing when the row is
// already open or no row is chosen.
std::optional<std::string> collectionToOpen(const std::optional<std::string>& chosen,
                                            const std::optional<std::string>& selectedCollection);

// A tooltip that shows data exactly as typed: text that Qt would take for
// markup is escaped inside a span; other text stays as it is.
QString dataToolTip(const QString& text);

// The saved-query header.
QString savedQueriesChevron(bool expanded);
QString savedQueriesHeaderAccessibleName(bool expanded);
QString savedQuerySymbol(bool isFavorite);
// The line shown while no saved query is listed: why the saved-query file
// could not be read, when it could not (orange), else "No saved queries".
struct SavedQueriesPlaceholder {
    QString text;
    ui::Tone tone = ui::Tone::Secondary;
    friend bool operator==(const SavedQueriesPlaceholder&, const SavedQueriesPlaceholder&) = default;
};
SavedQueriesPlaceholder savedQueriesPlaceholder(const std::optional<std::string>& savedQueriesError);

}  // namespace tamrel::app::sidebar
