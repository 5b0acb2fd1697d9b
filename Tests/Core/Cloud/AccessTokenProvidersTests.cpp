/*
 * Checks how two token providers, one refreshing a stored Google credential and one exchanging a
 * signed service-account assertion, cache, renew and share access tokens. A settable clock moves a
 * token across the sixty-second limit, a counting store shows when the keychain is read or
 * written, and a fake session or a local server supplies the replies. The concurrent tests hold a
 * reply at a gate until callers have piled up, then check that one request served them all.
 * Failures are compared by type and content, and a further call shows whether anything was wrongly
 * cached.
 */
#include "Cloud/AccessTokenProviders.h"
#include "Failures.h"
#include "FakeHTTPSession.h"
#include "LocalHTTPServer.h"
#include "RedirectingHTTPSession.h"
#include "Cloud/ServiceAccount.h"
#include "ServiceAccountTestKey.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <variant>
#include <vector>

using namespace tamrel;
using namespace std::chrono_literals;
using tamrel::testing::failureOf;
using tamrel::testing::FakeNetwork;
using tamrel::testing::Gate;
using tamrel::testing::jsonReply;
using tamrel::testing::LocalHTTPServer;
using tamrel::testing::RedirectingHTTPSession;
using tamrel::testing::ServiceAccountTestKey;

namespace {

// Fixed starting time for the clocks here. Expiries are written relative to it, so no result
// depends on the real time of day.
const Instant kNow = instantFromUnixSeconds(1'700'000'000);
constexpr const char* kAccount = "tamrel.account.0b6a6a4e-7f0e-4d7a-9f43-4c3c2f1e5a01";

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

// An in-memory keychain that counts what is asked of it.
class CountingCredentialStore final : public CredentialStore {
public:
    // Counts the attempt before passing it on, so a save that the inner store rejects is counted
    // too.
    void save(const Bytes& data, const std::string& account) override {
        ++saves;
        items.save(data, account);
    }
    Bytes load(const std::string& account) override {
        // A load that throws counts as well, which is how a test can see that a missing item is
        // looked up again on the next call.
        ++loadCount;
        return items.load(account);
    }
    void remove(const std::string& account) override { items.remove(account); }

    std::size_t loads() const { return loadCount; }
    // What the keychain holds, read without being counted.
    OAuthCredential credential() { return OAuthCredential::fromKeychainData(items.load(kAccount)); }

    // Public so that a test can seed, empty or break the store directly without disturbing the
    // counts.
    InMemoryCredentialStore items;
    std::atomic<int> saves{0};
    std::atomic<std::size_t> loadCount{0};
};

// A settable clock that counts how often a provider asked it. A provider asks
// once per call, while it decides between its cached token and the refresh in
// flight, so a count of n means n callers have made that decision.
class CountingClock {
public:
    // The returned function holds a pointer to this object, so the clock must outlive each
    // provider that uses it. The fixtures ensure this by declaring the clock before the provider.
    Clock clock() {
        return [this] {
            std::size_t count;
            {
                // The lock covers only the count. It is released before the callback runs, so a
                // callback may block or open a gate without holding up waitForCalls.
                std::lock_guard lock(mutex_);
                count = ++calls_;
            }
            changed_.notify_all();
            if (onCall_) onCall_(count);
            return now_.load();
        };
    }
    // Meant for the token client, whose own readings of the time would otherwise be mistaken for
    // provider calls and release a gate too early.
    Clock uncounted() {
        return [this] { return now_.load(); };
    }
    void set(Instant instant) { now_ = instant; }
    // Runs on the thread of the call, with its number.
    void onCall(std::function<void(std::size_t)> action) { onCall_ = std::move(action); }
    // Returns true once at least count calls have been made, even if they came before the wait
    // began, and false after five seconds so that a lost call fails the test instead of hanging
    // it.
    bool waitForCalls(std::size_t count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 5s, [&] { return calls_ >= count; });
    }

private:
    std::atomic<Instant> now_{kNow};
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t calls_ = 0;
    // Not guarded by the mutex, so it has to be set before any other thread uses the clock.
    std::function<void(std::size_t)> onCall_;
};

using Outcome = std::variant<std::string, std::exception_ptr>;

// Turns a throw into a value, so a worker thread can hand back either a token or its failure and
// the test can examine both on its own thread.
Outcome outcomeOf(const std::function<std::string()>& operation) {
    try {
        return operation();
    } catch (...) {
        return std::current_exception();
    }
}

template <typename Error>
Error errorOf(const Outcome& outcome) {
    // A token where a failure was expected leaves no Error to return, so the test is marked failed
    // and the helper throws to get out.
    if (const auto* token = std::get_if<std::string>(&outcome)) {
        ADD_FAILURE() << "returned the token " << *token;
        throw std::logic_error("no failure");
    }
    // Rethrowing lets failureOf catch the stored exception by its type, as it would one thrown
    // directly by a call.
    return failureOf<Error>([&] { std::rethrow_exception(std::get<std::exception_ptr>(outcome)); });
}

std::vector<Outcome> concurrently(std::size_t count, const std::function<std::string()>& operation) {
    // The tasks capture operation by reference. That holds because every future is collected
    // before this function returns. Outcomes are in starting order, not in order of completion.
    std::vector<std::future<Outcome>> futures;
    for (std::size_t index = 0; index < count; ++index)
        futures.push_back(std::async(std::launch::async, [&] { return outcomeOf(operation); }));
    std::vector<Outcome> outcomes;
    for (auto& future : futures) outcomes.push_back(future.get());
    return outcomes;
}

GoogleOAuthConfiguration configuration() {
    return GoogleOAuthConfiguration{"client-1.apps.googleusercontent.com", "com.example.tamrel", {"openid"}};
}

// left is the time remaining at kNow: 61s is still usable, 0s has just run out and a negative
// value expired earlier.
OAuthCredential credential(std::string accessToken, std::optional<std::string> refreshToken,
                           std::chrono::microseconds left) {
    return OAuthCredential{std::move(accessToken), std::move(refreshToken), kNow + left, {"openid"}};
}

// Compared as a whole string, so the order of the fields and the escaping count: the token 1//r
// must arrive as 1%2F%2Fr.
const char* kRefreshBody =
    "client_id=client-1.apps.googleusercontent.com&grant_type=refresh_token&refresh_token=1%2F%2Fr";

// --- GoogleAccessTokenProvider -------------------------------------------------

struct GoogleProviderFixture : ::testing::Test {
    // Members are built in this order and destroyed in reverse, so the clock and store exist
    // before the provider and outlast it.
    CountingClock clock;
    std::shared_ptr<CountingCredentialStore> store = std::make_shared<CountingCredentialStore>();
    FakeNetwork network;
    std::shared_ptr<GoogleOAuthTokenClient> tokenClient = std::make_shared<GoogleOAuthTokenClient>(
        configuration(), network.session, "https://oauth2.example.test/token", clock.uncounted());
    std::unique_ptr<GoogleAccessTokenProvider> provider =
        std::make_unique<GoogleAccessTokenProvider>(store, kAccount, tokenClient, clock.clock());

