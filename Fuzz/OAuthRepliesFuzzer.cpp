// Replies of Google's sign-in services, read by the real clients over a
// scripted session: the token endpoint (code exchange and refresh, success and
// error bodies) and the OpenID Connect userinfo reply.
//
// Input: one byte chooses the call, one the reply's status; the rest is the
// reply body.
//
// Properties: a reply yields a credential or profile, or fails with provider
// (failed status), decoding (unreadable success) or invalidResponse (no HTTP
// reply), never as a transport failure; a credential expires "expires_in"
// after the clock's instant, keeps the refresh token sent when the reply has
// none, and survives its keychain record; a profile has a subject; the error
// reader never throws.

#include "FuzzSupport.h"

#include "Cloud/GoogleOAuth.h"
#include "Values/JSONReading.h"

#include <chrono>
#include <cmath>
#include <memory>

using namespace tamrel;

namespace {

const Instant now = instantFromUnixSeconds(1'800'000'000);

void requireKeychainRoundTrip(const OAuthCredential& credential) {
    OAuthCredential again;
    try {
        again = OAuthCredential::fromKeychainData(credential.keychainData());
    } catch (const std::exception& error) {
        fuzz::fail("a credential reads back from its keychain record", error.what());
    }
    fuzz::require(again.accessToken == credential.accessToken && again.refreshToken == credential.refreshToken &&
                      again.scopes == credential.scopes,
                  "a keychain record keeps the tokens and scopes");
    const auto drift = std::chrono::abs(again.expiresAt - credential.expiresAt);
    fuzz::require(drift <= std::chrono::milliseconds(1), "a keychain record keeps the expiry");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input input(data, size);
    const std::uint8_t operation = input.byte();
    const int status = fuzz::statusFor(input.byte());
    const std::string body(input.rest());

    // The error reader sees every body, whatever its status.
    (void)OAuthErrorResponse::read(body).message();

    auto session = std::make_shared<fuzz::ScriptedSession>();
    session->reply(status, body);
    GoogleOAuthConfiguration configuration{"1234-abc.apps.googleusercontent.com", "com.googleusercontent.apps.1234-abc",
                                           GoogleOAuthConfiguration::defaultScopes()};
    const bool success = status >= 200 && status <= 299;
    try {
        switch (operation % 3) {
            case 0: {
                GoogleOAuthTokenClient client(configuration, session, std::string(GoogleOAuthTokenClient::defaultTokenURL),
                                              [] { return now; });
                const auto credential = client.exchangeAuthorizationCode("code-1", std::string(43, 'v'));
                fuzz::require(success, "a failed status never gives a credential");
                requireKeychainRoundTrip(credential);
                break;
            }
            case 1: {
                GoogleOAuthTokenClient client(configuration, session, std::string(GoogleOAuthTokenClient::defaultTokenURL),
                                              [] { return now; });
                const auto credential = client.refresh("refresh-1");
                fuzz::require(success, "a failed status never gives a credential");
                fuzz::require(credential.refreshToken.has_value() && !credential.refreshToken->empty(),
                              "a refreshed credential always has a refresh token");
                const auto reply =
                    json::decode(body, [](const json::Node& node) { return OAuthTokenResponse::fromJSON(node); });
                const auto expected = now + std::chrono::microseconds(std::llround(reply.expiresIn * 1e6));
                fuzz::require(credential.expiresAt == expected, "a credential expires expires_in after now");
                if (!reply.refreshToken || reply.refreshToken->empty()) {
                    fuzz::require(*credential.refreshToken == "refresh-1", "the refresh token sent is kept");
                }
                requireKeychainRoundTrip(credential);
                break;
            }
            case 2: {
                GoogleIdentityClient client(session, std::string(GoogleIdentityClient::defaultUserInfoURL));
                const auto profile = client.profile("token-1");
                fuzz::require(success, "a failed status never gives a profile");
                fuzz::require(!profile.subject.empty(), "a profile has a subject");
                break;
            }
        }
    } catch (const AuthenticationError& error) {
        using Case = AuthenticationError::Case;
        fuzz::require(error.kind() == Case::provider || error.kind() == Case::decoding ||
                          error.kind() == Case::invalidResponse,
                      "a reply fails as provider, decoding or invalidResponse", error.what());
        if (error.kind() == Case::provider) {
            fuzz::require(!success && error.status() == status, "a provider error keeps the failed status");
        }
        // A provider error carries the server's description as it came, an
        // empty one included; every other error has a sentence of its own.
        fuzz::require(error.kind() == Case::provider || std::string_view(error.what()).size() > 0,
                      "every error has a sentence");
    } catch (const std::exception& error) {
        fuzz::fail("a reply fails only with AuthenticationError", error.what());
    }
    return 0;
}
