/*
 * Checks a query for likely trouble using only its filters, orderings and limit. inspect first
 * gathers the inequality filters, since two of its checks compare field paths against the first of
 * them, then runs its checks in a fixed order, each adding at most one finding to a shared list.
 * The all-clear depends on that list still being empty, so it has to stay the last step. The
 * severity functions turn a severity into its text and back.
 */
#include "Tools/QueryPreflight.h"

#include <algorithm>

namespace tamrel {

std::string_view rawValue(QueryPreflightSeverity severity) {
    switch (severity) {
        case QueryPreflightSeverity::information: return "information";
        case QueryPreflightSeverity::warning: return "warning";
        case QueryPreflightSeverity::blocking: return "blocking";
    }
    return {};
}

// Searches the list of severities through rawValue, so the texts are spelled in one place only. A
// severity left out of allQueryPreflightSeverities would have a text but could not be read back.
std::optional<QueryPreflightSeverity> queryPreflightSeverityFromRawValue(std::string_view text) {
    for (auto severity : allQueryPreflightSeverities) {
        if (rawValue(severity) == text) return severity;
    }
    return std::nullopt;
}

// The switch names its operators without a default, so a compiler that warns about unhandled
// enumerators points here when one is added. isDisjunctive has no such help: a new operator counts
// as not disjunctive there until it is listed.
bool FirestoreQueryPreflight::isInequality(QueryOperator operation) {
    switch (operation) {
        case QueryOperator::notEqual:
        case QueryOperator::lessThan:
        case QueryOperator::lessThanOrEqual:
        case QueryOperator::greaterThan:
        case QueryOperator::greaterThanOrEqual:
        case QueryOperator::notIn: return true;
        case QueryOperator::equal:
        case QueryOperator::arrayContains:
        case QueryOperator::in:
        case QueryOperator::arrayContainsAny: return false;
    }
    return false;
}

bool FirestoreQueryPreflight::isDisjunctive(QueryOperator operation) {
    return operation == QueryOperator::in || operation == QueryOperator::notIn ||
           operation == QueryOperator::arrayContainsAny;
}

std::vector<QueryPreflightFinding> FirestoreQueryPreflight::inspect(const FirestoreQuery& query) {
    using Severity = QueryPreflightSeverity;
    std::vector<QueryPreflightFinding> findings;

    // Pointers into query.filters, valid because the query is not changed during the call. They
    // keep the filters' order, which decides whose field path the checks below compare with.
    std::vector<const QueryFilter*> inequalities;
    for (const auto& filter : query.filters) {
        if (isInequality(filter.operation)) inequalities.push_back(&filter);
    }

    // With no inequalities any_of never calls the lambda, so front() is not reached on an empty
    // vector. Two bounds on one field, such as age > 18 and age < 65, do not count as several
    // fields.
    const bool spansSeveralFields =
        std::any_of(inequalities.begin(), inequalities.end(),
                    [&](const QueryFilter* filter) { return filter->fieldPath != inequalities.front()->fieldPath; });
    if (spansSeveralFields) {
        findings.push_back({Severity::warning,
                            "Range and inequality filters span multiple fields; verify a compatible composite index."});
    }

    if (!inequalities.empty() && !query.orderBy.empty() &&
        query.orderBy.front().fieldPath != inequalities.front()->fieldPath) {
        findings.push_back({Severity::blocking, "The first order field must match the inequality field '" +
                                                    inequalities.front()->fieldPath + "'."});
    }

    const auto disjunctiveFilters =
        std::count_if(query.filters.begin(), query.filters.end(),
                      [](const QueryFilter& filter) { return isDisjunctive(filter.operation); });
    if (disjunctiveFilters >= 2) {
        findings.push_back({Severity::warning, "Multiple disjunctive filters may be unsupported or require redesign."});
    }

    // One filter and one ordering make 2 and stay silent; two filters and one ordering make 3 and
    // give the hint.
    if (query.filters.size() + query.orderBy.size() > maximumClausesWithoutIndexHint) {
        findings.push_back({Severity::information,
                            "This compound query is likely to require a composite index; run it to obtain Firebase's "
                            "exact index link."});
    }

    // A limit of exactly 500 passes; 501 warns. The all-clear hangs on the else branch, so it
    // never stands beside another finding.
    if (query.limit > highLimit) {
        findings.push_back({Severity::warning, "A high limit can increase latency and billed document reads."});
    } else if (findings.empty()) {
        findings.push_back({Severity::information,
                            "No obvious client-side query conflicts found. Security rules and index availability are "
                            "verified only by Firebase."});
    }
    return findings;
}

}  // namespace tamrel
