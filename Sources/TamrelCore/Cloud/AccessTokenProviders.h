#pragma once

// The bearer tokens of connected accounts: the provider of a Google user, who
// signed in in the browser and whose tokens the keychain keeps, and the
// provider of a service account, whose key the keychain keeps and whose tokens
// live in memory only.
//
// Both keep their last token in memory and hand it out while more than 60
// seconds of its life remain. Otherwise one refresh (Google user) or one
// exchange (service account) runs on a thread of its own, and every caller that
// needs a token meanwhile awaits that same outcome, token or error; nothing is
// retried, and the first call after a failure starts a new one. Cancelling a
// caller's stop token ends only that caller's wait, with CancellationError: the
// refresh runs on for the others and its result is kept. Destroying a provider
// cancels the work it still has running and waits for it to end.

#include "Cloud/FirestoreClient.h"
#include "Cloud/GoogleOAuth.h"
#include "Cloud/HTTPSession.h"
#include "Values/Instant.h"
#include "Cloud/KeychainCredentialStore.h"

#include <memory>
#include <stop_token>
#include <string>
#include <vector>

namespace tamrel {

namespace detail {
class BackgroundWork;
}

// The provider of an account that signed in with Google. Safe to call from any
// thread.
class GoogleAccessTokenProvider final : public AccessTokenProvider {
public:
    // A token is handed out while its expiry lies strictly more than this many
    // seconds ahead.
    static constexpr double expiryTolerance = 60;

    // Stores the four; nothing is read until a token is wanted. `clock`
    // decides whether the cached token is still usable.
    GoogleAccessTokenProvider(std::shared_ptr<CredentialStore> credentialStore, std::string credentialAccount,
                              std::shared_ptr<OAuthTokenExchanging> tokenClient, Clock clock = currentInstant);
    ~GoogleAccessTokenProvider() override;
    GoogleAccessTokenProvider(const GoogleAccessTokenProvider&) = delete;
    GoogleAccessTokenProvider& operator=(const GoogleAccessTokenProvider&) = delete;

    // The cached access token while it is usable. Otherwise, with nothing
    // cached, the credential is read from the keychain first (a missing or
    // unreadable item fails with invalidCredential; other keychain failures
    // pass unchanged); an unusable one without a refresh token fails with
    // missingRefreshToken; else it is refreshed through the token client and
    // the refreshed credential saved. The caller that started the refresh gets
    // the save's error if the save fails; callers that joined it get the new
    // token all the same. A refresh failure reaches every caller unchanged.
    std::string accessToken(std::stop_token stop = {}) override;

    // Writes the credential to the keychain under the credential account
    // (compact JSON), then caches it. A failure leaves the cache as it was.
    void save(const OAuthCredential& credential);

    const std::string& credentialAccount() const;

private:
    struct State;
    struct Refresh;
    std::shared_ptr<State> state_;
    // Declared last so that it is destroyed first: its work uses the state.
    std::unique_ptr<detail::BackgroundWork> work_;
};

// The provider of an account connected with a service-account key. Safe to
// call from any thread.
class ServiceAccountAccessTokenProvider final : public AccessTokenProvider {
public:
    static constexpr double expiryTolerance = 60;

    // The Cloud Datastore scope alone, which grants access to Firestore.
    static std::vector<std::string> defaultScopes();

    // Stores the five; nothing is read until a token is wanted. `clock` dates
    // the assertions and the tokens received, and decides whether the cached
    // token is still usable.
    ServiceAccountAccessTokenProvider(std::shared_ptr<CredentialStore> credentialStore, std::string credentialAccount,
                                      std::shared_ptr<HTTPSession> session, std::vector<std::string> scopes,
                                      Clock clock = currentInstant);
    ~ServiceAccountAccessTokenProvider() override;
    ServiceAccountAccessTokenProvider(const ServiceAccountAccessTokenProvider&) = delete;
    ServiceAccountAccessTokenProvider& operator=(const ServiceAccountAccessTokenProvider&) = delete;

    // The cached access token while it is usable. Otherwise the key is read
    // from the keychain and validated again (failures pass unchanged), and a
    // signed assertion is traded for a new token at the key's token address
    // with the JWT bearer grant: a status outside 200-299 fails with provider
    // (the reply's description, else its error code, else "Service-account
    // token exchange failed"); no HTTP reply with invalidResponse; a
    // cancellation with CancellationError; an unreadable success reply and
    // every other failure with transport. The token is kept in memory only.
    std::string accessToken(std::stop_token stop = {}) override;

    const std::string& credentialAccount() const;
    const std::vector<std::string>& scopes() const;

private:
    struct State;
    std::shared_ptr<State> state_;
    std::unique_ptr<detail::BackgroundWork> work_;
};

}  // namespace tamrel
