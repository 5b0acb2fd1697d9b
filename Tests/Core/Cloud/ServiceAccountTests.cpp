#include "Values/Base64.h"
#include "Cloud/ServiceAccount.h"
#include "ServiceAccountTestKey.h"
#include "ThrownError.h"

#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/pem.h>

#include <algorithm>
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

using namespace tamrel;
using tamrel::testing::ServiceAccountTestKey;

namespace {

constexpr const char* kInvalidJSON = "The file is not valid service-account JSON.";
constexpr const char* kKeyUnreadable = "The service-account private key could not be read.";

const std::vector<std::string> kTwoScopes = {"https://www.googleapis.com/auth/datastore",
                                             "https://www.googleapis.com/auth/cloud-platform"};

std::optional<AuthenticationError> failureOf(const std::function<void()>& operation) {
    return tamrel::testing::thrownError<AuthenticationError>(operation);
}

ServiceAccountCredentials validCredentials() {
    return ServiceAccountCredentials::fromData(ServiceAccountTestKey::shared().keyFileText());
}

Instant atMicroseconds(std::int64_t microseconds) { return Instant(std::chrono::microseconds(microseconds)); }

std::vector<std::string> jwtParts(const std::string& jwt) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t dot; (dot = jwt.find('.', start)) != std::string::npos; start = dot + 1)
        parts.push_back(jwt.substr(start, dot - start));
    parts.push_back(jwt.substr(start));
    return parts;
}

nlohmann::json decodedPart(const std::string& part) {
    auto bytes = base64::decodeURL(part);
    return nlohmann::json::parse(std::string(bytes->begin(), bytes->end()));
}

std::string pemOf(EVP_PKEY* key) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    long length = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(length));
}

// A consistent RSA key whose 320-bit modulus is too short to carry a SHA-256
// PKCS#1 v1.5 signature; key generation refuses sizes this small, so it is
// assembled from two primes.
std::string tooSmallRSAKeyPEM() {
    BN_CTX* context = BN_CTX_new();
    BIGNUM *p = BN_new(), *q = BN_new(), *n = BN_new(), *e = BN_new(), *d = BN_new();
    BIGNUM *p1 = BN_new(), *q1 = BN_new(), *phi = BN_new(), *dp = BN_new(), *dq = BN_new(), *qinv = BN_new();
    BN_set_word(e, 65537);
    BN_generate_prime_ex2(p, 160, 0, nullptr, nullptr, nullptr, context);
    BN_generate_prime_ex2(q, 160, 0, nullptr, nullptr, nullptr, context);
    BN_mul(n, p, q, context);
    BN_sub(p1, p, BN_value_one());
    BN_sub(q1, q, BN_value_one());
    BN_mul(phi, p1, q1, context);
    BN_mod_inverse(d, e, phi, context);
    BN_mod(dp, d, p1, context);
    BN_mod(dq, d, q1, context);
    BN_mod_inverse(qinv, q, p, context);

    OSSL_PARAM_BLD* builder = OSSL_PARAM_BLD_new();
    OSSL_PARAM_BLD_push_BN(builder, OSSL_PKEY_PARAM_RSA_N, n);
    OSSL_PARAM_BLD_push_BN(builder, OSSL_PKEY_PARAM_RSA_E, e);
    OSSL_PARAM_BLD_push_BN(builder, OSSL_PKEY_PARAM_RSA_D, d);
    OSSL_PARAM_BLD_push_BN(builder, OSSL_PKEY_PARAM_RSA_FACTOR1, p);
    OSSL_PARAM_BLD_push_BN(builder, OSSL_PKEY_PARAM_RSA_FACTOR2, q);
    OSSL_PARAM_BLD_push_BN(builder, OSSL_PKEY_PARAM_RSA_EXPONENT1, dp);
    OSSL_PARAM_BLD_push_BN(builder, OSSL_PKEY_PARAM_RSA_EXPONENT2, dq);
    OSSL_PARAM_BLD_push_BN(builder, OSSL_PKEY_PARAM_RSA_COEFFICIENT1, qinv);
    OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(builder);
    EVP_PKEY_CTX* keyContext = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
    EVP_PKEY* key = nullptr;
    EVP_PKEY_fromdata_init(keyContext);
    EVP_PKEY_fromdata(keyContext, &key, EVP_PKEY_KEYPAIR, params);
    std::string pem = key ? pemOf(key) : "";

    EVP_PKEY_free(key);
    EVP_PKEY_CTX_free(keyContext);
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(builder);
    for (BIGNUM* number : {p, q, n, e, d, p1, q1, phi, dp, dq, qinv}) BN_free(number);
    BN_CTX_free(context);
    return pem;
}

