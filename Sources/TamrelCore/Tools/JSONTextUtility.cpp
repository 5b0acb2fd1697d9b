#include "Tools/JSONTextUtility.h"

#include "Values/ExtendedJSON.h"
#include "Values/JSON.h"
#include "Values/Unicode.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <new>
#include <optional>
#include <unordered_set>
#include <utility>

namespace tamrel {

namespace {

using Tree = nlohmann::json;

const std::string sizeLimitSentence = "Input exceeds the 25 MB local utility limit.";
const std::string duplicateKeysSentence = "Valid syntax, but duplicate keys would overwrite earlier values.";
const std::string validSentence = "Valid JSON. No duplicate object keys found.";

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The four whitespace characters of JSON.
bool isWhitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The next quote or backslash at or after `from`, or npos. A plain loop: the
// library's find_first_of searches the set once per character.
std::size_t findQuoteOrBackslash(std::string_view text, std::size_t from) {
    for (std::size_t i = from; i < text.size(); ++i) {
        if (text[i] == '"' || text[i] == '\\') return i;
    }
    return std::string_view::npos;
}

// The end of a number, true, false or null: whitespace or what may follow a value.
bool endsScalar(char c) { return isWhitespace(c) || c == ',' || c == ']' || c == '}'; }

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string result;
    for (const auto& part : parts) {
        if (!result.empty()) result += separator;
        result += part;
    }
    return result;
}

}  // namespace

// --- Errors --------------------------------------------------------------------

DeveloperUtilityError DeveloperUtilityError::invalidJSON(std::string message) {
    std::string sentence = "Invalid JSON: " + message;
    return DeveloperUtilityError(Case::invalidJSON, std::move(message), {}, sentence);
}

DeveloperUtilityError DeveloperUtilityError::duplicateKeys(std::vector<std::string> paths) {
    std::string sentence = "Duplicate object keys: " + joined(paths, ", ") + ".";
    return DeveloperUtilityError(Case::duplicateKeys, {}, std::move(paths), sentence);
}

DeveloperUtilityError DeveloperUtilityError::invalidJSONPath(std::string path) {
    std::string sentence = "Unsupported JSONPath: " + path + ". Use $.field, [index], or ['field'].";
    return DeveloperUtilityError(Case::invalidJSONPath, std::move(path), {}, sentence);
}

DeveloperUtilityError DeveloperUtilityError::unsupportedConversion(std::string message) {
    std::string sentence = message;
    return DeveloperUtilityError(Case::unsupportedConversion, std::move(message), {}, sentence);
}

DeveloperUtilityError DeveloperUtilityError::invalidUTF8() {
    return DeveloperUtilityError(Case::invalidUTF8, {}, {}, "Input is not valid UTF-8.");
}

DeveloperUtilityError DeveloperUtilityError::invalidTimestamp() {
    return DeveloperUtilityError(Case::invalidTimestamp, {}, {},
                                 "Enter an ISO 8601 date or Unix timestamp in seconds or milliseconds.");
}

// --- Reading -------------------------------------------------------------------