    // Writes to the inner store behind the provider's back. The save is not counted, and the
    // provider learns of the credential only when it loads it.
    void keep(const OAuthCredential& stored) { store->items.save(stored.keychainData(), kAccount); }
};

}  // namespace

TEST_F(GoogleProviderFixture, CachedTokenServesWhileMoreThanSixtySecondsRemain) {
    // 61 seconds left is just above the limit, so both calls are served without a request, and
    // only the first one reads the keychain.
    keep(credential("cached", "1//r", 61s));
    EXPECT_EQ(provider->accessToken(), "cached");
    EXPECT_EQ(provider->accessToken(), "cached");
    EXPECT_EQ(store->loads(), 1u);
    EXPECT_EQ(network.session->requestCount(), 0u);

    // Exactly sixty seconds left: refreshed, saved, and served from memory.
    clock.set(kNow + 1s);
    network.session->reply(200, R"({"access_token":"fresh","expires_in":3600,"scope":"openid"})");
    EXPECT_EQ(provider->accessToken(), "fresh");
    EXPECT_EQ(network.session->request(0).body, kRefreshBody);
    EXPECT_EQ(store->saves, 1);
    // The new expiry runs from the moment of the refresh, kNow + 1s, not from the old expiry. The
    // reply names no refresh token, so 1//r must survive.
    EXPECT_EQ(store->credential(), (OAuthCredential{"fresh", "1//r", kNow + 1s + 3600s, {"openid"}}));
    EXPECT_EQ(provider->accessToken(), "fresh");
    EXPECT_EQ(network.session->requestCount(), 1u);
    // Still one load: the refresh took its refresh token from the credential in memory.
    EXPECT_EQ(store->loads(), 1u);
}

