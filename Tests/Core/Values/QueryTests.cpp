/*
 * Follows a query from its stored JSON record through the choice of where it runs to the body sent
 * to Firestore's runQuery. Small helpers build stored records from raw JSON text, decode them, and
 * either return the query or hand back the decoding error for inspection. A recurring point is
 * where values are corrected: the constructor clamps the limit, while decoding and building the
 * request pass stored values on as they are. Expected output is compared as exact text where
 * absent members or spelling matter, and as parsed JSON elsewhere.
 */
#include "Values/Query.h"

#include "Values/JSONReading.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <limits>

using namespace tamrel;
using Kind = json::DecodingErrorKind;

namespace {

// Parsed and dereferenced unchecked while the program starts, so both literals must remain
// well-formed.
const Uuid filterID = *Uuid::parse("11111111-2222-4333-8444-555555555555");
const Uuid orderID = *Uuid::parse("AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE");

// Errors are not caught here. Tests of bad input go through queryFailure, which calls this and
// keeps the error.
FirestoreQuery decodeQuery(const std::string& text) {
    return json::decode(text, [](const json::Node& node) { return FirestoreQuery::fromJSON(node); });
}

// Turns the expected exception into a return value, so that a test can look at its kind and path.
// If decoding succeeds, ADD_FAILURE marks the test as failed but does not leave the function. The
// error returned after it only satisfies the return type, and the test fails even where the caller
// expects dataCorrupted.
json::DecodingError queryFailure(const std::string& text) {
    try {
        decodeQuery(text);
    } catch (const json::DecodingError& error) {
        return error;
    }
    ADD_FAILURE() << text << " decoded";
    return json::DecodingError(Kind::dataCorrupted, {}, "");
}

// A stored query with the given members replaced: `filters`, `orderBy` and
// `limit` hold raw JSON text.
std::string storedQuery(const std::string& filters, const std::string& orderBy = "[]",
                        const std::string& limit = "20") {
    // The pieces are pasted in unescaped. The limit stands without quotes, so the argument 0
    // becomes a JSON number and not a string.
    return R"({"collectionID":"users","filters":)" + filters + R"(,"orderBy":)" + orderBy + R"(,"limit":)" + limit +
           "}";
}

// The name goes between quotes unescaped, so it may not itself contain a quote or backslash. The
// id, path and value are valid, which leaves the operation as the only thing that can be wrong.
std::string storedFilter(const std::string& operation) {
    return R"({"id":"11111111-2222-4333-8444-555555555555","fieldPath":"age","operation":")" + operation +
           R"(","value":{"integerValue":"21"}})";
}

// Gives the final text, in which members appear in alphabetical order. Expected strings must be
// written in that order too.
std::string body(const FirestoreQuery& query) { return json::serialize(StructuredQueryRequest(query).toJSON()); }

// For comparing as JSON values, where the order of members in the literal does not matter. The
// order inside arrays still does.
nlohmann::json parsed(const char* text) { return nlohmann::json::parse(text); }

}  // namespace

// --- Operators and directions --------------------------------------------------

TEST(QueryOperatorTests, TenOperatorsInOrderWithTheirRESTNames) {
    // Position counts: each name is matched with the operator at the same index of
    // allQueryOperators.
    const char* names[] = {
        "EQUAL",          "NOT_EQUAL", "LESS_THAN", "LESS_THAN_OR_EQUAL", "GREATER_THAN", "GREATER_THAN_OR_EQUAL",
        "ARRAY_CONTAINS", "IN",        "NOT_IN",    "ARRAY_CONTAINS_ANY"};
    // Must stop the test on a mismatch, since a longer operator list would make the loop read past
    // the end of names.
    ASSERT_EQ(allQueryOperators.size(), std::size(names));
    for (std::size_t i = 0; i < allQueryOperators.size(); ++i) {
        EXPECT_EQ(rawValue(allQueryOperators[i]), names[i]);
        EXPECT_EQ(queryOperatorFromRawValue(names[i]), allQueryOperators[i]);
    }
    // The loop links names to positions but would not notice two enumerators with swapped names.
    // This ties one position to its enumerator.
    EXPECT_EQ(allQueryOperators[7], QueryOperator::in);
    // Names match exactly: a different case or a trailing blank gives no operator, and nothing is
    // trimmed.
    for (const char* other : {"equal", "CONTAINS", "", "EQUAL ", "In"}) {
        EXPECT_FALSE(queryOperatorFromRawValue(other).has_value()) << other;
    }

    ASSERT_EQ(QueryOrder::allDirections.size(), 2u);
    EXPECT_EQ(QueryOrder::rawValue(QueryOrder::allDirections[0]), "ASCENDING");
    EXPECT_EQ(QueryOrder::rawValue(QueryOrder::allDirections[1]), "DESCENDING");
    EXPECT_EQ(QueryOrder::directionFromRawValue("DESCENDING"), QueryOrder::Direction::descending);
    EXPECT_FALSE(QueryOrder::directionFromRawValue("ascending").has_value());
}