namespace {

// The magnitude of a JSON number lexeme when its exact value is a whole
// number below 2^64 (1.0, 2e3, 10E-1 and 9007199254740993.0 are; 1.5 and 1e20
// are not). Worked out on the digits, so no rounding through a double can make
// a fraction look whole or change the last digits of a large integer.
std::optional<std::uint64_t> wholeMagnitude(std::string_view lexeme) {
    if (!lexeme.empty() && lexeme.front() == '-') lexeme.remove_prefix(1);
    std::string digits;
    std::int64_t scale = 0;  // the value is digits × 10^scale
    std::size_t i = 0;
    for (; i < lexeme.size() && isDigit(lexeme[i]); ++i) digits += lexeme[i];
    if (i < lexeme.size() && lexeme[i] == '.') {
        for (++i; i < lexeme.size() && isDigit(lexeme[i]); ++i) {
            digits += lexeme[i];
            --scale;
        }
    }
    if (i < lexeme.size() && (lexeme[i] == 'e' || lexeme[i] == 'E')) {
        ++i;
        bool negativeExponent = false;
        if (i < lexeme.size() && (lexeme[i] == '+' || lexeme[i] == '-')) negativeExponent = lexeme[i++] == '-';
        std::int64_t exponent = 0;
        // Saturates far beyond any exponent that could still give a whole
        // number below 2^64 with up to 25 MiB of digits.
        for (; i < lexeme.size() && isDigit(lexeme[i]); ++i) {
            exponent = std::min<std::int64_t>(exponent * 10 + (lexeme[i] - '0'), 1'000'000'000);
        }
        scale += negativeExponent ? -exponent : exponent;
    }
    const std::size_t first = digits.find_first_not_of('0');
    if (first == std::string::npos) return 0;
    digits.erase(0, first);
    while (digits.back() == '0') {
        digits.pop_back();
        ++scale;
    }
    if (scale < 0 || static_cast<std::int64_t>(digits.size()) + scale > 20) return std::nullopt;
    digits.append(static_cast<std::size_t>(scale), '0');
    std::uint64_t magnitude = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return magnitude;
}

// The parser's events, counted for depth and, when a root is given, built
// into a tree by nlohmann's own DOM builder. Returning false stops the parser
// at once, so the text beyond the first container too deep is never read.
class BoundedEvents final : public nlohmann::json_sax<Tree> {
public:
    using RowLimits = JSONTextReader::RowLimits;
    using RowBreach = JSONTextReader::RowBreach;

    explicit BoundedEvents(Tree* root, const RowLimits* rowLimits = nullptr) : root_(root), rowLimits_(rowLimits) {
        if (root != nullptr) dom_.emplace(*root, false);
    }

    bool tooDeep() const { return tooDeep_; }
    RowBreach breach() const { return breach_; }

    bool null() override { return value() && (!dom_ || dom_->null()); }
    bool boolean(bool v) override { return value() && (!dom_ || dom_->boolean(v)); }
    bool number_integer(number_integer_t v) override { return value() && (!dom_ || dom_->number_integer(v)); }
    bool number_unsigned(number_unsigned_t v) override { return value() && (!dom_ || dom_->number_unsigned(v)); }
    bool number_float(number_float_t v, const string_t& lexeme) override {
        if (!value()) return false;
        if (!dom_) return true;
        // A whole number written with a fraction or exponent is read as the
        // integer it is, as the writer would write it.
        if (auto magnitude = wholeMagnitude(lexeme)) {
            if (lexeme.front() != '-') return dom_->number_unsigned(*magnitude);
            constexpr std::uint64_t lowest = std::uint64_t{1} << 63;
            if (*magnitude < lowest) return dom_->number_integer(-static_cast<std::int64_t>(*magnitude));
            if (*magnitude == lowest) return dom_->number_integer(std::numeric_limits<std::int64_t>::min());
        }
        return dom_->number_float(v, lexeme);
    }
    bool string(string_t& v) override { return value() && (!dom_ || dom_->string(v)); }
    bool binary(binary_t& v) override { return value() && (!dom_ || dom_->binary(v)); }

    bool start_object(std::size_t elements) override {
        return value(true) && open() && (!dom_ || dom_->start_object(elements));
    }
    bool start_array(std::size_t elements) override {
        if (depth_ == 0 && rowLimits_ != nullptr) {
            if (rowLimits_->arrayOfRows) {
                rootIsArray_ = true;
            } else {
                notRows();
            }
        }
        return value() && open() && (!dom_ || dom_->start_array(elements));
    }
    bool end_object() override {
        --depth_;
        return !dom_ || dom_->end_object();
    }
    bool end_array() override {
        --depth_;
        return !dom_ || dom_->end_array();
    }
    bool key(string_t& key) override {
        if (dom_ && !dom_->key(key)) return false;
        // The tree holds the new member already, so the row's size counts
        // distinct keys: a repeated key keeps its last value.
        if (rowLimits_ != nullptr && dom_ && depth_ == (rootIsArray_ ? 2U : 1U)) {
            const Tree& row = rootIsArray_ ? root_->back() : *root_;
            if (row.size() > rowLimits_->maximumColumns) return stop(RowBreach::tooManyColumns);
        }
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    // A value begins. Read as rows, an element of a root array is a row:
    // counted, and an object.
    bool value(bool isObject = false) {
        if (rowLimits_ == nullptr || !rootIsArray_ || depth_ != 1 || breach_ != RowBreach::none) return true;
        if (++rows_ > rowLimits_->maximumRows) return stop(RowBreach::tooManyRows);
        if (!isObject) notRows();
        return true;
    }

    // The limits stop reading at once.
    bool stop(RowBreach breach) {
        breach_ = breach;
        return false;
    }

    // The text is no rows. That is its failure unless the reader finds a
    // worse one (a syntax error, nesting too deep) further on, so reading goes
    // on to the end, without building anything.
    void notRows() {
        breach_ = RowBreach::notAnObject;
        dom_.reset();
        if (root_ != nullptr) *root_ = Tree();
    }

    bool open() {
        if (++depth_ > JSONTextReader::maximumDepth) {
            tooDeep_ = true;
            return false;
        }
        return true;
    }

    std::optional<nlohmann::detail::json_sax_dom_parser<Tree>> dom_;
    Tree* root_;
    const RowLimits* rowLimits_;
    std::size_t depth_ = 0;
    bool tooDeep_ = false;
    bool rootIsArray_ = false;
    std::size_t rows_ = 0;
    RowBreach breach_ = RowBreach::none;
};

// Reads the text into `root` (or only checks it, without one). Returns the
// breach of the row limits that stopped reading, if any.
JSONTextReader::RowBreach read(std::string_view text, Tree* root, const JSONTextReader::RowLimits* rowLimits = nullptr) {
    // The parser takes a NUL byte for the end of the text, so "2<NUL>x" would
    // read as 2. JSON never holds one: refuse it where it stands.
    if (const std::size_t nul = text.find('\0'); nul != std::string_view::npos) {
        const std::string_view before = text.substr(0, nul);
        const std::size_t lineStart = before.rfind('\n');
        const auto line = static_cast<int>(std::count(before.begin(), before.end(), '\n')) + 1;
        const auto column = static_cast<int>(nul - (lineStart == std::string_view::npos ? 0 : lineStart + 1)) + 1;
        throw ExtendedJSONValidationError(line, column, "The text holds a NUL character, which JSON does not allow.");
    }
    BoundedEvents events(root, rowLimits);
    if (Tree::sax_parse(text.begin(), text.end(), &events)) return events.breach();
    if (events.breach() == JSONTextReader::RowBreach::tooManyRows ||
        events.breach() == JSONTextReader::RowBreach::tooManyColumns) {
        return events.breach();
    }
    if (events.tooDeep()) throw DeveloperUtilityError::invalidJSON(JSONTextReader::nestingSentence());
    // A syntax error. The Extended JSON reader runs the same parser and words
    // its errors for people (line, column, a plain sentence, a hint on curly
    // quotes); with depth 0 it builds nothing.
    ExtendedJSON::parseTree(text, 0);
    throw ExtendedJSONValidationError(1, 1, "The text is not valid JSON.");
}

}  // namespace

const std::string& JSONTextReader::nestingSentence() {
    static const std::string sentence = "JSON nesting exceeds the " + std::to_string(maximumDepth) + "-level limit.";
    return sentence;
}

Tree JSONTextReader::parse(std::string_view text) {
    Tree root;
    read(text, &root);
    return root;
}

void JSONTextReader::check(std::string_view text) { read(text, nullptr); }

JSONTextReader::RowBreach JSONTextReader::parseRows(std::string_view text, const RowLimits& limits, Tree& rows) {
    rows = Tree();
    const RowBreach breach = read(text, &rows, &limits);
    if (breach != RowBreach::none) rows = Tree();
    return breach;
}

// --- Duplicate keys ------------------------------------------------------------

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

[[noreturn]] void failWith(const JSONValidationReport& report) {
    if (!report.duplicateKeyPaths.empty()) throw DeveloperUtilityError::duplicateKeys(report.duplicateKeyPaths);
    throw DeveloperUtilityError::invalidJSON(report.message);
}

// The value of a text that passed validation.
Tree jsonObject(std::string_view text) {
    JSONValidationReport report = JSONTextUtility::validate(text);
    if (!report.isValid) failWith(report);
    return JSONTextReader::parse(text);
}

// --- Layout --------------------------------------------------------------------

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
// their escapes; every other character outside strings is either layout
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
                out.append(text.substr(i, end - i));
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

// --- Comparison ----------------------------------------------------------------

// A string in quotes with its quotes and backslashes escaped, so that the text
// of one string can never read as the end of it and the start of another
// value.
void appendQuoted(std::string& out, const std::string& text) {
    out += '"';
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    out += '"';
}

// A double written as a plain decimal number from its shortest round-trip
// digits: 0.5, 0.000015, 100000000000000000000.
void appendPlainDecimal(std::string& out, double value) {
    if (value == 0) {
        out += '0';
        return;
    }
    char buffer[64];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    std::string_view text(buffer, error == std::errc() ? static_cast<std::size_t>(end - buffer) : 0);
    if (text.starts_with('-')) {
        out += '-';
        text.remove_prefix(1);
    }
    const std::size_t e = text.find('e');
    std::string digits;
    for (char c : text.substr(0, e)) {
        if (c != '.') digits += c;
    }
    std::string_view exponentText = text.substr(e + 1);
    if (exponentText.starts_with('+')) exponentText.remove_prefix(1);
    int exponent = 0;
    std::from_chars(exponentText.data(), exponentText.data() + exponentText.size(), exponent);
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    // The digits are d.ddd × 10^exponent: exponent + 1 of them stand before the point.
    const int before = exponent + 1;
    // Far from 1 the plain form would run to hundreds of digits (1e300), so
    // such numbers keep the exponent. No plain form holds an "e", and the
    // integers read as integers lie within the plain range, so every value
    // still has one form.
    if (before > 21 || before < -6) {
        out += digits.front();
        if (digits.size() > 1) {
            out += '.';
            out.append(digits, 1);
        }
        out += 'e';
        out += std::to_string(exponent);
        return;
    }
    if (before <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-before), '0');
        out += digits;
    } else if (static_cast<std::size_t>(before) >= digits.size()) {
        out += digits;
        out.append(static_cast<std::size_t>(before) - digits.size(), '0');
    } else {
        out.append(digits, 0, static_cast<std::size_t>(before));
        out += '.';
        out.append(digits, static_cast<std::size_t>(before));
    }
}

