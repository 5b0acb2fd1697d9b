/*
 * Pins the observable behaviour of the JSON text utilities: validation reports, reformatting,
 * writing of parsed values, comparison by meaning, path extraction and the reader underneath. The
 * tests mostly run tables of inputs through one static call and compare whole reports, texts or
 * errors, so a change of wording breaks them just as a change of logic does. Sentences for text
 * that is not JSON come at run time from ExtendedJSON::parseTree, while the utilities' own
 * sentences are spelled out here. Thrown errors are turned into values by failureOf, which lets a
 * test compare case and payload as well as text.
 */
#include "Values/ExtendedJSON.h"
#include "Values/JSON.h"
#include "Failures.h"
#include "Tools/JSONTextUtility.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <functional>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace tamrel {
// GoogleTest finds this printer by argument-dependent lookup, so it has to stay in the report's
// namespace; elsewhere a failed comparison would fall back to the default printing.
void PrintTo(const JSONValidationReport& report, std::ostream* out) {
    *out << "{isValid: " << report.isValid << ", paths: [";
    // Every path is followed by a semicolon, so two paths print as $.a;$.b; and an empty path
    // would still show.
    for (const auto& path : report.duplicateKeyPaths) *out << path << ";";
    *out << "], message: " << report.message << "}";
}
}  // namespace tamrel

using namespace tamrel;
using tamrel::testing::failureOf;

namespace {

const std::string validMessage = "Valid JSON. No duplicate object keys found.";
const std::string duplicatesMessage = "Valid syntax, but duplicate keys would overwrite earlier values.";
const std::string nestingMessage = "JSON nesting exceeds the 512-level limit.";

// A report with repeated keys counts as invalid although the text parses. The paths are expected
// in the order given here.
JSONValidationReport duplicatesReport(std::vector<std::string> paths) {
    return {false, std::move(paths), duplicatesMessage};
}

// The reader's own sentence for a text that is not JSON.
std::string readerMessage(const std::string& text) {
    return failureOf<ExtendedJSONValidationError>([&] { ExtendedJSON::parseTree(text, 0); }).what();
}

// `levels` arrays, or objects with the member "a", one inside the other.
std::string nested(std::size_t levels, bool objects = false) {
    std::string text;
    // An object level takes five characters to open and one to close, so levels * 6 + 1 is exact
    // for objects: nested(2, true) is {"a":{"a":1}}, 13 characters. Arrays need only two per
    // level.
    text.reserve(levels * 6 + 1);
    for (std::size_t i = 0; i < levels; ++i) text += objects ? "{\"a\":" : "[";
    // The innermost value is a scalar and adds no level, so nested(512) holds exactly 512
    // containers and sits on the limit.
    text += "1";
    for (std::size_t i = 0; i < levels; ++i) text += objects ? "}" : "]";
    return text;
}

// Fixes the expected error type, so callers can compare the result with == or read its sentence.
DeveloperUtilityError utilityFailure(const std::function<void()>& operation) {
    return failureOf<DeveloperUtilityError>(operation);
}

}  // namespace

// --- Errors ----------------------------------------------------------------------

TEST(DeveloperUtilityErrorTests, EachCaseReadsItsSentence) {
    struct Case {
        DeveloperUtilityError error;
        std::string sentence;
    };
    // The cases differ in how the payload enters the sentence: invalidJSON puts a prefix before
    // it, duplicateKeys joins the paths with a comma and a space and ends with a full stop, and
    // unsupportedConversion gives it unchanged.
    const std::vector<Case> cases = {
        {DeveloperUtilityError::invalidJSON("Unexpected end."), "Invalid JSON: Unexpected end."},
        {DeveloperUtilityError::duplicateKeys({"$.a", "$.b[0].c"}), "Duplicate object keys: $.a, $.b[0].c."},
        {DeveloperUtilityError::invalidJSONPath("$a"), "Unsupported JSONPath: $a. Use $.field, [index], or ['field']."},
        {DeveloperUtilityError::unsupportedConversion("JSONL line 3 is not an object."),
         "JSONL line 3 is not an object."},
        {DeveloperUtilityError::invalidUTF8(), "Input is not valid UTF-8."},
        {DeveloperUtilityError::invalidTimestamp(),
         "Enter an ISO 8601 date or Unix timestamp in seconds or milliseconds."},
    };
    for (const auto& [error, sentence] : cases) {
        EXPECT_EQ(error.what(), sentence);
        EXPECT_EQ(error.errorDescription(), sentence);
    }
}