// --- The query record ------------------------------------------------------------

TEST(FirestoreQueryTests, InitializerClampsTheLimit) {
    struct Case {
        std::int64_t given, kept;
    } cases[] = {
        {0, 1},
        {-5, 1},
        {1, 1},
        {1000, 1000},
        {1001, 1000},
        {std::numeric_limits<std::int64_t>::min(), 1},
        {std::numeric_limits<std::int64_t>::max(), 1000},
    };
    // The limit is brought into 1 to 1000. The two extremes show that clamping has to work on the
    // full 64 bits: cut to 32 bits first, the largest value would become -1 and end up as 1
    // instead of 1000.
    for (const auto& c : cases) EXPECT_EQ(FirestoreQuery("users", {}, {}, c.given).limit, c.kept) << c.given;
}

TEST(FirestoreQueryTests, JSONFormRoundTrips) {
    FirestoreQuery query("users",
                         {{filterID, "address.city", QueryOperator::in,
                           FirestoreValue::array({FirestoreValue::string("Oslo"), FirestoreValue::null()})}},
                         {{orderID, "age", QueryOrder::Direction::descending}}, 50);
    const std::string text = json::serialize(query.toJSON());
    // Pins the stored form itself and not only the round trip, because a renamed member could
    // still be read back by the same code while older records could not. Ids come out in upper
    // case, and operators and directions by their REST names.
    EXPECT_EQ(
        text,
        R"({"collectionID":"users","filters":[{"fieldPath":"address.city","id":"11111111-2222-4333-8444-555555555555",)"
        R"("operation":"IN","value":{"arrayValue":{"values":[{"stringValue":"Oslo"},{"nullValue":"NULL_VALUE"}]}}}],)"
        R"("limit":50,"orderBy":[{"direction":"DESCENDING","fieldPath":"age",)"
        R"("id":"AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE"}]})");
    EXPECT_EQ(decodeQuery(text), query);

    // Field paths are kept as typed, blanks and all.
    FirestoreQuery odd(" a..b ", {}, {{orderID, " x ", QueryOrder::Direction::ascending}}, 1);
    EXPECT_EQ(decodeQuery(json::serialize(odd.toJSON())), odd);
}

TEST(FirestoreQueryTests, DecodedLimitIsKeptAsStored) {
    // Decoding does not clamp as the constructor does: 5000 stays 5000 here, whereas
    // FirestoreQuery built with 5000 would hold 1000.
    for (std::int64_t stored : {0, 5000, -3}) {
        EXPECT_EQ(decodeQuery(storedQuery("[]", "[]", std::to_string(stored))).limit, stored);
    }
}

