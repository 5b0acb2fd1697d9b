#pragma once

// Google sign-in for an installed application: the public OAuth client's
// identity, one PKCE authorization request and the validation of its browser
// callback, the user's token record and the token endpoint's code exchange and
// refresh, and the OpenID Connect profile of the signed-in user.
//
// The client is a public installed-application client: no client secret is
// held or sent anywhere; PKCE (S256) stands in for it.

#include "Cloud/Authentication.h"
#include "Cloud/HTTPSession.h"
#include "Values/Instant.h"
#include "Values/JSON.h"
#include "Values/Models.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace tamrel {

using Bytes = std::vector<std::uint8_t>;

// --- Configuration and the authorization request -----------------------------

// The identity of the public OAuth client: its client ID, the custom URL
// scheme under which the browser returns to the application, and the scopes
// asked for, in order.
struct GoogleOAuthConfiguration {
    std::string clientID;
    std::string redirectScheme;
    std::vector<std::string> scopes;

    friend bool operator==(const GoogleOAuthConfiguration&, const GoogleOAuthConfiguration&) = default;

    // "openid", "email", "profile", the Cloud Datastore scope and the
    // read-only Cloud projects scope.
    static std::vector<std::string> defaultScopes();

    // The scheme followed by ":/oauth2redirect" (no host).
    std::string redirectURI() const;

    // Usable for sign-in: client ID and scheme non-empty, neither holding the
    // "REPLACE_" placeholder of an unconfigured build, and the scheme a valid
    // URI scheme.
    bool isConfigured() const;

    // A URI scheme: an ASCII letter, then ASCII letters, digits, "+", "-" or
    // ".".
    static bool isValidRedirectScheme(std::string_view scheme);
};

// One sign-in attempt: its anti-forgery state, its PKCE code verifier, and the
// address to open in the browser. Examines the address the browser returns.
class GoogleOAuthAuthorizationRequest {
public:
    // Google's OAuth 2.0 authorization endpoint.
    static constexpr std::string_view authorizationEndpoint = "https://accounts.google.com/o/oauth2/v2/auth";

    // Builds the authorization address for the given state and verifier; the
    // redirect URI defaults to the configuration's. Fails with notConfigured,
    // then invalidCodeVerifier, then invalidAuthorizationURL.
    GoogleOAuthAuthorizationRequest(const GoogleOAuthConfiguration& configuration, std::string state,
                                    std::string codeVerifier, std::optional<std::string> redirectURI = std::nullopt);

    // Fills a buffer with cryptographically secure random bytes, or throws.
    using RandomSource = std::function<void(std::uint8_t*, std::size_t)>;

    // A fresh request: a verifier of 32 secure random bytes (43 base64url
    // characters) and a new random UUID as state. The bytes are drawn first,
    // so a failing generator is randomGenerationFailed whatever the
    // configuration; then the constructor's failures.
    static GoogleOAuthAuthorizationRequest make(const GoogleOAuthConfiguration& configuration,
                                                std::optional<std::string> redirectURI = std::nullopt);
    static GoogleOAuthAuthorizationRequest make(const GoogleOAuthConfiguration& configuration,
                                                std::optional<std::string> redirectURI, const RandomSource& random);

    // The authorization code carried by the browser's callback address, after
    // checking that the address is this request's redirect address
    // (invalidCallback), that no query name repeats (invalidCallback), that
    // its "state" is this request's (stateMismatch), that it carries no
    // non-empty "error" (providerRejected) and that its "code" is non-empty
    // (missingAuthorizationCode). Values are percent-decoded; "+" stays "+".
    std::string authorizationCode(std::string_view callbackURL) const;
    // Whether the callback address answers this request: it is the request's
    // redirect address, and its one "state" is the request's. Never throws.
    bool matchesCallback(std::string_view callbackURL) const;

    const std::string& authorizationURL() const { return authorizationURL_; }
    const std::string& state() const { return state_; }
    const std::string& codeVerifier() const { return codeVerifier_; }
    // The redirect URI put into the authorization address, which the callback
    // must match.
    const std::string& redirectURI() const { return redirectURI_; }

    friend bool operator==(const GoogleOAuthAuthorizationRequest&, const GoogleOAuthAuthorizationRequest&) = default;