TEST(DeveloperUtilityErrorTests, EqualWhenCaseAndPayloadAreEqual) {
    EXPECT_EQ(DeveloperUtilityError::invalidJSON("x"), DeveloperUtilityError::invalidJSON("x"));
    EXPECT_FALSE(DeveloperUtilityError::invalidJSON("x") == DeveloperUtilityError::invalidJSON("y"));
    // Same payload, different case: equality must look at the case too, because other tests tell
    // errors apart with ==.
    EXPECT_FALSE(DeveloperUtilityError::invalidJSON("x") == DeveloperUtilityError::unsupportedConversion("x"));
    EXPECT_EQ(DeveloperUtilityError::duplicateKeys({"$.a"}), DeveloperUtilityError::duplicateKeys({"$.a"}));
    EXPECT_FALSE(DeveloperUtilityError::duplicateKeys({"$.a"}) == DeveloperUtilityError::duplicateKeys({"$.b"}));
    EXPECT_EQ(DeveloperUtilityError::invalidUTF8(), DeveloperUtilityError::invalidUTF8());
}

// --- Validation ------------------------------------------------------------------

TEST(JSONValidationTests, ReportsValidTextAndTheReadersSentenceForInvalidText) {
    EXPECT_EQ(JSONTextUtility::validate(R"({"a": [1, 2.50, -0, 2e3], "b": {"c": null}})"),
              (JSONValidationReport{true, {}, validMessage}));
    // A bare scalar with blanks around it is a complete JSON text; no enclosing object or array is
    // required.
    EXPECT_EQ(JSONTextUtility::validate(" 42 "), (JSONValidationReport{true, {}, validMessage}));
    // 1e400 follows the number grammar but lies beyond the range of a double, and it is refused
    // like a syntax error.
    for (const std::string text : {"", "   \n\t", "{\"a\": }", "[1, 2,]", "{\"a\": 1} x", "{'a': 1}", "1e400"}) {
        const JSONValidationReport report = JSONTextUtility::validate(text);
        EXPECT_EQ(report, (JSONValidationReport{false, {}, readerMessage(text)})) << text;
        // The expected message comes from the same reader, so the comparison above would still
        // hold if its wording changed. This check separately requires that the sentence begins
        // with a position.
        EXPECT_TRUE(report.message.starts_with("Line ")) << report.message;
    }
}

TEST(JSONFormatTests, AByteOrderMarkIsDroppedAndNeverEatsTheValue) {
    for (const bool pretty : {false, true}) {
        // The mark is three bytes long. Dropping it must leave the whole string behind it, blanks
        // included, in both layouts.
        EXPECT_EQ(JSONTextUtility::format("\xEF\xBB\xBF\"a string with spaces\"", pretty), "\"a string with spaces\"");
        const std::string formatted = JSONTextUtility::format("\xEF\xBB\xBF{\"a\": \"b c\"}", pretty);
        EXPECT_FALSE(formatted.starts_with("\xEF\xBB\xBF"));
        // The two layouts differ in whitespace, so the result is compared by meaning and not as
        // text.
        EXPECT_TRUE(JSONTextUtility::semanticallyEqual(formatted, "{\"a\": \"b c\"}")) << formatted;
    }
}

TEST(JSONValidationTests, ANulByteIsNeverTheEndOfTheText) {
    // The parser underneath stops at NUL; a text with one is not JSON, and the
    // tools never act on the part before it.
    using namespace std::string_literals;
    // The s suffix keeps each literal's full length; built from a plain C string, the text would
    // end at its first NUL and the test would lose its point. The second text has the NUL as its
    // last byte, after a complete object, and is still refused.
    for (const std::string& text : {"2\0garbage"s, "{\"a\": 1}\0"s, "[1,\n \0 2]"s}) {
        const auto report = JSONTextUtility::validate(text);
        EXPECT_FALSE(report.isValid);
        EXPECT_NE(report.message.find("NUL character"), std::string::npos) << report.message;
        EXPECT_THROW(JSONTextUtility::format(text, true), std::exception);
    }
    // After the line break come a blank in column 1 and the NUL in column 2.
    EXPECT_NE(JSONTextUtility::validate("[1,\n \0 2]"s).message.find("Line 2, column 2"), std::string::npos);
}

