#include "Values/JSON.h"

#include "Values/JSONReading.h"
#include "Values/VisibleText.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <mutex>

namespace tamrel::json {

std::string CodingKey::description() const {
    if (index) return "Index " + std::to_string(*index);
    return name;
}

std::string describe(const CodingPath& path) {
    std::string text;
    for (const auto& key : path) {
        if (key.index) {
            text += "[" + std::to_string(*key.index) + "]";
        } else {
            if (!text.empty()) text += ".";
            text += key.name;
        }
    }
    return text;
}

namespace {

std::string composeWhat(const CodingPath& path, const std::string& message) {
    if (path.empty()) return message;
    return message + " (at " + describe(path) + ")";
}

const char* typeWord(simdjson::dom::element_type type) {
    switch (type) {
    case simdjson::dom::element_type::ARRAY: return "an array";
    case simdjson::dom::element_type::OBJECT: return "an object";
    case simdjson::dom::element_type::INT64:
    case simdjson::dom::element_type::UINT64:
    case simdjson::dom::element_type::DOUBLE: return "a number";
    case simdjson::dom::element_type::STRING: return "a string";
    case simdjson::dom::element_type::BOOL: return "a boolean";
    case simdjson::dom::element_type::NULL_VALUE: return "null";
    }
    return "an unknown value";
}

}  // namespace

DecodingError::DecodingError(DecodingErrorKind kind, CodingPath path, std::string message)
    : std::runtime_error(composeWhat(path, message)), kind_(kind), path_(std::move(path)), message_(std::move(message)) {}

// --- Path ------------------------------------------------------------------

struct Path::Link {
    std::shared_ptr<const Link> parent;
    CodingKey key;
};

Path Path::appending(std::string_view member) const {
    Path path;
    path.link_ = std::make_shared<const Link>(Link{link_, CodingKey::member(member)});
    return path;
}

Path Path::appending(std::size_t index) const {
    Path path;
    path.link_ = std::make_shared<const Link>(Link{link_, CodingKey::element(index)});
    return path;
}

CodingPath Path::components() const {
    CodingPath keys;
    for (const Link* link = link_.get(); link; link = link->parent.get()) keys.push_back(link->key);
    return CodingPath(keys.rbegin(), keys.rend());
}

// --- Location --------------------------------------------------------------

Location Location::appending(Step step) const {
    Location location;
    if (count_ < inlineSteps) {
        location.base_ = base_;
        std::copy(steps_, steps_ + count_, location.steps_);
        location.count_ = count_;
    } else {
        // Full: the oldest inline step moves into the shared path.
        const Step& oldest = steps_[0];
        location.base_ = oldest.name ? base_.appending(std::string_view(oldest.name, oldest.sizeOrIndex))
                                     : base_.appending(oldest.sizeOrIndex);
        std::copy(steps_ + 1, steps_ + count_, location.steps_);
        location.count_ = count_ - 1;
    }
    location.steps_[location.count_++] = step;
    return location;
}

Location Location::member(std::string_view name) const { return appending(Step{name.data(), name.size()}); }

Location Location::element(std::size_t index) const { return appending(Step{nullptr, index}); }

Path Location::path() const {
    Path path = base_;
    for (std::size_t i = 0; i < count_; ++i) {
        const Step& step = steps_[i];
        path = step.name ? path.appending(std::string_view(step.name, step.sizeOrIndex))
                         : path.appending(step.sizeOrIndex);
    }
    return path;
}

// --- Node ------------------------------------------------------------------

Type Node::type() const {
    switch (element_.type()) {
    case simdjson::dom::element_type::ARRAY: return Type::array;
    case simdjson::dom::element_type::OBJECT: return Type::object;
    case simdjson::dom::element_type::INT64:
    case simdjson::dom::element_type::UINT64: return Type::integer;
    case simdjson::dom::element_type::DOUBLE: return Type::number;
    case simdjson::dom::element_type::STRING: return Type::string;
    case simdjson::dom::element_type::BOOL: return Type::boolean;
    case simdjson::dom::element_type::NULL_VALUE: return Type::null;
    }
    return Type::null;
}

void Node::fail(DecodingErrorKind kind, std::string message) const {
    throw DecodingError(kind, location_.components(), std::move(message));
}

void Node::typeMismatch(std::string_view expected) const {
    fail(DecodingErrorKind::typeMismatch,
         "Expected " + std::string(expected) + " but found " + typeWord(element_.type()) + " instead.");
}

std::string_view Node::stringView() const {
    std::string_view value;
    if (element_.get_string().get(value) != simdjson::SUCCESS) typeMismatch("a string");
    return value;
}

bool Node::boolean() const {
    bool value = false;
    if (element_.get_bool().get(value) != simdjson::SUCCESS) typeMismatch("a boolean");
    return value;
}

double Node::number() const {
    double value = 0;
    if (!element_.is_number() || element_.get_double().get(value) != simdjson::SUCCESS) typeMismatch("a number");
    return value;
}

std::int64_t Node::integer() const {
    std::int64_t value = 0;
    if (element_.get_int64().get(value) == simdjson::SUCCESS) return value;
    if (element_.is_double()) {
        double d = element_.get_double().value_unsafe();
        if (std::isfinite(d) && d == std::trunc(d) && d >= -9223372036854775808.0 && d < 9223372036854775808.0) {
            return static_cast<std::int64_t>(d);
        }
        fail(DecodingErrorKind::dataCorrupted, "The number does not fit in a 64-bit integer.");
    }
    if (element_.is_uint64()) fail(DecodingErrorKind::dataCorrupted, "The number does not fit in a 64-bit integer.");
    typeMismatch("an integer");
}

Object Node::object() const {
    simdjson::dom::object value;
    if (element_.get_object().get(value) != simdjson::SUCCESS) typeMismatch("an object");
    return Object(value, location_);
}

Array Node::array() const {
    simdjson::dom::array value;
    if (element_.get_array().get(value) != simdjson::SUCCESS) typeMismatch("an array");
    return Array(value, location_);
}

Instant Node::instant() const {
    auto parsed = parseRFC3339(stringView());
    if (!parsed) fail(DecodingErrorKind::dataCorrupted, "Expected date string to be ISO8601-formatted.");
    return *parsed;
}

Uuid Node::uuid() const {
    auto parsed = Uuid::parse(stringView());
    if (!parsed) fail(DecodingErrorKind::dataCorrupted, "Attempted to decode UUID from invalid UUID string.");
    return *parsed;
}

// --- Object ----------------------------------------------------------------

std::optional<Node> Object::find(std::string_view key) const {
    // The member's own name (a view into the document) goes into the
    // location, never `key`, which may not outlive the node.
    for (auto field : object_) {
        if (field.key == key) return Node(field.value, location_.member(field.key));
    }
    return std::nullopt;
}

std::optional<Node> Object::optional(std::string_view key) const {
    auto node = find(key);
    if (!node || node->isNull()) return std::nullopt;
    return node;
}

Node Object::required(std::string_view key) const {
    auto node = find(key);
    if (!node) {
        throw DecodingError(DecodingErrorKind::keyNotFound, location_.components(),
                            "No value associated with key \"" + std::string(key) + "\".");
    }
    if (node->isNull()) node->fail(DecodingErrorKind::valueNotFound, "Expected a value but found null instead.");
    return *std::move(node);
}

bool Object::contains(std::string_view key) const {
    simdjson::dom::element element;
    return object_.at_key(key).get(element) == simdjson::SUCCESS;
}

std::optional<std::string> Object::optionalString(std::string_view key) const {
    auto node = optional(key);
    if (!node) return std::nullopt;
    return node->string();
}

std::optional<bool> Object::optionalBoolean(std::string_view key) const {
    auto node = optional(key);
    if (!node) return std::nullopt;
    return node->boolean();
}

std::optional<Instant> Object::optionalInstant(std::string_view key) const {
    auto node = optional(key);
    if (!node) return std::nullopt;
    return node->instant();
}

std::pair<std::string_view, Object> Object::singleCase(std::initializer_list<std::string_view> cases) const {
    struct Found {
        std::string_view name;  // as given in `cases`
        std::string_view key;   // the same, in the document
        simdjson::dom::element value;
    };
    std::optional<Found> found;
    std::size_t count = 0;
    for (auto [key, value] : object_) {
        for (auto name : cases) {
            if (key == name) {
                ++count;
                found.emplace(Found{name, key, value});
            }
        }
    }
    if (count != 1) fail(DecodingErrorKind::typeMismatch, "Invalid number of keys found, expected one.");
    Node payload(found->value, location_.member(found->key));
    return {found->name, payload.object()};
}

void Object::fail(DecodingErrorKind kind, std::string message) const {
    throw DecodingError(kind, location_.components(), std::move(message));
}

std::pair<std::string_view, Node> Object::Iterator::operator*() const {
    auto field = *it_;
    return {field.key, Node(field.value, location_->member(field.key))};
}

// --- Document --------------------------------------------------------------

namespace {

// Parsers keep their buffers between documents; reusing one saves mapping
// and touching fresh memory for every reply. A few are kept for the whole
// process, so a reply read on any worker thread finds the parser that an
// earlier read grew; small ones only.
constexpr std::size_t kPooledParsers = 4;
constexpr std::size_t kPooledCapacity = 32 * 1024 * 1024;

struct ParserPool {
    std::mutex mutex;
    std::vector<std::unique_ptr<simdjson::dom::parser>> parsers;
};

ParserPool& parserPool() {
    static ParserPool* pool = new ParserPool;  // never destroyed: documents may outlive static destruction
    return *pool;
}

std::unique_ptr<simdjson::dom::parser> takeParser() {
    auto& pool = parserPool();
    {
        std::lock_guard lock(pool.mutex);
        if (!pool.parsers.empty()) {
            auto parser = std::move(pool.parsers.back());
            pool.parsers.pop_back();
            return parser;
        }
    }
    return std::make_unique<simdjson::dom::parser>();
}

void returnParser(std::unique_ptr<simdjson::dom::parser> parser) {
    if (!parser || parser->capacity() > kPooledCapacity) return;
    auto& pool = parserPool();
    std::lock_guard lock(pool.mutex);
    if (pool.parsers.size() < kPooledParsers) {
        // The largest parsers are taken first: they fit the most replies.
        auto at = std::find_if(pool.parsers.begin(), pool.parsers.end(),
                               [&](const auto& other) { return other->capacity() > parser->capacity(); });
        pool.parsers.insert(at, std::move(parser));
    }
}

}  // namespace

Document& Document::operator=(Document&& other) noexcept {
    if (this != &other) {
        returnParser(std::move(parser_));
        parser_ = std::move(other.parser_);
        root_ = other.root_;
    }
    return *this;
}

Document::~Document() { returnParser(std::move(parser_)); }

Document Document::parse(const char* text, std::size_t length, bool padded) {
    // Empty input may come with no buffer at all (an empty vector's data()).
    // The parser copies unpadded input, and a copy from a null pointer is
    // undefined even for no bytes: hand it a padded empty text instead, which
    // fails like any other text that is not JSON.
    static constexpr char emptyText[parsingPadding + 1] = {};
    if (text == nullptr || length == 0) {
        text = emptyText;
        length = 0;
        padded = true;
    }
    Document document;
    document.parser_ = takeParser();
    auto error = document.parser_->parse(text, length, !padded).get(document.root_);
    if (error != simdjson::SUCCESS) {
        throw DecodingError(DecodingErrorKind::dataCorrupted, {},
                            std::string("The given data was not valid JSON. ") + simdjson::error_message(error));
    }
    return document;
}

Document Document::parse(std::string_view text) { return parse(text.data(), text.size(), false); }

Document Document::parseString(const std::string& text) {
    return parse(text.data(), text.size(), text.capacity() - text.size() >= parsingPadding);
}

// --- Writing ---------------------------------------------------------------

void requireFiniteNumbers(const nlohmann::json& value) {
    // Iterative walk: the depth of the value must not bound the stack.
    std::vector<const nlohmann::json*> pending{&value};
    while (!pending.empty()) {
        const nlohmann::json* current = pending.back();
        pending.pop_back();
        if (current->is_number_float()) {
            if (!std::isfinite(current->get<double>())) {
                throw EncodingError("Unable to encode a non-finite number (NaN or infinity) as JSON.");
            }
        } else if (current->is_structured()) {
            for (const auto& child : *current) pending.push_back(&child);
        }
    }
}

namespace {

// The \u escape of a character (a surrogate pair above U+FFFF), lower-case
// hex as nlohmann writes its escapes.
void appendUnicodeEscape(std::string& out, char32_t scalar) {
    static constexpr char hex[] = "0123456789abcdef";
    const auto unit = [&](std::uint32_t value) {
        out += "\\u";
        for (int shift = 12; shift >= 0; shift -= 4) out += hex[(value >> shift) & 0xF];
    };
    if (scalar < 0x10000) {
        unit(scalar);
        return;
    }
    const std::uint32_t offset = scalar - 0x10000;
    unit(0xD800 + (offset >> 10));
    unit(0xDC00 + (offset & 0x3FF));
}

// The scalar of the UTF-8 sequence of `length` bytes at `bytes`, known to be
// well formed.
char32_t scalarOf(const unsigned char* bytes, std::size_t length) {
    switch (length) {
    case 2: return static_cast<char32_t>(((bytes[0] & 0x1F) << 6) | (bytes[1] & 0x3F));
    case 3: return static_cast<char32_t>(((bytes[0] & 0x0F) << 12) | ((bytes[1] & 0x3F) << 6) | (bytes[2] & 0x3F));
    default:
        return static_cast<char32_t>(((bytes[0] & 0x07) << 18) | ((bytes[1] & 0x3F) << 12) | ((bytes[2] & 0x3F) << 6) |
                                     (bytes[3] & 0x3F));
    }
}

}  // namespace

bool writtenAsEscape(char32_t scalar) {
    return unicode::isBidiControl(scalar) || scalar == 0x2028 || scalar == 0x2029 || scalar == 0xFDD0 ||
           scalar == 0xFDD1;
}

namespace {

// Every character written as an escape is three bytes long in UTF-8 and
// starts with E2 (the separators and the bidirectional controls) or EF
// (U+FDD0, U+FDD1); in valid UTF-8 these bytes only ever start a character.
// Walks the bytes that may start one, in order, each lead byte found once.
class EscapeCandidates {
public:
    explicit EscapeCandidates(std::string_view text) : text_(text), e2_(find(0xE2, 0)), ef_(find(0xEF, 0)) {}

