/*
 * Checks how Firestore values are read from JSON, written back, compared, hashed and displayed,
 * and how the map that holds their fields treats its keys. Reading cases go through read or
 * readFailure, which give the value or the error a text causes; writing cases go through write,
 * and the result is compared as text. Expected values come from the same factories the program
 * uses, so the reading tables lean on operator==, whose own rules are tested further down. NaN
 * equals nothing, itself included, so it is checked apart or compared in its written form.
 */
#include "Values/FirestoreValue.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <unordered_set>

using namespace tamrel;
using Kind = json::DecodingErrorKind;

namespace {

FirestoreValue read(const std::string& text) { return FirestoreValue::fromJSON(text); }

// Returns a copy of the error, so the caller can look at kind, message and coding path after the
// catch block has ended. Exceptions of other types are not caught here and fail the calling test.
json::DecodingError readFailure(const std::string& text) {
    try {
        read(text);
    } catch (const json::DecodingError& error) {
        return error;
    }
    // ADD_FAILURE and not FAIL, because FAIL contains a plain return and does not compile in a
    // function that returns a value. The error returned below is a filler that lets the caller's
    // loop go on to its next case.
    ADD_FAILURE() << "read of " << text << " did not fail";
    return json::DecodingError(Kind::dataCorrupted, {}, "");
}

std::string write(const FirestoreValue& value) { return json::serialize(value.toJSON()); }

// The text must be a valid timestamp: the optional is dereferenced without a test, so pass
// literals that are known to parse.
Instant instant(const char* text) { return *parseRFC3339(text); }

}  // namespace

// Each text is read and compared with a value built by a factory. A member whose string cannot be
// used, such as "1.5" as an integer, is passed over and the next known member is tried, which is
// why that case ends as the double 1.5. Integers travel as strings, and both ends of the 64-bit
// range must come through exactly.
TEST(FirestoreValueReading, EachMemberGivesItsCase) {
    struct Case {
        const char* json;
        FirestoreValue expected;
    } cases[] = {
        {R"({"stringValue":"a"})", FirestoreValue::string("a")},
        {R"({"integerValue":"9223372036854775807"})", FirestoreValue::integer(9223372036854775807LL)},
        {R"({"integerValue":"-9223372036854775808"})",
         FirestoreValue::integer(std::numeric_limits<std::int64_t>::min())},
        {R"({"integerValue":"+7"})", FirestoreValue::integer(7)},
        {R"({"integerValue":"-0"})", FirestoreValue::integer(0)},
        {R"({"doubleValue":5})", FirestoreValue::doubleValue(5.0)},
        {R"({"doubleValue":-2.5e3})", FirestoreValue::doubleValue(-2500.0)},
        {R"({"doubleValue":"Infinity"})", FirestoreValue::doubleValue(std::numeric_limits<double>::infinity())},
        {R"({"doubleValue":"-Infinity"})", FirestoreValue::doubleValue(-std::numeric_limits<double>::infinity())},
        {R"({"booleanValue":false})", FirestoreValue::boolean(false)},
        {R"({"nullValue":null})", FirestoreValue::null()},
        {R"({"nullValue":"NULL_VALUE"})", FirestoreValue::null()},
        {R"({"timestampValue":"2024-01-02T03:04:05Z"})", FirestoreValue::timestamp(instant("2024-01-02T03:04:05Z"))},
        {R"({"timestampValue":"2024-01-02T03:04:05.123456Z"})",
         FirestoreValue::timestamp(instant("2024-01-02T03:04:05.123456Z"))},
        {R"({"geoPointValue":{"latitude":37,"longitude":-122.5,"extra":1}})", FirestoreValue::geoPoint(37, -122.5)},
        // Firestore leaves out a zero coordinate.
        {R"({"geoPointValue":{"longitude":3}})", FirestoreValue::geoPoint(0, 3)},
        {R"({"geoPointValue":{}})", FirestoreValue::geoPoint(0, 0)},
        {R"({"referenceValue":"projects/p/databases/(default)/documents/a/b"})",
         FirestoreValue::reference("projects/p/databases/(default)/documents/a/b")},
        {R"({"bytesValue":"AP8="})", FirestoreValue::bytes({0x00, 0xFF})},
        {R"({"arrayValue":{}})", FirestoreValue::array({})},
        {R"({"arrayValue":{"values":null}})", FirestoreValue::array({})},
        {R"({"mapValue":{}})", FirestoreValue::map({})},
        {R"({"arrayValue":{"values":[{"integerValue":"1"},{"stringValue":"x"}]}})",
         FirestoreValue::array({FirestoreValue::integer(1), FirestoreValue::string("x")})},
        {R"({"mapValue":{"fields":{"b":{"booleanValue":true},"a":{"mapValue":{"fields":{"c":{"nullValue":null}}}}}}})",
         FirestoreValue::map(
             {{"a", FirestoreValue::map({{"c", FirestoreValue::null()}})}, {"b", FirestoreValue::boolean(true)}})},
        // Probing order: the earlier member wins, the rest is ignored.
        {R"({"integerValue":"1","stringValue":"a"})", FirestoreValue::string("a")},
        {R"({"stringValue":null,"integerValue":"1"})", FirestoreValue::integer(1)},
        // Members that do not yield a value are passed over.
        {R"({"integerValue":"1.5","doubleValue":1.5})", FirestoreValue::doubleValue(1.5)},
        {R"({"bytesValue":"not base64!","referenceValue":"r"})", FirestoreValue::reference("r")},
        {R"({"bytesValue":"AA==","somethingElse":1})", FirestoreValue::bytes({0})},
    };
    // EXPECT and not ASSERT, so one wrong case does not hide the others; the JSON text in the
    // message tells which one it was.
    for (const auto& c : cases) {
        EXPECT_EQ(read(c.json), c.expected) << c.json;
    }
    // NaN cannot stand in the table, as EXPECT_EQ would fail even for a correct reading.
    auto nan = read(R"({"doubleValue":"NaN"})");
    // Stops the test when the value is not a double, since the next line dereferences the pointer.
    ASSERT_NE(nan.asDouble(), nullptr);
    EXPECT_TRUE(std::isnan(*nan.asDouble()));
}

