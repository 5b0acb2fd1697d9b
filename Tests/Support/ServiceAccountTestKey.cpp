/*
 * Makes an RSA key pair at run time, offers it in the forms a service-account client reads, and
 * checks what was signed with it. The constructor stores the private key as PKCS#8 text, which
 * `keyFile` puts into its JSON, and keeps the public half apart for `verifiesRS256`, on which
 * `verifiesJWT` builds. Failures throw while keys are made or written, whereas a failed check
 * returns false.
 */
#include "ServiceAccountTestKey.h"

#include "Values/Base64.h"

#include <openssl/bio.h>
#include <openssl/encoder.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <stdexcept>

namespace tamrel::testing {

namespace {

// The memory belongs to the BIO, so the text is copied out before the BIO is freed.
std::string bioText(BIO* bio) {
    char* data = nullptr;
    long length = BIO_get_mem_data(bio, &data);
    return std::string(data, static_cast<std::size_t>(length));
}

}  // namespace

ServiceAccountTestKey::ServiceAccountTestKey(int bits) {
    EVP_PKEY* key = EVP_RSA_gen(static_cast<unsigned int>(bits));
    if (key == nullptr) throw std::runtime_error("RSA key generation failed");
    // Owned from here on, so that a throw further down still frees the key.
    key_.reset(key, EVP_PKEY_free);
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    // No cipher and no passphrase are given, so the PEM text is unencrypted.
    if (PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1)
        throw std::runtime_error("writing the PKCS#8 key failed");
    privateKeyPEM_ = bioText(bio.get());

    // Signatures are checked with a key that holds only the public half.
    unsigned char* der = nullptr;
    int length = i2d_PUBKEY(key, &der);
    if (length <= 0) throw std::runtime_error("writing the public key failed");
    // d2i_PUBKEY moves the pointer it is given past the bytes it read; `der` keeps the start,
    // which OPENSSL_free needs.
    const unsigned char* input = der;
    EVP_PKEY* publicKey = d2i_PUBKEY(nullptr, &input, length);
    OPENSSL_free(der);
    if (publicKey == nullptr) throw std::runtime_error("reading the public key failed");
    publicKey_.reset(publicKey, EVP_PKEY_free);
}

// Made on the first call and then reused, as generating an RSA key is slow; the language makes
// this initialisation thread-safe.
const ServiceAccountTestKey& ServiceAccountTestKey::shared() {
    static const ServiceAccountTestKey key;
    return key;
}

// The same private key in the RSA-specific form ("BEGIN RSA PRIVATE KEY"), where `privateKeyPEM_`
// holds the general one ("BEGIN PRIVATE KEY").
std::string ServiceAccountTestKey::pkcs1PEM() const {
    std::unique_ptr<OSSL_ENCODER_CTX, decltype(&OSSL_ENCODER_CTX_free)> encoder(
        OSSL_ENCODER_CTX_new_for_pkey(key_.get(), EVP_PKEY_KEYPAIR, "PEM", "type-specific", nullptr),
        OSSL_ENCODER_CTX_free);
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    if (!encoder || OSSL_ENCODER_to_bio(encoder.get(), bio.get()) != 1)
        throw std::runtime_error("writing the PKCS#1 key failed");
    return bioText(bio.get());
}

nlohmann::json ServiceAccountTestKey::keyFile(std::string_view projectID, std::string_view privateKeyID) const {
    // The project "demo" gives the account name "tamrel-reader" at "demo.iam.gserviceaccount.com".
    std::string email = "tamrel-reader@" + std::string(projectID) + ".iam.gserviceaccount.com";
    return {{"type", "service_account"},
            {"project_id", projectID},
            {"private_key_id", privateKeyID},
            {"private_key", privateKeyPEM_},
            {"client_email", email},
            {"client_id", "104729104729104729104"},
            {"auth_uri", "https://accounts.google.com/o/oauth2/auth"},
            {"token_uri", "https://oauth2.googleapis.com/token"},
            {"auth_provider_x509_cert_url", "https://www.googleapis.com/oauth2/v1/certs"},
            {"client_x509_cert_url", "https://www.googleapis.com/robot/v1/metadata/x509/" + email},
            {"universe_domain", "googleapis.com"}};
}

std::string ServiceAccountTestKey::keyFileText() const { return keyFile().dump(2); }

bool ServiceAccountTestKey::verifiesRS256(std::string_view message, const std::vector<std::uint8_t>& signature) const {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    // Belongs to `context` and is freed with it.
    EVP_PKEY_CTX* keyContext = nullptr;
    if (EVP_DigestVerifyInit(context.get(), &keyContext, EVP_sha256(), nullptr, publicKey_.get()) != 1) return false;
    if (EVP_PKEY_CTX_set_rsa_padding(keyContext, RSA_PKCS1_PADDING) != 1) return false;
    return EVP_DigestVerify(context.get(), signature.data(), signature.size(),
                            reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

// The signature covers everything before the last dot: in "aaa.bbb.ccc", "ccc" is decoded and
// checked against "aaa.bbb". The header and claims are not looked at. Text without a dot, or with
// a signature that does not decode, gives false.
bool ServiceAccountTestKey::verifiesJWT(std::string_view jwt) const {
    auto lastDot = jwt.rfind('.');
    if (lastDot == std::string_view::npos) return false;
    auto signature = base64::decodeURL(jwt.substr(lastDot + 1));
    return signature && verifiesRS256(jwt.substr(0, lastDot), *signature);
}

}  // namespace tamrel::testing