    // The first candidate at or after `from`; npos when there is none.
    std::size_t next(std::size_t from) {
        if (e2_ != npos && e2_ < from) e2_ = find(0xE2, from);
        if (ef_ != npos && ef_ < from) ef_ = find(0xEF, from);
        return std::min(e2_, ef_);
    }

private:
    static constexpr std::size_t npos = std::string_view::npos;
    std::size_t find(unsigned char byte, std::size_t from) const {
        if (from >= text_.size()) return npos;
        const void* found = std::memchr(text_.data() + from, byte, text_.size() - from);
        return found ? static_cast<std::size_t>(static_cast<const char*>(found) - text_.data()) : npos;
    }

    std::string_view text_;
    // The next E2 and EF at or after the last `from`.
    std::size_t e2_;
    std::size_t ef_;
};

}  // namespace

// Every such character of JSON text stands inside a string.
std::string escapingSpecialCharacters(std::string text) {
    std::string out;
    std::size_t copied = 0;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    EscapeCandidates candidates(text);
    for (std::size_t i = candidates.next(0); i != std::string_view::npos; i = candidates.next(i + 1)) {
        if (text.size() - i < 3) break;
        const char32_t scalar = scalarOf(bytes + i, 3);
        if (!writtenAsEscape(scalar)) continue;
        if (out.empty()) out.reserve(text.size() + 32);
        out.append(text, copied, i - copied);
        appendUnicodeEscape(out, scalar);
        copied = i + 3;
        i += 2;
    }
    if (copied == 0) return text;
    out.append(text, copied);
    return out;
}

std::string serialize(const nlohmann::json& value, Style style) {
    requireFiniteNumbers(value);
    try {
        // The characters that would make the text read as something else,
        // or that an editor turns into line breaks, are written as escapes,
        // which read back to the same strings.
        return escapingSpecialCharacters(
            value.dump(style == Style::pretty ? 2 : -1, ' ', false, nlohmann::json::error_handler_t::strict));
    } catch (const nlohmann::json::type_error&) {
        throw EncodingError("Unable to encode text that is not valid UTF-8 as JSON.");
    }
}

// --- Writer ------------------------------------------------------------------

namespace {

// The length of the well-formed UTF-8 sequence that starts `bytes` (its first
// byte at least 0x80), or 0 when it is not one: an overlong form, a surrogate,
// a scalar above U+10FFFF or a sequence cut short.
std::size_t utf8SequenceLength(const unsigned char* bytes, std::size_t available) {
    auto inRange = [&](std::size_t i, unsigned char low, unsigned char high) {
        return i < available && bytes[i] >= low && bytes[i] <= high;
    };
    const unsigned char lead = bytes[0];
    if (lead >= 0xC2 && lead <= 0xDF) return inRange(1, 0x80, 0xBF) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        const unsigned char low = lead == 0xE0 ? 0xA0 : 0x80;
        const unsigned char high = lead == 0xED ? 0x9F : 0xBF;
        return inRange(1, low, high) && inRange(2, 0x80, 0xBF) ? 3 : 0;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        const unsigned char low = lead == 0xF0 ? 0x90 : 0x80;
        const unsigned char high = lead == 0xF4 ? 0x8F : 0xBF;
        return inRange(1, low, high) && inRange(2, 0x80, 0xBF) && inRange(3, 0x80, 0xBF) ? 4 : 0;
    }
    return 0;
}

// Whether any of the eight bytes in `word` needs more than a copy: a
// control character, '"', '\\' or a byte of a multi-byte sequence. (May
// report a byte that does not; never misses one.)
bool needsCare(std::uint64_t word) {
    constexpr std::uint64_t ones = 0x0101010101010101;
    constexpr std::uint64_t highs = 0x8080808080808080;
    auto hasZeroByte = [](std::uint64_t v) { return (v - ones) & ~v & highs; };
    const std::uint64_t below0x20 = (word - ones * 0x20) & ~word & highs;
    return (below0x20 | hasZeroByte(word ^ (ones * '"')) | hasZeroByte(word ^ (ones * '\\')) | (word & highs)) != 0;
}

[[noreturn]] void misuse(const char* what) { throw std::logic_error(std::string("json::Writer: ") + what); }

}  // namespace