std::string ecKeyPEM() {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    std::string pem = pemOf(key);
    EVP_PKEY_free(key);
    return pem;
}

}  // namespace

// --- Reading and validating the key file ------------------------------------

TEST(ServiceAccountCredentialsTests, ReadsGoogleKeyFileAndKeepsOnlySixMembers) {
    const auto& key = ServiceAccountTestKey::shared();
    auto credentials = ServiceAccountCredentials::fromData(key.keyFileText());
    EXPECT_EQ(credentials.type, "service_account");
    EXPECT_EQ(credentials.projectID, "tamrel-test");
    EXPECT_EQ(credentials.privateKeyID, "0123456789abcdef0123456789abcdef01234567");
    EXPECT_EQ(credentials.privateKey, key.privateKeyPEM());
    EXPECT_EQ(credentials.clientEmail, "tamrel-reader@tamrel-test.iam.gserviceaccount.com");
    EXPECT_EQ(credentials.tokenURI, "https://oauth2.googleapis.com/token");

    auto stored = credentials.keychainData();
    std::string text(stored.begin(), stored.end());
    EXPECT_EQ(text.find('\n'), std::string::npos) << "compact, the key's line breaks escaped";
    auto object = nlohmann::json::parse(text);
    EXPECT_EQ(object, nlohmann::json({{"type", "service_account"},
                                      {"project_id", "tamrel-test"},
                                      {"private_key_id", credentials.privateKeyID},
                                      {"private_key", key.privateKeyPEM()},
                                      {"client_email", credentials.clientEmail},
                                      {"token_uri", "https://oauth2.googleapis.com/token"}}));
    EXPECT_EQ(ServiceAccountCredentials::fromData(stored), credentials);
}

TEST(ServiceAccountCredentialsTests, UnreadableJSONFailsBeforeAnyRule) {
    auto keyFile = ServiceAccountTestKey::shared().keyFile();
    std::vector<std::pair<std::string, std::string>> cases = {
        {"empty", ""},
        {"not JSON", "service_account"},
        {"an array", "[]"},
        {"a string", "\"service_account\""},
        {"not UTF-8", "{\"type\":\"\xFF\"}"},
    };
    for (const char* member : {"type", "project_id", "private_key_id", "private_key", "client_email", "token_uri"}) {
        auto missing = keyFile;
        missing.erase(member);
        cases.emplace_back(std::string("without ") + member, missing.dump());
        auto null = keyFile;
        null[member] = nullptr;
        cases.emplace_back(std::string("null ") + member, null.dump());
        auto number = keyFile;
        number[member] = 7;
        cases.emplace_back(std::string("number ") + member, number.dump());
    }
    // Text that is not a URL fails reading, before the type rule is looked at.
    for (const char* text : {"", "https://attacker.example\\@oauth2.googleapis.com/token",
                             "https://oauth2.googleapis.com/to ken", "https://oauth2.googleapis.com/%zz"}) {
        auto notURL = keyFile;
        notURL["token_uri"] = text;
        notURL["type"] = "authorized_user";
        cases.emplace_back(std::string("token_uri ") + text, notURL.dump());
    }

    for (const auto& [name, text] : cases) {
        EXPECT_EQ(failureOf([text = text] { ServiceAccountCredentials::fromData(text); }),
                  AuthenticationError::invalidServiceAccount(kInvalidJSON))
            << name;
    }
    // An empty key file arrives as no bytes at all.
    EXPECT_EQ(failureOf([] { ServiceAccountCredentials::fromData(Bytes()); }),
              AuthenticationError::invalidServiceAccount(kInvalidJSON));
}

