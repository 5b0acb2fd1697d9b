/*
 * Checks the Extended JSON text form of Firestore fields: what is written for each type, how it is
 * read back, which sizes are refused and how faults are reported. Plain JSON covers strings,
 * doubles, booleans, null, arrays and maps; other types sit in an object with a single member such
 * as "$integer". encode writes fields and decode reads them, while validate checks text without
 * asking for an object at the top. Broken limits and bad typed values raise ExtendedJSONError;
 * broken syntax raises ExtendedJSONValidationError, which carries a line and a column.
 */
#include "Values/ExtendedJSON.h"
#include "Failures.h"
#include "Values/Unicode.h"
#include "Values/VisibleText.h"

#include "Values/JSON.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cmath>
#include <limits>
#include <ostream>
#include <string>

namespace tamrel {
// Failure output shows fields as their compact Extended JSON.
void PrintTo(const FirestoreMap& fields, std::ostream* out) {
    // encode throws for fields holding a NaN or an infinity. Without the handler, printing such
    // fields in a failed comparison would throw too and hide the comparison itself. The function
    // lives in the fields' own namespace because the test framework finds it by argument-dependent
    // lookup.
    try {
        *out << ExtendedJSON::encode(fields, false);
    } catch (const std::exception& error) {
        *out << "<" << error.what() << ">";
    }
}
}  // namespace tamrel

using namespace tamrel;
using tamrel::testing::failureOf;

namespace {

const std::string kSmartQuoteMessage =
    "Smart quotes aren\u2019t valid JSON. Replace the curly quote with a straight double quote (\").";

Instant instant(const char* text) { return *parseRFC3339(text); }

ExtendedJSONError decodeFailure(const std::string& text) {
    return failureOf<ExtendedJSONError>([&] { ExtendedJSON::decode(text); });
}

ExtendedJSONError limitFailure(const std::string& text, const ExtendedJSONLimits& limits) {
    return failureOf<ExtendedJSONError>([&] { ExtendedJSON::validate(text, limits); });
}

// Expects the other error type than the two helpers above: syntax faults have a position, limit
// failures and bad typed values do not.
ExtendedJSONValidationError syntaxFailure(const std::string& text) {
    return failureOf<ExtendedJSONValidationError>([&] { ExtendedJSON::validate(text); });
}

// `levels` objects nested in each other around `innermost`:
// {"a":{"a":...innermost...}}.
std::string nestedObjects(int levels, const std::string& innermost) {
    // Two levels around 1 give {"a":{"a":1}}: the number lies at depth 2, the same as the count of
    // levels. The limit tests depend on this.
    std::string text;
    for (int i = 0; i < levels; ++i) text += "{\"a\":";
    text += innermost;
    text.append(static_cast<std::size_t>(levels), '}');
    return text;
}

// arrayOf(3) is [0,0,0] and arrayOf(0) is []; the first element alone goes without a comma.
std::string arrayOf(int count) {
    std::string text = "[";
    for (int i = 0; i < count; ++i) text += i == 0 ? "0" : ",0";
    return text + "]";
}

// The keys are numbered, k0, k1 and so on, so that no two are equal and the object really has as
// many fields as asked for.
std::string objectOf(int count) {
    std::string text = "{";
    for (int i = 0; i < count; ++i) text += (i == 0 ? "\"k" : ",\"k") + std::to_string(i) + "\":0";
    return text + "}";
}

}  // namespace

// --- The wrapper table -----------------------------------------------------------

