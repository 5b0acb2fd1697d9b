#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tamrel {

// Fills the buffer from the kernel's cryptographically secure generator
// (getrandom); throws std::runtime_error if it fails (never returns weak
// bytes).
void fillSecureRandom(std::uint8_t* buffer, std::size_t count);
std::vector<std::uint8_t> secureRandomBytes(std::size_t count);

// A uniformly chosen string of `length` characters from `alphabet`, without
// modulo bias.
std::string secureRandomString(std::size_t length, std::string_view alphabet);

}  // namespace tamrel