TEST(JSONValidationTests, RefusesInvalidUTF8AndTextsOverTheSizeLimit) {
    // The byte C3 opens a two-byte UTF-8 sequence, but 28 is an ordinary "(" and cannot continue
    // it.
    EXPECT_EQ(JSONTextUtility::validate("\"\xC3\x28\""),
              (JSONValidationReport{false, {}, "Input is not valid UTF-8."}));

    // A string exactly at the limit is read; one byte more is refused before
    // reading, so even text that is not JSON gets the size sentence.
    std::string text = "\"" + std::string(JSONTextUtility::maximumInputBytes - 2, 'a') + "\"";
    ASSERT_EQ(text.size(), 26'214'400u);
    EXPECT_EQ(JSONTextUtility::validate(text), (JSONValidationReport{true, {}, validMessage}));
    // The old closing quote becomes a letter and a new quote follows, so the text is one byte
    // longer and still a well-formed string. Only its size can get it refused.
    text.back() = 'a';
    text += "\"";
    EXPECT_EQ(JSONTextUtility::validate(text),
              (JSONValidationReport{false, {}, "Input exceeds the 25 MB local utility limit."}));
}

TEST(JSONValidationTests, ListsEachRepeatedMemberPathOnceInCodePointOrder) {
    struct Case {
        std::string text;
        std::vector<std::string> paths;
    };
    // A key repeated three times gives one path, and $.a comes before $.b although b is repeated
    // first in the text. Array positions count from zero, so the object inside the third element
    // is $[2][0].
    const std::vector<Case> cases = {
        {R"({"a": 1, "a": 2})", {"$.a"}},
        {R"({"a": 1, "a": 2, "a": 3})", {"$.a"}},
        {R"({"a": {"b": 1, "b": 2}, "c": [0, {"d": 1, "d": 2}]})", {"$.a.b", "$.c[1].d"}},
        {R"({"b": 1, "b": 2, "a": 1, "a": 2})", {"$.a", "$.b"}},
        {"\xEF\xBB\xBF{\"a\":1,\"a\":2}", {"$.a"}},
        {R"([{"k": 1}, {"k": 2}, [{"x": 0, "x": 0}]])", {"$[2][0].x"}},
        // A key holding a dot or brackets is written into the path unchanged.
        {R"({"a.b": {"c[0]": 1, "c[0]": 2}})", {"$.a.b.c[0]"}},
        // Keys of sibling and nested objects are never compared.
        {R"({"x": {"k": 1}, "y": {"k": 2}, "k": {"k": 3}})", {}},
    };
    for (const auto& [text, paths] : cases) {
        const JSONValidationReport expected =
            paths.empty() ? JSONValidationReport{true, {}, validMessage} : duplicatesReport(paths);
        EXPECT_EQ(JSONTextUtility::validate(text), expected) << text;
    }
}

// Keys are compared as the text they stand for, and shown as written with each
// backslash removed.
TEST(JSONValidationTests, ComparesKeysAfterUnescapingAndShowsThemWithBackslashesRemoved) {
    struct Case {
        std::string text;
        std::vector<std::string> paths;
    };
    const std::vector<Case> cases = {
        {R"({"a": 1, "\u0061": 2})", {"$.u0061"}},
        {R"({"\u0061": 1, "a": 2})", {"$.a"}},
        {R"({"\n": 1, "n": 2})", {}},
        {R"({"\\": 1, "\u005C": 2})", {"$.u005C"}},
        {R"({"a\"b": 1, "a\u0022b": 2})", {"$.au0022b"}},
        {R"({"a\"b": 1, "a\"b": 2})", {"$.a\"b"}},
        {R"({"\/": 1, "/": 2})", {"$./"}},
        {"{\"\\ud83d\\ude00\": 1, \"\U0001F600\": 2}", {"$.\U0001F600"}},
        {"{\"\\u00e9\": 1, \"\u00E9\": 2, \"e\u0301\": 3}", {"$.\u00E9"}},
    };
    for (const auto& [text, paths] : cases) {
        const JSONValidationReport expected =
            paths.empty() ? JSONValidationReport{true, {}, validMessage} : duplicatesReport(paths);
        EXPECT_EQ(JSONTextUtility::validate(text), expected) << text;
    }
}

// --- Formatting ------------------------------------------------------------------

