#pragma once

// The Google Cloud projects a signed-in user can open, from the Cloud
// Resource Manager API v1.

#include "Cloud/FirestoreClient.h"
#include "Cloud/HTTPSession.h"
#include "Values/Models.h"

#include <memory>
#include <stop_token>
#include <string>
#include <vector>

namespace tamrel {

class GoogleCloudClient {
public:
    virtual ~GoogleCloudClient() = default;
    virtual std::vector<GoogleCloudProject> listProjects(std::stop_token stop = {}) const = 0;
};

class GoogleCloudRESTClient final : public GoogleCloudClient {
public:
    // Google's Resource Manager v1 projects address.
    static constexpr std::string_view defaultProjectsURL = "https://cloudresourcemanager.googleapis.com/v1/projects";

    GoogleCloudRESTClient(std::shared_ptr<HTTPSession> session, std::shared_ptr<AccessTokenProvider> tokenProvider,
                          std::string projectsURL);

    // Every active project the token's user can see, in file-browser order of
    // their display names (Google's order among equal names). Pages are
    // fetched one after another, each with a fresh token; a page token that
    // comes back a second time fails with decoding. Fails with
    // FirestoreClientError, with the token provider's own error, or with
    // CancellationError; no partial list.
    std::vector<GoogleCloudProject> listProjects(std::stop_token stop = {}) const override;

private:
    struct Page;
    Page page(const std::optional<std::string>& pageToken, std::stop_token stop) const;

    std::shared_ptr<HTTPSession> session_;
    std::shared_ptr<AccessTokenProvider> tokenProvider_;
    std::string projectsURL_;
};

}  // namespace tamrel