// Appends the comparison form of a value: equal forms mean equal JSON. The
// tree comes from the bounded reader, so the recursion is at most
// JSONTextReader::maximumDepth deep.
void appendCanonical(std::string& out, const Tree& value) {
    switch (value.type()) {
        case Tree::value_t::null: out += "null"; break;
        case Tree::value_t::boolean: out += value.get<bool>() ? "true" : "false"; break;
        case Tree::value_t::number_integer: out += std::to_string(value.get<std::int64_t>()); break;
        case Tree::value_t::number_unsigned: out += std::to_string(value.get<std::uint64_t>()); break;
        case Tree::value_t::number_float: appendPlainDecimal(out, value.get<double>()); break;
        case Tree::value_t::string:
            out += "s:";
            appendQuoted(out, value.get_ref<const std::string&>());
            break;
        case Tree::value_t::array: {
            out += '[';
            bool first = true;
            for (const auto& element : value) {
                if (!first) out += ',';
                first = false;
                appendCanonical(out, element);
            }
            out += ']';
            break;
        }
        case Tree::value_t::object: {
            // nlohmann keeps keys in byte order, which for UTF-8 is code-point order.
            out += '{';
            bool first = true;
            for (const auto& [key, member] : value.items()) {
                if (!first) out += ',';
                first = false;
                appendQuoted(out, key);
                out += ':';
                appendCanonical(out, member);
            }
            out += '}';
            break;
        }
        default: out += "unsupported";
    }
}

