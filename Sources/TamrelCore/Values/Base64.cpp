#include "Values/Base64.h"

#include <array>

namespace tamrel::base64 {
namespace {

constexpr char kStandard[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kURL[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

constexpr std::uint32_t kNotInAlphabet = 1u << 24;

constexpr std::array<std::int8_t, 256> makeTable(const char* alphabet) {
    std::array<std::int8_t, 256> table{};
    for (auto& entry : table) entry = -1;
    for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
    return table;
}

// The decoding tables: one per place in a group of four characters, each
// character's six bits already shifted to that place, and bit 24 set for a
// character outside the alphabet. A group is then four loads or'd together.
using GroupTables = std::array<std::array<std::uint32_t, 256>, 4>;

constexpr GroupTables makeGroupTables(const char* alphabet) {
    const auto table = makeTable(alphabet);
    GroupTables tables{};
    for (int place = 0; place < 4; ++place) {
        for (int c = 0; c < 256; ++c) {
            tables[place][c] = table[c] < 0 ? kNotInAlphabet
                                            : static_cast<std::uint32_t>(table[c]) << (6 * (3 - place));
        }
    }
    return tables;
}

constexpr GroupTables kStandardTables = makeGroupTables(kStandard);
constexpr GroupTables kURLTables = makeGroupTables(kURL);

std::string encodeWith(const std::uint8_t* data, std::size_t size, const char* alphabet, bool pad) {
    std::string out;
    out.reserve((size + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= size; i += 3) {
        std::uint32_t group = std::uint32_t(data[i]) << 16 | std::uint32_t(data[i + 1]) << 8 | data[i + 2];
        out.push_back(alphabet[group >> 18 & 63]);
        out.push_back(alphabet[group >> 12 & 63]);
        out.push_back(alphabet[group >> 6 & 63]);
        out.push_back(alphabet[group & 63]);
    }
    std::size_t rest = size - i;
    if (rest == 1) {
        std::uint32_t group = std::uint32_t(data[i]) << 16;
        out.push_back(alphabet[group >> 18 & 63]);
        out.push_back(alphabet[group >> 12 & 63]);
        if (pad) out.append("==");
    } else if (rest == 2) {
        std::uint32_t group = std::uint32_t(data[i]) << 16 | std::uint32_t(data[i + 1]) << 8;
        out.push_back(alphabet[group >> 18 & 63]);
        out.push_back(alphabet[group >> 12 & 63]);
        out.push_back(alphabet[group >> 6 & 63]);
        if (pad) out.push_back('=');
    }
    return out;
}

// Decodes groups of unpadded characters; `text` holds no padding.
std::optional<Bytes> decodeUnpadded(std::string_view text, const GroupTables& tables) {
    const std::size_t rest = text.size() % 4;
    if (rest == 1) return std::nullopt;
    // Sized once and filled by index: this runs for every bytes value of a
    // page of documents.
    Bytes out(text.size() / 4 * 3 + (rest == 0 ? 0 : rest - 1));
    const auto* const in = reinterpret_cast<const unsigned char*>(text.data());
    auto group = [&](std::size_t at, std::size_t count) {
        std::uint32_t bits = 0;
        for (std::size_t place = 0; place < count; ++place) bits |= tables[place][in[at + place]];
        return bits;
    };
    // Whether any character was outside the alphabet is checked once, at
    // the end.
    std::uint32_t seen = 0;
    std::size_t at = 0;
    std::size_t written = 0;
    for (; at + 4 <= text.size(); at += 4) {
        const std::uint32_t bits = group(at, 4);
        seen |= bits;
        out[written] = static_cast<std::uint8_t>(bits >> 16);
        out[written + 1] = static_cast<std::uint8_t>(bits >> 8);
        out[written + 2] = static_cast<std::uint8_t>(bits);
        written += 3;
    }
    if (rest >= 2) {
        // The last group's missing characters count as zero bits.
        const std::uint32_t bits = group(at, rest);
        seen |= bits;
        out[written] = static_cast<std::uint8_t>(bits >> 16);
        if (rest == 3) out[written + 1] = static_cast<std::uint8_t>(bits >> 8);
    }
    if ((seen & kNotInAlphabet) != 0) return std::nullopt;
    return out;
}

}  // namespace

std::string encode(const std::uint8_t* data, std::size_t size) { return encodeWith(data, size, kStandard, true); }

std::optional<Bytes> decode(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::size_t padding = 0;
    while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
    std::string_view body = text.substr(0, text.size() - padding);
    if (body.size() % 4 == 1) return std::nullopt;
    return decodeUnpadded(body, kStandardTables);
}

std::string encodeURL(const std::uint8_t* data, std::size_t size) { return encodeWith(data, size, kURL, false); }

std::optional<Bytes> decodeURL(std::string_view text) { return decodeUnpadded(text, kURLTables); }

}  // namespace tamrel::base64
