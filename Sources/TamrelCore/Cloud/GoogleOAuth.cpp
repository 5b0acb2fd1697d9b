/*
 * Carries a Google sign-in through the OAuth authorization code flow with PKCE.
 * GoogleOAuthAuthorizationRequest builds the browser address and keeps the state, verifier and
 * redirect address behind it; its authorizationCode checks a callback against them and yields the
 * code. GoogleOAuthTokenClient exchanges that code, with the same verifier and redirect address,
 * for an OAuthCredential and can later refresh it. GoogleIdentityClient uses the access token to
 * fetch the profile that matchesGoogleIdentity compares with a stored account. Failed replies and
 * undecodable JSON surface as AuthenticationError.
 */
#include "Cloud/GoogleOAuth.h"

#include "Values/ASCII.h"
#include "Values/Base64.h"
#include "Values/JSONReading.h"
#include "Values/SecureRandom.h"
#include "Values/Uuid.h"

#include "Cloud/CryptoLibrary.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cmath>
#include <exception>

namespace tamrel {

namespace {

bool isASCIILetter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isASCIIDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool isHexDigit(unsigned char c) { return isASCIIDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// Characters kept as they are in a name or value of the authorization
// address's query: what RFC 3986 allows in a query, but for the item
// delimiters "&" and "=" and for "+", which form decoders read as a blank.
constexpr std::string_view kQueryKeep = "-._~:/?@!$'()*,;";

// --- URI components ----------------------------------------------------------

// The parts of a URI reference as RFC 3986 splits it. The scheme keeps its
// spelling; host and path are percent-decoded; the query is raw text.
struct URIComponents {
    std::optional<std::string> scheme;
    std::optional<std::string> host;  // present, perhaps empty, when there is an authority
    std::string path;
    std::optional<std::string> query;
};

// Decodes in a single pass, so "%2541" becomes "%41" and not "A". A "%" without two hex digits
// after it stays as it is; parseURI refuses such text beforehand through isURIText.
std::string percentDecoded(std::string_view text) {
    auto value = [](char c) {
        unsigned char u = static_cast<unsigned char>(c);
        // Setting bit 0x20 folds A-F onto a-f, so "F" gives 15 just as "f" does. With it "%2F"
        // becomes 2 * 16 + 15 = 47, the slash. Callers must have checked the digit with
        // isHexDigit.
        return isASCIIDigit(u) ? u - '0' : (u | 0x20) - 'a' + 10;
    };
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && isHexDigit(static_cast<unsigned char>(text[i + 1])) &&
            isHexDigit(static_cast<unsigned char>(text[i + 2]))) {
            out += static_cast<char>(value(text[i + 1]) * 16 + value(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Only the characters RFC 3986 allows, every "%" starting an escape, and at
// most one "#". Anything else leaves it to each reader to guess what the text
// means.
bool isURIText(std::string_view text) {
    bool fragment = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '%') {
            // An escape needs two more characters: text ending in "%4" is refused here, before the
            // digits are read past the end.
            if (i + 2 >= text.size()) return false;
            if (!isHexDigit(static_cast<unsigned char>(text[i + 1])) ||
                !isHexDigit(static_cast<unsigned char>(text[i + 2])))
                return false;
            i += 2;
            continue;
        }
        if (c == '#') {
            if (fragment) return false;
            fragment = true;
            continue;
        }
        if (!isASCIILetter(c) && !isASCIIDigit(c) && !contains("-._~:/?[]@!$&'()*+,;=", std::string_view(&text[i], 1)))
            return false;
    }
    return true;
}

// Splits from the outside in: fragment, scheme, query, authority, path. Delimiters are found in
// the raw text and only then are host and path decoded, so an escaped "%2F" or "%3F" can't move a
// boundary. For example, "app:/done?code=x" gives scheme "app", no host, path "/done" and query
// "code=x".
std::optional<URIComponents> parseURI(std::string_view text) {
    if (!isURIText(text)) return std::nullopt;
    URIComponents parts;
    // The fragment is dropped, so parameters behind "#" never reach queryItems. Without a "#",
    // find gives npos and substr keeps the whole text.
    std::string_view rest = text.substr(0, text.find('#'));

    auto colon = rest.find(':');
    auto delimiter = rest.find_first_of("/?");
    // A colon starts a scheme only when it comes before the first "/" or "?"; in "/a:b" it belongs
    // to the path. When neither delimiter occurs, delimiter is npos, which is larger than the
    // position of any colon found.
    if (colon != std::string_view::npos && colon < delimiter) {
        auto scheme = rest.substr(0, colon);
        if (!GoogleOAuthConfiguration::isValidRedirectScheme(scheme)) return std::nullopt;
        parts.scheme = std::string(scheme);
        rest.remove_prefix(colon + 1);
    }
    if (auto question = rest.find('?'); question != std::string_view::npos) {
        parts.query = std::string(rest.substr(question + 1));
        rest = rest.substr(0, question);
    }
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        std::string_view authority = rest.substr(0, rest.find('/'));
        rest.remove_prefix(authority.size());
        if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
        std::string_view host = authority;
        std::string_view port;
        // A bracketed host contains colons of its own, so it is cut at "]" before a port is looked
        // for: "[::1]:80" gives host "[::1]" and port "80". After the bracket only a port may
        // follow.
        if (authority.starts_with('[')) {
            auto close = authority.find(']');
            if (close == std::string_view::npos) return std::nullopt;
            host = authority.substr(0, close + 1);
            auto after = authority.substr(close + 1);
            if (!after.empty() && after.front() != ':') return std::nullopt;
            if (!after.empty()) port = after.substr(1);
        } else if (auto portColon = authority.find(':'); portColon != std::string_view::npos) {
            host = authority.substr(0, portColon);
            port = authority.substr(portColon + 1);
        }
        if (!host.starts_with('[') && (contains(host, "[") || contains(host, "]"))) return std::nullopt;
        // The port must be digits, and may be empty, but it isn't stored in the result;
        // isRedirectTarget therefore compares addresses without it.
        for (unsigned char c : port) {
            if (!isASCIIDigit(c)) return std::nullopt;
        }
        parts.host = percentDecoded(host);
    }
    // Brackets belong to an authority, so the path may not hold them. The query was cut off
    // earlier and may.
    if (contains(rest, "[") || contains(rest, "]")) return std::nullopt;
    parts.path = percentDecoded(rest);
    return parts;
}

// The query's items, name to value, both percent-decoded; an item without
// "=" has the empty value. Nothing when a name repeats.
std::optional<std::map<std::string, std::string>> queryItems(const std::optional<std::string>& query) {
    std::map<std::string, std::string> items;
    // No query gives an empty map, not a failure; authorizationCode then reports the missing state
    // as a mismatch.
    if (!query) return items;
    std::string_view rest = *query;
    while (!rest.empty()) {
        auto ampersand = rest.find('&');
        std::string_view item = rest.substr(0, ampersand);
        rest = ampersand == std::string_view::npos ? std::string_view() : rest.substr(ampersand + 1);
        // Empty items are skipped, so "a=1&&b" yields "a" with "1" and "b" with the empty value.
        if (item.empty()) continue;
        // Only the first "=" separates name and value: "code=a=b" gives "code" the value "a=b".
        auto equals = item.find('=');
        std::string name = percentDecoded(item.substr(0, equals));
        std::string value = equals == std::string_view::npos ? std::string() : percentDecoded(item.substr(equals + 1));
        // Names are compared after decoding, so "state" and "st%61te" count as a repeat. Refusing
        // repeats leaves no choice of which state or code to believe.
        if (!items.emplace(std::move(name), std::move(value)).second) return std::nullopt;
    }
    return items;
}

// The callback reaches the request's redirect address: for a loopback
// redirect any port and path of http://127.0.0.1; otherwise the same scheme
// in any letter case, the same host and the same path.
bool isRedirectTarget(const URIComponents& callback, const URIComponents& redirect) {
    if (redirect.scheme == "http" && redirect.host == "127.0.0.1") {
        return callback.scheme && ascii::lowercased(*callback.scheme) == "http" && callback.host == "127.0.0.1";
    }
    auto lowerScheme = [](const URIComponents& parts) -> std::optional<std::string> {
        if (!parts.scheme) return std::nullopt;
        return ascii::lowercased(*parts.scheme);
    };
    return lowerScheme(callback) == lowerScheme(redirect) && callback.host == redirect.host &&
           callback.path == redirect.path;
}

// --- Instants of the keychain record -------------------------------------------

// 2001-01-01 00:00:00 UTC, from which the keychain record counts its expiry.
constexpr Instant kReferenceDate = Instant(std::chrono::seconds(978'307'200));

// About 3,000 years: further from an instant than any real expiry, and near
// enough that every sum stays inside the range of an instant.
constexpr double kLongestSpanSeconds = 1e11;

// Converts seconds to whole microseconds and reports a bad number at the given node. The range
// check must come first, because llround has no defined result for NaN, infinity or values too
// large; at the limit, 1e11 seconds make 1e17 microseconds, well within 64 bits.
std::chrono::microseconds secondsSpan(const json::Node& node, double seconds) {
    if (!std::isfinite(seconds) || std::abs(seconds) > kLongestSpanSeconds)
        node.fail(json::DecodingErrorKind::dataCorrupted, "The number of seconds is out of range.");
    return std::chrono::microseconds(std::llround(seconds * 1e6));
}

// Splits at blanks and skips empty pieces, so "email  profile " gives "email" and "profile". Empty
// text gives no scopes.
std::vector<std::string> scopesOf(std::string_view text) {
    std::vector<std::string> scopes;
    while (!text.empty()) {
        auto blank = text.find(' ');
        if (blank != 0) scopes.emplace_back(text.substr(0, blank));
        if (blank == std::string_view::npos) break;
        text.remove_prefix(blank + 1);
    }
    return scopes;
}

bool isSuccess(int status) { return status >= 200 && status <= 299; }

}  // namespace

// --- GoogleOAuthConfiguration ----------------------------------------------------

std::vector<std::string> GoogleOAuthConfiguration::defaultScopes() {
    return {"openid", "email", "profile", "https://www.googleapis.com/auth/datastore",
            "https://www.googleapis.com/auth/cloudplatformprojects.readonly"};
}

// A single slash follows the scheme, so the address has a path but no host; isRedirectTarget
// expects the callback in the same form.
std::string GoogleOAuthConfiguration::redirectURI() const { return redirectScheme + ":/oauth2redirect"; }

// Values that still contain the "REPLACE_" placeholder count as not configured. The authorization
// request refuses to be built until this holds.
bool GoogleOAuthConfiguration::isConfigured() const {
    return !clientID.empty() && !redirectScheme.empty() && !contains(clientID, "REPLACE_") &&
           !contains(redirectScheme, "REPLACE_") && isValidRedirectScheme(redirectScheme);
}

// The scheme grammar of RFC 3986: a letter, then letters, digits, "+", "-" or ".". parseURI
// applies the same rule to callbacks, so a scheme accepted in the configuration can also be parsed
// when it comes back.
bool GoogleOAuthConfiguration::isValidRedirectScheme(std::string_view scheme) {
    if (scheme.empty() || !isASCIILetter(static_cast<unsigned char>(scheme.front()))) return false;
    for (unsigned char c : scheme.substr(1)) {
        if (!isASCIILetter(c) && !isASCIIDigit(c) && c != '+' && c != '-' && c != '.') return false;
    }
    return true;
}

// --- GoogleOAuthAuthorizationRequest -----------------------------------------------

GoogleOAuthAuthorizationRequest::GoogleOAuthAuthorizationRequest(const GoogleOAuthConfiguration& configuration,
                                                                 std::string state, std::string codeVerifier,
                                                                 std::optional<std::string> redirectURI) {
    // Both checks come before any member is set, so an existing request has a usable configuration
    // and a verifier of legal form.
    if (!configuration.isConfigured()) throw AuthenticationError::notConfigured();
    if (!isValidCodeVerifier(codeVerifier)) throw AuthenticationError::invalidCodeVerifier();
    // A given redirect address replaces the configured one, as a loopback sign-in needs. The
    // choice is kept in redirectURI_ because callbacks are checked against it.
    std::string redirect = redirectURI ? std::move(*redirectURI) : configuration.redirectURI();

    auto endpoint = parseURL(authorizationEndpoint);
    if (!endpoint || endpoint->scheme != "https") throw AuthenticationError::invalidAuthorizationURL();

    std::string scope;
    for (std::size_t index = 0; index < configuration.scopes.size(); ++index) {
        if (index > 0) scope += ' ';
        scope += configuration.scopes[index];
    }
    // The items copy state and redirect, which leaves the originals free to be moved into the
    // members below. Only the challenge goes into the address; the verifier itself stays in
    // codeVerifier_ until the code exchange.
    const QueryItems items = {
        {"client_id", configuration.clientID},
        {"redirect_uri", redirect},
        {"response_type", "code"},
        {"scope", scope},
        {"state", state},
        {"code_challenge", challenge(codeVerifier)},
        {"code_challenge_method", "S256"},
        {"access_type", "offline"},
        {"prompt", "consent select_account"},
    };
    std::string url(authorizationEndpoint);
    url += '?';
    for (std::size_t index = 0; index < items.size(); ++index) {
        if (index > 0) url += '&';
        // Names and values are encoded one by one, so an "&" inside a value becomes "%26" and
        // can't start a new item, and the blanks between scopes become "%20".
        url += percentEncoded(items[index].first, kQueryKeep);
        url += '=';
        url += percentEncoded(items[index].second, kQueryKeep);
    }
    if (!parseURL(url)) throw AuthenticationError::invalidAuthorizationURL();

    authorizationURL_ = std::move(url);
    state_ = std::move(state);
    codeVerifier_ = std::move(codeVerifier);
    redirectURI_ = std::move(redirect);
}

GoogleOAuthAuthorizationRequest GoogleOAuthAuthorizationRequest::make(const GoogleOAuthConfiguration& configuration,
                                                                      std::optional<std::string> redirectURI) {
    return make(configuration, std::move(redirectURI), fillSecureRandom);
}

GoogleOAuthAuthorizationRequest GoogleOAuthAuthorizationRequest::make(const GoogleOAuthConfiguration& configuration,
                                                                      std::optional<std::string> redirectURI,
                                                                      const RandomSource& random) {
    // 32 random bytes are 256 bits, which take 43 base64url characters without padding: exactly
    // the shortest verifier isValidCodeVerifier accepts. Fewer bytes would make the constructor
    // throw.
    Bytes bytes(32);
    std::string state;
    // The try covers only the random values. Errors from the constructor below keep their own kind
    // instead of being reported as failed random generation.
    try {
        random(bytes.data(), bytes.size());
        state = Uuid::random().string();
    } catch (const std::exception&) {
        throw AuthenticationError::randomGenerationFailed();
    }
    return GoogleOAuthAuthorizationRequest(configuration, std::move(state), base64::encodeURL(bytes),
                                           std::move(redirectURI));
}

// The verifier form of RFC 7636: 43 to 128 characters from the unreserved set. Padding with "=" is
// therefore refused.
bool GoogleOAuthAuthorizationRequest::isValidCodeVerifier(std::string_view verifier) {
    if (verifier.size() < 43 || verifier.size() > 128) return false;
    for (unsigned char c : verifier) {
        if (!isASCIILetter(c) && !isASCIIDigit(c) && c != '-' && c != '.' && c != '_' && c != '~') return false;
    }
    return true;
}

// The S256 challenge is the base64url text of the verifier's SHA-256 digest. The server repeats
// this on the verifier sent with the code, so the hash must cover the verifier's exact characters.
std::string GoogleOAuthAuthorizationRequest::challenge(std::string_view verifier) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    const crypto::Library& ssl = crypto::required();
    // EVP_Digest returns 1 on success and sets length to the digest's size, 32 for SHA-256; only
    // that part of the larger buffer is encoded.
    if (ssl.EVP_Digest(verifier.data(), verifier.size(), digest, &length, ssl.EVP_sha256(), nullptr) != 1) {
        throw AuthenticationError::invalidCodeVerifier();
    }
    return base64::encodeURL(digest, length);
}

// Accepts a callback in a fixed order: address, query, state, provider error, code. Each failure
// throws its own AuthenticationError, and the returned code is percent-decoded and not empty.
std::string GoogleOAuthAuthorizationRequest::authorizationCode(std::string_view callbackURL) const {
    auto callback = parseURI(callbackURL);
    auto redirect = parseURI(redirectURI_);
    if (!callback || !redirect) throw AuthenticationError::invalidCallback();
    if (!isRedirectTarget(*callback, *redirect)) throw AuthenticationError::invalidCallback();

    auto items = queryItems(callback->query);
    if (!items) throw AuthenticationError::invalidCallback();

    auto state = items->find("state");
    // State comes before error and code, so a callback belonging to another request is reported as
    // a mismatch and its contents are not acted on.
    if (state == items->end() || state->second != state_) throw AuthenticationError::stateMismatch();
    // An empty "error" item is treated as absent, and the code is then looked for as usual.
    if (auto error = items->find("error"); error != items->end() && !error->second.empty()) {
        throw AuthenticationError::providerRejected(error->second);
    }
    auto code = items->find("code");
    if (code == items->end() || code->second.empty()) throw AuthenticationError::missingAuthorizationCode();
    return code->second;
}

// Tells whether a callback belongs to this request without judging its outcome. It makes the
// address, query and state tests of authorizationCode but ignores "error" and "code": a refused
// sign-in still matches, and authorizationCode then throws the refusal. Exceptions count as no
// match.
bool GoogleOAuthAuthorizationRequest::matchesCallback(std::string_view callbackURL) const {
    try {
        const auto callback = parseURI(callbackURL);
        const auto redirect = parseURI(redirectURI_);
        if (!callback || !redirect || !isRedirectTarget(*callback, *redirect)) return false;
        const auto items = queryItems(callback->query);
        if (!items) return false;
        const auto state = items->find("state");
        return state != items->end() && state->second == state_;
    } catch (const std::exception&) {
        return false;
    }
}

// --- OAuthCredential -----------------------------------------------------------------

bool OAuthCredential::isValid(Instant instant, double toleranceSeconds) const {
    // The remaining lifetime must exceed the tolerance, not merely equal it: with 60 seconds left,
    // a tolerance of 59 passes and one of 60 fails. An empty access token is invalid whatever its
    // expiry.
    return !accessToken.empty() && std::chrono::duration<double>(expiresAt - instant).count() > toleranceSeconds;
}

// Writes the expiry as seconds since kReferenceDate, with fractions, not since the Unix epoch.
// fromJSON adds the same reference date back, so the two must change together or stored records
// shift by decades.
nlohmann::json OAuthCredential::toJSON() const {
    nlohmann::json object = {
        {"accessToken", accessToken},
        {"expiresAt", static_cast<double>((expiresAt - kReferenceDate).count()) / 1e6},
        {"scopes", scopes},
    };
    // A missing refresh token leaves its key out of the record, which fromJSON reads back as no
    // token.
    if (refreshToken) object["refreshToken"] = *refreshToken;
    return object;
}

OAuthCredential OAuthCredential::fromJSON(const json::Node& node) {
    auto object = node.object();
    OAuthCredential credential;
    credential.accessToken = object.requiredString("accessToken");
    credential.refreshToken = object.optionalString("refreshToken");
    auto expiresAt = object.required("expiresAt");
    // secondsSpan refuses an expiry out of range before the sum is formed, so a damaged record
    // fails to decode instead of overflowing.
    credential.expiresAt = kReferenceDate + secondsSpan(expiresAt, expiresAt.number());
    for (const auto& scope : object.required("scopes").array()) credential.scopes.push_back(scope.string());
    return credential;
}

Bytes OAuthCredential::keychainData() const {
    std::string text = json::serialize(toJSON(), json::Style::compact);
    return Bytes(text.begin(), text.end());
}

// Reads the bytes written by keychainData. The view borrows data, which outlives the decoding
// call.
OAuthCredential OAuthCredential::fromKeychainData(const Bytes& data) {
    return json::decode(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()),
                        [](const json::Node& root) { return fromJSON(root); });
}