std::string canonical(const Tree& value) {
    std::string form;
    appendCanonical(form, value);
    return form;
}

// --- Paths ---------------------------------------------------------------------

struct JSONPathComponent {
    bool isIndex = false;
    std::string key;
    std::int64_t index = 0;
};

// An optional sign and one or more decimal digits; a value beyond 64 bits
// saturates, which no array can reach.
std::optional<std::int64_t> decimalIndex(std::string_view text) {
    std::string_view digits = text;
    const bool negative = digits.starts_with('-');
    if (digits.starts_with('+') || negative) digits.remove_prefix(1);
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), isDigit)) return std::nullopt;
    std::int64_t magnitude = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
    if (error != std::errc()) magnitude = std::numeric_limits<std::int64_t>::max();
    return negative ? -magnitude : magnitude;
}

std::vector<JSONPathComponent> parsePath(std::string_view path) {
    auto fail = [&]() -> DeveloperUtilityError { return DeveloperUtilityError::invalidJSONPath(std::string(path)); };
    if (!path.starts_with('$')) throw fail();
    std::vector<JSONPathComponent> components;
    std::size_t i = 1;
    while (i < path.size()) {
        if (path[i] == '.') {
            std::size_t end = path.find_first_of(".[", i + 1);
            if (end == std::string_view::npos) end = path.size();
            if (end == i + 1) throw fail();
            components.push_back({false, std::string(path.substr(i + 1, end - i - 1)), 0});
            i = end;
        } else if (path[i] == '[') {
            const std::size_t close = path.find(']', i + 1);
            if (close == std::string_view::npos) throw fail();
            const std::string_view inner = path.substr(i + 1, close - i - 1);
            if (auto index = decimalIndex(inner)) {
                components.push_back({true, {}, *index});
            } else if (inner.size() >= 2 && inner.front() == inner.back() &&
                       (inner.front() == '\'' || inner.front() == '"')) {
                components.push_back({false, std::string(inner.substr(1, inner.size() - 2)), 0});
            } else {
                throw fail();
            }
            i = close + 1;
        } else {
            throw fail();
        }
    }
    return components;
}

}  // namespace

