// The update feed: the start-up rule, signature checks of a signed feed and
// its tampered copies, and version order.

#include "Cloud/UpdateFeed.h"
#include "UpdateFeedSigner.h"
#include "Values/Base64.h"
#include "Values/JSON.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using namespace tamrel;

namespace {

using tamrel::testing::UpdateFeedSigner;

std::string feed(const std::string& payload, const std::string& signature) {
    return UpdateFeedSigner::feed(payload, signature);
}

const std::string kRelease = R"({"releasePage":"https://example.com/tamrel/1.2.0","version":"1.2.0"})";

// Returns the kind of the error that reading throws. When the feed is accepted instead,
// ADD_FAILURE has already failed the test, so the malformed returned at the end only fills the
// return value and cannot let a caller that expects malformed pass.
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
    // Each refused row changes either the feed or the key of the first row and leaves the other
    // valid, so a wrong answer points to one rule. The scheme is matched exactly as written: HTTPS
    // in capitals is refused.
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
    const UpdateFeedSigner signer;
    const UpdateFeedSigner stranger;
    const std::string signature = signer.sign(kRelease);

    const auto release = UpdateFeed::read(feed(kRelease, signature), signer.publicKey());
    EXPECT_EQ(release, (UpdateRelease{"1.2.0", "https://example.com/tamrel/1.2.0"}));

    std::string tampered = kRelease;
    // The version number also stands in the release page, so the search includes the closing quote
    // and brace to hit the version member. Only five characters are replaced, which leaves valid
    // JSON: the refusal has to come from the signature, not from parsing.
    tampered.replace(tampered.find("1.2.0\"}"), 5, "9.9.9");
    EXPECT_EQ(failureOf(feed(tampered, signature), signer.publicKey()), UpdateFeedError::Case::badSignature);
    EXPECT_EQ(failureOf(feed(kRelease, signature), stranger.publicKey()), UpdateFeedError::Case::badSignature);
    EXPECT_EQ(failureOf(json::serialize({{"payload", base64::encode(kRelease)}}), signer.publicKey()),
              UpdateFeedError::Case::notSigned);
    EXPECT_EQ(failureOf("not json", signer.publicKey()), UpdateFeedError::Case::malformed);
    // This key is well-formed base64 but holds only five bytes, so it is refused as a key before
    // the good signature counts for anything.
    EXPECT_EQ(failureOf(feed(kRelease, signature), base64::encode(std::string("short"))),
              UpdateFeedError::Case::badPublicKey);

    // A verified release whose page is not https is not followed.
    const std::string insecure = R"({"releasePage":"http://example.com/tamrel","version":"1.2.0"})";
    // The signer signs this payload itself, so the signature holds and malformed can only come
    // from what the payload says. The same goes for the version below.
    EXPECT_EQ(failureOf(feed(insecure, signer.sign(insecure)), signer.publicKey()), UpdateFeedError::Case::malformed);
    const std::string signedVersion = R"({"releasePage":"https://example.com/tamrel","version":"-0.5"})";
    EXPECT_EQ(failureOf(feed(signedVersion, signer.sign(signedVersion)), signer.publicKey()),
              UpdateFeedError::Case::malformed);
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
    // Parts compare as numbers, so 1.10 is newer than 1.9, and missing parts count as zero, so
    // 1.0.0 equals 1.0. A candidate with a part that is not plain digits is not newer, even where
    // a lenient number parser would read +2 as 2.
    const std::vector<Case> cases = {
        {"1.1", "1.0", true},   {"1.0", "1.0", false},   {"1.0.0", "1.0", false}, {"1.10", "1.9", true},
        {"0.9", "1.0", false},  {"2", "1.9.9", true},    {"1.x", "1.0", false},   {"", "1.0", false},
        {"1..2", "1.0", false}, {"1.0.1", "1.0", true},  {"2.-0", "1.0", false}, {"+2", "1.0", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(UpdateFeed::isNewer(c.candidate, c.current), c.newer) << c.candidate << " vs " << c.current;
    }
}