TEST(ExtendedJSONMapping, EveryCaseWritesItsFormAndReadsBack) {
    // A bare number always means a double, which is why integers need their wrapper and are held
    // in it as strings. Bytes are Base64: 00 FF 10 splits into the six-bit groups 0, 15, 60 and
    // 16, which are written AP8Q.
    struct Case {
        const char* name;
        FirestoreValue value;
        std::string compact;  // the text of {"v": value}
    } cases[] = {
        {"string", FirestoreValue::string("h\u00e9 \"q\" \\ \n"), R"({"v":"hé \"q\" \\ \n"})"},
        {"integer", FirestoreValue::integer(-42), R"({"v":{"$integer":"-42"}})"},
        // Beyond the exact range of a double: every digit survives.
        {"largest integer", FirestoreValue::integer(std::numeric_limits<std::int64_t>::max()),
         R"({"v":{"$integer":"9223372036854775807"}})"},
        {"smallest integer", FirestoreValue::integer(std::numeric_limits<std::int64_t>::min()),
         R"({"v":{"$integer":"-9223372036854775808"}})"},
        {"double", FirestoreValue::doubleValue(-2.5e-7), R"({"v":-2.5e-07})"},
        // A whole double still reads back as a double, never as an integer.
        {"whole double", FirestoreValue::doubleValue(42), R"({"v":42.0})"},
        {"boolean", FirestoreValue::boolean(true), R"({"v":true})"},
        {"null", FirestoreValue::null(), R"({"v":null})"},
        {"timestamp", FirestoreValue::timestamp(instant("2026-01-01T00:00:00Z")),
         R"({"v":{"$timestamp":"2026-01-01T00:00:00.000Z"}})"},
        // Microseconds are kept, so saving an untouched field never changes it.
        {"timestamp with microseconds", FirestoreValue::timestamp(instant("2024-05-06T07:08:09.123456Z")),
         R"({"v":{"$timestamp":"2024-05-06T07:08:09.123456Z"}})"},
        {"geoPoint", FirestoreValue::geoPoint(37.0, -122.5),
         R"({"v":{"$geoPoint":{"latitude":37.0,"longitude":-122.5}}})"},
        {"reference", FirestoreValue::reference("projects/p/databases/(default)/documents/users/a b"),
         R"({"v":{"$reference":"projects/p/databases/(default)/documents/users/a b"}})"},
        {"bytes", FirestoreValue::bytes({0x00, 0xFF, 0x10}), R"({"v":{"$bytes":"AP8Q"}})"},
        {"empty bytes", FirestoreValue::bytes({}), R"({"v":{"$bytes":""}})"},
        {"array", FirestoreValue::array({FirestoreValue::integer(1), FirestoreValue::string("x")}),
         R"({"v":[{"$integer":"1"},"x"]})"},
        {"empty array", FirestoreValue::array({}), R"({"v":[]})"},
        {"map", FirestoreValue::map({{"z", FirestoreValue::null()}, {"a", FirestoreValue::boolean(false)}}),
         R"({"v":{"a":false,"z":null}})"},
        {"empty map", FirestoreValue::map({}), R"({"v":{}})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const FieldMap fields{{"v", c.value}};
        // Writing and reading are each held against the literal text first. A round trip alone
        // would also pass if both sides shared the same mistake.
        EXPECT_EQ(ExtendedJSON::encode(fields, false), c.compact);
        EXPECT_EQ(ExtendedJSON::decode(c.compact), fields);
        EXPECT_EQ(ExtendedJSON::decode(ExtendedJSON::encode(fields, true)), fields);
    }
}

TEST(ExtendedJSONWriting, PrettyFormPutsEachMemberOnItsOwnLineWithKeysSorted) {
    FieldMap fields;
    // Keys are set in reverse order on both levels, "zeta" before "alpha" and "y" before "b", so
    // the sorted output cannot come from insertion order. Empty containers stay on one line in the
    // pretty form too.
    fields.set("zeta", FirestoreValue::map({{"y", FirestoreValue::integer(2)}, {"b", FirestoreValue::array({})}}));
    fields.set("alpha", FirestoreValue::array({FirestoreValue::doubleValue(1.5), FirestoreValue::map({})}));
    EXPECT_EQ(ExtendedJSON::encode(fields, true),
              "{\n"
              "  \"alpha\": [\n"
              "    1.5,\n"
              "    {}\n"
              "  ],\n"
              "  \"zeta\": {\n"
              "    \"b\": [],\n"
              "    \"y\": {\n"
              "      \"$integer\": \"2\"\n"
              "    }\n"
              "  }\n"
              "}");
    EXPECT_EQ(ExtendedJSON::encode(fields, false), R"({"alpha":[1.5,{}],"zeta":{"b":[],"y":{"$integer":"2"}}})");
}