// --- Writing -------------------------------------------------------------------

namespace {

// The length of a string as nlohmann writes it: quoted, with two-character
// escapes where JSON has them and \u00XX for the other control characters.
std::size_t quotedLength(std::string_view text) {
    std::size_t length = text.size() + 2;
    for (const char c : text) {
        switch (c) {
            case '"':
            case '\\':
            case '\b':
            case '\t':
            case '\n':
            case '\f':
            case '\r': length += 1; break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) length += 5;
        }
    }
    return length;
}

template <typename Number>
std::size_t decimalLength(Number number) {
    char buffer[32];
    return static_cast<std::size_t>(std::to_chars(buffer, buffer + sizeof buffer, number).ptr - buffer);
}

// Adds the length of the value's text at `depth` to `total`, stopping once
// the total passes `stopAbove`. Trees here come from the bounded reader or
// are rows of scalars, so the recursion is at most as deep as the reader's
// nesting limit.
void addWrittenLength(const Tree& value, bool pretty, std::size_t depth, std::size_t& total, std::size_t stopAbove) {
    if (total > stopAbove) return;
    switch (value.type()) {
        case Tree::value_t::null: total += 4; return;
        case Tree::value_t::boolean: total += value.get<bool>() ? 4 : 5; return;
        case Tree::value_t::number_integer: total += decimalLength(value.get<std::int64_t>()); return;
        case Tree::value_t::number_unsigned: total += decimalLength(value.get<std::uint64_t>()); return;
        case Tree::value_t::number_float: {
            char buffer[64];
            total += static_cast<std::size_t>(
                nlohmann::detail::to_chars(buffer, buffer + sizeof buffer, value.get<double>()) - buffer);
            return;
        }
        case Tree::value_t::string: total += quotedLength(value.get_ref<const std::string&>()); return;
        case Tree::value_t::array:
        case Tree::value_t::object: {
            if (value.empty()) {
                total += 2;
                return;
            }
            // The brackets, a comma between members, and when pretty a line
            // break and indentation before each member and the closing bracket.
            total += 2 + (value.size() - 1);
            if (pretty) total += value.size() * (1 + 2 * (depth + 1)) + 1 + 2 * depth;
            if (value.is_object()) {
                for (const auto& [key, member] : value.items()) {
                    total += quotedLength(key) + (pretty ? 2 : 1);
                    addWrittenLength(member, pretty, depth + 1, total, stopAbove);
                    if (total > stopAbove) return;
                }
            } else {
                for (const auto& element : value) {
                    addWrittenLength(element, pretty, depth + 1, total, stopAbove);
                    if (total > stopAbove) return;
                }
            }
            return;
        }
        default: total += value.dump().size();
    }
}

}  // namespace

const std::string& JSONTextUtility::outputLimitSentence() {
    static const std::string sentence = "The result would exceed the 64 MB output limit of the local utilities.";
    return sentence;
}