// --- Token endpoint replies ----------------------------------------------------------

OAuthTokenResponse OAuthTokenResponse::fromJSON(const json::Node& node) {
    auto object = node.object();
    OAuthTokenResponse response;
    response.accessToken = object.requiredString("access_token");
    auto expiresIn = object.required("expires_in");
    response.expiresIn = expiresIn.number();
    // Called only for its range check; the result is dropped. It lets credential convert expiresIn
    // with llround without checking again.
    secondsSpan(expiresIn, response.expiresIn);
    response.refreshToken = object.optionalString("refresh_token");
    response.scope = object.optionalString("scope");
    return response;
}

OAuthCredential OAuthTokenResponse::credential(Instant now) const {
    OAuthCredential credential;
    credential.accessToken = accessToken;
    credential.refreshToken = refreshToken;
    // expires_in is a lifetime, not a point in time: 3600 with now at 12:00 gives an expiry of
    // 13:00.
    credential.expiresAt = now + std::chrono::microseconds(std::llround(expiresIn * 1e6));
    // A reply without a scope leaves the list empty; the scopes that were requested are not filled
    // in.
    if (scope) credential.scopes = scopesOf(*scope);
    return credential;
}

// Never fails on a malformed body: if it can't be decoded, both fields stay unset and the caller
// falls back on its own wording.
OAuthErrorResponse OAuthErrorResponse::read(std::string_view body) {
    try {
        return json::decode(body, [](const json::Node& root) {
            auto object = root.object();
            return OAuthErrorResponse{object.optionalString("error"), object.optionalString("error_description")};
        });
    } catch (const json::DecodingError&) {
        return {};
    }
}

