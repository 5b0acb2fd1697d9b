/*
 * Checks how a query is evaluated against documents held in memory, from looking up one field path
 * to the final ordered and limited list. Small builders turn literal values into documents,
 * filters and orderings, and the results are mostly reduced to document IDs so that one comparison
 * covers both membership and order. The operator tables send one single-document query per row
 * through the same evaluator. Later tests cover ordering, ties, missing fields, limits and NaN. No
 * test depends on state left by another.
 */
#include "Values/Query.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

using namespace tamrel;
using V = FirestoreValue;
using Op = QueryOperator;
using Direction = QueryOrder::Direction;

namespace {

// The ID becomes the last path segment, which is what the tests compare afterwards. The timestamp
// is the same for each document, so it cannot explain a difference between two of them.
FirestoreDocument document(const std::string& id, FieldMap fields) {
    return FirestoreDocument{"projects/p/databases/(default)/documents/items/" + id, std::move(fields),
                             parseRFC3339("2024-01-01T00:00:00Z"), std::nullopt};
}

// Each call draws a fresh random identifier, so no expectation may depend on it.
QueryFilter filter(std::string path, Op operation, V value) {
    return QueryFilter{Uuid::random(), std::move(path), operation, std::move(value)};
}

QueryOrder order(std::string path, Direction direction) {
    return QueryOrder{Uuid::random(), std::move(path), direction};
}

// Keeps the order of the input, so comparing two ID lists also checks the sequence.
std::vector<std::string> ids(const std::vector<FirestoreDocument>& documents) {
    std::vector<std::string> result;
    for (const auto& document : documents) result.push_back(document.id());
    return result;
}

// The default limit of 1000 exceeds the largest list used here (501 documents), so the limit
// matters only in tests that pass a smaller one.
std::vector<std::string> run(std::vector<QueryFilter> filters, std::vector<QueryOrder> orders,
                             const std::vector<FirestoreDocument>& documents, std::int64_t limit = 1000) {
    FirestoreQuery query("items", std::move(filters), std::move(orders), limit);
    return ids(LocalQueryEvaluator::run(query, documents));
}

// Whether one document whose field "f" holds `field` passes the filter.
bool passes(const V& field, Op operation, const V& value) {
    // The field is present in the document even when it holds null, so missing fields need their
    // own test. With no orderings and one document, a non-empty result can only mean that the
    // filter matched.
    return !run({filter("f", operation, value)}, {}, {document("d", {{"f", field}})}).empty();
}

// One table row: the document's field is the left operand and the filter's value the right one, so
// "int 1 < double 1.5" reads as field 1 against value 1.5. The text is printed when the row fails.
struct MatchCase {
    const char* what;
    V field;
    Op operation;
    V value;
    bool expected;
};

// The elements are identical, so two such arrays differ only in their count. Zero gives an empty
// array.
V array(std::size_t count) { return V::array(std::vector<V>(count, V::integer(1))); }

const V nanValue = V::doubleValue(std::numeric_limits<double>::quiet_NaN());

}  // namespace

// --- Field lookup ----------------------------------------------------------------

