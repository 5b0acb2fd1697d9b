#pragma once

// Letter case of machine texts: protocol names, error codes and server
// messages that the system matches against fixed words. Only A-Z and a-z
// fold, whatever the user's locale (under Turkish rules "I" would lower to a
// dotless i and "CLIENT_SECRET" would stop matching). Texts the user reads
// fold with presentation::lowercased instead.

#include <algorithm>
#include <string>
#include <string_view>

namespace tamrel::ascii {

constexpr char lowercased(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

inline std::string lowercased(std::string_view text) {
    std::string result(text);
    for (char& c : result) c = lowercased(c);
    return result;
}

constexpr bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lowercased(x) == lowercased(y); });
}

// Whether `text` contains `part`, A-Z and a-z matching either case.
constexpr bool containsIgnoringCase(std::string_view text, std::string_view part) {
    if (part.size() > text.size()) return false;
    for (std::size_t start = 0; start + part.size() <= text.size(); ++start) {
        if (equalsIgnoringCase(text.substr(start, part.size()), part)) return true;
    }
    return false;
}

}  // namespace tamrel::ascii