// The description wins whenever it is present, even if empty; the short error code is used only
// without one.
std::optional<std::string> OAuthErrorResponse::message() const { return errorDescription ? errorDescription : error; }

// A std::map iterates in key order, so equal fields give the same body however they were added:
// "b" = "2" and "a" = "1" become "a=1&b=2".
std::string FormURLEncoder::encode(const std::map<std::string, std::string>& pairs) {
    std::string body;
    for (const auto& [key, value] : pairs) {
        // body is empty only before the first pair, since every pair writes at least its "=".
        if (!body.empty()) body += '&';
        body += percentEncodeQueryComponent(key);
        body += '=';
        body += percentEncodeQueryComponent(value);
    }
    return body;
}

HTTPRequest tokenEndpointRequest(std::string url, const std::map<std::string, std::string>& fields) {
    HTTPRequest request;
    request.method = "POST";
    request.url = std::move(url);
    request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}, {"Accept", "application/json"}};
    request.body = FormURLEncoder::encode(fields);
    request.timeout = std::chrono::seconds(30);
    return request;
}

// --- GoogleOAuthTokenClient ----------------------------------------------------------

GoogleOAuthTokenClient::GoogleOAuthTokenClient(GoogleOAuthConfiguration configuration,
                                               std::shared_ptr<HTTPSession> session, std::string tokenURL, Clock clock)
    : configuration_(std::move(configuration)),
      session_(std::move(session)),
      tokenURL_(std::move(tokenURL)),
      clock_(std::move(clock)) {}

