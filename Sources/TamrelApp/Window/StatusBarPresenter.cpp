/*
 * Works out what the status bar says and which items it shows, reading the store and changing
 * nothing. An empty optional means that the item is hidden. shownItems() asks the same functions
 * as the widgets do, so its list follows the same rules. The time is passed in, which keeps the
 * write rule independent of any clock here.
 */
#include "Window/StatusBarPresenter.h"

#include "Store/WorkspaceStore.h"
#include "Widgets/DataText.h"

namespace tamrel::app::statusbar {

ModeLabel modeLabel(WorkspaceMode mode) {
    // The call is qualified because plain "title" would name the variable being declared.
    const QString title = QString::fromUtf8(::tamrel::app::title(mode));
    switch (mode) {
        case WorkspaceMode::disconnected: return {title, QStringLiteral("bolt.slash.fill"), ui::Tone::Secondary};
        case WorkspaceMode::demo: return {title, QStringLiteral("sparkles"), ui::Tone::Orange};
        case WorkspaceMode::connected: return {title, QStringLiteral("checkmark.circle.fill"), ui::Tone::Green};
    }
    // Reached only by a value outside the enumerators, which then looks like the disconnected
    // mode.
    return {title, QStringLiteral("bolt.slash.fill"), ui::Tone::Secondary};
}

// The sentence may quote data (an ID, a path, a server's message): its
// bidirectional controls show as markers, as everywhere data is shown.
QString sentence(const std::string& queryStatus) { return ui::shownData(queryStatus); }

QString sentenceAccessibleName(const std::string& queryStatus) {
    return QStringLiteral("Status: ") + sentence(queryStatus);
}

std::optional<QString> documentCount(const WorkspaceStore& store) {
    // Hidden is not the same as zero: a connected workspace with nothing loaded reads "0
    // documents".
    if (store.workspaceMode() == WorkspaceMode::disconnected) return std::nullopt;
    return QStringLiteral("%1 documents").arg(store.documents().size());
}

LoadMore loadMore(const WorkspaceStore& store) {
    // Without a token both flags are false. With one, a running load gives {true, false} and an
    // idle store {true, true}.
    if (!store.nextPageToken()) return {};
    return {true, !store.isLoadingDocuments()};
}

bool showsCancelQuery(const WorkspaceStore& store) { return store.isQueryRunning(); }

std::optional<QString> reviewButtonTitle(const WorkspaceStore& store) {
    if (store.stagedChanges().empty()) return std::nullopt;
    return QStringLiteral("Review %1 Pending").arg(store.stagedChanges().size());
}

std::optional<PendingContext> pendingContext(const WorkspaceStore& store) {
    const auto& context = store.stagedChangeContext();
    // Also guards the uses of the context below, which may be absent while changes are staged.
    if (store.stagedChanges().empty() || !context) return std::nullopt;
    // Project "shop" and database "(default)" read "Pending: shop / (default)".
    return PendingContext{QStringLiteral("Pending: ") + QString::fromStdString(context->projectID) +
                              QStringLiteral(" / ") + QString::fromStdString(context->databaseID),
                          store.stagedChangesBelongToCurrentContext() ? ui::Tone::Secondary : ui::Tone::Orange};
}

bool showsEnableWrites(const EnvironmentProtectionPolicy& protection, Instant now) {
    // Outside production the button never shows, whatever canWrite() says.
    return protection.environment().isProduction() && !protection.canWrite(now);
}

QStringList shownItems(const WorkspaceStore& store, Instant now) {
    // These two have no condition; the rest are appended in the order of the row in StatusBar.
    QStringList shown{id::workspaceMode, id::sentence};
    if (documentCount(store)) shown << id::documentCount;
    if (loadMore(store).shown) shown << id::loadMore;
    if (showsCancelQuery(store)) shown << id::cancelQuery;
    if (reviewButtonTitle(store)) shown << id::review;
    if (pendingContext(store)) shown << id::pendingContext;
    if (showsEnableWrites(store.protection(), now)) shown << id::enableWrites;
    return shown;
}

}  // namespace tamrel::app::statusbar
