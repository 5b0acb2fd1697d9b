/*
 * Turns workspace state into what the context bar shows: crumbs from a collection path, pixel
 * widths for their names, and the text, symbol and tone of the write target. The functions keep
 * nothing between calls. The writeTarget that takes a protection policy asks it about the given
 * time and hands the answer to the other overload, so the wording is decided in one place.
 */
#include "Window/ContextBarPresenter.h"

#include <algorithm>

namespace tamrel::app::contextbar {

std::vector<Crumb> collectionCrumbs(const std::optional<std::string>& selectedCollection) {
    if (!selectedCollection) return {};
    std::vector<std::string> parts;
    std::size_t start = 0;
    const std::string& path = *selectedCollection;
    // A search that finds no further slash is clamped to the path's size, so the last part ends
    // there and `start` passes the end. "users/u1/orders" gives the crumbs users (opening "users")
    // and orders (opening "users/u1/orders").
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        if (end > start) parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    std::vector<Crumb> crumbs;
    std::string prefix;
    for (std::size_t index = 0; index < parts.size(); ++index) {
        if (index > 0) prefix += '/';
        prefix += parts[index];
        if (index % 2 == 0) crumbs.push_back({parts[index], prefix});
    }
    return crumbs;
}

std::vector<int> crumbNameWidths(const std::vector<int>& wholeWidths, int available, int least) {
    int total = 0;
    for (const int width : wholeWidths) total += width;
    if (total <= available) return wholeWidths;
    // The one width the cut names share: the narrow names keep theirs, and
    // the rest of the room is split evenly among the others.
    std::vector<int> ascending = wholeWidths;
    std::sort(ascending.begin(), ascending.end());
    int remaining = available;
    int cap = 0;
    for (std::size_t index = 0; index < ascending.size(); ++index) {
        // Widths 40, 100 and 200 in 240 pixels: the shares are 80, then 200 / 2 = 100, then 100,
        // where 200 does not fit. The cap is 100 and the names get 40, 100 and 100.
        const int share = remaining / static_cast<int>(ascending.size() - index);
        if (ascending[index] > share) {
            cap = share;
            break;
        }
        remaining -= ascending[index];
    }
    // The floor wins over the room: with many crumbs the widths may add up to more than
    // `available`.
    cap = std::max(cap, least);
    std::vector<int> widths;
    widths.reserve(wholeWidths.size());
    for (const int width : wholeWidths) widths.push_back(std::min(width, cap));
    return widths;
}

WriteTarget writeTarget(WorkspaceMode mode, bool writesAllowedNow, const std::string& projectID,
                        const std::string& databaseID) {
    if (mode == WorkspaceMode::demo) {
        return {QStringLiteral("Local demo \u00B7 no remote writes"), QStringLiteral("externaldrive.badge.checkmark"),
                demoBadgeTooltip(), ui::Tone::Secondary};
    }
    const QString target =
        QString::fromStdString(projectID) + QStringLiteral(" / ") + QString::fromStdString(databaseID);
    const QString help = QStringLiteral(
        "This is the exact Firebase project and database that pending changes would target. Connected workspaces "
        "start read-only.");
    if (writesAllowedNow) {
        // Red is kept for a connected workspace that can be written to right now.
        return {QStringLiteral("Writes enabled \u00B7 ") + target, QStringLiteral("exclamationmark.shield.fill"), help,
                mode == WorkspaceMode::connected ? ui::Tone::Red : ui::Tone::Secondary};
    }
    return {QStringLiteral("Read-only \u00B7 ") + target, QStringLiteral("lock.shield"), help, ui::Tone::Secondary};
}

WriteTarget writeTarget(WorkspaceMode mode, const EnvironmentProtectionPolicy& protection, Instant now,
                        const std::string& projectID, const std::string& databaseID) {
    return writeTarget(mode, protection.canWrite(now), projectID, databaseID);
}

QString demoBadgeText() { return QStringLiteral("Demo"); }

QString demoBadgeTooltip() { return QStringLiteral("All demo changes stay on this computer."); }

QString demoNote() { return QStringLiteral("Local sample data \u2014 writes never leave this computer"); }

QString noCollectionText() { return QStringLiteral("Choose a collection"); }

}  // namespace tamrel::app::contextbar
