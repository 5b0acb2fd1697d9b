/*
 * Computes the lengths and encoded forms of a text for display. inspect first makes sure the text
 * is valid UTF-8, then derives every result from that same text. The order matters because
 * scalarList decodes without checking for errors.
 */
#include "Tools/StringEncoding.h"

#include "Values/Base64.h"
#include "Values/PercentEncoding.h"
#include "Values/Unicode.h"

#include <unicode/utf8.h>

#include <cstdio>

namespace tamrel {
namespace {

// Besides letters and digits, the characters RFC 3986 allows unescaped in a
// URL query.
constexpr std::string_view queryCharacters = "-._~!$&'()*+,;=:@/?";

// Valid UTF-8 only.
std::string scalarList(std::string_view utf8) {
    std::string out;
    std::int32_t i = 0;
    const auto length = static_cast<std::int32_t>(utf8.size());
    while (i < length) {
        UChar32 scalar;
        U8_NEXT(utf8.data(), i, length, scalar);
        // The width of 4 is a minimum: "A" gives U+0041, an emoji U+1F600. The longest result,
        // U+10FFFF, has 8 characters and fits the buffer.
        char buffer[16];
        int written = std::snprintf(buffer, sizeof buffer, "U+%04X", static_cast<unsigned>(scalar));
        if (!out.empty()) out += ' ';
        out.append(buffer, static_cast<std::size_t>(written));
    }
    return out;
}

}  // namespace

StringInspection StringEncodingInspector::inspect(std::string_view text) {
    // Declared outside the if because text may become a view of it and is read until the end of
    // the function.
    std::string repaired;
    if (!unicode::isValidUTF8(text)) {
        repaired = unicode::toUTF8(unicode::toUTF16(text));
        text = repaired;
    }
    // The counts can all differ from the byte length: U+1F600 alone is 1 character, 1 scalar, 4
    // UTF-8 bytes and 2 UTF-16 units.
    StringInspection inspection;
    inspection.characterCount = static_cast<std::int64_t>(unicode::graphemeCount(text));
    inspection.unicodeScalarCount = static_cast<std::int64_t>(unicode::scalarCount(text));
    inspection.utf8ByteCount = static_cast<std::int64_t>(text.size());
    inspection.utf16UnitCount = static_cast<std::int64_t>(unicode::utf16Length(text));
    inspection.base64 = base64::encode(text);
    // Every text has a UTF-8 form here, so the encoding cannot fail.
    inspection.percentEncoded = percentEncoded(text, queryCharacters);
    inspection.unicodeScalars = scalarList(text);
    return inspection;
}

}  // namespace tamrel