TEST(ServiceAccountCredentialsTests, RulesFailInOrderWithTheirSentences) {
    // Breaking rule k and every rule after it reports rule k.
    const std::vector<std::pair<std::function<void(ServiceAccountCredentials&)>, const char*>> rules = {
        {[](auto& c) { c.type = "authorized_user"; }, "Credential type must be service_account."},
        {[](auto& c) { c.projectID = ""; }, "project_id is missing."},
        {[](auto& c) { c.privateKeyID = ""; }, "private_key_id is missing."},
        {[](auto& c) { c.clientEmail = "reader.example.com"; }, "client_email is invalid."},
        {[](auto& c) { c.privateKey = "-----BEGIN RSA PRIVATE KEY-----\nAAAA\n-----END RSA PRIVATE KEY-----\n"; },
         "private_key is invalid."},
        {[](auto& c) { c.tokenURI = "http://oauth2.googleapis.com/token"; },
         "token_uri must use Google's HTTPS OAuth endpoint."},
    };
    for (std::size_t first = 0; first < rules.size(); ++first) {
        auto credentials = validCredentials();
        for (std::size_t rule = first; rule < rules.size(); ++rule) rules[rule].first(credentials);
        EXPECT_EQ(failureOf([&] { credentials.validate(); }),
                  AuthenticationError::invalidServiceAccount(rules[first].second))
            << "rule " << first + 1;
        // The same through the key file's bytes.
        EXPECT_EQ(failureOf([&] { ServiceAccountCredentials::fromData(credentials.keychainData()); }),
                  AuthenticationError::invalidServiceAccount(rules[first].second))
            << "rule " << first + 1;
    }
    EXPECT_NO_THROW(validCredentials().validate());
}

TEST(ServiceAccountCredentialsTests, RulesLookAtExactlyWhatTheyName) {
    struct Row {
        std::function<void(ServiceAccountCredentials&)> change;
        std::optional<std::string> sentence;  // nothing: valid
    };
    const std::string email = "client_email is invalid.", key = "private_key is invalid.",
                      token = "token_uri must use Google's HTTPS OAuth endpoint.";
    auto uri = [](const char* text) { return [text](ServiceAccountCredentials& c) { c.tokenURI = text; }; };
    auto pem = [](const char* text) { return [text](ServiceAccountCredentials& c) { c.privateKey = text; }; };
    const std::vector<Row> rows = {
        {[](auto& c) { c.clientEmail = "@"; }, std::nullopt},
        {[](auto& c) { c.clientEmail = ""; }, email},
        {pem("-----BEGIN ENCRYPTED PRIVATE KEY-----\nAAAA\n-----END ENCRYPTED PRIVATE KEY-----"), key},
        {pem("-----BEGIN PRIVATE KEY-----\nAAAA\n"), key},
        {pem("AAAA\n-----END PRIVATE KEY-----\n"), key},
        {pem("END PRIVATE KEY before BEGIN PRIVATE KEY"), std::nullopt},
        {uri("https://oauth2.googleapis.com/another/path?query=1"), std::nullopt},
        {uri("https://oauth2.googleapis.com:8443/token"), std::nullopt},
        {uri("https://oauth2.googleapis.com/token%2Fv2"), std::nullopt},
        {uri("https://accounts.google.com/o/oauth2/token"), token},
        {uri("HTTPS://oauth2.googleapis.com/token"), token},
        {uri("https://OAUTH2.googleapis.com/token"), token},
        {uri("https://oauth2.googleapis.com.example.net/token"), token},
        {uri("https://attacker.example#@oauth2.googleapis.com/token"), token},
        {uri("oauth2.googleapis.com/token"), token},
        {uri("https:/token"), token},
        {uri("//oauth2.googleapis.com/token"), token},
    };
    for (std::size_t index = 0; index < rows.size(); ++index) {
        auto credentials = validCredentials();
        rows[index].change(credentials);
        auto failure = failureOf([&] { credentials.validate(); });
        if (rows[index].sentence)
            EXPECT_EQ(failure, AuthenticationError::invalidServiceAccount(*rows[index].sentence)) << "row " << index;
        else
            EXPECT_EQ(failure, std::nullopt) << "row " << index << ": " << failure->what();
    }
}

