#pragma once

// Reading and writing JSON for the whole core: the errors both share, and the
// writing. This header is light on purpose, since every record's header
// includes it: it names nlohmann::json only by declaration, and the reading
// classes only by name.
//
// Machine-written JSON (REST replies, pages of documents, the store files) is
// read with simdjson through `json::Document` and `json::Node`, declared in
// "Values/JSONReading.h", which the files that read JSON include.
// Every failure to read is a `DecodingError` with a kind, the coding path of
// the offending element and a message.
//
// JSON is written with nlohmann::json, whose default object type keeps keys
// sorted; a file that builds a value includes <nlohmann/json.hpp> itself.
// Always serialise through `json::serialize`: nlohmann would silently
// write NaN and the infinities as null, which `serialize` refuses.

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tamrel::json {

// One step of a coding path: a member name, or an element index.
struct CodingKey {
    std::string name;
    std::optional<std::size_t> index;

    static CodingKey member(std::string_view name) { return CodingKey{std::string(name), std::nullopt}; }
    static CodingKey element(std::size_t index) { return CodingKey{{}, index}; }
    std::string description() const;  // the name, or "Index N"
    friend bool operator==(const CodingKey&, const CodingKey&) = default;
};
using CodingPath = std::vector<CodingKey>;

// "fields.scores[2].integerValue"
std::string describe(const CodingPath& path);

enum class DecodingErrorKind { typeMismatch, keyNotFound, valueNotFound, dataCorrupted };

class DecodingError : public std::runtime_error {
public:
    DecodingError(DecodingErrorKind kind, CodingPath path, std::string message);

    DecodingErrorKind kind() const { return kind_; }
    const CodingPath& codingPath() const { return path_; }
    // The message alone, without the path (what() holds both).
    const std::string& message() const { return message_; }

private:
    DecodingErrorKind kind_;
    CodingPath path_;
    std::string message_;
};

// A value that has no JSON form (a non-finite number, text that is not UTF-8).
class EncodingError : public std::runtime_error {
public:
    explicit EncodingError(const std::string& message) : std::runtime_error(message) {}
};

// The reading classes ("Values/JSONReading.h"); record headers declare
// their `fromJSON(const json::Node&)` with these names alone.
class Node;
class Object;
class Array;
class Document;

// The spare bytes a std::string needs after its text for `Document::parseString`
// to parse it where it is (the parser's own padding; JSONReading.h checks
// that the two agree).
inline constexpr std::size_t parsingPadding = 64;

// --- Writing -------------------------------------------------------------

enum class Style { compact, pretty };

// Writes the value, keys sorted (nlohmann's default map). Fails with an
// EncodingError for a non-finite number or a string that is not UTF-8,
// instead of writing null. Pretty output indents by two spaces.
std::string serialize(const nlohmann::json& value, Style style = Style::compact);

// Throws EncodingError if `value` holds a non-finite number anywhere.
void requireFiniteNumbers(const nlohmann::json& value);

// The characters JSON text writes as \u escapes although JSON allows them
// as they are: the bidirectional controls (Values/VisibleText.h), which make
// the text read as something else, and the line and paragraph separators
// U+2028 and U+2029 and the noncharacters U+FDD0 and U+FDD1, which a text
// editor shows as line breaks (Qt's text document holds no U+2029, U+FDD0 or
// U+FDD1 at all: it makes a block break of each). Every escape reads back to
// the same character, so a value written so comes back unchanged from any
// editor that shows it.
bool writtenAsEscape(char32_t scalar);

// JSON text (valid UTF-8) with each such character written as its escape, as
// `serialize` writes them: for text nlohmann wrote directly.
std::string escapingSpecialCharacters(std::string text);

// Writes JSON text as it goes, byte for byte as `serialize` writes the same
// value in the same style, without building a tree first: for records whose
// text is large (a store file). The caller writes each object's members in
// ascending order of their names (std::string order, the order of
// nlohmann's map); a member out of order throws std::logic_error. Like
// `serialize`, it refuses a non-finite number and text that is not UTF-8
// with an EncodingError; the text written so far is then incomplete.
class Writer {
public:
    explicit Writer(Style style = Style::compact) : pretty_(style == Style::pretty) {}

    void beginObject();
    void endObject();
    void beginArray();
    void endArray();
    // The name of the member whose value is written next.
    void key(std::string_view name);

    void string(std::string_view text);
    void integer(std::int64_t value);
    void number(double value);
    void boolean(bool value);
    void null();

    const std::string& text() const { return text_; }
    std::string take() { return std::move(text_); }
    // Drops the text written so far (once it has been handed on, a piece of
    // a larger text); the next value continues where that text ended.
    void clearText() { text_.clear(); }

private:
    struct Level {
        bool isObject = false;
        std::size_t count = 0;
        std::string lastKey;  // of an object, to check the order
    };
    // Starts a value: separates it from the previous element of an array.
    void beginValue();
    void open(bool isObject, char bracket);
    void close(bool isObject, char bracket);
    void newLine(std::size_t depth);
    void quoted(std::string_view text);

    bool pretty_;
    bool afterKey_ = false;
    std::vector<Level> levels_;
    std::size_t depth_ = 0;  // open containers; levels_ keeps its entries to reuse their keys
    std::string text_;
};

}  // namespace tamrel::json
