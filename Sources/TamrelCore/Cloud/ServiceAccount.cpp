#include "Cloud/ServiceAccount.h"

#include "Cloud/HTTPSession.h"
#include "Values/Base64.h"
#include "Values/JSONReading.h"

#include "Cloud/CryptoLibrary.h"

#include <openssl/core_names.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <nlohmann/json.hpp>

#include <chrono>

namespace tamrel {

namespace {

constexpr std::string_view kInvalidJSON = "The file is not valid service-account JSON.";

// The RFC 7468 marker lines of an unencrypted PKCS#8 private key, and the
// phrases inside them.
constexpr std::string_view kBeginPhrase = "BEGIN PRIVATE KEY";
constexpr std::string_view kEndPhrase = "END PRIVATE KEY";
constexpr std::string_view kBeginLine = "-----BEGIN PRIVATE KEY-----";
constexpr std::string_view kEndLine = "-----END PRIVATE KEY-----";

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// Text a URL can consist of: the unreserved and reserved characters of
// RFC 3986 and well-formed percent escapes. Spaces, backslashes, quotes and the
// like would leave it to each URL parser to guess what the text means, and the
// host checked here must be the host the assertion is later sent to.
bool isURLText(std::string_view text) {
    if (text.empty()) return false;
    auto isHex = [](unsigned char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    };
    for (std::size_t index = 0; index < text.size(); ++index) {
        unsigned char c = static_cast<unsigned char>(text[index]);
        if (c == '%') {
            if (index + 2 >= text.size() || !isHex(static_cast<unsigned char>(text[index + 1])) ||
                !isHex(static_cast<unsigned char>(text[index + 2])))
                return false;
            index += 2;
            continue;
        }
        bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       std::string_view("-._~:/?#[]@!$&'()*+,;=").find(static_cast<char>(c)) != std::string_view::npos;
        if (!allowed) return false;
    }
    return true;
}

// Removes every character with the Unicode White_Space property (spaces, tabs,
// line and paragraph separators, no-break spaces and the like).
std::string withoutWhitespace(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t index = 0;
    while (index < length) {
        std::int32_t start = index;
        UChar32 scalar = 0;
        U8_NEXT(bytes, index, length, scalar);
        if (scalar >= 0 && u_isUWhiteSpace(scalar)) continue;
        result.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(index - start)));
    }
    return result;
}

std::string removingAll(std::string text, std::string_view part) {
    for (auto found = text.find(part); found != std::string::npos; found = text.find(part, found))
        text.erase(found, part.size());
    return text;
}

[[noreturn]] void failKeyCreation() {
    if (crypto::library().isLoaded()) crypto::library().ERR_clear_error();
    throw AuthenticationError::privateKeyCreationFailed();
}

struct EVPMDContextFree {
    void operator()(EVP_MD_CTX* context) const { crypto::library().EVP_MD_CTX_free(context); }
};
struct DecoderFree {
    void operator()(OSSL_DECODER_CTX* context) const { crypto::library().OSSL_DECODER_CTX_free(context); }
};

// An RSA private key from the DER of a PKCS#1 RSAPrivateKey, or nothing.
ServiceAccountJWT::PrivateKey importRSAPrivateKey(const Bytes& der) {
    const crypto::Library& ssl = crypto::required();
    EVP_PKEY* key = nullptr;
    std::unique_ptr<OSSL_DECODER_CTX, DecoderFree> decoder(ssl.OSSL_DECODER_CTX_new_for_pkey(
        &key, "DER", "type-specific", "RSA", OSSL_KEYMGMT_SELECT_KEYPAIR, nullptr, nullptr));
    if (!decoder) return nullptr;
    const unsigned char* input = der.data();
    std::size_t remaining = der.size();
    if (ssl.OSSL_DECODER_from_data(decoder.get(), &input, &remaining) != 1 || key == nullptr) {
        ssl.EVP_PKEY_free(key);
        return nullptr;
    }
    ServiceAccountJWT::PrivateKey handle(key, ssl.EVP_PKEY_free);
    if (!ssl.EVP_PKEY_is_a(key, "RSA")) return nullptr;
    return handle;
}

