#pragma once
// An Ed25519 key made for one test, which signs update feeds the way the
// release process does.

#include <openssl/evp.h>

#include <memory>
#include <string>

namespace tamrel::testing {

class UpdateFeedSigner {
public:
    UpdateFeedSigner();
    // The public key as the build configures it: base64 of its 32 bytes.
    std::string publicKey() const;
    // The base64 signature of the bytes.
    std::string sign(const std::string& payload) const;
    // A feed carrying the payload and this key's signature of it.
    std::string feed(const std::string& payload) const;
    // A feed carrying the payload and the given signature.
    static std::string feed(const std::string& payload, const std::string& signature);

private:
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key_{nullptr, EVP_PKEY_free};
};

}  // namespace tamrel::testing
