/*
 * Converts, checks, measures and cuts UTF-8 text with ICU. Counting clusters and cutting a prefix
 * both rest on graphemeBoundaries, which drives a break iterator kept per thread; the other
 * functions walk or convert the text without shared state. Lengths are narrowed to 32 bits along
 * the way, so a text must stay below 2 GiB.
 */
#include "Values/Unicode.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <memory>

namespace tamrel::unicode {
namespace {

std::unique_ptr<icu::BreakIterator>& graphemeIterator() {
    // An iterator holds its current text and position, so threads cannot share one. Creation is
    // tried once per thread; a failure leaves a null pointer, which graphemeBoundaries checks for.
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status)) it.reset();
        return it;
    }();
    return iterator;
}

}  // namespace

std::u16string toUTF16(std::string_view utf8) {
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<std::int32_t>(utf8.size())));
    return std::u16string(text.getBuffer(), static_cast<std::size_t>(text.length()));
}

// Unpaired surrogates come out as U+FFFD.
std::string toUTF8(std::u16string_view utf16) {
    icu::UnicodeString text(utf16.data(), static_cast<std::int32_t>(utf16.size()));
    std::string out;
    text.toUTF8String(out);
    return out;
}

bool isValidUTF8(std::string_view text) {
    std::int32_t i = 0;
    const auto length = static_cast<std::int32_t>(text.size());
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    while (i < length) {
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        if (c < 0) return false;
    }
    return true;
}

std::vector<std::size_t> graphemeBoundaries(std::string_view utf8) {
    std::vector<std::size_t> boundaries;
    if (utf8.empty()) {
        // A single 0 keeps the list non-empty, so the callers' size() - 1 gives 0 instead of
        // wrapping around.
        boundaries.push_back(0);
        return boundaries;
    }
    auto& iterator = graphemeIterator();
    UErrorCode status = U_ZERO_ERROR;
    // The UText reads the UTF-8 in place, so positions are byte offsets: "e" followed by U+0301
    // gives 0 and 3.
    UText* text = utext_openUTF8(nullptr, utf8.data(), static_cast<std::int64_t>(utf8.size()), &status);
    if (U_FAILURE(status) || !iterator) {
        // Without ICU's rules, fall back to one cluster per scalar.
        std::int32_t i = 0;
        const auto length = static_cast<std::int32_t>(utf8.size());
        while (i < length) {
            boundaries.push_back(static_cast<std::size_t>(i));
            U8_FWD_1(utf8.data(), i, length);
        }
        boundaries.push_back(utf8.size());
        if (text) utext_close(text);
        return boundaries;
    }
    iterator->setText(text, status);
    for (std::int32_t position = iterator->first(); position != icu::BreakIterator::DONE; position = iterator->next()) {
        boundaries.push_back(static_cast<std::size_t>(position));
    }
    // The iterator keeps its own shallow clone, which still points at the caller's bytes, so it
    // must be given new text before its next use.
    utext_close(text);
    return boundaries;
}

std::size_t graphemeCount(std::string_view utf8) { return graphemeBoundaries(utf8).size() - 1; }

std::string prefixGraphemes(std::string_view utf8, std::size_t maxClusters) {
    auto boundaries = graphemeBoundaries(utf8);
    if (boundaries.size() - 1 <= maxClusters) return std::string(utf8);
    // With "abc" and a maximum of 2, the boundaries are 0, 1, 2, 3 and the cut falls at byte 2,
    // leaving "ab".
    return std::string(utf8.substr(0, boundaries[maxClusters]));
}

std::size_t utf16Length(std::string_view utf8) {
    std::size_t units = 0;
    std::int32_t i = 0;
    const auto length = static_cast<std::int32_t>(utf8.size());
    while (i < length) {
        UChar32 c;
        U8_NEXT(utf8.data(), i, length, c);
        // U+1F600 takes a surrogate pair and counts 2. A malformed sequence makes c negative and
        // counts 1, the width of U+FFFD.
        units += (c > 0xFFFF) ? 2 : 1;
    }
    return units;
}

std::size_t scalarCount(std::string_view utf8) {
    std::size_t count = 0;
    std::int32_t i = 0;
    const auto length = static_cast<std::int32_t>(utf8.size());
    while (i < length) {
        // Combining marks count separately here: "e" with U+0301 is 2 scalars but 1 grapheme
        // cluster.
        U8_FWD_1(utf8.data(), i, length);
        ++count;
    }
    return count;
}

}  // namespace tamrel::unicode
