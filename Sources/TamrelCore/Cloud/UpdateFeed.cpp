#include "Cloud/UpdateFeed.h"

#include "Values/Base64.h"
#include "Values/JSON.h"
#include "Values/JSONReading.h"

#include "Cloud/CryptoLibrary.h"

#include <charconv>
#include <memory>

namespace tamrel {

namespace {

const char* sentence(UpdateFeedError::Case c) {
    switch (c) {
    case UpdateFeedError::Case::notSigned: return "The update information is not signed, so Tamrel ignored it.";
    case UpdateFeedError::Case::badSignature:
        return "The update information failed its signature check, so Tamrel ignored it.";
    case UpdateFeedError::Case::malformed: return "The update information could not be read.";
    case UpdateFeedError::Case::badPublicKey: return "This build's update signing key is not usable.";
    }
    return "The update information could not be read.";
}

// "https://host/..." with a host: the scheme is compared exactly.
bool isHTTPSAddress(std::string_view address) {
    constexpr std::string_view prefix = "https://";
    if (address.substr(0, prefix.size()) != prefix) return false;
    const std::string_view rest = address.substr(prefix.size());
    const std::size_t hostEnd = rest.find_first_of("/?#");
    const std::string_view host = rest.substr(0, hostEnd);
    if (host.empty()) return false;
    for (char c : address) {
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return false;
    }
    return true;
}

std::vector<std::uint8_t> requireBase64(std::string_view text, UpdateFeedError::Case failure) {
    auto bytes = base64::decode(text);
    if (!bytes) throw UpdateFeedError(failure);
    return *bytes;
}

std::optional<std::vector<long>> versionParts(std::string_view version) {
    std::vector<long> parts;
    while (true) {
        const std::size_t dot = version.find('.');
        const std::string_view part = version.substr(0, dot);
        long value = 0;
        const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
        // Digits only: from_chars would take a sign ("-0").
        if (part.empty() || part.front() < '0' || part.front() > '9' || error != std::errc() ||
            end != part.data() + part.size()) {
            return std::nullopt;
        }
        parts.push_back(value);
        if (dot == std::string_view::npos) return parts;
        version.remove_prefix(dot + 1);
    }
}

}  // namespace

UpdateFeedError::UpdateFeedError(Case c) : TamrelError(sentence(c)), case_(c) {}

bool UpdateFeed::isUsable(const std::optional<std::string>& feedAddress, const std::optional<std::string>& publicKey) {
    if (!feedAddress || !publicKey) return false;
    if (!isHTTPSAddress(*feedAddress)) return false;
    return !publicKey->empty();
}

UpdateRelease UpdateFeed::read(std::string_view feedBody, std::string_view publicKey) {
    const auto key = requireBase64(publicKey, UpdateFeedError::Case::badPublicKey);
    if (key.size() != 32) throw UpdateFeedError(UpdateFeedError::Case::badPublicKey);

    std::string payloadText;
    std::vector<std::uint8_t> signature;
    try {
        json::Document feed = json::Document::parse(feedBody);
        const json::Object object = feed.root().object();
        const auto payload = object.optional("payload");
        const auto signed_ = object.optional("signature");
        if (!payload || !signed_) throw UpdateFeedError(UpdateFeedError::Case::notSigned);
        const auto payloadBytes = requireBase64(payload->stringView(), UpdateFeedError::Case::malformed);
        payloadText.assign(payloadBytes.begin(), payloadBytes.end());
        signature = requireBase64(signed_->stringView(), UpdateFeedError::Case::badSignature);
    } catch (const UpdateFeedError&) {
        throw;
    } catch (const std::exception&) {
        throw UpdateFeedError(UpdateFeedError::Case::malformed);
    }

    const crypto::Library& ssl = crypto::required();
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
        ssl.EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()), ssl.EVP_PKEY_free);
    if (!pkey) throw UpdateFeedError(UpdateFeedError::Case::badPublicKey);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(ssl.EVP_MD_CTX_new(), ssl.EVP_MD_CTX_free);
    if (!context || ssl.EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) {
        throw UpdateFeedError(UpdateFeedError::Case::badPublicKey);
    }
    const int verified =
        ssl.EVP_DigestVerify(context.get(), signature.data(), signature.size(),
                         reinterpret_cast<const unsigned char*>(payloadText.data()), payloadText.size());
    if (verified != 1) throw UpdateFeedError(UpdateFeedError::Case::badSignature);

    try {
        json::Document release = json::Document::parse(payloadText);
        const json::Object object = release.root().object();
        UpdateRelease result{object.required("version").string(), object.required("releasePage").string()};
        if (!versionParts(result.version) || !isHTTPSAddress(result.releasePage)) {
            throw UpdateFeedError(UpdateFeedError::Case::malformed);
        }
        return result;
    } catch (const UpdateFeedError&) {
        throw;
    } catch (const std::exception&) {
        throw UpdateFeedError(UpdateFeedError::Case::malformed);
    }
}

bool UpdateFeed::isNewer(std::string_view candidate, std::string_view current) {
    const auto a = versionParts(candidate);
    const auto b = versionParts(current);
    if (!a || !b) return false;
    const std::size_t count = std::max(a->size(), b->size());
    for (std::size_t i = 0; i < count; ++i) {
        const long left = i < a->size() ? (*a)[i] : 0;
        const long right = i < b->size() ? (*b)[i] : 0;
        if (left != right) return left > right;
    }
    return false;
}

}  // namespace tamrel