// What the utilities write from values (a conversion's JSON, a path's value)
// is written as json::serialize writes it, the bidirectional controls and
// the characters an editor shows as line breaks as escapes, and the escapes
// count against the output limit.
TEST(JSONWriteTests, WritesTheBidirectionalControlsAndSeparatorsAsEscapes) {
    // A braced list whose elements are all pairs starting with a string becomes an object in
    // nlohmann::json, so this is three members and not an array.
    const nlohmann::json value = {{"a", "x\u202Ey"}, {"b\u2066", 1}, {"c", "p\u2029q\uFDD0"}};
    for (const bool pretty : {false, true}) {
        const std::string written = JSONTextUtility::write(value, pretty);
        EXPECT_EQ(written, json::serialize(value, pretty ? json::Style::pretty : json::Style::compact));
        for (const char* raw : {"\u202E", "\u2029", "\uFDD0"}) EXPECT_EQ(written.find(raw), std::string::npos);
        for (const char* escape : {"\\u202e", "\\u2029", "\\ufdd0"}) EXPECT_NE(written.find(escape), std::string::npos);
    }
    // Each of these characters takes three bytes in UTF-8 but six as an escape. A limit equal to
    // the escaped length is enough, and one byte less fails, which shows that the limit is
    // inclusive and measured on the output.
    const std::size_t length = json::serialize(value).size();
    EXPECT_EQ(JSONTextUtility::write(value, false, length).size(), length);
    EXPECT_EQ(utilityFailure([&] { JSONTextUtility::write(value, false, length - 1); }).what(),
              JSONTextUtility::outputLimitSentence());
}

TEST(JSONFormatTests, MinifyingDropsLayoutAndKeepsLexemesAndStrings) {
    const std::string text = " { \"a\" :\n 1.50 ,\r\n\t\"b\" : [ 2e3 , -0 , 1E+2 ] ,\"s\" : \"x : y\" , \"e\" : { } } ";
    // Numbers are copied as spelled: 1.50 keeps its zero and 1E+2 its exponent, which a round trip
    // through a double would lose. The blanks around the colon inside the string stay too.
    EXPECT_EQ(JSONTextUtility::format(text, false), R"({"a":1.50,"b":[2e3,-0,1E+2],"s":"x : y","e":{}})");
}

TEST(JSONFormatTests, PrettyPrintingIndentsTwoSpacesPerLevel) {
    // Empty containers stay on one line even in the pretty form, and the blank inside [ ] is
    // dropped.
    const std::string text = R"({"a":{},"b":[ ],"c":[1,{"d":null}],"n":-0.0})";
    EXPECT_EQ(JSONTextUtility::format(text, true),
              "{\n"
              "  \"a\": {},\n"
              "  \"b\": [],\n"
              "  \"c\": [\n"
              "    1,\n"
              "    {\n"
              "      \"d\": null\n"
              "    }\n"
              "  ],\n"
              "  \"n\": -0.0\n"
              "}");
    // Formatting formatted text changes nothing.
    const std::string pretty = JSONTextUtility::format(text, true);
    EXPECT_EQ(JSONTextUtility::format(pretty, true), pretty);
    EXPECT_EQ(JSONTextUtility::format(pretty, false), R"({"a":{},"b":[],"c":[1,{"d":null}],"n":-0.0})");
}

TEST(JSONFormatTests, KeepsScalarsAndEscapedStringsAsWritten) {
    EXPECT_EQ(JSONTextUtility::format("\n\n 42 \n\n", true), "42");
    EXPECT_EQ(JSONTextUtility::format("\n\n 42 \n\n", false), "42");
    // An escaped quote does not end the string; an escaped backslash at its end does not hide the closing quote.
    const std::string text = R"([ "a\" , [ b", "c\\" , "{ \u0041 }" ])";
    EXPECT_EQ(JSONTextUtility::format(text, false), R"(["a\" , [ b","c\\","{ \u0041 }"])");
    // Commas, brackets and braces inside the strings must not open a level or break a line, so the
    // array has exactly three element lines.
    EXPECT_EQ(JSONTextUtility::format(text, true), "[\n  \"a\\\" , [ b\",\n  \"c\\\\\",\n  \"{ \\u0041 }\"\n]");
    // Characters beyond ASCII inside strings are copied; raw line and
    // paragraph separators, U+FDD0 and U+FDD1 and the bidirectional controls
    // are written as their escapes, as every JSON text the program writes.
    EXPECT_EQ(JSONTextUtility::format("{ \"\u00E9\" : \"\u2028 \U0001F600\" }", false),
              "{\"\u00E9\":\"\\u2028 \U0001F600\"}");
    // U+2026 shares its first two UTF-8 bytes with U+2029 and U+202E, and U+FF01 shares its first
    // with U+FDD0. Both must come out raw, so an escape decision based on the leading bytes alone
    // would fail here.
    for (const bool pretty : {false, true}) {
        EXPECT_EQ(
            JSONTextUtility::format("[\"a\u2029b\uFDD0\u202E\u2026\uFF01\"]", pretty),
            pretty ? "[\n  \"a\\u2029b\\ufdd0\\u202e\u2026\uFF01\"\n]" : "[\"a\\u2029b\\ufdd0\\u202e\u2026\uFF01\"]");
    }
}

