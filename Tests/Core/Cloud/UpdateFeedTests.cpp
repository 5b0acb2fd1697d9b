// The update feed: the start-up rule, signature checks of a signed feed and
// its tampered copies, and version order.

#include "Cloud/UpdateFeed.h"
#include "Values/Base64.h"
#include "Values/JSON.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <memory>

using namespace tamrel;

namespace {

struct KeyPair {
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key{nullptr, EVP_PKEY_free};

    KeyPair() {
        std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(
            EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr), EVP_PKEY_CTX_free);
        EVP_PKEY* made = nullptr;
        if (EVP_PKEY_keygen_init(context.get()) != 1 || EVP_PKEY_keygen(context.get(), &made) != 1) {
            throw std::runtime_error("no Ed25519 key");
        }
        key.reset(made);
    }

    std::string publicKey() const {
        unsigned char raw[32];
        std::size_t size = sizeof raw;
        EVP_PKEY_get_raw_public_key(key.get(), raw, &size);
        return base64::encode(raw, size);
    }

    std::string sign(const std::string& payload) const {
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
        EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get());
        unsigned char signature[64];
        std::size_t size = sizeof signature;
        EVP_DigestSign(context.get(), signature, &size, reinterpret_cast<const unsigned char*>(payload.data()),
                       payload.size());
        return base64::encode(signature, size);
    }
};

std::string feed(const std::string& payload, const std::string& signature) {
    return json::serialize({{"payload", base64::encode(payload)}, {"signature", signature}});
}

const std::string kRelease = R"({"releasePage":"https://example.com/tamrel/1.2.0","version":"1.2.0"})";

UpdateFeedError::Case failureOf(const std::string& body, const std::string& key) {
    try {
        UpdateFeed::read(body, key);
    } catch (const UpdateFeedError& error) {
        return error.kind();
    }
    ADD_FAILURE() << "the feed was accepted";
    return UpdateFeedError::Case::malformed;
}

}  // namespace

TEST(UpdateFeedTest, StartUpRule) {
    struct Case {
        const char* label;
        std::optional<std::string> feed;
        std::optional<std::string> key;
        bool usable;
    };
    const std::vector<Case> cases = {
        {"https and a key", "https://updates.example.com/feed.json", "a2V5", true},
        {"plain http", "http://updates.example.com/feed.json", "a2V5", false},
        {"scheme in capitals", "HTTPS://updates.example.com/feed.json", "a2V5", false},
        {"empty key", "https://updates.example.com/feed.json", "", false},
        {"missing feed", std::nullopt, "a2V5", false},
        {"missing key", "https://updates.example.com/feed.json", std::nullopt, false},
        {"not a URL", "updates feed", "a2V5", false},
        {"no host", "https:///feed.json", "a2V5", false},
        {"a space inside", "https://updates.example.com/my feed.json", "a2V5", false},
    };
    for (const auto& c : cases) EXPECT_EQ(UpdateFeed::isUsable(c.feed, c.key), c.usable) << c.label;
}

TEST(UpdateFeedTest, ASignedFeedVerifiesAndATamperedOneIsRefused) {
    const KeyPair signer;
    const KeyPair stranger;
    const std::string signature = signer.sign(kRelease);

    const auto release = UpdateFeed::read(feed(kRelease, signature), signer.publicKey());
    EXPECT_EQ(release, (UpdateRelease{"1.2.0", "https://example.com/tamrel/1.2.0"}));

    std::string tampered = kRelease;
    tampered.replace(tampered.find("1.2.0\"}"), 5, "9.9.9");
    EXPECT_EQ(failureOf(feed(tampered, signature), signer.publicKey()), UpdateFeedError::Case::badSignature);
    EXPECT_EQ(failureOf(feed(kRelease, signature), stranger.publicKey()), UpdateFeedError::Case::badSignature);
    EXPECT_EQ(failureOf(json::serialize({{"payload", base64::encode(kRelease)}}), signer.publicKey()),
              UpdateFeedError::Case::notSigned);
    EXPECT_EQ(failureOf("not json", signer.publicKey()), UpdateFeedError::Case::malformed);
    EXPECT_EQ(failureOf(feed(kRelease, signature), base64::encode(std::string("short"))),
              UpdateFeedError::Case::badPublicKey);

    // A verified release whose page is not https is not followed.
    const std::string insecure = R"({"releasePage":"http://example.com/tamrel","version":"1.2.0"})";
    EXPECT_EQ(failureOf(feed(insecure, signer.sign(insecure)), signer.publicKey()), UpdateFeedError::Case::malformed);
    try {
        UpdateFeed::read(feed(tampered, signature), signer.publicKey());
    } catch (const UpdateFeedError& error) {
        EXPECT_STREQ(error.what(), "The update information failed its signature check, so Tamrel ignored it.");
    }
}

TEST(UpdateFeedTest, VersionOrder) {
    struct Case {
        const char* candidate;
        const char* current;
        bool newer;
    };
    const std::vector<Case> cases = {
        {"1.1", "1.0", true},   {"1.0", "1.0", false},   {"1.0.0", "1.0", false}, {"1.10", "1.9", true},
        {"0.9", "1.0", false},  {"2", "1.9.9", true},    {"1.x", "1.0", false},   {"", "1.0", false},
        {"1..2", "1.0", false}, {"1.0.1", "1.0", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(UpdateFeed::isNewer(c.candidate, c.current), c.newer) << c.candidate << " vs " << c.current;
    }
}