TEST_F(GoogleProviderFixture, RotatedRefreshTokenIsSavedForTheNextRefresh) {
    keep(credential("old", "1//r", 0s));
    // A lifetime of 30 seconds is already inside the sixty-second limit. The caller that refreshed
    // still gets a1, but the next call must refresh again without the clock being moved.
    network.session->reply(200, R"({"access_token":"a1","expires_in":30,"refresh_token":"1//rotated"})");
    EXPECT_EQ(provider->accessToken(), "a1");
    EXPECT_EQ(store->credential().refreshToken, "1//rotated");

    // The token expires within the tolerance: the next refresh sends the
    // rotated refresh token, and a reply without one keeps it.
    network.session->reply(200, R"({"access_token":"a2","expires_in":3600})");
    EXPECT_EQ(provider->accessToken(), "a2");
    EXPECT_EQ(network.session->request(1).body,
              "client_id=client-1.apps.googleusercontent.com&grant_type=refresh_token&refresh_token=1%2F%2Frotated");
    EXPECT_EQ(store->credential().refreshToken, "1//rotated");
}

TEST_F(GoogleProviderFixture, EmptyAccessTokenIsRefreshed) {
    // An hour remains, so the expiry alone would let this credential through. The empty token is
    // what forces the refresh.
    keep(credential("", "1//r", 3600s));
    network.session->reply(200, R"({"access_token":"fresh","expires_in":3600})");
    EXPECT_EQ(provider->accessToken(), "fresh");
    EXPECT_EQ(network.session->requestCount(), 1u);
}

TEST_F(GoogleProviderFixture, KeychainFailures) {
    // No item: nothing is cached, so the next call reads again.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // The provider reports a missing item as an invalid credential instead of passing on the
        // store's own error.
        EXPECT_EQ(failureOf<AuthenticationError>([&] { provider->accessToken(); }),
                  AuthenticationError::invalidCredential());
    }
    EXPECT_EQ(store->loads(), 2u);

    // Readable JSON that lacks the rest of the credential gives the same error as no item at all.
    store->items.save(bytesOf(R"({"accessToken":"a"})"), kAccount);
    EXPECT_EQ(failureOf<AuthenticationError>([&] { provider->accessToken(); }),
              AuthenticationError::invalidCredential());

    // A keychain that refuses access is a different matter from a bad credential, so this error
    // reaches the caller unchanged.
    store->items.setFailure(CredentialStoreError(CredentialStoreError::Case::interactionNotAllowed));
    EXPECT_EQ(failureOf<CredentialStoreError>([&] { provider->accessToken(); }),
              CredentialStoreError(CredentialStoreError::Case::interactionNotAllowed));
    EXPECT_EQ(network.session->requestCount(), 0u);
}

TEST_F(GoogleProviderFixture, ExpiredCredentialWithoutRefreshTokenMustBeConnectedAgain) {
    // An empty refresh token and an absent one must be treated alike. Both credentials are
    // expired, so the access token cannot be used either.
    for (const auto& stored : {credential("old", "", 0s), credential("old", std::nullopt, -10s)}) {
        // Each row gets a new provider, because one that had already loaded a credential could
        // answer from memory and never see the second row.
        auto fresh = std::make_unique<GoogleAccessTokenProvider>(store, kAccount, tokenClient, clock.clock());
        keep(stored);
        auto error = failureOf<AuthenticationError>([&] { fresh->accessToken(); });
        EXPECT_EQ(error, AuthenticationError::missingRefreshToken());
        EXPECT_STREQ(error.what(), "This account must be connected again.");
    }
    EXPECT_EQ(network.session->requestCount(), 0u);
}

TEST_F(GoogleProviderFixture, SavedCredentialIsServedFromMemory) {
    const auto saved = credential("signed-in", "1//r", 3600s);
    // Saving through the provider writes the store and fills the cache in one step, which is why
    // the following call needs neither a load nor a request.
    provider->save(saved);
    EXPECT_EQ(store->credential(), saved);
    EXPECT_EQ(provider->accessToken(), "signed-in");
    EXPECT_EQ(store->loads(), 0u);
    EXPECT_EQ(network.session->requestCount(), 0u);

    // A failed save leaves the cache as it was.
    store->items.setFailure(CredentialStoreError(CredentialStoreError::Case::interactionNotAllowed));
    // The store must accept the credential before the cache changes. Otherwise the provider would
    // serve a token that is lost at the next start.
    EXPECT_THROW(provider->save(credential("other", "1//r", 3600s)), CredentialStoreError);
    EXPECT_EQ(provider->accessToken(), "signed-in");
}