void Writer::beginValue() {
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    if (depth_ == 0) return;
    Level& level = levels_[depth_ - 1];
    if (level.isObject) misuse("a member's value needs the member's name first.");
    if (level.count++ > 0) text_ += ',';
    if (pretty_) newLine(depth_);
}

void Writer::newLine(std::size_t depth) {
    static const std::string indented = "\n" + std::string(64, ' ');
    if (2 * depth < indented.size()) {
        text_.append(indented, 0, 1 + 2 * depth);
    } else {
        text_ += '\n';
        text_.append(2 * depth, ' ');
    }
}

void Writer::open(bool isObject, char bracket) {
    beginValue();
    text_ += bracket;
    if (levels_.size() == depth_) levels_.emplace_back();
    Level& level = levels_[depth_++];
    level.isObject = isObject;
    level.count = 0;
}

void Writer::close(bool isObject, char bracket) {
    if (depth_ == 0 || levels_[depth_ - 1].isObject != isObject || afterKey_) misuse("unbalanced brackets.");
    const Level& level = levels_[--depth_];
    // An empty container closes on the same line: {} and [].
    if (pretty_ && level.count > 0) newLine(depth_);
    text_ += bracket;
}

void Writer::beginObject() { open(true, '{'); }
void Writer::endObject() { close(true, '}'); }
void Writer::beginArray() { open(false, '['); }
void Writer::endArray() { close(false, ']'); }

