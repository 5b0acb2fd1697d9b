/*
 * Compares the function pointers of a loaded crypto::Library with the functions of the same names
 * linked into the test program, and expects null pointers after a failed load. entryPoints() turns
 * a library into a list of names and address pairs, so one list serves the good load and both
 * failed ones.
 */
#include "Cloud/CryptoLibrary.h"

#include <gtest/gtest.h>

#include <vector>

using namespace tamrel;

namespace {

// Each entry point of a loaded library beside the function of that name this
// test program links (the same libcrypto, so the same address).
struct Entry {
    const char* name;
    const void* loaded;
    const void* linked;
};

// One Function parameter for both pointers makes the compiler reject a member whose signature
// differs from OpenSSL's declaration. The casts to const void* lose that knowledge.
template <typename Function>
Entry entry(const char* name, Function loaded, Function linked) {
    return {name, reinterpret_cast<const void*>(loaded), reinterpret_cast<const void*>(linked)};
}

// A function added to crypto::Library needs a line here too, or neither its address nor its reset
// to null is checked.
std::vector<Entry> entryPoints(const crypto::Library& library) {
    return {
        entry("ERR_clear_error", library.ERR_clear_error, &::ERR_clear_error),
        entry("EVP_Digest", library.EVP_Digest, &::EVP_Digest),
        entry("EVP_DigestSign", library.EVP_DigestSign, &::EVP_DigestSign),
        entry("EVP_DigestSignInit", library.EVP_DigestSignInit, &::EVP_DigestSignInit),
        entry("EVP_DigestVerify", library.EVP_DigestVerify, &::EVP_DigestVerify),
        entry("EVP_DigestVerifyInit", library.EVP_DigestVerifyInit, &::EVP_DigestVerifyInit),
        entry("EVP_MD_CTX_free", library.EVP_MD_CTX_free, &::EVP_MD_CTX_free),
        entry("EVP_MD_CTX_new", library.EVP_MD_CTX_new, &::EVP_MD_CTX_new),
        entry("EVP_PKEY_CTX_set_rsa_padding", library.EVP_PKEY_CTX_set_rsa_padding, &::EVP_PKEY_CTX_set_rsa_padding),
        entry("EVP_PKEY_free", library.EVP_PKEY_free, &::EVP_PKEY_free),
        entry("EVP_PKEY_is_a", library.EVP_PKEY_is_a, &::EVP_PKEY_is_a),
        entry("EVP_PKEY_new_raw_public_key", library.EVP_PKEY_new_raw_public_key, &::EVP_PKEY_new_raw_public_key),
        entry("EVP_sha256", library.EVP_sha256, &::EVP_sha256),
        entry("OSSL_DECODER_CTX_free", library.OSSL_DECODER_CTX_free, &::OSSL_DECODER_CTX_free),
        entry("OSSL_DECODER_CTX_new_for_pkey", library.OSSL_DECODER_CTX_new_for_pkey, &::OSSL_DECODER_CTX_new_for_pkey),
        entry("OSSL_DECODER_from_data", library.OSSL_DECODER_from_data, &::OSSL_DECODER_from_data),
    };
}

}  // namespace

TEST(CryptoLibraryTests, LoadsEveryEntryPointOrNone) {
    const crypto::Library& loaded = crypto::library();
    // ASSERT stops here with the loader's reason; otherwise the comparisons below would fail one
    // after another and bury it.
    ASSERT_TRUE(loaded.isLoaded()) << loaded.failure;
    for (const auto& point : entryPoints(loaded)) EXPECT_EQ(point.loaded, point.linked) << point.name;
    // Compares addresses, not contents: a second call has to give back the same object.
    EXPECT_EQ(&crypto::library(), &loaded);

    const crypto::Library missing = crypto::load("libtamrel-no-such-library.so.0");
    EXPECT_FALSE(missing.isLoaded());
    EXPECT_TRUE(missing.failure.starts_with("libcrypto could not be loaded")) << missing.failure;
    for (const auto& point : entryPoints(missing)) EXPECT_EQ(point.loaded, nullptr) << point.name;

    // A library that is not libcrypto: nothing is left half set up.
    const crypto::Library other = crypto::load("libz.so.1");
    EXPECT_FALSE(other.isLoaded());
    // zlib has none of these functions, yet the message names a single one, so this text depends
    // on the order of the lookups.
    EXPECT_EQ(other.failure, "libcrypto has no function ERR_clear_error.");
    for (const auto& point : entryPoints(other)) EXPECT_EQ(point.loaded, nullptr) << point.name;
}