// RSASSA-PKCS1-v1_5 with SHA-256 over the message; nothing when OpenSSL
// refuses.
std::optional<Bytes> signRS256(EVP_PKEY* key, std::string_view message) {
    const crypto::Library& ssl = crypto::required();
    if (key == nullptr) return std::nullopt;
    std::unique_ptr<EVP_MD_CTX, EVPMDContextFree> context(ssl.EVP_MD_CTX_new());
    if (!context) return std::nullopt;
    EVP_PKEY_CTX* keyContext = nullptr;
    if (ssl.EVP_DigestSignInit(context.get(), &keyContext, ssl.EVP_sha256(), nullptr, key) != 1) return std::nullopt;
    if (ssl.EVP_PKEY_CTX_set_rsa_padding(keyContext, RSA_PKCS1_PADDING) != 1) return std::nullopt;
    const auto* input = reinterpret_cast<const unsigned char*>(message.data());
    std::size_t length = 0;
    if (ssl.EVP_DigestSign(context.get(), nullptr, &length, input, message.size()) != 1) return std::nullopt;
    Bytes signature(length);
    if (ssl.EVP_DigestSign(context.get(), signature.data(), &length, input, message.size()) != 1) return std::nullopt;
    signature.resize(length);
    return signature;
}

}  // namespace

// --- ServiceAccountCredentials ---------------------------------------------

ServiceAccountCredentials ServiceAccountCredentials::fromData(std::string_view data) {
    ServiceAccountCredentials credentials;
    try {
        auto document = json::Document::parse(data);
        credentials = fromJSON(document.root());
    } catch (const json::DecodingError&) {
        throw AuthenticationError::invalidServiceAccount(std::string(kInvalidJSON));
    }
    credentials.validate();
    return credentials;
}

