#include "Cloud/SecureRandom.h"

#include "Cloud/CryptoLibrary.h"

#include <climits>
#include <stdexcept>

namespace tamrel {

void fillSecureRandom(std::uint8_t* buffer, std::size_t count) {
    const crypto::Library& ssl = crypto::library();
    if (count > 0 && !ssl.isLoaded()) throw std::runtime_error(ssl.failure);
    while (count > 0) {
        int chunk = count > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(count);
        if (ssl.RAND_bytes(buffer, chunk) != 1) throw std::runtime_error("The system's secure random generator failed.");
        buffer += chunk;
        count -= static_cast<std::size_t>(chunk);
    }
}

std::vector<std::uint8_t> secureRandomBytes(std::size_t count) {
    std::vector<std::uint8_t> bytes(count);
    if (count > 0) fillSecureRandom(bytes.data(), count);
    return bytes;
}

std::string secureRandomString(std::size_t length, std::string_view alphabet) {
    if (alphabet.empty() || alphabet.size() > 256) throw std::invalid_argument("alphabet must hold 1 to 256 characters");
    // Reject bytes past the largest multiple of the alphabet size so every
    // character is equally likely.
    const unsigned limit = 256u - (256u % static_cast<unsigned>(alphabet.size()));
    std::string result;
    result.reserve(length);
    std::uint8_t pool[64];
    while (result.size() < length) {
        fillSecureRandom(pool, sizeof pool);
        for (std::uint8_t b : pool) {
            if (b >= limit) continue;
            result.push_back(alphabet[b % alphabet.size()]);
            if (result.size() == length) break;
        }
    }
    return result;
}

}  // namespace tamrel
