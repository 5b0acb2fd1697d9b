#pragma once

// The string inspector of the developer utilities: a text's length counted
// four ways and its Base64, percent-encoded and scalar-by-scalar forms.

#include <cstdint>
#include <string>
#include <string_view>

namespace tamrel {

struct StringInspection {
    // User-perceived characters (extended grapheme clusters).
    std::int64_t characterCount = 0;
    std::int64_t unicodeScalarCount = 0;
    std::int64_t utf8ByteCount = 0;
    std::int64_t utf16UnitCount = 0;
    // Standard Base64 of the UTF-8 bytes, padded, without line breaks.
    std::string base64;
    // The text as a URL query may carry it: every byte of a character outside
    // A-Z a-z 0-9 - . _ ~ ! $ & ' ( ) * + , ; = : @ / ? as "%" and two
    // upper-case hex digits ("%" itself included).
    std::string percentEncoded;
    // Each scalar as "U+" and at least four upper-case hex digits, separated
    // by single spaces.
    std::string unicodeScalars;

    friend bool operator==(const StringInspection&, const StringInspection&) = default;
};

class StringEncodingInspector {
public:
    StringEncodingInspector() = delete;

    // Inspects the UTF-8 text. Bytes that are not UTF-8 are first replaced by
    // U+FFFD, one for each bad sequence, so every member describes the same
    // valid text. Never fails.
    static StringInspection inspect(std::string_view text);
};

}  // namespace tamrel
