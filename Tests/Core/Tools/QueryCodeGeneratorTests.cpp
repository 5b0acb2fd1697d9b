/*
 * Checks the text that a query code generator writes for Swift, TypeScript, Kotlin and a REST
 * request. Small builders make queries, and the tests compare the output with whole expected
 * texts, with tables of single literals and operators, or with parsed JSON. For escaping, a small
 * reader decodes the generated string literals again, so a test can compare what a literal means
 * with the text that went into the query. The tests share no mutable state and can run in any
 * order. The large sample query feeds four whole-text tests, so a change to it must be carried
 * into all four expected texts.
 */
#include "Tools/QueryCodeGenerator.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cctype>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

using namespace tamrel;
using Language = QueryCodeLanguage;

namespace {

// Each call draws a new random ID, so two filters built from the same arguments still differ in
// it. The expected texts below contain no ID, which is why this does not disturb them.
QueryFilter filter(std::string path, QueryOperator operation, FirestoreValue value) {
    return QueryFilter{Uuid::random(), std::move(path), operation, std::move(value)};
}

QueryOrder order(std::string path, QueryOrder::Direction direction = QueryOrder::Direction::ascending) {
    return QueryOrder{Uuid::random(), std::move(path), direction};
}

// The parse result is dereferenced without a check, so pass only text that parses as a timestamp.
Instant instant(const char* text) { return *parseRFC3339(text); }

// Every operator once, every kind of value, two orderings and a limit.
FirestoreQuery everyOperatorAndValueKind() {
    using Op = QueryOperator;
    using V = FirestoreValue;
    // The order of the filters and orderings is part of the contract, because the expected texts
    // list them in the same order. The doubles 0.25, 37.5 and -122.25 are exact in binary, so no
    // rounding can show in the output, and 7.0 shows that a whole double keeps its decimal point.
    // The bytes 'h', 'i' come out as "aGk=" in Base64.
    return FirestoreQuery(
        "users",
        {
            filter("name", Op::equal, V::string("Ada")),
            filter("age", Op::notEqual, V::integer(18)),
            filter("debt", Op::lessThan, V::integer(-7)),
            filter("score", Op::lessThanOrEqual, V::doubleValue(7.0)),
            filter("ratio", Op::greaterThan, V::doubleValue(0.25)),
            filter("createdAt", Op::greaterThanOrEqual, V::timestamp(instant("2024-05-01T12:30:00Z"))),
            filter("places", Op::arrayContains, V::geoPoint(37.5, -122.25)),
            filter("owner", Op::in, V::array({V::string("a"), V::integer(1)})),
            filter("parent", Op::notIn,
                   V::array({V::reference("projects/p/databases/(default)/documents/users/u1"), V::bytes({'h', 'i'})})),
            filter("tags", Op::arrayContainsAny,
                   V::array({V::null(), V::map({{"k", V::integer(1)}}), V::boolean(false)})),
            filter("meta", Op::equal, V::map({{"k", V::integer(1)}})),
            filter("deletedAt", Op::equal, V::null()),
            filter("active", Op::equal, V::boolean(true)),
        },
        {order("age"), order("name", QueryOrder::Direction::descending)}, 25);
}

// With no filters and no orderings, what the generator adds to the collection is the limit of 50.
FirestoreQuery onlyLimit(std::string collection = "users") { return FirestoreQuery(std::move(collection), {}, {}, 50); }

// --- A reader of string literals, one per target language --------------------
//
// Reads the double-quoted literal that starts at text[position] the way the
// language's compiler does and returns the text it stands for, or nothing when
// the compiler would refuse it: a raw line break or other control character,
// an escape the language does not know, or (Kotlin) a "$" that starts a
// string template.

void appendUTF8(std::string& out, std::uint32_t codePoint) {
    // The branches follow the UTF-8 length limits: one byte below 0x80, two below 0x800, three
    // below 0x10000, then four. The first byte carries the length mark and the top bits, and each
    // later byte carries six bits under the mark 0x80.
    if (codePoint < 0x80) {
        out += static_cast<char>(codePoint);
    } else if (codePoint < 0x800) {
        out += static_cast<char>(0xC0 | (codePoint >> 6));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        // For example 0x2028 gives E2 80 A8: the top four bits are 2, the middle six are 0 and the
        // low six are 0x28.
        out += static_cast<char>(0xE0 | (codePoint >> 12));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else {
        // For example 0x1F525 gives F0 9F 94 A5, the same four bytes that the escaping table below
        // expects to pass through unchanged.
        out += static_cast<char>(0xF0 | (codePoint >> 18));
        out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
}

std::optional<std::uint32_t> hexValue(std::string_view digits) {
    if (digits.empty()) return std::nullopt;
    std::uint32_t value = 0;
    for (char c : digits) {
        // Both letter cases are accepted. The -1 marks a character that is not a hex digit and
        // makes the whole text invalid, rather than ending the number early.
        int digit = (c >= '0' && c <= '9')   ? c - '0'
                    : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                    : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                             : -1;
        if (digit < 0) return std::nullopt;
        // Four bits are added per digit, so "1B" gives 1 * 16 + 11 = 27. A 32-bit value holds at
        // most eight digits; readLiteral keeps to that by capping Swift escapes at eight and
        // taking exactly four elsewhere.
        value = value * 16 + static_cast<std::uint32_t>(digit);
    }
    return value;
}

bool isControl(std::string_view text, std::size_t i) {
    // Where char is signed, a byte such as 0xC2 would be negative, count as less than 0x20 and
    // never equal 0xC2. The cast keeps the comparisons in the range 0 to 255.
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7F) return true;
    // Bytes past the end count as 0, which lies in none of the ranges tested below, so a sequence
    // cut off by the end of the text is not taken for a control character.
    const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
    const auto third = i + 2 < text.size() ? static_cast<unsigned char>(text[i + 2]) : 0;
    // In UTF-8, C2 80 to C2 9F are U+0080 to U+009F, and E2 80 A8 and E2 80 A9 are the line and
    // paragraph separators. Masking with 0xFE drops the lowest bit, so A8 and A9 both match one
    // comparison.
    return (byte == 0xC2 && next >= 0x80 && next <= 0x9F) || (byte == 0xE2 && next == 0x80 && (third & 0xFE) == 0xA8);
}

// The value is the decoded text, with escapes already resolved, so it can be shorter than the
// source. The end is an index into the whole text given to readLiteral, not an offset from the
// opening quote, so a caller can go on reading from it.
struct Literal {
    std::string value;
    std::size_t end;  // just past the closing quote
};

// Goes through the text once; each turn of the loop takes either one raw byte or one complete
// escape. A position past the end, or one that is not on a double quote, gives nothing.
std::optional<Literal> readLiteral(std::string_view text, std::size_t position, Language language) {
    if (position >= text.size() || text[position] != '"') return std::nullopt;
    std::string value;
    std::size_t i = position + 1;
    while (i < text.size()) {
        const char c = text[i];
        // An escaped quote never gets here, because the escape branch steps over the backslash and
        // the quote together. So this one closes the literal.
        if (c == '"') return Literal{value, i + 1};
        // Runs before the byte is copied, so a raw control character is refused while its escaped
        // form, handled further down, is accepted.
        if (isControl(text, i)) return std::nullopt;
        // A "$" starts a Kotlin template only before a brace, an underscore or a letter. In "pay
        // $5" it is plain text, as it is when nothing follows it.
        if (language == Language::kotlin && c == '$' && i + 1 < text.size()) {
            const char next = text[i + 1];
            // The cast is needed because std::isalpha is undefined for negative values other than
            // EOF, which bytes of non-ASCII text can be where char is signed.
            if (next == '{' || next == '_' || std::isalpha(static_cast<unsigned char>(next))) return std::nullopt;
        }
        // Characters of several bytes are copied one byte at a time, which leaves their UTF-8 form
        // intact.
        if (c != '\\') {
            value += c;
            ++i;
            continue;
        }
        // A backslash as the last character has nothing to escape, and reading text[i + 1] would
        // go past the end.
        if (i + 1 >= text.size()) return std::nullopt;
        const char e = text[i + 1];
        i += 2;
        switch (e) {
            // Each continue goes to the next turn of the while loop. Only the break for 'u' leaves
            // the switch towards the code below it, so a new simple escape must end in continue
            // too.
            case '\\': value += '\\'; continue;
            case '"': value += '"'; continue;
            case '\'': value += '\''; continue;
            case 'n': value += '\n'; continue;
            case 'r': value += '\r'; continue;
            case 't': value += '\t'; continue;
            // Kotlin alone knows \$. Refusing it elsewhere shows up a generator that uses Kotlin's
            // escaping for another language.
            case '$':
                if (language != Language::kotlin) return std::nullopt;
                value += '$';
                continue;
            case 'u': break;
            default: return std::nullopt;
        }
        // Unicode escapes: \u{1-8 hex} in Swift, exactly four digits elsewhere.
        std::optional<std::uint32_t> codePoint;
        if (language == Language::swift) {
            const auto close = text.find('}', i);
            if (i >= text.size() || text[i] != '{' || close == std::string_view::npos || close - i - 1 > 8) {
                return std::nullopt;
            }
            codePoint = hexValue(text.substr(i + 1, close - i - 1));
            i = close + 1;
        } else {
            if (i + 4 > text.size()) return std::nullopt;
            codePoint = hexValue(text.substr(i, 4));
            i += 4;
        }
        // Reached with no value when the digits were missing or one of them was not a hex digit.
        if (!codePoint) return std::nullopt;
        appendUTF8(value, *codePoint);
    }
    // The text ran out before a closing quote, so the literal is unterminated.
    return std::nullopt;
}

// The texts of all string literals of generated code, in order; fails the
// test at the first literal the language would refuse. Outside literals the
// generated code holds no double quotes.
std::vector<std::string> stringLiterals(std::string_view code, Language language) {
    std::vector<std::string> literals;
    // The loop header has no increment because the step varies: one character outside a literal,
    // the whole literal when one is found. Going on from its end keeps escaped quotes inside it
    // from being taken for new openings.
    for (std::size_t i = 0; i < code.size();) {
        if (code[i] != '"') {
            ++i;
            continue;
        }
        auto literal = readLiteral(code, i, language);
        if (!literal) {
            // ADD_FAILURE records the failure and carries on. The fatal macros such as FAIL return
            // without a value, so they cannot be used in a function that returns a vector.
            ADD_FAILURE() << "invalid " << rawValue(language) << " literal at " << i << " in:\n" << code;
            return literals;
        }
        literals.push_back(literal->value);
        i = literal->end;
    }
    return literals;
}

}  // namespace

// --- Languages ------------------------------------------------------------------

TEST(QueryCodeLanguageTests, FourLanguagesInPickerOrderWithTheirRawTexts) {
    const char* names[] = {"swift", "typeScript", "kotlin", "rest"};
    // This has to be an ASSERT: the loop takes its bound from the language list but also indexes
    // names, so a longer list would read past the array.
    ASSERT_EQ(allQueryCodeLanguages.size(), std::size(names));
    for (std::size_t i = 0; i < allQueryCodeLanguages.size(); ++i) {
        EXPECT_EQ(rawValue(allQueryCodeLanguages[i]), names[i]);
        EXPECT_EQ(queryCodeLanguageFromRawValue(names[i]), allQueryCodeLanguages[i]);
    }
    // The lookup is exact and case-sensitive. Near misses and the empty text give no language
    // rather than a default.
    for (const char* other : {"Swift", "typescript", "", "javascript"}) {
        EXPECT_FALSE(queryCodeLanguageFromRawValue(other).has_value()) << other;
    }
}

// --- Whole texts ----------------------------------------------------------------

TEST(QueryCodeGeneratorTests, SwiftTextForEveryOperatorAndValueKind) {
    // Compares the complete text, so the line breaks count as well, including the absence of one
    // after the last line. Timestamps appear with three decimals, references as their path and
    // bytes as Base64, each in quotes.
    EXPECT_EQ(QueryCodeGenerator::generate(everyOperatorAndValueKind(), Language::swift, "p", "(default)"),
              R"(var query = Firestore.firestore().collection("users")
query = query.whereField("name", isEqualTo: "Ada")
query = query.whereField("age", isNotEqualTo: 18)
query = query.whereField("debt", isLessThan: -7)
query = query.whereField("score", isLessThanOrEqualTo: 7.0)
query = query.whereField("ratio", isGreaterThan: 0.25)
query = query.whereField("createdAt", isGreaterThanOrEqualTo: "2024-05-01T12:30:00.000Z")
query = query.whereField("places", arrayContains: { latitude: 37.5, longitude: -122.25 })
query = query.whereField("owner", in: ["a", 1])
query = query.whereField("parent", notIn: ["projects/p/databases/(default)/documents/users/u1", "aGk="])
query = query.whereField("tags", arrayContainsAny: [null, /* map value */, false])
query = query.whereField("meta", isEqualTo: /* map value */)
query = query.whereField("deletedAt", isEqualTo: null)
query = query.whereField("active", isEqualTo: true)
query = query.order(by: "age", descending: false)
query = query.order(by: "name", descending: true)
query = query.limit(to: 25))");
}

TEST(QueryCodeGeneratorTests, TypeScriptTextForEveryOperatorAndValueKind) {
    // Here the clauses are arguments of one call: each stands on its own line indented by two
    // spaces, and the last one, the limit, has no comma after it.
    EXPECT_EQ(QueryCodeGenerator::generate(everyOperatorAndValueKind(), Language::typeScript, "p", "(default)"),
              R"(const q = query(collection(db, "users"),
  where("name", "==", "Ada"),
  where("age", "!=", 18),
  where("debt", "<", -7),
  where("score", "<=", 7.0),
  where("ratio", ">", 0.25),
  where("createdAt", ">=", "2024-05-01T12:30:00.000Z"),
  where("places", "array-contains", { latitude: 37.5, longitude: -122.25 }),
  where("owner", "in", ["a", 1]),
  where("parent", "not-in", ["projects/p/databases/(default)/documents/users/u1", "aGk="]),
  where("tags", "array-contains-any", [null, /* map value */, false]),
  where("meta", "==", /* map value */),
  where("deletedAt", "==", null),
  where("active", "==", true),
  orderBy("age", "asc"),
  orderBy("name", "desc"),
  limit(25)
);)");
}

