#pragma once

// Unicode text measures that do not depend on the locale: UTF-8 and UTF-16
// conversion, user-perceived characters (grapheme clusters) and the lengths
// other systems count in, through ICU.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tamrel::unicode {

// UTF-8 <-> UTF-16. Invalid UTF-8 sequences become U+FFFD.
std::u16string toUTF16(std::string_view utf8);
std::string toUTF8(std::u16string_view utf16);
bool isValidUTF8(std::string_view text);

// User-perceived characters (extended grapheme clusters).
std::size_t graphemeCount(std::string_view utf8);
// Byte offsets where each grapheme cluster starts, plus the text's length.
std::vector<std::size_t> graphemeBoundaries(std::string_view utf8);
// The first `maxClusters` grapheme clusters of the text.
std::string prefixGraphemes(std::string_view utf8, std::size_t maxClusters);

std::size_t utf16Length(std::string_view utf8);
std::size_t scalarCount(std::string_view utf8);

}  // namespace tamrel::unicode
