#include "Tools/JSONTextUtility.h"

#include "Tools/JSONTextUtilityInternals.h"
#include "Values/ExtendedJSON.h"
#include "Values/JSON.h"
#include "Values/Unicode.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <new>
#include <optional>
#include <utility>

namespace tamrel {

namespace {

using Tree = nlohmann::json;

const std::string sizeLimitSentence = "Input exceeds the 25 MB local utility limit.";
const std::string duplicateKeysSentence = "Valid syntax, but duplicate keys would overwrite earlier values.";
const std::string validSentence = "Valid JSON. No duplicate object keys found.";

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
    // Each character written as an escape grows by it, which the measure
    // leaves out.
    text = json::escapingSpecialCharacters(std::move(text));
    if (text.size() > limit) throw DeveloperUtilityError::unsupportedConversion(outputLimitSentence());
    return text;
}

// --- Paths ---------------------------------------------------------------------

namespace {

using jsontext::isDigit;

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

// --- Operations ----------------------------------------------------------------

namespace {

using jsontext::canonical;
using jsontext::layOut;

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
        std::vector<std::string> paths = jsontext::duplicateKeyPaths(text);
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
