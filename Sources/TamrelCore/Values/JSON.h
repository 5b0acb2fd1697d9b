#pragma once

// Reading and writing JSON for the whole core.
//
// Machine-written JSON (REST replies, pages of documents, the store files) is
// read with simdjson through `json::Document` and `json::Node`, which apply the
// record coding rules every record shares:
//   - an optional member that is absent or JSON null reads as absent;
//   - members a record does not name are ignored;
//   - an enumeration without payload is its raw string; one with a payload is
//     an object with exactly one member named after the case, an unlabelled
//     payload under "_0" (see `Object::singleCase`).
// Every failure is a `DecodingError` with a kind, the coding path of the
// offending element and a message.
//
// JSON is written with nlohmann::json, whose default object type keeps keys
// sorted. Always serialise through `json::serialize`: nlohmann would silently
// write NaN and the infinities as null, which `serialize` refuses.

#include "Values/Instant.h"
#include "Values/Uuid.h"

#include <nlohmann/json.hpp>
#include <simdjson.h>

#include <cstdint>
#include <memory>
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

// The coding path of an element, shared cheaply between nodes.
class Path {
public:
    Path() = default;
    Path appending(std::string_view member) const;
    Path appending(std::size_t index) const;
    CodingPath components() const;
    bool empty() const { return link_ == nullptr; }

private:
    struct Link;
    std::shared_ptr<const Link> link_;
};

// Where an element of a parsed document sits: a shared path followed by a few
// steps kept inline. Walking into members and elements only adds inline
// steps; they are moved into the shared path (which allocates) only when a
// deeper step needs room, or when a read fails and reports the path. Member
// names are views into the parsed document, valid as long as it lives, like
// every node.
class Location {
public:
    Location() = default;
    explicit Location(Path base) : base_(std::move(base)) {}

    // `name` must live as long as the document: a member name read from it.
    Location member(std::string_view name) const;
    Location element(std::size_t index) const;
    Path path() const;
    CodingPath components() const { return path().components(); }

private:
    struct Step {
        const char* name;         // nullptr for an element index
        std::size_t sizeOrIndex;  // the name's length, or the index
    };
    static constexpr std::size_t inlineSteps = 4;
    Location appending(Step step) const;

    Path base_;
    Step steps_[inlineSteps] = {};
    std::size_t count_ = 0;
};

enum class Type { object, array, string, integer, number, boolean, null };

class Object;
class Array;

// One element of a parsed document, with its coding path. A node is valid as
// long as the `Document` it came from lives. The path is kept as a
// `Location`, so reading members allocates nothing for paths.
class Node {
public:
    Node(simdjson::dom::element element, Location location) : element_(element), location_(std::move(location)) {}

    Type type() const;
    bool isNull() const { return element_.is_null(); }
    Path path() const { return location_.path(); }
    simdjson::dom::element raw() const { return element_; }

    // Typed reads; a value of another JSON type fails with typeMismatch.
    std::string_view stringView() const;
    std::string string() const { return std::string(stringView()); }
    bool boolean() const;
    double number() const;           // any JSON number
    std::int64_t integer() const;    // a JSON number that is an exact signed 64-bit integer
    Object object() const;
    Array array() const;

    // Text forms that records share; both fail with dataCorrupted.
    Instant instant() const;  // RFC 3339 text
    Uuid uuid() const;        // 36-character text, either case

    [[noreturn]] void fail(DecodingErrorKind kind, std::string message) const;
    [[noreturn]] void typeMismatch(std::string_view expected) const;

private:
    simdjson::dom::element element_;
    Location location_;
};

class Object {
public:
    Object(simdjson::dom::object object, Location location) : object_(object), location_(std::move(location)) {}

    // Absent or JSON null gives nothing.
    std::optional<Node> optional(std::string_view key) const;
    // Absent fails with keyNotFound, JSON null with valueNotFound.
    Node required(std::string_view key) const;
    // Present at all, null included.
    bool contains(std::string_view key) const;
    std::size_t size() const { return object_.size(); }
    Path path() const { return location_.path(); }

