#include "Tools/JSONTextUtility.h"

#include "Tools/JSONTextUtilityInternals.h"
#include "Values/JSON.h"

#include <algorithm>
#include <optional>

namespace tamrel::jsontext {

namespace {

// The first character after `position` that is not whitespace.
std::optional<char> nextSignificantCharacter(std::string_view text, std::size_t position) {
    for (std::size_t i = position + 1; i < text.size(); ++i) {
        if (!isWhitespace(text[i])) return text[i];
    }
    return std::nullopt;
}

// Where laid-out text goes: counted only, or also written into a string.
// Counting stops the layout with the output-limit error as soon as the count
// passes the limit, so an oversized result is refused before any of it is
// written.
class LayoutSink {
public:
    explicit LayoutSink(std::string* out) : out_(out) {}

    void append(std::string_view text) {
        if (text.empty()) return;
        grow(text.size());
        if (out_ != nullptr) out_->append(text);
        last_ = text.back();
    }
    void append(char c) {
        grow(1);
        if (out_ != nullptr) *out_ += c;
        last_ = c;
    }
    void lineBreak(std::size_t level) {
        grow(1 + 2 * level);
        if (out_ != nullptr) {
            *out_ += '\n';
            out_->append(2 * level, ' ');
        }
        last_ = level > 0 ? ' ' : '\n';
    }
    std::size_t size() const { return size_; }
    // The last character written, or 0 before the first.
    char last() const { return last_; }

private:
    void grow(std::size_t bytes) {
        size_ += bytes;
        if (size_ > JSONTextUtility::maximumOutputBytes) {
            throw DeveloperUtilityError::unsupportedConversion(JSONTextUtility::outputLimitSentence());
        }
    }

    std::string* out_;
    std::size_t size_ = 0;
    char last_ = 0;
};

// Re-lays out valid JSON text token by token. Strings are copied whole, with
// their escapes (json::writtenAsEscape's characters written as escapes too);
// every other character outside strings is either layout
// (whitespace, dropped) or copied, so numbers keep their lexemes.
void layOutInto(std::string_view text, bool pretty, LayoutSink& out) {
    std::size_t depth = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        switch (c) {
            case '"': {
                std::size_t end = i + 1;
                while (true) {
                    end = findQuoteOrBackslash(text, end);
                    if (end == std::string_view::npos) {
                        end = text.size();
                        break;
                    }
                    if (text[end] == '\\') {
                        end += 2;
                        continue;
                    }
                    ++end;
                    break;
                }
                end = std::min(end, text.size());
                const std::string_view literal = text.substr(i, end - i);
                // As every JSON text the program writes: the characters that
                // would read as something else, or as a line break, become
                // escapes of themselves.
                if (literal.find_first_of("\xE2\xEF") == std::string_view::npos) {
                    out.append(literal);
                } else {
                    out.append(json::escapingSpecialCharacters(std::string(literal)));
                }
                i = end;
                continue;
            }
            case '{':
            case '[': {
                out.append(c);
                ++depth;
                if (pretty) {
                    auto next = nextSignificantCharacter(text, i);
                    if (next && *next != '}' && *next != ']') out.lineBreak(depth);
                }
                break;
            }
            case '}':
            case ']': {
                const std::size_t newDepth = depth > 0 ? depth - 1 : 0;
                if (pretty && out.size() > 0 && out.last() != '[' && out.last() != '{') out.lineBreak(newDepth);
                out.append(c);
                depth = newDepth;
                break;
            }
            case ',':
                out.append(',');
                if (pretty) out.lineBreak(depth);
                break;
            case ':': out.append(pretty ? ": " : ":"); break;
            case ' ':
            case '\t':
            case '\n':
            case '\r': break;
            default: {
                // A number, true, false or null: copied whole.
                std::size_t end = i + 1;
                while (end < text.size() && !endsScalar(text[end]) && text[end] != ':') ++end;
                out.append(text.substr(i, end - i));
                i = end;
                continue;
            }
        }
        ++i;
    }
}

}  // namespace

// The laid-out text: measured first, so that a result beyond the output limit
// fails before it is written and one within it is written into a string of
// the right size.
std::string layOut(std::string_view text, bool pretty) {
    LayoutSink counter(nullptr);
    layOutInto(text, pretty, counter);
    std::string out;
    out.reserve(counter.size());
    LayoutSink writer(&out);
    layOutInto(text, pretty, writer);
    return out;
}

}  // namespace tamrel::jsontext