ServiceAccountCredentials ServiceAccountCredentials::fromData(const Bytes& data) {
    return fromData(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
}

ServiceAccountCredentials ServiceAccountCredentials::fromJSON(const json::Node& node) {
    auto object = node.object();
    ServiceAccountCredentials credentials;
    credentials.type = object.requiredString("type");
    credentials.projectID = object.requiredString("project_id");
    credentials.privateKeyID = object.requiredString("private_key_id");
    credentials.privateKey = object.requiredString("private_key");
    credentials.clientEmail = object.requiredString("client_email");
    auto tokenURI = object.required("token_uri");
    credentials.tokenURI = tokenURI.string();
    if (!isURLText(credentials.tokenURI)) tokenURI.fail(json::DecodingErrorKind::dataCorrupted, "Invalid URL string.");
    return credentials;
}

nlohmann::json ServiceAccountCredentials::toJSON() const {
    return {{"type", type},
            {"project_id", projectID},
            {"private_key_id", privateKeyID},
            {"private_key", privateKey},
            {"client_email", clientEmail},
            {"token_uri", tokenURI}};
}

void ServiceAccountCredentials::validate() const {
    auto fail = [](const char* sentence) { throw AuthenticationError::invalidServiceAccount(sentence); };
    if (type != "service_account") fail("Credential type must be service_account.");
    if (projectID.empty()) fail("project_id is missing.");
    if (privateKeyID.empty()) fail("private_key_id is missing.");
    if (!contains(clientEmail, "@")) fail("client_email is invalid.");
    if (!contains(privateKey, kBeginPhrase) || !contains(privateKey, kEndPhrase)) fail("private_key is invalid.");
    // The assertion carries a signed grant for the whole service account; it
    // may only travel over HTTPS to Google's own token endpoint.
    auto url = parseURL(tokenURI, URLLetterCase::asWritten);
    if (!url || url->scheme != "https" || url->host != googleOAuthTokenHost)
        fail("token_uri must use Google's HTTPS OAuth endpoint.");
}

Bytes ServiceAccountCredentials::keychainData() const {
    std::string text = json::serialize(toJSON(), json::Style::compact);
    return Bytes(text.begin(), text.end());
}

// --- ServiceAccountJWT -----------------------------------------------------

nlohmann::json ServiceAccountJWT::Claims::toJSON() const {
    return {{"iss", iss}, {"scope", scope}, {"aud", aud}, {"exp", exp}, {"iat", iat}};
}

std::string ServiceAccountJWT::assertion(const ServiceAccountCredentials& credentials,
                                         const std::vector<std::string>& scopes, Instant now) {
    nlohmann::json header = {{"alg", "RS256"}, {"kid", credentials.privateKeyID}, {"typ", "JWT"}};

    Claims claims;
    // Whole seconds, the fraction cut off toward zero.
    claims.iat = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    claims.exp = claims.iat + 3600;
    claims.iss = credentials.clientEmail;
    for (std::size_t index = 0; index < scopes.size(); ++index) {
        if (index > 0) claims.scope += ' ';
        claims.scope += scopes[index];
    }
    claims.aud = credentials.tokenURI;

    std::string signingInput = base64::encodeURL(json::serialize(header, json::Style::compact)) + "." +
                               base64::encodeURL(json::serialize(claims.toJSON(), json::Style::compact));

    auto key = privateKey(credentials.privateKey);
    auto signature = signRS256(key.get(), signingInput);
    if (!signature) {
        if (crypto::library().isLoaded()) crypto::library().ERR_clear_error();
        throw AuthenticationError::signingFailed();
    }
    return signingInput + "." + base64::encodeURL(*signature);
}

ServiceAccountJWT::PrivateKey ServiceAccountJWT::privateKey(std::string_view pemText) {
    std::string body = removingAll(removingAll(std::string(pemText), kBeginLine), kEndLine);
    auto der = base64::decode(withoutWhitespace(body));
    if (!der) failKeyCreation();
    Bytes rsaKey = PKCS8::unwrapRSAKey(*der);
    auto key = importRSAPrivateKey(rsaKey);
    if (!key) failKeyCreation();
    return key;
}

// --- DER -------------------------------------------------------------------

std::int64_t DERReader::readLength() {
    const auto size = static_cast<std::int64_t>(data_.size());
    if (offset_ >= size) failKeyCreation();
    std::uint8_t first = data_[static_cast<std::size_t>(offset_)];
    ++offset_;
    if (first < 0x80) return first;
    std::int64_t count = first & 0x7F;
    if (count < 1 || count > 4) failKeyCreation();
    if (count > size - offset_) failKeyCreation();
    std::int64_t length = 0;
    for (std::int64_t index = 0; index < count; ++index) {
        length = length << 8 | data_[static_cast<std::size_t>(offset_)];
        ++offset_;
    }
    return length;
}

Bytes DERReader::readValue(std::uint8_t tag) {
    const auto size = static_cast<std::int64_t>(data_.size());
    if (offset_ >= size || data_[static_cast<std::size_t>(offset_)] != tag) failKeyCreation();
    ++offset_;
    std::int64_t length = readLength();
    // At most 2^32 - 1 and offset within the buffer: no overflow in 64 bits.
    if (length > size - offset_) failKeyCreation();
    auto begin = data_.begin() + static_cast<std::ptrdiff_t>(offset_);
    Bytes value(begin, begin + static_cast<std::ptrdiff_t>(length));
    offset_ += length;
    return value;
}

DERReader DERReader::readConstructed(std::uint8_t tag) { return DERReader(readValue(tag)); }

Bytes PKCS8::unwrapRSAKey(const Bytes& der) {
    DERReader outer = DERReader(der).readConstructed(0x30);
    outer.readValue(0x02);        // version
    outer.readConstructed(0x30);  // AlgorithmIdentifier
    return outer.readValue(0x04);
}

}  // namespace tamrel