TEST(ExtendedJSONWriting, OnlyCharactersThatMisleadOrBreakLinesAreWrittenAsEscapes) {
    // A right-to-left override makes "abc\u202Eevil\u202C def" read "abc live def"
    // when written raw; a paragraph separator, a line separator, U+FDD0 and
    // U+FDD1 would split the line in an editor (Qt's text document keeps
    // none of the three but U+2028: it makes block breaks of them). Keys,
    // values and nested strings alike show escapes. Joiners, the soft
    // hyphen, the word joiner, the byte-order mark, tag characters and the
    // other noncharacters are what emoji and scripts need, or harmless:
    // written as themselves.
    FieldMap fields;
    fields.set("note", FirestoreValue::string("abc\u202Eevil\u202C def"));
    fields.set("k\u2066ey", FirestoreValue::array({FirestoreValue::string("\u2067x\u2069\u202A\u202D")}));
    fields.set("lines", FirestoreValue::string("first\u2029second\u2028third\uFDD0\uFDD1\r\n"));
    fields.set("persian", FirestoreValue::string("\u0645\u06CC\u200C\u062E\u0648\u0627\u0647\u0645"));
    fields.set("plain", FirestoreValue::string(
                            "h\u00e9 \U0001F469\u200D\U0001F4BB \u00AD\u2060\u200B\uFEFF\U000E0041\uFDCF\uFDEF"));
    const std::string compact = ExtendedJSON::encode(fields, false);
    EXPECT_EQ(compact,
              R"({"k\u2066ey":["\u2067x\u2069\u202a\u202d"],)"
              R"("lines":"first\u2029second\u2028third\ufdd0\ufdd1\r\n","note":"abc\u202eevil\u202c def",)"
              "\"persian\":\"\u0645\u06CC\u200C\u062E\u0648\u0627\u0647\u0645\","
              "\"plain\":\"h\u00e9 \U0001F469\u200D\U0001F4BB \u00AD\u2060\u200B\uFEFF\U000E0041\uFDCF\uFDEF\"}");
    for (bool pretty : {false, true}) {
        const std::string text = ExtendedJSON::encode(fields, pretty);
        EXPECT_FALSE(unicode::hasBidiControls(text));
        // Searching for the raw bytes shows that none of these slipped through in a key, a value
        // or the pretty layout.
        for (const char* raw : {"\u2028", "\u2029", "\uFDD0", "\uFDD1"}) EXPECT_EQ(text.find(raw), std::string::npos);
        EXPECT_EQ(ExtendedJSON::decode(text), fields);
    }
    // Text written with the other characters escaped (as earlier versions
    // wrote it), or with the separators raw, reads back to the same fields.
    const std::string escaped =
        R"({"k\u2066ey":["\u2067x\u2069\u202a\u202d"],)"
        "\"lines\":\"first\u2029second\u2028third\uFDD0\uFDD1\\r\\n\","
        R"("note":"abc\u202eevil\u202c def",)"
        R"("persian":"\u0645\u06cc\u200c\u062e\u0648\u0627\u0647\u0645",)"
        R"("plain":"h\u00e9 \ud83d\udc69\u200d\ud83d\udcbb \u00ad\u2060\u200b\ufeff\udb40\udc41\ufdcf\ufdef"})";
    EXPECT_EQ(ExtendedJSON::decode(escaped), fields);
}

// Every character of the Basic Multilingual Plane in a string: those the
// writer escapes are exactly the bidirectional controls, the two separators
// and U+FDD0 and U+FDD1 (besides JSON's own: the quote, the backslash and
// the control characters), and each comes back unchanged.
TEST(ExtendedJSONWriting, EveryCharacterOfTheBasicPlaneRoundTrips) {
    std::vector<char32_t> escaped;
    // Starts at the space because the control characters below it must be escaped in JSON anyway.
    for (char32_t c = 0x20; c <= 0xFFFF; ++c) {
        // The quote and the backslash are skipped for the same reason. D800 to DFFF are halves of
        // surrogate pairs, not characters, and have no valid UTF-8 form.
        if (c == '"' || c == '\\' || (c >= 0xD800 && c <= 0xDFFF)) continue;
        std::string utf8;
        if (c < 0x80) {
            utf8 = std::string(1, static_cast<char>(c));
        } else if (c < 0x800) {
            // Two bytes hold 5 and 6 bits: U+00E9 becomes C3 A9.
            utf8 = {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
        } else {
            // Three bytes hold 4, 6 and 6 bits: U+2028 becomes E2 80 A8.
            utf8 = {static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
                    static_cast<char>(0x80 | (c & 0x3F))};
        }
        FieldMap fields;
        fields.set("v", FirestoreValue::string("a" + utf8 + "b"));
        const std::string text = ExtendedJSON::encode(fields, false);
        // A character that was escaped no longer occurs as its own bytes in the text, so a failed
        // search means it was written as an escape.
        if (text.find(utf8) == std::string::npos) escaped.push_back(c);
        // ASSERT stops at the first character that does not come back; a general fault would
        // otherwise report tens of thousands of failures.
        ASSERT_EQ(ExtendedJSON::decode(text), fields) << std::hex << static_cast<unsigned>(c);
        // The predicate must agree with what the writer really does, since both answer the same
        // question for the same character.
        EXPECT_EQ(json::writtenAsEscape(c), text.find(utf8) == std::string::npos)
            << std::hex << static_cast<unsigned>(c);
    }
    // Thirteen characters, in ascending order because the loop collects them that way. The
    // comparison is exact, so a character that starts or stops being escaped fails here.
    const std::vector<char32_t> expected = {0x2028, 0x2029, 0x202A, 0x202B, 0x202C, 0x202D, 0x202E,
                                            0x2066, 0x2067, 0x2068, 0x2069, 0xFDD0, 0xFDD1};
    EXPECT_EQ(escaped, expected);
}

TEST(ExtendedJSONWriting, SameFieldsGiveTheSameTextWhateverTheInsertionOrder) {
    FieldMap first;
    first.set("b", FirestoreValue::integer(1));
    first.set("a", FirestoreValue::string("x"));
    first.set("C", FirestoreValue::null());
    // The same three entries in the opposite order. Stable text matters wherever two texts are
    // compared to see if the fields changed.
    FieldMap second;
    second.set("C", FirestoreValue::null());
    second.set("a", FirestoreValue::string("x"));
    second.set("b", FirestoreValue::integer(1));
    for (bool pretty : {false, true}) {
        EXPECT_EQ(ExtendedJSON::encode(first, pretty), ExtendedJSON::encode(second, pretty));
    }
    EXPECT_EQ(ExtendedJSON::encode(FieldMap{}, false), "{}");
    EXPECT_EQ(ExtendedJSON::encode(FieldMap{}, true), "{}");
}

TEST(ExtendedJSONWriting, NonFiniteNumbersAreRefusedNeverWrittenAsNull) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    // JSON has no form for these numbers, and a null in their place would read back as a Firestore
    // null. They are tried directly, in an array, two maps deep and as a coordinate, because the
    // check must reach every place that holds a double.
    const FirestoreValue values[] = {
        FirestoreValue::doubleValue(nan),
        FirestoreValue::doubleValue(-infinity),
        FirestoreValue::array({FirestoreValue::doubleValue(1), FirestoreValue::doubleValue(infinity)}),
        FirestoreValue::map({{"deep", FirestoreValue::map({{"x", FirestoreValue::doubleValue(nan)}})}}),
        FirestoreValue::geoPoint(nan, 1),
    };
    for (const auto& value : values) {
        for (bool pretty : {false, true}) {
            EXPECT_THROW(ExtendedJSON::encode(FieldMap{{"v", value}}, pretty), json::EncodingError);
        }
    }
}