TEST(QueryCodeGeneratorTests, KotlinTextForEveryOperatorAndValueKind) {
    // Integers carry the suffix L in Kotlin, also inside an array as in ["a", 1L], while doubles
    // do not. The limit is a plain 25 without the suffix.
    EXPECT_EQ(QueryCodeGenerator::generate(everyOperatorAndValueKind(), Language::kotlin, "p", "(default)"),
              R"(var query: Query = Firebase.firestore.collection("users")
query = query.whereEqualTo("name", "Ada")
query = query.whereNotEqualTo("age", 18L)
query = query.whereLessThan("debt", -7L)
query = query.whereLessThanOrEqualTo("score", 7.0)
query = query.whereGreaterThan("ratio", 0.25)
query = query.whereGreaterThanOrEqualTo("createdAt", "2024-05-01T12:30:00.000Z")
query = query.whereArrayContains("places", { latitude: 37.5, longitude: -122.25 })
query = query.whereIn("owner", ["a", 1L])
query = query.whereNotIn("parent", ["projects/p/databases/(default)/documents/users/u1", "aGk="])
query = query.whereArrayContainsAny("tags", [null, /* map value */, false])
query = query.whereEqualTo("meta", /* map value */)
query = query.whereEqualTo("deletedAt", null)
query = query.whereEqualTo("active", true)
query = query.orderBy("age", Query.Direction.ASCENDING)
query = query.orderBy("name", Query.Direction.DESCENDING)
query = query.limit(25))");
}

