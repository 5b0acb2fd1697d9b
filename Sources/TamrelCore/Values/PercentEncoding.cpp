/*
 * Escapes text byte by byte, so a two-byte UTF-8 character outside keep yields two escapes.
 */
#include "Values/PercentEncoding.h"

namespace tamrel {

std::string percentEncoded(std::string_view text, std::string_view keep) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        // A zero byte is escaped even when keep holds one.
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                     (c != 0 && keep.find(static_cast<char>(c)) != std::string_view::npos);
        if (plain) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            // A space, 0x20, splits into 2 and 0, giving %20.
            out += hex[c >> 4];
            out += hex[c & 0x0F];
        }
    }
    return out;
}

}  // namespace tamrel