// Two kinds of failure are told apart. A member of the right JSON type with unusable text is
// passed over, and when no other member gives a value the error is dataCorrupted at the level of
// the value itself: "9223372036854775808" is one above the largest 64-bit integer and ends there.
// A member of the wrong JSON type fails at once as typeMismatch, with the member's name in the
// path. A malformed timestamp also fails at once, with a message of its own.
TEST(FirestoreValueReading, Failures) {
    struct Case {
        const char* json;
        Kind kind;
        const char* message;  // checked when not null
        // The path as json::describe prints it: names joined by dots, array positions in brackets
        // counted from zero, and an empty text for the outermost value. The empty object in second
        // place of an array is therefore found at arrayValue.values[1].
        const char* path;
    } cases[] = {
        {"{}", Kind::dataCorrupted, "Unknown Firestore value", ""},
        {R"({"bytesValue":"@@"})", Kind::dataCorrupted, "Unknown Firestore value", ""},
        {R"({"integerValue":" 1"})", Kind::dataCorrupted, "Unknown Firestore value", ""},
        {R"({"integerValue":"9223372036854775808"})", Kind::dataCorrupted, "Unknown Firestore value", ""},
        {R"({"integerValue":"1e3"})", Kind::dataCorrupted, "Unknown Firestore value", ""},
        {R"({"integerValue":""})", Kind::dataCorrupted, "Unknown Firestore value", ""},
        {R"({"integerValue":42})", Kind::typeMismatch, nullptr, "integerValue"},
        {R"({"stringValue":1})", Kind::typeMismatch, nullptr, "stringValue"},
        {R"({"doubleValue":"5"})", Kind::typeMismatch, nullptr, "doubleValue"},
        {R"({"geoPointValue":"1,2"})", Kind::typeMismatch, nullptr, "geoPointValue"},
        {R"({"geoPointValue":{"latitude":"1"}})", Kind::typeMismatch, nullptr, "geoPointValue.latitude"},
        {R"({"timestampValue":"2024-01-02"})", Kind::dataCorrupted, "Invalid RFC 3339 timestamp", "timestampValue"},
        {R"({"arrayValue":[]})", Kind::typeMismatch, nullptr, "arrayValue"},
        {R"({"arrayValue":{"values":[{"integerValue":"1"},{}]}})", Kind::dataCorrupted, "Unknown Firestore value",
         "arrayValue.values[1]"},
        {R"({"mapValue":{"fields":{"x":{"booleanValue":"yes"}}}})", Kind::typeMismatch, nullptr,
         "mapValue.fields.x.booleanValue"},
        // The wrong type stops probing even when a later member would do.
        {R"({"stringValue":5,"booleanValue":true})", Kind::typeMismatch, nullptr, "stringValue"},
        {"[]", Kind::typeMismatch, nullptr, ""},
        {"\"text\"", Kind::typeMismatch, nullptr, ""},
    };
    for (const auto& c : cases) {
        auto error = readFailure(c.json);
        EXPECT_EQ(error.kind(), c.kind) << c.json;
        // Type mismatches leave the message null, so their wording may change without breaking
        // this test; kind and path are still compared.
        if (c.message) {
            EXPECT_EQ(error.message(), c.message) << c.json;
        }
        EXPECT_EQ(json::describe(error.codingPath()), c.path) << c.json;
    }
}

