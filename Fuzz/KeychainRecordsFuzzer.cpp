// Records read back from the keychain: a Google user's tokens and a
// service-account key, read directly and through the two token providers
// that load them.
//
// Input: one byte chooses the record kind; the rest is the record's bytes.
//
// Properties: a token record reads or fails with json::DecodingError, and
// what reads writes back to a record that reads as the same credential; a key
// record reads or fails with AuthenticationError, and writes back unchanged;
// the Google provider hands out a usable stored token as it is, refreshes an
// expired one that has a refresh token, and fails an unreadable record with
// invalidCredential and an expired one whose refresh token is absent or empty
// with missingRefreshToken;
// the service-account provider accepts exactly the keys that read.

#include "FuzzSupport.h"

#include "Cloud/AccessTokenProviders.h"
#include "Cloud/GoogleOAuth.h"
#include "Cloud/KeychainCredentialStore.h"
#include "Cloud/ServiceAccount.h"

#include <chrono>
#include <memory>
#include <optional>

using namespace tamrel;

namespace {

const Instant now = instantFromUnixSeconds(1'800'000'000);
const std::string account = "tamrel.account.00000000-0000-4000-8000-000000000001";

// Hands out one fixed credential for every refresh.
class FixedTokenExchange final : public OAuthTokenExchanging {
public:
    OAuthCredential exchangeAuthorizationCode(const std::string&, const std::string&, std::stop_token) const override {
        return refreshed();
    }
    OAuthCredential refresh(const std::string&, std::stop_token) const override { return refreshed(); }
    static OAuthCredential refreshed() {
        return OAuthCredential{"fresh-token", std::string("refresh-2"), now + std::chrono::hours(1), {"openid"}};
    }
};

std::optional<OAuthCredential> readTokenRecord(const Bytes& bytes) {
    try {
        return OAuthCredential::fromKeychainData(bytes);
    } catch (const json::DecodingError&) {
        return std::nullopt;
    } catch (const std::exception& error) {
        fuzz::fail("a token record fails only with json::DecodingError", error.what());
    }
}

void checkTokenRecord(const Bytes& bytes) {
    const auto credential = readTokenRecord(bytes);
    if (credential) {
        const auto again = readTokenRecord(credential->keychainData());
        fuzz::require(again.has_value(), "a written token record reads again");
        fuzz::require(again->accessToken == credential->accessToken && again->refreshToken == credential->refreshToken &&
                          again->scopes == credential->scopes,
                      "a token record keeps tokens and scopes");
        fuzz::require(std::chrono::abs(again->expiresAt - credential->expiresAt) <= std::chrono::milliseconds(1),
                      "a token record keeps the expiry");
    }

    auto store = std::make_shared<InMemoryCredentialStore>();
    store->save(bytes, account);
    GoogleAccessTokenProvider provider(store, account, std::make_shared<FixedTokenExchange>(), [] { return now; });
    try {
        const std::string token = provider.accessToken();
        fuzz::require(credential.has_value(), "an unreadable record never gives a token");
        if (credential->isValid(now, GoogleAccessTokenProvider::expiryTolerance)) {
            fuzz::require(token == credential->accessToken, "a usable stored token is handed out as it is");
        } else {
            fuzz::require(token == "fresh-token", "an expired token is refreshed");
            const auto saved = readTokenRecord(store->load(account));
            fuzz::require(saved && *saved == FixedTokenExchange::refreshed(), "the refreshed credential is saved");
        }
    } catch (const AuthenticationError& error) {
        using Case = AuthenticationError::Case;
        if (!credential) {
            fuzz::require(error.kind() == Case::invalidCredential, "an unreadable record is an invalid credential",
                          error.what());
        } else {
            const bool noRefreshToken = !credential->refreshToken || credential->refreshToken->empty();
            fuzz::require(error.kind() == Case::missingRefreshToken && noRefreshToken,
                          "only an expired record without refresh token fails", error.what());
        }
    } catch (const std::exception& error) {
        fuzz::fail("the Google provider fails only with AuthenticationError", error.what());
    }
}

std::optional<ServiceAccountCredentials> readKeyRecord(const Bytes& bytes) {
    try {
        return ServiceAccountCredentials::fromData(bytes);
    } catch (const AuthenticationError& error) {
        fuzz::require(error.kind() == AuthenticationError::Case::invalidServiceAccount,
                      "a key record fails as an invalid service account", error.what());
        return std::nullopt;
    } catch (const std::exception& error) {
        fuzz::fail("a key record fails only with AuthenticationError", error.what());
    }
}

void checkKeyRecord(const Bytes& bytes, bool throughProvider) {
    const auto key = readKeyRecord(bytes);
    if (key) {
        const auto again = readKeyRecord(key->keychainData());
        fuzz::require(again.has_value() && *again == *key, "a key record writes back unchanged");
    }
    if (!throughProvider) return;

    auto store = std::make_shared<InMemoryCredentialStore>();
    store->save(bytes, account);
    auto session = std::make_shared<fuzz::ScriptedSession>(
        HTTPResponse{200, {}, R"({"access_token":"sa-token","expires_in":3600,"token_type":"Bearer"})"});
    ServiceAccountAccessTokenProvider provider(store, account, session,
                                               ServiceAccountAccessTokenProvider::defaultScopes(), [] { return now; });
    try {
        const std::string token = provider.accessToken();
        fuzz::require(key.has_value() && token == "sa-token", "only a readable key gets the exchanged token");
    } catch (const AuthenticationError& error) {
        using Case = AuthenticationError::Case;
        if (key) {
            fuzz::require(error.kind() == Case::privateKeyCreationFailed || error.kind() == Case::signingFailed,
                          "a readable key fails only in signing", error.what());
        } else {
            fuzz::require(error.kind() == Case::invalidServiceAccount, "an unreadable key fails as invalid",
                          error.what());
        }
    } catch (const std::exception& error) {
        fuzz::fail("the service-account provider fails only with AuthenticationError", error.what());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input input(data, size);
    const std::uint8_t choice = input.byte();
    const std::string_view rest = input.rest();
    const Bytes bytes(rest.begin(), rest.end());

    if (choice % 2 == 0) {
        checkTokenRecord(bytes);
    } else {
        checkKeyRecord(bytes, choice & 2);
    }
    return 0;
}
