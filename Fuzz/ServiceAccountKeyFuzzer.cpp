// Service-account key files, the PEM and DER reading of their private keys,
// and the signed JWT assertion made from them.
//
// Input: one byte chooses the reader (key file, PEM text, PKCS#8 DER, or a
// walk of DERReader steps); the rest is its input.
//
// Properties: a key file reads or fails as an invalid service account, and a
// key that reads signs an assertion whose header and claims carry the key's
// members and whose signature verifies under the key (when the key's numbers
// belong together); PEM and DER reading
// fail only with privateKeyCreationFailed; the DER reader never reads past
// its bytes and every value it returns lies within them.

#include "FuzzSupport.h"

#include "Cloud/ServiceAccount.h"
#include "Values/Base64.h"

#include <openssl/evp.h>

#include <nlohmann/json.hpp>

#include <memory>

using namespace tamrel;

namespace {

const Instant now = instantFromUnixSeconds(1'800'000'000);

bool isKeyCreationFailure(const AuthenticationError& error) {
    return error.kind() == AuthenticationError::Case::privateKeyCreationFailed;
}

template <typename Body>
void expectOnlyKeyCreationFailure(Body&& body, std::string_view what) {
    try {
        body();
    } catch (const AuthenticationError& error) {
        fuzz::require(isKeyCreationFailure(error), what, error.what());
    } catch (const std::exception& error) {
        fuzz::fail(what, error.what());
    }
}

nlohmann::json jwtPart(std::string_view part) {
    const auto bytes = base64::decodeURL(part);
    fuzz::require(bytes.has_value(), "every JWT part is unpadded base64url", part);
    try {
        return nlohmann::json::parse(bytes->begin(), bytes->end());
    } catch (const std::exception& error) {
        fuzz::fail("the JWT header and claims are JSON", error.what());
    }
}

bool verifies(const ServiceAccountJWT::PrivateKey& key, std::string_view message, const Bytes& signature) {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    return EVP_DigestVerifyInit(context.get(), nullptr, EVP_sha256(), nullptr, key.get()) == 1 &&
           EVP_DigestVerify(context.get(), signature.data(), signature.size(),
                            reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

bool isSoundKey(const ServiceAccountJWT::PrivateKey& key) {
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(EVP_PKEY_CTX_new(key.get(), nullptr),
                                                                         EVP_PKEY_CTX_free);
    return context && EVP_PKEY_check(context.get()) == 1;
}

void checkKeyFile(std::string_view text) {
    ServiceAccountCredentials key;
    try {
        key = ServiceAccountCredentials::fromData(text);
    } catch (const AuthenticationError& error) {
        fuzz::require(error.kind() == AuthenticationError::Case::invalidServiceAccount,
                      "a key file fails as an invalid service account", error.what());
        return;
    } catch (const std::exception& error) {
        fuzz::fail("a key file fails only with AuthenticationError", error.what());
    }

    std::string jwt;
    try {
        jwt = ServiceAccountJWT::assertion(key, {"https://www.googleapis.com/auth/datastore"}, now);
    } catch (const AuthenticationError& error) {
        fuzz::require(isKeyCreationFailure(error) || error.kind() == AuthenticationError::Case::signingFailed,
                      "signing fails only in the key or the signature", error.what());
        return;
    } catch (const json::EncodingError&) {
        fuzz::fail("the members of a key that reads always encode");
    }
    const auto firstDot = jwt.find('.');
    const auto secondDot = jwt.find('.', firstDot + 1);
    fuzz::require(firstDot != std::string::npos && secondDot != std::string::npos &&
                      jwt.find('.', secondDot + 1) == std::string::npos,
                  "a JWT has three parts", jwt);
    const auto header = jwtPart(std::string_view(jwt).substr(0, firstDot));
    const auto claims = jwtPart(std::string_view(jwt).substr(firstDot + 1, secondDot - firstDot - 1));
    fuzz::require(header == nlohmann::json{{"alg", "RS256"}, {"kid", key.privateKeyID}, {"typ", "JWT"}},
                  "the header names the algorithm and the key", header.dump());
    fuzz::require(claims.at("iss") == key.clientEmail && claims.at("aud") == key.tokenURI &&
                      claims.at("iat") == 1'800'000'000 && claims.at("exp") == 1'800'003'600,
                  "the claims carry the key's members and the hour of validity", claims.dump());
    const auto signature = base64::decodeURL(std::string_view(jwt).substr(secondDot + 1));
    fuzz::require(signature.has_value(), "the signature is base64url");
    const auto privateKey = ServiceAccountJWT::privateKey(key.privateKey);
    // A key whose numbers do not belong together (a damaged file) still
    // imports and signs; Google refuses its assertion. Only a sound key must
    // give a signature that verifies.
    fuzz::require(verifies(privateKey, std::string_view(jwt).substr(0, secondDot), *signature) ||
                      !isSoundKey(privateKey),
                  "the signature verifies under the key");
}

void walkDER(const Bytes& bytes, std::uint8_t steps) {
    DERReader reader(bytes);
    const auto size = static_cast<std::int64_t>(bytes.size());
    try {
        for (std::uint8_t step = 0; step < 16; ++step) {
            const std::int64_t before = reader.offset();
            switch ((steps >> (step % 4 * 2)) & 3) {
                case 0: {
                    const Bytes value = reader.readValue(before < size ? bytes[before] : 0x30);
                    fuzz::require(static_cast<std::int64_t>(value.size()) <= size - before,
                                  "a value lies within the bytes");
                    break;
                }
                case 1: {
                    DERReader inner = reader.readConstructed(0x30);
                    fuzz::require(inner.offset() == 0, "a new reader starts at its beginning");
                    break;
                }
                case 2: {
                    const std::int64_t length = reader.readLength();
                    fuzz::require(length >= 0 && length <= 0xFFFFFFFFLL, "a length has at most four bytes");
                    break;
                }
                case 3: (void)reader.readValue(0x02); break;
            }
            fuzz::require(reader.offset() > before && reader.offset() <= size,
                          "every step moves forward and stays within the bytes");
        }
    } catch (const AuthenticationError& error) {
        fuzz::require(isKeyCreationFailure(error), "the DER reader fails with privateKeyCreationFailed");
        fuzz::require(reader.offset() <= size, "a failed step stays within the bytes");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input input(data, size);
    const std::uint8_t choice = input.byte();
    const std::uint8_t steps = input.byte();
    const std::string_view rest = input.rest();
    const Bytes bytes(rest.begin(), rest.end());

    switch (choice % 4) {
        case 0:
            checkKeyFile(rest);
            break;
        case 1:
            expectOnlyKeyCreationFailure([&] { (void)ServiceAccountJWT::privateKey(rest); },
                                         "PEM reading fails only with privateKeyCreationFailed");
            break;
        case 2:
            expectOnlyKeyCreationFailure(
                [&] {
                    const Bytes key = PKCS8::unwrapRSAKey(bytes);
                    fuzz::require(key.size() < bytes.size() || bytes.empty(), "the inner key lies within the bytes");
                },
                "DER reading fails only with privateKeyCreationFailed");
            break;
        case 3: walkDER(bytes, steps); break;
    }
    return 0;
}
