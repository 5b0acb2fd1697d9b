#pragma once

// How the document table orders its rows: by document ID, or by the typed
// value of one top-level field. Values of different types order by a fixed
// type rank (booleans, numbers, timestamps, strings, references, geo points,
// bytes, arrays, maps); missing and null values come last; equal values fall
// back to the document ID, so every order is total.
//
// The table compares prepared keys (SortValue): the type rank, the number or
// instant, and the file-browser collation key of the display text, built once
// per list of documents. Nothing is formatted or collated while sorting.
//
// NaN is a number like any other here: it equals NaN and comes after every
// other number in the forward order (before them in reverse), which keeps the
// comparison a strict weak order.

#include "Values/Models.h"

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tamrel::app {

enum class SortOrder { forward, reverse };

// Ascending: the left one first; descending: the right one first.
enum class ComparisonResult { ascending = -1, same = 0, descending = 1 };

inline ComparisonResult flipped(ComparisonResult result, SortOrder order) {
    if (order == SortOrder::forward) return result;
    return static_cast<ComparisonResult>(-static_cast<int>(result));
}

// One value of one row, prepared for comparison.
struct SortValue {
    // Type rank (0 boolean ... 8 map); nullRank for a null or missing value.
    static constexpr std::uint8_t nullRank = 9;
    std::uint8_t rank = nullRank;
    bool isTimestamp = false;
    double number = 0;           // numbers; booleans as 0 and 1; sizes of bytes, arrays and maps
    std::int64_t microseconds = 0;  // timestamps
    std::string collationKey;    // display text's file-browser key (strings, references, geo points)

    // `displayText`, when given, is the value's display text already made.
    static SortValue of(const FirestoreValue* value, const std::string* displayText = nullptr);
    bool isNullOrMissing() const { return rank == nullRank; }
};

struct DocumentSortComparator {
    struct DocumentID {
        friend bool operator==(const DocumentID&, const DocumentID&) = default;
    };
    struct Field {
        std::string name;
        friend bool operator==(const Field&, const Field&) = default;
    };
    using Key = std::variant<DocumentID, Field>;

    Key key = DocumentID{};
    SortOrder order = SortOrder::forward;

    friend bool operator==(const DocumentSortComparator&, const DocumentSortComparator&) = default;

    static DocumentSortComparator documentID(SortOrder order = SortOrder::forward) { return {DocumentID{}, order}; }
    static DocumentSortComparator field(std::string name, SortOrder order = SortOrder::forward) {
        return {Field{std::move(name)}, order};
    }
    bool isDocumentID() const { return std::holds_alternative<DocumentID>(key); }
    // The field name; empty for the document ID.
    const std::string& fieldName() const;

    // The comparison of two documents under this key and order (prepares
    // their keys on the spot; the table prepares them once instead).
    ComparisonResult compare(const FirestoreDocument& left, const FirestoreDocument& right) const;
    // The same on prepared keys: the values under the key (ignored for the
    // document ID) and the ID collation keys.
    ComparisonResult compare(const SortValue& leftValue, const std::string& leftIDKey, const SortValue& rightValue,
                             const std::string& rightIDKey) const;

    // Type rank of a value (null: 9).
    static int valueRank(const FirestoreValue& value);
    static bool isNullOrMissing(const FirestoreValue* value);
    // Equal numbers are the same; NaN equals NaN and is greater than every
    // other number.
    static ComparisonResult compareNumbers(double a, double b);
    static ComparisonResult compareValues(const FirestoreValue* left, const FirestoreValue* right);
    static ComparisonResult compareValues(const SortValue& left, const SortValue& right);
};

// --- The comparisons the table sorts with, inline for its sort loop --------------

inline ComparisonResult DocumentSortComparator::compareNumbers(double a, double b) {
    const bool aNaN = a != a;
    const bool bNaN = b != b;
    if (aNaN || bNaN) {
        if (aNaN && bNaN) return ComparisonResult::same;
        return aNaN ? ComparisonResult::descending : ComparisonResult::ascending;
    }
    if (a == b) return ComparisonResult::same;
    return a < b ? ComparisonResult::ascending : ComparisonResult::descending;
}

inline ComparisonResult DocumentSortComparator::compareValues(const SortValue& left, const SortValue& right) {
    if (left.isNullOrMissing()) return right.isNullOrMissing() ? ComparisonResult::same : ComparisonResult::descending;
    if (right.isNullOrMissing()) return ComparisonResult::ascending;
    if (left.rank != right.rank) return left.rank < right.rank ? ComparisonResult::ascending : ComparisonResult::descending;
    switch (left.rank) {
        case 0:  // booleans as 0 and 1: false first
        case 1:
        // Bytes, arrays and maps show their size ("3 bytes", "[3]", "{3}"):
        // their display texts order as the sizes do.
        case 6:
        case 7:
        case 8: return compareNumbers(left.number, right.number);
        case 2:
            if (left.microseconds == right.microseconds) return ComparisonResult::same;
            return left.microseconds < right.microseconds ? ComparisonResult::ascending : ComparisonResult::descending;
        default: {
            const int order = left.collationKey.compare(right.collationKey);
            return order < 0 ? ComparisonResult::ascending : (order > 0 ? ComparisonResult::descending : ComparisonResult::same);
        }
    }
}

inline ComparisonResult DocumentSortComparator::compare(const SortValue& leftValue, const std::string& leftIDKey,
                                                        const SortValue& rightValue, const std::string& rightIDKey) const {
    ComparisonResult result = ComparisonResult::same;
    if (!isDocumentID()) result = compareValues(leftValue, rightValue);
    if (result == ComparisonResult::same) {
        const int order = leftIDKey.compare(rightIDKey);
        result = order < 0 ? ComparisonResult::ascending : (order > 0 ? ComparisonResult::descending : ComparisonResult::same);
    }
    return flipped(result, order);
}

// A heading click: the clicked column's comparator goes first, forward;
// clicking the column that already decides flips its order.
std::vector<DocumentSortComparator> sortOrderAfterClicking(std::vector<DocumentSortComparator> order,
                                                           const DocumentSortComparator::Key& clicked);

}  // namespace tamrel::app
