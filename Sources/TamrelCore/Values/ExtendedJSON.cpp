#include "Values/ExtendedJSON.h"

#include "Values/Base64.h"
#include "Values/Instant.h"
#include "Values/JSON.h"
#include "Values/Unicode.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

namespace tamrel {

// --- Limits and errors ---------------------------------------------------------

const ExtendedJSONLimits& ExtendedJSONLimits::defaultLimits() {
    static const ExtendedJSONLimits limits(2'097'152, 64, 10'000, 1'048'576);
    return limits;
}

ExtendedJSONError ExtendedJSONError::invalidExtendedValue(std::string text) {
    std::string sentence = "Invalid Firestore value: " + text + ".";
    return ExtendedJSONError(Case::invalidExtendedValue, std::move(text), sentence);
}

ExtendedJSONError ExtendedJSONError::exceedsLimit(std::string text) {
    std::string sentence = text;
    return ExtendedJSONError(Case::exceedsLimit, std::move(text), sentence);
}

ExtendedJSONError ExtendedJSONError::invalidTopLevel() {
    return ExtendedJSONError(Case::invalidTopLevel, {},
                             "A document must be a JSON object enclosed in { and }. Arrays and single values are "
                             "valid inside fields, but not at the document root.");
}

ExtendedJSONError ExtendedJSONError::invalidNumber() {
    return ExtendedJSONError(Case::invalidNumber, {},
                             "The $integer value must be a whole number written as a string, for example "
                             "{\"$integer\": \"42\"}.");
}

ExtendedJSONValidationError::ExtendedJSONValidationError(std::int64_t line, std::int64_t column, std::string message)
    : TamrelError("Line " + std::to_string(line) + ", column " + std::to_string(column) + ": " + message),
      line_(line),
      column_(column),
      message_(std::move(message)) {}

namespace {

using Tree = nlohmann::json;

// --- Parsing -------------------------------------------------------------------

// Builds the tree of a JSON text from nlohmann's parser events. That parser
// keeps its nesting on the heap, so any depth parses; the tree, however, is
// only built down to `maxDepth`. A value deeper than that is kept as a null
// placeholder and its contents are skipped: the limit walk reaches the
// placeholder before anything below it and fails on its depth, exactly as it
// would on the full tree, while the tree stays as shallow as the limit.
class TreeBuilder final : public nlohmann::json_sax<Tree> {
public:
    explicit TreeBuilder(std::int64_t maxDepth) : maxDepth_(maxDepth) {}

    Tree takeRoot() { return std::move(root_); }
    std::size_t errorPosition() const { return errorPosition_; }
    const std::string& errorDescription() const { return errorDescription_; }

    bool null() override { return add(nullptr); }
    bool boolean(bool value) override { return add(value); }
    // Every JSON number reads as a double; keeping doubles in the tree spares
    // the reader a second conversion.
    bool number_integer(number_integer_t value) override { return add(static_cast<double>(value)); }
    bool number_unsigned(number_unsigned_t value) override { return add(static_cast<double>(value)); }
    bool number_float(number_float_t value, const string_t&) override { return add(value); }
    bool string(string_t& value) override { return add(std::move(value)); }
    bool binary(binary_t&) override { return add(nullptr); }  // never produced for JSON text

    bool start_object(std::size_t) override { return open(Tree::object()); }
    bool start_array(std::size_t) override { return open(Tree::array()); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }
    bool key(string_t& key) override {
        if (skipping_ == 0) key_ = std::move(key);
        return true;
    }

    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& error) override {
        errorPosition_ = position;
        errorDescription_ = error.what();
        return false;
    }

private:
    std::int64_t depthOfNext() const { return static_cast<std::int64_t>(open_.size()); }

    // Places `value` as the next value of the current container (or as the
    // root) and returns where it landed.
    Tree* place(Tree value) {
        if (open_.empty()) {
            root_ = std::move(value);
            return &root_;
        }
        Tree& parent = *open_.back();
        if (parent.is_array()) {
            parent.push_back(std::move(value));
            return &parent.back();
        }
        // A repeated key keeps its last value.
        Tree& slot = parent[key_];
        slot = std::move(value);
        return &slot;
    }

    bool add(Tree value) {
        if (skipping_ > 0) return true;
        place(std::move(value));
        return true;
    }

    bool open(Tree container) {
        if (skipping_ > 0) {
            ++skipping_;
        } else if (depthOfNext() > maxDepth_) {
            place(nullptr);
            skipping_ = 1;
        } else {
            open_.push_back(place(std::move(container)));
        }
        return true;
    }

    bool close() {
        if (skipping_ > 0) {
            --skipping_;
        } else {
            open_.pop_back();
        }
        return true;
    }

    std::int64_t maxDepth_;
    Tree root_;
    // The containers being filled, outermost first. Each points into its
    // parent, which gains no members while the child is open, so the pointers
    // stay valid.
    std::vector<Tree*> open_;
    std::string key_;
    std::size_t skipping_ = 0;  // open containers inside a skipped value
    std::size_t errorPosition_ = 0;
    std::string errorDescription_;
};

// The reader's description as a plain sentence: without the library's
// "[json.exception.parse_error.101] parse error at line 1, column 2: "
// prefix (its line and column count bytes, not what the user sees) and
// without its "; last read: '…'" quote, which may reach back over earlier
// tokens into text the caller wrapped around the user's own (the line and
// column already say where the fault is); capitalised, ending with a full
// stop, and valid UTF-8.
std::string plainSentence(std::string_view description) {
    if (description.starts_with("[json.exception.")) {
        if (auto end = description.find("] "); end != std::string_view::npos) description.remove_prefix(end + 2);
    }
    if (description.starts_with("parse error")) {
        if (auto colon = description.find(": "); colon != std::string_view::npos) description.remove_prefix(colon + 2);
    }
    std::string kept(description);
    static constexpr std::string_view quoteStart = "; last read: '";
    if (auto quote = kept.find(quoteStart); quote != std::string::npos) {
        // The quote runs to the end, or up to the reader's own "; expected
        // <token>" after it, which names one of its token kinds (in the
        // reader's own words). The quoted text is the user's and may hold
        // "'; expected " itself, so the reader's part is only looked for at
        // the very end.
        using Lexer = nlohmann::detail::lexer_base<nlohmann::json>;
        using Token = Lexer::token_type;
        std::size_t end = kept.size();
        for (auto kind = static_cast<int>(Token::uninitialized); kind <= static_cast<int>(Token::literal_or_value);
             ++kind) {
            const std::string suffix =
                std::string("'; expected ") + Lexer::token_type_name(static_cast<Token>(kind));
            if (kept.size() >= quote + quoteStart.size() + suffix.size() && kept.ends_with(suffix)) {
                end = kept.size() - suffix.size() + 1;  // just after the quote's closing "'"
                break;
            }
        }
        kept.erase(quote, end - quote);
    }
    std::string sentence = unicode::toUTF8(unicode::toUTF16(kept));
    if (sentence.empty()) return "The text is not valid JSON.";
    sentence[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(sentence[0])));
    if (sentence.back() != '.') sentence += '.';
    return sentence;
}

struct TextPosition {
    std::int64_t line;
    std::int64_t column;
};

// Line and column of the end of `prefix`: lines are counted by line feeds (so
// CR LF is one break), columns in UTF-16 code units from the last line feed,
// a malformed UTF-8 sequence counting as one unit.
TextPosition positionAfter(std::string_view prefix) {
    auto lineFeeds = std::count(prefix.begin(), prefix.end(), '\n');
    auto lastBreak = prefix.rfind('\n');
    std::string_view line = lastBreak == std::string_view::npos ? prefix : prefix.substr(lastBreak + 1);
    return {1 + static_cast<std::int64_t>(lineFeeds), 1 + static_cast<std::int64_t>(unicode::utf16Length(line))};
}

// The byte offset of the first curly quote (U+2018, U+2019, U+201C, U+201D)
// outside a JSON string, if the text is valid UTF-8 and has one. A curly
// quote is always three bytes, E2 80 98/99/9C/9D; scanning bytes is enough
// because a quote or backslash byte never occurs inside a longer character.
std::optional<std::size_t> smartQuoteLocation(std::string_view text) {
    if (!unicode::isValidUTF8(text)) return std::nullopt;
    bool insideString = false;
    bool escaped = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (insideString) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                insideString = false;
            }
        } else if (c == '"') {
            insideString = true;
        } else if (c == '\xE2' && i + 2 < text.size() && text[i + 1] == '\x80') {
            const char last = text[i + 2];
            if (last == '\x98' || last == '\x99' || last == '\x9C' || last == '\x9D') return i;
        }
    }
    return std::nullopt;
}

