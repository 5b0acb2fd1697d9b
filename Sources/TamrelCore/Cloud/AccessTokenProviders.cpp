#include "Cloud/AccessTokenProviders.h"

#include "Cloud/Authentication.h"
#include "Cloud/ServiceAccount.h"
#include "Values/JSONReading.h"

#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace tamrel {

namespace detail {

// Runs one job at a time on a thread of its own. A job's stop token is
// triggered only when the owner is destroyed, never by the callers awaiting
// the job's outcome.
class BackgroundWork {
public:
    BackgroundWork() = default;
    BackgroundWork(const BackgroundWork&) = delete;
    BackgroundWork& operator=(const BackgroundWork&) = delete;

    ~BackgroundWork() {
        shutdown_.request_stop();
        if (thread_.joinable()) thread_.join();
    }

    // Starts the job. The job before it must have done everything callers
    // wait for; all that is left of it is ending its thread, which is joined
    // here.
    void start(std::function<void(std::stop_token)> job) {
        std::thread previous;
        {
            std::lock_guard lock(mutex_);
            previous = std::exchange(thread_,
                                     std::thread([job = std::move(job), stop = shutdown_.get_token()] { job(stop); }));
        }
        if (previous.joinable()) previous.join();
    }

private:
    std::mutex mutex_;
    std::stop_source shutdown_;
    std::thread thread_;
};

}  // namespace detail

namespace {

// The outcome of one piece of work, which any number of callers await; each
// gets a copy of the value or the same error.
template <typename T>
class SharedOutcome {
public:
    void succeed(T value) {
        {
            std::lock_guard lock(mutex_);
            value_ = std::move(value);
            done_ = true;
        }
        changed_.notify_all();
    }

    void fail(std::exception_ptr error) {
        {
            std::lock_guard lock(mutex_);
            error_ = std::move(error);
            done_ = true;
        }
        changed_.notify_all();
    }

    // Waits for the outcome; a stop request ends the wait (and only the wait)
    // with CancellationError.
    T wait(std::stop_token stop) {
        std::unique_lock lock(mutex_);
        if (!changed_.wait(lock, stop, [this] { return done_; })) throw CancellationError();
        if (error_) std::rethrow_exception(error_);
        return *value_;
    }

private:
    std::mutex mutex_;
    std::condition_variable_any changed_;
    bool done_ = false;
    std::optional<T> value_;
    std::exception_ptr error_;
};

bool isSuccess(int status) { return status >= 200 && status <= 299; }

// Trades a signed assertion of the key for a token at the key's token
// address, with the JWT bearer grant.
OAuthCredential exchangeKey(const ServiceAccountCredentials& key, const std::vector<std::string>& scopes,
                            HTTPSession& session, const Clock& clock, std::stop_token stop) {
    // The assertion's own failures (an unreadable key, a refused signature)
    // reach the caller as they are.
    const std::string assertion = ServiceAccountJWT::assertion(key, scopes, clock());

    const HTTPRequest request = tokenEndpointRequest(
        key.tokenURI, {{"assertion", assertion}, {"grant_type", "urn:ietf:params:oauth:grant-type:jwt-bearer"}});

    // An unreadable success reply is not an AuthenticationError, so it ends
    // as transport like a failed connection.
    return sendAuthenticationRequest(session, request, assertion, stop, [&](const HTTPResponse& response) {
        if (!isSuccess(response.status)) {
            throw AuthenticationError::provider(
                response.status,
                OAuthErrorResponse::read(response.body).message().value_or("Service-account token exchange failed"));
        }
        return json::decode(response.body, [](const json::Node& root) { return OAuthTokenResponse::fromJSON(root); })
            .credential(clock());
    });
}

}  // namespace

// --- GoogleAccessTokenProvider ---------------------------------------------------

struct GoogleAccessTokenProvider::Refresh {
    // The refreshed credential, for every caller.
    SharedOutcome<OAuthCredential> refreshed;
    // The refreshed token once it is saved, or the save's error: for the caller
    // that started the refresh.
    SharedOutcome<std::string> finished;
};

struct GoogleAccessTokenProvider::State {
    std::shared_ptr<CredentialStore> credentialStore;
    std::string credentialAccount;
    std::shared_ptr<OAuthTokenExchanging> tokenClient;
    Clock clock;