TEST(QueryCodeGeneratorTests, RESTTextForEveryOperatorAndValueKind) {
    const auto text = QueryCodeGenerator::generate(everyOperatorAndValueKind(), Language::rest, "p", "(default)");
    // The head ends in two line breaks: the second makes the blank line that separates the headers
    // from the JSON body.
    const std::string head =
        "POST https://firestore.googleapis.com/v1/projects/p/databases/(default)/documents:runQuery\n"
        "Authorization: Bearer ACCESS_TOKEN\n"
        "Content-Type: application/json\n\n";
    // Stops the test on a mismatch, since the body is cut off at head.size() further down and
    // substr throws when that lies beyond the end of the text.
    ASSERT_EQ(text.substr(0, head.size()), head);

    // In this form integers are JSON strings, such as "18", while doubles are JSON numbers. The
    // layout and key order of this sample do not matter, because it is parsed before it is
    // compared.
    const auto expectedBody = nlohmann::json::parse(R"({"structuredQuery": {
        "from": [{"collectionId": "users"}],
        "where": {"compositeFilter": {"op": "AND", "filters": [
            {"fieldFilter": {"field": {"fieldPath": "name"}, "op": "EQUAL", "value": {"stringValue": "Ada"}}},
            {"fieldFilter": {"field": {"fieldPath": "age"}, "op": "NOT_EQUAL", "value": {"integerValue": "18"}}},
            {"fieldFilter": {"field": {"fieldPath": "debt"}, "op": "LESS_THAN", "value": {"integerValue": "-7"}}},
            {"fieldFilter": {"field": {"fieldPath": "score"}, "op": "LESS_THAN_OR_EQUAL",
                             "value": {"doubleValue": 7.0}}},
            {"fieldFilter": {"field": {"fieldPath": "ratio"}, "op": "GREATER_THAN", "value": {"doubleValue": 0.25}}},
            {"fieldFilter": {"field": {"fieldPath": "createdAt"}, "op": "GREATER_THAN_OR_EQUAL",
                             "value": {"timestampValue": "2024-05-01T12:30:00.000Z"}}},
            {"fieldFilter": {"field": {"fieldPath": "places"}, "op": "ARRAY_CONTAINS",
                             "value": {"geoPointValue": {"latitude": 37.5, "longitude": -122.25}}}},
            {"fieldFilter": {"field": {"fieldPath": "owner"}, "op": "IN",
                             "value": {"arrayValue": {"values": [{"stringValue": "a"}, {"integerValue": "1"}]}}}},
            {"fieldFilter": {"field": {"fieldPath": "parent"}, "op": "NOT_IN",
                             "value": {"arrayValue": {"values": [
                                 {"referenceValue": "projects/p/databases/(default)/documents/users/u1"},
                                 {"bytesValue": "aGk="}]}}}},
            {"fieldFilter": {"field": {"fieldPath": "tags"}, "op": "ARRAY_CONTAINS_ANY",
                             "value": {"arrayValue": {"values": [
                                 {"nullValue": "NULL_VALUE"},
                                 {"mapValue": {"fields": {"k": {"integerValue": "1"}}}},
                                 {"booleanValue": false}]}}}},
            {"fieldFilter": {"field": {"fieldPath": "meta"}, "op": "EQUAL",
                             "value": {"mapValue": {"fields": {"k": {"integerValue": "1"}}}}}},
            {"fieldFilter": {"field": {"fieldPath": "deletedAt"}, "op": "EQUAL",
                             "value": {"nullValue": "NULL_VALUE"}}},
            {"fieldFilter": {"field": {"fieldPath": "active"}, "op": "EQUAL", "value": {"booleanValue": true}}}
        ]}},
        "orderBy": [{"field": {"fieldPath": "age"}, "direction": "ASCENDING"},
                    {"field": {"fieldPath": "name"}, "direction": "DESCENDING"}],
        "limit": 25
    }})");
    const auto body = text.substr(head.size());
    // Compares the content alone, without regard to spacing or key order. If this passes and the
    // next check fails, only the formatting has changed.
    EXPECT_EQ(nlohmann::json::parse(body), expectedBody);
    // Pretty-printed, keys sorted, nothing after the closing brace.
    EXPECT_EQ(body, expectedBody.dump(2));
}