TEST(FirestoreValueReading, MapMembersInAnyOrderWithTheLastOfARepeatedName) {
    // Small maps and a large one (they are sorted differently), members in
    // reverse order with some names twice, and nested maps read in between.
    for (int size : {2, 7, 24, 25, 60}) {
        // Names the size in the failure output, as the texts differ in little else.
        SCOPED_TRACE(size);
        std::string text = R"({"mapValue":{"fields":{)";
        std::vector<FirestoreMap::Entry> entries;
        for (int i = size - 1; i >= 0; --i) {
            // The divisor makes names repeat in all but the smallest map. For size 7 it is 4, so i
            // from 6 down to 0 gives k2, k1, k0, k3, k2, k1, k0; the k2 that must survive holds 2,
            // not 6.
            const std::string key = "k" + std::to_string(i % (size / 2 + 1));
            // "z" comes before "a", so each inner map has to be sorted too, while the members of
            // the outer one are still being collected.
            const std::string inner = R"({"z":{"integerValue":")" + std::to_string(i) + R"("},"a":{"nullValue":null}})";
            // The loop counts down, so i == size - 1 is the first member and the one that takes no
            // comma in front.
            text += (i == size - 1 ? "\"" : ",\"") + key + R"(":{"mapValue":{"fields":)" + inner + "}}";
            // Entries are kept in the order of the text, duplicates included, so that fromEntries
            // below has to settle the same repeats as the reader.
            entries.emplace_back(
                key, FirestoreValue::map({{"a", FirestoreValue::null()}, {"z", FirestoreValue::integer(i)}}));
        }
        text += "}}}";
        EXPECT_EQ(read(text), FirestoreValue::map(FirestoreMap::fromEntries(entries)));
    }
}

// Wraps a null in the given number of arrays. With maximumReadDepth - 1 arrays the null itself is
// the last level allowed by the limit, and the text must be read; with five more than the limit it
// must fail with a decoding error instead of recursing on. The depths between the two are not
// pinned down here.
TEST(FirestoreValueReading, NestingDepthIsBounded) {
    auto nested = [](int depth) {
        std::string text;
        for (int i = 0; i < depth; ++i) text += R"({"arrayValue":{"values":[)";
        text += R"({"nullValue":null})";
        // Closes, for each level, the list, the object that holds "values" and the object that
        // holds "arrayValue".
        for (int i = 0; i < depth; ++i) text += "]}}";
        return text;
    };
    EXPECT_NO_THROW(read(nested(FirestoreValue::maximumReadDepth - 1)));
    auto error = readFailure(nested(FirestoreValue::maximumReadDepth + 5));
    EXPECT_EQ(error.kind(), Kind::dataCorrupted);
}