// --- Reading -----------------------------------------------------------------------

TEST(ExtendedJSONReading, WrappersAreRecognisedOnlyAsTheSingleMemberBelowTheTopLevel) {
    // A wrapper needs exactly one member with the exact name, so "$Integer" or a second member
    // leaves an ordinary map. A payload of the wrong shape does too: the number 42 under
    // "$integer", text that is not Base64 under "$bytes", or a point without a longitude. At the
    // top level the same member is simply a field called "$integer".
    struct Case {
        const char* text;
        // What the reader gives for the text. A point's unknown "altitude" is dropped and its
        // longitude of 500 is kept, as no range is checked. The 23-digit number becomes the
        // nearest double.
        FieldMap expected;
    } cases[] = {
        {R"({"n": {"$integer": "42"}})", {{"n", FirestoreValue::integer(42)}}},
        {R"({"n": {"$integer": "+7"}})", {{"n", FirestoreValue::integer(7)}}},
        {R"({"n": {"$integer": 42}})", {{"n", FirestoreValue::map({{"$integer", FirestoreValue::doubleValue(42)}})}}},
        {R"({"n": {"$integer": "42", "x": 1}})",
         {{"n",
           FirestoreValue::map({{"$integer", FirestoreValue::string("42")}, {"x", FirestoreValue::doubleValue(1)}})}}},
        {R"({"$integer": "42"})", {{"$integer", FirestoreValue::string("42")}}},
        {R"({"n": {"$Integer": "42"}})", {{"n", FirestoreValue::map({{"$Integer", FirestoreValue::string("42")}})}}},
        {R"({"n": 42})", {{"n", FirestoreValue::doubleValue(42)}}},
        {R"({"n": 1e3, "m": -0.5, "big": 12345678901234567890123})",
         {{"n", FirestoreValue::doubleValue(1000)},
          {"m", FirestoreValue::doubleValue(-0.5)},
          {"big", FirestoreValue::doubleValue(12345678901234567890123.0)}}},
        {R"({"t": {"$timestamp": "2026-01-01T00:00:00Z"}})",
         {{"t", FirestoreValue::timestamp(instant("2026-01-01T00:00:00Z"))}}},
        {R"({"t": {"$timestamp": "2026-01-01T02:00:00.5+02:00"}})",
         {{"t", FirestoreValue::timestamp(instant("2026-01-01T00:00:00.500Z"))}}},
        {R"({"b": {"$bytes": "a b="}})", {{"b", FirestoreValue::map({{"$bytes", FirestoreValue::string("a b=")}})}}},
        {R"({"b": {"$bytes": "!!!!"}})", {{"b", FirestoreValue::map({{"$bytes", FirestoreValue::string("!!!!")}})}}},
        {R"({"b": {"$bytes": ""}})", {{"b", FirestoreValue::bytes({})}}},
        {R"({"g": {"$geoPoint": {"latitude": 1, "longitude": 500, "altitude": 3}}})",
         {{"g", FirestoreValue::geoPoint(1, 500)}}},
        {R"({"g": {"$geoPoint": {"latitude": 1}}})",
         {{"g",
           FirestoreValue::map({{"$geoPoint", FirestoreValue::map({{"latitude", FirestoreValue::doubleValue(1)}})}})}}},
        {R"({"g": {"$geoPoint": {"latitude": "1", "longitude": 2}}})",
         {{"g", FirestoreValue::map(
                    {{"$geoPoint", FirestoreValue::map({{"latitude", FirestoreValue::string("1")},
                                                        {"longitude", FirestoreValue::doubleValue(2)}})}})}}},
        {R"({"r": {"$reference": ""}})", {{"r", FirestoreValue::reference("")}}},
        {R"({"a": [{"$integer": "1"}, [null, true]]})",
         {{"a",
           FirestoreValue::array({FirestoreValue::integer(1),
                                  FirestoreValue::array({FirestoreValue::null(), FirestoreValue::boolean(true)})})}}},
        {"{}", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ExtendedJSON::decode(c.text), c.expected);
    }
}