TEST(LocalQueryEvaluatorTests, ValueAtADottedPath) {
    // "gone" is present but null, which lets the cases tell a found null from a path that finds
    // nothing.
    FieldMap fields{{"address", V::map({{"city", V::string("Oslo")}, {"geo", V::map({{"lat", V::integer(59)}})}})},
                    {"name", V::string("Ada")},
                    {"tags", V::array({V::map({{"city", V::string("x")}})})},
                    {"gone", V::null()}};
    // An expected std::nullopt means nothing was found, whereas V::null() means a null was found.
    // Empty segments are skipped: "address..geo.lat" walks address, geo, lat and reaches 59. A
    // path made only of empty segments, such as "" or ".", finds nothing rather than the whole
    // document.
    struct Case {
        const char* path;
        std::optional<V> expected;
    } cases[] = {
        {"address.city", V::string("Oslo")},
        {"address..geo.lat", V::integer(59)},
        {".address.geo.lat.", V::integer(59)},
        {"gone", V::null()},
        {"name.city", std::nullopt},     // through a string
        {"tags.city", std::nullopt},     // through an array
        {"tags.0.city", std::nullopt},   // array elements cannot be addressed
        {"Address.city", std::nullopt},  // case-sensitive
        {"address.town", std::nullopt},
        {"", std::nullopt},
        {".", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(LocalQueryEvaluator::value(c.path, fields), c.expected) << c.path;
    EXPECT_FALSE(LocalQueryEvaluator::value("name", FieldMap{}).has_value());

    // An unquoted dot separates segments, so this path looks for a field "a" holding "b" and never
    // tries the literal key "a.b".
    FieldMap dotted{{"a.b", V::integer(1)}};
    EXPECT_FALSE(LocalQueryEvaluator::value("a.b", dotted).has_value());
}

TEST(LocalQueryEvaluatorTests, BackQuotedSegmentsNameFieldsOfAnyName) {
    // The literal key "a.b" holds 1 while "b" inside the map "a" holds 2, so taking the wrong
    // route gives a wrong number instead of just a missing value.
    FieldMap fields{{"a.b", V::integer(1)},         {"a", V::map({{"b", V::integer(2)}, {"c.d", V::integer(3)}})},
                    {"a&b", V::string("x")},        {"tick`s", V::integer(4)},
                    {"back\\slash", V::integer(5)}, {"first name", V::map({{"2fa", V::boolean(true)}})}};
    // Inside back quotes a backslash escapes a back quote or another backslash. After C++
    // unescaping, the path for the key with one backslash contains two. The malformed rows are an
    // unclosed quote, text directly after a closing quote, and a backslash before some other
    // character.
    struct Case {
        const char* path;
        std::optional<V> expected;
    } cases[] = {
        {"`a.b`", V::integer(1)},
        {"a.b", V::integer(2)},
        {"`a`.b", V::integer(2)},
        {"a.`c.d`", V::integer(3)},
        {"a.c.d", std::nullopt},
        {"`a&b`", V::string("x")},
        {"a&b", V::string("x")},
        {"`tick\\`s`", V::integer(4)},
        {"`back\\\\slash`", V::integer(5)},
        {"`first name`.`2fa`", V::boolean(true)},
        {"`a.b", std::nullopt},  // malformed paths find nothing
        {"`a.b`c", std::nullopt},
        {"`a\\.b`", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(LocalQueryEvaluator::value(c.path, fields), c.expected) << c.path;
}

TEST(LocalQueryEvaluatorTests, QueriesFilterAndOrderByBackQuotedPaths) {
    // "one" has both the literal key and the nested field, with values 2 and 9. "two" has only the
    // literal key and "three" only the nested field, so each reading of the path selects a
    // different pair.
    const std::vector<FirestoreDocument> documents = {
        document("one", {{"a.b", V::integer(2)}, {"a", V::map({{"b", V::integer(9)}})}}),
        document("two", {{"a.b", V::integer(1)}}),
        document("three", {{"a", V::map({{"b", V::integer(1)}})}}),
    };
    // The quoted path reads 2 from "one" and 1 from "two", giving "two" first when ascending.
    // "three" has no such key and drops out.
    EXPECT_EQ(run({filter("`a.b`", Op::greaterThanOrEqual, V::integer(1))}, {order("`a.b`", Direction::ascending)},
                  documents),
              (std::vector<std::string>{"two", "one"}));
    // The unquoted path reads 9 from "one" and 1 from "three", so descending order puts "one"
    // first.
    EXPECT_EQ(
        run({filter("a.b", Op::greaterThanOrEqual, V::integer(1))}, {order("a.b", Direction::descending)}, documents),
        (std::vector<std::string>{"one", "three"}));
    // A malformed path finds no value in any document, so the filter rejects them all instead of
    // raising an error.
    EXPECT_TRUE(run({filter("`a.b", Op::greaterThanOrEqual, V::integer(1))}, {}, documents).empty());
}

// --- Matching ----------------------------------------------------------------------

TEST(LocalQueryEvaluatorTests, OperatorsAcrossKinds) {
    const Instant t0 = *parseRFC3339("2024-01-01T00:00:00Z");
    // One microsecond after t0, so the timestamp row fails if fractions of a second are dropped.
    const Instant t1 = *parseRFC3339("2024-01-01T00:00:00.000001Z");
    // 2^53 + 1 is the smallest positive integer a double cannot represent; converted, it rounds to
    // 2^53. Compared with the double 2^53 it therefore ranks the same, while two integers keep
    // their full 64-bit precision and still differ.
    const std::int64_t above53 = (std::int64_t{1} << 53) + 1;
    // Equality separates integers from doubles, but ordering treats them as one number line: 1 ==
    // 1.0 is false while <= and >= both hold. Arrays and maps are ordered by the text of their
    // element count, so "[10]" precedes "[3]" because '1' sorts before '3', and arrays of equal
    // length tie whatever they contain. Bytes compare unsigned: 0x80 is 128 and beats 0x7F, where
    // a signed reading would make it negative.
    const MatchCase cases[] = {
        {"int 1 == double 1.0", V::integer(1), Op::equal, V::doubleValue(1), false},
        {"int 1 <= double 1.0", V::integer(1), Op::lessThanOrEqual, V::doubleValue(1), true},
        {"int 1 >= double 1.0", V::integer(1), Op::greaterThanOrEqual, V::doubleValue(1), true},
        {"int 1 < double 1.0", V::integer(1), Op::lessThan, V::doubleValue(1), false},
        {"int 1 < double 1.5", V::integer(1), Op::lessThan, V::doubleValue(1.5), true},
        {"null != int", V::null(), Op::notEqual, V::integer(5), true},
        {"null != null", V::null(), Op::notEqual, V::null(), false},
        {"null <= null", V::null(), Op::lessThanOrEqual, V::null(), true},
        {"2^53+1 <= nearest double", V::integer(above53), Op::lessThanOrEqual, V::doubleValue(std::ldexp(1.0, 53)),
         true},
        {"2^53+1 >= nearest double", V::integer(above53), Op::greaterThanOrEqual, V::doubleValue(std::ldexp(1.0, 53)),
         true},
        {"2^53 < 2^53+1 as integers", V::integer(above53 - 1), Op::lessThan, V::integer(above53), true},
        {"2^53+1 <= 2^53 as integers", V::integer(above53), Op::lessThanOrEqual, V::integer(above53 - 1), false},
        // Different kinds go by rank: null, boolean, number, timestamp < string < bytes, reference, ...
        {"null < string", V::null(), Op::lessThan, V::string("a"), true},
        {"bool < string", V::boolean(true), Op::lessThan, V::string("a"), true},
        {"int < string", V::integer(99), Op::lessThan, V::string("a"), true},
        {"double < string", V::doubleValue(1e300), Op::lessThan, V::string("a"), true},
        {"timestamp < string", V::timestamp(t0), Op::lessThan, V::string("a"), true},
        {"bytes < string", V::bytes({1}), Op::lessThan, V::string("a"), false},
        {"reference < string", V::reference("a"), Op::lessThan, V::string("a"), false},
        {"geo < string", V::geoPoint(0, 0), Op::lessThan, V::string("a"), false},
        {"array < string", array(0), Op::lessThan, V::string("a"), false},
        {"map < string", V::map({}), Op::lessThan, V::string("a"), false},
        {"bool > int", V::boolean(true), Op::greaterThan, V::integer(0), false},
        {"bytes < reference", V::bytes({0xFF}), Op::lessThan, V::reference("a"), true},
        // Within a kind.
        {"'B' < 'a' by code point", V::string("B"), Op::lessThan, V::string("a"), true},
        {"composed == decomposed in order", V::string("\xC3\xA9"), Op::lessThanOrEqual, V::string("e\xCC\x81"), true},
        {"composed !< decomposed", V::string("\xC3\xA9"), Op::lessThan, V::string("e\xCC\x81"), false},
        {"composed is not equal", V::string("\xC3\xA9"), Op::equal, V::string("e\xCC\x81"), false},
        {"reference text", V::reference("users/a"), Op::lessThan, V::reference("users/b"), true},
        {"false < true", V::boolean(false), Op::lessThan, V::boolean(true), true},
        {"timestamps by instant", V::timestamp(t0), Op::lessThan, V::timestamp(t1), true},
        {"geo by latitude first", V::geoPoint(1, 9), Op::lessThan, V::geoPoint(2, 0), true},
        {"geo then longitude", V::geoPoint(1, 9), Op::greaterThan, V::geoPoint(1, 8), true},
        {"bytes unsigned", V::bytes({0x80}), Op::greaterThan, V::bytes({0x7F, 0xFF}), true},
        {"bytes prefix first", V::bytes({1, 2}), Op::lessThan, V::bytes({1, 2, 0}), true},
        {"bytes identical", V::bytes({1, 2}), Op::lessThanOrEqual, V::bytes({1, 2}), true},
        {"[10] < [3] by display text", array(10), Op::lessThan, array(3), true},
        {"{2} > {10} by display text", V::map({{"a", V::null()}, {"b", V::null()}}), Op::greaterThan,
         V::map({{"x", array(10)}}), true},
        {"[1] <= other [1]", V::array({V::string("a")}), Op::lessThanOrEqual, V::array({V::string("b")}), true},
        // A NaN on either side compares as "descending".
        {"NaN > 1", nanValue, Op::greaterThan, V::doubleValue(1), true},
        {"1 > NaN", V::doubleValue(1), Op::greaterThan, nanValue, true},
        {"NaN <= NaN", nanValue, Op::lessThanOrEqual, nanValue, false},
        {"NaN != NaN", nanValue, Op::notEqual, nanValue, true},
        {"NaN == NaN", nanValue, Op::equal, nanValue, false},
    };
    for (const auto& c : cases) EXPECT_EQ(passes(c.field, c.operation, c.value), c.expected) << c.what;
}

TEST(LocalQueryEvaluatorTests, ArrayAndMembershipOperators) {
    const V oneTwo = V::array({V::integer(1), V::integer(2)});
    // Membership uses the strict equality of the equal operator, so 2.0 is not found in [1, 2]. An
    // operand that must be an array but is not makes the filter fail. This holds for not-in too,
    // so not-in is not simply the negation of in: against a plain 2, the value 1 satisfies
    // neither.
    const MatchCase cases[] = {
        {"array-contains on a string", V::string("3"), Op::arrayContains, V::string("3"), false},
        {"array-contains int 3 vs double 3.0", V::array({V::integer(3)}), Op::arrayContains, V::doubleValue(3), false},
        {"array-contains int 3", V::array({V::string("x"), V::integer(3)}), Op::arrayContains, V::integer(3), true},
        {"array-contains on []", array(0), Op::arrayContains, V::null(), false},
        {"in a non-array", V::integer(1), Op::in, V::integer(1), false},
        {"in []", V::integer(1), Op::in, array(0), false},
        {"in [1, 2]", V::integer(2), Op::in, oneTwo, true},
        {"double in [1, 2]", V::doubleValue(2), Op::in, oneTwo, false},
        {"array in [[1, 2]]", oneTwo, Op::in, V::array({oneTwo}), true},
        {"not-in []", V::integer(1), Op::notIn, array(0), true},
        {"not-in a non-array", V::integer(1), Op::notIn, V::integer(2), false},
        {"2 not-in [1, 2]", V::integer(2), Op::notIn, oneTwo, false},
        {"3 not-in [1, 2]", V::integer(3), Op::notIn, oneTwo, true},
        {"null not-in [1, 2]", V::null(), Op::notIn, oneTwo, true},
        {"any of []", oneTwo, Op::arrayContainsAny, array(0), false},
        {"[] any of [1, 2]", array(0), Op::arrayContainsAny, oneTwo, false},
        {"non-array any of", V::integer(1), Op::arrayContainsAny, oneTwo, false},
        {"any of a non-array", oneTwo, Op::arrayContainsAny, V::integer(1), false},
        {"[1, 2] any of [5, 2]", oneTwo, Op::arrayContainsAny, V::array({V::integer(5), V::integer(2)}), true},
        {"[1, 2] any of [5, 2.0]", oneTwo, Op::arrayContainsAny, V::array({V::integer(5), V::doubleValue(2)}), false},
    };
    for (const auto& c : cases) EXPECT_EQ(passes(c.field, c.operation, c.value), c.expected) << c.what;
}

TEST(LocalQueryEvaluatorTests, MissingFieldFailsEveryOperator) {
    // One document has no "f" at all and the other has it set to null, the two situations the
    // evaluator must keep apart.
    std::vector<FirestoreDocument> documents = {document("lacks", {{"other", V::integer(1)}}),
                                                document("null", {{"f", V::null()}})};
    // Walking the shared operator list means an operator added to that list is checked here as
    // well.
    for (Op operation : allQueryOperators) {
        // A value that a present null field satisfies for the two negative operators.
        V value = operation == Op::notIn ? array(0) : V::integer(7);
        auto result = run({filter("f", operation, value)}, {}, documents);
        // Only the absence of "lacks" is checked for each operator, because the null document may
        // rightly match some of them; null < 7 holds by kind rank, for instance.
        EXPECT_EQ(std::count(result.begin(), result.end(), "lacks"), 0) << rawValue(operation);
        // Null differs from 7 and is not in an empty list, so "null" must match here. This shows
        // that "lacks" was rejected for its missing field and not because the operand could match
        // nothing.
        if (operation == Op::notEqual || operation == Op::notIn) {
            EXPECT_EQ(result, std::vector<std::string>{"null"}) << rawValue(operation);
        }
    }
}

TEST(LocalQueryEvaluatorTests, AllFiltersMustHoldAndDocumentsComeBackUnchanged) {
    std::vector<FirestoreDocument> documents = {
        document("a", {{"age", V::integer(30)}, {"address", V::map({{"city", V::string("Oslo")}})}}),
        document("b", {{"age", V::integer(17)}, {"address", V::map({{"city", V::string("Oslo")}})}}),
        document("c", {{"age", V::integer(40)}, {"address", V::map({{"city", V::string("Rome")}})}}),
        document("d", {{"age", V::doubleValue(50.5)}, {"address", V::map({{"city", V::string("Oslo")}})}}),
    };
    // The collection name differs from the one in the document paths, yet documents are still
    // returned: the evaluator works on the list it is given and does not select by collection. "b"
    // fails on age 17, "c" on its city, and "d" passes because 50.5 is compared with the integer
    // 18 as a number.
    FirestoreQuery query(
        "ignored",
        {filter("age", Op::greaterThanOrEqual, V::integer(18)), filter("address.city", Op::equal, V::string("Oslo"))},
        {}, 10);
    auto result = LocalQueryEvaluator::run(query, documents);
    // Whole documents are compared here rather than IDs, so altered fields or timestamps would
    // show up.
    EXPECT_EQ(result, (std::vector<FirestoreDocument>{documents[0], documents[3]}));

    // With no filters and no orderings, the list comes back complete and in its given order, since
    // four documents fit within the limit of 10.
    query.filters.clear();
    EXPECT_EQ(LocalQueryEvaluator::run(query, documents), documents);
}

// --- Ordering and limit -------------------------------------------------------------

TEST(LocalQueryEvaluatorTests, OrdersAcrossKindsByRank) {
    // One document per kind, listed out of rank order. Integer and double share a rank, so "int"
    // precedes "double" only because 2 < 2.5.
    std::vector<FirestoreDocument> documents = {
        document("map", {{"f", V::map({})}}),
        document("string", {{"f", V::string("s")}}),
        document("double", {{"f", V::doubleValue(2.5)}}),
        document("null", {{"f", V::null()}}),
        document("int", {{"f", V::integer(2)}}),
        document("geo", {{"f", V::geoPoint(0, 0)}}),
        document("bool", {{"f", V::boolean(false)}}),
        document("array", {{"f", array(1)}}),
        document("reference", {{"f", V::reference("x/y")}}),
        document("time", {{"f", V::timestamp(*parseRFC3339("2020-01-01T00:00:00Z"))}}),
        document("bytes", {{"f", V::bytes({})}}),
    };
    const std::vector<std::string> ascending = {"null",  "bool",      "int", "double", "time", "string",
                                                "bytes", "reference", "geo", "array",  "map"};
    EXPECT_EQ(run({}, {order("f", Direction::ascending)}, documents), ascending);
    // An exact reversal is expected because no two values tie and no document lacks the field;
    // either case would break the symmetry.
    EXPECT_EQ(run({}, {order("f", Direction::descending)}, documents),
              std::vector<std::string>(ascending.rbegin(), ascending.rend()));
    // No ordering keeps the given order.
    EXPECT_EQ(run({}, {}, documents).front(), "map");
}

TEST(LocalQueryEvaluatorTests, MissingFieldsLastAndTiesByID) {
    // "m0" has the literal key "n.x", which the path "n" does not match, so it counts as missing.
    // The three documents without "n" are listed as m2, m1, m0 and must stay that way: the ID
    // tie-break does not apply to them.
    std::vector<FirestoreDocument> documents = {
        document("m2", {}),
        document("c", {{"n", V::integer(5)}}),
        document("m1", {{"other", V::integer(1)}}),
        document("b", {{"n", V::doubleValue(5)}}),
        document("long", {{"n", array(10)}}),
        document("short", {{"n", array(3)}}),
        document("a", {{"n", V::integer(9)}}),
        document("B", {{"n", V::integer(5)}}),
        document("m0", {{"n.x", V::integer(1)}}),
    };
    // 5, 5.0 and 5 compare the same and go by ID ("B" < "b" < "c") in both directions.
    EXPECT_EQ(run({}, {order("n", Direction::ascending)}, documents),
              (std::vector<std::string>{"B", "b", "c", "a", "long", "short", "m2", "m1", "m0"}));
    // Descending reverses the comparison of values only. "[3]" now precedes "[10]" and both
    // precede 9, but the three fives stay in ascending ID order and the missing fields stay at the
    // end.
    EXPECT_EQ(run({}, {order("n", Direction::descending)}, documents),
              (std::vector<std::string>{"short", "long", "a", "B", "b", "c", "m2", "m1", "m0"}));
}

TEST(LocalQueryEvaluatorTests, LaterOrderingsBreakTiesOfEarlierOnes) {
    std::vector<FirestoreDocument> documents = {
        document("d1", {{"city", V::string("Oslo")}, {"age", V::integer(20)}}),
        document("d2", {{"city", V::string("Bergen")}, {"age", V::integer(50)}}),
        document("d3", {{"city", V::string("Oslo")}, {"age", V::integer(40)}}),
        document("d4", {{"city", V::string("Oslo")}}),
        document("d0", {{"age", V::integer(1)}}),
    };
    // Bergen comes first without its age being consulted. Among the Oslo documents, age descending
    // gives 40, then 20, then "d4", which has no age. "d0" lacks the city and goes last although
    // it has an age.
    EXPECT_EQ(run({}, {order("city", Direction::ascending), order("age", Direction::descending)}, documents),
              (std::vector<std::string>{"d2", "d3", "d1", "d4", "d0"}));
}

TEST(LocalQueryEvaluatorTests, IDsCompareByCodePointWithEquivalentFormsEqual) {
    // U+FF21 (3 bytes in UTF-8) after U+00E9 (2 bytes) and after "z"; the
    // decomposed "e" + U+0301 ties with precomposed U+00E9 and keeps its place.
    std::vector<FirestoreDocument> documents = {
        document("\xEF\xBC\xA1", {{"n", V::integer(1)}}),
        document("e\xCC\x81", {{"n", V::integer(1)}}),
        document("z", {{"n", V::integer(1)}}),
        document("\xC3\xA9", {{"n", V::integer(1)}}),
    };
    // Every "n" is 1, so IDs alone decide, ascending despite the descending ordering. The
    // decomposed form must be compared as U+00E9: by its raw first letter "e" (U+0065) it would
    // land before "z" (U+007A). It precedes the precomposed form only because it was listed first.
    EXPECT_EQ(run({}, {order("n", Direction::descending)}, documents),
              (std::vector<std::string>{"z", "e\xCC\x81", "\xC3\xA9", "\xEF\xBC\xA1"}));
}

TEST(LocalQueryEvaluatorTests, LimitCutsAfterOrdering) {
    std::vector<FirestoreDocument> documents;
    for (int i = 0; i < 5; ++i) documents.push_back(document("d" + std::to_string(i), {{"n", V::integer(i)}}));

    // Ordering must finish before the cut. Cutting the first two documents and then sorting would
    // give "d1", "d0" instead.
    EXPECT_EQ(run({}, {order("n", Direction::descending)}, documents, 2), (std::vector<std::string>{"d4", "d3"}));
    EXPECT_EQ(run({filter("n", Op::lessThan, V::integer(2))}, {}, documents, 10),
              (std::vector<std::string>{"d0", "d1"}));

    // Built with a valid limit, which is then overwritten on the member so that the same query can
    // be run with extreme values.
    FirestoreQuery stored("items", {}, {}, 1);
    // Zero and negative limits give an empty result; the smallest 64-bit value would overflow if
    // it were negated.
    for (std::int64_t limit : {std::int64_t{0}, std::int64_t{-1}, std::numeric_limits<std::int64_t>::min()}) {
        stored.limit = limit;  // only a decoded query can hold such a limit
        EXPECT_TRUE(LocalQueryEvaluator::run(stored, documents).empty()) << limit;
    }
    // The largest limit must act as "no cut". Code that reserved room for that many results would
    // fail here.
    stored.limit = std::numeric_limits<std::int64_t>::max();
    EXPECT_EQ(LocalQueryEvaluator::run(stored, documents).size(), 5u);
}

TEST(LocalQueryEvaluatorTests, NaNKeepsEveryDocumentExactlyOnce) {
    // A fixed seed gives the same documents on each run, so a failure can be repeated.
    std::mt19937 random(6);
    std::vector<FirestoreDocument> documents;
    for (int i = 0; i < 500; ++i) {
        // About a third of the values are NaN and the rest fall in 0 to 19, which mixes unordered
        // values with many ties. Some are then replaced by a geo point whose latitude is NaN.
        V value = random() % 3 == 0 ? nanValue : V::doubleValue(static_cast<double>(random() % 20));
        if (random() % 7 == 0) value = V::geoPoint(std::numeric_limits<double>::quiet_NaN(), 1);
        documents.push_back(document("d" + std::to_string(i), {{"n", value}}));
    }
    documents.push_back(document("lacks", {}));
    // A NaN compares as greater from both sides, so the comparison is not a consistent ordering.
    // Sorting algorithms that rely on one, such as std::sort, may then lose or repeat elements,
    // which is why the complete set of IDs is checked.
    for (Direction direction : QueryOrder::allDirections) {
        auto result = run({}, {order("n", direction)}, documents, 1000);
        // A wrong count stops the test here, before the lists are compared.
        ASSERT_EQ(result.size(), documents.size());
        // Both ID lists are sorted the same way because no particular position is promised among
        // NaN values; only the set and the number of occurrences count.
        std::sort(result.begin(), result.end());
        auto expected = ids(documents);
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(result, expected);
    }
    // The document that lacks the field still comes last.
    EXPECT_EQ(run({}, {order("n", Direction::ascending)}, documents, 1000).back(), "lacks");
}