// Fixes the one form written for each value, where the reader accepts several. Integers become
// strings, a whole double keeps its ".0", null becomes "NULL_VALUE", a timestamp has at least
// three fraction digits, empty containers are spelled out and map keys are sorted, so "a" precedes
// "z" although it was given second.
TEST(FirestoreValueWriting, CanonicalForms) {
    struct Case {
        FirestoreValue value;
        const char* json;
    } cases[] = {
        {FirestoreValue::string("a\"b"), R"({"stringValue":"a\"b"})"},
        {FirestoreValue::integer(-42), R"({"integerValue":"-42"})"},
        {FirestoreValue::doubleValue(5), R"({"doubleValue":5.0})"},
        {FirestoreValue::doubleValue(std::numeric_limits<double>::quiet_NaN()), R"({"doubleValue":"NaN"})"},
        {FirestoreValue::doubleValue(-std::numeric_limits<double>::infinity()), R"({"doubleValue":"-Infinity"})"},
        {FirestoreValue::boolean(true), R"({"booleanValue":true})"},
        {FirestoreValue::null(), R"({"nullValue":"NULL_VALUE"})"},
        {FirestoreValue::timestamp(instant("2024-01-02T03:04:05Z")),
         R"({"timestampValue":"2024-01-02T03:04:05.000Z"})"},
        {FirestoreValue::timestamp(instant("2024-01-02T03:04:05.123456Z")),
         R"({"timestampValue":"2024-01-02T03:04:05.123456Z"})"},
        {FirestoreValue::geoPoint(37, -122.5), R"({"geoPointValue":{"latitude":37.0,"longitude":-122.5}})"},
        {FirestoreValue::reference("a/b"), R"({"referenceValue":"a/b"})"},
        {FirestoreValue::bytes({0x00, 0xFF}), R"({"bytesValue":"AP8="})"},
        {FirestoreValue::array({}), R"({"arrayValue":{"values":[]}})"},
        {FirestoreValue::map({}), R"({"mapValue":{"fields":{}}})"},
        {FirestoreValue::map(
             {{"z", FirestoreValue::integer(1)}, {"a", FirestoreValue::array({FirestoreValue::null()})}}),
         R"({"mapValue":{"fields":{"a":{"arrayValue":{"values":[{"nullValue":"NULL_VALUE"}]}},"z":{"integerValue":"1"}}}})"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(write(c.value), c.json);
    }
    // A double value has the text "NaN" to fall back on, but a coordinate does not, so it is
    // refused.
    EXPECT_THROW(FirestoreValue::geoPoint(std::nan(""), 0).toJSON(), json::EncodingError);
}

// The reply has line breaks, unsorted names, containers without content and a point without
// longitude. Writing it must sort the names, fill in "values", "fields" and the zero longitude,
// and turn the null into its text form.
TEST(FirestoreValueWriting, RealReplyRoundTripsToItsCanonicalForm) {
    const std::string reply = R"({"mapValue":{"fields":{
        "createdAt":{"timestampValue":"2024-05-06T07:08:09.123456Z"},
        "tags":{"arrayValue":{}},
        "meta":{"mapValue":{}},
        "nothing":{"nullValue":null},
        "avatar":{"bytesValue":"iVBORw0KGgo="},
        "owner":{"referenceValue":"projects/p/databases/(default)/documents/users/u1"},
        "nested":{"mapValue":{"fields":{"score":{"doubleValue":"NaN"},"count":{"integerValue":"12"}}}},
        "where":{"geoPointValue":{"latitude":51.5}}}}})";
    auto value = read(reply);
    auto canonical = write(value);
    EXPECT_EQ(
        canonical,
        R"({"mapValue":{"fields":{"avatar":{"bytesValue":"iVBORw0KGgo="},)"
        R"("createdAt":{"timestampValue":"2024-05-06T07:08:09.123456Z"},"meta":{"mapValue":{"fields":{}}},)"
        R"("nested":{"mapValue":{"fields":{"count":{"integerValue":"12"},"score":{"doubleValue":"NaN"}}}},)"
        R"("nothing":{"nullValue":"NULL_VALUE"},"owner":{"referenceValue":"projects/p/databases/(default)/documents/users/u1"},)"
        R"("tags":{"arrayValue":{"values":[]}},"where":{"geoPointValue":{"latitude":51.5,"longitude":0.0}}}}})");
    // Reading the canonical text and writing it again must change nothing. Texts are compared and
    // not values, because the NaN in "score" makes the whole value unequal to itself.
    EXPECT_EQ(write(read(canonical)), canonical);
}