[[noreturn]] void failSyntax(std::string_view text, const TreeBuilder& builder) {
    if (auto quote = smartQuoteLocation(text)) {
        TextPosition at = positionAfter(text.substr(0, *quote));
        throw ExtendedJSONValidationError(
            at.line, at.column,
            "Smart quotes aren\u2019t valid JSON. Replace the curly quote with a straight double quote (\").");
    }
    // The reader counts the character it failed on from 1; the position is
    // just before that character.
    std::size_t offset = std::min(builder.errorPosition() > 0 ? builder.errorPosition() - 1 : 0, text.size());
    TextPosition at = positionAfter(text.substr(0, offset));
    throw ExtendedJSONValidationError(at.line, at.column, plainSentence(builder.errorDescription()));
}

// Walks the tree from the top-level value at depth 0 and throws at the first
// broken limit: a value's depth before its own size, a container's count
// before its members, an object's key before the member's value. The walk
// keeps its own stack, so no depth of tree can exhaust the call stack.
void checkLimits(const Tree& root, const ExtendedJSONLimits& limits) {
    struct Step {
        const Tree* value;       // a value to check, or
        const std::string* key;  // a key to check
        std::int64_t depth;
    };
    std::vector<Step> pending{{&root, nullptr, 0}};
    while (!pending.empty()) {
        Step step = pending.back();
        pending.pop_back();
        if (step.key != nullptr) {
            if (std::cmp_greater(step.key->size(), limits.maxStringBytes)) {
                throw ExtendedJSONError::exceedsLimit("A JSON key exceeds the " +
                                                      std::to_string(limits.maxStringBytes) + "-byte limit");
            }
            continue;
        }
        const Tree& value = *step.value;
        if (step.depth > limits.maxDepth) {
            throw ExtendedJSONError::exceedsLimit("JSON nesting exceeds the " + std::to_string(limits.maxDepth) +
                                                  "-level limit");
        }
        if (value.is_string()) {
            if (std::cmp_greater(value.get_ref<const std::string&>().size(), limits.maxStringBytes)) {
                throw ExtendedJSONError::exceedsLimit("A JSON string exceeds the " +
                                                      std::to_string(limits.maxStringBytes) + "-byte limit");
            }
        } else if (value.is_array()) {
            if (std::cmp_greater(value.size(), limits.maxContainerElements)) {
                throw ExtendedJSONError::exceedsLimit("A JSON array exceeds the " +
                                                      std::to_string(limits.maxContainerElements) + "-element limit");
            }
            // Pushed in reverse so that elements are checked in order.
            for (auto it = value.rbegin(); it != value.rend(); ++it) pending.push_back({&*it, nullptr, step.depth + 1});
        } else if (value.is_object()) {
            if (std::cmp_greater(value.size(), limits.maxContainerElements)) {
                throw ExtendedJSONError::exceedsLimit("A JSON object exceeds the " +
                                                      std::to_string(limits.maxContainerElements) + "-field limit");
            }
            const auto& members = value.get_ref<const Tree::object_t&>();
            for (auto it = members.rbegin(); it != members.rend(); ++it) {
                pending.push_back({&it->second, nullptr, step.depth + 1});
                pending.push_back({nullptr, &it->first, step.depth + 1});
            }
        }
    }
}