TEST(JSONFormatTests, FailsWithTheReportsPathsOrMessage) {
    // Where validate returns a report, format throws: repeated keys become a duplicateKeys error
    // with the same paths, and any other refusal becomes invalidJSON around the report's message.
    EXPECT_EQ(utilityFailure([] { JSONTextUtility::format(R"({"a":1,"a":2,"b":[{"c":1,"c":2}]})", true); }),
              DeveloperUtilityError::duplicateKeys({"$.a", "$.b[0].c"}));
    EXPECT_EQ(utilityFailure([] { JSONTextUtility::format(R"({"a":1,"a":2,"b":[{"c":1,"c":2}]})", true); }).what(),
              std::string("Duplicate object keys: $.a, $.b[0].c."));
    EXPECT_EQ(utilityFailure([] { JSONTextUtility::format("  ", false); }),
              DeveloperUtilityError::invalidJSON(readerMessage("  ")));
    // The text is nothing but blanks, which would be refused for that reason as well; the size
    // sentence has to win.
    const std::string tooLarge(JSONTextUtility::maximumInputBytes + 1, ' ');
    EXPECT_EQ(utilityFailure([&] { JSONTextUtility::format(tooLarge, false); }).what(),
              std::string("Invalid JSON: Input exceeds the 25 MB local utility limit."));
    EXPECT_EQ(utilityFailure([] { JSONTextUtility::format("\"\xFF\"", false); }).what(),
              std::string("Invalid JSON: Input is not valid UTF-8."));
}

// --- Output limit ----------------------------------------------------------------

// `count` zeros inside `levels` arrays: pretty-printed, every zero gets a line
// indented by 2 × levels spaces.
std::string deepCommas(std::size_t levels, std::size_t count) {
    // The first zero is written before the loop, so a count of 0 gives the same text as a count of
    // 1. The length is 2 × levels + 2 × count - 1.
    std::string text(levels, '[');
    text += '0';
    for (std::size_t i = 1; i < count; ++i) text += ",0";
    text.append(levels, ']');
    return text;
}

// 500 levels stay below the nesting limit, so only the output limit can refuse the text. Each
// zero's line takes 1,000 blanks, the digit, a comma and a line break, about 1,003 bytes; 70,000
// of them come to some 70.2 million bytes.
TEST(JSONOutputLimitTests, FormattingFailsOnceTheResultPassesTheLimit) {
    // 140 KB whose pretty form would be about 70 MB.
    const std::string text = deepCommas(500, 70'000);
    const DeveloperUtilityError tooLarge = DeveloperUtilityError::unsupportedConversion(
        "The result would exceed the 64 MB output limit of the local utilities.");
    EXPECT_EQ(utilityFailure([&] { JSONTextUtility::format(text, true); }), tooLarge);
    // format rewrites the text and extract writes a parsed value, yet both must stop at the same
    // limit with the same error.
    EXPECT_EQ(utilityFailure([&] { JSONTextUtility::extract(text, "$", true); }), tooLarge);
    EXPECT_EQ(JSONTextUtility::outputLimitSentence(), tooLarge.text());
    // Minified it is no larger than the text.
    EXPECT_EQ(JSONTextUtility::format(text, false), text);
    EXPECT_EQ(JSONTextUtility::extract(text, "$", false), text);
}

// The measured length decides whether a value is written, so it must be the
// length of the text the writer writes.
TEST(JSONOutputLimitTests, WrittenLengthIsTheLengthOfTheWrittenText) {
    // The list covers the ends of the 64-bit integer ranges, floating-point spellings, short and
    // long escapes, multi-byte characters, empty containers and deep nesting, since each can make
    // a separate length count drift from the writer.
    const std::vector<std::string> texts = {
        "null",
        "true",
        "false",
        "0",
        "-9223372036854775808",
        "18446744073709551615",
        "[1.5, -0.0, 1e300, 2.5e-300, 123456789.125, 1e21, 100000000000000000000]",
        R"("plain")",
        R"("quote \" backslash \\ slash \/ controls \b\f\n\r\t \u0000 \u001f \u007f é 日本 \ud83d\ude00")",
        "[]",
        "{}",
        R"([[], {}, [[]], {"a": {}}])",
        R"({"b": [1, {"c\n": null, "a": [true, false]}], "a": "x", "\u0001": {}})",
        nested(40),
        nested(40, true),
    };
    for (const auto& text : texts) {
        const nlohmann::json value = JSONTextReader::parse(text);
        for (bool pretty : {false, true}) {
            const std::string written = json::serialize(value, pretty ? json::Style::pretty : json::Style::compact);
            EXPECT_EQ(JSONTextUtility::writtenLength(value, pretty), written.size()) << text << " pretty " << pretty;
            // A text exactly at the limit is written; one byte over it is not.
            EXPECT_EQ(JSONTextUtility::write(value, pretty, written.size()), written) << text;
            // For the text 0 the limit passed here is 0, and the write must still fail: zero is a
            // real limit, not a sign for "no limit".
            EXPECT_EQ(utilityFailure([&] { JSONTextUtility::write(value, pretty, written.size() - 1); }).text(),
                      JSONTextUtility::outputLimitSentence())
                << text;
        }
    }
    // Counting stops soon after the limit is passed, not at the end.
    const nlohmann::json wide(1'000, std::string(1'000, 'x'));
    EXPECT_GT(JSONTextUtility::writtenLength(wide, false), 1'000'000u);
    // The count may run somewhat past the limit of 100, so a result above the limit only says "too
    // long" and is not the full length.
    EXPECT_LT(JSONTextUtility::writtenLength(wide, false, 100), 10'000u);
}

