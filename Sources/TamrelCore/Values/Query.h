#pragma once

// Structured queries: the query record the whole system passes around, the
// policy that decides where a query runs, the evaluator that runs a query over
// documents held in memory (the demo workspace), and the runQuery request body
// sent to Firestore.

#include "Values/Errors.h"
#include "Values/FirestoreValue.h"
#include "Values/JSON.h"
#include "Values/Models.h"
#include "Values/Uuid.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tamrel {

// --- Query model -------------------------------------------------------------

// The ten Firestore field-filter operators, in the order the query builder
// lists them.
enum class QueryOperator {
    equal,
    notEqual,
    lessThan,
    lessThanOrEqual,
    greaterThan,
    greaterThanOrEqual,
    arrayContains,
    in,
    notIn,
    arrayContainsAny,
};

inline constexpr std::array<QueryOperator, 10> allQueryOperators = {
    QueryOperator::equal,         QueryOperator::notEqual,
    QueryOperator::lessThan,      QueryOperator::lessThanOrEqual,
    QueryOperator::greaterThan,   QueryOperator::greaterThanOrEqual,
    QueryOperator::arrayContains, QueryOperator::in,
    QueryOperator::notIn,         QueryOperator::arrayContainsAny,
};

// The operator's name in the Firestore REST API ("EQUAL", "NOT_IN", ...),
// which is also its JSON form.
std::string_view rawValue(QueryOperator operation);
// Exactly the ten names, case-sensitive; nothing for any other text.
std::optional<QueryOperator> queryOperatorFromRawValue(std::string_view text);
// A JSON string holding one of the ten names; anything else fails.
QueryOperator queryOperatorFromJSON(const json::Node& node);

// One condition on one field.
struct QueryFilter {
    Uuid id;                // identity in lists, never changed
    std::string fieldPath;  // dotted path such as address.city, stored unchanged
    QueryOperator operation = QueryOperator::equal;
    // The comparison value. The query builder only offers arrays for `in`,
    // `notIn` and `arrayContainsAny`; the record itself checks nothing.
    FirestoreValue value;

    friend bool operator==(const QueryFilter&, const QueryFilter&) = default;

    // {"fieldPath", "id", "operation", "value" (REST Value object)}; all four
    // members are required when reading.
    nlohmann::json toJSON() const;
    static QueryFilter fromJSON(const json::Node& node);
};

// One ordering key.
struct QueryOrder {
    enum class Direction { ascending, descending };
    static constexpr std::array<Direction, 2> allDirections = {Direction::ascending, Direction::descending};
    // "ASCENDING" or "DESCENDING", also the JSON form.
    static std::string_view rawValue(Direction direction);
    static std::optional<Direction> directionFromRawValue(std::string_view text);
    static Direction directionFromJSON(const json::Node& node);

    Uuid id;
    std::string fieldPath;
    Direction direction = Direction::ascending;

    friend bool operator==(const QueryOrder&, const QueryOrder&) = default;

    // {"direction", "fieldPath", "id"}; all required when reading.
    nlohmann::json toJSON() const;
    static QueryOrder fromJSON(const json::Node& node);
};

// A query on one collection: every filter must hold, the first ordering is
// the primary key, and at most `limit` documents come back.
struct FirestoreQuery {
    static constexpr std::int64_t minimumLimit = 1;
    static constexpr std::int64_t maximumLimit = 1000;

    // Keeps the first three unchanged and clamps the limit to 1...1000.
    FirestoreQuery(std::string collectionID, std::vector<QueryFilter> filters, std::vector<QueryOrder> orderBy,
                   std::int64_t limit);

    // The collection to read: the workspace's selected collection path.
    std::string collectionID;
    std::vector<QueryFilter> filters;
    std::vector<QueryOrder> orderBy;
    // 1...1000 when made by the constructor; a decoded query keeps the stored
    // number unchanged, whatever it is.
    std::int64_t limit = minimumLimit;