TEST_F(GoogleProviderFixture, FailedSaveReachesTheRefreshingCallerAndTheNextCallRefreshesAgain) {
    // Puts an expired credential in memory, so the next call goes straight to a refresh and the
    // failure set below strikes when its result is saved.
    provider->save(credential("old", "1//r", 0s));
    store->items.setFailure(CredentialStoreError(CredentialStoreError::Case::unexpectedStatus, -1));
    network.session->reply(200, R"({"access_token":"unsaved","expires_in":3600})");
    EXPECT_EQ(failureOf<CredentialStoreError>([&] { provider->accessToken(); }),
              CredentialStoreError(CredentialStoreError::Case::unexpectedStatus, -1));

    store->items.setFailure(std::nullopt);
    network.session->reply(200, R"({"access_token":"saved","expires_in":3600})");
    // The token that could not be saved must not have been cached, or this call would return it
    // without a second request. The old refresh token is still in use.
    EXPECT_EQ(provider->accessToken(), "saved");
    EXPECT_EQ(network.session->requestCount(), 2u);
    EXPECT_EQ(store->credential().accessToken, "saved");
}

TEST_F(GoogleProviderFixture, FailedRefreshIsNotRetriedButTheNextCallStartsANewOne) {
    keep(credential("old", "1//r", 0s));
    network.session->reply(400,
                           R"({"error":"invalid_grant","error_description":"Token has been expired or revoked."})");
    // The error carries the server's description when there is one. The code invalid_grant is
    // dropped in its favour.
    EXPECT_EQ(failureOf<AuthenticationError>([&] { provider->accessToken(); }),
              AuthenticationError::provider(400, "Token has been expired or revoked."));
    EXPECT_EQ(network.session->requestCount(), 1u);

    network.session->reply(200, R"({"access_token":"fresh","expires_in":3600})");
    EXPECT_EQ(provider->accessToken(), "fresh");
    EXPECT_EQ(network.session->requestCount(), 2u);
    // Only the successful refresh wrote to the store; the rejected one left the stored credential
    // alone.
    EXPECT_EQ(store->saves, 1);
}

namespace {

// A Google provider over the real token client and a token endpoint on
// 127.0.0.1 whose replies wait at a gate.
struct ConcurrentRefreshFixture : ::testing::Test {
    // The gate, counters and reply are declared before the server, so they are still alive while
    // the server shuts down and its handlers finish.
    Gate release;
    std::atomic<int> requests{0};
    std::mutex mutex;
    std::vector<std::string> bodies;
    int replyStatus = 200;
    std::string replyBody = R"({"access_token":"fresh","expires_in":3600})";
    LocalHTTPServer server{[this](httplib::Server& http) {
        http.Post("/token", [this](const httplib::Request& request, httplib::Response& response) {
            ++requests;
            {
                // The lock ends with this block. Holding it across the wait below would block
                // other requests and any test thread that calls answer.
                std::lock_guard lock(mutex);
                bodies.push_back(request.body);
            }
            release.wait();
            // The reply is read only after the gate opens, under the same lock that answer takes,
            // so the status and body always belong together.
            std::lock_guard lock(mutex);
            response.status = replyStatus;
            response.set_content(replyBody, "application/json");
        });
    }};
    CountingClock clock;
    std::shared_ptr<CountingCredentialStore> store = std::make_shared<CountingCredentialStore>();
    std::shared_ptr<GoogleAccessTokenProvider> provider;

    // Replaces the reply for later requests. It takes the lock because handlers read these fields
    // on the server's threads.
    void answer(int status, std::string body) {
        std::lock_guard lock(mutex);
        replyStatus = status;
        replyBody = std::move(body);
    }

    void SetUp() override {
        // Opens the gate before the server stops, so a test that ends early does not leave a
        // handler waiting and the shutdown stuck behind it.
        server.beforeStop([this] { release.open(); });
        store->items.save(credential("expired", "1//r", -5s).keychainData(), kAccount);
        provider = std::make_shared<GoogleAccessTokenProvider>(
            store, kAccount,
            std::make_shared<GoogleOAuthTokenClient>(configuration(), std::make_shared<CurlHTTPSession>(),
                                                     server.url("/token"), clock.uncounted()),
            clock.clock());
        // The token endpoint answers once all ten callers have found the
        // credential expired and the refresh recorded.
        clock.onCall([this](std::size_t call) {
            // Fires on the tenth call alone. A later call, such as the eleventh in the failure
            // test, finds the gate already open.
            if (call == 10) release.open();
        });
    }
};

}  // namespace