// --- The signed assertion ---------------------------------------------------

TEST(ServiceAccountJWTTests, HeaderAndClaimsAreByteExactAndTheSignatureVerifies) {
    const auto& key = ServiceAccountTestKey::shared();
    auto credentials = validCredentials();
    credentials.privateKeyID = "key-1";
    credentials.clientEmail = "reader@tamrel-test.iam.gserviceaccount.com";

    auto jwt = ServiceAccountJWT::assertion(credentials, kTwoScopes, atMicroseconds(1'000'900'000));
    auto parts = jwtParts(jwt);
    ASSERT_EQ(parts.size(), 3u);
    // {"alg":"RS256","kid":"key-1","typ":"JWT"}
    EXPECT_EQ(parts[0], "eyJhbGciOiJSUzI1NiIsImtpZCI6ImtleS0xIiwidHlwIjoiSldUIn0");
    // {"aud":"https://oauth2.googleapis.com/token","exp":4600,"iat":1000,
    //  "iss":"reader@tamrel-test.iam.gserviceaccount.com","scope":"<datastore> <cloud-platform>"}
    EXPECT_EQ(parts[1],
              "eyJhdWQiOiJodHRwczovL29hdXRoMi5nb29nbGVhcGlzLmNvbS90b2tlbiIsImV4cCI6NDYwMCwiaWF0IjoxMDAwLCJpc3MiOiJyZWFk"
              "ZXJAdGFtcmVsLXRlc3QuaWFtLmdzZXJ2aWNlYWNjb3VudC5jb20iLCJzY29wZSI6Imh0dHBzOi8vd3d3Lmdvb2dsZWFwaXMuY29tL2F1"
              "dGgvZGF0YXN0b3JlIGh0dHBzOi8vd3d3Lmdvb2dsZWFwaXMuY29tL2F1dGgvY2xvdWQtcGxhdGZvcm0ifQ");
    EXPECT_EQ(parts[2].find_first_of("+/="), std::string::npos);
    EXPECT_TRUE(key.verifiesJWT(jwt));

    // The signature covers both parts: another claims part does not verify.
    auto other = ServiceAccountJWT::assertion(credentials, {}, atMicroseconds(1'000'900'000));
    EXPECT_FALSE(key.verifiesJWT(parts[0] + "." + jwtParts(other)[1] + "." + parts[2]));
    // A key the signature was not made with does not verify it either.
    EXPECT_FALSE(ServiceAccountTestKey(1024).verifiesJWT(jwt));
}

TEST(ServiceAccountJWTTests, ClaimsFollowTheClockAndTheScopes) {
    struct Row {
        std::int64_t microseconds;
        std::vector<std::string> scopes;
        std::int64_t iat;
        std::string scope;
    };
    const std::vector<Row> rows = {
        {1'000'900'000, {}, 1000, ""},
        {1'000'000'000, {"only"}, 1000, "only"},
        {1'700'000'000'999'999, {"a", "b", "c"}, 1'700'000'000, "a b c"},
        {-500'000, {"a"}, 0, "a"},  // the fraction is cut off toward zero
        {-1'500'000, {"a"}, -1, "a"},
    };
    auto credentials = validCredentials();
    for (const Row& row : rows) {
        auto claims = decodedPart(
            jwtParts(ServiceAccountJWT::assertion(credentials, row.scopes, atMicroseconds(row.microseconds)))[1]);
        EXPECT_EQ(claims["iat"], row.iat) << row.microseconds;
        EXPECT_EQ(claims["exp"], row.iat + 3600) << row.microseconds;
        EXPECT_EQ(claims["scope"], row.scope) << row.microseconds;
        EXPECT_EQ(claims["iss"], credentials.clientEmail);
        EXPECT_EQ(claims["aud"], credentials.tokenURI);
    }
}

TEST(ServiceAccountJWTTests, LineBreaksAndUnicodeSpacesInThePEMBodyAreIgnored) {
    const auto& key = ServiceAccountTestKey::shared();
    auto credentials = validCredentials();
    std::string pem = key.privateKeyPEM();
    std::string spaced;
    for (char c : pem) spaced += c == '\n' ? std::string("\r\n") : std::string(1, c);
    // A no-break space and a line separator inside the Base64 body.
    auto bodyStart = spaced.find("-----\r\n") + 7;
    spaced.insert(bodyStart + 10, "\xC2\xA0");
    spaced.insert(bodyStart + 30, "\xE2\x80\xA8 \t");
    credentials.privateKey = spaced;
    EXPECT_TRUE(key.verifiesJWT(ServiceAccountJWT::assertion(credentials, kTwoScopes, atMicroseconds(0))));
}

TEST(ServiceAccountJWTTests, DamagedKeysPassValidationButCannotSign) {
    const std::string pem = ServiceAccountTestKey::shared().privateKeyPEM();
    const std::string begin = "-----BEGIN PRIVATE KEY-----\n", end = "-----END PRIVATE KEY-----\n";
    std::string body = pem.substr(begin.size(), pem.size() - begin.size() - end.size());
    std::string notBase64 = body;
    notBase64[5] = '*';
    // Whole Base64 quanta cut from the end: the DER lengths now pass the end.
    std::string flat = body;
    flat.erase(std::remove(flat.begin(), flat.end(), '\n'), flat.end());
    std::string truncated = flat.substr(0, flat.size() / 2 / 4 * 4);
    // A PKCS#1 RSAPrivateKey where the PrivateKeyInfo should be.
    std::string pkcs1 = ServiceAccountTestKey::shared().pkcs1PEM();
    const std::string pkcs1Begin = "-----BEGIN RSA PRIVATE KEY-----\n", pkcs1End = "-----END RSA PRIVATE KEY-----\n";
    std::string pkcs1Body = pkcs1.substr(pkcs1Begin.size(), pkcs1.size() - pkcs1Begin.size() - pkcs1End.size());
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"not Base64", begin + notBase64 + end},
        {"truncated DER", begin + truncated + "\n" + end},
        {"empty body", begin + end},
        {"PKCS#1 body inside PKCS#8 markers", begin + pkcs1Body + end},
        {"elliptic-curve key", ecKeyPEM()},
    };
    for (const auto& [name, text] : cases) {
        auto credentials = validCredentials();
        credentials.privateKey = text;
        EXPECT_NO_THROW(credentials.validate()) << name;
        auto failure = failureOf([&] { ServiceAccountJWT::assertion(credentials, kTwoScopes, atMicroseconds(0)); });
        EXPECT_EQ(failure, AuthenticationError::privateKeyCreationFailed()) << name;
        if (failure) {
            EXPECT_STREQ(failure->what(), kKeyUnreadable);
        }
        EXPECT_EQ(failureOf([text = text] { ServiceAccountJWT::privateKey(text); }),
                  AuthenticationError::privateKeyCreationFailed())
            << name;
    }
}

TEST(ServiceAccountJWTTests, KeyIsReadOnlyAfterBothPartsAreWritten) {
    auto credentials = validCredentials();
    credentials.privateKey = "-----BEGIN PRIVATE KEY-----\n*\n-----END PRIVATE KEY-----\n";
    credentials.clientEmail = "reader@\xFF";  // no JSON form
    EXPECT_THROW(ServiceAccountJWT::assertion(credentials, kTwoScopes, atMicroseconds(0)), json::EncodingError);
}

TEST(ServiceAccountJWTTests, KeyTooSmallForTheSignatureFailsSigning) {
    auto credentials = validCredentials();
    credentials.privateKey = tooSmallRSAKeyPEM();
    ASSERT_NE(credentials.privateKey.find("BEGIN PRIVATE KEY"), std::string::npos);
    EXPECT_NE(ServiceAccountJWT::privateKey(credentials.privateKey), nullptr);
    auto failure = failureOf([&] { ServiceAccountJWT::assertion(credentials, kTwoScopes, atMicroseconds(0)); });
    ASSERT_EQ(failure, AuthenticationError::signingFailed());
    EXPECT_STREQ(failure->what(), "Tamrel could not sign the service-account request.");
}

// --- DER ---------------------------------------------------------------------

namespace {

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// A PrivateKeyInfo whose four elements use the given first length bytes
// (nothing: the correct short length).
Bytes privateKeyInfo(std::array<std::optional<std::uint8_t>, 4> lengths, Bytes trailing = {}) {
    auto element = [](std::uint8_t tag, std::optional<std::uint8_t> length, const Bytes& content) {
        return concat({{tag, length.value_or(static_cast<std::uint8_t>(content.size()))}, content});
    };
    Bytes version = element(0x02, lengths[1], {0x00});
    Bytes algorithm = element(0x30, lengths[2], {0x06, 0x01, 0x2A});
    Bytes key = element(0x04, lengths[3], {0xAA, 0xBB, 0xCC});
    return concat({element(0x30, lengths[0], concat({version, algorithm, key, trailing})), {0xEE, 0xFF}});
}

}  // namespace

TEST(DERReaderTests, LengthsInShortAndLongForm) {
    struct Row {
        Bytes bytes;
        std::optional<std::int64_t> length;  // nothing: fails
        std::int64_t offset = 0;
    };
    const std::vector<Row> rows = {
        {{0x05}, 5, 1},
        {{0x7F}, 127, 1},
        {{0x82, 0x04, 0xA8}, 1192, 3},
        {{0x81, 0x05}, 5, 2},  // non-minimal
        {{0x84, 0x00, 0x00, 0x00, 0x03}, 3, 5},
        {{0x84, 0xFF, 0xFF, 0xFF, 0xFF}, 4'294'967'295, 5},
        {{0x80}, std::nullopt},
        {{0x85, 0, 0, 0, 0, 1}, std::nullopt},
        {{0xFF}, std::nullopt},
        {{0x82, 0x01}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const Row& row : rows) {
        DERReader reader(row.bytes);
        if (row.length) {
            EXPECT_EQ(reader.readLength(), *row.length);
            EXPECT_EQ(reader.offset(), row.offset);
        } else {
            EXPECT_EQ(failureOf([&] { reader.readLength(); }), AuthenticationError::privateKeyCreationFailed());
        }
    }
}

TEST(DERReaderTests, ValuesStayInsideTheBuffer) {
    Bytes long1192 = concat({{0x04, 0x82, 0x04, 0xA8}, Bytes(1192, 0x5A), {0x01}});
    DERReader reader(long1192);
    EXPECT_EQ(reader.readValue(0x04), Bytes(1192, 0x5A));
    EXPECT_EQ(reader.offset(), 1196);

    for (const Bytes& bad : {Bytes{0x04, 0x03, 0x01, 0x02},                    // one byte short
                             Bytes{0x04, 0x84, 0xFF, 0xFF, 0xFF, 0xFF, 0x00},  // far past the end
                             Bytes{0x02, 0x01, 0x00},                          // another tag
                             Bytes{0x04},                                      // no length
                             Bytes{}}) {
        DERReader damaged(bad);
        EXPECT_EQ(failureOf([&] { damaged.readValue(0x04); }), AuthenticationError::privateKeyCreationFailed());
    }
}

TEST(PKCS8Tests, UnwrapsTheKeyAndRefusesBadLengthsInEveryElement) {
    EXPECT_EQ(PKCS8::unwrapRSAKey(privateKeyInfo({})), (Bytes{0xAA, 0xBB, 0xCC}));
    // Attributes after the key inside the outer sequence are ignored.
    auto withAttributes = privateKeyInfo({}, {0xA0, 0x02, 0x05, 0x00});
    EXPECT_EQ(PKCS8::unwrapRSAKey(withAttributes), (Bytes{0xAA, 0xBB, 0xCC}));

    for (std::size_t element = 0; element < 4; ++element) {
        for (std::uint8_t length : {0x80, 0x85}) {
            std::array<std::optional<std::uint8_t>, 4> lengths{};
            lengths[element] = length;
            EXPECT_EQ(failureOf([&] { PKCS8::unwrapRSAKey(privateKeyInfo(lengths)); }),
                      AuthenticationError::privateKeyCreationFailed())
                << "element " << element << " length " << int(length);
        }
    }
}
