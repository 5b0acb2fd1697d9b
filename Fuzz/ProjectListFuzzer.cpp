// Replies of the Cloud Resource Manager projects list, read by the real
// client over a scripted session, page after page.
//
// Input: one byte chooses the status of the first reply; the rest is the
// reply bodies separated by "\n--\n" (later replies carry 200; once they are
// used up the session answers "{}", a last page).
//
// Properties: a listing ends in projects or a FirestoreClientError, never a
// transport failure; it holds only active projects, in file-browser order of
// their names; each project writes and reads back unchanged.

#include "FuzzSupport.h"

#include "Cloud/GoogleCloudClient.h"
#include "Values/JSONReading.h"
#include "Values/Presentation.h"

#include <nlohmann/json.hpp>

#include <memory>

using namespace tamrel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input input(data, size);
    const int status = fuzz::statusFor(input.byte());
    const auto bodies = input.pieces(fuzz::replySeparator, 64);

    auto session = std::make_shared<fuzz::ScriptedSession>();
    for (std::size_t i = 0; i < bodies.size(); ++i) session->reply(i == 0 ? status : 200, bodies[i]);
    if (bodies.empty()) session->reply(status, "");
    GoogleCloudRESTClient client(session, std::make_shared<FixedAccessTokenProvider>("token-1"),
                                 std::string(GoogleCloudRESTClient::defaultProjectsURL));
    try {
        const auto projects = client.listProjects();
        fuzz::require(status >= 200 && status <= 299, "a failed status never reads as success");
        for (std::size_t i = 0; i < projects.size(); ++i) {
            const auto& project = projects[i];
            fuzz::require(project.lifecycleState == "ACTIVE", "only active projects are listed");
            if (i > 0) {
                fuzz::require(!presentation::lessLikeFileBrowser(project.displayName, projects[i - 1].displayName),
                              "projects are in file-browser order of their names");
            }
            const std::string text = json::serialize(project.toJSON());
            const auto again =
                json::decode(text, [](const json::Node& node) { return GoogleCloudProject::fromJSON(node); });
            fuzz::require(again == project, "a project writes and reads back unchanged", text);
        }
    } catch (const FirestoreClientError& error) {
        fuzz::require(error.kind() != FirestoreClientError::Case::transport,
                      "a delivered reply never fails as a transport failure", error.message());
        fuzz::require(std::string_view(error.what()).size() > 0, "every error has a sentence");
        if (error.kind() == FirestoreClientError::Case::http) {
            fuzz::require(error.status() == status, "an http error keeps its status");
        }
    }
    return 0;
}
