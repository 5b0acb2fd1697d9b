/*
 * Writes field names as path segments and takes paths apart again. segment() quotes what
 * isPlainIdentifier() refuses, and segments() undoes that quoting, so a name passed through both
 * comes back unchanged. segments() and isWellFormed() walk a path by the same quote rules, so a
 * change to those rules belongs in both. They part ways on empty unquoted names, which the first
 * skips and the second refuses.
 */
#include "Values/FieldPath.h"

namespace tamrel::fieldpath {

namespace {

constexpr bool isIdentifierStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
constexpr bool isIdentifierPart(char c) { return isIdentifierStart(c) || (c >= '0' && c <= '9'); }

}  // namespace

bool isPlainIdentifier(std::string_view name) {
    // Emptiness is tested first because front() needs a character. An empty name is thus not
    // plain, and segment() writes it as two back quotes.
    if (name.empty() || !isIdentifierStart(name.front())) return false;
    for (char c : name) {
        if (!isIdentifierPart(c)) return false;
    }
    return true;
}

std::string segment(std::string_view name) {
    if (isPlainIdentifier(name)) return std::string(name);
    std::string quoted;
    quoted.reserve(name.size() + 2);
    quoted += '`';
    for (char c : name) {
        if (c == '`' || c == '\\') quoted += '\\';
        quoted += c;
    }
    quoted += '`';
    return quoted;
}

std::optional<std::vector<std::string>> segments(std::string_view path) {
    std::vector<std::string> names;
    std::size_t at = 0;
    // The bound includes path.size(), so a path ending in a dot gets one more turn, which finds an
    // empty name and drops it. For "a." the turns start at 0 and 2, and the step to 3 ends the
    // loop.
    while (at <= path.size()) {
        if (at < path.size() && path[at] == '`') {
            // A quoted segment runs to the next unescaped quote.
            std::string name;
            ++at;
            for (;;) {
                if (at >= path.size()) return std::nullopt;
                const char c = path[at++];
                if (c == '`') break;
                if (c == '\\') {
                    if (at >= path.size() || (path[at] != '`' && path[at] != '\\')) return std::nullopt;
                    name += path[at++];
                } else {
                    name += c;
                }
            }
            // After the closing quote only a dot or the end may follow, so `a`b is refused.
            if (at < path.size() && path[at] != '.') return std::nullopt;
            names.push_back(std::move(name));
        } else {
            std::size_t end = path.find('.', at);
            if (end == std::string_view::npos) end = path.size();
            const std::string_view name = path.substr(at, end - at);
            if (name.find('`') != std::string_view::npos) return std::nullopt;
            if (!name.empty()) names.emplace_back(name);
            at = end;
        }
        ++at;  // past the dot, or past the end
    }
    if (names.empty()) return std::nullopt;
    return names;
}

bool isWellFormed(std::string_view path) {
    std::size_t at = 0;
    for (;;) {
        if (at < path.size() && path[at] == '`') {
            ++at;
            for (;;) {
                if (at >= path.size()) return false;
                const char c = path[at++];
                if (c == '`') break;
                if (c == '\\') {
                    if (at >= path.size() || (path[at] != '`' && path[at] != '\\')) return false;
                    ++at;
                }
            }
        } else {
            std::size_t end = path.find('.', at);
            if (end == std::string_view::npos) end = path.size();
            const std::string_view name = path.substr(at, end - at);
            if (name.empty() || name.find('`') != std::string_view::npos) return false;
            at = end;
        }
        // The end is accepted only straight after a name. In "a." the dot is stepped over, and the
        // next turn finds an empty name and returns false.
        if (at == path.size()) return true;
        if (path[at] != '.') return false;
        ++at;  // past the dot: another name must follow
    }
}

const std::string& malformedPathSentence() {
    static const std::string sentence =
        "Enter the field path as field names separated by single dots, such as address.city; put a name that "
        "holds a dot between backquotes, such as `first.last`.";
    return sentence;
}

}  // namespace tamrel::fieldpath
