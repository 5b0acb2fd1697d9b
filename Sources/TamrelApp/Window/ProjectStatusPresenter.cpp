/*
 * Turns a project's id, connection status and issue into the texts, symbols and choices of the
 * loading and connection issue screens. The functions keep no state and touch no widgets, so a
 * view calls them again whenever the store changes. An issue's kind drives three independent
 * choices, its heading, its symbol and the remedies offered, so a new kind has to be considered in
 * each of them.
 */
#include "Window/ProjectStatusPresenter.h"

namespace tamrel::app::projectstatus {

QString loadingLine(const std::string& projectID) {
    if (projectID.empty()) return QStringLiteral("Preparing the selected project\u2026");
    // The ellipsis is appended as the single character U+2026, so "demo" gives "Opening demo…".
    return QStringLiteral("Opening ") + QString::fromStdString(projectID) + QChar(0x2026);
}

QString loadingAccessibleName(const std::string& projectID) {
    if (projectID.empty()) return QStringLiteral("Preparing the selected project");
    return QStringLiteral("Opening ") + QString::fromStdString(projectID);
}

bool hasNoAccessibleProjects(WorkspaceMode mode, const std::string& connectionStatus, bool hasConnectionIssue) {
    // The status is compared with the exact text, so the store's wording and this literal must
    // change together. A connection issue rules this state out even when the status matches.
    return mode == WorkspaceMode::connected && !hasConnectionIssue && connectionStatus == "No accessible projects";
}

QString noAccessibleProjectsTitle() { return QStringLiteral("No accessible projects"); }

QString noAccessibleProjectsDescription() {
    return QStringLiteral(
        "This account has no accessible Google Cloud projects. Connect another account, or give this one access to "
        "a project and connect it again.");
}

QString issueTitle(ProjectIssueKind kind) {
    switch (kind) {
        case ProjectIssueKind::apiDisabled: return QStringLiteral("Cloud Firestore API is disabled");
        case ProjectIssueKind::insufficientAccess: return QStringLiteral("Firestore access denied");
        case ProjectIssueKind::databaseMissing: return QStringLiteral("Firestore database not found");
        case ProjectIssueKind::authenticationExpired: return QStringLiteral("Google session expired");
        case ProjectIssueKind::network: return QStringLiteral("Network connection failed");
        case ProjectIssueKind::transient: return QStringLiteral("Firestore is temporarily unavailable");
        case ProjectIssueKind::unknown: break;
    }
    // Reached by the unknown kind, which leaves the switch, and by a value that matches no case.
    return QStringLiteral("Could not open Firestore");
}

QString issueSymbol(ProjectIssueKind kind) {
    switch (kind) {
        case ProjectIssueKind::apiDisabled: return QStringLiteral("powerplug");
        case ProjectIssueKind::insufficientAccess: return QStringLiteral("lock.shield");
        case ProjectIssueKind::databaseMissing: return QStringLiteral("cylinder.split.1x2");
        case ProjectIssueKind::authenticationExpired: return QStringLiteral("person.crop.circle.badge.exclamationmark");
        case ProjectIssueKind::network: return QStringLiteral("network.slash");
        case ProjectIssueKind::transient: return QStringLiteral("clock.arrow.circlepath");
        case ProjectIssueKind::unknown: break;
    }
    return QStringLiteral("exclamationmark.triangle");
}

Remedies remedies(const ProjectConnectionIssue& issue) {
    Remedies result;
    if (issue.kind == ProjectIssueKind::apiDisabled) {
        result.apiNote = true;
        // The link depends on an address being available, while the note shows for a disabled API
        // either way. A network issue leaves all three remedies false.
        result.apiSettingsLink = issue.firestoreAPIURL().has_value();
    }
    result.manageAccounts = issue.kind == ProjectIssueKind::authenticationExpired;
    return result;
}

QString apiNote() {
    return QStringLiteral("Tamrel will not enable APIs, change billing, or alter project access automatically.");
}

std::vector<ProjectMenuItem> projectMenuItems(const std::vector<GoogleCloudProject>& projects,
                                              const std::string& failingProjectID) {
    std::vector<ProjectMenuItem> items;
    for (const auto& project : projects) {
        // Projects are matched by id because display names may repeat. An empty failing id leaves
        // out no project that has an id.
        if (project.projectID == failingProjectID) continue;
        items.push_back({QString::fromStdString(project.displayName) + QStringLiteral(" \u2014 ") +
                             QString::fromStdString(project.projectID),
                         project.projectID});
    }
    return items;
}

// Turns "R&D" into "R&&D", which a button or menu draws as "R&D". Escape a text once only, as a
// second pass would double the signs again.
QString escapedMnemonics(QString text) { return text.replace(QLatin1Char('&'), QStringLiteral("&&")); }

}  // namespace tamrel::app::projectstatus
