#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamrel::base64 {

using Bytes = std::vector<std::uint8_t>;

// Standard alphabet, padded with "=" to a multiple of four, no line breaks.
std::string encode(const std::uint8_t* data, std::size_t size);
inline std::string encode(const Bytes& bytes) { return encode(bytes.data(), bytes.size()); }
inline std::string encode(std::string_view bytes) {
    return encode(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

// Strict standard decoding: the length must be a multiple of four, padding
// only at the end (at most two "="), no whitespace or other characters.
// Returns nothing otherwise.
std::optional<Bytes> decode(std::string_view text);

// URL-safe alphabet ("-" and "_") without padding, as JWTs and PKCE use.
std::string encodeURL(const std::uint8_t* data, std::size_t size);
inline std::string encodeURL(const Bytes& bytes) { return encodeURL(bytes.data(), bytes.size()); }
inline std::string encodeURL(std::string_view bytes) {
    return encodeURL(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}
// URL-safe decoding without padding (padding is refused).
std::optional<Bytes> decodeURL(std::string_view text);

}  // namespace tamrel::base64