// redirectURI and codeVerifier must be those of the authorization request that led to this code,
// because the server checks both against it.
OAuthCredential GoogleOAuthTokenClient::exchangeAuthorizationCode(const std::string& code,
                                                                  const std::string& codeVerifier,
                                                                  const std::string& redirectURI,
                                                                  std::stop_token stop) const {
    return token({{"client_id", configuration_.clientID},
                  {"code", code},
                  {"code_verifier", codeVerifier},
                  {"grant_type", "authorization_code"},
                  {"redirect_uri", redirectURI}},
                 code, stop);
}

// Suits a request made without a redirect address of its own, since the configured one is sent.
OAuthCredential GoogleOAuthTokenClient::exchangeAuthorizationCode(const std::string& code,
                                                                  const std::string& codeVerifier,
                                                                  std::stop_token stop) const {
    return exchangeAuthorizationCode(code, codeVerifier, configuration_.redirectURI(), stop);
}

OAuthCredential GoogleOAuthTokenClient::refresh(const std::string& refreshToken, std::stop_token stop) const {
    OAuthCredential credential = token(
        {{"client_id", configuration_.clientID}, {"grant_type", "refresh_token"}, {"refresh_token", refreshToken}},
        refreshToken, stop);
    // A refresh reply may leave out the refresh token when the old one stays in use. Keeping the
    // old one here lets the returned credential replace the stored one without losing the ability
    // to refresh.
    if (!credential.refreshToken || credential.refreshToken->empty()) credential.refreshToken = refreshToken;
    return credential;
}

