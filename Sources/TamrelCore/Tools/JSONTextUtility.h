#pragma once

// Local tools for JSON text a user typed or pasted: validation (syntax and
// repeated object keys), formatting and minifying that keep key order and
// number lexemes, comparison by meaning, and reading one value out with a
// simple path. Also the error of every developer utility.
//
// Inputs are untrusted: every text is bounded in size (25 MiB) and in nesting
// (512 levels), and no reader or walker here recurses deeper than that, so no
// input can exhaust the stack.

#include "Values/Errors.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tamrel {

// A developer utility could not do its work. what() is the user sentence,
// shown as the utility's status line.
class DeveloperUtilityError : public TamrelError {
public:
    enum class Case {
        invalidJSON,
        duplicateKeys,
        invalidJSONPath,
        unsupportedConversion,
        invalidUTF8,
        invalidTimestamp
    };

    // "Invalid JSON: <message>"
    static DeveloperUtilityError invalidJSON(std::string message);
    // "Duplicate object keys: <path>, <path>."
    static DeveloperUtilityError duplicateKeys(std::vector<std::string> paths);
    // "Unsupported JSONPath: <path>. Use $.field, [index], or ['field']."
    static DeveloperUtilityError invalidJSONPath(std::string path);
    // The message itself.
    static DeveloperUtilityError unsupportedConversion(std::string message);
    // "Input is not valid UTF-8."
    static DeveloperUtilityError invalidUTF8();
    // "Enter an ISO 8601 date or Unix timestamp in seconds or milliseconds."
    static DeveloperUtilityError invalidTimestamp();

    Case errorCase() const { return case_; }
    // The text payload of invalidJSON, invalidJSONPath and
    // unsupportedConversion; empty for the other cases.
    const std::string& text() const { return text_; }
    // The key paths of duplicateKeys; empty for the other cases.
    const std::vector<std::string>& paths() const { return paths_; }
    std::string errorDescription() const { return what(); }

    // Same case with equal payloads.
    friend bool operator==(const DeveloperUtilityError& a, const DeveloperUtilityError& b) {
        return a.case_ == b.case_ && a.text_ == b.text_ && a.paths_ == b.paths_;
    }

private:
    DeveloperUtilityError(Case errorCase, std::string text, std::vector<std::string> paths, const std::string& sentence)
        : TamrelError(sentence), case_(errorCase), text_(std::move(text)), paths_(std::move(paths)) {}
    Case case_;
    std::string text_;
    std::vector<std::string> paths_;
};

// The outcome of validating a JSON text.
struct JSONValidationReport {
    // The text is JSON and no object in it repeats a key.
    bool isValid = false;
    // The paths of repeated members, each once, in code-point order.
    std::vector<std::string> duplicateKeyPaths;
    // One sentence for the status line.
    std::string message;

    friend bool operator==(const JSONValidationReport&, const JSONValidationReport&) = default;
};

// The JSON reader of the developer utilities: standard JSON, any value at the
// top level, nested at most `maximumDepth` containers deep. nlohmann's parser
// keeps its nesting on the heap, and reading stops at the first container
// beyond the limit, so a hostile text costs neither stack nor memory.
class JSONTextReader {
public:
    JSONTextReader() = delete;

    static constexpr std::size_t maximumDepth = 512;
    // "JSON nesting exceeds the 512-level limit."
    static const std::string& nestingSentence();

    // The value of the text. A repeated key keeps its last value. A number
    // whose exact value is a whole number within 64 bits reads as an integer
    // (2e3 and 1.0 read as 2000 and 1), any other number as a double.
    // Throws ExtendedJSONValidationError (line, column and the reader's
    // sentence) for text that is not JSON, and DeveloperUtilityError
    // invalidJSON with nestingSentence() for text nested too deeply.
    static nlohmann::json parse(std::string_view text);
    // Checks the text as parse() does without building its value.
    static void check(std::string_view text);
};

class JSONTextUtility {
public:
    JSONTextUtility() = delete;

    // The largest text the utilities read, in UTF-8 bytes (25 MiB).
    static constexpr std::size_t maximumInputBytes = 26'214'400;

    // Checks, in order, stopping at the first finding: UTF-8, size, syntax
    // (and nesting), then repeated keys. Keys are compared as the JSON they
    // stand for, after unescaping, so "\u0061" repeats "a" while "\n" and "n"
    // are different keys. A repeated member's path is "$", then ".key" for a
    // member and "[n]" for an element, a key written as in the text with each
    // backslash removed and the character after it kept. Never throws.
    static JSONValidationReport validate(std::string_view text);

    // The text re-laid out: pretty-printed with two spaces per level and
    // ": " after keys, or minified without any whitespace between tokens. Key
    // order, number lexemes (1.50, 2e3, -0) and strings with their escapes
    // stay exactly as written; no line break ends the result. Throws
    // DeveloperUtilityError duplicateKeys (the report's paths) or invalidJSON
    // (the report's message).
    static std::string format(std::string_view text, bool prettyPrinted);

    // Whether the two texts mean the same JSON: numbers of equal value are
    // equal (1, 1.0, 1e0), object key order does not matter, array order
    // does, and a string never equals a number, boolean or null. Checks the
    // first text before the second; throws as format() does.
    static bool semanticallyEqual(std::string_view first, std::string_view second);

    // The value at `path`, written with sorted keys (pretty-printed when
    // asked); a string comes back quoted, numbers as read (1.50 as 1.5).
    // Paths: "$", then steps ".name" (up to the next "." or "["), "[n]" (an
    // optional sign and decimal digits) or "['name']" / "[\"name\"]". Checks
    // the text before the path; throws as format() does for the text, and
    // DeveloperUtilityError invalidJSONPath with the whole path for a path it
    // cannot read or one that selects nothing.
    static std::string extract(std::string_view text, std::string_view path, bool prettyPrinted);
};

}  // namespace tamrel
