#pragma once

// Extended JSON: the text in which users read and edit document fields.
//
// Strings, doubles, booleans, null, arrays and maps are plain JSON. The
// Firestore types plain JSON cannot carry are written as an object with one
// wrapper member:
//   integer    {"$integer": "-42"}          (decimal text, so every digit survives)
//   timestamp  {"$timestamp": "2026-01-01T00:00:00.000Z"}
//   geoPoint   {"$geoPoint": {"latitude": 1.5, "longitude": -2.0}}
//   reference  {"$reference": "users/alice"}
//   bytes      {"$bytes": "AAEC"}           (standard base64, padded)
// Wrappers are recognised only below the top level: the top level is always
// the object of a document's fields, so a top-level member "$integer" is an
// ordinary field of that name.

#include "Values/Errors.h"
#include "Values/FirestoreValue.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace tamrel {

// Bounds on the text a user typed or pasted, so that reading it does bounded
// work. Sizes are UTF-8 bytes; the top-level value has depth 0.
struct ExtendedJSONLimits {
    std::int64_t maxBytes;              // the whole text
    std::int64_t maxDepth;              // nesting of any value
    std::int64_t maxContainerElements;  // elements of one array, members of one object
    std::int64_t maxStringBytes;        // one string value or one object key

    ExtendedJSONLimits(std::int64_t maxBytes, std::int64_t maxDepth, std::int64_t maxContainerElements,
                       std::int64_t maxStringBytes)
        : maxBytes(maxBytes),
          maxDepth(maxDepth),
          maxContainerElements(maxContainerElements),
          maxStringBytes(maxStringBytes) {}

    // 2 MiB of text, 64 levels, 10,000 elements or members, 1 MiB per string
    // or key. One shared value, built on first use (safe from any thread).
    static const ExtendedJSONLimits& defaultLimits();

    friend bool operator==(const ExtendedJSONLimits&, const ExtendedJSONLimits&) = default;
};

// A text that is valid JSON but not acceptable Extended JSON, or one beyond a
// limit. what() is the user sentence.
class ExtendedJSONError : public TamrelError {
public:
    enum class Case { invalidExtendedValue, exceedsLimit, invalidTopLevel, invalidNumber };

    // "Invalid Firestore value: <text>."
    static ExtendedJSONError invalidExtendedValue(std::string text);
    // The text itself.
    static ExtendedJSONError exceedsLimit(std::string text);
    static ExtendedJSONError invalidTopLevel();
    static ExtendedJSONError invalidNumber();

    Case errorCase() const { return case_; }
    // The text carried by invalidExtendedValue and exceedsLimit; empty otherwise.
    const std::string& text() const { return text_; }
    std::string errorDescription() const { return what(); }

    // Same case and, for the cases with text, the same text.
    friend bool operator==(const ExtendedJSONError& a, const ExtendedJSONError& b) {
        return a.case_ == b.case_ && a.text_ == b.text_;
    }

private:
    ExtendedJSONError(Case errorCase, std::string text, const std::string& sentence)
        : TamrelError(sentence), case_(errorCase), text_(std::move(text)) {}
    Case case_;
    std::string text_;
};

// A text that is not JSON at all, with the place of the fault: line from 1,
// column from 1 counted in UTF-16 code units. what() is
// "Line <line>, column <column>: <message>".
class ExtendedJSONValidationError : public TamrelError {
public:
    ExtendedJSONValidationError(std::int64_t line, std::int64_t column, std::string message);

    std::int64_t line() const { return line_; }
    std::int64_t column() const { return column_; }
    const std::string& message() const { return message_; }
    std::string errorDescription() const { return what(); }

    friend bool operator==(const ExtendedJSONValidationError& a, const ExtendedJSONValidationError& b) {
        return a.line_ == b.line_ && a.column_ == b.column_ && a.message_ == b.message_;
    }

private:
    std::int64_t line_;
    std::int64_t column_;
    std::string message_;
};

class ExtendedJSON {
public:
    ExtendedJSON() = delete;

    // Checks that `text` (UTF-8) is JSON within `limits`; any JSON value is
    // accepted at the top level. Throws ExtendedJSONError (exceedsLimit) or
    // ExtendedJSONValidationError. The size is checked before any parsing;
    // no input, however deeply nested, can exhaust the stack.
    static void validate(std::string_view text, const ExtendedJSONLimits& limits = ExtendedJSONLimits::defaultLimits());

    // The fields as Extended JSON text (UTF-8), keys of every object sorted so
    // the same fields always give the same text. Pretty output puts each
    // member and element on its own line, indented two spaces per level;
    // compact output has no whitespace between tokens. Timestamps keep their
    // microseconds (three fraction digits for whole milliseconds, six
    // otherwise). Throws json::EncodingError for a double or geo point
    // coordinate that is NaN or infinite, and for a string that is not UTF-8.
    static std::string encode(const FieldMap& fields, bool prettyPrinted);

    // Reads any JSON text (a scalar top level included) into a tree the way
    // `decode` does before it applies limits: every number as a double, a
    // repeated key keeping its last value. A container nested deeper than
    // `maxDepth` (the top level has depth 0) is kept as a null placeholder
    // and its contents are skipped, so the tree is never deeper than
    // maxDepth + 1 and no input can exhaust the stack; a caller that cares
    // rejects the placeholder's depth. No other limit applies. Throws
    // ExtendedJSONValidationError for text that is not JSON.
    static nlohmann::json parseTree(std::string_view text, std::int64_t maxDepth);

    // Reads any JSON text as parseTree does, keeping none of it, so that a
    // text of any size costs no memory: only its syntax is checked. Throws
    // ExtendedJSONValidationError at the first fault.
    static void checkSyntax(std::string_view text);

    // Reads the text of a document's fields. Always validates with the default
    // limits first. Throws ExtendedJSONError or ExtendedJSONValidationError.
    static FieldMap decode(std::string_view text);
};

}  // namespace tamrel