// Checks the size, parses and checks the limits; returns the parsed tree.
Tree parseWithinLimits(std::string_view text, const ExtendedJSONLimits& limits) {
    if (std::cmp_greater(text.size(), limits.maxBytes)) {
        throw ExtendedJSONError::exceedsLimit("JSON exceeds the " + std::to_string(limits.maxBytes) + "-byte limit");
    }
    Tree root = ExtendedJSON::parseTree(text, limits.maxDepth);
    checkLimits(root, limits);
    return root;
}

// --- Values --------------------------------------------------------------------

// An optional sign, then one or more ASCII digits and nothing else, within
// the signed 64-bit range.
std::optional<std::int64_t> parseDecimalText(std::string_view text) {
    std::string_view digits = text;
    if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) digits.remove_prefix(1);
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    // from_chars takes a "-" but not a "+".
    if (text[0] == '+') text.remove_prefix(1);
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

Tree toJSONObject(const FirestoreValue& value) {
    using Kind = FirestoreValue::Kind;
    switch (value.kind()) {
        case Kind::string: return *value.asString();
        case Kind::integer: return {{"$integer", std::to_string(*value.asInteger())}};
        // Non-finite numbers stay in the tree; json::serialize refuses them.
        case Kind::doubleValue: return *value.asDouble();
        case Kind::boolean: return *value.asBoolean();
        case Kind::null: return nullptr;
        case Kind::timestamp: return {{"$timestamp", formatRFC3339(*value.asTimestamp())}};
        case Kind::geoPoint:
            return {{"$geoPoint",
                     {{"latitude", value.asGeoPoint()->latitude}, {"longitude", value.asGeoPoint()->longitude}}}};
        case Kind::reference: return {{"$reference", *value.asReference()}};
        case Kind::bytes: return {{"$bytes", base64::encode(*value.asBytes())}};
        case Kind::array: {
            Tree elements = Tree::array();
            for (const auto& element : *value.asArray()) elements.push_back(toJSONObject(element));
            return elements;
        }
        case Kind::map: {
            Tree members = Tree::object();
            for (const auto& [key, member] : *value.asMap()) members[key] = toJSONObject(member);
            return members;
        }
    }
    return nullptr;
}

