/*
 * Makes a fresh Ed25519 key per object and wraps payloads in signed JSON feeds. The constructor's
 * key serves both publicKey and sign, so a feed has to be checked against the public key of the
 * same object.
 */
#include "UpdateFeedSigner.h"

#include "Values/Base64.h"
#include "Values/JSON.h"

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace tamrel::testing {

UpdateFeedSigner::UpdateFeedSigner() {
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr),
                                                                        EVP_PKEY_CTX_free);
    EVP_PKEY* made = nullptr;
    if (!context || EVP_PKEY_keygen_init(context.get()) != 1 || EVP_PKEY_keygen(context.get(), &made) != 1) {
        throw std::runtime_error("could not make an Ed25519 key");
    }
    key_.reset(made);
}

std::string UpdateFeedSigner::publicKey() const {
    unsigned char raw[32];
    // Goes in as the buffer's capacity and comes back as the number of bytes written.
    std::size_t size = sizeof raw;
    EVP_PKEY_get_raw_public_key(key_.get(), raw, &size);
    return base64::encode(raw, size);
}

std::string UpdateFeedSigner::sign(const std::string& payload) const {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    unsigned char signature[64];
    std::size_t size = sizeof signature;
    // The digest argument stays null because Ed25519 does its own hashing, and OpenSSL signs with
    // it only in one call, not through update steps.
    if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key_.get()) != 1 ||
        EVP_DigestSign(context.get(), signature, &size, reinterpret_cast<const unsigned char*>(payload.data()),
                       payload.size()) != 1) {
        throw std::runtime_error("could not sign");
    }
    return base64::encode(signature, size);
}

std::string UpdateFeedSigner::feed(const std::string& payload) const { return feed(payload, sign(payload)); }

// The signature covers the raw payload, not its base64 text. It is inserted unchecked, so a
// mismatched one can be passed.
std::string UpdateFeedSigner::feed(const std::string& payload, const std::string& signature) {
    return json::serialize({{"payload", base64::encode(payload)}, {"signature", signature}});
}

}  // namespace tamrel::testing
