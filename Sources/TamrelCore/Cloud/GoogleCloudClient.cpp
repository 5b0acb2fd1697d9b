/*
 * Lists the active Google Cloud projects a token can see by walking a paged REST listing until a
 * reply carries no further page token. listProjects drives the loop: it asks page for one reply at
 * a time, passes on the token from the reply before, and filters and sorts only once the last page
 * is in. page turns a failed status, a transport failure or undecodable JSON into a
 * FirestoreClientError. Projects gathered so far live in a local list, so an exception on a later
 * page discards them.
 */
#include "Cloud/GoogleCloudClient.h"

#include "Cloud/Authentication.h"
#include "Values/JSONReading.h"
#include "Values/Presentation.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <unordered_set>

namespace tamrel {

// One decoded reply. A missing or empty nextPageToken marks the last page.
struct GoogleCloudRESTClient::Page {
    std::vector<GoogleCloudProject> projects;
    std::optional<std::string> nextPageToken;
};

GoogleCloudRESTClient::GoogleCloudRESTClient(std::shared_ptr<HTTPSession> session,
                                             std::shared_ptr<AccessTokenProvider> tokenProvider,
                                             std::string projectsURL)
    : session_(std::move(session)), tokenProvider_(std::move(tokenProvider)), projectsURL_(std::move(projectsURL)) {}

namespace {

// The message of the error body {"error": {"message": ...}}, else the
// status's reason phrase.
std::string errorMessage(int status, std::string_view body) {
    std::optional<std::string> message;
    try {
        auto document = json::Document::parse(body);
        message = document.root().object().required("error").object().requiredString("message");
    } catch (const json::DecodingError&) {
    }
    return readableServerMessage(std::move(message), status);
}

}  // namespace

GoogleCloudRESTClient::Page GoogleCloudRESTClient::page(const std::optional<std::string>& pageToken,
                                                        std::stop_token stop) const {
    QueryItems query = {{"filter", "lifecycleState:ACTIVE"}, {"pageSize", "500"}};
    if (pageToken) query.emplace_back("pageToken", *pageToken);
    auto url = replacingQuery(projectsURL_, query);
    // The address is checked before a token is requested, so a bad projectsURL_ fails without
    // involving the token provider.
    if (!url) throw FirestoreClientError::invalidURL();

    HTTPRequest request;
    request.method = "GET";
    request.url = *url;
    request.timeout = std::chrono::seconds(30);
    // Fetched outside filterNetworkFailures, so the provider's own errors reach the caller
    // unchanged instead of becoming transport errors.
    const std::string token = tokenProvider_->accessToken(stop);
    request.headers = {{"Authorization", "Bearer " + token}, {"Accept", "application/json"}};

    return filterNetworkFailures<FirestoreClientError>(
        [&] {
            HTTPResponse response = session_->send(request, stop);
            if (!response.isHTTP()) throw FirestoreClientError::invalidResponse();
            const int status = response.status;
            if (status < 200 || status > 299) {
                std::string message = errorMessage(status, response.body);
                if (status == 401) throw FirestoreClientError::unauthorized();
                if (status == 403) throw FirestoreClientError::permissionDenied(std::move(message));
                throw FirestoreClientError::http(status, std::move(message));
            }
            try {
                auto document = json::Document::parse(response.body);
                auto object = document.root().object();
                Page page;
                // A reply without "projects" is an empty page, not an error: "{}" yields no
                // projects and no token, which ends the listing.
                if (auto projects = object.optional("projects")) {
                    for (const auto& node : projects->array())
                        page.projects.push_back(GoogleCloudProject::fromJSON(node));
                }
                page.nextPageToken = object.optionalString("nextPageToken");
                return page;
            } catch (const json::DecodingError& error) {
                // A decoding error may quote parts of the reply, so the access token is redacted
                // from its text before it travels on.
                throw FirestoreClientError::decoding(redactCredentials(error.what(), token));
            }
        },
        [](std::string description) { return FirestoreClientError::transport(std::move(description)); }, token);
}

std::vector<GoogleCloudProject> GoogleCloudRESTClient::listProjects(std::stop_token stop) const {
    std::vector<GoogleCloudProject> projects;
    std::unordered_set<std::string> tokensSeen;
    std::optional<std::string> pageToken;
    while (true) {
        // Checked before each request, the first included, so a cancelled listing asks for no
        // further page.
        throwIfCancelled(stop);
        Page next = page(pageToken, stop);
        std::move(next.projects.begin(), next.projects.end(), std::back_inserter(projects));
        if (!next.nextPageToken || next.nextPageToken->empty()) break;
        // A server that hands out a token it already gave would keep the
        // listing going for ever.
        if (!tokensSeen.insert(*next.nextPageToken).second) {
            throw FirestoreClientError::decoding("Google Cloud repeated a project page token.");
        }
        // Moving is fine here because tokensSeen already holds its own copy of the token.
        pageToken = std::move(next.nextPageToken);
    }
    // The query already asks for active projects; this drops whatever the server returns in
    // another state.
    std::erase_if(projects, [](const GoogleCloudProject& project) { return project.lifecycleState != "ACTIVE"; });
    // Sorting waits for the whole list, since names on a later page may belong before those on an
    // earlier one.
    std::stable_sort(projects.begin(), projects.end(), [](const GoogleCloudProject& a, const GoogleCloudProject& b) {
        return presentation::lessLikeFileBrowser(a.displayName, b.displayName);
    });
    return projects;
}

}  // namespace tamrel