TEST(ExtendedJSONReading, MalformedWrappersFailWithTheirSentence) {
    // Once the payload of "$integer" is a string, the wrapper counts as meant, and a string that
    // is no integer is an error instead of falling back to a map.
    const std::string invalidNumber =
        "The $integer value must be a whole number written as a string, for example {\"$integer\": \"42\"}.";
    // The first two lie one beyond the ends of the 64-bit range. The others show that no fraction,
    // blank, exponent, hex form or second sign is accepted, and that a sign needs digits after it.
    for (const char* digits :
         {"9223372036854775808", "-9223372036854775809", "4.2", " 42", "42 ", "1e3", "", "-", "+-1", "0x10"}) {
        SCOPED_TRACE(digits);
        ExtendedJSONError error = decodeFailure(std::string(R"({"n": {"$integer": ")") + digits + "\"}}");
        EXPECT_EQ(error, ExtendedJSONError::invalidNumber());
        EXPECT_EQ(error.what(), invalidNumber);
    }
    // No time at all, a date without a time, and a well-formed time on a day that does not exist.
    // The wrapper sits inside an array, so the error must also come out of nested values.
    for (const char* text : {"yesterday", "2026-01-01", "2026-02-30T00:00:00Z"}) {
        SCOPED_TRACE(text);
        ExtendedJSONError error = decodeFailure(std::string(R"({"t": [{"$timestamp": ")") + text + "\"}]}");
        EXPECT_EQ(error, ExtendedJSONError::invalidExtendedValue("Invalid $timestamp"));
        // The error is built from the bare words; its text adds the opening and the full stop.
        EXPECT_STREQ(error.what(), "Invalid Firestore value: Invalid $timestamp.");
    }
}

TEST(ExtendedJSONReading, OnlyAnObjectIsADocument) {
    for (const char* text : {"[1, 2]", "\"text\"", "42", "null"}) {
        SCOPED_TRACE(text);
        // validate accepts whatever is valid JSON; the demand for an object belongs to decode
        // alone. Text that passes the first may therefore still fail the second.
        EXPECT_NO_THROW(ExtendedJSON::validate(text));
        ExtendedJSONError error = decodeFailure(text);
        EXPECT_EQ(error.errorCase(), ExtendedJSONError::Case::invalidTopLevel);
        EXPECT_STREQ(error.what(),
                     "A document must be a JSON object enclosed in { and }. Arrays and single values are valid inside "
                     "fields, but not at the document root.");
    }
}

// --- Limits ------------------------------------------------------------------------

