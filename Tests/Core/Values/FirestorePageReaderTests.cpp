/*
 * Checks how Firestore's JSON replies become document pages and query results, and how unreadable
 * replies are reported. Small helpers assemble reply texts from fragments, parse them and hand the
 * root to the page reader, whose results are used after both the text and the parsed document are
 * gone. Successful reads are compared value by value. Failed ones are caught as decoding errors
 * and compared by their wording, which can include the path to the offending member.
 */
#include "Values/FirestorePageReader.h"

#include "Values/JSONReading.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace tamrel;

namespace {

// A reply text as the HTTP session holds one: with the parser's padding
// after it, or without (then the parser copies it first).
std::string reply(std::string text, bool padded = true) {
    // Only the capacity grows, not the size, so the text itself is unchanged. Returning the
    // parameter moves it, which keeps the reserved buffer; a copy need not carry the spare
    // capacity along, which is why the readers below take the text by reference.
    if (padded) text.reserve(text.size() + json::parsingPadding);
    return text;
}

// The parsed document is local and ends with this call, so the returned page must own its strings
// and values and not point into the JSON.
DocumentPage readListing(const std::string& text) {
    const auto document = json::Document::parseString(text);
    return FirestorePageReader::listedPageFromJSON(document.root());
}

std::vector<FirestoreDocument> readResults(const std::string& text) {
    const auto document = json::Document::parseString(text);
    return FirestorePageReader::queryResultsFromJSON(document.root());
}

// The failure's full text (its message and where it happened), or "read".
template <typename Read>
std::string failure(Read&& read, const std::string& text) {
    // Only the exception matters here; the value read is thrown away. An exception of another type
    // is not caught and fails the running test, so a reader that reports errors differently is
    // noticed.
    try {
        read(reply(text));
    } catch (const json::DecodingError& error) {
        return error.what();
    }
    return "read";
}

// Both arguments are pasted in as raw JSON. The rest goes after the closing bracket of the list,
// so it has to bring its own leading comma, as in ,"nextPageToken":"next".
std::string listing(const std::string& documents, const std::string& rest = "") {
    return R"({"documents":[)" + documents + "]" + rest + "}";
}

// The fields are the inside of the object, without its braces. The two times differ in their
// fractions, six digits against three, so swapping them or misreading a fraction shows.
std::string document(const std::string& fields, const std::string& name = "projects/p/databases/(default)/documents/c/d") {
    return R"({"name":")" + name + R"(","fields":{)" + fields +
           R"(},"createTime":"2024-01-02T03:04:05.123456Z","updateTime":"2024-01-02T03:04:05.654Z"})";
}

// The one field "v" of the only document of a listing.
FirestoreValue onlyValue(const std::string& text) {
    // The count is checked with EXPECT because ASSERT needs a function returning void. The reading
    // therefore goes on after a wrong count, and the next line has to guard the access itself.
    const DocumentPage page = readListing(reply(text));
    EXPECT_EQ(page.documents.size(), 1u);
    // A missing document or field gives a marker string that no case expects, so the caller's
    // comparison fails in place of a null pointer being followed.
    if (page.documents.empty() || !page.documents[0].fields.get("v")) return FirestoreValue::string("<no value>");
    return *page.documents[0].fields.get("v");
}

}  // namespace

