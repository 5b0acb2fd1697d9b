/*
 * Fills a table of libcrypto function pointers from a shared object opened at run time and hands
 * it to callers through `library` and `required`. Code elsewhere calls through the members of that
 * table, so a function that is to be used needs both a member in `Library` and a lookup in `load`.
 */
#include "Cloud/CryptoLibrary.h"

namespace tamrel::crypto {

// The names are strings, so the compiler cannot check that they match the members they fill.
// `completed` takes the table over and therefore comes after the last `find`.
Library load(const char* name) {
    Library library;
    LibraryOpening opening(name, libcryptoName);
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
    return opening.completed(std::move(library));
}

namespace {
using Opened = OpenedOnFirstUse<Library, libcryptoName, load>;
}  // namespace

const Library& library() { return Opened::library(); }

const Library& required() { return Opened::required(); }

const Library* replaceLibrary(const Library* replacement) { return Opened::replace(replacement); }

}  // namespace tamrel::crypto