FirestoreMap mapFromJSONObject(const Tree& object);

// The value of an object with exactly one member that is a wrapper, or
// nothing when the object is an ordinary map.
std::optional<FirestoreValue> unwrap(const std::string& key, const Tree& inner) {
    if (key == "$integer" && inner.is_string()) {
        auto value = parseDecimalText(inner.get_ref<const std::string&>());
        if (!value) throw ExtendedJSONError::invalidNumber();
        return FirestoreValue::integer(*value);
    }
    if (key == "$timestamp" && inner.is_string()) {
        auto instant = parseRFC3339(inner.get_ref<const std::string&>());
        if (!instant) throw ExtendedJSONError::invalidExtendedValue("Invalid $timestamp");
        return FirestoreValue::timestamp(*instant);
    }
    if (key == "$geoPoint" && inner.is_object()) {
        auto latitude = inner.find("latitude");
        auto longitude = inner.find("longitude");
        if (latitude != inner.end() && longitude != inner.end() && latitude->is_number() && longitude->is_number()) {
            return FirestoreValue::geoPoint(latitude->get<double>(), longitude->get<double>());
        }
        return std::nullopt;
    }
    if (key == "$reference" && inner.is_string()) return FirestoreValue::reference(inner.get<std::string>());
    if (key == "$bytes" && inner.is_string()) {
        if (auto bytes = base64::decode(inner.get_ref<const std::string&>())) return FirestoreValue::bytes(*bytes);
    }
    return std::nullopt;
}

// Reads one value below the top level. The tree has passed the depth limit,
// so the recursion is bounded by it.
FirestoreValue fromJSONObject(const Tree& value) {
    switch (value.type()) {
        case Tree::value_t::null: return FirestoreValue::null();
        case Tree::value_t::string: return FirestoreValue::string(value.get<std::string>());
        case Tree::value_t::boolean: return FirestoreValue::boolean(value.get<bool>());
        case Tree::value_t::number_float:
        case Tree::value_t::number_integer:
        case Tree::value_t::number_unsigned: return FirestoreValue::doubleValue(value.get<double>());
        case Tree::value_t::array: {
            std::vector<FirestoreValue> elements;
            elements.reserve(value.size());
            for (const auto& element : value) elements.push_back(fromJSONObject(element));
            return FirestoreValue::array(FirestoreArray(std::move(elements)));
        }
        case Tree::value_t::object:
            if (value.size() == 1) {
                if (auto wrapped = unwrap(value.begin().key(), value.begin().value())) return *wrapped;
            }
            return FirestoreValue::map(mapFromJSONObject(value));
        default: throw ExtendedJSONError::invalidExtendedValue("Unsupported JSON value");
    }
}

FirestoreMap mapFromJSONObject(const Tree& object) {
    std::vector<FirestoreMap::Entry> entries;
    entries.reserve(object.size());
    for (const auto& [key, member] : object.items()) entries.emplace_back(key, fromJSONObject(member));
    return FirestoreMap::fromEntries(std::move(entries));
}

}  // namespace

// --- Operations ----------------------------------------------------------------

nlohmann::json ExtendedJSON::parseTree(std::string_view text, std::int64_t maxDepth) {
    TreeBuilder builder(maxDepth);
    if (!Tree::sax_parse(text.begin(), text.end(), &builder)) failSyntax(text, builder);
    return builder.takeRoot();
}

void ExtendedJSON::checkSyntax(std::string_view text) {
    // Deeper than the top level allows: the top-level value stands in as a
    // placeholder and everything inside it is skipped.
    parseTree(text, -1);
}

void ExtendedJSON::validate(std::string_view text, const ExtendedJSONLimits& limits) {
    parseWithinLimits(text, limits);
}

std::string ExtendedJSON::encode(const FieldMap& fields, bool prettyPrinted) {
    Tree object = Tree::object();
    for (const auto& [key, value] : fields) object[key] = toJSONObject(value);
    return json::serialize(object, prettyPrinted ? json::Style::pretty : json::Style::compact);
}

FieldMap ExtendedJSON::decode(std::string_view text) {
    Tree root = parseWithinLimits(text, ExtendedJSONLimits::defaultLimits());
    if (!root.is_object()) throw ExtendedJSONError::invalidTopLevel();
    return mapFromJSONObject(root);
}

}  // namespace tamrel