TEST(FirestorePageReader, ReadsEveryKindOfValueOfAListing) {
    const std::string text = listing(
        document(R"("s":{"stringValue":"héllo \"quoted\" \u00e9\n"},"i":{"integerValue":"-9223372036854775808"},)"
                 R"("d":{"doubleValue":-0.0},"w":{"doubleValue":3},"n":{"doubleValue":"NaN"},)"
                 R"("inf":{"doubleValue":"-Infinity"},"b":{"booleanValue":true},"z":{"nullValue":null},)"
                 R"("t":{"timestampValue":"2024-05-06T07:08:09.000001Z"},"g":{"geoPointValue":{"latitude":-12.5}},)"
                 R"("r":{"referenceValue":"projects/p/databases/(default)/documents/c/e"},"y":{"bytesValue":"AAEC/w=="},)"
                 R"("a":{"arrayValue":{"values":[{"integerValue":"1"},{"arrayValue":{}},{"mapValue":{}}]}},)"
                 R"("m":{"mapValue":{"fields":{"inner":{"mapValue":{"fields":{"x":{"stringValue":"deep"}}}}}}})"),
        R"(,"nextPageToken":"next")");
    // The same text is read with and without spare capacity, and both ways must give the same
    // page.
    for (bool padded : {true, false}) {
        SCOPED_TRACE(padded ? "padded" : "not padded");
        const DocumentPage page = readListing(reply(text, padded));
        // Stops the test here if the count is wrong, since the first document is accessed next.
        ASSERT_EQ(page.documents.size(), 1u);
        EXPECT_EQ(page.nextPageToken, "next");
        const FirestoreDocument& read = page.documents[0];
        EXPECT_EQ(read.documentPath(), "c/d");
        EXPECT_EQ(read.createTime, parseRFC3339("2024-01-02T03:04:05.123456Z"));
        EXPECT_EQ(read.updateTime, parseRFC3339("2024-01-02T03:04:05.654Z"));
        const FieldMap& fields = read.fields;
        EXPECT_EQ(*fields.get("s"), FirestoreValue::string("héllo \"quoted\" é\n"));
        // The smallest 64-bit integer has no positive counterpart, so a reader that parsed the
        // digits first and negated afterwards would overflow.
        EXPECT_EQ(*fields.get("i"), FirestoreValue::integer(std::numeric_limits<std::int64_t>::min()));
        ASSERT_NE(fields.get("d")->asDouble(), nullptr);
        // Negative zero compares equal to zero, so only the sign bit shows that the minus was
        // kept. NaN, further down, needs its own check because it is unequal even to itself.
        EXPECT_TRUE(std::signbit(*fields.get("d")->asDouble()));
        // The reply writes a bare 3, and the member's name, not the look of the number, makes it a
        // double.
        EXPECT_EQ(*fields.get("w"), FirestoreValue::doubleValue(3));
        EXPECT_TRUE(std::isnan(*fields.get("n")->asDouble()));
        EXPECT_EQ(*fields.get("inf"), FirestoreValue::doubleValue(-INFINITY));
        EXPECT_EQ(*fields.get("b"), FirestoreValue::boolean(true));
        EXPECT_EQ(*fields.get("z"), FirestoreValue::null());
        EXPECT_EQ(*fields.get("t"), FirestoreValue::timestamp(*parseRFC3339("2024-05-06T07:08:09.000001Z")));
        // The reply gives only a latitude; the longitude left out reads as 0.
        EXPECT_EQ(*fields.get("g"), FirestoreValue::geoPoint(-12.5, 0));
        EXPECT_EQ(*fields.get("r"), FirestoreValue::reference("projects/p/databases/(default)/documents/c/e"));
        EXPECT_EQ(*fields.get("y"), FirestoreValue::bytes({0, 1, 2, 255}));
        EXPECT_EQ(*fields.get("a"), FirestoreValue::array({FirestoreValue::integer(1), FirestoreValue::array({}),
                                                           FirestoreValue::map({})}));
        EXPECT_EQ(*fields.get("m"),
                  FirestoreValue::map({{"inner", FirestoreValue::map({{"x", FirestoreValue::string("deep")}})}}));
    }
}

