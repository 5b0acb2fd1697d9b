#pragma once

// Service-account keys: the JSON key file that Google issues for a service
// account, the rules a key must meet, and the RS256-signed JWT assertion that
// is traded for an access token with the JWT bearer grant. Every failure is an
// AuthenticationError: invalidServiceAccount (carrying the sentence of the
// broken rule), privateKeyCreationFailed or signingFailed.

#include "Cloud/Authentication.h"
#include "Values/Instant.h"
#include "Values/JSON.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct evp_pkey_st;  // OpenSSL's EVP_PKEY

namespace tamrel {

using Bytes = std::vector<std::uint8_t>;

// The host of Google's OAuth 2.0 token endpoint, the only place a key's
// assertion may be sent.
inline constexpr std::string_view googleOAuthTokenHost = "oauth2.googleapis.com";

// A service-account key as the key file holds it and as the keychain keeps it.
struct ServiceAccountCredentials {
    std::string type;          // "type"
    std::string projectID;     // "project_id"
    std::string privateKeyID;  // "private_key_id"
    std::string privateKey;    // "private_key": PEM text with its line breaks
    std::string clientEmail;   // "client_email"
    std::string tokenURI;      // "token_uri": the URL's text as written

    friend bool operator==(const ServiceAccountCredentials&, const ServiceAccountCredentials&) = default;

    // Reads a key file's (or the keychain's) bytes and validates the key.
    // Bytes that are not a JSON object with the six string members fail with
    // "The file is not valid service-account JSON."; a broken rule fails with
    // that rule's sentence (see validate). Other members are ignored.
    static ServiceAccountCredentials fromData(std::string_view data);
    static ServiceAccountCredentials fromData(const Bytes& data);

    // The rules, in order; the first broken one fails invalidServiceAccount:
    //   type is "service_account"; project_id, private_key_id non-empty;
    //   client_email contains "@"; private_key holds the begin and end phrases
    //   of an unencrypted PKCS#8 PEM block; token_uri is https on Google's
    //   token host (scheme and host compared exactly).
    void validate() const;

    // The six members as compact JSON: what the keychain keeps.
    Bytes keychainData() const;

    nlohmann::json toJSON() const;
    // Fails with json::DecodingError. A token_uri is a URL when it is
    // non-empty and made only of the characters RFC 3986 allows (with
    // well-formed percent escapes).
    static ServiceAccountCredentials fromJSON(const json::Node& node);
};

// The signed assertion of the JWT bearer grant.
class ServiceAccountJWT {
public:
    ServiceAccountJWT() = delete;

    struct Claims {
        std::string iss;
        std::string scope;
        std::string aud;
        std::int64_t exp = 0;
        std::int64_t iat = 0;

        nlohmann::json toJSON() const;
    };

    using PrivateKey = std::shared_ptr<evp_pkey_st>;

    // header.claims.signature, each part in unpadded Base64url. The header is
    // {"alg":"RS256","kid":privateKeyID,"typ":"JWT"}; the claims are aud (the
    // token URI), exp (iat + 3600), iat (whole seconds of `now`), iss (the
    // client email) and scope (the scopes joined with one space). The key is
    // read only after both parts are written. Fails privateKeyCreationFailed,
    // signingFailed, or with json::EncodingError.
    static std::string assertion(const ServiceAccountCredentials& credentials, const std::vector<std::string>& scopes,
                                 Instant now);

    // The RSA private key inside a PKCS#8 PEM text; fails
    // privateKeyCreationFailed.
    static PrivateKey privateKey(std::string_view pemText);
};

// The parts of key reading below are used by ServiceAccountJWT and are public
// so that their rules can be exercised directly.

// A cursor over DER bytes with one-byte tags and definite lengths of at most
// four length bytes. Every violation fails privateKeyCreationFailed.
class DERReader {
public:
    explicit DERReader(Bytes data) : data_(std::move(data)) {}

    // The content bytes of the next element, which must carry `tag`.
    Bytes readValue(std::uint8_t tag);
    // A new reader over the content of the next element.
    DERReader readConstructed(std::uint8_t tag);
    // A length in short form, or long form with 1 to 4 length bytes
    // (non-minimal encodings accepted).
    std::int64_t readLength();

    std::int64_t offset() const { return offset_; }

private:
    Bytes data_;
    std::int64_t offset_ = 0;
};

class PKCS8 {
public:
    PKCS8() = delete;
    // The RSAPrivateKey DER inside a PrivateKeyInfo: SEQUENCE { INTEGER,
    // SEQUENCE, OCTET STRING, ... }. The algorithm is not looked at; anything
    // after the OCTET STRING is ignored.
    static Bytes unwrapRSAKey(const Bytes& der);
};

}  // namespace tamrel