// Shared by exchange and refresh. secret is the code or refresh token being sent, passed
// separately so that it can be redacted from error texts.
OAuthCredential GoogleOAuthTokenClient::token(const std::map<std::string, std::string>& parameters,
                                              std::string_view secret, std::stop_token stop) const {
    return sendAuthenticationRequest(
        *session_, tokenEndpointRequest(tokenURL_, parameters), secret, stop, [&](const HTTPResponse& response) {
            // The status is tested before decoding, because an error reply has a different shape
            // from a token reply. A message from the body is preferred over the fixed text.
            if (!isSuccess(response.status)) {
                throw AuthenticationError::provider(
                    response.status,
                    OAuthErrorResponse::read(response.body).message().value_or("OAuth request failed"));
            }
            // The clock is read once the reply has been decoded, so the token's lifetime counts
            // from its handling here and not from when the request was sent.
            try {
                return json::decode(response.body,
                                    [](const json::Node& root) { return OAuthTokenResponse::fromJSON(root); })
                    .credential(clock_());
            } catch (const json::DecodingError& error) {
                throw AuthenticationError::decoding(redactCredentials(error.what(), secret));
            }
        });
}

// --- The signed-in identity ----------------------------------------------------------

GoogleIdentityProfile GoogleIdentityProfile::fromJSON(const json::Node& node) {
    auto object = node.object();
    GoogleIdentityProfile profile;
    profile.subject = object.requiredString("sub");
    profile.email = object.optionalString("email");
    // "email_verified" must be present, unlike the address itself, because matchesGoogleIdentity
    // relies on it before comparing addresses.
    profile.emailVerified = object.required("email_verified").boolean();
    profile.displayName = object.optionalString("name");
    profile.avatarURL = optionalURL(object, "picture");
    return profile;
}

