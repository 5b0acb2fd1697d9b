/*
 * Follows a Google sign-in from start to end: configuration, authorization URL, callback, token
 * exchange and refresh, user profile, and the match between that profile and a stored account. The
 * token and identity tests mostly use a scripted session, with replies queued before the call and
 * requests inspected after it. One test posts to a local server through the curl session to check
 * the form as a server parses it. A fixed time stands in for the clock wherever an expiry is
 * computed, so expiries compare exactly.
 */
#include "Failures.h"
#include "FakeHTTPSession.h"
#include "Cloud/GoogleOAuth.h"
#include "LocalHTTPServer.h"
#include "Values/Presentation.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace tamrel;
using tamrel::testing::failureOf;
using tamrel::testing::FakeNetwork;
using Case = AuthenticationError::Case;

namespace {

// The example verifier of RFC 7636, appendix B, and its S256 challenge.
constexpr const char* kVerifier = "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk";
constexpr const char* kChallenge = "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM";
constexpr const char* kState = "5F4B2C3A-9D1E-4F60-8A7B-0C1D2E3F4A5B";

// The scheme given here also determines the default redirect URI,
// com.example.tamrel:/oauth2redirect.
GoogleOAuthConfiguration configuration() {
    return GoogleOAuthConfiguration{"1234-abc.apps.googleusercontent.com", "com.example.tamrel",
                                    GoogleOAuthConfiguration::defaultScopes()};
}

// Uses the fixed state and verifier instead of generated ones, so the URL can be compared as a
// whole. Without an argument the redirect URI comes from the configuration.
GoogleOAuthAuthorizationRequest request(std::optional<std::string> redirectURI = std::nullopt) {
    return GoogleOAuthAuthorizationRequest(configuration(), kState, kVerifier, std::move(redirectURI));
}

// The token clients below get this as their current time, so a lifetime of 3599 seconds must give
// exactly kNow plus 3599 seconds.
const Instant kNow = instantFromUnixSeconds(1'700'000'000);

}  // namespace

// --- Configuration and the authorization request -----------------------------

TEST(GoogleOAuthConfigurationTests, DefaultScopesAndRedirectURI) {
    EXPECT_EQ(GoogleOAuthConfiguration::defaultScopes(),
              (std::vector<std::string>{"openid", "email", "profile", "https://www.googleapis.com/auth/datastore",
                                        "https://www.googleapis.com/auth/cloudplatformprojects.readonly"}));
    // There is one slash after the colon, so the URI has a path and no host. The callback table
    // below refuses the forms with two.
    EXPECT_EQ(configuration().redirectURI(), "com.example.tamrel:/oauth2redirect");
}

TEST(GoogleOAuthConfigurationTests, OnlyAUsableClientIDAndSchemeAreConfigured) {
    // Both values must be filled in and free of REPLACE_ text. The scheme has to start with an
    // ASCII letter and go on with letters, digits, "+", "-" or ".", so a leading digit or hyphen,
    // an underscore and a non-ASCII letter each disable the configuration.
    struct Row {
        const char* clientID;
        const char* scheme;
        bool configured;
    } rows[] = {
        {"1234-abc.apps.googleusercontent.com", "com.example.tamrel", true},
        {"id", "a+b-c.d9", true},
        {"", "com.example.tamrel", false},
        {"id", "", false},
        {"REPLACE_WITH_CLIENT_ID", "com.example.tamrel", false},
        {"id", "com.REPLACE_ME", false},
        {"id", "1tamrel", false},
        {"id", "tamrel_app", false},
        {"id", "tamr\xC3\xA9l", false},
        {"id", "-tamrel", false},
    };
    for (const auto& row : rows) {
        GoogleOAuthConfiguration config{row.clientID, row.scheme, {"openid"}};
        EXPECT_EQ(config.isConfigured(), row.configured) << row.clientID << " " << row.scheme;
        if (!row.configured) {
            // The configuration is tested before the verifier.
            EXPECT_EQ(failureOf<AuthenticationError>([&] {
                          GoogleOAuthAuthorizationRequest(config, kState, "short");
                      }).kind(),
                      Case::notConfigured)
                << row.clientID << " " << row.scheme;
        }
    }
}

TEST(GoogleOAuthAuthorizationRequestTests, AuthorizationURLIsExact) {
    EXPECT_EQ(GoogleOAuthAuthorizationRequest::challenge(kVerifier), kChallenge);
    auto made = request();
    // Spaces are escaped as %20, but ":" and "/" stay as they are inside these query values,
    // unlike in the token form further down. The comparison also fixes the order of the
    // parameters.
    EXPECT_EQ(made.authorizationURL(),
              "https://accounts.google.com/o/oauth2/v2/auth"
              "?client_id=1234-abc.apps.googleusercontent.com"
              "&redirect_uri=com.example.tamrel:/oauth2redirect"
              "&response_type=code"
              "&scope=openid%20email%20profile%20https://www.googleapis.com/auth/datastore"
              "%20https://www.googleapis.com/auth/cloudplatformprojects.readonly"
              "&state=5F4B2C3A-9D1E-4F60-8A7B-0C1D2E3F4A5B"
              "&code_challenge=E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"
              "&code_challenge_method=S256"
              "&access_type=offline"
              "&prompt=consent%20select_account");
    EXPECT_EQ(made.state(), kState);
    EXPECT_EQ(made.codeVerifier(), kVerifier);
    EXPECT_EQ(made.redirectURI(), "com.example.tamrel:/oauth2redirect");

    // A given redirect URI replaces the configuration's; the item delimiters
    // and "+" of values are escaped.
    GoogleOAuthConfiguration odd{"id+1&x=2", "com.example.tamrel", {"openid"}};
    GoogleOAuthAuthorizationRequest loopback(odd, "s", kVerifier, "http://127.0.0.1:8765/callback");
    EXPECT_EQ(loopback.redirectURI(), "http://127.0.0.1:8765/callback");
    // Without the escapes the "&" in the client ID would begin a parameter of its own named x.
    // Only the start of the URL is compared, because the challenge and the parameters after it are
    // covered above.
    EXPECT_TRUE(loopback.authorizationURL().starts_with(
        "https://accounts.google.com/o/oauth2/v2/auth?client_id=id%2B1%26x%3D2"
        "&redirect_uri=http://127.0.0.1:8765/callback&response_type=code&scope=openid&state=s&"))
        << loopback.authorizationURL();
}

TEST(GoogleOAuthAuthorizationRequestTests, CodeVerifierRules) {
    // A verifier has 43 to 128 characters out of letters, digits and "-._~". The rows with a bad
    // character are 43 bytes long, for example 41 letters plus the two bytes of "\xC3\xA9", so
    // their length passes and only the character can be the cause.
    struct Row {
        std::string verifier;
        bool valid;
    } rows[] = {
        {std::string(42, 'a'), false},
        {std::string(43, 'a'), true},
        {std::string(128, 'Z'), true},
        {std::string(129, 'Z'), false},
        {std::string(40, '0') + "-._~", true},
        {std::string(42, 'a') + "+", false},
        {std::string(42, 'a') + "/", false},
        {std::string(42, 'a') + "=", false},
        {std::string(41, 'a') + "\xC3\xA9", false},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(GoogleOAuthAuthorizationRequest::isValidCodeVerifier(row.verifier), row.valid) << row.verifier;
        if (!row.valid) {
            // The constructor enforces the same rule, so no request can be made with a verifier
            // the check refuses.
            EXPECT_EQ(failureOf<AuthenticationError>([&] {
                          GoogleOAuthAuthorizationRequest(configuration(), kState, row.verifier);
                      }).kind(),
                      Case::invalidCodeVerifier)
                << row.verifier;
        }
    }
}

TEST(GoogleOAuthAuthorizationRequestTests, MakeDrawsAFreshVerifierAndState) {
    auto first = GoogleOAuthAuthorizationRequest::make(configuration());
    auto second = GoogleOAuthAuthorizationRequest::make(configuration());
    // 32 random bytes are 256 bits; at 6 bits a character that takes 43 base64url characters
    // without padding, which is also the shortest verifier allowed.
    for (const auto& made : {first, second}) {
        EXPECT_EQ(made.codeVerifier().size(), 43u);
        EXPECT_EQ(
            made.codeVerifier().find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
            std::string::npos);
        // Stops the test here if the state isn't a UUID, since the next line dereferences the
        // parse result. Printing it again must give the same text, so the state is in canonical
        // form.
        ASSERT_TRUE(Uuid::parse(made.state()));
        EXPECT_EQ(Uuid::parse(made.state())->string(), made.state());
        EXPECT_NE(made.authorizationURL().find(
                      "&code_challenge=" + GoogleOAuthAuthorizationRequest::challenge(made.codeVerifier()) + "&"),
                  std::string::npos);
        EXPECT_EQ(made.redirectURI(), configuration().redirectURI());
    }
    EXPECT_NE(first.state(), second.state());
    EXPECT_NE(first.codeVerifier(), second.codeVerifier());

    // The verifier is the base64url text of the generator's 32 bytes.
    auto filled = GoogleOAuthAuthorizationRequest::make(
        configuration(), std::nullopt, [](std::uint8_t* bytes, std::size_t count) { std::memset(bytes, 0xFF, count); });
    // 256 one bits fill 42 characters with the value 63, "_". The last four bits are padded with
    // two zeros to 111100, which is 60, "8".
    EXPECT_EQ(filled.codeVerifier(), std::string(42, '_') + "8");

    // A failing generator is reported before the configuration is looked at.
    auto failing = [](std::uint8_t*, std::size_t) { throw std::runtime_error("no entropy"); };
    // The empty configuration would give notConfigured if it were tested first. The generator's
    // runtime_error doesn't escape; it is replaced by an AuthenticationError.
    EXPECT_EQ(failureOf<AuthenticationError>(
                  [&] { GoogleOAuthAuthorizationRequest::make(GoogleOAuthConfiguration{}, std::nullopt, failing); }),
              AuthenticationError::randomGenerationFailed());
}

// The checks run in a fixed order: the address, repeated names, the state, the provider's error,
// then the code. The scheme matches in any case but the path doesn't. Names and values are
// percent-decoded, so "4%2F0AbC-d_e" gives "4/0AbC-d_e" and "c%6Fde" counts as a second "code"; a
// "+" stays a plus instead of becoming a space. An empty error is treated as no error, while an
// empty code is treated as a missing one.
TEST(GoogleOAuthAuthorizationRequestTests, CallbackDecisionTable) {
    const std::string state = std::string("state=") + kState;
    // A refused row that names no failure expects invalidCallback. The last field is the error
    // text the provider sent, which stays empty for failures that don't come from the provider.
    struct Row {
        std::string callback;
        std::optional<std::string> code;  // nothing: fails with `failure`
        Case failure = Case::invalidCallback;
        std::string rejected = {};
    } rows[] = {
        {"com.example.tamrel:/oauth2redirect?" + state + "&code=4%2F0AbC-d_e", "4/0AbC-d_e"},
        {"com.example.tamrel:/oauth2redirect?code=abc&scope=openid%20email&" + state, "abc"},
        {"COM.Example.TAMREL:/oauth2redirect?" + state + "&code=abc", "abc"},
        {"com.example.tamrel:/oauth2redirect?" + state + "&code=a+b", "a+b"},
        {"com.example.tamrel:/oauth2redirect?" + state + "&code=abc#fragment", "abc"},
        {"com.example.tamrel:/oauth2redirect?" + state + "&error=&code=abc", "abc"},
        // Not the redirect address, or not an address at all.
        {"com.example.tamrel:/other?" + state + "&code=abc", std::nullopt},
        {"com.example.tamrel:/OAuth2Redirect?" + state + "&code=abc", std::nullopt},
        {"com.example.tamrel://oauth2redirect?" + state + "&code=abc", std::nullopt},
        {"com.example.tamrel://host/oauth2redirect?" + state + "&code=abc", std::nullopt},
        {"com.example.other:/oauth2redirect?" + state + "&code=abc", std::nullopt},
        {"/oauth2redirect?" + state + "&code=abc", std::nullopt},
        {"com.example.tamrel:/oauth2redirect?" + state + "&code=a b", std::nullopt},
        {"com.example.tamrel:/oauth2redirect?" + state + "&code=a%zz", std::nullopt},
        {"", std::nullopt},
        // A repeated name.
        {"com.example.tamrel:/oauth2redirect?" + state + "&code=a&code=b", std::nullopt},
        {"com.example.tamrel:/oauth2redirect?" + state + "&" + state + "&code=a", std::nullopt},
        {"com.example.tamrel:/oauth2redirect?" + state + "&code=a&c%6Fde=b", std::nullopt},
        // The state is checked before the error.
        {"com.example.tamrel:/oauth2redirect", std::nullopt, Case::stateMismatch},
        {"com.example.tamrel:/oauth2redirect?error=access_denied", std::nullopt, Case::stateMismatch},
        {"com.example.tamrel:/oauth2redirect?state=other&code=abc", std::nullopt, Case::stateMismatch},
        {"com.example.tamrel:/oauth2redirect?state=&code=abc", std::nullopt, Case::stateMismatch},
        {"com.example.tamrel:/oauth2redirect?" + state + "&error=access_denied&code=abc", std::nullopt,
         Case::providerRejected, "access_denied"},
        {"com.example.tamrel:/oauth2redirect?" + state + "&error=invalid%20scope", std::nullopt, Case::providerRejected,
         "invalid scope"},
        {"com.example.tamrel:/oauth2redirect?" + state + "&code=", std::nullopt, Case::missingAuthorizationCode},
        {"com.example.tamrel:/oauth2redirect?" + state + "&code", std::nullopt, Case::missingAuthorizationCode},
        {"com.example.tamrel:/oauth2redirect?" + state, std::nullopt, Case::missingAuthorizationCode},
    };
    const auto made = request();
    for (const auto& row : rows) {
        // The callback answers this request when it reaches the state check
        // and passes it, whatever follows.
        const bool answersRequest =
            row.code || (row.failure != Case::invalidCallback && row.failure != Case::stateMismatch);
        // A denied or codeless callback still matches when its state is right: the request claims
        // it, and the failure then comes out of authorizationCode.
        EXPECT_EQ(made.matchesCallback(row.callback), answersRequest) << row.callback;
        if (row.code) {
            EXPECT_EQ(made.authorizationCode(row.callback), *row.code) << row.callback;
            continue;
        }
        auto error = failureOf<AuthenticationError>([&] { made.authorizationCode(row.callback); });
        EXPECT_EQ(error.kind(), row.failure) << row.callback;
        // The provider's error is decoded before it is stored: "invalid%20scope" becomes "invalid
        // scope".
        EXPECT_EQ(error.payload(), row.rejected) << row.callback;
    }
}

TEST(GoogleOAuthAuthorizationRequestTests, LoopbackRedirectAcceptsAnyPortAndPathOf127001) {
    // The request names port 8765 and /callback, yet a callback on port 51234, on another path or
    // without a port is accepted. Scheme and host must still be http and 127.0.0.1.
    const auto made = request("http://127.0.0.1:8765/callback");
    const std::string query = std::string("?state=") + kState + "&code=abc";
    for (const std::string accepted :
         {"http://127.0.0.1:8765/callback", "http://127.0.0.1:51234/elsewhere", "HTTP://127.0.0.1/"}) {
        EXPECT_EQ(made.authorizationCode(accepted + query), "abc") << accepted;
    }
    for (const std::string refused : {"http://localhost:8765/callback", "https://127.0.0.1:8765/callback",
                                      "http://127.0.0.2:8765/callback", "com.example.tamrel:/oauth2redirect"}) {
        EXPECT_EQ(failureOf<AuthenticationError>([&] { made.authorizationCode(refused + query); }),
                  AuthenticationError::invalidCallback())
            << refused;
    }
}

// --- Tokens ------------------------------------------------------------------

TEST(FormURLEncoderTests, EncodesPairsInKeyOrderByteByByte) {
    EXPECT_EQ(FormURLEncoder::encode({}), "");
    // The pairs go in as b, a, c and come out sorted, which keeps request bodies comparable as
    // text. A space becomes %20 rather than "+", and "\xC3\xA9" is escaped as its two bytes.
    EXPECT_EQ(FormURLEncoder::encode({{"b", "two words"}, {"a", "1+1=2&3"}, {"c", "caf\xC3\xA9 -._~/:"}}),
              "a=1%2B1%3D2%263&b=two%20words&c=caf%C3%A9%20-._~%2F%3A");
    // Keys are escaped like values, and an empty value keeps its "=".
    EXPECT_EQ(FormURLEncoder::encode({{"k y", ""}}), "k%20y=");
}

TEST(OAuthCredentialTests, KeychainJSONCountsSecondsSince2001) {
    // 978,307,200 is the Unix time of the start of 2001 in UTC. An expiry 10,500,000 microseconds
    // after it is therefore stored as 10.5.
    OAuthCredential credential{"access",
                               "refresh",
                               Instant(std::chrono::seconds(978'307'200) + std::chrono::microseconds(10'500'000)),
                               {"openid", "email"}};
    auto data = credential.keychainData();
    EXPECT_EQ(std::string(data.begin(), data.end()),
              R"({"accessToken":"access","expiresAt":10.5,"refreshToken":"refresh","scopes":["openid","email"]})");
    EXPECT_EQ(OAuthCredential::fromKeychainData(data), credential);

    // Microseconds survive the trip through seconds with a fraction.
    credential.expiresAt = kNow + std::chrono::microseconds(123'457);
    credential.refreshToken.reset();
    data = credential.keychainData();
    // An absent refresh token leaves its key out instead of writing null.
    EXPECT_EQ(std::string(data.begin(), data.end()).find("refreshToken"), std::string::npos);
    EXPECT_EQ(OAuthCredential::fromKeychainData(data), credential);

    // A negative number is a time before 2001: -1 gives 978,307,199. Unknown keys are ignored, and
    // a missing refresh token is accepted.
    auto decoded = OAuthCredential::fromKeychainData([](std::string text) {
        return Bytes(text.begin(), text.end());
    }(R"({"accessToken":"a","expiresAt":-1,"scopes":[],"other":true})"));
    EXPECT_EQ(decoded.expiresAt, Instant(std::chrono::seconds(978'307'199)));
    EXPECT_FALSE(decoded.refreshToken);

    // Apart from the refresh token, each field is required. An ISO date is refused because the
    // expiry must be a number, and 1e300 because it is outside the range an Instant can hold.
    for (const char* text :
         {R"({"expiresAt":1,"scopes":[]})", R"({"accessToken":"a","scopes":[]})",
          R"({"accessToken":"a","expiresAt":"2024-01-01T00:00:00Z","scopes":[]})",
          R"({"accessToken":"a","expiresAt":1e300,"scopes":[]})", R"({"accessToken":"a","expiresAt":1})", "not json"}) {
        EXPECT_THROW(OAuthCredential::fromKeychainData(Bytes(text, text + std::strlen(text))), json::DecodingError)
            << text;
    }
    // An empty keychain item has no bytes at all.
    EXPECT_THROW(OAuthCredential::fromKeychainData(Bytes()), json::DecodingError);
}

TEST(OAuthCredentialTests, ValidOnlyWithATokenAndMoreThanTheToleranceLeft) {
    // Builds a credential with the given time left, counted from kNow; a negative value means it
    // has already expired.
    auto credential = [](std::string token, std::chrono::microseconds left) {
        return OAuthCredential{std::move(token), std::nullopt, kNow + left, {}};
    };
    using std::chrono::microseconds;
    using std::chrono::seconds;
    // The comparison is strict: with a tolerance of 60 seconds, one microsecond more is enough but
    // exactly 60 seconds isn't. An empty token is invalid however much time is left.
    EXPECT_TRUE(credential("t", seconds(61)).isValid(kNow, 60));
    EXPECT_TRUE(credential("t", seconds(60) + microseconds(1)).isValid(kNow, 60));
    EXPECT_FALSE(credential("t", seconds(60)).isValid(kNow, 60));
    EXPECT_FALSE(credential("t", seconds(-5)).isValid(kNow, 60));
    EXPECT_FALSE(credential("", seconds(3600)).isValid(kNow, 60));
}

namespace {

// Members are constructed in the order they are declared, so network has to stay above client,
// which takes its session.
struct TokenClientFixture : ::testing::Test {
    FakeNetwork network;
    GoogleOAuthTokenClient client{
        GoogleOAuthConfiguration{"client-1.apps.googleusercontent.com", "com.example.tamrel", {"openid"}},
        network.session, "https://oauth2.example.test/token", [] { return kNow; }};

    // What exchange and refresh requests share. There is no Authorization header because the
    // client is identified by the client_id field in the form.
    void expectTokenRequest(const HTTPRequest& sent, const std::string& body) {
        EXPECT_EQ(sent.method, "POST");
        EXPECT_EQ(sent.url, "https://oauth2.example.test/token");
        EXPECT_EQ(sent.header("Content-Type"), "application/x-www-form-urlencoded");
        EXPECT_EQ(sent.header("Accept"), "application/json");
        EXPECT_FALSE(sent.header("Authorization"));
        EXPECT_EQ(sent.timeout, std::chrono::milliseconds(30'000));
        EXPECT_EQ(sent.body, body);
    }
};

}  // namespace

TEST_F(TokenClientFixture, CodeExchangeSendsTheFiveFieldsAndKeepsTheReply) {
    // The scope text has leading, doubled and trailing spaces, which must not produce empty
    // scopes. The id_token and token_type fields aren't kept.
    network.session->reply(
        200,
        R"({"access_token":"ya29.a","expires_in":3599,"refresh_token":"1//r","scope":"  openid  email ","token_type":"Bearer","id_token":"x.y.z"})");
    auto credential = client.exchangeAuthorizationCode("4/0Ab C", kVerifier);
    expectTokenRequest(network.session->request(0),
                       "client_id=client-1.apps.googleusercontent.com&code=4%2F0Ab%20C"
                       "&code_verifier=dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk&grant_type=authorization_code"
                       "&redirect_uri=com.example.tamrel%3A%2Foauth2redirect");
    EXPECT_EQ(credential, (OAuthCredential{"ya29.a", "1//r", kNow + std::chrono::seconds(3599), {"openid", "email"}}));

    // With another redirect URI, and a reply without refresh token or scope.
    network.session->reply(200, R"({"access_token":"ya29.b","expires_in":0.5})");
    // The address given here replaces the configuration's in the form. OAuth requires it to equal
    // the redirect URI of the authorization request the code came from.
    credential = client.exchangeAuthorizationCode("c", kVerifier, "http://127.0.0.1:8765/cb");
    EXPECT_EQ(network.session->request(1).body,
              "client_id=client-1.apps.googleusercontent.com&code=c"
              "&code_verifier=dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk&grant_type=authorization_code"
              "&redirect_uri=http%3A%2F%2F127.0.0.1%3A8765%2Fcb");
    EXPECT_EQ(credential, (OAuthCredential{"ya29.b", std::nullopt, kNow + std::chrono::milliseconds(500), {}}));
}

TEST_F(TokenClientFixture, RefreshKeepsARotatedRefreshTokenElseTheOneSent) {
    // A missing, empty or null refresh token in the reply means the one that was sent remains in
    // use. Dropping it would leave a credential that can't be refreshed again.
    struct Row {
        const char* reply;
        const char* refreshToken;
    } rows[] = {
        {R"({"access_token":"new","expires_in":3600,"refresh_token":"1//rotated"})", "1//rotated"},
        {R"({"access_token":"new","expires_in":3600})", "1//sent"},
        {R"({"access_token":"new","expires_in":3600,"refresh_token":""})", "1//sent"},
        {R"({"access_token":"new","expires_in":3600,"refresh_token":null})", "1//sent"},
    };
    for (const auto& row : rows) {
        network.session->reply(200, row.reply);
        auto credential = client.refresh("1//sent");
        EXPECT_EQ(credential.refreshToken, row.refreshToken) << row.reply;
        EXPECT_EQ(credential.accessToken, "new");
        // Requests add up across the rows, so the newest one belongs to this row.
        expectTokenRequest(network.session->requests().back(),
                           "client_id=client-1.apps.googleusercontent.com&grant_type=refresh_token"
                           "&refresh_token=1%2F%2Fsent");
    }
}

TEST_F(TokenClientFixture, RepliesMapToErrors) {
    // The error text is error_description if present, even when empty, as the 401 row shows; next
    // comes error if it is a string, and last a fixed sentence. The number 42 and an HTML page
    // both end at the fixed sentence. Status 0 is refused before its body matters.
    struct Row {
        HTTPResponse response;
        AuthenticationError error;
    } rows[] = {
        {tamrel::testing::jsonReply(400, R"({"error":"invalid_grant","error_description":"Bad Request"})"),
         AuthenticationError::provider(400, "Bad Request")},
        {tamrel::testing::jsonReply(400, R"({"error":"invalid_grant"})"),
         AuthenticationError::provider(400, "invalid_grant")},
        {tamrel::testing::jsonReply(401, R"({"error":"invalid_client","error_description":""})"),
         AuthenticationError::provider(401, "")},
        {tamrel::testing::jsonReply(400, "<html><body>Bad</body></html>"),
         AuthenticationError::provider(400, "OAuth request failed")},
        {tamrel::testing::jsonReply(500, R"({"error":42})"),
         AuthenticationError::provider(500, "OAuth request failed")},
        {tamrel::testing::jsonReply(503, ""), AuthenticationError::provider(503, "OAuth request failed")},
        {HTTPResponse{0, {}, "{}"}, AuthenticationError::invalidResponse()},
    };
    for (const auto& row : rows) {
        network.session->reply(row.response);
        EXPECT_EQ(failureOf<AuthenticationError>([&] { client.refresh("r"); }), row.error) << row.response.body;
    }
    // These bodies arrive with status 200, so the fault lies in the content: a missing or wrongly
    // typed field, a lifetime too large to add to the clock, no body, or an array. Numbers in
    // quotes aren't converted.
    for (const char* body : {R"({"access_token":"a"})", R"({"access_token":"a","expires_in":"3600"})",
                             R"({"expires_in":3600})", R"({"access_token":"a","expires_in":1e300})", "", "[]"}) {
        network.session->reply(200, body);
        auto error = failureOf<AuthenticationError>([&] { client.exchangeAuthorizationCode("c", kVerifier); });
        EXPECT_EQ(error.kind(), Case::decoding) << body;
        // The text shown to the user is the same for each of these bodies and gives no decoding
        // details.
        EXPECT_STREQ(error.what(), "Google returned an authentication response Tamrel could not read.");
    }
}

TEST_F(TokenClientFixture, TransportFailuresAndCancellations) {
    network.session->fail(HTTPTransportError(HTTPTransportError::Code::cannotConnect, "connection refused"));
    EXPECT_EQ(failureOf<AuthenticationError>([&] { client.refresh("1//refresh-token"); }),
              AuthenticationError::transport("connection refused"));
    // A transport error with the cancelled code must turn into CancellationError, so that callers
    // don't report a cancelled request as a network failure.
    network.session->fail(HTTPTransportError(HTTPTransportError::Code::cancelled, "cancelled"));
    EXPECT_THROW(client.refresh("1//refresh-token"), CancellationError);
    // A session may also throw CancellationError itself; it passes through without being wrapped.
    network.session->fail(CancellationError());
    EXPECT_THROW(client.exchangeAuthorizationCode("c", kVerifier), CancellationError);
}

TEST(GoogleOAuthTokenClientServerTests, PostsTheFormToARealTokenEndpoint) {
    // httplib answers requests on its own threads, so the list they fill needs a lock. Both
    // objects are declared before the server because its handler refers to them, and locals are
    // destroyed in reverse order.
    std::mutex mutex;
    std::vector<std::pair<std::string, httplib::Params>> seen;
    tamrel::testing::LocalHTTPServer server([&](httplib::Server& http) {
        http.Post("/token", [&](const httplib::Request& request, httplib::Response& response) {
            {
                std::lock_guard lock(mutex);
                // httplib has already parsed and decoded the form, so the parameters are what a
                // server sees, not the raw body.
                seen.emplace_back(request.get_header_value("Content-Type"), request.params);
            }
            // A client secret would make the exchange fail with a 400, and the test with it.
            if (request.params.count("client_secret")) {
                response.status = 400;
                response.set_content(R"({"error":"invalid_request"})", "application/json");
                return;
            }
            // The grant type selects the answer: the code exchange falls through to the success
            // reply at the end, while a refresh is rejected.
            auto grant = request.params.find("grant_type");
            if (grant != request.params.end() && grant->second == "refresh_token") {
                response.status = 400;
                response.set_content(R"({"error":"invalid_request","error_description":"client_secret is missing."})",
                                     "application/json");
                return;
            }
            response.set_content(R"({"access_token":"ya29.local","expires_in":3600,"refresh_token":"1//local"})",
                                 "application/json");
        });
    });
    GoogleOAuthTokenClient client(configuration(), std::make_shared<CurlHTTPSession>(), server.url("/token"),
                                  [] { return kNow; });

    auto credential = client.exchangeAuthorizationCode("4/0 code", kVerifier);
    // The reply's 3600 seconds are the hour added to kNow. It has no scope field, so the scopes
    // are empty.
    EXPECT_EQ(credential, (OAuthCredential{"ya29.local", "1//local", kNow + std::chrono::hours(1), {}}));
    auto refused = failureOf<AuthenticationError>([&] { client.refresh("1//local"); });
    // The error keeps Google's wording and status as its value, while what() replaces this
    // particular message with an explanation of its own.
    EXPECT_EQ(refused, AuthenticationError::provider(400, "client_secret is missing."));
    EXPECT_STREQ(refused.what(),
                 "Google rejected this OAuth client as confidential. Tamrel will not embed a shared client secret; "
                 "use the reviewed public installed-app client and app callback.");

    // Taken after both calls have returned and held to the end of the test. The lock is declared
    // after the server, so it is released before the server is destroyed.
    std::lock_guard lock(mutex);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].first, "application/x-www-form-urlencoded");
    // Comparing the whole parameter set also shows that nothing else was sent. The code is back to
    // "4/0 code" and the redirect URI is unescaped, so the encoding survives a real parser.
    EXPECT_EQ(seen[0].second, (httplib::Params{{"client_id", "1234-abc.apps.googleusercontent.com"},
                                               {"code", "4/0 code"},
                                               {"code_verifier", kVerifier},
                                               {"grant_type", "authorization_code"},
                                               {"redirect_uri", "com.example.tamrel:/oauth2redirect"}}));
    EXPECT_EQ(seen[1].second, (httplib::Params{{"client_id", "1234-abc.apps.googleusercontent.com"},
                                               {"grant_type", "refresh_token"},
                                               {"refresh_token", "1//local"}}));
}

// --- The signed-in identity ----------------------------------------------------

namespace {

// As in the token fixture, network must be declared before the client that uses its session. No
// clock is passed, since a profile has no expiry.
struct IdentityFixture : ::testing::Test {
    FakeNetwork network;
    GoogleIdentityClient client{network.session, "https://openid.example.test/v1/userinfo"};
};

}  // namespace

TEST_F(IdentityFixture, ReadsTheProfileWithABearerToken) {
    // The email keeps the capitals Google sent; case is ignored only when it is matched with an
    // account. The unknown locale key is skipped.
    network.session->reply(
        200,
        R"({"sub":"1098","email":"Ada@Example.com","email_verified":true,"name":"Ada","picture":"https://lh3.example.test/a.png","locale":"en"})");
    EXPECT_EQ(client.profile("ya29.token"),
              (GoogleIdentityProfile{"1098", "Ada@Example.com", true, "Ada", "https://lh3.example.test/a.png"}));
    auto sent = network.session->request(0);
    EXPECT_EQ(sent.method, "GET");
    EXPECT_EQ(sent.url, "https://openid.example.test/v1/userinfo");
    EXPECT_EQ(sent.header("Authorization"), "Bearer ya29.token");
    EXPECT_EQ(sent.header("Accept"), "application/json");
    EXPECT_EQ(sent.timeout, std::chrono::milliseconds(30'000));
    EXPECT_FALSE(sent.body);

    // Email, name and picture may be missing and then stay empty optionals. The subject and
    // email_verified are required, as the failure test below shows.
    network.session->reply(200, R"({"sub":"1098","email_verified":false})");
    EXPECT_EQ(client.profile("t"), (GoogleIdentityProfile{"1098", std::nullopt, false, std::nullopt, std::nullopt}));
}

TEST_F(IdentityFixture, FailuresMapToTheirCases) {
    // An empty token is refused before anything is sent, which the request count confirms.
    EXPECT_EQ(failureOf<AuthenticationError>([&] { client.profile(""); }), AuthenticationError::invalidCredential());
    EXPECT_EQ(network.session->requestCount(), 0u);

    // The service's own description isn't passed on: the error keeps the status but carries a
    // fixed text, unlike errors from the token client.
    network.session->reply(401, R"({"error":"invalid_token","error_description":"Invalid Credentials"})");
    EXPECT_EQ(failureOf<AuthenticationError>([&] { client.profile("ya29.token"); }),
              AuthenticationError::provider(401, "Google could not identify the signed-in account."));
    // An empty subject decodes without trouble but identifies nobody, so it gives invalidResponse
    // rather than a decoding error.
    network.session->reply(200, R"({"sub":"","email_verified":true})");
    EXPECT_EQ(failureOf<AuthenticationError>([&] { client.profile("ya29.token"); }),
              AuthenticationError::invalidResponse());
    network.session->reply(HTTPResponse{0, {}, ""});
    EXPECT_EQ(failureOf<AuthenticationError>([&] { client.profile("ya29.token"); }),
              AuthenticationError::invalidResponse());

    // A missing subject or email_verified, the text "true" in place of a boolean, a picture that
    // isn't a URL and a page of HTML each fail the whole profile. A bad picture isn't dropped
    // quietly, even though the field is optional.
    for (const char* body : {R"({"email_verified":true})", R"({"sub":"1"})", R"({"sub":"1","email_verified":"true"})",
                             R"({"sub":"1","email_verified":true,"picture":"not a url"})", "<html>"}) {
        network.session->reply(200, body);
        EXPECT_EQ(failureOf<AuthenticationError>([&] { client.profile("ya29.token"); }).kind(), Case::decoding) << body;
    }
    network.session->fail(HTTPTransportError(HTTPTransportError::Code::timedOut, "timed out"));
    EXPECT_EQ(failureOf<AuthenticationError>([&] { client.profile("ya29.token"); }),
              AuthenticationError::transport("timed out"));
    network.session->fail(CancellationError());
    EXPECT_THROW(client.profile("ya29.token"), CancellationError);
}

TEST(GoogleIdentityMatchTests, ProviderUserIDElseVerifiedEmail) {
    // Sets only the three fields these rows vary; the rest of the account keeps its defaults.
    auto account = [](AccountKind kind, std::optional<std::string> email, std::optional<std::string> providerUserID) {
        TamrelAccount value;
        value.kind = kind;
        value.email = std::move(email);
        value.providerUserID = std::move(providerUserID);
        return value;
    };
    const GoogleIdentityProfile verified{"1098", "ada@example.com", true, std::nullopt, std::nullopt};
    // The variants are copies of the verified profile with one change each, so a different result
    // can only come from that change.
    auto unverified = verified;
    unverified.emailVerified = false;
    auto noEmail = verified;
    noEmail.email.reset();

    // A stored provider user ID decides alone: "2000" against "1098" fails although the emails
    // agree, and an empty ID still counts as stored. Only an account without one falls back to the
    // email, which must be present on both sides and verified. Such a Google account asks for a
    // reconnect whether or not it matches, because that answer depends on the account alone. A
    // service account neither matches nor asks.
    struct Row {
        TamrelAccount account;
        GoogleIdentityProfile profile;
        bool matches;
        bool reconnect;
    } rows[] = {
        {account(AccountKind::google, "other@example.com", "1098"), verified, true, false},
        {account(AccountKind::google, "ada@example.com", "2000"), verified, false, false},
        {account(AccountKind::google, "ada@example.com", ""), verified, false, false},
        {account(AccountKind::google, "ADA@Example.COM", std::nullopt), verified, true, true},
        {account(AccountKind::google, "ada@example.com", std::nullopt), unverified, false, true},
        {account(AccountKind::google, "ada@example.com", std::nullopt), noEmail, false, true},
        {account(AccountKind::google, std::nullopt, std::nullopt), verified, false, true},
        {account(AccountKind::serviceAccount, "ada@example.com", "1098"), verified, false, false},
        {account(AccountKind::serviceAccount, "ada@example.com", std::nullopt), verified, false, false},
    };
    for (std::size_t index = 0; index < std::size(rows); ++index) {
        // The row index is printed on failure because the accounts and profiles have no short
        // label of their own.
        EXPECT_EQ(matchesGoogleIdentity(rows[index].account, rows[index].profile), rows[index].matches)
            << "row " << index;
        EXPECT_EQ(requiresGoogleIdentityReconnect(rows[index].account), rows[index].reconnect) << "row " << index;
    }
}

TEST(GoogleIdentityMatchTests, AddressesFoldOnlyASCIILettersWhateverTheLocale) {
    // No provider user ID is set, so the match has to rest on the email.
    auto account = [](std::string email) {
        TamrelAccount value;
        value.kind = AccountKind::google;
        value.email = std::move(email);
        return value;
    };
    // The email is marked verified; otherwise no pair could match and the rows expecting false
    // would prove nothing.
    const auto profile = [](std::string email) {
        return GoogleIdentityProfile{"1098", std::move(email), true, std::nullopt, std::nullopt};
    };
    // Turkish rules lower "I" to a dotless i, and Unicode folds the Kelvin
    // sign to "k": neither may decide whether two addresses are one account.
    presentation::setSettings({"tr_TR", "UTC"});
    // With Turkish lowercasing, "IVY" wouldn't become "ivy" and the first row would fail. The last
    // two rows must stay different even though their letters look or fold alike, since only A to Z
    // are folded.
    struct Row {
        const char* stored;
        const char* signedIn;
        bool matches;
    } rows[] = {
        {"IVY@EXAMPLE.COM", "ivy@example.com", true},
        {"ivy@Example.com", "IVY@example.COM", true},
        {"\u212Aate@example.com", "kate@example.com", false},
        {"ivy@example.com", "\xC4\xB1vy@example.com", false},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(matchesGoogleIdentity(account(row.stored), profile(row.signedIn)), row.matches)
            << row.stored << " ~ " << row.signedIn;
    }
    // The settings outlive this test, so they are set back for those that run after it. The loop
    // uses EXPECT rather than ASSERT, so a failed row doesn't return early and skip this line.
    presentation::setSettings({"en_US", "UTC"});
}