TEST(ExtendedJSONLimitsTest, DefaultValues) {
    const ExtendedJSONLimits& limits = ExtendedJSONLimits::defaultLimits();
    // The arguments are the bytes of the whole text, the nesting depth, the entries of one
    // container and the bytes of one string. 2097152 is 2 × 1024 × 1024 and 1048576 is half of
    // that.
    EXPECT_EQ(limits, ExtendedJSONLimits(2'097'152, 64, 10'000, 1'048'576));
    // The same object is returned on each call, so a reference to it may be kept.
    EXPECT_EQ(&limits, &ExtendedJSONLimits::defaultLimits());
    EXPECT_FALSE(limits == ExtendedJSONLimits(2'097'152, 64, 10'000, 1'048'575));
}

TEST(ExtendedJSONLimitsTest, EachDefaultLimitPassesAtItsBoundaryAndFailsOneBeyond) {
    const std::string megabyte(1'048'576, 'x');
    // Each pair differs by one unit. For the size, {} plus 2097150 blanks is exactly 2097152
    // bytes, and one more blank is too many. Arrays and objects share one count, and strings and
    // keys share one length, but each has its own sentence.
    struct Case {
        const char* name;
        std::string atLimit;
        std::string beyond;
        const char* sentence;
    } cases[] = {
        {"size", "{}" + std::string(2'097'150, ' '), "{}" + std::string(2'097'151, ' '),
         "JSON exceeds the 2097152-byte limit"},
        // The top-level object, 63 nested objects, then the number at depth 64.
        {"depth", nestedObjects(64, "1"), nestedObjects(65, "1"), "JSON nesting exceeds the 64-level limit"},
        {"array", "{\"a\":" + arrayOf(10'000) + "}", "{\"a\":" + arrayOf(10'001) + "}",
         "A JSON array exceeds the 10000-element limit"},
        {"object", objectOf(10'000), objectOf(10'001), "A JSON object exceeds the 10000-field limit"},
        {"string", "{\"s\":\"" + megabyte + "\"}", "{\"s\":\"" + megabyte + "x\"}",
         "A JSON string exceeds the 1048576-byte limit"},
        {"key", "{\"" + megabyte + "\":1}", "{\"" + megabyte + "x\":1}", "A JSON key exceeds the 1048576-byte limit"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The text at the limit goes through both calls, because a limit applied in one of them
        // alone, or off by one, would show here.
        EXPECT_NO_THROW(ExtendedJSON::validate(c.atLimit));
        EXPECT_NO_THROW(ExtendedJSON::decode(c.atLimit));
        ExtendedJSONError error = limitFailure(c.beyond, ExtendedJSONLimits::defaultLimits());
        EXPECT_EQ(error, ExtendedJSONError::exceedsLimit(c.sentence));
        EXPECT_EQ(error.what(), std::string(c.sentence));
        // decode must refuse the same text with the same error as validate, so a message shown
        // while checking still holds when reading.
        EXPECT_EQ(decodeFailure(c.beyond), error);
    }
}

TEST(ExtendedJSONLimitsTest, SizeIsCheckedBeforeTheTextIsParsed) {
    // Not JSON at all, yet the size is what fails.
    const ExtendedJSONLimits limits(4, 64, 10, 10);
    // Exactly four bytes, the size allowed, so the text is parsed and accepted.
    EXPECT_NO_THROW(ExtendedJSON::validate("[  ]", limits));
    // Five closing braces are one byte too many. Had the parser run first, the failure would be a
    // syntax error of the other type.
    EXPECT_EQ(limitFailure("}}}}}", limits), ExtendedJSONError::exceedsLimit("JSON exceeds the 4-byte limit"));
}

TEST(ExtendedJSONLimitsTest, CallerLimitsAndTheOrderOfChecks) {
    struct Case {
        const char* text;
        ExtendedJSONLimits limits;
        const char* sentence;  // nullptr: passes
    } cases[] = {
        // A scalar top level sits at depth 0.
        {"1", {100, 0, 10, 10}, nullptr},
        {"[1]", {100, 0, 10, 10}, "JSON nesting exceeds the 0-level limit"},
        // Depth is checked before a value's own length, and a container's
        // count before its members.
        {R"({"a":"long string"})", {100, 0, 10, 2}, "JSON nesting exceeds the 0-level limit"},
        {R"(["long string",1,2])", {100, 5, 2, 2}, "A JSON array exceeds the 2-element limit"},
        {R"({"long key":1,"b":2,"c":3})", {100, 5, 2, 2}, "A JSON object exceeds the 2-field limit"},
        // Elements in order: the first broken limit is reported.
        {R"(["long string",[[1]]])", {100, 1, 10, 4}, "A JSON string exceeds the 4-byte limit"},
        {R"([[[1]],"long string"])", {100, 1, 10, 4}, "JSON nesting exceeds the 1-level limit"},
        // Lengths are those of the strings after escapes are resolved.
        {R"(["\u00e9\u00e9"])", {100, 5, 10, 4}, nullptr},
        {R"(["\u00e9\u00e9\u00e9"])", {100, 5, 10, 4}, "A JSON string exceeds the 4-byte limit"},
        {R"({"\u00e9\u00e9\u00e9":1})", {100, 5, 10, 4}, "A JSON key exceeds the 4-byte limit"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        if (c.sentence == nullptr) {
            EXPECT_NO_THROW(ExtendedJSON::validate(c.text, c.limits));
        } else {
            EXPECT_EQ(limitFailure(c.text, c.limits), ExtendedJSONError::exceedsLimit(c.sentence));
        }
    }
}

TEST(ExtendedJSONLimitsTest, DecodeAppliesTheDefaultLimitsWhateverTheCallerChecked) {
    // Seventy levels pass the caller's 1000 but not the default 64. A check with looser limits
    // does not carry over into decode.
    const std::string deep = nestedObjects(70, "1");
    const ExtendedJSONLimits generous(1'000'000, 1'000, 100'000, 1'000'000);
    EXPECT_NO_THROW(ExtendedJSON::validate(deep, generous));
    EXPECT_EQ(decodeFailure(deep), ExtendedJSONError::exceedsLimit("JSON nesting exceeds the 64-level limit"));
}

TEST(ExtendedJSONLimitsTest, HostileNestingFailsCleanly) {
    // The arrays take 200000 bytes and the objects 600001, both below the size limit, so it is the
    // depth that fails.
    const std::size_t levels = 100'000;
    const std::string arrays = std::string(levels, '[') + std::string(levels, ']');
    const std::string objects = nestedObjects(static_cast<int>(levels), "1");
    const ExtendedJSONError tooDeep = ExtendedJSONError::exceedsLimit("JSON nesting exceeds the 64-level limit");
    EXPECT_EQ(limitFailure(arrays, ExtendedJSONLimits::defaultLimits()), tooDeep);
    EXPECT_EQ(decodeFailure(objects), tooDeep);

    // Unclosed nesting is a syntax error at the end of the text.
    ExtendedJSONValidationError unclosed = syntaxFailure(std::string(levels, '['));
    EXPECT_EQ(unclosed.line(), 1);
    // The fault is one past the last of the 100000 brackets, at column 100001, where the reader
    // wanted more text.
    EXPECT_EQ(unclosed.column(), static_cast<std::int64_t>(levels) + 1);

    // Even a caller that allows any depth walks a million levels without
    // running out of stack.
    const std::size_t million = 1'000'000;
    // Size and depth are as good as unlimited. A count of 10 is enough, since each of the arrays
    // holds at most one element.
    const ExtendedJSONLimits unbounded(std::numeric_limits<std::int64_t>::max(),
                                       std::numeric_limits<std::int64_t>::max(), 10, 10);
    // One function call per level would use up the stack at this depth, so the walk over the
    // value, and its release afterwards, must not recurse.
    EXPECT_NO_THROW(ExtendedJSON::validate(std::string(million, '[') + std::string(million, ']'), unbounded));
}

TEST(ExtendedJSONLimitsTest, LimitFailuresAreNeverTurnedIntoLineAndColumn) {
    // One entry per container is allowed and the object has two. The text is valid JSON over
    // several lines, so a line and column could be made up for it, but the limit error must come
    // out as it is.
    const ExtendedJSONLimits limits(100, 64, 1, 100);
    EXPECT_THROW(ExtendedJSON::validate("{\n\"a\": 1,\n\"b\": 2}", limits), ExtendedJSONError);
}

// --- Syntax errors -------------------------------------------------------------------

TEST(ExtendedJSONSyntax, CurlyQuotesOutsideStringsGetTheirOwnSentence) {
    ExtendedJSONValidationError error = syntaxFailure("{\u201ca\u201d: 1}");
    EXPECT_EQ(error, ExtendedJSONValidationError(1, 2, kSmartQuoteMessage));
    EXPECT_EQ(error.what(), "Line 1, column 2: " + kSmartQuoteMessage);

    // Single curly quotes too, after an escaped quote inside a string, on a later line.
    EXPECT_EQ(syntaxFailure("{\"a\\\"\u201c\": 1,\r\n  \u2018b\u2019: 2}"),
              ExtendedJSONValidationError(2, 3, kSmartQuoteMessage));

    // Curly quotes inside a straight-quoted string are text.
    EXPECT_NO_THROW(ExtendedJSON::validate("{\"a\": \"\u201cquoted\u201d \u2018too\u2019\"}"));
    EXPECT_EQ(ExtendedJSON::decode("{\"a\": \"\u201cq\u201d\"}"),
              (FieldMap{{"a", FirestoreValue::string("\u201cq\u201d")}}));
    // Inside a string, a syntax error is the reader's, not the curly-quote sentence.
    EXPECT_NE(syntaxFailure("{\"a\": \"\u201c\" 1}").message(), kSmartQuoteMessage);
}

TEST(ExtendedJSONSyntax, ErrorsCarryLineAndUTF16ColumnOfTheOffendingCharacter) {
    // In {"a" 1} the number is the sixth character, where a colon was due. With the emoji as key
    // it is the seventh unit, since the emoji counts as two; the accent takes two bytes but one
    // unit, so counting bytes would give 7 instead of 6. Text that ends too early is reported one
    // past its end.
    struct Case {
        const char* name;
        std::string text;
        std::int64_t line;
        std::int64_t column;
    } cases[] = {
        {"first line", R"({"a" 1})", 1, 6},
        {"third line", "{\n\"a\": 1,\n\"b\" 2\n}", 3, 5},
        {"CR LF is one break", "{\r\n\"a\": 1,\r\n\"b\" 2\r\n}", 3, 5},
        // U+1F600 is two UTF-16 code units: two more than an empty key.
        {"no emoji", R"({"" 1})", 1, 5},
        {"emoji", "{\"\U0001F600\" 1}", 1, 7},
        // A two-byte character is one unit.
        {"accent", "{\"\u00e9\" 1}", 1, 6},
        {"empty text", "", 1, 1},
        {"end of text", "{\"a\": [1,\n", 2, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ExtendedJSONValidationError error = syntaxFailure(c.text);
        EXPECT_EQ(error.line(), c.line);
        EXPECT_EQ(error.column(), c.column);
        // The full text is always the position followed by the message, so either can be shown
        // alone.
        EXPECT_EQ(error.what(),
                  "Line " + std::to_string(c.line) + ", column " + std::to_string(c.column) + ": " + error.message());
    }
}

TEST(ExtendedJSONSyntax, SentencesQuoteNoTextTheReaderReadBeforeTheFault) {
    // The reader's "last read" quote reaches back over earlier tokens (the
    // wrapper a sheet puts around a typed value, the line break before a
    // key); the line and column say where the fault is instead.
    struct Case {
        const char* name;
        // In [tru] the fault is the bracket at column 5, where the literal should have gone on.
        // The two open strings are 32 and 33 characters long and fail one past their end. They
        // contain "expected" and "last read" themselves, so cutting the reader's message at the
        // first such words would leave part of the user's text or lose part of the sentence.
        std::string text;
        std::int64_t line;
        std::int64_t column;
        const char* message;
    } cases[] = {
        {"a bare word as a value", R"({"value":active})", 1, 10, "Syntax error while parsing value - invalid literal."},
        {"a bare word as a key", "{\n Test}", 2, 2,
         "Syntax error while parsing object key - invalid literal; expected string literal."},
        {"a cut-off literal", "[tru]", 1, 5, "Syntax error while parsing value - invalid literal."},
        // The quoted text is the user's own and may look like the reader's
        // words around the quote.
        {"an open key holding the reader's words", R"({"'; expected ; last read: d: '{)", 1, 33,
         "Syntax error while parsing object key - invalid string: missing closing quote; expected string literal."},
        {"an open value holding the reader's words", R"(["x'; expected ']'; last read: 'y)", 1, 34,
         "Syntax error while parsing value - invalid string: missing closing quote."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ExtendedJSONValidationError error = syntaxFailure(c.text);
        EXPECT_EQ(error.line(), c.line);
        EXPECT_EQ(error.column(), c.column);
        EXPECT_EQ(error.message(), c.message);
        // The full text is searched as well, so the quote cannot return by way of the prefix and
        // message put together.
        EXPECT_EQ(std::string(error.what()).find("last read"), std::string::npos);
    }
}

TEST(ExtendedJSONSyntax, ReaderMessagesAreShownAsPlainSentences) {
    // The reader's own prefix with its exception name and position is gone; the sentence begins
    // with a capital and ends with a full stop.
    EXPECT_EQ(syntaxFailure(R"({"a" 1})").message(),
              "Syntax error while parsing object separator - unexpected number literal; expected ':'.");
    // The number is well-formed but larger than a double can hold. It is refused rather than read
    // as infinity, and this sentence does quote the number.
    EXPECT_EQ(syntaxFailure(R"({"a": 1e400})").message(), "Number overflow parsing '1e400'.");
    // A byte that UTF-8 never uses, an unfinished sequence, a trailing comma, text after the end,
    // and a raw line break in a string. They fail in different parts of the reader, and the same
    // rules for the sentence must hold for all of them.
    for (const std::string text : {"{\"a\": \"\xff\"}", "{\xc3}", "[1,]", "{} x", "{\"a\":\"x\ny\"}"}) {
        SCOPED_TRACE(text);
        const std::string message = syntaxFailure(text).message();
        EXPECT_EQ(message.find("json.exception"), std::string::npos);
        EXPECT_EQ(message.find("parse error"), std::string::npos);
        // The cast is needed because isupper is undefined for negative values, which a plain char
        // may hold for bytes above 127.
        EXPECT_TRUE(std::isupper(static_cast<unsigned char>(message.front())));
        EXPECT_EQ(message.back(), '.');
        // The reader may quote part of a broken character; the sentence stays UTF-8.
        EXPECT_TRUE(unicode::isValidUTF8(message));
    }
}