    friend bool operator==(const FirestoreQuery&, const FirestoreQuery&) = default;

    // {"collectionID", "filters", "limit", "orderBy"}: the form kept inside
    // saved queries (not the runQuery body). All four members are required
    // when reading.
    nlohmann::json toJSON() const;
    static FirestoreQuery fromJSON(const json::Node& node);
};

// --- Execution policy ----------------------------------------------------------

// Where the workspace stands when a query is run.
enum class QueryWorkspaceMode { disconnected, demo, connected };

// Where a query goes: to Firestore for one project and database, or to the
// local evaluator of the demo workspace.
class QueryExecutionTarget {
public:
    enum class Case { remote, localDemo };

    static QueryExecutionTarget remote(std::string projectID, std::string databaseID) {
        return QueryExecutionTarget(Case::remote, std::move(projectID), std::move(databaseID));
    }
    static QueryExecutionTarget localDemo() { return QueryExecutionTarget(Case::localDemo, {}, {}); }

    Case kind() const { return case_; }
    bool isRemote() const { return case_ == Case::remote; }
    // Empty for `localDemo`.
    const std::string& projectID() const { return projectID_; }
    const std::string& databaseID() const { return databaseID_; }

    friend bool operator==(const QueryExecutionTarget&, const QueryExecutionTarget&) = default;

private:
    QueryExecutionTarget(Case c, std::string projectID, std::string databaseID)
        : case_(c), projectID_(std::move(projectID)), databaseID_(std::move(databaseID)) {}
    Case case_;
    std::string projectID_;
    std::string databaseID_;
};

// Why a query cannot run at all; what() is the sentence the store shows as
// its query status.
class QueryExecutionPolicyError : public TamrelError {
public:
    enum class Case { disconnected, unresolvedRemoteTarget };

    explicit QueryExecutionPolicyError(Case c) : TamrelError(sentence(c)), case_(c) {}
    Case kind() const { return case_; }
    static const char* sentence(Case c);

private:
    Case case_;
};

class QueryExecutionPolicy {
public:
    QueryExecutionPolicy() = delete;

    // Disconnected fails; the demo always runs locally, whatever the other
    // arguments; a connected workspace goes to Firestore with the two IDs as
    // passed when it holds a client and neither ID is empty (blanks count as
    // not empty), and fails with unresolvedRemoteTarget otherwise.
    static QueryExecutionTarget target(QueryWorkspaceMode mode, std::string_view projectID, std::string_view databaseID,
                                       bool hasRemoteClient);
};

// --- Local evaluation ----------------------------------------------------------

// Runs a query over documents held in memory, with Firestore's operator names
// and order of value kinds and these local rules for matching and ordering:
// values of different kinds compare by kind (null, boolean, number,
// timestamp, string, bytes, reference, geo point, array, map); an integer and
// a double compare as doubles but are never equal; two arrays or two maps
// compare by their display texts ("[3]", "{2}"); a document without a
// filtered field fails the filter whatever the operator; documents without an
// ordered field come last in their previous order, and equal values go by
// document ID.
class LocalQueryEvaluator {
public:
    LocalQueryEvaluator() = delete;

    // The documents that pass every filter, ordered and cut to the limit; the
    // query's collection is not looked at (the caller passes the right
    // documents). A limit of 0 or below returns nothing. The sort is stable and
    // returns every kept document exactly once even where NaN makes the order
    // inconsistent.
    static std::vector<FirestoreDocument> run(const FirestoreQuery& query,
                                              const std::vector<FirestoreDocument>& documents);

    // The value at a field path (see fieldpath::segments: `a.b` is the one
    // field "a.b", a.b is "b" in "a"), descending through map values: empty
    // unquoted components are dropped (a..b is a.b), names match exactly and
    // array elements cannot be addressed. Nothing when the path is malformed,
    // a step is missing or passes through a value that is not a map; a null
    // value is a present value.
    static std::optional<FirestoreValue> value(std::string_view fieldPath, const FieldMap& fields);

private:
    enum class Ordering { ascending, same, descending };