TEST_F(ConcurrentRefreshFixture, TenCallersShareOneRefreshAndOneSave) {
    // The reply cannot arrive before the tenth caller has asked the clock, so none of the ten can
    // be served from the cache by coming late.
    auto outcomes = concurrently(10, [&] { return provider->accessToken(); });
    for (const auto& outcome : outcomes) {
        ASSERT_TRUE(std::holds_alternative<std::string>(outcome));
        EXPECT_EQ(std::get<std::string>(outcome), "fresh");
    }
    EXPECT_EQ(requests, 1);
    EXPECT_EQ(bodies, std::vector<std::string>{kRefreshBody});
    // The caller that started the refresh returned only after saving it.
    EXPECT_EQ(store->saves, 1);
    EXPECT_EQ(store->credential().accessToken, "fresh");
    EXPECT_EQ(store->credential().refreshToken, "1//r");
}

TEST_F(ConcurrentRefreshFixture, TenCallersShareOneFailureAndTheNextCallRefreshesAgain) {
    // Set before the callers start, so the one shared request is certain to get the failure. With
    // no description in the reply, the error code itself becomes the message.
    answer(400, R"({"error":"invalid_grant"})");
    auto outcomes = concurrently(10, [&] { return provider->accessToken(); });
    for (const auto& outcome : outcomes) {
        EXPECT_EQ(errorOf<AuthenticationError>(outcome), AuthenticationError::provider(400, "invalid_grant"));
    }
    EXPECT_EQ(requests, 1);
    EXPECT_EQ(store->saves, 0);

    // The shared failure must not be remembered: this call has to send request number two and
    // succeed with the same stored refresh token.
    answer(200, R"({"access_token":"fresh","expires_in":3600})");
    EXPECT_EQ(provider->accessToken(), "fresh");
    EXPECT_EQ(requests, 2);
}

namespace {

// A token exchanger whose refreshes wait at a gate, or until their stop token
// is triggered.
class GatedExchanger final : public OAuthTokenExchanging {
public:
    // The providers tested here only refresh, so a call to this one is a mistake and ends in an
    // exception.
    OAuthCredential exchangeAuthorizationCode(const std::string&, const std::string&,
                                              std::stop_token = {}) const override {
        throw std::logic_error("not used");
    }
    OAuthCredential refresh(const std::string& refreshToken, std::stop_token stop = {}) const override {
        ++calls;
        std::mutex mutex;
        std::condition_variable_any changed;
        std::unique_lock lock(mutex);
        // Nothing notifies the condition variable, so the wait is a one-millisecond pause between
        // looks at the flag, the stop token and the deadline. The five-second deadline turns a
        // gate that stays shut into an error instead of a hang.
        for (auto deadline = std::chrono::steady_clock::now() + 5s; !opened;) {
            if (stop.stop_requested()) throw CancellationError();
            if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("gate never opened");
            changed.wait_for(lock, 1ms);
        }
        // Hands back the refresh token it was given and an hour of life, so the result is
        // cacheable at kNow and further calls need no refresh.
        return OAuthCredential{"fresh", refreshToken, kNow + 3600s, {}};
    }

    // Mutable because refresh is const, and atomic because the test reads it while refreshes may
    // run on other threads.
    mutable std::atomic<int> calls{0};
    std::atomic<bool> opened{false};
};

struct GatedRefreshFixture : ::testing::Test {
    CountingClock clock;
    std::shared_ptr<CountingCredentialStore> store = std::make_shared<CountingCredentialStore>();
    std::shared_ptr<GatedExchanger> exchanger = std::make_shared<GatedExchanger>();
    std::unique_ptr<GoogleAccessTokenProvider> provider =
        std::make_unique<GoogleAccessTokenProvider>(store, kAccount, exchanger, clock.clock());

    // Going through the provider leaves the expired credential in memory and counts as the first
    // save, which the totals in the tests include.
    void SetUp() override { provider->save(credential("expired", "1//r", 0s)); }

    // A call on its own thread; returns once it has found the credential
    // expired and started or joined the refresh.
    std::future<Outcome> call(std::size_t number, std::stop_token stop = {}) {
        // The stop token is copied into the task, since this function returns while the task is
        // still running.
        auto future = std::async(std::launch::async,
                                 [this, stop] { return outcomeOf([&] { return provider->accessToken(stop); }); });
        // number is the running total of calls on this clock, not an index for this caller alone:
        // the first call waits for 1, the second for 2.
        EXPECT_TRUE(clock.waitForCalls(number));
        return future;
    }
};

}  // namespace