// What Firestore may send beside the usual shape: empty pages, nulls, members
// in any order or named twice, Value objects of several members, members the
// reader does not use.
TEST(FirestorePageReader, ReadsEveryShapeOfAListing) {
    // An empty list, no members at all and explicit nulls must all give no documents and no token,
    // not a failure.
    for (const std::string& empty : {listing(""), std::string("{}"), std::string(R"({"documents":null,"nextPageToken":null})")}) {
        const DocumentPage page = readListing(reply(empty));
        EXPECT_TRUE(page.documents.empty()) << empty;
        EXPECT_FALSE(page.nextPageToken.has_value()) << empty;
    }

    // Members in any order and names with escapes, outside ASCII, empty, or
    // sharing their first bytes are kept in code-point order, each once.
    const DocumentPage names = readListing(reply(listing(document(
        R"("zeta":{"integerValue":"1"},"Alpha":{"integerValue":"2"},"":{"integerValue":"3"},)"
        R"("\u00e9t\u00e9":{"integerValue":"4"},"a\"b":{"integerValue":"5"},"longname_b":{"integerValue":"6"},)"
        R"("longname":{"integerValue":"7"},"longname\u0000":{"integerValue":"8"},"\u007fx":{"integerValue":"9"})"))));
    // The explicit length 9 keeps the NUL in the name; without it the literal would end there and
    // repeat "longname". A name sorts before its own extensions, so "longname" comes first, then
    // the one with NUL, then "longname_b". The byte 0x7f follows "zeta" and precedes é, whose
    // first byte is 0xc3.
    EXPECT_EQ(names.documents.at(0).fields.keys(),
              (std::vector<std::string>{"", "Alpha", "a\"b", "longname", std::string("longname\0", 9), "longname_b",
                                        "zeta", "\x7fx", "\xc3\xa9t\xc3\xa9"}));

    struct Case {
        const char* why;
        std::string text;
        FirestoreValue expected;
    };
    // Each text is a whole reply whose single document has the field "v". In the first case the
    // string wins although the integer stands earlier in the text, so the order of the members
    // does not decide. The offset case moves 07:08:09+02:00 back two hours to 05:08:09Z.
    const Case cases[] = {
        {"the earlier member in the probing order wins",
         listing(document(R"("v":{"integerValue":"1","stringValue":"a"})")), FirestoreValue::string("a")},
        {"an integer that is not decimal is passed over",
         listing(document(R"("v":{"integerValue":"1.5","booleanValue":false})")), FirestoreValue::boolean(false)},
        {"bytes that are not base64 are passed over",
         listing(document(R"("v":{"bytesValue":"***","referenceValue":"c/e"})")), FirestoreValue::reference("c/e")},
        {"a member holding null is passed over",
         listing(document(R"("v":{"stringValue":null,"integerValue":"4"})")), FirestoreValue::integer(4)},
        {"the last of a field named twice wins",
         listing(document(R"("v":{"integerValue":"1"},"v":{"integerValue":"2"})")), FirestoreValue::integer(2)},
        {"the null value in any form", listing(document(R"("v":{"nullValue":{"x":[1]}})")), FirestoreValue::null()},
        {"a null list of values", listing(document(R"("v":{"arrayValue":{"values":null}})")), FirestoreValue::array({})},
        {"null fields of a map", listing(document(R"("v":{"mapValue":{"fields":null}})")), FirestoreValue::map({})},
        {"a coordinate left out or null, other members ignored",
         listing(document(R"("v":{"geoPointValue":{"latitude":null,"longitude":2,"altitude":1}})")),
         FirestoreValue::geoPoint(0, 2)},
        {"a member's name written with escapes", listing(document(R"("v":{"string\u0056alue":"escaped"})")),
         FirestoreValue::string("escaped")},
        {"white space between the tokens",
         listing(document("\"v\" : {\"timestampValue\" : \"2024-05-06T07:08:09+02:00\" \t\r\n }")),
         FirestoreValue::timestamp(*parseRFC3339("2024-05-06T05:08:09Z"))},
        {"members the reader does not use, of any kind",
         R"({"documents":[{"name":"projects/p/databases/(default)/documents/c/d","extra":[1,{"x":null},"s",true],)"
         R"("fields":{"v":{"stringValue":"kept"}}}],"other":{"y":[]}})",
         FirestoreValue::string("kept")},
    };
    for (const auto& [why, text, expected] : cases) {
        // Also labels a failed document count inside onlyValue, which does not know the case it is
        // reading.
        SCOPED_TRACE(why);
        EXPECT_EQ(onlyValue(text), expected) << text;
    }

    // A document without fields or times; the first of a document member
    // named twice.
    const DocumentPage bare = readListing(reply(listing(
        R"({"name":"projects/p/databases/(default)/documents/c/first","name":"projects/p/databases/(default)/documents/c/second"})")));
    ASSERT_EQ(bare.documents.size(), 1u);
    // Opposite to fields, where the last of two with the same name wins.
    EXPECT_EQ(bare.documents[0].documentPath(), "c/first");
    EXPECT_TRUE(bare.documents[0].fields.empty());
    EXPECT_FALSE(bare.documents[0].createTime.has_value());
}

TEST(FirestorePageReader, ReadsTheDocumentsOfQueryResults) {
    // Five entries, of which two carry a document. Those with only a read time or skipped results,
    // and the one whose document is null, must add nothing and not fail.
    const std::string text =
        "[" R"({"readTime":"2024-01-01T00:00:00Z"},{"document":)" + document(R"("n":{"integerValue":"1"})") +
        R"(,"readTime":"2024-01-01T00:00:00Z"},{"readTime":"2024-01-01T00:00:00Z","skippedResults":2},)"
        R"({"document":null},{"document":)" +
        document(R"("n":{"integerValue":"2"})", "projects/p/databases/(default)/documents/c/e") + R"(,"done":true}])";
    const auto documents = readResults(reply(text));
    ASSERT_EQ(documents.size(), 2u);
    EXPECT_EQ(documents[0].documentPath(), "c/d");
    // The value 2 belongs to the last entry, so the skipped entries before it left no gaps in the
    // result.
    EXPECT_EQ(*documents[1].fields.get("n"), FirestoreValue::integer(2));
    EXPECT_TRUE(readResults(reply("[]")).empty());
}

