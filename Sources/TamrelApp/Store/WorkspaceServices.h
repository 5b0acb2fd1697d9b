#pragma once

// Everything a workspace store works with, injected at its creation: the
// three file stores, the credential store, the analytics client, the user
// settings, Google's endpoints, the HTTP session, the clock and the
// configuration. `standard()` gives the application's own; tests build stores
// over temporary files, in-memory credentials, scripted clients and local
// HTTP servers.

#include "Store/AppConfiguration.h"
#include "Store/FilePanels.h"
#include "Store/GoogleOAuthAuthenticator.h"
#include "Store/UserDefaults.h"

#include "Storage/AccountRegistry.h"
#include "Cloud/FirestoreClient.h"
#include "Cloud/GoogleCloudClient.h"
#include "Cloud/HTTPSession.h"
#include "Values/Instant.h"
#include "Cloud/KeychainCredentialStore.h"
#include "Storage/OperationHistory.h"
#include "Storage/SavedQueries.h"
#include "Values/Telemetry.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tamrel::app {

// The keychain service name of every account credential.
inline constexpr const char* kCredentialServiceName = "com.hollowbrick.tamrel.credentials";

// The Google addresses the store hands to the cloud clients.
struct GoogleEndpoints {
    std::string tokenURL = "https://oauth2.googleapis.com/token";
    std::string userInfoURL = "https://openidconnect.googleapis.com/v1/userinfo";
    std::string projectsURL = std::string(GoogleCloudRESTClient::defaultProjectsURL);
    std::string firestoreBaseURL = std::string(FirestoreRESTClient::defaultBaseURL);
};

// The HTTP session every cloud client of the application sends through: no
// cookies or cache, 30 s idle and 60 s total time-outs, the user agent
// "Tamrel/1.0 Linux", and waiting for connectivity: a request that could not
// connect at all (the name did not resolve or the connect failed outright, so
// nothing was sent) is tried again until the resource time-out has passed,
// unless it is cancelled. A connect that timed out has already waited the
// request time-out and is not tried again, so that a run of writes on a
// silent link ends. A request that may have reached the server is never sent
// again.
class ConnectivityWaitingHTTPSession final : public HTTPSession {
public:
    struct Options {
        std::chrono::milliseconds waitLimit = std::chrono::seconds(60);
        std::chrono::milliseconds retryInterval = std::chrono::seconds(1);
    };
    ConnectivityWaitingHTTPSession(std::shared_ptr<HTTPSession> inner, Options options);
    explicit ConnectivityWaitingHTTPSession(std::shared_ptr<HTTPSession> inner)
        : ConnectivityWaitingHTTPSession(std::move(inner), Options{}) {}

    HTTPResponse send(const HTTPRequest& request, std::stop_token stop = {}) override;

private:
    std::shared_ptr<HTTPSession> inner_;
    Options options_;
};

// A new session with the shared settings on every call.
std::shared_ptr<HTTPSession> makeTamrelHTTPSession();

// Whether the address a browser sign-in ends with can come back to this
// program: the desktop hands it to a second `tamrel <url>`, which passes it
// over the single-instance socket. Closed when this program listens on no
// such socket, with the sentence that says why.
struct SignInChannel {
    enum class State { open, closed };
    State state = State::open;
    // Why it is closed ("Tamrel has no private runtime folder: ...").
    std::string reason;

    static SignInChannel closed(std::string reason) { return {State::closed, std::move(reason)}; }
    bool isOpen() const { return state == State::open; }
    friend bool operator==(const SignInChannel&, const SignInChannel&) = default;
};

struct WorkspaceServices {
    std::shared_ptr<AccountRegistry> accountRegistry;
    std::shared_ptr<CredentialStore> credentialStore;
    std::shared_ptr<OperationHistoryStore> historyStore;
    std::shared_ptr<SavedQueryStore> savedQueryStore;
    std::shared_ptr<AnalyticsClient> analytics;
    std::shared_ptr<UserDefaults> defaults;
    GoogleEndpoints endpoints;
    Clock clock = currentInstant;
    std::function<AppConfiguration()> configuration = AppConfiguration::current;
    // A new HTTP session for each client the store builds.
    std::function<std::shared_ptr<HTTPSession>()> makeHTTPSession = makeTamrelHTTPSession;
    // The Firestore client of an activated project. Empty: a
    // FirestoreRESTClient over a new session at endpoints.firestoreBaseURL.
    std::function<std::shared_ptr<FirestoreClient>(std::shared_ptr<AccessTokenProvider>)> makeFirestoreClient;
    // The choosers of the files to import and of export destinations. None:
    // every choice counts as cancelled.
    std::shared_ptr<FilePanels> filePanels;
    // The browser sign-in of a Google connection, a new one for each: the
    // desktop's browser, with the callback handed over by a second instance.
    std::function<std::shared_ptr<BrowserSignIn>()> makeBrowserSignIn = [] { return GoogleOAuthAuthenticator::make(); };
    // Whether a sign-in's address can come back from the browser; open
    // unless the program says otherwise.
    SignInChannel signInChannel;
    // What the program's start found and did with its own files (a lock
    // file set aside, one it could not take), said in the status bar once
    // the accounts are restored. The first window's store only.
    std::vector<std::string> startNotices;

    // The application's services, in the order the factory creates them:
    // account registry, keychain credential store, history store, saved-query
    // store, no-op analytics, the user's settings; the file choosers given
    // (the desktop's file dialogs, from a room that may show widgets) and
    // the browser sign-in.
    static WorkspaceServices standard(std::shared_ptr<FilePanels> filePanels);

    std::shared_ptr<FirestoreClient> firestoreClient(std::shared_ptr<AccessTokenProvider> tokenProvider) const;
};

}  // namespace tamrel::app