// --- Comparison ------------------------------------------------------------------

TEST(JSONComparisonTests, ComparesByMeaning) {
    struct Case {
        std::string first;
        std::string second;
        bool equal;
    };
    // 9007199254740993 is 2^53 + 1, which a double rounds to ...992; the two must still differ,
    // even when one is spelled with .0. The 30-digit integer is beyond 64 bits and equals the
    // shorter spelling that rounds to the same double.
    const std::vector<Case> cases = {
        {R"({"a": 1, "b": [1, 2]})", R"({"b": [1, 2], "a": 1.0})", true},
        {"[1, 2]", "[2, 1]", false},
        {"1", "true", false},
        {"0", "false", false},
        {R"("1")", "1", false},
        {"null", R"("null")", false},
        {"true", R"("true")", false},
        {"[1, 1e0, 10E-1, 1.000]", "[1, 1, 1, 1]", true},
        {"[0.5, -0, 0.0, -2.50e2]", "[5e-1, 0, 0, -250]", true},
        {"1.5", "1.50001", false},
        {"1e-7", "0.0000001", true},
        {"123456789012345678901234567890", "1.2345678901234568e29", true},
        // Integers are compared exactly, also where doubles would round.
        {"9007199254740993", "9007199254740993.0", true},
        {"9007199254740993", "9007199254740992", false},
        {"18446744073709551615", "1.8446744073709551615e19", true},
        {"-9223372036854775808", "-9.223372036854775808E18", true},
        {R"({"a": {"x": [], "y": {}}})", R"({"a": {"y": {}, "x": []}})", true},
        {R"({"a": []})", R"({"a": {}})", false},
        {R"({"\u00e9": "\u0041"})", "{\"\u00E9\": \"A\"}", true},
        // Far from 1 numbers keep an exponent in the comparison form; either
        // way a value has one form.
        {"1e300", "1E+300", true},
        {"1e300", "1e301", false},
        {"-1e-300", "-0.1e-299", true},
        {"1e20", "100000000000000000000", true},
        {"1e21", "1000000000000000000000", true},
        {"[1e21]", "[1e22]", false},
        {"1.5e-7", "0.00000015", true},
        {"1.5e-8", "0.000000015", true},
        {"1.5e-8", "1.5e-7", false},
    };
    for (const auto& [first, second, equal] : cases) {
        EXPECT_EQ(JSONTextUtility::semanticallyEqual(first, second), equal) << first << " vs " << second;
        // Each pair is also compared the other way round, so the result may not depend on the
        // order of the arguments.
        EXPECT_EQ(JSONTextUtility::semanticallyEqual(second, first), equal) << second << " vs " << first;
    }
}

// Strings and keys holding the separators of the comparison form cannot make
// two different structures read alike.
TEST(JSONComparisonTests, StringsAndKeysHoldingSeparatorsStayDistinct) {
    // In a form that wrote members as key:s:value without escaping, both sides of the first pair
    // would read a:s:x,b:s:y. The last pair differs only in holding one backslash or two.
    const std::vector<std::pair<std::string, std::string>> different = {
        {R"({"a":"x,b:s:y"})", R"({"a":"x","b":"y"})"},
        {R"({"a:s:x,b":"y"})", R"({"a":"x","b":"y"})"},
        {R"(["a\",s:\"b"])", R"(["a","b"])"},
        {R"({"a":"}"})", R"({"a":""})"},
        {R"(["s:1"])", R"(["1"])"},
        {R"(["x\\"])", R"(["x\\\\"])"},
    };
    for (const auto& [first, second] : different) {
        EXPECT_FALSE(JSONTextUtility::semanticallyEqual(first, second)) << first << " vs " << second;
    }
}