TEST_F(GatedRefreshFixture, CancelledCallerStopsWaitingWhileTheRefreshGoesOn) {
    std::stop_source cancelFirst;
    auto first = call(1, cancelFirst.get_token());
    auto second = call(2);

    // The gate is still shut, so the first caller can return only by giving up its wait. If that
    // also cancelled the shared refresh, the second caller would fail below.
    cancelFirst.request_stop();
    errorOf<CancellationError>(first.get());

    exchanger->opened = true;
    auto token = second.get();
    ASSERT_TRUE(std::holds_alternative<std::string>(token));
    EXPECT_EQ(std::get<std::string>(token), "fresh");
    // Served from the cache, so the exchanger's count stays at one for all three calls.
    EXPECT_EQ(provider->accessToken(), "fresh");
    EXPECT_EQ(exchanger->calls, 1);
    // The provider is destroyed before the store is examined, so the counts are not taken while it
    // is still at work.
    provider.reset();
    EXPECT_EQ(store->saves, 2);  // the credential kept at the start, and the refreshed one
    EXPECT_EQ(store->credential().accessToken, "fresh");
}

TEST_F(GatedRefreshFixture, DestroyingTheProviderCancelsItsRefresh) {
    std::stop_source cancel;
    auto caller = call(1, cancel.get_token());
    // Cancelling the caller leaves the refresh running with nobody waiting for it, and since the
    // gate is never opened, only the provider's destruction can end it.
    cancel.request_stop();
    errorOf<CancellationError>(caller.get());

    auto started = std::chrono::steady_clock::now();
    provider.reset();
    // The exchanger gives up by itself after five seconds, so a limit of four tells a cancelled
    // refresh from one that merely ran into its deadline.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 4s) << "the refresh was waited for, not cancelled";
    // The one save is the one from SetUp; the cancelled refresh must write nothing.
    EXPECT_EQ(store->saves, 1);
}

// --- ServiceAccountAccessTokenProvider ---------------------------------------------

namespace {

struct ServiceAccountProviderFixture : ::testing::Test {
    CountingClock clock;
    std::shared_ptr<CountingCredentialStore> store = std::make_shared<CountingCredentialStore>();
    FakeNetwork network;
    // Built before the key is stored. That works because the provider reads the key when it needs
    // an exchange, not on construction.
    ServiceAccountAccessTokenProvider provider{store, kAccount, network.session,
                                               ServiceAccountAccessTokenProvider::defaultScopes(), clock.clock()};
    const ServiceAccountCredentials key =
        ServiceAccountCredentials::fromData(ServiceAccountTestKey::shared().keyFileText());

    // Stores the key directly, so a count of zero saves later means that the provider wrote
    // nothing.
    void SetUp() override { store->items.save(key.keychainData(), kAccount); }
};

// The part of the form body that follows the assertion, with the colons of the grant type
// percent-encoded.
constexpr const char* kGrantType = "&grant_type=urn%3Aietf%3Aparams%3Aoauth%3Agrant-type%3Ajwt-bearer";

}  // namespace