    // 43 to 128 characters, each an ASCII letter or digit, "-", ".", "_" or
    // "~".
    static bool isValidCodeVerifier(std::string_view verifier);
    // The S256 code challenge: base64url (unpadded) of the SHA-256 digest of
    // the verifier's UTF-8 bytes.
    static std::string challenge(std::string_view verifier);

private:
    std::string authorizationURL_;
    std::string state_;
    std::string codeVerifier_;
    std::string redirectURI_;
};

// --- Tokens ------------------------------------------------------------------

// A Google user's tokens, as the keychain keeps them.
struct OAuthCredential {
    std::string accessToken;
    std::optional<std::string> refreshToken;
    Instant expiresAt;
    std::vector<std::string> scopes;

    friend bool operator==(const OAuthCredential&, const OAuthCredential&) = default;

    // Whether the access token is non-empty and its expiry lies strictly more
    // than `toleranceSeconds` after `instant`.
    bool isValid(Instant instant, double toleranceSeconds) const;

    // {"accessToken", "refreshToken" (left out when absent), "expiresAt",
    // "scopes"}. "expiresAt" is a number: seconds, with fraction, since
    // 2001-01-01 00:00:00 UTC, the form the keychain item has always held.
    nlohmann::json toJSON() const;
    // "refreshToken" may be missing; the other three are required. An expiry
    // too far from the present to be an instant fails with dataCorrupted.
    static OAuthCredential fromJSON(const json::Node& node);

    // The compact JSON that the keychain item holds, and back (failing with
    // json::DecodingError).
    Bytes keychainData() const;
    static OAuthCredential fromKeychainData(const Bytes& data);
};

// A successful reply of the token endpoint. Other members are ignored.
struct OAuthTokenResponse {
    std::string accessToken;                  // "access_token", required
    double expiresIn = 0;                     // "expires_in", seconds, a number, required
    std::optional<std::string> refreshToken;  // "refresh_token"
    std::optional<std::string> scope;         // "scope", blank-separated

    // Fails with json::DecodingError; an "expires_in" too large to add to an
    // instant fails with dataCorrupted.
    static OAuthTokenResponse fromJSON(const json::Node& node);

    // The credential it grants: expiry `now` plus "expires_in", the refresh
    // token as received, the scopes split at blanks with empty pieces dropped
    // (none when "scope" is absent).
    OAuthCredential credential(Instant now) const;
};

// A failed reply of the token endpoint.
struct OAuthErrorResponse {
    std::optional<std::string> error;             // "error"
    std::optional<std::string> errorDescription;  // "error_description"

    // The reply's description, else its error code, else nothing. A body that
    // is not such a JSON object reads as neither.
    static OAuthErrorResponse read(std::string_view body);
    std::optional<std::string> message() const;
};

// The application/x-www-form-urlencoded body of every token request.
class FormURLEncoder {
public:
    FormURLEncoder() = delete;
    // Pairs in ascending key order, "key=value" joined with "&"; every byte but
    // the ASCII letters and digits and "-", ".", "_", "~" percent-encoded with
    // upper-case hex digits (a blank as "%20").
    static std::string encode(const std::map<std::string, std::string>& pairs);
};

// The request of every token endpoint call: a POST of the form-encoded
// fields, JSON accepted, a 30-second time-out, and nothing else: no client
// secret, no authorization header.
HTTPRequest tokenEndpointRequest(std::string url, const std::map<std::string, std::string>& fields);

// Sends one request of the sign-in services and returns what `read` makes of
// its reply; a reply that is not HTTP fails with invalidResponse. Failures
// end in the common catch: AuthenticationError unchanged, a cancellation as
// CancellationError, anything else as transport, its description stripped of
// credentials and of `secret`.
template <typename Read>
auto sendAuthenticationRequest(HTTPSession& session, const HTTPRequest& request, std::string_view secret,
                               std::stop_token stop, Read&& read) {
    return filterNetworkFailures<AuthenticationError>(
        [&] {
            HTTPResponse response = session.send(request, stop);
            if (!response.isHTTP()) throw AuthenticationError::invalidResponse();
            return read(response);
        },
        [](std::string description) { return AuthenticationError::transport(std::move(description)); }, secret);
}

// Turns an authorization code, or a refresh token, into a user's tokens.
// Both fail with AuthenticationError or CancellationError.
class OAuthTokenExchanging {
public:
    virtual ~OAuthTokenExchanging() = default;
    // The code exchange with the client's own redirect URI.
    virtual OAuthCredential exchangeAuthorizationCode(const std::string& code, const std::string& codeVerifier,
                                                      std::stop_token stop = {}) const = 0;
    virtual OAuthCredential refresh(const std::string& refreshToken, std::stop_token stop = {}) const = 0;
};

