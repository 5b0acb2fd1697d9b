#pragma once

// libcrypto (OpenSSL 3), opened the first time the program signs, verifies
// or hashes a sign-in challenge instead of being linked into it: it is one of the largest shared objects the program would
// otherwise map and relocate on every start, before its first window shows,
// though a start without a sign-in or an update check never uses it.

#include "Cloud/LibraryOpening.h"

#include <openssl/decoder.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <string>

namespace tamrel::crypto {

// The entry points of libcrypto the program uses. Either every entry point
// is set, or none is and `failure` says why.
struct Library : LibraryState {
    decltype(&::ERR_clear_error) ERR_clear_error = nullptr;
    decltype(&::EVP_Digest) EVP_Digest = nullptr;
    decltype(&::EVP_DigestSign) EVP_DigestSign = nullptr;
    decltype(&::EVP_DigestSignInit) EVP_DigestSignInit = nullptr;
    decltype(&::EVP_DigestVerify) EVP_DigestVerify = nullptr;
    decltype(&::EVP_DigestVerifyInit) EVP_DigestVerifyInit = nullptr;
    decltype(&::EVP_MD_CTX_free) EVP_MD_CTX_free = nullptr;
    decltype(&::EVP_MD_CTX_new) EVP_MD_CTX_new = nullptr;
    decltype(&::EVP_PKEY_CTX_set_rsa_padding) EVP_PKEY_CTX_set_rsa_padding = nullptr;
    decltype(&::EVP_PKEY_free) EVP_PKEY_free = nullptr;
    decltype(&::EVP_PKEY_is_a) EVP_PKEY_is_a = nullptr;
    decltype(&::EVP_PKEY_new_raw_public_key) EVP_PKEY_new_raw_public_key = nullptr;
    decltype(&::EVP_sha256) EVP_sha256 = nullptr;
    decltype(&::OSSL_DECODER_CTX_free) OSSL_DECODER_CTX_free = nullptr;
    decltype(&::OSSL_DECODER_CTX_new_for_pkey) OSSL_DECODER_CTX_new_for_pkey = nullptr;
    decltype(&::OSSL_DECODER_from_data) OSSL_DECODER_from_data = nullptr;
};

// The shared object opened by `library()`: OpenSSL 3's ABI name.
inline constexpr const char* libraryName = libcryptoName.sharedObject;

// Opens the shared object `name` and finds every entry point in it. Each
// call opens the object again (the system counts the openings; it is never
// closed).
Library load(const char* name);

// libcrypto, loaded from `libraryName` by the first call in the process and
// kept for its lifetime (unless a test replaced it); safe to call from several
// threads at once.
const Library& library();

// `library()` for an operation that cannot go on without it: throws
// LibraryUnavailableError with the sentence of the missing library
// (`libcryptoName`, or that of a library it needs) when it could not be loaded.
const Library& required();

// Puts `replacement` in the place of the loaded library (none: the loaded
// one again); returns what was there. For `Replaced`.
const Library* replaceLibrary(const Library* replacement);

// For tests: the library as `library()` returns it while this lives, such as
// `Replaced missing(load("libtamrel-no-such-library.so.0"))`.
using Replaced = ReplacedLibrary<Library, replaceLibrary>;

}  // namespace tamrel::crypto
