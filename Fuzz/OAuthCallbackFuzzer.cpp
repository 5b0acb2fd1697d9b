// The browser's sign-in callback address, and the authorization request that
// checks it, built from outside text too (state, code verifier, redirect
// scheme).
//
// Input: one byte of choices; then, separated by "\n--\n", the callback
// address, a state, a code verifier and a redirect scheme.
//
// Properties: a callback yields a non-empty code or fails with one of the four
// callback errors; a callback written for the request (state and code
// percent-encoded) gives back its code; a request is built or refused with
// notConfigured, invalidCodeVerifier or invalidAuthorizationURL; its code
// challenge is 43 base64url characters.

#include "FuzzSupport.h"

#include "Cloud/GoogleOAuth.h"
#include "Values/Base64.h"

using namespace tamrel;

namespace {

bool isCallbackError(AuthenticationError::Case kind) {
    using Case = AuthenticationError::Case;
    return kind == Case::invalidCallback || kind == Case::stateMismatch || kind == Case::providerRejected ||
           kind == Case::missingAuthorizationCode;
}

void checkCallback(const GoogleOAuthAuthorizationRequest& request, std::string_view callback) {
    try {
        const std::string code = request.authorizationCode(callback);
        fuzz::require(!code.empty(), "an accepted callback carries a code");
    } catch (const AuthenticationError& error) {
        fuzz::require(isCallbackError(error.kind()), "a callback fails only with the callback errors", error.what());
    } catch (const std::exception& error) {
        fuzz::fail("a callback fails only with AuthenticationError", error.what());
    }
}

void checkOwnCallback(const GoogleOAuthAuthorizationRequest& request, const std::string& code) {
    if (code.empty()) return;
    const std::string callback = request.redirectURI() + "?state=" + percentEncodeQueryComponent(request.state()) +
                                 "&code=" + percentEncodeQueryComponent(code) + "&scope=openid";
    try {
        fuzz::require(request.authorizationCode(callback) == code, "the request reads back its own callback's code",
                      callback);
    } catch (const std::exception& error) {
        fuzz::fail("the request accepts its own callback", std::string(error.what()) + "\n" + callback);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input input(data, size);
    const std::uint8_t choice = input.byte();
    const std::string callback(input.piece(fuzz::replySeparator));
    const std::string state(input.piece(fuzz::replySeparator));
    const std::string verifier(input.piece(fuzz::replySeparator));
    const std::string scheme(input.piece(fuzz::replySeparator));

    GoogleOAuthConfiguration configuration{"1234-abc.apps.googleusercontent.com", "com.googleusercontent.apps.1234-abc",
                                           GoogleOAuthConfiguration::defaultScopes()};
    const std::string goodVerifier(43, 'v');
    GoogleOAuthAuthorizationRequest fixed(configuration, "state-1", goodVerifier,
                                          choice & 1 ? std::optional<std::string>("http://127.0.0.1:8765/callback")
                                                     : std::nullopt);
    checkCallback(fixed, callback);
    checkOwnCallback(fixed, callback);

    // A request built from outside text.
    if (choice & 2) configuration.redirectScheme = scheme;
    fuzz::require(!configuration.isConfigured() || GoogleOAuthConfiguration::isValidRedirectScheme(configuration.redirectScheme),
                  "a configured client has a valid scheme");
    try {
        GoogleOAuthAuthorizationRequest request(configuration, state, verifier);
        fuzz::require(GoogleOAuthAuthorizationRequest::isValidCodeVerifier(verifier), "only a valid verifier is taken");
        fuzz::require(parseURL(request.authorizationURL()).has_value(), "the authorization address is a URL",
                      request.authorizationURL());
        const std::string challenge = GoogleOAuthAuthorizationRequest::challenge(verifier);
        fuzz::require(challenge.size() == 43 && base64::decodeURL(challenge).has_value(),
                      "the challenge is 43 base64url characters", challenge);
        checkCallback(request, callback);
        checkOwnCallback(request, callback);
    } catch (const AuthenticationError& error) {
        using Case = AuthenticationError::Case;
        fuzz::require(error.kind() == Case::notConfigured || error.kind() == Case::invalidCodeVerifier ||
                          error.kind() == Case::invalidAuthorizationURL,
                      "a request is refused only as not configured, a bad verifier or a bad address", error.what());
    } catch (const std::exception& error) {
        fuzz::fail("a request is refused only with AuthenticationError", error.what());
    }
    return 0;
}