// Every failure names what was wrong and where, for the decoding error the
// client reports.
TEST(FirestorePageReader, WordsEveryFailureWithWhereItHappened) {
    // Wraps an integer in the given number of arrays: depth 0 is the plain integer, and depth 1
    // gives {"arrayValue":{"values":[{"integerValue":"1"}]}}. Each step adds three levels of JSON,
    // two objects and a list.
    const auto nested = [](int depth) {
        std::string value = R"({"integerValue":"1"})";
        for (int i = 0; i < depth; ++i) value = R"({"arrayValue":{"values":[)" + value + "]}}";
        return listing(document(R"("v":)" + value));
    };
    struct Case {
        const char* why;
        std::string text;
        std::string expected;  // how the failure's text starts
    };
    const std::string notJSON = "The given data was not valid JSON. ";
    // Paths join member names with dots and put list positions in brackets; a wrong root has no
    // path. Broken JSON fails even inside a member the reader ignores. 1e400 is beyond the largest
    // double, about 1.8e308, and counts as invalid JSON. The literal with \x01 is split before "b"
    // because C++ would otherwise take the b as another hex digit.
    const Case cases[] = {
        {"not JSON", "{\"documents\":[", notJSON},
        {"text after the value", listing("") + " {}", notJSON},
        {"a broken member it would pass over", R"({"documents":[],"other":[1,,2]})", notJSON},
        {"a number out of range", listing(document(R"("v":{"doubleValue":1e400})")), notJSON},
        {"a root of another type", "[]", "Expected an object but found an array instead."},
        {"a token of another type", R"({"documents":[],"nextPageToken":5})",
         "Expected a string but found a number instead. (at nextPageToken)"},
        {"a document without a name", listing(R"({"fields":{}})"),
         "No value associated with key \"name\". (at documents[0])"},
        {"a null name", listing(R"({"name":null})"), "Expected a value but found null instead. (at documents[0].name)"},
        {"a Value with no member", listing(document(R"("v":{})")), "Unknown Firestore value (at documents[0].fields.v)"},
        {"an unknown Value", listing(document(R"("v":{"otherValue":1})")),
         "Unknown Firestore value (at documents[0].fields.v)"},
        {"an integer that is not decimal, alone", listing(document(R"("v":{"integerValue":"1.5"})")),
         "Unknown Firestore value (at documents[0].fields.v)"},
        {"an integer as a number", listing(document(R"("v":{"integerValue":42})")),
         "Expected a string but found another type instead. (at documents[0].fields.v.integerValue)"},
        {"a Value that is not an object", listing(document(R"("v":"plain")")),
         "Expected a Firestore Value object but found a string instead. (at documents[0].fields.v)"},
        {"a bad timestamp", listing(document(R"("v":{"timestampValue":"2024-01-02"})")),
         "Invalid RFC 3339 timestamp (at documents[0].fields.v.timestampValue)"},
        {"a bad document time",
         listing(R"({"name":"projects/p/databases/(default)/documents/c/a","createTime":"x"})"),
         "Expected date string to be ISO8601-formatted. (at documents[0].createTime)"},
        {"a coordinate of another type", listing(document(R"("v":{"geoPointValue":{"latitude":"1"}})")),
         "Expected a number but found another type instead. (at documents[0].fields.v.geoPointValue.latitude)"},
        {"a string with a raw control character", listing(document("\"v\":{\"stringValue\":\"a\x01" "b\"}")), notJSON},
        {"nesting past the deepest read", nested(150),
         "The value nests arrays and maps too deeply. (at documents[0].fields.v.arrayValue.values[0].arrayValue"},
    };
    // The parser's own reason follows the first sentence; a deep path is cut
    // short here.
    const auto startsWith = [](const std::string& text, const std::string& start) {
        // Taking a prefix longer than the text just gives the whole text, so a message that is too
        // short compares unequal and does not throw.
        return text.substr(0, start.size()) == start;
    };
    for (const auto& [why, text, expected] : cases) {
        // If nothing is thrown this is "read", which matches no expected start, so a reply
        // accepted by mistake fails its case.
        const std::string worded = failure(readListing, text);
        EXPECT_TRUE(startsWith(worded, expected)) << why << ": " << worded;
    }
    // With 95 arrays the value must still be read, while 150 in the table must fail with the
    // reader's own message and not the parser's. The limit lies somewhere between the two.
    EXPECT_EQ(failure(readListing, nested(95)), "read");
    // Query results have a list as their root, so an empty object, which is a valid listing, is
    // refused here. Paths start with the entry's position, and these short messages are compared
    // in full.
    EXPECT_EQ(failure(readResults, R"({})"), "Expected an array but found an object instead.");
    EXPECT_EQ(failure(readResults, R"([5])"), "Expected an object but found a number instead. (at [0])");
    EXPECT_EQ(failure(readResults, R"([{"document":{"fields":{}}}])"),
              "No value associated with key \"name\". (at [0].document)");
}
