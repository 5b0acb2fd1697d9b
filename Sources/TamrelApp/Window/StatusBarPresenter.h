#pragma once
// The texts and rules of the bar along the bottom of the workspace window,
// as plain functions of the store.

#include "Store/WorkspaceTypes.h"
#include "Values/EnvironmentSafety.h"
#include "Values/Instant.h"
#include "Widgets/Tones.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <string>

namespace tamrel::app {
class WorkspaceStore;
}

namespace tamrel::app::statusbar {

namespace id {
inline constexpr const char* bar = "status-bar";
inline constexpr const char* workspaceMode = "status-workspace-mode";
inline constexpr const char* sentence = "status-sentence";
inline constexpr const char* documentCount = "status-document-count";
inline constexpr const char* loadMore = "status-load-more";
inline constexpr const char* cancelQuery = "cancel-running-query";
inline constexpr const char* review = "review-pending-status";
inline constexpr const char* pendingContext = "pending-change-context";
inline constexpr const char* enableWrites = "enable-production-writes";
}  // namespace id

inline constexpr const char* loadMoreTitle = "Load More";
inline constexpr const char* cancelQueryTitle = "Cancel Query";
inline constexpr const char* cancelledStatus = "Query cancelled";
inline constexpr const char* enableWritesTitle = "Enable Writes…";
inline constexpr const char* enableWritesAccessibleName = "Enable Writes";
inline constexpr const char* enableWritesHint = "Temporarily unlock guarded Firebase writes after confirmation";

// The least height of the bar's row.
inline constexpr int minimumHeight = 32;

// The mode label: the mode's title, its symbol and its tone.
struct ModeLabel {
    QString title;
    QString symbol;
    ui::Tone tone = ui::Tone::Secondary;
    friend bool operator==(const ModeLabel&, const ModeLabel&) = default;
};
ModeLabel modeLabel(WorkspaceMode mode);

// The status sentence as it stands (bidirectional controls marked, as in
// every view of data), and its accessible label "Status: ...".
QString sentence(const std::string& queryStatus);
QString sentenceAccessibleName(const std::string& queryStatus);

// "<n> documents" outside the disconnected workspace (no singular form).
std::optional<QString> documentCount(const WorkspaceStore& store);

// "Load More": shown while there is a next page, enabled while no load runs.
struct LoadMore {
    bool shown = false;
    bool enabled = false;
    friend bool operator==(const LoadMore&, const LoadMore&) = default;
};
LoadMore loadMore(const WorkspaceStore& store);

bool showsCancelQuery(const WorkspaceStore& store);
// "Review <n> Pending" while changes are staged.
std::optional<QString> reviewButtonTitle(const WorkspaceStore& store);

// "Pending: <project> / <database>" of staged changes bound to a context:
// secondary while that is the open workspace, orange otherwise.
struct PendingContext {
    QString text;
    ui::Tone tone = ui::Tone::Secondary;
    friend bool operator==(const PendingContext&, const PendingContext&) = default;
};
std::optional<PendingContext> pendingContext(const WorkspaceStore& store);

// "Enable Writes…": a production policy without a live grant at `now`.
bool showsEnableWrites(const EnvironmentProtectionPolicy& protection, Instant now);

// The identifiers of the items shown, left to right.
QStringList shownItems(const WorkspaceStore& store, Instant now);

}  // namespace tamrel::app::statusbar