    // Shorthands for the common member types.
    std::string requiredString(std::string_view key) const { return required(key).string(); }
    std::optional<std::string> optionalString(std::string_view key) const;
    std::optional<bool> optionalBoolean(std::string_view key) const;
    std::optional<Instant> optionalInstant(std::string_view key) const;
    Instant requiredInstant(std::string_view key) const { return required(key).instant(); }
    Uuid requiredUuid(std::string_view key) const { return required(key).uuid(); }

    // The enumeration-with-payload form: of the members named in `cases`
    // exactly one must exist (others are ignored), else typeMismatch with
    // "Invalid number of keys found, expected one."; its value must be an
    // object. Returns the case name and the payload object.
    std::pair<std::string_view, Object> singleCase(std::initializer_list<std::string_view> cases) const;

    [[noreturn]] void fail(DecodingErrorKind kind, std::string message) const;

    class Iterator {
    public:
        Iterator(simdjson::dom::object::iterator it, const Location* location) : it_(it), location_(location) {}
        std::pair<std::string_view, Node> operator*() const;
        Iterator& operator++() {
            ++it_;
            return *this;
        }
        bool operator!=(const Iterator& other) const { return it_ != other.it_; }

    private:
        simdjson::dom::object::iterator it_;
        const Location* location_;
    };
    Iterator begin() const { return Iterator(object_.begin(), &location_); }
    Iterator end() const { return Iterator(object_.end(), &location_); }

private:
    // The first member named `key` (as a lookup by name finds it), with the
    // node of its value; nothing when there is none.
    std::optional<Node> find(std::string_view key) const;

    simdjson::dom::object object_;
    Location location_;
};

class Array {
public:
    Array(simdjson::dom::array array, Location location) : array_(array), location_(std::move(location)) {}

    std::size_t size() const { return array_.size(); }
    Path path() const { return location_.path(); }

    class Iterator {
    public:
        Iterator(simdjson::dom::array::iterator it, std::size_t index, const Location* location)
            : it_(it), index_(index), location_(location) {}
        Node operator*() const { return Node(*it_, location_->element(index_)); }
        Iterator& operator++() {
            ++it_;
            ++index_;
            return *this;
        }
        bool operator!=(const Iterator& other) const { return it_ != other.it_; }

    private:
        simdjson::dom::array::iterator it_;
        std::size_t index_;
        const Location* location_;
    };
    Iterator begin() const { return Iterator(array_.begin(), 0, &location_); }
    Iterator end() const { return Iterator(array_.end(), array_.size(), &location_); }

private:
    simdjson::dom::array array_;
    Location location_;
};

// The spare bytes a std::string needs after its text for `Document::parseString`
// to parse it where it is.
inline constexpr std::size_t parsingPadding = simdjson::SIMDJSON_PADDING;

// A parsed JSON text; owns the memory every node of it points into.
class Document {
public:
    // Fails with dataCorrupted "The given data was not valid JSON." (and the
    // parser's reason) for text that is not one JSON value.
    static Document parse(std::string_view text);
    // The same for a string's text. The parser reads a little past the end of
    // a text; when the string's capacity leaves `parsingPadding` bytes after
    // its text, it reads the string where it is, else it first copies the text
    // into its own padded buffer (as `parse` always does). A string that will
    // be parsed whole (a reply body, a store file) is best reserved with that
    // room.
    static Document parseString(const std::string& text);

    Document(Document&&) noexcept = default;
    Document& operator=(Document&&) noexcept;
    ~Document();

    Node root() const { return Node(root_, Location()); }

private:
    Document() = default;
    // `padded`: `parsingPadding` readable bytes follow the text.
    static Document parse(const char* text, std::size_t length, bool padded);
    std::unique_ptr<simdjson::dom::parser> parser_;
    simdjson::dom::element root_;
};

// Parses `text` and decodes its root with `decode(Node)`.
template <typename Decode>
auto decode(std::string_view text, Decode&& decodeRoot) {
    Document document = Document::parse(text);
    return decodeRoot(document.root());
}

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