    static std::int64_t rank(const FirestoreValue& value);
    static Ordering compare(const FirestoreValue& left, const FirestoreValue& right);
    static Ordering compareNumbers(double left, double right);
    static bool matches(const FirestoreValue& value, const QueryFilter& filter);
};

// --- runQuery request body -----------------------------------------------------

// Where a query on a collection path is posted. A root collection ("users")
// is queried under the database's document root; a nested collection
// ("users/u1/orders") under its parent document, because Firestore names only
// the last segment as the collection ID and takes the parent from the address.
struct CollectionPathParts {
    // Slash-separated document path below the document root, empty segments
    // dropped; empty for a root collection.
    std::string parentDocumentPath;
    std::string collectionID;

    friend bool operator==(const CollectionPathParts&, const CollectionPathParts&) = default;
};

// A path without "/" is a root collection ID and stays exactly as given.
// Otherwise empty segments are dropped; an odd number of segments names a
// collection whose parent document is all but the last. A path that names no
// collection (no segments, or an even number: a document) stays unchanged
// under the root, so Firestore reports it.
CollectionPathParts splitCollectionPath(std::string_view collectionPath);

// The JSON body of Firestore's runQuery method. Built once from a query and
// then only encoded. The Firestore client posts it to
//   {document root}:runQuery                          for a root collection,
//   {document root}/{parentDocumentPath}:runQuery     for a nested one
// (parentDocumentPath escaped segment by segment).
struct StructuredQueryRequest {
    struct FieldReference {
        std::string fieldPath;  // sent as stored: no quoting of segments
        nlohmann::json toJSON() const;
    };

    // {"fieldFilter": {"field", "op", "value"}}
    struct FieldFilter {
        struct Payload {
            FieldReference field;
            std::string op;  // the operator's REST name
            FirestoreValue value;
            nlohmann::json toJSON() const;
        };
        Payload fieldFilter;

        explicit FieldFilter(const QueryFilter& filter);
        nlohmann::json toJSON() const;
    };

    // {"op": "AND", "filters": [FieldFilter...]}
    struct CompositeFilter {
        std::string op;
        std::vector<FieldFilter> filters;
        nlohmann::json toJSON() const;
    };

    // {"fieldFilter": payload} for one filter, {"compositeFilter": ...} for
    // several.
    struct WhereClause {
        std::variant<FieldFilter, CompositeFilter> filter;
        nlohmann::json toJSON() const;
    };

    // {"field", "direction"}
    struct Order {
        FieldReference field;
        std::string direction;  // "ASCENDING" or "DESCENDING"

        explicit Order(const QueryOrder& order);
        nlohmann::json toJSON() const;
    };

    // {"collectionId"}: no descendant selection.
    struct CollectionSelector {
        std::string collectionId;
        nlohmann::json toJSON() const;
    };

    // {"from", "where" (only with filters), "orderBy" (always, maybe []),
    // "limit" (always, as stored)}
    struct StructuredQuery {
        std::vector<CollectionSelector> from;
        std::optional<WhereClause> whereClause;
        std::vector<Order> orderBy;
        std::int64_t limit = 0;

        explicit StructuredQuery(const FirestoreQuery& query);
        nlohmann::json toJSON() const;
    };

    StructuredQuery structuredQuery;
    // Not part of the body: the document the query is posted under, empty for
    // a root collection (see splitCollectionPath).
    std::string parentDocumentPath;

    explicit StructuredQueryRequest(const FirestoreQuery& query);

    // {"structuredQuery": ...}, filter values in their REST Value form (see
    // FirestoreValue::toJSON); a value that has no such form, such as a
    // non-finite geo point coordinate, makes the whole body throw
    // json::EncodingError.
    nlohmann::json toJSON() const;
};

}  // namespace tamrel
