#include "Cloud/CryptoLibrary.h"

#include "Cloud/LibraryOpening.h"

#include <atomic>

namespace tamrel::crypto {

Library load(const char* name) {
    Library library;
    LibraryOpening opening(name, "libcrypto");
    opening.find("ERR_clear_error", library.ERR_clear_error);
    opening.find("EVP_Digest", library.EVP_Digest);
    opening.find("EVP_DigestSign", library.EVP_DigestSign);
    opening.find("EVP_DigestSignInit", library.EVP_DigestSignInit);
    opening.find("EVP_DigestVerify", library.EVP_DigestVerify);
    opening.find("EVP_DigestVerifyInit", library.EVP_DigestVerifyInit);
    opening.find("EVP_MD_CTX_free", library.EVP_MD_CTX_free);
    opening.find("EVP_MD_CTX_new", library.EVP_MD_CTX_new);
    opening.find("EVP_PKEY_CTX_set_rsa_padding", library.EVP_PKEY_CTX_set_rsa_padding);
    opening.find("EVP_PKEY_free", library.EVP_PKEY_free);
    opening.find("EVP_PKEY_is_a", library.EVP_PKEY_is_a);
    opening.find("EVP_PKEY_new_raw_public_key", library.EVP_PKEY_new_raw_public_key);
    opening.find("EVP_sha256", library.EVP_sha256);
    opening.find("OSSL_DECODER_CTX_free", library.OSSL_DECODER_CTX_free);
    opening.find("OSSL_DECODER_CTX_new_for_pkey", library.OSSL_DECODER_CTX_new_for_pkey);
    opening.find("OSSL_DECODER_from_data", library.OSSL_DECODER_from_data);
    return completed(opening, std::move(library));
}

namespace {
std::atomic<const Library*> replaced{nullptr};
}  // namespace

const Library& library() {
    if (const Library* replacement = replaced.load(std::memory_order_acquire)) return *replacement;
    // The first caller loads it; any others wait for that load.
    static const Library loaded = load(libraryName);
    return loaded;
}

const Library& required() {
    return requireLoaded(library(), "The cryptography library libcrypto could not be loaded.");
}

const Library* replaceLibrary(const Library* replacement) {
    return replaced.exchange(replacement, std::memory_order_acq_rel);
}

}  // namespace tamrel::crypto