    std::mutex mutex;
    std::optional<OAuthCredential> cachedCredential;
    // The refresh in flight: recorded until it has been saved or has failed.
    std::shared_ptr<Refresh> refresh;

    void save(const OAuthCredential& credential) {
        credentialStore->save(credential.keychainData(), credentialAccount);
        std::lock_guard lock(mutex);
        cachedCredential = credential;
    }

    // Empties the slot if it still holds this refresh.
    void forget(const std::shared_ptr<Refresh>& done) {
        std::lock_guard lock(mutex);
        if (refresh == done) refresh.reset();
    }

    void fail(const std::shared_ptr<Refresh>& failed, std::exception_ptr error) {
        forget(failed);
        failed->refreshed.fail(error);
        failed->finished.fail(error);
    }

    // The refresh itself, on its own thread: the token client's refresh, then
    // the save of its result. Nothing here depends on the callers.
    void run(const std::shared_ptr<Refresh>& running, const std::string& refreshToken, std::stop_token shutdown) {
        OAuthCredential refreshed;
        try {
            refreshed = tokenClient->refresh(refreshToken, shutdown);
        } catch (...) {
            fail(running, std::current_exception());
            return;
        }
        // Callers that joined the refresh, and callers arriving while it is
        // saved, have their token from here on.
        running->refreshed.succeed(refreshed);
        std::exception_ptr saveError;
        try {
            save(refreshed);
        } catch (...) {
            saveError = std::current_exception();
        }
        forget(running);
        if (saveError) {
            running->finished.fail(saveError);
        } else {
            running->finished.succeed(refreshed.accessToken);
        }
    }

    OAuthCredential currentCredential() {
        {
            std::lock_guard lock(mutex);
            if (cachedCredential) return *cachedCredential;
        }
        OAuthCredential credential;
        try {
            credential = OAuthCredential::fromKeychainData(credentialStore->load(credentialAccount));
        } catch (const CredentialStoreError& error) {
            if (error.errorCase() == CredentialStoreError::Case::itemNotFound)
                throw AuthenticationError::invalidCredential();
            throw;
        } catch (const json::DecodingError&) {
            throw AuthenticationError::invalidCredential();
        }
        std::lock_guard lock(mutex);
        // A refresh saved while the keychain was read holds the newer token.
        if (!cachedCredential) cachedCredential = credential;
        return *cachedCredential;
    }
};

GoogleAccessTokenProvider::GoogleAccessTokenProvider(std::shared_ptr<CredentialStore> credentialStore,
                                                     std::string credentialAccount,
                                                     std::shared_ptr<OAuthTokenExchanging> tokenClient, Clock clock)
    : state_(std::make_shared<State>()), work_(std::make_unique<detail::BackgroundWork>()) {
    state_->credentialStore = std::move(credentialStore);
    state_->credentialAccount = std::move(credentialAccount);
    state_->tokenClient = std::move(tokenClient);
    state_->clock = std::move(clock);
}

GoogleAccessTokenProvider::~GoogleAccessTokenProvider() = default;

const std::string& GoogleAccessTokenProvider::credentialAccount() const { return state_->credentialAccount; }

void GoogleAccessTokenProvider::save(const OAuthCredential& credential) { state_->save(credential); }

std::string GoogleAccessTokenProvider::accessToken(std::stop_token stop) {
    State& state = *state_;
    OAuthCredential credential = state.currentCredential();

    std::shared_ptr<Refresh> refresh;
    bool started = false;
    {
        std::lock_guard lock(state.mutex);
        // A refresh may have replaced the credential since it was read.
        if (state.cachedCredential) credential = *state.cachedCredential;
        if (credential.isValid(state.clock(), expiryTolerance)) return credential.accessToken;
        if (!credential.refreshToken || credential.refreshToken->empty())
            throw AuthenticationError::missingRefreshToken();

        if (!state.refresh) {
            state.refresh = std::make_shared<Refresh>();
            started = true;
        }
        refresh = state.refresh;
    }
    if (!started) return refresh->refreshed.wait(stop).accessToken;

    try {
        work_->start([state = state_, refresh, refreshToken = *credential.refreshToken](std::stop_token shutdown) {
            state->run(refresh, refreshToken, shutdown);
        });
    } catch (...) {
        state.fail(refresh, std::current_exception());
        throw;
    }
    return refresh->finished.wait(stop);
}

