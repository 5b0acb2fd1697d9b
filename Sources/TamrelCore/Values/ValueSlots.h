#pragma once

// The members of a Firestore REST Value object in their probing order, and
// the small readers that FirestoreValue::fromJSON reads them with.

#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>

namespace tamrel::valueslots {

// Probing order of the members of a Value object.
enum Slot { stringSlot, integerSlot, doubleSlot, booleanSlot, nullSlot, timestampSlot, geoPointSlot, referenceSlot,
            bytesSlot, arraySlot, mapSlot, slotCount };

inline constexpr std::string_view kSlotNames[] = {"stringValue",    "integerValue", "doubleValue", "booleanValue",
                                           "nullValue",      "timestampValue", "geoPointValue", "referenceValue",
                                           "bytesValue",     "arrayValue",   "mapValue"};

// A decimal integer with an optional sign and at least one digit, in range.
inline bool parseDecimalInteger(std::string_view text, std::int64_t& value) {
    if (text.empty()) return false;
    std::size_t start = 0;
    bool negative = false;
    if (text[0] == '+' || text[0] == '-') {
        negative = text[0] == '-';
        start = 1;
    }
    if (start == text.size()) return false;
    std::uint64_t magnitude = 0;
    const std::uint64_t limit = negative ? 9223372036854775808ULL : 9223372036854775807ULL;
    for (std::size_t i = start; i < text.size(); ++i) {
        char c = text[i];
        if (c < '0' || c > '9') return false;
        unsigned digit = static_cast<unsigned>(c - '0');
        if (magnitude > (limit - digit) / 10) return false;
        magnitude = magnitude * 10 + digit;
    }
    if (negative) {
        value = magnitude == 9223372036854775808ULL ? std::numeric_limits<std::int64_t>::min()
                                                    : -static_cast<std::int64_t>(magnitude);
    } else {
        value = static_cast<std::int64_t>(magnitude);
    }
    return true;
}

// Comparing with a literal of known length compiles to a few word compares.
template <std::size_t N>
inline bool equals(std::string_view key, const char (&literal)[N]) {
    return key.size() == N - 1 && std::memcmp(key.data(), literal, N - 1) == 0;
}

// The probing slot of a Value object's member, or -1 for other names.
inline int slotOf(std::string_view key) {
    switch (key.size()) {
    case 8: return equals(key, "mapValue") ? mapSlot : -1;
    case 9: return equals(key, "nullValue") ? nullSlot : -1;
    case 10:
        if (equals(key, "arrayValue")) return arraySlot;
        return equals(key, "bytesValue") ? bytesSlot : -1;
    case 11:
        if (equals(key, "stringValue")) return stringSlot;
        return equals(key, "doubleValue") ? doubleSlot : -1;
    case 12:
        if (equals(key, "integerValue")) return integerSlot;
        return equals(key, "booleanValue") ? booleanSlot : -1;
    case 13: return equals(key, "geoPointValue") ? geoPointSlot : -1;
    case 14:
        if (equals(key, "timestampValue")) return timestampSlot;
        return equals(key, "referenceValue") ? referenceSlot : -1;
    default: return -1;
    }
}

// The order of std::string_view (bytes as unsigned, then length), deciding
// most pairs of field names at their first byte without a call to memcmp.
inline bool keyLess(std::string_view a, std::string_view b) {
    if (!a.empty() && !b.empty() && a[0] != b[0]) {
        return static_cast<unsigned char>(a[0]) < static_cast<unsigned char>(b[0]);
    }
    return a < b;
}

}  // namespace tamrel::valueslots
