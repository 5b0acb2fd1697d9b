#pragma once

// Google sign-in without Google: its authorization page, token endpoint,
// userinfo endpoint and project list on 127.0.0.1, second instances of the
// application handing callback addresses over the local socket, and a world
// of a store wired to them and to a local Firestore.

#include "FakeFirestoreServer.h"
#include "Store/GoogleOAuthAuthenticator.h"
#include "Application/SingleInstance.h"
#include "LocalHTTPServer.h"
#include "ScriptedCredentialStore.h"
#include "StoreFixture.h"

#include <QTemporaryDir>
#include <QThread>

#include <nlohmann/json.hpp>

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tamrel::app::testing {

// Google's side of a sign-in. The token endpoint takes only a code that the
// authorization page gave out, with the verifier whose S256 challenge that
// page received, the same redirect address and client ID; it hands out an
// access token and a refresh token. The userinfo endpoint answers with the
// profile that was current when the token was issued; the project list
// answers any issued token.
class FakeGoogleServer {
public:
    FakeGoogleServer();

    std::string tokenURL() const { return server_.url("/token"); }
    std::string userInfoURL() const { return server_.url("/v1/userinfo"); }
    std::string projectsURL() const { return server_.url("/v1/projects"); }

    // The authorization page: the user agrees and the browser is sent to the
    // request's redirect address with its state and a new code, or with
    // `error` in place of the code.
    std::string authorize(const std::string& authorizationURL, const std::optional<std::string>& error = std::nullopt);

    // The userinfo reply for tokens issued from now on.
    void setProfile(nlohmann::json profile);
    // The projects the list holds ("projects" of the reply), in reply order.
    void setProjects(nlohmann::json projects);
    // The next request for `path` gets this reply instead of being served.
    void scriptReply(std::string path, int status, std::string body);

    // The code exchanges, with whether each was granted.
    struct Exchange {
        std::map<std::string, std::string> fields;
        bool granted = false;
    };
    std::vector<Exchange> exchanges() const;
    // The access token of the last granted exchange.
    std::string lastAccessToken() const;
    // The paths of every request, in order of arrival.
    std::vector<std::string> requestPaths() const;

private:
    struct Grant {
        std::string challenge;
        std::string redirectURI;
        std::string clientID;
    };
    struct Reply {
        int status = 200;
        std::string body;
    };
    Reply serve(const httplib::Request& request);
    Reply exchange(const httplib::Request& request);
    std::optional<Reply> scripted(const std::string& path);

    mutable std::mutex mutex_;
    std::map<std::string, Grant> grants_;
    std::map<std::string, nlohmann::json> profilesByToken_;
    nlohmann::json profile_;
    nlohmann::json projects_ = nlohmann::json::array();
    std::deque<std::pair<std::string, Reply>> scripts_;
    std::vector<Exchange> exchanges_;
    std::vector<std::string> requestPaths_;
    std::string lastAccessToken_;
    int issued_ = 0;
    // Last: stops serving before the state above goes away.
    tamrel::testing::LocalHTTPServer server_;
};

// Second `tamrel <url>` processes, each a thread of its own: the address goes
// over the local socket to the running instance's server.
class SecondInstances {
public:
    explicit SecondInstances(QString serverName) : serverName_(std::move(serverName)) {}
    ~SecondInstances();
    SecondInstances(const SecondInstances&) = delete;
    SecondInstances& operator=(const SecondInstances&) = delete;

    // Starts one; returns at once.
    void handOver(const std::string& url);
    // Waits until every one started has ended.
    void waitForAll();
    // How each ended, in order of ending.
    std::vector<CallbackForwarding> results() const;

private:
    QString serverName_;
    mutable std::mutex mutex_;
    std::vector<CallbackForwarding> results_;
    std::vector<std::unique_ptr<QThread>> threads_;
};

// A store connected to fake Google and Firestore servers, in a build
// configured for sign-in. The fixture's browser plays Google's authorization
// page and sends the callback through a second instance to the instance
// server, which hands it to the store.
struct GoogleWorld {
    static constexpr const char* clientID = "1234-test.apps.googleusercontent.com";
    static constexpr const char* scheme = "com.example.tamrel-test";
    // The Firestore project; the first in the user's project list.
    static constexpr const char* projectID = "alpha-shop";

    // What the browser does with the authorization page.
    enum class Browser { returnsCode, returnsError, neverReturns };

    GoogleWorld();
    // Lets the work the stores started end first (a document's subcollection
    // listing may still be under way), so the servers stop at once.
    ~GoogleWorld();

    WorkspaceServices services() const;
    std::shared_ptr<WorkspaceStore> makeStore() const;

    // A user's userinfo reply.
    static nlohmann::json profile(const std::string& subject, const std::optional<std::string>& name,
                                  const std::optional<std::string>& email, bool emailVerified);
    // The projects "alpha-shop" (named "Alpha Shop") and "zeta-lab" ("Zeta
    // Lab"), listed in the opposite order, and a deleted one.
    static nlohmann::json projects();

    StoreFixture fixture;
    std::shared_ptr<ScriptedCredentialStore> credentials = std::make_shared<ScriptedCredentialStore>();
    FakeGoogleServer google;
    tamrel::testing::FakeFirestoreServer firestore{projectID};
    QTemporaryDir runtimeDirectory;
    SingleInstanceServer instanceServer{instanceServerName(runtimeDirectory.path()),
                                        [] { return std::string(scheme); }};
    std::shared_ptr<Browser> browser = std::make_shared<Browser>(Browser::returnsCode);
    SecondInstances secondInstances{instanceServer.serverName()};
};

// The account records of the account file.
std::vector<AccountRecord> savedRecords(const GoogleWorld& world);

}  // namespace tamrel::app::testing
