#include "Values/VisibleText.h"

#include <cstdint>
#include <cstdio>

namespace tamrel::unicode {

namespace {

// The scalar of the well-formed UTF-8 sequence at `i`, and its length; a
// length of 0 when there is none there.
struct Decoded {
    char32_t scalar = 0;
    std::size_t length = 0;
};

Decoded decodeAt(std::string_view text, std::size_t i) {
    const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
    const unsigned char lead = byte(i);
    const std::size_t available = text.size() - i;
    const auto continuation = [&](std::size_t offset) {
        return offset < available && (byte(i + offset) & 0xC0) == 0x80;
    };
    if (lead < 0x80) return {lead, 1};
    if (lead >= 0xC2 && lead <= 0xDF && continuation(1)) {
        return {static_cast<char32_t>(((lead & 0x1F) << 6) | (byte(i + 1) & 0x3F)), 2};
    }
    if (lead >= 0xE0 && lead <= 0xEF && continuation(1) && continuation(2)) {
        const char32_t scalar = ((lead & 0x0F) << 12) | ((byte(i + 1) & 0x3F) << 6) | (byte(i + 2) & 0x3F);
        if (scalar < 0x800 || (scalar >= 0xD800 && scalar <= 0xDFFF)) return {};
        return {scalar, 3};
    }
    if (lead >= 0xF0 && lead <= 0xF4 && continuation(1) && continuation(2) && continuation(3)) {
        const char32_t scalar =
            ((lead & 0x07) << 18) | ((byte(i + 1) & 0x3F) << 12) | ((byte(i + 2) & 0x3F) << 6) | (byte(i + 3) & 0x3F);
        if (scalar < 0x10000 || scalar > 0x10FFFF) return {};
        return {scalar, 4};
    }
    return {};
}

// Every character of the set is at least two bytes long, and its lead byte is
// one of these.
bool mayLeadInvisible(unsigned char lead) {
    return lead == 0xC2 || lead == 0xD8 || lead == 0xE1 || lead == 0xE2 || lead == 0xEF || lead == 0xF3;
}

}  // namespace

bool isInvisibleFormatCharacter(char32_t c) {
    return c == 0x00AD                         // soft hyphen
           || c == 0x061C                      // Arabic letter mark
           || c == 0x180E                      // Mongolian vowel separator
           || (c >= 0x200B && c <= 0x200F)     // zero-width space, non-joiner, joiner; LRM, RLM
           || (c >= 0x202A && c <= 0x202E)     // embeddings, PDF, overrides
           || (c >= 0x2060 && c <= 0x2064)     // word joiner, invisible operators
           || (c >= 0x2066 && c <= 0x206F)     // isolates, PDI, deprecated format characters
           || c == 0xFEFF                      // zero-width no-break space (byte-order mark)
           || (c >= 0xFFF9 && c <= 0xFFFB)     // interlinear annotation
           || c == 0xE0001                     // language tag
           || (c >= 0xE0020 && c <= 0xE007F);  // tag characters
}

bool hasInvisibleFormatCharacters(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!mayLeadInvisible(static_cast<unsigned char>(text[i]))) continue;
        const Decoded decoded = decodeAt(text, i);
        if (decoded.length > 0 && isInvisibleFormatCharacter(decoded.scalar)) return true;
    }
    return false;
}

std::string invisibleCharacterMarker(char32_t scalar) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%04X", static_cast<unsigned>(scalar));
    return "\u27E8U+" + std::string(digits) + "\u27E9";
}

std::string withVisibleFormatCharacters(std::string_view text) {
    if (!hasInvisibleFormatCharacters(text)) return std::string(text);
    std::string shown;
    shown.reserve(text.size() + 16);
    std::size_t i = 0;
    while (i < text.size()) {
        if (mayLeadInvisible(static_cast<unsigned char>(text[i]))) {
            const Decoded decoded = decodeAt(text, i);
            if (decoded.length > 0 && isInvisibleFormatCharacter(decoded.scalar)) {
                shown += invisibleCharacterMarker(decoded.scalar);
                i += decoded.length;
                continue;
            }
        }
        shown += text[i++];
    }
    return shown;
}

}  // namespace tamrel::unicode