TEST(FirestoreQueryTests, DecodingRequiresEveryMember) {
    // One member is taken out of an otherwise valid record each time, so the failure can come only
    // from that member. The two loops below do the same inside a filter and inside an order.
    for (const char* missing : {"collectionID", "filters", "orderBy", "limit"}) {
        auto object = nlohmann::json::parse(storedQuery("[]"));
        object.erase(missing);
        auto error = queryFailure(object.dump());
        EXPECT_EQ(error.kind(), Kind::keyNotFound) << missing;
    }
    for (const char* missing : {"id", "fieldPath", "operation", "value"}) {
        auto filter = nlohmann::json::parse(storedFilter("EQUAL"));
        filter.erase(missing);
        EXPECT_EQ(queryFailure(storedQuery("[" + filter.dump() + "]")).kind(), Kind::keyNotFound) << missing;
    }
    for (const char* missing : {"id", "fieldPath", "direction"}) {
        auto order = nlohmann::json::parse(R"({"id":"AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE","fieldPath":"age",)"
                                           R"("direction":"ASCENDING"})");
        order.erase(missing);
        EXPECT_EQ(queryFailure(storedQuery("[]", "[" + order.dump() + "]")).kind(), Kind::keyNotFound) << missing;
    }
    // A null member is reported differently from a missing one: valueNotFound, not keyNotFound. An
    // empty array is a proper value and passes.
    EXPECT_EQ(queryFailure(storedQuery("[]", "null")).kind(), Kind::valueNotFound);
    EXPECT_TRUE(decodeQuery(storedQuery("[]", "[]")).orderBy.empty());
}

TEST(FirestoreQueryTests, DecodingRejectsUnknownNames) {
    for (const char* operation : {"equal", "CONTAINS"}) {
        auto error = queryFailure(storedQuery("[" + storedFilter(operation) + "]"));
        EXPECT_EQ(error.kind(), Kind::dataCorrupted) << operation;
        // The path leads to the exact spot, including the index within the array, so a message can
        // name the filter at fault.
        EXPECT_EQ(json::describe(error.codingPath()), "filters[0].operation");
    }
    // The same record with a known name decodes, which shows that the failures above come from the
    // name and not from the helper's text.
    EXPECT_EQ(decodeQuery(storedQuery("[" + storedFilter("NOT_IN") + "]")).filters.at(0).operation,
              QueryOperator::notIn);

    auto order = R"([{"id":"AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE","fieldPath":"age","direction":"ascending"}])";
    EXPECT_EQ(queryFailure(storedQuery("[]", order)).kind(), Kind::dataCorrupted);
}

TEST(FirestoreQueryTests, EqualityWeighsEveryMember) {
    QueryFilter filter{filterID, "age", QueryOperator::greaterThan, FirestoreValue::integer(21)};
    FirestoreQuery query("users", {filter}, {{orderID, "age", QueryOrder::Direction::ascending}}, 10);
    EXPECT_EQ(query, FirestoreQuery("users", {filter}, {{orderID, "age", QueryOrder::Direction::ascending}}, 10));

    // Each copy below differs from the original in one member only, so a comparison that skipped
    // that member would be caught.
    auto otherID = query;
    otherID.filters[0].id = orderID;
    EXPECT_NE(otherID, query);
    // The integer 21 and the double 21 are equal as numbers but are different Firestore values, so
    // the queries must differ.
    auto otherValue = query;
    otherValue.filters[0].value = FirestoreValue::doubleValue(21);
    EXPECT_NE(otherValue, query);
    auto otherDirection = query;
    otherDirection.orderBy[0].direction = QueryOrder::Direction::descending;
    EXPECT_NE(otherDirection, query);
    auto otherLimit = query;
    otherLimit.limit = 11;
    EXPECT_NE(otherLimit, query);
}

// --- Execution policy ------------------------------------------------------------

