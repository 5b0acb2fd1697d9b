/*
 * Gives the workspace enums their fixed texts, turns two of them back from text into a case, and
 * builds the identity and console link of a connection issue. The reverse lookups walk the
 * header's arrays and compare against rawValue, so both directions share one spelling. A new case
 * therefore needs its enumerator, its array entry and a line in each switch over that enum. The
 * returned views point at string literals and stay valid for the whole run.
 */
#include "Store/WorkspaceTypes.h"

#include <QUrl>
#include <QUrlQuery>

namespace tamrel::app {

std::string_view rawValue(WorkspaceMode mode) {
    switch (mode) {
        case WorkspaceMode::disconnected: return "disconnected";
        case WorkspaceMode::demo: return "demo";
        case WorkspaceMode::connected: return "connected";
    }
    // Reached just by a value outside the enumerators, such as a cast integer. Without this return
    // the function would run off its end, which is undefined behavior.
    return "disconnected";
}

std::string_view title(WorkspaceMode mode) {
    switch (mode) {
        case WorkspaceMode::disconnected: return "Not connected";
        case WorkspaceMode::demo: return "Demo workspace";
        case WorkspaceMode::connected: return "Connected to Firebase";
    }
    return "Not connected";
}

std::string_view rawValue(InspectorTab tab) {
    switch (tab) {
        case InspectorTab::fields: return "Fields";
        case InspectorTab::json: return "JSON";
        case InspectorTab::diff: return "Diff";
    }
    return "Fields";
}

std::string_view rawValue(DeveloperToolTab tab) {
    switch (tab) {
        case DeveloperToolTab::schema: return "Schema";
        case DeveloperToolTab::compare: return "Compare";
        case DeveloperToolTab::code: return "Code";
        case DeveloperToolTab::utilities: return "Utilities";
    }
    return "Schema";
}

// The match is exact and case-sensitive: "Code" gives code, "code" gives nothing.
std::optional<DeveloperToolTab> developerToolTabFromRawValue(std::string_view raw) {
    for (auto tab : allDeveloperToolTabs) {
        if (rawValue(tab) == raw) return tab;
    }
    return std::nullopt;
}

std::string_view rawValue(ProjectIssueKind kind) {
    switch (kind) {
        case ProjectIssueKind::apiDisabled: return "apiDisabled";
        case ProjectIssueKind::insufficientAccess: return "insufficientAccess";
        case ProjectIssueKind::databaseMissing: return "databaseMissing";
        case ProjectIssueKind::authenticationExpired: return "authenticationExpired";
        case ProjectIssueKind::network: return "network";
        case ProjectIssueKind::transient: return "transient";
        case ProjectIssueKind::unknown: return "unknown";
    }
    // A stray value falls back to unknown, not to the first case, so it is not taken for a
    // disabled API.
    return "unknown";
}

// A kind left out of allProjectIssueKinds would not be found here, even with its text in rawValue.
std::optional<ProjectIssueKind> projectIssueKindFromRawValue(std::string_view raw) {
    for (auto kind : allProjectIssueKinds) {
        if (rawValue(kind) == raw) return kind;
    }
    return std::nullopt;
}

std::string_view summary(ProjectIssueKind kind) {
    switch (kind) {
        case ProjectIssueKind::apiDisabled: return "Cloud Firestore is not enabled for this project.";
        case ProjectIssueKind::insufficientAccess:
            return "This account is signed in but does not have enough Firestore access for this project.";
        case ProjectIssueKind::databaseMissing: return "This project does not have the requested Firestore database.";
        case ProjectIssueKind::authenticationExpired:
            return "The saved Google session expired. Reconnect this account.";
        case ProjectIssueKind::network: return "Tamrel could not reach Firestore. Check your connection and retry.";
        case ProjectIssueKind::transient: return "Firestore is temporarily unavailable. Retry in a moment.";
        case ProjectIssueKind::unknown: return "Tamrel could not open this project's Firestore database.";
    }
    return "Tamrel could not open this project's Firestore database.";
}

// Name, summary and details stay out of it, so two issues of one project and kind share an id,
// such as "shop:network".
std::string ProjectConnectionIssue::id() const { return projectID + ":" + std::string(rawValue(kind)); }

std::optional<std::string> ProjectConnectionIssue::firestoreAPIURL() const {
    if (kind != ProjectIssueKind::apiDisabled) return std::nullopt;
    QUrl url("https://console.cloud.google.com/apis/library/firestore.googleapis.com");
    QUrlQuery query;
    // QUrlQuery expects values already percent-encoded. Encoded first, a project ID "a&b" becomes
    // "a%26b" and stays one value instead of starting a second parameter. The encoded bytes are
    // ASCII, so Latin-1 loses nothing.
    query.addQueryItem("project", QString::fromLatin1(QUrl::toPercentEncoding(QString::fromStdString(projectID))));
    url.setQuery(query);
    if (!url.isValid()) return std::nullopt;
    return url.toString(QUrl::FullyEncoded).toStdString();
}

}  // namespace tamrel::app