TEST(FirestoreValueEquality, FollowsTheCaseAndIEEE) {
    EXPECT_NE(FirestoreValue::integer(1), FirestoreValue::doubleValue(1.0));
    EXPECT_EQ(FirestoreValue::doubleValue(0.0), FirestoreValue::doubleValue(-0.0));
    // Equal values need equal hashes. The two zeros differ in their sign bit, so hashing the raw
    // bits would break sets and maps keyed by values.
    EXPECT_EQ(FirestoreValue::doubleValue(0.0).hash(), FirestoreValue::doubleValue(-0.0).hash());
    auto nan = FirestoreValue::doubleValue(std::nan(""));
    // Not even a copy equals its NaN source, so the comparison may not take shared or identical
    // storage as proof of equality. The same holds below for a NaN inside an array.
    auto copy = nan;
    EXPECT_NE(nan, copy);
    EXPECT_NE(FirestoreValue::array({nan}), FirestoreValue::array({nan}));
    // The same text in two different cases is not the same value.
    EXPECT_NE(FirestoreValue::string("a"), FirestoreValue::reference("a"));
    EXPECT_EQ(FirestoreValue::geoPoint(0.0, 1), FirestoreValue::geoPoint(-0.0, 1));
    EXPECT_NE(FirestoreValue::array({FirestoreValue::integer(1), FirestoreValue::integer(2)}),
              FirestoreValue::array({FirestoreValue::integer(2), FirestoreValue::integer(1)}));

    // The order of members in the text must not matter to equality or hash, whereas the order of
    // array elements above does.
    auto first = read(R"({"mapValue":{"fields":{"a":{"integerValue":"1"},"b":{"stringValue":"x"}}}})");
    auto second = read(R"({"mapValue":{"fields":{"b":{"stringValue":"x"},"a":{"integerValue":"1"}}}})");
    EXPECT_EQ(first, second);
    EXPECT_EQ(first.hash(), second.hash());
    // The first two are equal and hash alike, so they take one place and the integer takes the
    // other.
    std::unordered_set<FirestoreValue> set{first, second, FirestoreValue::integer(1)};
    EXPECT_EQ(set.size(), 2u);
}

// Integers are shown without digit grouping and doubles with it: -1200 against 1,234.5. Arrays and
// maps show how many elements they hold, not the elements.
TEST(FirestoreValueTexts, TypeNamesAndDisplayTexts) {
    struct Case {
        FirestoreValue value;
        const char* typeName;
        const char* display;
    } cases[] = {
        {FirestoreValue::string("hi"), "String", "hi"},
        {FirestoreValue::integer(-1200), "Integer", "-1200"},
        {FirestoreValue::doubleValue(1234.5), "Double", "1,234.5"},
        {FirestoreValue::boolean(false), "Boolean", "false"},
        {FirestoreValue::null(), "Null", "null"},
        {FirestoreValue::geoPoint(37, -122.5), "GeoPoint", "37.0, -122.5"},
        {FirestoreValue::reference("users/a"), "Reference", "users/a"},
        {FirestoreValue::bytes({1}), "Bytes", "1 bytes"},
        {FirestoreValue::bytes({}), "Bytes", "0 bytes"},
        {FirestoreValue::array({}), "Array", "[0]"},
        {FirestoreValue::map({{"a", FirestoreValue::null()}, {"b", FirestoreValue::null()}}), "Map", "{2}"},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(c.value.typeName(), c.typeName);
        EXPECT_EQ(c.value.displayText(), c.display);
    }
    // Searched for in parts, so the text around the date and the time stays free. The hour 15 must
    // appear as 3.
    auto stamp = FirestoreValue::timestamp(instant("2024-01-02T15:04:05Z"));
    EXPECT_STREQ(stamp.typeName(), "Timestamp");
    EXPECT_NE(stamp.displayText().find("Jan 2, 2024"), std::string::npos);
    EXPECT_NE(stamp.displayText().find("3:04:05"), std::string::npos);
}

TEST(FirestoreMapTests, SortedKeysCopyOnWriteAndLastDuplicateWins) {
    // "b" comes twice, first with 1 and then with 3; the keys end up sorted and the 3 stays.
    FirestoreMap map = FirestoreMap::fromEntries(
        {{"b", FirestoreValue::integer(1)}, {"a", FirestoreValue::integer(2)}, {"b", FirestoreValue::integer(3)}});
    EXPECT_EQ(map.keys(), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(*map.get("b"), FirestoreValue::integer(3));
    // All edits below go to the copy: one new key, one replaced value and one removal. The
    // original must still have two entries and its old value for "a".
    FirestoreMap copy = map;
    copy.set("c", FirestoreValue::null());
    copy.set("a", FirestoreValue::boolean(true));
    // erase tells whether the key was there, so an absent key gives false and is no error.
    EXPECT_TRUE(copy.erase("b"));
    EXPECT_FALSE(copy.erase("zz"));
    EXPECT_EQ(map.size(), 2u);
    EXPECT_EQ(*map.get("a"), FirestoreValue::integer(2));
    EXPECT_EQ(copy.keys(), (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(copy.get("b"), nullptr);
}
