#pragma once

// What the files of the JSON text utilities share: JSON's character classes
// and the walks over text the reader accepted. For those files only.

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tamrel::jsontext {

inline bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The four whitespace characters of JSON.
inline bool isWhitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The next quote or backslash at or after `from`, or npos. A plain loop: the
// library's find_first_of searches the set once per character.
inline std::size_t findQuoteOrBackslash(std::string_view text, std::size_t from) {
    for (std::size_t i = from; i < text.size(); ++i) {
        if (text[i] == '"' || text[i] == '\\') return i;
    }
    return std::string_view::npos;
}

// The end of a number, true, false or null: whitespace or what may follow a value.
inline bool endsScalar(char c) { return isWhitespace(c) || c == ',' || c == ']' || c == '}'; }

// The paths of the members of accepted text that repeat a key of their
// object, in the order found; a path may repeat. A key is compared as the
// text it stands for, and shown as written with each backslash removed and
// the character after it kept.
std::vector<std::string> duplicateKeyPaths(std::string_view text);

// Accepted text re-laid out, pretty-printed or minified, strings and number
// lexemes as written. Throws DeveloperUtilityError unsupportedConversion with
// JSONTextUtility::outputLimitSentence() before writing a result longer than
// JSONTextUtility::maximumOutputBytes.
std::string layOut(std::string_view text, bool pretty);

// The comparison form of a value read by JSONTextReader: equal forms mean
// equal JSON.
std::string canonical(const nlohmann::json& value);

}  // namespace tamrel::jsontext
