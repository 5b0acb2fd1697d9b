#pragma once
// Tamrel's update feed: whether this build may check for updates at all, and
// the reading of a signed feed. The feed is a JSON object
//   {"payload": "<base64 of the release JSON>", "signature": "<base64 Ed25519 signature of those bytes>"}
// whose release JSON is {"version": "1.2.0", "releasePage": "https://..."}.
// Only a payload whose signature verifies with the build's public key (32 raw
// bytes, base64) is read. Nothing is ever downloaded or run beyond the feed.

#include "Values/Errors.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamrel {

class UpdateFeedError : public TamrelError {
public:
    enum class Case { notSigned, badSignature, malformed, badPublicKey };
    explicit UpdateFeedError(Case c);
    Case kind() const { return case_; }

private:
    Case case_;
};

struct UpdateRelease {
    std::string version;
    std::string releasePage;  // https only
    friend bool operator==(const UpdateRelease&, const UpdateRelease&) = default;
};

struct UpdateFeed {
    // The start-up rule: a feed address and a key, both strings, the address a
    // URL whose scheme is exactly "https", the key not empty.
    static bool isUsable(const std::optional<std::string>& feedAddress, const std::optional<std::string>& publicKey);

    // The release the feed announces, once its signature verifies with
    // `publicKey`. Throws UpdateFeedError.
    static UpdateRelease read(std::string_view feedBody, std::string_view publicKey);

    // Whether `candidate` is a later dotted version than `current`
    // ("1.10" > "1.9"; missing parts count as 0). Non-numeric parts make it
    // not newer.
    static bool isNewer(std::string_view candidate, std::string_view current);
};

}  // namespace tamrel
