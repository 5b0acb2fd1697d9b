#pragma once

// Small value types of the workspace store that views read too.

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace tamrel::app {

// What the window works on.
enum class WorkspaceMode { disconnected, demo, connected };
std::string_view rawValue(WorkspaceMode mode);
// "Not connected", "Demo workspace", "Connected to Firebase".
std::string_view title(WorkspaceMode mode);

// The inspector's tabs, in the order they are listed.
enum class InspectorTab { fields, json, diff };
inline constexpr std::array<InspectorTab, 3> allInspectorTabs = {InspectorTab::fields, InspectorTab::json,
                                                                 InspectorTab::diff};
// "Fields", "JSON", "Diff".
std::string_view rawValue(InspectorTab tab);

// The developer tools' tabs, in the order they are listed.
enum class DeveloperToolTab { schema, compare, code, utilities };
inline constexpr std::array<DeveloperToolTab, 4> allDeveloperToolTabs = {
    DeveloperToolTab::schema, DeveloperToolTab::compare, DeveloperToolTab::code, DeveloperToolTab::utilities};
// "Schema", "Compare", "Code", "Utilities".
std::string_view rawValue(DeveloperToolTab tab);
// The tab of that raw value; nothing for any other text.
std::optional<DeveloperToolTab> developerToolTabFromRawValue(std::string_view raw);

// The class of a failed project activation, in the order the project-status
// screen keys its titles by.
enum class ProjectIssueKind {
    apiDisabled,
    insufficientAccess,
    databaseMissing,
    authenticationExpired,
    network,
    transient,
    unknown
};
inline constexpr std::array<ProjectIssueKind, 7> allProjectIssueKinds = {
    ProjectIssueKind::apiDisabled,     ProjectIssueKind::insufficientAccess,
    ProjectIssueKind::databaseMissing, ProjectIssueKind::authenticationExpired,
    ProjectIssueKind::network,         ProjectIssueKind::transient,
    ProjectIssueKind::unknown};
// The case name.
std::string_view rawValue(ProjectIssueKind kind);
std::optional<ProjectIssueKind> projectIssueKindFromRawValue(std::string_view raw);
// The sentence the project-status screen shows for the kind, such as
// "Firestore is temporarily unavailable. Retry in a moment." for transient.
std::string_view summary(ProjectIssueKind kind);

// Why the open project is unreachable, as the project-status screen shows it.
struct ProjectConnectionIssue {
    ProjectIssueKind kind = ProjectIssueKind::unknown;
    std::string projectID;
    std::string projectName;
    std::string summary;
    std::string technicalDetails;

    // projectID ":" kind
    std::string id() const;
    // For apiDisabled: the console's Cloud Firestore API page opened on the
    // project; nothing for the other kinds.
    std::optional<std::string> firestoreAPIURL() const;

    friend bool operator==(const ProjectConnectionIssue&, const ProjectConnectionIssue&) = default;
};

}  // namespace tamrel::app
