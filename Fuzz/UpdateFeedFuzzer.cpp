// The update feed as the update server sends it, and the release it
// announces once its signature verifies.
//
// Input: one byte of choices; the rest is the feed body (odd choice), or the
// release JSON that a feed signed with this target's key carries (even), so
// that the reading of the release is reached as often as the feed's.
//
// Properties: a feed is read or fails with UpdateFeedError only; a release
// read has a version of dotted numbers and an https release page; a feed
// signed with another key, or whose payload is changed, never reads; the
// version order is a strict order (never newer than itself, never both ways).

#include "FuzzSupport.h"

#include "Cloud/UpdateFeed.h"
#include "Values/Base64.h"

#include <openssl/evp.h>

#include <array>
#include <memory>
#include <string>

using namespace tamrel;

namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

// A fixed Ed25519 key made only for fuzzing, and a second one that signs
// nothing the target trusts.
Key fuzzKey(std::uint8_t fill) {
    std::array<unsigned char, 32> seed{};
    seed.fill(fill);
    Key key(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.data(), seed.size()), EVP_PKEY_free);
    if (!key) fuzz::fail("an Ed25519 key for the feed");
    return key;
}

std::string publicKeyOf(EVP_PKEY* key) {
    std::array<unsigned char, 32> raw{};
    std::size_t length = raw.size();
    if (EVP_PKEY_get_raw_public_key(key, raw.data(), &length) != 1) fuzz::fail("the feed key's public half");
    return base64::encode(raw.data(), length);
}

std::string signature(EVP_PKEY* key, const std::string& payload) {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    std::array<unsigned char, 64> signed_{};
    std::size_t length = signed_.size();
    if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key) != 1 ||
        EVP_DigestSign(context.get(), signed_.data(), &length, reinterpret_cast<const unsigned char*>(payload.data()),
                       payload.size()) != 1) {
        fuzz::fail("signing a feed");
    }
    return base64::encode(signed_.data(), length);
}

std::string feed(const std::string& payload, const std::string& signatureText) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(payload.data());
    return R"({"payload": ")" + base64::encode(bytes, payload.size()) + R"(", "signature": ")" + signatureText +
           R"("})";
}

bool isDottedNumbers(const std::string& version) {
    if (version.empty() || version.front() == '.' || version.back() == '.') return false;
    for (char c : version) {
        if (c != '.' && (c < '0' || c > '9')) return false;
    }
    return true;
}

// The release of the feed, or nothing when it fails as it may.
std::optional<UpdateRelease> read(const std::string& body, const std::string& key) {
    try {
        return UpdateFeed::read(body, key);
    } catch (const UpdateFeedError&) {
        return std::nullopt;
    } catch (const std::exception& error) {
        fuzz::fail("a feed fails only with UpdateFeedError", error.what());
    }
}

void checkOrder(const std::string& a, const std::string& b) {
    fuzz::require(!UpdateFeed::isNewer(a, a), "no version is newer than itself", a);
    fuzz::require(!(UpdateFeed::isNewer(a, b) && UpdateFeed::isNewer(b, a)), "the version order goes one way",
                  a + " " + b);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const Key trusted = fuzzKey(0x5A);
    static const Key other = fuzzKey(0xA5);
    static const std::string trustedKey = publicKeyOf(trusted.get());

    fuzz::Input input(data, size);
    const std::uint8_t choice = input.byte();
    const std::string text(input.rest());
    UpdateFeed::isUsable(text, trustedKey);

    if (choice % 2 == 1) {
        if (auto release = read(text, trustedKey)) {
            fuzz::require(isDottedNumbers(release->version), "a release's version is dotted numbers", release->version);
            fuzz::require(release->releasePage.starts_with("https://"), "a release page is https",
                          release->releasePage);
        }
        // The text as a key: any bytes, never a crash.
        read(feed("{}", signature(trusted.get(), "{}")), text);
        return 0;
    }

    const auto release = read(feed(text, signature(trusted.get(), text)), trustedKey);
    if (release) {
        fuzz::require(isDottedNumbers(release->version), "a release's version is dotted numbers", release->version);
        fuzz::require(release->releasePage.starts_with("https://"), "a release page is https", release->releasePage);
        checkOrder(release->version, "1.0");
        checkOrder(release->version, "1.0.0.1");
    }
    fuzz::require(!read(feed(text, signature(other.get(), text)), trustedKey),
                  "a feed signed with another key never reads", text);
    fuzz::require(!read(feed(text + " ", signature(trusted.get(), text)), trustedKey), "a changed payload never reads",
                  text);
    checkOrder(text, "2.0");
    return 0;
}