void Writer::key(std::string_view name) {
    if (depth_ == 0 || !levels_[depth_ - 1].isObject || afterKey_) misuse("a member name outside an object.");
    Level& level = levels_[depth_ - 1];
    if (level.count > 0 && !(std::string_view(level.lastKey) < name)) {
        misuse("members must come in ascending order of their names.");
    }
    level.lastKey.assign(name);
    if (level.count++ > 0) text_ += ',';
    if (pretty_) newLine(depth_);
    quoted(name);
    text_ += pretty_ ? ": " : ":";
    afterKey_ = true;
}

void Writer::quoted(std::string_view text) {
    // The escapes `serialize` writes: the two-character forms where JSON has
    // one, \u00XX (lower-case hex) for the other control characters, \uXXXX
    // for the characters `writtenAsEscape` names; everything else, DEL and other
    // non-ASCII text included, as it is.
    static constexpr char hex[] = "0123456789abcdef";
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    text_ += '"';
    std::size_t copied = 0;  // bytes of `text` already in the output
    std::size_t i = 0;
    while (i < size) {
        // Plain text, the bulk of most strings, eight bytes at a time.
        if (size - i >= 8) {
            std::uint64_t word;
            std::memcpy(&word, bytes + i, sizeof word);
            if (!needsCare(word)) {
                i += 8;
                continue;
            }
        }
        const unsigned char c = bytes[i];
        if (c >= 0x80) {
            const std::size_t length = utf8SequenceLength(bytes + i, size - i);
            if (length == 0) throw EncodingError("Unable to encode text that is not valid UTF-8 as JSON.");
            const char32_t scalar = scalarOf(bytes + i, length);
            if (writtenAsEscape(scalar)) {
                text_.append(text.data() + copied, i - copied);
                appendUnicodeEscape(text_, scalar);
                copied = i + length;
            }
            i += length;
            continue;
        }
        if (c >= 0x20 && c != '"' && c != '\\') {
            ++i;
            continue;
        }
        text_.append(text.data() + copied, i - copied);
        switch (c) {
        case '"': text_ += "\\\""; break;
        case '\\': text_ += "\\\\"; break;
        case '\b': text_ += "\\b"; break;
        case '\t': text_ += "\\t"; break;
        case '\n': text_ += "\\n"; break;
        case '\f': text_ += "\\f"; break;
        case '\r': text_ += "\\r"; break;
        default:
            text_ += "\\u00";
            text_ += hex[c >> 4];
            text_ += hex[c & 0xF];
        }
        copied = ++i;
    }
    text_.append(text.data() + copied, size - copied);
    text_ += '"';
}

void Writer::string(std::string_view text) {
    beginValue();
    quoted(text);
}

void Writer::integer(std::int64_t value) {
    beginValue();
    char buffer[24];
    auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    text_.append(buffer, end);
}

void Writer::number(double value) {
    if (!std::isfinite(value)) throw EncodingError("Unable to encode a non-finite number (NaN or infinity) as JSON.");
    beginValue();
    // nlohmann's own shortest round-trip form ("1.0", "-0.0", "1e+21"), so the
    // digits are those `serialize` writes.
    char buffer[64];
    char* end = nlohmann::detail::to_chars(buffer, buffer + sizeof buffer, value);
    text_.append(buffer, end);
}

void Writer::boolean(bool value) {
    beginValue();
    text_ += value ? "true" : "false";
}

void Writer::null() {
    beginValue();
    text_ += "null";
}

}  // namespace tamrel::json