TEST_F(ServiceAccountProviderFixture, ExchangesASignedAssertionAndCachesTheToken) {
    EXPECT_EQ(ServiceAccountAccessTokenProvider::defaultScopes(),
              std::vector<std::string>{"https://www.googleapis.com/auth/datastore"});
    network.session->reply(200, R"({"access_token":"ya29.sa","expires_in":3599,"token_type":"Bearer"})");
    EXPECT_EQ(provider.accessToken(), "ya29.sa");

    auto sent = network.session->request(0);
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.url, "https://oauth2.googleapis.com/token");
    EXPECT_EQ(sent.headers,
              (HTTPHeaders{{"Content-Type", "application/x-www-form-urlencoded"}, {"Accept", "application/json"}}));
    EXPECT_EQ(sent.timeout, std::chrono::milliseconds(30'000));
    // Rebuilt from the same key, scope and time, and expected to match what was sent character for
    // character. This needs the provider to take its issue time from the injected clock and the
    // signature to be repeatable.
    const std::string assertion =
        ServiceAccountJWT::assertion(key, {"https://www.googleapis.com/auth/datastore"}, kNow);
    EXPECT_EQ(sent.body, "assertion=" + assertion + kGrantType);
    EXPECT_TRUE(ServiceAccountTestKey::shared().verifiesJWT(assertion));

    // Served from memory while more than sixty seconds remain.
    clock.set(kNow + 3599s - 61s);
    EXPECT_EQ(provider.accessToken(), "ya29.sa");
    EXPECT_EQ(network.session->requestCount(), 1u);
    EXPECT_EQ(store->loads(), 1u);

    // Removing the key does not stop the cached token; the next exchange
    // needs it.
    store->items.remove(kAccount);
    EXPECT_EQ(provider.accessToken(), "ya29.sa");
    // One second later exactly sixty remain, which no longer counts as usable. The provider turns
    // to the store for the key, finds it gone and passes on the store's error.
    clock.set(kNow + 3599s - 60s);
    EXPECT_EQ(failureOf<CredentialStoreError>([&] { provider.accessToken(); }),
              CredentialStoreError(CredentialStoreError::Case::itemNotFound));

    // With the key back, the same provider recovers on its next call; the failed attempt left no
    // state that blocks it.
    store->items.save(key.keychainData(), kAccount);
    network.session->reply(200, R"({"access_token":"ya29.next","expires_in":3600})");
    EXPECT_EQ(provider.accessToken(), "ya29.next");
    EXPECT_EQ(network.session->requestCount(), 2u);
    EXPECT_EQ(store->saves, 0);  // tokens are never written
}

TEST_F(ServiceAccountProviderFixture, RepliesMapToErrors) {
    // Pairs a reply with the error it must become: the description if given, else the error code,
    // else a fixed text when the body holds neither. Status 0 is no valid reply at all.
    struct Row {
        HTTPResponse response;
        AuthenticationError error;
    } rows[] = {
        {jsonReply(400, R"({"error":"invalid_grant","error_description":"Invalid JWT Signature."})"),
         AuthenticationError::provider(400, "Invalid JWT Signature.")},
        {jsonReply(400, R"({"error":"invalid_scope"})"), AuthenticationError::provider(400, "invalid_scope")},
        {jsonReply(401, ""), AuthenticationError::provider(401, "Service-account token exchange failed")},
        {jsonReply(500, "<html>Server Error</html>"),
         AuthenticationError::provider(500, "Service-account token exchange failed")},
        {HTTPResponse{0, {}, ""}, AuthenticationError::invalidResponse()},
    };
    for (const auto& row : rows) {
        // The same provider serves all rows, so an error that was cached or a token that was kept
        // would show up in the next row.
        network.session->reply(row.response);
        EXPECT_EQ(failureOf<AuthenticationError>([&] { provider.accessToken(); }), row.error) << row.response.body;
    }
    // An unreadable success reply is a transport failure here.
    for (const char* body : {R"({"token_type":"Bearer"})", R"({"access_token":"a","expires_in":"3600"})", ""}) {
        // The three bodies lack the token, give the lifetime as a string instead of a number, or
        // are empty. Status 200 does not save any of them.
        network.session->reply(200, body);
        auto error = failureOf<AuthenticationError>([&] { provider.accessToken(); });
        EXPECT_EQ(error.kind(), AuthenticationError::Case::transport) << body;
        EXPECT_STREQ(error.what(), "Tamrel could not reach Google's authentication service.");
    }
    network.session->fail(HTTPTransportError(HTTPTransportError::Code::cannotConnect, "connection refused"));
    EXPECT_EQ(failureOf<AuthenticationError>([&] { provider.accessToken(); }),
              AuthenticationError::transport("connection refused"));
    // A cancelled request becomes CancellationError, so callers can tell it from a network failure
    // such as the refused connection above.
    network.session->fail(HTTPTransportError(HTTPTransportError::Code::cancelled, "cancelled"));
    EXPECT_THROW(provider.accessToken(), CancellationError);

    // Nothing was cached or retried: one exchange per call, each with the key
    // read anew.
    EXPECT_EQ(network.session->requestCount(), 10u);
    // Five rows, three unreadable bodies and two transport failures make ten calls, each with its
    // own load.
    EXPECT_EQ(store->loads(), 10u);
}

TEST_F(ServiceAccountProviderFixture, KeyFailuresPassUnchanged) {
    // Here the store's itemNotFound reaches the caller as it is, whereas the Google provider turns
    // a missing item into an invalid credential.
    store->items.remove(kAccount);
    EXPECT_EQ(failureOf<CredentialStoreError>([&] { provider.accessToken(); }),
              CredentialStoreError(CredentialStoreError::Case::itemNotFound));
    store->items.save(bytesOf("{}"), kAccount);
    EXPECT_EQ(failureOf<AuthenticationError>([&] { provider.accessToken(); }),
              AuthenticationError::invalidServiceAccount("The file is not valid service-account JSON."));
    // A valid key with only its type changed, so the type check is the one thing that can reject
    // it.
    auto wrongType = key;
    wrongType.type = "authorized_user";
    store->items.save(wrongType.keychainData(), kAccount);
    EXPECT_EQ(failureOf<AuthenticationError>([&] { provider.accessToken(); }),
              AuthenticationError::invalidServiceAccount("Credential type must be service_account."));
    // Each of these keys is turned down before anything is sent.
    EXPECT_EQ(network.session->requestCount(), 0u);
}

TEST_F(ServiceAccountProviderFixture, TenCallersShareOneExchange) {
    Gate release;
    // Holds the exchange open so that callers arriving meanwhile must join it. The handler refers
    // to the local gate, which therefore has to outlive the calls.
    network.session->handle([&](const HTTPRequest&, std::stop_token) {
        release.wait();
        return jsonReply(200, R"({"access_token":"shared","expires_in":3600})");
    });
    // Opens the gate as soon as one request is seen, not when all ten callers have arrived. Some
    // may come later and hit the cache, but either way only one exchange is allowed.
    std::thread opener([&] {
        // Whoever comes after the exchange finds the cached token.
        while (network.session->requestCount() == 0) std::this_thread::sleep_for(1ms);
        release.open();
    });
    auto outcomes = concurrently(10, [&] { return provider.accessToken(); });
    // Joined before the checks, because an ASSERT that returned early would otherwise destroy a
    // thread that is still joinable, which ends the program.
    opener.join();
    for (const auto& outcome : outcomes) {
        ASSERT_TRUE(std::holds_alternative<std::string>(outcome));
        EXPECT_EQ(std::get<std::string>(outcome), "shared");
    }
    EXPECT_EQ(network.session->requestCount(), 1u);
}

TEST(ServiceAccountProviderServerTests, TokenEndpointReceivesExactlyTheAssertionAndTheGrantType) {
    // The handler writes the captured form and header on a server thread and the test reads them
    // on its own, so both take this lock.
    std::mutex mutex;
    httplib::Params received;
    std::string contentType;
    LocalHTTPServer server([&](httplib::Server& http) {
        http.Post("/token", [&](const httplib::Request& request, httplib::Response& response) {
            std::lock_guard lock(mutex);
            received = request.params;
            contentType = request.get_header_value("Content-Type");
            auto assertion = request.params.find("assertion");
            // The endpoint checks the signature itself. A missing or badly signed assertion gets a
            // 400, and accessToken below would then throw instead of returning the token.
            if (assertion == request.params.end() || !ServiceAccountTestKey::shared().verifiesJWT(assertion->second)) {
                response.status = 400;
                response.set_content(R"({"error":"invalid_grant","error_description":"Invalid JWT Signature."})",
                                     "application/json");
                return;
            }
            response.set_content(R"({"access_token":"ya29.local","expires_in":3600,"token_type":"Bearer"})",
                                 "application/json");
        });
    });
    auto store = std::make_shared<InMemoryCredentialStore>();
    // The text of the key file is stored as it stands, which shows that the provider can read a
    // key in that form as well as one written by keychainData.
    store->save(bytesOf(ServiceAccountTestKey::shared().keyFileText()), kAccount);
    CountingClock clock;
    // The provider still addresses the default Google token URL. The session diverts that address
    // to the local server, so the request goes over real HTTP without a special URL in the
    // provider.
    ServiceAccountAccessTokenProvider provider(
        store, kAccount,
        std::make_shared<RedirectingHTTPSession>(std::string(GoogleOAuthTokenClient::defaultTokenURL),
                                                 server.url("/token")),
        {"https://www.googleapis.com/auth/datastore"}, clock.clock());

    EXPECT_EQ(provider.accessToken(), "ya29.local");
    std::lock_guard lock(mutex);
    EXPECT_EQ(contentType, "application/x-www-form-urlencoded");
    // Stops here if the count is wrong, before the lookup below is dereferenced. Two fields in
    // all, one of them the grant type and one the assertion, leave no room for an extra parameter.
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received.find("grant_type")->second, "urn:ietf:params:oauth:grant-type:jwt-bearer");
    EXPECT_EQ(received.count("assertion"), 1u);
}