TEST(QueryCodeGeneratorTests, LimitAloneStillGivesTheLimitLine) {
    const auto query = onlyLimit();
    // In the TypeScript text below, the limit is the sole clause and so has no comma behind it.
    EXPECT_EQ(QueryCodeGenerator::swift(query),
              "var query = Firestore.firestore().collection(\"users\")\nquery = query.limit(to: 50)");
    EXPECT_EQ(QueryCodeGenerator::typeScript(query), "const q = query(collection(db, \"users\"),\n  limit(50)\n);");
    EXPECT_EQ(QueryCodeGenerator::kotlin(query),
              "var query: Query = Firebase.firestore.collection(\"users\")\nquery = query.limit(50)");
}

// --- Literals -------------------------------------------------------------------

TEST(QueryCodeGeneratorTests, LiteralsOfEachValueKindPerLanguage) {
    using V = FirestoreValue;
    // NaN is tested with both signs and gives "nan" each time, while infinity keeps its minus
    // sign.
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double infinity = std::numeric_limits<double>::infinity();
    // Swift and TypeScript share one column because their literals are the same for all of these
    // values. The integers include both ends of the 64-bit range and the neighbour of the
    // smallest, which must still be an ordinary Kotlin literal. The byte 0xFF becomes "/w==": its
    // first six bits are 63, "/", and the other two, padded with zeros, are 48, "w".
    struct Case {
        FirestoreValue value;
        std::string swiftAndTypeScript;
        std::string kotlin;
    } cases[] = {
        {V::integer(18), "18", "18L"},
        // Kotlin has no literal for the smallest Long: -9223372036854775808L
        // is the negation of a literal too large to be a Long.
        {V::integer(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808", "Long.MIN_VALUE"},
        {V::integer(std::numeric_limits<std::int64_t>::min() + 1), "-9223372036854775807", "-9223372036854775807L"},
        {V::integer(std::numeric_limits<std::int64_t>::max()), "9223372036854775807", "9223372036854775807L"},
        {V::array({V::integer(std::numeric_limits<std::int64_t>::min())}), "[-9223372036854775808]",
         "[Long.MIN_VALUE]"},
        {V::doubleValue(18.0), "18.0", "18.0"},
        {V::doubleValue(-0.1), "-0.1", "-0.1"},
        {V::doubleValue(nan), "nan", "nan"},
        {V::doubleValue(-nan), "nan", "nan"},
        {V::doubleValue(infinity), "inf", "inf"},
        {V::doubleValue(-infinity), "-inf", "-inf"},
        {V::boolean(false), "false", "false"},
        {V::null(), "null", "null"},
        // Microseconds are kept: the literal must name the same instant.
        {V::timestamp(instant("2024-05-01T12:30:00.123456Z")), "\"2024-05-01T12:30:00.123456Z\"",
         "\"2024-05-01T12:30:00.123456Z\""},
        {V::geoPoint(7, -0.5), "{ latitude: 7.0, longitude: -0.5 }", "{ latitude: 7.0, longitude: -0.5 }"},
        {V::reference("users/a\"b"), R"("users/a\"b")", R"("users/a\"b")"},
        {V::bytes({0xFF}), "\"/w==\"", "\"/w==\""},
        {V::bytes({}), "\"\"", "\"\""},
        {V::array({}), "[]", "[]"},
        {V::array({V::array({V::integer(1)}), V::doubleValue(2)}), "[[1], 2.0]", "[[1L], 2.0]"},
        {V::map({}), "/* map value */", "/* map value */"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(QueryCodeGenerator::literal(c.value, Language::swift), c.swiftAndTypeScript);
        EXPECT_EQ(QueryCodeGenerator::literal(c.value, Language::typeScript), c.swiftAndTypeScript);
        EXPECT_EQ(QueryCodeGenerator::literal(c.value, Language::kotlin), c.kotlin);
    }
    // For REST a literal is compact JSON on one line, unlike the indented body of a whole request.
    EXPECT_EQ(QueryCodeGenerator::literal(V::integer(3), Language::rest), R"({"integerValue":"3"})");
}

TEST(QueryCodeGeneratorTests, OperatorNamesPerLanguage) {
    struct Case {
        QueryOperator operation;
        const char *swift, *web, *kotlin;
    } cases[] = {
        {QueryOperator::equal, "isEqualTo", "==", "whereEqualTo"},
        {QueryOperator::notEqual, "isNotEqualTo", "!=", "whereNotEqualTo"},
        {QueryOperator::lessThan, "isLessThan", "<", "whereLessThan"},
        {QueryOperator::lessThanOrEqual, "isLessThanOrEqualTo", "<=", "whereLessThanOrEqualTo"},
        {QueryOperator::greaterThan, "isGreaterThan", ">", "whereGreaterThan"},
        {QueryOperator::greaterThanOrEqual, "isGreaterThanOrEqualTo", ">=", "whereGreaterThanOrEqualTo"},
        {QueryOperator::arrayContains, "arrayContains", "array-contains", "whereArrayContains"},
        {QueryOperator::in, "in", "in", "whereIn"},
        {QueryOperator::notIn, "notIn", "not-in", "whereNotIn"},
        {QueryOperator::arrayContainsAny, "arrayContainsAny", "array-contains-any", "whereArrayContainsAny"},
    };
    // Ties the table to the operator list, so an operator added there fails this test until it
    // gets a row here.
    ASSERT_EQ(std::size(cases), allQueryOperators.size());
    for (const auto& c : cases) {
        EXPECT_EQ(QueryCodeGenerator::swiftOperator(c.operation), c.swift);
        EXPECT_EQ(QueryCodeGenerator::webOperator(c.operation), c.web);
        EXPECT_EQ(QueryCodeGenerator::kotlinOperator(c.operation), c.kotlin);
    }
}

// --- Escaping ---------------------------------------------------------------------

TEST(QueryCodeGeneratorTests, QuotesAndBackslashesGetABackslash) {
    // The raw string holds five characters. Each language must turn them into seven, one extra
    // backslash for the quote and one for the backslash. Escaping in two passes in the wrong order
    // would double the backslash just added before the quote.
    const std::string path = R"(a"b\c)";
    const auto query = FirestoreQuery("c", {filter(path, QueryOperator::equal, FirestoreValue::integer(1))}, {}, 5);
    EXPECT_NE(QueryCodeGenerator::swift(query).find(R"(whereField("a\"b\\c", isEqualTo: 1))"), std::string::npos);
    EXPECT_NE(QueryCodeGenerator::typeScript(query).find(R"(where("a\"b\\c", "==", 1))"), std::string::npos);
    EXPECT_NE(QueryCodeGenerator::kotlin(query).find(R"(whereEqualTo("a\"b\\c", 1L))"), std::string::npos);
}

TEST(QueryCodeGeneratorTests, ControlCharactersAndKotlinTemplatesAreEscaped) {
    struct Case {
        std::string text, swift, typeScript, kotlin;
    } cases[] = {
        {"a\nb", R"(a\nb)", R"(a\nb)", R"(a\nb)"},
        {"a\r\tb", R"(a\r\tb)", R"(a\r\tb)", R"(a\r\tb)"},
        {std::string("a\0b", 3), R"(a\u{0}b)", R"(a\u0000b)", R"(a\u0000b)"},
        {"\x1B[0m\x7F", R"(\u{1B}[0m\u{7F})", R"(\u001B[0m\u007F)", R"(\u001B[0m\u007F)"},
        {"next\xC2\x85line", R"(next\u{85}line)", R"(next\u0085line)", R"(next\u0085line)"},
        {"a\xE2\x80\xA8"
         "b\xE2\x80\xA9",
         R"(a\u{2028}b\u{2029})", R"(a\u2028b\u2029)", R"(a\u2028b\u2029)"},
        // The bidirectional controls, which would reorder the code as shown.
        {"a\xE2\x80\xAA"
         "b\xE2\x80\xAE"
         "c\xE2\x81\xA6"
         "d\xE2\x81\xA9",
         R"(a\u{202A}b\u{202E}c\u{2066}d\u{2069})", R"(a\u202Ab\u202Ec\u2066d\u2069)",
         R"(a\u202Ab\u202Ec\u2066d\u2069)"},
        {"$x ${System.exit(1)}", "$x ${System.exit(1)}", "$x ${System.exit(1)}", R"(\$x \${System.exit(1)})"},
        {"caf\xC3\xA9 \xE2\x80\x94 \xF0\x9F\x94\xA5", "caf\xC3\xA9 \xE2\x80\x94 \xF0\x9F\x94\xA5",
         "caf\xC3\xA9 \xE2\x80\x94 \xF0\x9F\x94\xA5", "caf\xC3\xA9 \xE2\x80\x94 \xF0\x9F\x94\xA5"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(QueryCodeGenerator::escape(c.text, Language::swift), c.swift);
        EXPECT_EQ(QueryCodeGenerator::escape(c.text, Language::typeScript), c.typeScript);
        EXPECT_EQ(QueryCodeGenerator::escape(c.text, Language::kotlin), c.kotlin);
    }
    // REST text gets JSON escapes, where "$" has no special meaning and stays bare.
    EXPECT_EQ(QueryCodeGenerator::escape("a\"\n$", Language::rest), R"(a\"\n$)");
}

// Every string literal in the generated code must be one the language's
// compiler accepts and must stand for exactly the text of the query: the
// collection, the field paths and the string values.
TEST(QueryCodeGeneratorTests, EveryLiteralIsValidAndMeansTheQueryText) {
    // Each name is hard for at least one language. In the raw string with the path, \t and \n are
    // a backslash and a letter, and must not come back as a tab and a line break. The backslash
    // before "$x" needs both characters escaped for Kotlin: with only the dollar escaped, the
    // result \\$x would be a backslash followed by a template.
    const std::string names[] = {
        R"(say "hi")",
        R"(C:\temp\n)",
        "line\nfeed",
        "cr\rtab\t",
        "$x",
        "${name.length}",
        "pay $5",
        "\\$x",
        R"(\(exit(1)))",
        std::string("nul\0", 4),
        "esc\x1B",
        "a\xC2\x85z\xE2\x80\xA8",
        "pi\xC3\xB1"
        "a",
    };
    for (const auto& name : names) {
        // The same name serves as collection, field path, value and ordering path, so one query
        // tries all four places where user text is written.
        const auto query = FirestoreQuery(name, {filter(name, QueryOperator::equal, FirestoreValue::string(name))},
                                          {order(name, QueryOrder::Direction::descending)}, 10);
        const std::vector<std::string> four = {name, name, name, name};
        EXPECT_EQ(stringLiterals(QueryCodeGenerator::swift(query), Language::swift), four) << name;
        EXPECT_EQ(stringLiterals(QueryCodeGenerator::kotlin(query), Language::kotlin), four) << name;
        // TypeScript also quotes the operator and the direction, so the list has six texts, in the
        // order they stand in the code.
        const std::vector<std::string> web = {name, name, "==", name, name, "desc"};
        EXPECT_EQ(stringLiterals(QueryCodeGenerator::typeScript(query), Language::typeScript), web) << name;
    }
    // The reader itself refuses what the fixed generator must never write.
    EXPECT_FALSE(readLiteral("\"a\nb\"", 0, Language::swift));
    // The same text is read twice to show that the template rule depends on the language: Kotlin
    // refuses it, TypeScript takes it as plain characters.
    EXPECT_FALSE(readLiteral(R"("${x}")", 0, Language::kotlin));
    EXPECT_TRUE(readLiteral(R"("${x}")", 0, Language::typeScript));
}

// --- The REST request -------------------------------------------------------------

TEST(QueryCodeGeneratorTests, RESTAddressOfRootAndNestedCollections) {
    // The last segment becomes the collection ID and the rest goes into the address. In the third
    // row the outer slashes are dropped, and the space, "?", "#" and "%" become %20, %3F, %23 and
    // %25, while the last row keeps its parentheses and encodes each UTF-8 byte of the accented
    // letter.
    struct Case {
        std::string collection, address, collectionId;
    } cases[] = {
        {"users", "/projects/p/databases/(default)/documents:runQuery", "users"},
        // A nested collection is queried under its parent document, whose
        // segments are percent-encoded like any request path.
        {"users/u1/orders", "/projects/p/databases/(default)/documents/users/u1:runQuery", "orders"},
        {"/users/a b?#%/orders/o1/lines/",
         "/projects/p/databases/(default)/documents/users/a%20b%3F%23%25/orders/o1:runQuery", "lines"},
        {"caf\xC3\xA9/d(1)/x", "/projects/p/databases/(default)/documents/caf%C3%A9/d(1):runQuery", "x"},
    };
    for (const auto& c : cases) {
        const auto text = QueryCodeGenerator::rest(onlyLimit(c.collection), "p", "(default)");
        const auto firstLine = text.substr(0, text.find('\n'));
        EXPECT_EQ(firstLine, "POST https://firestore.googleapis.com/v1" + c.address) << c.collection;
        // The first blank line ends the headers, so the body starts two characters after the point
        // where it is found.
        const auto body = nlohmann::json::parse(text.substr(text.find("\n\n") + 2));
        // Comparing the whole array also shows that it has one entry and that the entry has no
        // other keys.
        EXPECT_EQ(body["structuredQuery"]["from"],
                  nlohmann::json::parse(R"([{"collectionId": ")" + c.collectionId + R"("}])"))
            << c.collection;
    }
    // The IDs are written as given.
    const auto text = QueryCodeGenerator::rest(onlyLimit(), "my project", "db#1");
    EXPECT_EQ(text.substr(0, text.find('\n')),
              "POST https://firestore.googleapis.com/v1/projects/my project/databases/db#1/documents:runQuery");
}

TEST(QueryCodeGeneratorTests, RESTWritesNonFiniteDoublesInTheirRESTForm) {
    using V = FirestoreValue;
    // Puts one non-finite value directly in a filter and two inside an array, so both the plain
    // and the nested path through the encoder are covered.
    const auto query =
        FirestoreQuery("c",
                       {filter("a", QueryOperator::equal, V::doubleValue(std::numeric_limits<double>::quiet_NaN())),
                        filter("b", QueryOperator::in,
                               V::array({V::doubleValue(std::numeric_limits<double>::infinity()),
                                         V::doubleValue(-std::numeric_limits<double>::infinity())}))},
                       {}, 5);
    const auto text = QueryCodeGenerator::rest(query, "p", "d");
    const auto body = nlohmann::json::parse(text.substr(text.find("\n\n") + 2));
    // A reference into body, so body has to stay alive while it is used. The filters keep the
    // order of the query, which makes index 0 the NaN.
    const auto& filters = body["structuredQuery"]["where"]["compositeFilter"]["filters"];
    EXPECT_EQ(filters[0]["fieldFilter"]["value"], nlohmann::json::parse(R"({"doubleValue": "NaN"})"));
    EXPECT_EQ(filters[1]["fieldFilter"]["value"]["arrayValue"]["values"],
              nlohmann::json::parse(R"([{"doubleValue": "Infinity"}, {"doubleValue": "-Infinity"}])"));
    // The JSON library writes a non-finite number as null when it is stored as a number. The query
    // itself holds no null, so that word in the text would mean a value had been lost this way.
    EXPECT_EQ(text.find("null"), std::string::npos);
}

TEST(QueryCodeGeneratorTests, RESTFailsForAValueWithoutJSONForm) {
    using V = FirestoreValue;
    const auto nanPoint = V::geoPoint(std::numeric_limits<double>::quiet_NaN(), 1);
    const auto infinitePoint = V::geoPoint(0, std::numeric_limits<double>::infinity());
    // The second value hides the bad point behind a good integer in an array, so the error has to
    // come up through the nested encoding as well.
    for (const auto& value : {nanPoint, V::array({V::integer(1), infinitePoint})}) {
        const auto query = FirestoreQuery("c", {filter("where", QueryOperator::equal, value)}, {}, 5);
        // The request fails as a whole with an exception, so a caller never receives a partial
        // REST text for such a query.
        EXPECT_THROW(QueryCodeGenerator::generate(query, Language::rest, "p", "d"), json::EncodingError);
        // The source languages still write their text.
        EXPECT_NO_THROW(QueryCodeGenerator::generate(query, Language::swift, "p", "d"));
    }
    EXPECT_EQ(QueryCodeGenerator::literal(nanPoint, Language::kotlin), "{ latitude: nan, longitude: 1.0 }");
    // Written as try and catch because EXPECT_THROW checks the type of an exception but not its
    // message. FAIL is reached only if nothing was thrown.
    try {
        QueryCodeGenerator::rest(FirestoreQuery("c", {filter("g", QueryOperator::equal, nanPoint)}, {}, 5), "p", "d");
        FAIL() << "no error";
    } catch (const json::EncodingError& error) {
        // Compares the message word for word, so rewording it in the encoder means changing it
        // here too.
        EXPECT_STREQ(error.what(), "Unable to encode a non-finite geo point coordinate as JSON.");
    }
}