// The token endpoint of the public OAuth client. An immutable value; calls are
// independent of each other.
class GoogleOAuthTokenClient final : public OAuthTokenExchanging {
public:
    // Google's OAuth 2.0 token endpoint.
    static constexpr std::string_view defaultTokenURL = "https://oauth2.googleapis.com/token";

    // `clock` dates the expiry of the tokens received.
    GoogleOAuthTokenClient(GoogleOAuthConfiguration configuration, std::shared_ptr<HTTPSession> session,
                           std::string tokenURL, Clock clock = currentInstant);

    // POSTs client_id, code, code_verifier, grant_type "authorization_code"
    // and redirect_uri. The credential keeps the reply's refresh token, so a
    // reply without one yields a credential without one.
    OAuthCredential exchangeAuthorizationCode(const std::string& code, const std::string& codeVerifier,
                                              const std::string& redirectURI, std::stop_token stop = {}) const;
    OAuthCredential exchangeAuthorizationCode(const std::string& code, const std::string& codeVerifier,
                                              std::stop_token stop = {}) const override;

    // POSTs client_id, grant_type "refresh_token" and refresh_token. The
    // credential carries the refresh token the reply hands out when it holds a
    // non-empty one (Google may rotate it and revoke the old one), else the
    // one that was sent.
    OAuthCredential refresh(const std::string& refreshToken, std::stop_token stop = {}) const override;

    const GoogleOAuthConfiguration& configuration() const { return configuration_; }
    const std::string& tokenURL() const { return tokenURL_; }

private:
    // One token POST. A status outside 200-299 fails with provider (the
    // reply's description, else its error code, else "OAuth request failed");
    // an unreadable success reply with decoding; no HTTP reply with
    // invalidResponse; a cancellation with CancellationError; anything else
    // with transport. `secret` is kept out of every description.
    OAuthCredential token(const std::map<std::string, std::string>& parameters, std::string_view secret,
                          std::stop_token stop) const;

    GoogleOAuthConfiguration configuration_;
    std::shared_ptr<HTTPSession> session_;
    std::string tokenURL_;
    Clock clock_;
};

// --- The signed-in identity ----------------------------------------------------

// The signed-in user, from OpenID Connect's userinfo reply.
struct GoogleIdentityProfile {
    std::string subject;                     // "sub", required
    std::optional<std::string> email;        // "email"
    bool emailVerified = false;              // "email_verified", a JSON boolean, required
    std::optional<std::string> displayName;  // "name"
    std::optional<std::string> avatarURL;    // "picture", an absolute URL

    friend bool operator==(const GoogleIdentityProfile&, const GoogleIdentityProfile&) = default;

    // Fails with json::DecodingError. Other members are ignored.
    static GoogleIdentityProfile fromJSON(const json::Node& node);
};

// OpenID Connect's userinfo request. An immutable value.
class GoogleIdentityClient {
public:
    // Google's OpenID Connect userinfo endpoint.
    static constexpr std::string_view defaultUserInfoURL = "https://openidconnect.googleapis.com/v1/userinfo";

    GoogleIdentityClient(std::shared_ptr<HTTPSession> session, std::string userInfoURL);

    // The profile of the token's user. An empty token fails with
    // invalidCredential before anything is sent; a status outside 200-299
    // with provider and "Google could not identify the signed-in account.";
    // an unreadable reply with decoding; an empty subject or no HTTP reply
    // with invalidResponse; a cancellation with CancellationError; anything
    // else with transport.
    GoogleIdentityProfile profile(const std::string& accessToken, std::stop_token stop = {}) const;

    const std::string& userInfoURL() const { return userInfoURL_; }

private:
    std::shared_ptr<HTTPSession> session_;
    std::string userInfoURL_;
};

// A Google account saved without a provider user ID: it must be connected
// again to be tied to a Google identity. Never a service account.
bool requiresGoogleIdentityReconnect(const TamrelAccount& account);

// Whether the profile is the account's Google identity: by provider user ID
// when the account has one, else by a verified e-mail address equal to the
// account's without regard to letter case. Never a service account.
bool matchesGoogleIdentity(const TamrelAccount& account, const GoogleIdentityProfile& profile);

}  // namespace tamrel
