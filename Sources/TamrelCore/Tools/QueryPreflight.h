#pragma once

// A local look at a query before it runs: the obvious problems a developer
// would otherwise learn from Firestore's error replies or a large bill. It
// never contacts Firestore and knows nothing of the project's indexes or
// security rules.

#include "Values/Query.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamrel {

enum class QueryPreflightSeverity { information, warning, blocking };

inline constexpr std::array<QueryPreflightSeverity, 3> allQueryPreflightSeverities = {
    QueryPreflightSeverity::information, QueryPreflightSeverity::warning, QueryPreflightSeverity::blocking};

// "information", "warning", "blocking".
std::string_view rawValue(QueryPreflightSeverity severity);
// Exactly those three texts; nothing for any other text.
std::optional<QueryPreflightSeverity> queryPreflightSeverityFromRawValue(std::string_view text);

// One line of the preflight: how serious it is and the sentence shown.
struct QueryPreflightFinding {
    QueryPreflightSeverity severity = QueryPreflightSeverity::information;
    std::string message;

    friend bool operator==(const QueryPreflightFinding&, const QueryPreflightFinding&) = default;
};

class FirestoreQueryPreflight {
public:
    FirestoreQueryPreflight() = delete;

    // The findings, at most one per check, in this order: inequality filters
    // on several fields (warning); a first ordering on another field than the
    // first inequality filter (blocking); two or more disjunctive filters
    // (warning); more than two filters and orderings together, which likely
    // needs a composite index (information); a limit above 500 (warning).
    // When none of them applies, the single all-clear information. Never
    // empty. Filter values and ordering directions play no part; field paths
    // compare as exact text.
    static std::vector<QueryPreflightFinding> inspect(const FirestoreQuery& query);

    // The thresholds of the checks.
    static constexpr std::size_t maximumClausesWithoutIndexHint = 2;
    static constexpr std::int64_t highLimit = 500;

    // The range and inequality operators: !=, <, <=, >, >= and not-in.
    static bool isInequality(QueryOperator operation);
    // The operators that match any of several values: in, not-in and
    // array-contains-any (not-in is in both classes).
    static bool isDisjunctive(QueryOperator operation);
};

}  // namespace tamrel
