#include "Values/Base64.h"

#include <array>

namespace tamrel::base64 {
namespace {

constexpr char kStandard[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kURL[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

constexpr std::array<std::int8_t, 256> makeTable(const char* alphabet) {
    std::array<std::int8_t, 256> table{};
    for (auto& entry : table) entry = -1;
    for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
    return table;
}

constexpr auto kStandardTable = makeTable(kStandard);
constexpr auto kURLTable = makeTable(kURL);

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
std::optional<Bytes> decodeUnpadded(std::string_view text, const std::array<std::int8_t, 256>& table) {
    const std::size_t rest = text.size() % 4;
    if (rest == 1) return std::nullopt;
    // Sized once and filled by index: this runs for every bytes value of a
    // page of documents.
    Bytes out(text.size() / 4 * 3 + (rest == 0 ? 0 : rest - 1));
    auto value = [&](std::size_t i) { return table[static_cast<unsigned char>(text[i])]; };
    std::size_t in = 0;
    std::size_t at = 0;
    for (; in + 4 <= text.size(); in += 4) {
        const int a = value(in), b = value(in + 1), c = value(in + 2), d = value(in + 3);
        if ((a | b | c | d) < 0) return std::nullopt;
        const auto group = static_cast<std::uint32_t>(a << 18 | b << 12 | c << 6 | d);
        out[at++] = static_cast<std::uint8_t>(group >> 16);
        out[at++] = static_cast<std::uint8_t>(group >> 8);
        out[at++] = static_cast<std::uint8_t>(group);
    }
    if (rest == 2) {
        const int a = value(in), b = value(in + 1);
        if ((a | b) < 0) return std::nullopt;
        out[at] = static_cast<std::uint8_t>((a << 6 | b) >> 4);
    } else if (rest == 3) {
        const int a = value(in), b = value(in + 1), c = value(in + 2);
        if ((a | b | c) < 0) return std::nullopt;
        const auto group = static_cast<std::uint32_t>(a << 12 | b << 6 | c);
        out[at++] = static_cast<std::uint8_t>(group >> 10);
        out[at] = static_cast<std::uint8_t>(group >> 2);
    }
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
    return decodeUnpadded(body, kStandardTable);
}

std::string encodeURL(const std::uint8_t* data, std::size_t size) { return encodeWith(data, size, kURL, false); }

std::optional<Bytes> decodeURL(std::string_view text) { return decodeUnpadded(text, kURLTable); }

}  // namespace tamrel::base64
