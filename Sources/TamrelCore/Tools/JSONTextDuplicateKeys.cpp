#include "Tools/JSONTextUtilityInternals.h"

#include <charconv>
#include <cstdint>
#include <unordered_set>
#include <utility>

namespace tamrel::jsontext {

namespace {

void appendUTF8(std::string& out, std::uint32_t scalar) {
    if (scalar < 0x80) {
        out += static_cast<char>(scalar);
    } else if (scalar < 0x800) {
        out += static_cast<char>(0xC0 | (scalar >> 6));
        out += static_cast<char>(0x80 | (scalar & 0x3F));
    } else if (scalar < 0x10000) {
        out += static_cast<char>(0xE0 | (scalar >> 12));
        out += static_cast<char>(0x80 | ((scalar >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (scalar & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (scalar >> 18));
        out += static_cast<char>(0x80 | ((scalar >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((scalar >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (scalar & 0x3F));
    }
}

std::uint32_t hexValue(std::string_view hex) {
    std::uint32_t value = 0;
    std::from_chars(hex.data(), hex.data() + hex.size(), value, 16);
    return value;
}

// The text a string stands for, given its contents as written between the
// quotes of text the reader accepted (so every escape is well formed and
// every high surrogate escape is followed by a low one).
std::string unescaped(std::string_view raw) {
    if (raw.find('\\') == std::string_view::npos) return std::string(raw);
    std::string text;
    text.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] != '\\' || i + 1 >= raw.size()) {
            text += raw[i];
            continue;
        }
        const char escape = raw[++i];
        switch (escape) {
            case 'b': text += '\b'; break;
            case 'f': text += '\f'; break;
            case 'n': text += '\n'; break;
            case 'r': text += '\r'; break;
            case 't': text += '\t'; break;
            case 'u': {
                std::uint32_t scalar = hexValue(raw.substr(i + 1, 4));
                i += 4;
                if (scalar >= 0xD800 && scalar <= 0xDBFF && i + 6 < raw.size() && raw[i + 1] == '\\' &&
                    raw[i + 2] == 'u') {
                    const std::uint32_t low = hexValue(raw.substr(i + 3, 4));
                    scalar = 0x10000 + ((scalar - 0xD800) << 10) + (low - 0xDC00);
                    i += 6;
                }
                appendUTF8(text, scalar);
                break;
            }
            default: text += escape;  // a quote, a backslash or a slash
        }
    }
    return text;
}

// Finds the members that repeat a key of their object, in one walk over text
// the reader accepted. A key is compared as the text it stands for, and shown
// as written with each backslash removed and the character after it kept.
// The walk keeps its open containers in a list and builds every path in one
// buffer, so neither the stack nor the memory grows with the depth times the
// length of the keys.
class JSONDuplicateKeyScanner {
public:
    explicit JSONDuplicateKeyScanner(std::string_view text) : text_(text) {}

    // The paths of repeated members in the order found; a path may repeat.
    std::vector<std::string> scan() {
        // The reader skips a byte-order mark in front of the value; so does
        // the walk, lest it take the mark and the value for one scalar.
        if (text_.starts_with("\xEF\xBB\xBF")) position_ = 3;
        while (true) {
            skipWhitespace();
            if (position_ >= text_.size()) break;
            const char c = text_[position_];
            if (c == '{' || c == '[') {
                beginValue();
                open_.push_back(Container{c == '{', path_.size(), 0, true, {}});
                ++position_;
            } else if (c == '}' || c == ']') {
                if (!open_.empty()) open_.pop_back();
                ++position_;
            } else if (c == ',') {
                if (!open_.empty() && open_.back().isObject) open_.back().expectingKey = true;
                ++position_;
            } else if (c == ':') {
                ++position_;
            } else if (c == '"') {
                if (!open_.empty() && open_.back().isObject && open_.back().expectingKey) {
                    readKey();
                } else {
                    beginValue();
                    scanString();
                }
            } else {
                // A number, true, false or null.
                beginValue();
                while (position_ < text_.size() && !endsScalar(text_[position_])) ++position_;
            }
        }
        return std::move(duplicates_);
    }

private:
    struct Container {
        bool isObject;
        std::size_t pathLength;  // the length of the container's own path
        std::size_t nextIndex = 0;
        bool expectingKey = true;
        std::unordered_set<std::string> keys;
    };

    void skipWhitespace() {
        while (position_ < text_.size() && isWhitespace(text_[position_])) ++position_;
    }

    // An element of an array begins: its path is the array's path and its
    // position. A member's path was set when its key was read.
    void beginValue() {
        if (open_.empty() || open_.back().isObject) return;
        Container& array = open_.back();
        path_.resize(array.pathLength);
        path_ += '[';
        path_ += std::to_string(array.nextIndex++);
        path_ += ']';
    }

    void readKey() {
        const std::string_view raw = scanString();
        Container& object = open_.back();
        object.expectingKey = false;
        path_.resize(object.pathLength);
        path_ += '.';
        for (std::size_t i = 0; i < raw.size(); ++i) {
            if (raw[i] == '\\' && i + 1 < raw.size()) ++i;
            path_ += raw[i];
        }
        if (!object.keys.insert(unescaped(raw)).second) duplicates_.push_back(path_);
    }

    // Steps over a string and returns its contents as written.
    std::string_view scanString() {
        const std::size_t begin = ++position_;
        while (true) {
            position_ = findQuoteOrBackslash(text_, position_);
            if (position_ == std::string_view::npos) {
                position_ = text_.size();
                return text_.substr(begin);
            }
            if (text_[position_] == '\\') {
                position_ += 2;
                continue;
            }
            return text_.substr(begin, position_++ - begin);
        }
    }

    std::string_view text_;
    std::size_t position_ = 0;
    std::string path_ = "$";
    std::vector<Container> open_;
    std::vector<std::string> duplicates_;
};

}  // namespace

std::vector<std::string> duplicateKeyPaths(std::string_view text) { return JSONDuplicateKeyScanner(text).scan(); }

}  // namespace tamrel::jsontext
