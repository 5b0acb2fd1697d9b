#pragma once
// The texts and rules of the screens shown while a connected workspace has
// no usable project: the loading screen, the screen of an account without
// any project, and the connection issue screen.

#include "Cloud/GoogleCloudClient.h"
#include "Store/WorkspaceTypes.h"

#include <QString>

#include <string>
#include <vector>

namespace tamrel::app::projectstatus {

// The loading screen's second line: "Opening my-project…", or
// "Preparing the selected project…" while no project is named.
QString loadingLine(const std::string& projectID);
// The same without the ellipsis, as the screen is spoken.
QString loadingAccessibleName(const std::string& projectID);

// The store has concluded that the account has no project to open, so
// nothing is loading any more.
bool hasNoAccessibleProjects(WorkspaceMode mode, const std::string& connectionStatus, bool hasConnectionIssue);
QString noAccessibleProjectsTitle();
QString noAccessibleProjectsDescription();

// The heading of an issue.
QString issueTitle(ProjectIssueKind kind);
QString issueSymbol(ProjectIssueKind kind);

// What the issue screen offers beyond Retry, the project menu, the summary
// and the technical details.
struct Remedies {
    bool apiNote = false;  // Tamrel changes nothing in the project itself
    bool apiSettingsLink = false;
    bool manageAccounts = false;
    friend bool operator==(const Remedies&, const Remedies&) = default;
};
Remedies remedies(const ProjectConnectionIssue& issue);
QString apiNote();

// One item of "Choose another project".
struct ProjectMenuItem {
    QString label;  // "Name — id", as shown (not escaped for mnemonics)
    std::string projectID;
    friend bool operator==(const ProjectMenuItem&, const ProjectMenuItem&) = default;
};
// Every available project but the failing one, in the store's order; the
// menu is disabled when this is empty.
std::vector<ProjectMenuItem> projectMenuItems(const std::vector<GoogleCloudProject>& projects,
                                              const std::string& failingProjectID);

// A text for a button, action or menu, where "&" would mark a mnemonic.
QString escapedMnemonics(QString text);

}  // namespace tamrel::app::projectstatus