std::size_t JSONTextUtility::writtenLength(const Tree& value, bool prettyPrinted, std::size_t stopAbove) {
    std::size_t total = 0;
    addWrittenLength(value, prettyPrinted, 0, total, stopAbove);
    return total;
}

std::string JSONTextUtility::write(const Tree& value, bool prettyPrinted, std::size_t limit) {
    const std::size_t length = writtenLength(value, prettyPrinted, limit);
    if (length > limit) throw DeveloperUtilityError::unsupportedConversion(outputLimitSentence());
    // json::serialize's checks and text, written into a string of the
    // measured size instead of one that doubles as it grows.
    json::requireFiniteNumbers(value);
    std::string text;
    text.reserve(length);
    try {
        nlohmann::detail::serializer<Tree> writer(nlohmann::detail::output_adapter<char>(text), ' ',
                                                  nlohmann::json::error_handler_t::strict);
        writer.dump(value, prettyPrinted, false, prettyPrinted ? 2 : 0);
    } catch (const nlohmann::json::type_error&) {
        throw json::EncodingError("Unable to encode text that is not valid UTF-8 as JSON.");
    }
    return text;
}

// --- Operations ----------------------------------------------------------------

namespace {

// Runs an operation whose memory the input bounds only loosely (a tree of
// millions of small values): should the memory still run out, the utility
// fails with a sentence, and everything it held is released on the way out.
template <typename Operation>
auto withinMemory(Operation operation) {
    try {
        return operation();
    } catch (const std::bad_alloc&) {
        throw DeveloperUtilityError::unsupportedConversion(JSONTextUtility::outOfMemorySentence());
    }
}

}  // namespace

const std::string& JSONTextUtility::outOfMemorySentence() {
    static const std::string sentence = "There is not enough memory to work on this input.";
    return sentence;
}

JSONValidationReport JSONTextUtility::validate(std::string_view text) {
    if (!unicode::isValidUTF8(text)) return {false, {}, DeveloperUtilityError::invalidUTF8().what()};
    if (text.size() > maximumInputBytes) return {false, {}, sizeLimitSentence};
    try {
        JSONTextReader::check(text);
        std::vector<std::string> paths = JSONDuplicateKeyScanner(text).scan();
        if (paths.empty()) return {true, {}, validSentence};
        std::sort(paths.begin(), paths.end());
        paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
        return {false, std::move(paths), duplicateKeysSentence};
    } catch (const ExtendedJSONValidationError& error) {
        return {false, {}, error.what()};
    } catch (const DeveloperUtilityError& error) {
        return {false, {}, error.text()};
    } catch (const std::bad_alloc&) {
        return {false, {}, outOfMemorySentence()};
    }
}

std::string JSONTextUtility::format(std::string_view text, bool prettyPrinted) {
    JSONValidationReport report = validate(text);
    if (!report.isValid) failWith(report);
    // The reader skips a byte-order mark in front of the value; the layout
    // walk would take the mark and the value for one run of text and lose
    // the string's spaces. The formatted text needs no mark.
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    return withinMemory([&] { return layOut(text, prettyPrinted); });
}

bool JSONTextUtility::semanticallyEqual(std::string_view first, std::string_view second) {
    return withinMemory([&] {
        // One tree at a time: the first is reduced to its comparison form
        // before the second is read.
        const std::string a = canonical(jsonObject(first));
        return a == canonical(jsonObject(second));
    });
}

std::string JSONTextUtility::extract(std::string_view text, std::string_view path, bool prettyPrinted) {
    return withinMemory([&] {
        const Tree root = jsonObject(text);
        const std::vector<JSONPathComponent> components = parsePath(path);
        const Tree* current = &root;
        for (const auto& component : components) {
            if (component.isIndex) {
                if (!current->is_array() || component.index < 0 ||
                    static_cast<std::uint64_t>(component.index) >= current->size()) {
                    throw DeveloperUtilityError::invalidJSONPath(std::string(path));
                }
                current = &(*current)[static_cast<std::size_t>(component.index)];
            } else {
                if (!current->is_object()) throw DeveloperUtilityError::invalidJSONPath(std::string(path));
                auto member = current->find(component.key);
                if (member == current->end()) throw DeveloperUtilityError::invalidJSONPath(std::string(path));
                current = &*member;
            }
        }
        return write(*current, prettyPrinted);
    });
}

}  // namespace tamrel