GoogleIdentityClient::GoogleIdentityClient(std::shared_ptr<HTTPSession> session, std::string userInfoURL)
    : session_(std::move(session)), userInfoURL_(std::move(userInfoURL)) {}

GoogleIdentityProfile GoogleIdentityClient::profile(const std::string& accessToken, std::stop_token stop) const {
    // An empty token fails here without a request being sent.
    if (accessToken.empty()) throw AuthenticationError::invalidCredential();

    HTTPRequest request;
    request.method = "GET";
    request.url = userInfoURL_;
    request.headers = {{"Authorization", "Bearer " + accessToken}, {"Accept", "application/json"}};
    request.timeout = std::chrono::seconds(30);

    return sendAuthenticationRequest(*session_, request, accessToken, stop, [&](const HTTPResponse& response) {
        if (!isSuccess(response.status)) {
            throw AuthenticationError::provider(response.status, "Google could not identify the signed-in account.");
        }
        GoogleIdentityProfile profile;
        try {
            profile = json::decode(response.body,
                                   [](const json::Node& root) { return GoogleIdentityProfile::fromJSON(root); });
        } catch (const json::DecodingError& error) {
            throw AuthenticationError::decoding(redactCredentials(error.what(), accessToken));
        }
        // The subject identifies the account in matchesGoogleIdentity, so an empty one is refused
        // although it decodes as a string.
        if (profile.subject.empty()) throw AuthenticationError::invalidResponse();
        return profile;
    });
}

// True for a Google account stored without the provider's user ID, which can so far be matched
// only by its address.
bool requiresGoogleIdentityReconnect(const TamrelAccount& account) {
    return account.kind == AccountKind::google && !account.providerUserID;
}

bool matchesGoogleIdentity(const TamrelAccount& account, const GoogleIdentityProfile& profile) {
    if (account.kind != AccountKind::google) return false;
    if (account.providerUserID) return *account.providerUserID == profile.subject;
    // Addresses are machine texts: only A-Z and a-z fold, whatever the locale.
    return profile.emailVerified && account.email && profile.email &&
           ascii::equalsIgnoringCase(*account.email, *profile.email);
}

}  // namespace tamrel
