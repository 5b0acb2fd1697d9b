#pragma once

// Local tools for JSON text a user typed or pasted: validation (syntax and
// repeated object keys), formatting and minifying that keep key order and
// number lexemes, comparison by meaning, and reading one value out with a
// simple path. Also the error of every developer utility.
//
// Inputs are untrusted: every text is bounded in size (25 MiB) and in nesting
// (512 levels), and no reader or walker here recurses deeper than that, so no
// input can exhaust the stack. Every text written is bounded too (64 MiB),
// and an operation that still runs out of memory fails with a sentence.

#include "Values/Errors.h"

#include <nlohmann/json_fwd.hpp>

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

    // A text read as rows: a root object is one row, and with `arrayOfRows`
    // so is each element of a root array.
    struct RowLimits {
        std::size_t maximumRows;
        // Distinct keys of any one row.
        std::size_t maximumColumns;
        bool arrayOfRows = true;
    };
    // What stopped a text read as rows.
    enum class RowBreach {
        none,
        tooManyRows,
        tooManyColumns,
        // A root array where none is allowed, or an element of a root array
        // that is not an object.
        notAnObject,
    };
    // parse() that keeps to the row limits as it reads: it stops at the first
    // element or key beyond them, so a text of millions of rows costs no more
    // than the rows allowed. A text that is not rows is read to its end
    // without building anything, so a syntax error further on still counts
    // first; a breach of the limits stops reading at once. On a breach `rows`
    // is left null. Throws as parse() does for what it read.
    static RowBreach parseRows(std::string_view text, const RowLimits& limits, nlohmann::json& rows);
};

class JSONTextUtility {
public:
    JSONTextUtility() = delete;

    // The largest text the utilities read, in UTF-8 bytes (25 MiB).
    static constexpr std::size_t maximumInputBytes = 26'214'400;
    // The largest text they write (64 MiB). Pretty-printing indents every
    // line by its depth, so a text within the input limit could otherwise
    // grow to gigabytes.
    static constexpr std::size_t maximumOutputBytes = 67'108'864;
    // "The result would exceed the 64 MB output limit of the local utilities."
    static const std::string& outputLimitSentence();
    // "There is not enough memory to work on this input.": the
    // unsupportedConversion a utility fails with instead of std::bad_alloc.
    static const std::string& outOfMemorySentence();

    // The value as json::serialize writes it, keys sorted, pretty-printed
    // when asked. Measures the text first and throws DeveloperUtilityError
    // unsupportedConversion with outputLimitSentence() when it would be
    // longer than `limit`; the writer's own errors pass through.
    static std::string write(const nlohmann::json& value, bool prettyPrinted,
                             std::size_t limit = maximumOutputBytes);
    // The length of that text, counted without writing it; counting stops
    // soon after it passes `stopAbove`.
    static std::size_t writtenLength(const nlohmann::json& value, bool prettyPrinted,
                                     std::size_t stopAbove = static_cast<std::size_t>(-1));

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
    // (the report's message), and unsupportedConversion with
    // outputLimitSentence() as soon as the result passes maximumOutputBytes.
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
    // cannot read or one that selects nothing, and as write() does for a
    // result beyond the output limit.
    static std::string extract(std::string_view text, std::string_view path, bool prettyPrinted);
};

}  // namespace tamrel