TEST(QueryExecutionPolicyTests, DecidesWhereAQueryRuns) {
    using Mode = QueryWorkspaceMode;
    using Error = QueryExecutionPolicyError::Case;
    struct Case {
        Mode mode;
        const char* project;
        const char* database;
        bool client;
        // Empty means that the row expects an exception, and it decides which branch of the loop
        // runs.
        std::optional<QueryExecutionTarget> target;
        // Read only in rows without a target. The {} in the others is a filler and is not
        // compared.
        Error error;
    } cases[] = {
        {Mode::disconnected, "p", "(default)", true, std::nullopt, Error::disconnected},
        {Mode::disconnected, "", "", false, std::nullopt, Error::disconnected},
        {Mode::demo, "", "", false, QueryExecutionTarget::localDemo(), {}},
        {Mode::demo, "p", "d", true, QueryExecutionTarget::localDemo(), {}},
        {Mode::connected, "p", "(default)", true, QueryExecutionTarget::remote("p", "(default)"), {}},
        {Mode::connected, " ", " ", true, QueryExecutionTarget::remote(" ", " "), {}},
        {Mode::connected, "p", "", true, std::nullopt, Error::unresolvedRemoteTarget},
        {Mode::connected, "", "d", true, std::nullopt, Error::unresolvedRemoteTarget},
        {Mode::connected, "p", "d", false, std::nullopt, Error::unresolvedRemoteTarget},
    };
    // The mode is weighed first: disconnected fails even with names and a client present, and demo
    // ignores all three. Connected needs a non-empty project, a non-empty database and a client,
    // and lacking any one of them gives the same error. A single blank counts as non-empty and is
    // passed on untrimmed.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.project) + "/" + c.database);
        if (c.target) {
            EXPECT_EQ(QueryExecutionPolicy::target(c.mode, c.project, c.database, c.client), *c.target);
            continue;
        }
        try {
            QueryExecutionPolicy::target(c.mode, c.project, c.database, c.client);
            ADD_FAILURE() << "no error";
        } catch (const QueryExecutionPolicyError& error) {
            EXPECT_EQ(error.kind(), c.error);
        }
    }
    // Targets compare by kind as well as by names, so a remote target with empty names is still
    // not the local demo.
    EXPECT_NE(QueryExecutionTarget::remote("p", "a"), QueryExecutionTarget::remote("p", "b"));
    EXPECT_NE(QueryExecutionTarget::remote("", ""), QueryExecutionTarget::localDemo());
}

TEST(QueryExecutionPolicyTests, ErrorSentences) {
    // Compares the characters of what(). EXPECT_EQ on two C strings would compare their addresses.
    EXPECT_STREQ(QueryExecutionPolicyError(QueryExecutionPolicyError::Case::disconnected).what(),
                 "Connect Firebase or open the local demo before running a query.");
    EXPECT_STREQ(QueryExecutionPolicyError(QueryExecutionPolicyError::Case::unresolvedRemoteTarget).what(),
                 "The selected Firebase project and database are not ready.");
}

// --- runQuery body ---------------------------------------------------------------

TEST(StructuredQueryRequestTests, ExampleQueries) {
    FirestoreQuery query("users", {{filterID, "age", QueryOperator::greaterThan, FirestoreValue::integer(21)}},
                         {{orderID, "age", QueryOrder::Direction::descending}}, 100);
    StructuredQueryRequest request(query);
    // A single filter is written directly as a fieldFilter, with no composite around it. The
    // integer 21 travels as a string, which is how Firestore's REST form carries 64-bit integers.
    EXPECT_EQ(request.toJSON(),
              parsed(R"({"structuredQuery":{"from":[{"collectionId":"users"}],"where":{"fieldFilter":{"field":)"
                     R"({"fieldPath":"age"},"op":"GREATER_THAN","value":{"integerValue":"21"}}},"orderBy":[{"field":)"
                     R"({"fieldPath":"age"},"direction":"DESCENDING"}],"limit":100}})"));
    EXPECT_EQ(request.parentDocumentPath, "");

    // Without filters there is no "where" at all, and "orderBy" stays as [].
    FirestoreQuery bare("users", {}, {}, 100);
    // Compared as text, so a where member holding null would be noticed as well. The empty orderBy
    // must still be written.
    EXPECT_EQ(body(bare), R"({"structuredQuery":{"from":[{"collectionId":"users"}],"limit":100,"orderBy":[]}})");
    EXPECT_FALSE(StructuredQueryRequest(bare).structuredQuery.whereClause.has_value());
}

