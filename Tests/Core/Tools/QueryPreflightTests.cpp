/*
 * Pins down what FirestoreQueryPreflight reports about a query without running it. Small builders
 * make filters, orderings and queries, and shared constants hold the expected findings, so a table
 * row is a query plus the list it must yield. Whole vectors are compared, which checks severity,
 * wording, order and the absence of extra findings at once. Separate tests fix the raw texts of
 * the severities and the two operator classes.
 */
#include "Tools/QueryPreflight.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tamrel;
using Severity = QueryPreflightSeverity;
using Op = QueryOperator;

namespace {

// The operand is integer 1 whatever the operator, even for in and not-in, which take lists in
// Firestore. The expected findings therefore rest on path and operator alone.
QueryFilter filter(std::string path, Op operation) {
    return QueryFilter{Uuid::random(), std::move(path), operation, FirestoreValue::integer(1)};
}

QueryOrder order(std::string path) {
    return QueryOrder{Uuid::random(), std::move(path), QueryOrder::Direction::descending};
}

// The default limit of 50 lies far below 500, the highest limit shown to pass, so a row that sets
// no limit cannot pick up highLimit.
FirestoreQuery query(std::vector<QueryFilter> filters, std::vector<QueryOrder> orderings = {},
                     std::int64_t limit = 50) {
    return FirestoreQuery("users", std::move(filters), std::move(orderings), limit);
}

// Stands alone in a result: it is expected just where no other rule has anything to report.
const QueryPreflightFinding allClear{
    Severity::information,
    "No obvious client-side query conflicts found. Security rules and index availability are verified only by "
    "Firebase."};
const QueryPreflightFinding multipleFields{
    Severity::warning, "Range and inequality filters span multiple fields; verify a compatible composite index."};
const QueryPreflightFinding multipleDisjunctions{
    Severity::warning, "Multiple disjunctive filters may be unsupported or require redesign."};
// Expected once filters and orderings together reach three. One filter with two orderings gives
// it, one filter with one ordering does not.
const QueryPreflightFinding compositeIndex{
    Severity::information,
    "This compound query is likely to require a composite index; run it to obtain Firebase's exact index link."};
const QueryPreflightFinding highLimit{Severity::warning,
                                      "A high limit can increase latency and billed document reads."};

// Built per case because the sentence quotes the path of the first inequality filter. With ranges
// on a and then b, ordered by b, the field named is a, so the ordering still counts as a mismatch.
QueryPreflightFinding orderMismatch(const std::string& field) {
    return {Severity::blocking, "The first order field must match the inequality field '" + field + "'."};
}

}  // namespace

TEST(QueryPreflightSeverityTests, ThreeSeveritiesWithTheirRawTexts) {
    // Must keep the order of allQueryPreflightSeverities, as the loop pairs the two by index.
    const char* names[] = {"information", "warning", "blocking"};
    // Stops the test on a size mismatch, since a shorter list would let the loop read past its
    // end.
    ASSERT_EQ(allQueryPreflightSeverities.size(), std::size(names));
    for (std::size_t i = 0; i < std::size(names); ++i) {
        EXPECT_EQ(rawValue(allQueryPreflightSeverities[i]), names[i]);
        EXPECT_EQ(queryPreflightSeverityFromRawValue(names[i]), allQueryPreflightSeverities[i]);
    }
    // Parsing is case-sensitive, and unknown text gives an empty optional rather than a fallback
    // severity.
    EXPECT_FALSE(queryPreflightSeverityFromRawValue("Warning").has_value());
    EXPECT_FALSE(queryPreflightSeverityFromRawValue("error").has_value());
}

TEST(QueryPreflightTests, OperatorClasses) {
    // Not-in belongs to both classes, so a single such filter counts towards the range rule and
    // the disjunction rule alike.
    const std::vector<Op> inequalities = {Op::notEqual,    Op::lessThan,           Op::lessThanOrEqual,
                                          Op::greaterThan, Op::greaterThanOrEqual, Op::notIn};
    const std::vector<Op> disjunctions = {Op::in, Op::notIn, Op::arrayContainsAny};
    // Walking the full operator list checks the negative side too: an operator absent from a list
    // must return false for that class.
    for (auto operation : allQueryOperators) {
        EXPECT_EQ(FirestoreQueryPreflight::isInequality(operation),
                  std::find(inequalities.begin(), inequalities.end(), operation) != inequalities.end())
            << rawValue(operation);
        EXPECT_EQ(FirestoreQueryPreflight::isDisjunctive(operation),
                  std::find(disjunctions.begin(), disjunctions.end(), operation) != disjunctions.end())
            << rawValue(operation);
    }
}

TEST(QueryPreflightTests, FindingsInRuleOrder) {
    struct Case {
        const char* name;
        FirestoreQuery query;
        // Order matters: range fields, ordering mismatch, disjunctions, composite index, then
        // limit, as the row that triggers every rule shows.
        std::vector<QueryPreflightFinding> findings;
    } cases[] = {
        {"empty query", query({}), {allClear}},
        {"limit 500", query({}, {}, 500), {allClear}},
        {"limit 501", query({}, {}, 501), {highLimit}},
        {"one range field", query({filter("a", Op::greaterThan), filter("a", Op::lessThan)}), {allClear}},
        {"two range fields", query({filter("a", Op::greaterThan), filter("b", Op::lessThan)}), {multipleFields}},
        // Equality and membership filters are no inequalities.
        {"equality beside range", query({filter("a", Op::equal), filter("b", Op::lessThan)}), {allClear}},
        {"not-equal ordered elsewhere", query({filter("a", Op::notEqual)}, {order("b")}), {orderMismatch("a")}},
        {"not-equal ordered by it", query({filter("a", Op::notEqual)}, {order("a")}), {allClear}},
        {"not-equal unordered", query({filter("a", Op::notEqual)}), {allClear}},
        {"second ordering does not count", query({filter("a", Op::lessThan)}, {order("a")}), {allClear}},
        {"exact text comparison", query({filter("a.b", Op::lessThan)}, {order("a.b ")}), {orderMismatch("a.b")}},
        {"first inequality names the field",
         query({filter("a", Op::greaterThan), filter("b", Op::lessThan)}, {order("b")}),
         {multipleFields, orderMismatch("a"), compositeIndex}},
        {"in and not-in", query({filter("a", Op::in), filter("b", Op::notIn)}), {multipleDisjunctions}},
        {"two disjunctions on one field",
         query({filter("a", Op::in), filter("a", Op::arrayContainsAny)}),
         {multipleDisjunctions}},
        {"in and array-contains", query({filter("a", Op::in), filter("b", Op::arrayContains)}), {allClear}},
        {"three clauses", query({filter("a", Op::equal)}, {order("b"), order("c")}), {compositeIndex}},
        {"two clauses", query({filter("a", Op::equal)}, {order("b")}), {allClear}},
        {"every rule",
         query({filter("a", Op::lessThan), filter("b", Op::notIn), filter("c", Op::in)}, {order("c")}, 1000),
         {multipleFields, orderMismatch("a"), multipleDisjunctions, compositeIndex, highLimit}},
        {"no all-clear after an earlier finding",
         query({filter("a", Op::equal), filter("b", Op::equal), filter("c", Op::equal)}, {}, 10),
         {compositeIndex}},
    };
    for (const auto& c : cases) {
        // A failed row is named in the output and does not keep the later rows from running.
        EXPECT_EQ(FirestoreQueryPreflight::inspect(c.query), c.findings) << c.name;
    }
}