TEST(JSONComparisonTests, FailsOnTheFirstTextBeforeTheSecond) {
    EXPECT_EQ(utilityFailure([] { JSONTextUtility::semanticallyEqual(R"({"a":1,"a":1})", "{}"); }),
              DeveloperUtilityError::duplicateKeys({"$.a"}));
    // Both texts are unusable here, and the error must be the one for the first.
    EXPECT_EQ(utilityFailure([] { JSONTextUtility::semanticallyEqual("[", R"({"b":1,"b":1})"); }),
              DeveloperUtilityError::invalidJSON(readerMessage("[")));
    EXPECT_EQ(utilityFailure([] { JSONTextUtility::semanticallyEqual("{}", R"({"b":1,"b":1})"); }),
              DeveloperUtilityError::duplicateKeys({"$.b"}));
}

// --- Extraction ------------------------------------------------------------------

TEST(JSONExtractTests, SelectsValuesAndWritesThemWithSortedKeys) {
    const std::string text =
        R"({"z": 1.50, "a": [5, "five", 2e3], "a b": true, "": null, "o": {"y": -0, "x": "\u00e9"}})";
    struct Case {
        std::string path;
        std::string compact;
    };
    // Values are written from the parsed tree, unlike in format: 2e3 becomes 2000, 1.50 becomes
    // 1.5, -0 becomes 0 and the keys are sorted. An index may carry a plus sign or leading zeros,
    // and a name after a dot may contain a blank.
    const std::vector<Case> cases = {
        {"$", R"({"":null,"a":[5,"five",2000],"a b":true,"o":{"x":"é","y":0},"z":1.5})"},
        {"$.a[0]", "5"},
        {"$.a[1]", R"("five")"},
        {"$.a[+1]", R"("five")"},
        {"$.a[01]", R"("five")"},
        {"$.a[2]", "2000"},
        {"$['a b']", "true"},
        {"$[\"a b\"]", "true"},
        {"$.a b", "true"},
        {"$['']", "null"},
        {"$.z", "1.5"},
        {"$.o", R"({"x":"é","y":0})"},
        {"$['o'].x", R"("é")"},
    };
    for (const auto& [path, compact] : cases) {
        EXPECT_EQ(JSONTextUtility::extract(text, path, false), compact) << path;
    }
    EXPECT_EQ(JSONTextUtility::extract(text, "$.o", true), "{\n  \"x\": \"é\",\n  \"y\": 0\n}");
    EXPECT_EQ(JSONTextUtility::extract(R"([[1, [2, 3]]])", "$[0][1][1]", true), "3");
    // Inside quoted brackets the dot belongs to the key; after a dot, a closing bracket and a
    // quote are ordinary characters of the name.
    EXPECT_EQ(JSONTextUtility::extract(R"({"a.b": {"]'": 7}})", "$['a.b'].]'", false), "7");
}

TEST(JSONExtractTests, RefusesPathsItCannotReadOrThatSelectNothing) {
    const std::string text = R"({"a": [1, {"b": 2}], "s": "text"})";
    // A path that cannot be read and one that finds nothing give the same error, which carries the
    // path as typed. An index too large for 64 bits must fail instead of wrapping round to an
    // element.
    for (const std::string path : {"$[-1]",
                                   "$.a.b",
                                   "$[0]",
                                   "$.missing",
                                   "$a",
                                   "$.",
                                   "$..",
                                   "$[]",
                                   "$[x]",
                                   "$.a[2]",
                                   "$.a[1][0]",
                                   "$.s.length",
                                   "$.a[1",
                                   "$['a]",
                                   "$[' a']",
                                   "$[1 ]",
                                   "",
                                   "a",
                                   "$.a[99999999999999999999]",
                                   "$.a[-0x1]"}) {
        const DeveloperUtilityError error = utilityFailure([&] { JSONTextUtility::extract(text, path, false); });
        EXPECT_EQ(error, DeveloperUtilityError::invalidJSONPath(path)) << path;
        EXPECT_EQ(error.what(), "Unsupported JSONPath: " + path + ". Use $.field, [index], or ['field'].");
    }
    // A minus sign alone does not spoil an index: -0 is zero and selects the first element, while
    // -1 above is refused.
    EXPECT_EQ(JSONTextUtility::extract(R"([7])", "$[-0]", false), "7");
}

TEST(JSONExtractTests, ChecksTheTextBeforeThePath) {
    // The path "bad" would fail as well, so these two checks show which error comes first.
    EXPECT_EQ(utilityFailure([] { JSONTextUtility::extract(R"({"a":1,"a":2})", "bad", false); }),
              DeveloperUtilityError::duplicateKeys({"$.a"}));
    EXPECT_EQ(utilityFailure([] { JSONTextUtility::extract("{", "bad", false); }),
              DeveloperUtilityError::invalidJSON(readerMessage("{")));
}

// --- Nesting ---------------------------------------------------------------------

TEST(JSONNestingTests, AcceptsFiveHundredTwelveLevelsAndRefusesDeeperText) {
    for (bool objects : {false, true}) {
        const std::string deepest = nested(512, objects);
        EXPECT_TRUE(JSONTextUtility::validate(deepest).isValid);
        EXPECT_EQ(JSONTextUtility::format(deepest, false), deepest);
        EXPECT_TRUE(JSONTextUtility::semanticallyEqual(deepest, deepest));
        EXPECT_EQ(JSONTextUtility::extract(deepest, "$", false), deepest);
        EXPECT_EQ(JSONTextUtility::validate(nested(513, objects)), (JSONValidationReport{false, {}, nestingMessage}));
    }
}

// A hostile text nested 100,000 levels deep is refused by every operation with
// an Invalid JSON sentence, without exhausting the stack.
TEST(JSONNestingTests, HostileDepthIsRefusedByEveryOperation) {
    const DeveloperUtilityError tooDeep = DeveloperUtilityError::invalidJSON(nestingMessage);
    for (bool objects : {false, true}) {
        const std::string hostile = nested(100'000, objects);
        // Half the text holds openings only: 100,000 brackets, or 60,000 object starts at five
        // characters each. The depth must be noticed while reading, before the missing ends are.
        const std::string unclosed = hostile.substr(0, hostile.size() / 2);
        EXPECT_EQ(JSONTextUtility::validate(hostile), (JSONValidationReport{false, {}, nestingMessage}));
        EXPECT_EQ(JSONTextUtility::validate(unclosed), (JSONValidationReport{false, {}, nestingMessage}));
        EXPECT_EQ(utilityFailure([&] { JSONTextUtility::format(hostile, true); }), tooDeep);
        // The first text is fine, so the refusal has to come from the second.
        EXPECT_EQ(utilityFailure([&] { JSONTextUtility::semanticallyEqual("1", hostile); }), tooDeep);
        EXPECT_EQ(utilityFailure([&] { JSONTextUtility::extract(hostile, "$", false); }), tooDeep);
        EXPECT_EQ(utilityFailure([&] { JSONTextUtility::extract(hostile, "$", false); }).what(),
                  "Invalid JSON: " + nestingMessage);
        // The reader reports excess depth with the utilities' own error type, but syntax errors as
        // ExtendedJSONValidationError, so a caller of parse has two types to handle.
        EXPECT_EQ(utilityFailure([&] { JSONTextReader::parse(hostile); }), tooDeep);
    }
}

// --- Reader ----------------------------------------------------------------------

TEST(JSONTextReaderTests, ReadsWholeNumbersAsIntegersAndKeepsTheLastOfRepeatedKeys) {
    const nlohmann::json value =
        JSONTextReader::parse(R"({"a": [1.0, 2e3, -0.0, 1.5, 1e20, -9223372036854775808.0, 18446744073709551615.0],
                                  "k": 1, "k": 2})");
    const nlohmann::json& numbers = value["a"];
    EXPECT_TRUE(numbers[0].is_number_unsigned());
    EXPECT_EQ(numbers[0].get<std::uint64_t>(), 1u);
    EXPECT_EQ(numbers[1].get<std::uint64_t>(), 2000u);
    // The minus sign of zero is lost, because the value is stored as an integer.
    EXPECT_TRUE(numbers[2].is_number_integer() && !numbers[2].is_number_float());
    EXPECT_EQ(numbers[2].get<std::int64_t>(), 0);
    EXPECT_TRUE(numbers[3].is_number_float());
    // 1e20 is whole but larger than the greatest unsigned 64-bit integer, about 1.8e19, so it
    // stays floating-point.
    EXPECT_TRUE(numbers[4].is_number_float());
    EXPECT_EQ(numbers[5].get<std::int64_t>(), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(numbers[6].get<std::uint64_t>(), std::numeric_limits<std::uint64_t>::max());
    // The reader itself accepts repeated keys and keeps the later value; refusing them is left to
    // the operations tested above.
    EXPECT_EQ(value["k"], 2);
    EXPECT_THROW(JSONTextReader::parse("[1,]"), ExtendedJSONValidationError);
    EXPECT_NO_THROW(JSONTextReader::check(nested(512)));
    EXPECT_THROW(JSONTextReader::check(nested(513)), DeveloperUtilityError);
}
