#include "Values/SecureRandom.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace tamrel {

void fillSecureRandom(std::uint8_t* buffer, std::size_t count) {
    // The kernel's generator needs no library: identifiers and the names of
    // temporary files never depend on one that may be missing.
    while (count > 0) {
        const ssize_t got = ::getrandom(buffer, count, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            throw std::runtime_error(std::string("The system's secure random generator failed: ") +
                                     std::strerror(errno));
        }
        buffer += got;
        count -= static_cast<std::size_t>(got);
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
