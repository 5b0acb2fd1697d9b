/*
 * Plays the remote side of a Google sign-in for tests and wires a store to it. The browser script
 * passes the authorization address to authorize, which records a grant; a second-instance thread
 * then carries the callback to the instance server, whose signal delivers it to the store. The
 * token endpoint checks the code it receives against that grant and ties the new access token to a
 * profile. HTTP handlers and test code share the fake server's state under one mutex, and the
 * event loop must run for a callback to arrive.
 */
#include "GoogleSignInSupport.h"

#include <QTest>
#include <QUrl>
#include <QUrlQuery>

#include <openssl/evp.h>

namespace tamrel::app::testing {

namespace {

// The S256 challenge of a verifier, computed here rather than by the code
// under test: unpadded base64url of the verifier's SHA-256 digest.
std::string s256(const std::string& verifier) {
    // The buffer fits the largest digest, so length, 32 for SHA-256, decides how much is encoded;
    // 32 bytes give 43 characters without padding.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(verifier.data(), verifier.size(), digest, &length, EVP_sha256(), nullptr);
    QByteArray encoded = QByteArray(reinterpret_cast<const char*>(digest), static_cast<qsizetype>(length))
                             .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    return encoded.toStdString();
}

// A missing header or another scheme gives an empty string, which no issued token equals, so serve
// answers 401.
std::string bearerToken(const httplib::Request& request) {
    const std::string header = request.get_header_value("Authorization");
    return header.starts_with("Bearer ") ? header.substr(7) : std::string();
}

std::string oauthError(const std::string& error, const std::string& description) {
    return nlohmann::json{{"error", error}, {"error_description", description}}.dump();
}

}  // namespace

// --- FakeGoogleServer -----------------------------------------------------------

FakeGoogleServer::FakeGoogleServer()
    : server_([this](httplib::Server& http) {
          // One handler serves all three routes, since serve chooses by path. It captures this,
          // which works because server_ is the last member and the state the handler uses is
          // already built.
          auto handler = [this](const httplib::Request& request, httplib::Response& response) {
              const Reply reply = serve(request);
              response.status = reply.status;
              response.set_content(reply.body, "application/json");
          };
          http.Post("/token", handler);
          http.Get("/v1/userinfo", handler);
          http.Get("/v1/projects", handler);
      }) {}

std::string FakeGoogleServer::authorize(const std::string& authorizationURL, const std::optional<std::string>& error) {
    const QUrlQuery query(QUrl(QString::fromStdString(authorizationURL)));
    auto item = [&](const char* name) {
        return query.queryItemValue(QString::fromLatin1(name), QUrl::FullyDecoded).toStdString();
    };
    const std::string redirectURI = item("redirect_uri");
    std::string callback =
        redirectURI + "?state=" + QUrl::toPercentEncoding(QString::fromStdString(item("state"))).toStdString();
    // A refusal returns before a code is issued, so it leaves no grant behind.
    if (error) return callback + "&error=" + *error;

    std::string code;
    {
        std::lock_guard lock(mutex_);
        // Google's codes hold a slash, which the callback carries encoded.
        code = "4/code-" + std::to_string(++issued_);
        // The first code is 4/code-1, sent as 4%2Fcode-1, while the grant is filed under the
        // decoded form that the token request brings back.
        grants_[code] = Grant{item("code_challenge"), redirectURI, item("client_id")};
    }
    return callback + "&code=" + QUrl::toPercentEncoding(QString::fromStdString(code)).toStdString() +
           "&scope=openid%20email";
}

void FakeGoogleServer::setProfile(nlohmann::json profile) {
    std::lock_guard lock(mutex_);
    profile_ = std::move(profile);
}

void FakeGoogleServer::setProjects(nlohmann::json projects) {
    std::lock_guard lock(mutex_);
    projects_ = std::move(projects);
}

// Replies queue up: two for the same path answer its next two requests in the order they were
// added, and entries for other paths stay untouched.
void FakeGoogleServer::scriptReply(std::string path, int status, std::string body) {
    std::lock_guard lock(mutex_);
    scripts_.emplace_back(std::move(path), Reply{status, std::move(body)});
}

std::vector<FakeGoogleServer::Exchange> FakeGoogleServer::exchanges() const {
    std::lock_guard lock(mutex_);
    return exchanges_;
}

std::string FakeGoogleServer::lastAccessToken() const {
    std::lock_guard lock(mutex_);
    return lastAccessToken_;
}

std::vector<std::string> FakeGoogleServer::requestPaths() const {
    std::lock_guard lock(mutex_);
    return requestPaths_;
}

// Expects the caller to hold mutex_. The reply is copied out before the erase because that
// invalidates the iterator.
std::optional<FakeGoogleServer::Reply> FakeGoogleServer::scripted(const std::string& path) {
    for (auto script = scripts_.begin(); script != scripts_.end(); ++script) {
        if (script->first == path) {
            Reply reply = script->second;
            scripts_.erase(script);
            return reply;
        }
    }
    return std::nullopt;
}

FakeGoogleServer::Reply FakeGoogleServer::serve(const httplib::Request& request) {
    // Held for the whole request, so scripted and exchange must not lock again: std::mutex is not
    // recursive.
    std::lock_guard lock(mutex_);
    requestPaths_.push_back(request.path);
    // A scripted reply to /token bypasses exchange: nothing is added to exchanges_, and the code
    // stays good for a later request.
    if (auto reply = scripted(request.path)) return *reply;
    if (request.path == "/token") return exchange(request);

    const auto profile = profilesByToken_.find(bearerToken(request));
    if (profile == profilesByToken_.end()) return Reply{401, oauthError("invalid_token", "Invalid Credentials")};
    if (request.path == "/v1/userinfo") return Reply{200, profile->second.dump()};
    // Every project in one page, whatever the filter asks for; the client
    // keeps the active ones.
    return Reply{200, nlohmann::json{{"projects", projects_}}.dump()};
}

FakeGoogleServer::Reply FakeGoogleServer::exchange(const httplib::Request& request) {
    Exchange exchange;
    for (const auto& [name, value] : request.params) exchange.fields[name] = value;
    auto field = [&](const char* name) {
        auto found = exchange.fields.find(name);
        return found == exchange.fields.end() ? std::string() : found->second;
    };
    auto grant = grants_.find(field("code"));
    // The end check comes before the grant is dereferenced, and && stops there for an unknown
    // code. An absent field reads as empty, but client_secret is refused by mere presence, even
    // with an empty value.
    exchange.granted = field("grant_type") == "authorization_code" && grant != grants_.end() &&
                       grant->second.challenge == s256(field("code_verifier")) &&
                       grant->second.redirectURI == field("redirect_uri") &&
                       grant->second.clientID == field("client_id") && !exchange.fields.contains("client_secret");
    // Recorded before the refusal returns, so failed attempts are listed as well. The grant
    // survives a refusal, and the same code can be tried again.
    exchanges_.push_back(exchange);
    if (!exchange.granted) return Reply{400, oauthError("invalid_grant", "Bad Request")};

    // A code is good for one exchange.
    grants_.erase(grant);
    // The number counts refused exchanges too: one refusal followed by a grant yields
    // ya29.token-2. The profile is copied, so a later setProfile leaves this token's answer
    // unchanged.
    lastAccessToken_ = "ya29.token-" + std::to_string(exchanges_.size());
    profilesByToken_[lastAccessToken_] = profile_;
    return Reply{200, nlohmann::json{{"access_token", lastAccessToken_},
                                     {"expires_in", 3599},
                                     {"refresh_token", "1//refresh-" + std::to_string(exchanges_.size())},
                                     {"scope", "openid https://www.googleapis.com/auth/datastore"},
                                     {"token_type", "Bearer"}}
                          .dump()};
}

// --- SecondInstances ----------------------------------------------------------------

SecondInstances::~SecondInstances() { waitForAll(); }

void SecondInstances::handOver(const std::string& url) {
    std::unique_ptr<QThread> thread(QThread::create([this, url = QString::fromStdString(url)] {
        const CallbackForwarding result = forwardToRunningInstance(url, serverName_);
        std::lock_guard lock(mutex_);
        results_.push_back(result);
    }));
    thread->start();
    std::lock_guard lock(mutex_);
    threads_.push_back(std::move(thread));
}

void SecondInstances::waitForAll() {
    // Only the pointers are taken under the lock. Holding it while waiting would deadlock, because
    // each thread needs mutex_ to store its result before it ends. The pointers stay valid as
    // threads_ drops nothing until destruction.
    std::vector<QThread*> threads;
    {
        std::lock_guard lock(mutex_);
        for (auto& thread : threads_) threads.push_back(thread.get());
    }
    // The running instance answers from the event loop, which must keep
    // turning meanwhile.
    for (QThread* thread : threads) {
        while (!thread->wait(5)) QCoreApplication::processEvents();
    }
}

std::vector<CallbackForwarding> SecondInstances::results() const {
    std::lock_guard lock(mutex_);
    return results_;
}

// --- GoogleWorld --------------------------------------------------------------------

GoogleWorld::GoogleWorld() {
    if (instanceServer.listen() != SingleInstanceServer::ListenResult::listening) {
        qFatal("the test's instance server could not listen: %s", qPrintable(instanceServer.errorString()));
    }
    firestore.put("orders/o1", {{"total", FirestoreValue::integer(12)}});
    google.setProjects(projects());
    google.setProfile(profile("subject-ada", "Ada Lovelace", "ada@example.com", true));
    // The shared browser value is read at each call, so a test can change *browser between
    // sign-ins. handOver returns at once, so the opener does not wait for the callback.
    fixture.browserOpener()->setScript([this, browser = browser](const std::string& url) {
        switch (*browser) {
            case Browser::returnsCode: secondInstances.handOver(google.authorize(url)); break;
            case Browser::returnsError: secondInstances.handOver(google.authorize(url, "access_denied")); break;
            case Browser::neverReturns: break;
        }
        return true;
    });
}

GoogleWorld::~GoogleWorld() {
    (void)QTest::qWaitFor([] { return WorkerPool::shared().activeThreadCount() == 0; }, 5000);
    // Handles events the finished workers left behind while the servers and the fixture still
    // exist, as members are destroyed only after this body.
    QCoreApplication::processEvents();
}

WorkspaceServices GoogleWorld::services() const {
    auto services = fixture.services();
    services.credentialStore = credentials;
    services.configuration = [] { return AppConfiguration{clientID, scheme, "unknown", "unknown"}; };
    services.endpoints.tokenURL = google.tokenURL();
    services.endpoints.userInfoURL = google.userInfoURL();
    services.endpoints.projectsURL = google.projectsURL();
    services.endpoints.firestoreBaseURL = firestore.baseURL();
    return services;
}

std::shared_ptr<WorkspaceStore> GoogleWorld::makeStore() const {
    auto store = WorkspaceStore::disconnected(services());
    // The store is also the context object, so the connection ends with it. The lambda holds a raw
    // pointer because a shared one would keep the store alive through its own connection.
    QObject::connect(
        &instanceServer, &SingleInstanceServer::callbackReceived, store.get(),
        [store = store.get()](const QString& url) { store->deliverGoogleSignInCallback(url.toStdString()); });
    return store;
}

nlohmann::json GoogleWorld::profile(const std::string& subject, const std::optional<std::string>& name,
                                    const std::optional<std::string>& email, bool emailVerified) {
    nlohmann::json profile{{"sub", subject}, {"email_verified", emailVerified}};
    if (name) profile["name"] = *name;
    if (email) profile["email"] = *email;
    profile["picture"] = "https://lh3.googleusercontent.com/a/" + subject;
    return profile;
}

nlohmann::json GoogleWorld::projects() {
    return nlohmann::json::array({
        {{"projectId", "zeta-lab"}, {"projectNumber", "222"}, {"name", "Zeta Lab"}, {"lifecycleState", "ACTIVE"}},
        {{"projectId", "old-one"}, {"projectNumber", "333"}, {"name", "Old"}, {"lifecycleState", "DELETE_REQUESTED"}},
        {{"projectId", projectID}, {"projectNumber", "111"}, {"name", "Alpha Shop"}, {"lifecycleState", "ACTIVE"}},
    });
}

std::vector<AccountRecord> savedRecords(const GoogleWorld& world) { return world.fixture.accountRegistry()->records(); }

}  // namespace tamrel::app::testing
