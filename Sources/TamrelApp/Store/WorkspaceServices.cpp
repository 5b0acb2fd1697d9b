#include "Store/WorkspaceServices.h"

#include <condition_variable>
#include <mutex>

namespace tamrel::app {

ConnectivityWaitingHTTPSession::ConnectivityWaitingHTTPSession(std::shared_ptr<HTTPSession> inner, Options options)
    : inner_(std::move(inner)), options_(options) {}

HTTPResponse ConnectivityWaitingHTTPSession::send(const HTTPRequest& request, std::stop_token stop) {
    const auto deadline = std::chrono::steady_clock::now() + options_.waitLimit;
    while (true) {
        try {
            return inner_->send(request, stop);
        } catch (const HTTPTransportError& error) {
            // Only a connection that was never made is waited out: nothing
            // reached the server, so trying again cannot repeat a write. Any
            // other failure may have reached it and goes to the caller, which
            // learns what became of a write instead of sending it again.
            if (error.code() != HTTPTransportError::Code::cannotConnect || error.mayHaveReachedServer()) throw;
            if (std::chrono::steady_clock::now() + options_.retryInterval >= deadline) throw;
        }
        // Sleep until the next try, waking at once when cancelled.
        std::mutex mutex;
        std::condition_variable_any wake;
        std::unique_lock lock(mutex);
        wake.wait_for(lock, stop, options_.retryInterval, [] { return false; });
        throwIfCancelled(stop);
    }
}

std::shared_ptr<HTTPSession> makeTamrelHTTPSession() {
    return std::make_shared<ConnectivityWaitingHTTPSession>(std::make_shared<CurlHTTPSession>());
}

WorkspaceServices WorkspaceServices::standard(std::shared_ptr<FilePanels> filePanels) {
    WorkspaceServices services;
    services.accountRegistry = std::make_shared<AccountRegistry>(AccountRegistry::applicationSupport());
    services.credentialStore = std::make_shared<KeychainCredentialStore>(kCredentialServiceName);
    services.historyStore = std::make_shared<OperationHistoryStore>(OperationHistoryStore::applicationSupport());
    services.savedQueryStore = std::make_shared<SavedQueryStore>(SavedQueryStore::applicationSupport());
    services.analytics = std::make_shared<NoopAnalyticsClient>();
    services.defaults = UserDefaults::standard();
    services.filePanels = std::move(filePanels);
    return services;
}

std::shared_ptr<FirestoreClient> WorkspaceServices::firestoreClient(
    std::shared_ptr<AccessTokenProvider> tokenProvider) const {
    if (makeFirestoreClient) return makeFirestoreClient(std::move(tokenProvider));
    return std::make_shared<FirestoreRESTClient>(makeHTTPSession(), std::move(tokenProvider),
                                                 endpoints.firestoreBaseURL);
}

}  // namespace tamrel::app