// --- ServiceAccountAccessTokenProvider -------------------------------------------

struct ServiceAccountAccessTokenProvider::State {
    std::shared_ptr<CredentialStore> credentialStore;
    std::string credentialAccount;
    std::shared_ptr<HTTPSession> session;
    std::vector<std::string> scopes;
    Clock clock;

    std::mutex mutex;
    std::optional<OAuthCredential> cachedCredential;
    // The exchange in flight: recorded until it has succeeded or failed.
    std::shared_ptr<SharedOutcome<OAuthCredential>> exchange;

    // The slot is emptied (and a new token cached) before the waiting callers
    // are told, so that a call after a failure starts a new exchange.
    void succeed(const std::shared_ptr<SharedOutcome<OAuthCredential>>& done, OAuthCredential credential) {
        {
            std::lock_guard lock(mutex);
            cachedCredential = credential;
            if (exchange == done) exchange.reset();
        }
        done->succeed(std::move(credential));
    }

    void fail(const std::shared_ptr<SharedOutcome<OAuthCredential>>& done, std::exception_ptr error) {
        {
            std::lock_guard lock(mutex);
            if (exchange == done) exchange.reset();
        }
        done->fail(std::move(error));
    }

    // The exchange itself, on its own thread.
    void run(const std::shared_ptr<SharedOutcome<OAuthCredential>>& running, const ServiceAccountCredentials& key,
             std::stop_token shutdown) {
        OAuthCredential credential;
        try {
            credential = exchangeKey(key, scopes, *session, clock, shutdown);
        } catch (...) {
            fail(running, std::current_exception());
            return;
        }
        succeed(running, std::move(credential));
    }

    // The cached token if it is usable now; the caller holds the mutex.
    std::optional<std::string> usableToken() const {
        if (cachedCredential && cachedCredential->isValid(clock(), expiryTolerance))
            return cachedCredential->accessToken;
        return std::nullopt;
    }
};

std::vector<std::string> ServiceAccountAccessTokenProvider::defaultScopes() {
    return {"https://www.googleapis.com/auth/datastore"};
}

ServiceAccountAccessTokenProvider::ServiceAccountAccessTokenProvider(std::shared_ptr<CredentialStore> credentialStore,
                                                                     std::string credentialAccount,
                                                                     std::shared_ptr<HTTPSession> session,
                                                                     std::vector<std::string> scopes, Clock clock)
    : state_(std::make_shared<State>()), work_(std::make_unique<detail::BackgroundWork>()) {
    state_->credentialStore = std::move(credentialStore);
    state_->credentialAccount = std::move(credentialAccount);
    state_->session = std::move(session);
    state_->scopes = std::move(scopes);
    state_->clock = std::move(clock);
}

ServiceAccountAccessTokenProvider::~ServiceAccountAccessTokenProvider() = default;

const std::string& ServiceAccountAccessTokenProvider::credentialAccount() const { return state_->credentialAccount; }
const std::vector<std::string>& ServiceAccountAccessTokenProvider::scopes() const { return state_->scopes; }

std::string ServiceAccountAccessTokenProvider::accessToken(std::stop_token stop) {
    State& state = *state_;
    std::shared_ptr<SharedOutcome<OAuthCredential>> exchange;
    {
        std::lock_guard lock(state.mutex);
        if (auto token = state.usableToken()) return *token;
        exchange = state.exchange;
    }
    if (exchange) return exchange->wait(stop).accessToken;

    // The key is read and validated anew for every exchange, never kept.
    auto key = ServiceAccountCredentials::fromData(state.credentialStore->load(state.credentialAccount));

    bool started = false;
    {
        std::lock_guard lock(state.mutex);
        // Another caller may have started an exchange, or even finished one,
        // while this one read the key.
        if (auto token = state.usableToken()) return *token;
        if (!state.exchange) {
            state.exchange = std::make_shared<SharedOutcome<OAuthCredential>>();
            started = true;
        }
        exchange = state.exchange;
    }
    if (started) {
        try {
            work_->start([state = state_, exchange, key = std::move(key)](std::stop_token shutdown) {
                state->run(exchange, key, shutdown);
            });
        } catch (...) {
            state.fail(exchange, std::current_exception());
            throw;
        }
    }
    return exchange->wait(stop).accessToken;
}

}  // namespace tamrel