TEST(StructuredQueryRequestTests, SeveralFiltersBecomeOneCompositeAND) {
    FirestoreQuery query("users",
                         {{filterID, "b", QueryOperator::equal, FirestoreValue::null()},
                          {filterID, "a", QueryOperator::in,
                           FirestoreValue::array({FirestoreValue::integer(1), FirestoreValue::string("x")})},
                          {filterID, "c", QueryOperator::notEqual, FirestoreValue::boolean(false)}},
                         {}, 5);
    // The filters keep the order b, a, c in which they were added and are not sorted by field.
    // Their ids, which are all the same here, do not reach the body.
    EXPECT_EQ(
        StructuredQueryRequest(query).toJSON()["structuredQuery"]["where"],
        parsed(R"({"compositeFilter":{"op":"AND","filters":[)"
               R"({"fieldFilter":{"field":{"fieldPath":"b"},"op":"EQUAL","value":{"nullValue":"NULL_VALUE"}}},)"
               R"({"fieldFilter":{"field":{"fieldPath":"a"},"op":"IN","value":{"arrayValue":{"values":)"
               R"([{"integerValue":"1"},{"stringValue":"x"}]}}}},)"
               R"({"fieldFilter":{"field":{"fieldPath":"c"},"op":"NOT_EQUAL","value":{"booleanValue":false}}}]}})"));

    // Two filters still need the composite. Only with a single one is the wrapper left out, as the
    // example query above shows.
    query.filters.pop_back();
    EXPECT_EQ(StructuredQueryRequest(query).toJSON()["structuredQuery"]["where"]["compositeFilter"]["filters"].size(),
              2u);
}

TEST(StructuredQueryRequestTests, SendsStoredValuesUnchanged) {
    // Starts from a decoded record because the constructor would raise the limit 0 to 1. The body
    // must then carry the 0, and the field path with a blank in it goes out without quoting.
    auto query = decodeQuery(storedQuery("[]", "[]", "0"));
    query.filters.push_back({filterID, "address.city", QueryOperator::equal, FirestoreValue::string("Oslo")});
    query.orderBy.push_back({orderID, "first name.x", QueryOrder::Direction::ascending});
    EXPECT_EQ(body(query),
              R"({"structuredQuery":{"from":[{"collectionId":"users"}],"limit":0,"orderBy":[{"direction":"ASCENDING",)"
              R"("field":{"fieldPath":"first name.x"}}],"where":{"fieldFilter":{"field":{"fieldPath":"address.city"},)"
              R"("op":"EQUAL","value":{"stringValue":"Oslo"}}}}})");

    // JSON has no number for infinity, and nlohmann's own dump would write null in its place.
    // Building the body must throw instead, so that no altered value is sent.
    query.filters[0].value = FirestoreValue::geoPoint(std::numeric_limits<double>::infinity(), 0);
    EXPECT_THROW(body(query), json::EncodingError);
}

TEST(StructuredQueryRequestTests, NestedCollectionIsQueriedUnderItsParentDocument) {
    FirestoreQuery query("users/u1/orders", {}, {}, 10);
    StructuredQueryRequest request(query);
    EXPECT_EQ(request.parentDocumentPath, "users/u1");
    EXPECT_EQ(json::serialize(request.toJSON()),
              R"({"structuredQuery":{"from":[{"collectionId":"orders"}],"limit":10,"orderBy":[]}})");

    // Empty segments are dropped before counting. An odd count splits into the last segment and
    // the rest: users//u1///orders/ has three and gives users/u1 and orders. An even count, as in
    // users/u1 or //, names no collection, so the text is kept whole with an empty parent. Blanks
    // are not trimmed.
    struct Case {
        const char* path;
        const char* parent;
        const char* collection;
    } cases[] = {
        {"users", "", "users"},
        {" my users ", "", " my users "},
        {"", "", ""},
        {"/users/", "", "users"},
        {"users//u1///orders/", "users/u1", "orders"},
        {"a/1/b/2/c", "a/1/b/2", "c"},
        // Not a collection: left as given for Firestore to refuse.
        {"users/u1", "", "users/u1"},
        {"//", "", "//"},
    };
    for (const auto& c : cases) {
        // The inner parentheses keep the comma between the braces from being read as a macro
        // argument separator. The lines below build a request from the same path to show that it
        // splits in the same way.
        EXPECT_EQ(splitCollectionPath(c.path), (CollectionPathParts{c.parent, c.collection})) << c.path;
        FirestoreQuery forPath(c.path, {}, {}, 1);
        StructuredQueryRequest built(forPath);
        EXPECT_EQ(built.parentDocumentPath, c.parent) << c.path;
        EXPECT_EQ(built.structuredQuery.from.at(0).collectionId, c.collection) << c.path;
    }
}
