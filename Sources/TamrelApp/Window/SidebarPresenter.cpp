/*
 * Turns store values and the sidebar's filter state into the texts, symbols, tones and button
 * descriptions to show, and decides how collections are filtered and opened. The functions keep no
 * state and touch no widget, so equal inputs give equal results and the sidebar has to call them
 * again after a change. IDs and names arrive as UTF-8 standard strings and are converted to
 * QString for display and for case-insensitive matching.
 */
#include "Window/SidebarPresenter.h"

#include <QTextDocument>

namespace tamrel::app::sidebar {

namespace {

QString fromUtf8(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

ModeLine modeLine(WorkspaceMode mode) {
    // Pointer and length are passed together, so the title need not end in a null character.
    const QString text = QString::fromUtf8(title(mode).data(), qsizetype(title(mode).size()));
    switch (mode) {
        case WorkspaceMode::demo: return {text, QStringLiteral("sparkles"), ui::Tone::Orange};
        case WorkspaceMode::connected: return {text, QStringLiteral("checkmark.circle.fill"), ui::Tone::Green};
        // Leaves the switch for the return below, which also gives a value outside the enumeration
        // a defined result.
        case WorkspaceMode::disconnected: break;
    }
    // The window never shows the sidebar while disconnected; a sidebar that
    // outlives the workspace for a moment says so plainly.
    return {text, QStringLiteral("bolt.slash.fill"), ui::Tone::Secondary};
}

QString accountLine(const std::optional<TamrelAccount>& account) {
    return QStringLiteral("Account: ") + (account ? fromUtf8(account->displayName) : QStringLiteral("Connected"));
}

QString projectLine(const std::string& projectID) { return QStringLiteral("Project: ") + fromUtf8(projectID); }

QString databaseLine(const std::string& databaseID) { return QStringLiteral("Database: ") + fromUtf8(databaseID); }

QString databaseTooltip(const std::string& databaseID) {
    // The parentheses are part of the ID: a database called "default" gets the general tooltip.
    if (databaseID == "(default)") {
        return QStringLiteral("\u201C(default)\u201D is Firebase's standard Firestore database ID.");
    }
    return QStringLiteral("The active Firestore database ID.");
}

std::vector<WorkspaceButton> workspaceButtons(WorkspaceMode mode, bool hasAccounts, bool hasStagedChanges) {
    // One flag drives both the button's state and its tooltip, so a disabled button always
    // explains what has to happen first.
    const bool enabled = !hasStagedChanges;
    switch (mode) {
        case WorkspaceMode::demo:
            // Saved accounts matter in the demo alone, where they decide whether there is a
            // workspace to go back to.
            if (hasAccounts) {
                return {{WorkspaceAction::returnToFirebase, QStringLiteral("Return to Firebase"),
                         QStringLiteral("return-to-firebase"),
                         enabled
                             ? QStringLiteral("Return to the Firebase account that was active before the demo.")
                             : QStringLiteral("Review or discard pending demo changes before returning to Firebase."),
                         enabled}};
            }
            return {{WorkspaceAction::leaveDemo, QStringLiteral("Leave demo"), QStringLiteral("leave-demo"),
                     enabled ? QStringLiteral("Return to the disconnected welcome screen.")
                             : QStringLiteral("Review or discard pending demo changes before leaving."),
                     enabled}};
        case WorkspaceMode::connected:
            return {{WorkspaceAction::exploreDemo, QStringLiteral("Explore local demo"),
                     QStringLiteral("connected-start-demo"),
                     enabled
                         ? QStringLiteral("Open Tamrel's built-in sample data without reading or writing Firebase.")
                         : QStringLiteral("Review or discard pending changes before leaving this Firebase workspace."),
                     enabled}};
        case WorkspaceMode::disconnected: break;
    }
    return {};
}

// 10 collections show no filter field, 11 do.
bool showsCollectionFilter(std::size_t collectionCount) { return collectionCount > 10; }

std::vector<std::string> filteredCollections(const std::vector<std::string>& collections, const QString& filter) {
    // Trimming affects matching only: " us " finds "Users", and a filter of spaces lists
    // everything.
    const QString needle = filter.trimmed();
    if (needle.isEmpty()) return collections;
    std::vector<std::string> result;
    for (const auto& id : collections) {
        if (fromUtf8(id).contains(needle, Qt::CaseInsensitive)) result.push_back(id);
    }
    return result;
}

QString collectionCountLabel(std::size_t shown, std::size_t total, const QString& filter) {
    // Tests the filter untrimmed, so two spaces over 42 collections read "42 of 42" rather than
    // "42".
    if (filter.isEmpty()) return QString::number(total);
    return QString::number(shown) + QStringLiteral(" of ") + QString::number(total);
}

QString collectionCountAccessibleName(std::size_t shown, std::size_t total, const QString& filter) {
    if (filter.isEmpty()) return QString::number(total) + QStringLiteral(" collections");
    return QString::number(shown) + QStringLiteral(" of ") + QString::number(total) +
           QStringLiteral(" collections shown");
}

QString emptyCollectionsText(const QString& filter) {
    return filter.isEmpty() ? QStringLiteral("No collections") : QStringLiteral("No matching collections");
}

// With the filter "ord", selecting "users" returns true and selecting "Orders" returns false;
// losing the selection leaves the filter alone.
bool selectionClearsFilter(const std::optional<std::string>& newSelection, const QString& filter) {
    if (!newSelection || filter.isEmpty()) return false;
    return !fromUtf8(*newSelection).contains(filter, Qt::CaseInsensitive);
}

std::optional<std::string> collectionToOpen(const std::optional<std::string>& chosen,
                                            const std::optional<std::string>& selectedCollection) {
    // With nothing open yet, the empty optional differs from any chosen path, so the choice is
    // opened.
    if (!chosen || chosen == selectedCollection) return std::nullopt;
    return chosen;
}

QString dataToolTip(const QString& text) {
    // Qt tooltips guess the format from the text, so an ID such as "<b>x</b>" would otherwise show
    // as a bold x without its tags.
    if (!Qt::mightBeRichText(text)) return text;
    // The span makes Qt treat the whole as rich text, which turns the escaped characters back into
    // visible ones; pre-wrap keeps runs of spaces and line breaks that rich text would collapse.
    return QStringLiteral("<span style=\"white-space: pre-wrap\">") + text.toHtmlEscaped() + QStringLiteral("</span>");
}

QString savedQueriesChevron(bool expanded) {
    return expanded ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right");
}

SavedQueriesPlaceholder savedQueriesPlaceholder(const std::optional<std::string>& savedQueriesError) {
    // Presence decides, not content: an error that is present but blank still gives the orange
    // line.
    if (savedQueriesError) return {QString::fromStdString(*savedQueriesError), ui::Tone::Orange};
    return {QStringLiteral("No saved queries"), ui::Tone::Secondary};
}

QString savedQueriesHeaderAccessibleName(bool expanded) {
    return expanded ? QStringLiteral("Collapse Saved Queries") : QStringLiteral("Expand Saved Queries");
}

QString savedQuerySymbol(bool isFavorite) { return isFavorite ? QStringLiteral("star.fill") : QStringLiteral("star"); }

}  // namespace tamrel::app::sidebar
