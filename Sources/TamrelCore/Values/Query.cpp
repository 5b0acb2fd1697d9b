/*
 * Converts query records to and from JSON, decides where a query runs, evaluates it over documents
 * in memory and encodes it as a Firestore runQuery body. QueryExecutionPolicy::target only names
 * the destination and starts nothing. For the local one, LocalQueryEvaluator::run filters, then
 * sorts, then cuts to the limit, and must keep that order because the limit applies to the sorted
 * matches. For the remote one, StructuredQueryRequest copies the query into REST-shaped structs
 * that toJSON then encodes. Both forms take operator and direction names from the same rawValue
 * functions. The one thing kept between calls is the pointer to ICU's NFC normalizer.
 */
#include "Values/Query.h"

#include "Values/FieldPath.h"
#include "Values/JSONReading.h"

#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>
#include <unicode/stringpiece.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <limits>
#include <utility>

namespace tamrel {

// --- Operators and directions --------------------------------------------------

namespace {

// Indexed by the numeric value of QueryOperator, so the entries must stay in the order of the
// enumerators: notIn has value 8 and entry 8 is "NOT_IN". A new operator needs its name at the
// matching position here and an entry in allQueryOperators, which the reverse lookup walks.
constexpr std::array<std::string_view, 10> operatorNames = {
    "EQUAL",          "NOT_EQUAL", "LESS_THAN", "LESS_THAN_OR_EQUAL", "GREATER_THAN", "GREATER_THAN_OR_EQUAL",
    "ARRAY_CONTAINS", "IN",        "NOT_IN",    "ARRAY_CONTAINS_ANY",
};

// Shared by the operator and direction readers. Because it is marked noreturn, both can end with
// this call and have no return statement after it, which holds only as long as node.fail throws.
[[noreturn]] void failInvalidRawValue(const json::Node& node, std::string_view typeName, std::string_view text) {
    node.fail(json::DecodingErrorKind::dataCorrupted,
              "Cannot initialize " + std::string(typeName) + " from invalid String value " + std::string(text));
}

}  // namespace

std::string_view rawValue(QueryOperator operation) { return operatorNames[static_cast<std::size_t>(operation)]; }

// Searches through rawValue instead of keeping a second table, so reading and writing cannot
// disagree on a name. The comparison is exact: "equal" or "EQUAL " finds nothing.
std::optional<QueryOperator> queryOperatorFromRawValue(std::string_view text) {
    for (QueryOperator operation : allQueryOperators) {
        if (rawValue(operation) == text) return operation;
    }
    return std::nullopt;
}

// The optional lookup stays free of errors; this wrapper turns its empty result into a decoding
// error that carries the node and the rejected text.
QueryOperator queryOperatorFromJSON(const json::Node& node) {
    auto text = node.stringView();
    if (auto operation = queryOperatorFromRawValue(text)) return *operation;
    failInvalidRawValue(node, "QueryOperator", text);
}

std::string_view QueryOrder::rawValue(Direction direction) {
    return direction == Direction::ascending ? "ASCENDING" : "DESCENDING";
}

// Same scheme as the operator lookup: each direction is written out by rawValue and compared
// exactly, so a direction missing from allDirections could be written but not read.
std::optional<QueryOrder::Direction> QueryOrder::directionFromRawValue(std::string_view text) {
    for (Direction direction : allDirections) {
        if (rawValue(direction) == text) return direction;
    }
    return std::nullopt;
}

QueryOrder::Direction QueryOrder::directionFromJSON(const json::Node& node) {
    auto text = node.stringView();
    if (auto direction = directionFromRawValue(text)) return *direction;
    failInvalidRawValue(node, "Direction", text);
}

// --- Records -------------------------------------------------------------------

nlohmann::json QueryFilter::toJSON() const {
    // A braced list whose elements are all pairs starting with a string becomes a JSON object, not
    // an array. Each entry must therefore stay a name and value pair; one element of another shape
    // would turn the whole result into an array.
    return {{"id", id.string()},
            {"fieldPath", fieldPath},
            {"operation", std::string(rawValue(operation))},
            {"value", value.toJSON()}};
}

// Members are read one after another and the first bad one ends the read, so when several are
// wrong the error names the earliest in this order. Whether the value suits the operator is not
// checked here; matches copes with an unsuitable one.
QueryFilter QueryFilter::fromJSON(const json::Node& node) {
    auto object = node.object();
    QueryFilter filter;
    filter.id = object.requiredUuid("id");
    filter.fieldPath = object.requiredString("fieldPath");
    filter.operation = queryOperatorFromJSON(object.required("operation"));
    filter.value = FirestoreValue::fromJSON(object.required("value"));
    return filter;
}

nlohmann::json QueryOrder::toJSON() const {
    return {{"id", id.string()}, {"fieldPath", fieldPath}, {"direction", std::string(rawValue(direction))}};
}

QueryOrder QueryOrder::fromJSON(const json::Node& node) {
    auto object = node.object();
    QueryOrder order;
    order.id = object.requiredUuid("id");
    order.fieldPath = object.requiredString("fieldPath");
    order.direction = directionFromJSON(object.required("direction"));
    return order;
}

// The limit is forced into range without an error: 0 becomes 1 and 5000 becomes 1000. Inside the
// initializers the names in parentheses mean the parameters, not the members they share a name
// with, so after the moves the parameters are spent.
FirestoreQuery::FirestoreQuery(std::string collectionID, std::vector<QueryFilter> filters,
                               std::vector<QueryOrder> orderBy, std::int64_t limit)
    : collectionID(std::move(collectionID)),
      filters(std::move(filters)),
      orderBy(std::move(orderBy)),
      limit(std::clamp(limit, minimumLimit, maximumLimit)) {}

nlohmann::json FirestoreQuery::toJSON() const {
    // Started as an explicit array so that a query without filters writes [] and not null;
    // fromJSON requires the member and reads it as an array. The ordering list below needs the
    // same.
    nlohmann::json filterList = nlohmann::json::array();
    for (const auto& filter : filters) filterList.push_back(filter.toJSON());
    nlohmann::json orderList = nlohmann::json::array();
    for (const auto& order : orderBy) orderList.push_back(order.toJSON());
    return {{"collectionID", collectionID},
            {"filters", std::move(filterList)},
            {"orderBy", std::move(orderList)},
            {"limit", limit}};
}

FirestoreQuery FirestoreQuery::fromJSON(const json::Node& node) {
    auto object = node.object();
    auto collectionID = object.requiredString("collectionID");
    std::vector<QueryFilter> filters;
    for (const auto& element : object.required("filters").array()) filters.push_back(QueryFilter::fromJSON(element));
    std::vector<QueryOrder> orderBy;
    for (const auto& element : object.required("orderBy").array()) orderBy.push_back(QueryOrder::fromJSON(element));
    auto limit = object.required("limit").integer();

    // The constructor would clamp the stored limit, so it gets a valid placeholder that is
    // overwritten straight after. A stored 5000 thus stays 5000 and compares equal to the query
    // that was saved; a stored 0 stays 0, for which the local evaluator returns nothing.
    FirestoreQuery query(std::move(collectionID), std::move(filters), std::move(orderBy), minimumLimit);
    query.limit = limit;  // as stored, without clamping
    return query;
}

// --- Execution policy ----------------------------------------------------------

const char* QueryExecutionPolicyError::sentence(Case c) {
    switch (c) {
        case Case::disconnected: return "Connect Firebase or open the local demo before running a query.";
        case Case::unresolvedRemoteTarget: return "The selected Firebase project and database are not ready.";
    }
    // Reached only for a value outside the enumerators. The switch has no default label, so a
    // compiler can still warn when a new case lacks its sentence.
    return "The selected Firebase project and database are not ready.";
}

QueryExecutionTarget QueryExecutionPolicy::target(QueryWorkspaceMode mode, std::string_view projectID,
                                                  std::string_view databaseID, bool hasRemoteClient) {
    switch (mode) {
        case QueryWorkspaceMode::disconnected:
            throw QueryExecutionPolicyError(QueryExecutionPolicyError::Case::disconnected);
        case QueryWorkspaceMode::demo: return QueryExecutionTarget::localDemo();
        case QueryWorkspaceMode::connected:
            // All three conditions must hold. If one fails, the break leads to the throw after the
            // switch, so an incomplete connection never falls back to the local demo.
            if (hasRemoteClient && !projectID.empty() && !databaseID.empty()) {
                return QueryExecutionTarget::remote(std::string(projectID), std::string(databaseID));
            }
            break;
    }
    throw QueryExecutionPolicyError(QueryExecutionPolicyError::Case::unresolvedRemoteTarget);
}

// --- Local evaluation ----------------------------------------------------------

namespace {

// Text order: case-sensitive, by code point, with canonically equivalent
// texts (a precomposed "é" and "e" + combining acute) the same. UTF-8 bytes
// compared as unsigned values follow code-point order, so only text outside
// ASCII that is not already in NFC needs normalising.

bool isASCII(std::string_view text) {
    // The cast matters where char is signed: byte 0xC3 would be negative there, pass the test and
    // make "é" count as ASCII. Empty text counts as ASCII.
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The lookup runs once, on first use, and static initialization makes that first use thread-safe.
// A failure is remembered as null for the life of the process, and canonicalText then returns
// texts unchanged. ICU owns the instance, so it must not be deleted.
const icu::Normalizer2* nfcNormalizer() {
    static const icu::Normalizer2* normalizer = [] {
        UErrorCode status = U_ZERO_ERROR;
        const icu::Normalizer2* instance = icu::Normalizer2::getNFCInstance(status);
        return U_SUCCESS(status) ? instance : nullptr;
    }();
    return normalizer;
}

// The NFC form of the text; the text itself when it is ASCII, already
// normalised, or cannot be normalised.
std::string canonicalText(std::string_view text) {
    const icu::Normalizer2* normalizer = nfcNormalizer();
    // The length test has to come before the cast below, because ICU's StringPiece takes a 32-bit
    // length.
    if (isASCII(text) || normalizer == nullptr ||
        text.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
        return std::string(text);
    }
    icu::StringPiece piece(text.data(), static_cast<std::int32_t>(text.size()));
    UErrorCode status = U_ZERO_ERROR;
    if (normalizer->isNormalizedUTF8(piece, status) && U_SUCCESS(status)) return std::string(text);
    std::string normalized;
    icu::StringByteSink<std::string> sink(&normalized);
    // ICU functions return at once when handed a status that already holds an error, so a failure
    // left over from the check above would suppress the normalization.
    status = U_ZERO_ERROR;
    normalizer->normalizeUTF8(0, piece, sink, nullptr, status);
    return U_SUCCESS(status) ? normalized : std::string(text);
}

// Identical bytes, or two ASCII texts, are settled by the first comparison. If only one side is
// ASCII, both still go through normalization: "e" + combining acute starts with byte 0x65 and
// would sort before "z" (0x7A), but its NFC form starts with 0xC3 and sorts after it.
int compareCanonical(std::string_view a, std::string_view b) {
    int result = a.compare(b);  // char_traits<char> compares bytes as unsigned
    if (result == 0 || (isASCII(a) && isASCII(b))) return result;
    return std::string_view(canonicalText(a)).compare(canonicalText(b));
}

// The pieces of `path` between separators, empty ones dropped.
std::vector<std::string_view> nonEmptySegments(std::string_view path, char separator) {
    // The results are views into `path` and are valid only while its characters live. "users//u1/"
    // gives "users" and "u1": the second slash is found at its own start position and the last
    // pass begins at the end of the text, so both yield empty pieces that are dropped.
    std::vector<std::string_view> segments;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find(separator, start);
        if (end == std::string_view::npos) end = path.size();
        if (end > start) segments.push_back(path.substr(start, end - start));
        // Without a further separator, end equals the size, so this steps one past it and ends the
        // loop.
        start = end + 1;
    }
    return segments;
}

// The field names along a field path; none when it is malformed, so it finds
// nothing (Firestore refuses such a query).
std::vector<std::string> pathComponents(std::string_view path) {
    // Turning a malformed path into an empty list lets lookup treat it like a missing field, so
    // one malformed filter path makes the whole query return no documents.
    return fieldpath::segments(path).value_or(std::vector<std::string>{});
}

// Follows the path one map at a time and returns a pointer that borrows from `fields`, or null.
// For address.city it gets "address", asks for its map and gets "city" there; a missing name or a
// value that is not a map sets `current` to null, which ends the loop. The test for empty
// components must come first because front() needs an element.
const FirestoreValue* lookup(const std::vector<std::string>& components, const FieldMap& fields) {
    if (components.empty() || fields.empty()) return nullptr;
    const FirestoreValue* current = fields.get(components.front());
    for (std::size_t i = 1; current != nullptr && i < components.size(); ++i) {
        const FirestoreMap* map = current->asMap();
        current = map ? map->get(components[i]) : nullptr;
    }
    return current;
}

// Uses ==, not compare, so the integer 1 is not found in an array holding the double 1.0, although
// the two order as the same.
bool containsEqual(const FirestoreArray& array, const FirestoreValue& value) {
    return std::any_of(array.begin(), array.end(), [&](const FirestoreValue& element) { return element == value; });
}

// A stable bottom-up merge sort of `items` by `before`. Each pass writes every
// element exactly once, so the result is a permutation of the input however
// inconsistent `before` is (as it is once NaN takes part); std::stable_sort
// gives no such promise for a comparator that is not a strict weak order.
template <typename Before>
void stableMergeSort(std::vector<std::size_t>& items, Before before) {
    const std::size_t count = items.size();
    std::vector<std::size_t> buffer(count);
    // Runs of sorted elements double in length each pass: five elements take widths 1, 2 and 4.
    // Zero or one element skips the loop.
    for (std::size_t width = 1; width < count; width *= 2) {
        for (std::size_t low = 0; low < count; low += 2 * width) {
            // Both bounds are cut to the count for a short tail. With five elements and width 1
            // the last block starts at 4 and has an empty right run, so its element is merely
            // copied; it still has to be, since the buffer replaces the whole list.
            const std::size_t middle = std::min(low + width, count);
            const std::size_t high = std::min(low + 2 * width, count);
            std::size_t left = low, right = middle, out = low;
            while (left < middle && right < high) {
                // Take from the right run only when it strictly comes first,
                // so equal elements keep their order.
                buffer[out++] = before(items[right], items[left]) ? items[right++] : items[left++];
            }
            while (left < middle) buffer[out++] = items[left++];
            while (right < high) buffer[out++] = items[right++];
        }
        // The merged pass becomes the input of the next one, and the old list serves as scratch
        // space. After the last pass `items` holds the result.
        items.swap(buffer);
    }
}

}  // namespace

// Returns a copy, so the result outlives `fields`. A stored null gives a filled optional holding a
// null value, distinct from the empty one for a missing field.
std::optional<FirestoreValue> LocalQueryEvaluator::value(std::string_view fieldPath, const FieldMap& fields) {
    if (const FirestoreValue* found = lookup(pathComponents(fieldPath), fields)) return *found;
    return std::nullopt;
}

// Decides the order between kinds only; compare consults it after every same-kind rule it has.
// Integer and double share rank 2 because they are compared as numbers before the ranks are looked
// at.
std::int64_t LocalQueryEvaluator::rank(const FirestoreValue& value) {
    switch (value.kind()) {
        case FirestoreValue::Kind::null: return 0;
        case FirestoreValue::Kind::boolean: return 1;
        case FirestoreValue::Kind::integer:
        case FirestoreValue::Kind::doubleValue: return 2;
        case FirestoreValue::Kind::timestamp: return 3;
        case FirestoreValue::Kind::string: return 4;
        case FirestoreValue::Kind::bytes: return 5;
        case FirestoreValue::Kind::reference: return 6;
        case FirestoreValue::Kind::geoPoint: return 7;
        case FirestoreValue::Kind::array: return 8;
        case FirestoreValue::Kind::map: return 9;
    }
    return 9;
}

// With NaN on either side both tests fail, so compareNumbers(NaN, 1) and compareNumbers(1, NaN)
// both give descending. That is why the sort cannot assume a consistent order. Negative and
// positive zero are the same.
LocalQueryEvaluator::Ordering LocalQueryEvaluator::compareNumbers(double left, double right) {
    if (left == right) return Ordering::same;
    if (left < right) return Ordering::ascending;
    return Ordering::descending;  // also whenever a NaN takes part
}

// Tries the rules for a matching pair of kinds first, then the kind ranks, then display text.
// Reference values use the same canonical text order as strings.
LocalQueryEvaluator::Ordering LocalQueryEvaluator::compare(const FirestoreValue& left, const FirestoreValue& right) {
    auto ordering = [](auto a, auto b) {
        if (a == b) return Ordering::same;
        return a < b ? Ordering::ascending : Ordering::descending;
    };
    auto text = [](std::string_view a, std::string_view b) {
        int result = compareCanonical(a, b);
        return result == 0 ? Ordering::same : result < 0 ? Ordering::ascending : Ordering::descending;
    };
    using Kind = FirestoreValue::Kind;
    const Kind l = left.kind(), r = right.kind();
    if (l == Kind::string && r == Kind::string) return text(*left.asString(), *right.asString());
    if (l == Kind::reference && r == Kind::reference) return text(*left.asReference(), *right.asReference());
    // Two integers are compared exactly, and this must stay ahead of the conversion to double:
    // 9007199254740992 and 9007199254740993 round to the same double and would otherwise tie.
    if (l == Kind::integer && r == Kind::integer) return ordering(*left.asInteger(), *right.asInteger());
    auto number = [](const FirestoreValue& value) -> std::optional<double> {
        if (const auto* integer = value.asInteger()) return static_cast<double>(*integer);
        if (const auto* real = value.asDouble()) return *real;
        return std::nullopt;
    };
    if (auto a = number(left)) {
        if (auto b = number(right)) return compareNumbers(*a, *b);
    }
    if (l == Kind::boolean && r == Kind::boolean) return ordering(*left.asBoolean(), *right.asBoolean());
    if (l == Kind::timestamp && r == Kind::timestamp) return ordering(*left.asTimestamp(), *right.asTimestamp());
    if (l == Kind::geoPoint && r == Kind::geoPoint) {
        // Longitude counts only when the latitudes are the same.
        Ordering latitude = compareNumbers(left.asGeoPoint()->latitude, right.asGeoPoint()->latitude);
        if (latitude != Ordering::same) return latitude;
        return compareNumbers(left.asGeoPoint()->longitude, right.asGeoPoint()->longitude);
    }
    if (l == Kind::bytes && r == Kind::bytes) {
        // Lexicographic by unsigned byte, a prefix before the longer value.
        const Bytes& a = *left.asBytes();
        const Bytes& b = *right.asBytes();
        auto result = std::lexicographical_compare_three_way(a.begin(), a.end(), b.begin(), b.end());
        return result == 0 ? Ordering::same : result < 0 ? Ordering::ascending : Ordering::descending;
    }
    // Past this test only two arrays, two maps or two nulls remain, since other pairs of one kind,
    // and an integer with a double, have already returned.
    const std::int64_t leftRank = rank(left), rightRank = rank(right);
    if (leftRank != rightRank) return leftRank < rightRank ? Ordering::ascending : Ordering::descending;
    // Two arrays, two maps or two nulls: by display text, so an array of 10
    // elements ("[10]") comes before one of 3 ("[3]").
    return text(left.displayText(), right.displayText());
}

// Equality and membership operators use ==, the four range operators use compare, and the two can
// differ. For the integer 1 against the double 1.0, equal is false and notEqual true, yet
// lessThanOrEqual and greaterThanOrEqual both hold. Range operators also accept mixed kinds: the
// string "5" is greater than the number 10 because rank 4 is above rank 2.
bool LocalQueryEvaluator::matches(const FirestoreValue& value, const QueryFilter& filter) {
    const FirestoreValue& target = filter.value;
    switch (filter.operation) {
        case QueryOperator::equal: return value == target;
        case QueryOperator::notEqual: return !(value == target);
        case QueryOperator::lessThan: return compare(value, target) == Ordering::ascending;
        case QueryOperator::lessThanOrEqual: return compare(value, target) != Ordering::descending;
        case QueryOperator::greaterThan: return compare(value, target) == Ordering::descending;
        case QueryOperator::greaterThanOrEqual: return compare(value, target) != Ordering::ascending;
        case QueryOperator::arrayContains: {
            const FirestoreArray* elements = value.asArray();
            return elements != nullptr && containsEqual(*elements, target);
        }
        case QueryOperator::in: {
            const FirestoreArray* candidates = target.asArray();
            return candidates != nullptr && containsEqual(*candidates, value);
        }
        // A comparison value that is not an array matches nothing here either, rather than letting
        // every document through as a plain negation of `in` would.
        case QueryOperator::notIn: {
            const FirestoreArray* candidates = target.asArray();
            return candidates != nullptr && !containsEqual(*candidates, value);
        }
        // One shared element is enough. Both sides must be arrays, and an empty one on either side
        // matches nothing.
        case QueryOperator::arrayContainsAny: {
            const FirestoreArray* elements = value.asArray();
            const FirestoreArray* candidates = target.asArray();
            if (elements == nullptr || candidates == nullptr) return false;
            return std::any_of(candidates->begin(), candidates->end(),
                               [&](const FirestoreValue& candidate) { return containsEqual(*elements, candidate); });
        }
    }
    return false;
}

std::vector<FirestoreDocument> LocalQueryEvaluator::run(const FirestoreQuery& query,
                                                        const std::vector<FirestoreDocument>& documents) {
    // Also guards the cast to unsigned in step 3, where a negative limit would turn into a huge
    // count and return everything.
    if (query.limit <= 0) return {};

    // 1. Filter, in the given order. A missing field fails every operator.
    std::vector<std::vector<std::string>> filterPaths;
    // Each filter path is parsed once here and not again for each document; filterPaths[f] belongs
    // to query.filters[f].
    filterPaths.reserve(query.filters.size());
    for (const auto& filter : query.filters) filterPaths.push_back(pathComponents(filter.fieldPath));

    // Holds indexes into `documents`, so no document is copied before the final step.
    std::vector<std::size_t> kept;
    kept.reserve(documents.size());
    for (std::size_t index = 0; index < documents.size(); ++index) {
        const FieldMap& fields = documents[index].fields;
        bool passes = true;
        for (std::size_t f = 0; passes && f < query.filters.size(); ++f) {
            const FirestoreValue* found = lookup(filterPaths[f], fields);
            // The null test must come first, because matches takes a reference. It is also what
            // makes a missing field fail even notEqual and notIn.
            passes = found != nullptr && matches(*found, query.filters[f]);
        }
        if (passes) kept.push_back(index);
    }

    // 2. Order. Each document's ordered values and its ID are looked up once;
    // the sort works on positions into `kept`.
    std::vector<std::size_t> order(kept.size());
    // Starts as the identity, which is already the final order when there is nothing to sort by or
    // at most one document is left.
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    if (!query.orderBy.empty() && kept.size() > 1) {
        const std::size_t keys = query.orderBy.size();
        // One flat table with a row per kept document and a column per ordering: with two
        // orderings, the second value of the document at position 3 is at 3 * 2 + 1 = 7. The
        // pointers borrow from `documents`, and null marks a missing field.
        std::vector<const FirestoreValue*> values(kept.size() * keys);
        std::vector<std::string> ids(kept.size());
        for (std::size_t k = 0; k < keys; ++k) {
            auto components = pathComponents(query.orderBy[k].fieldPath);
            for (std::size_t i = 0; i < kept.size(); ++i) {
                values[i * keys + k] = lookup(components, documents[kept[i]].fields);
            }
        }
        // With the IDs in NFC, the plain < in the tie-break gives the same order as
        // compareCanonical without normalizing again on each comparison.
        for (std::size_t i = 0; i < kept.size(); ++i) ids[i] = canonicalText(documents[kept[i]].id());

        // Whether document a comes before document b. Ordering by ordering:
        // a document lacking the field goes after one that has it; two values
        // decide by the ordering's direction. When every ordering ties, equal
        // values go by document ID in both directions, and documents lacking
        // every ordered field keep their previous order.
        auto before = [&](std::size_t a, std::size_t b) {
            // Records whether at least one ordering found a value on both sides, which is the
            // condition for the ID tie-break.
            bool comparedValues = false;
            for (std::size_t k = 0; k < keys; ++k) {
                const FirestoreValue* left = values[a * keys + k];
                const FirestoreValue* right = values[b * keys + k];
                // These tests come before the direction is looked at, so a document lacking the
                // field goes last in descending order too.
                if (left == nullptr) {
                    if (right == nullptr) continue;
                    return false;
                }
                if (right == nullptr) return true;
                Ordering c = compare(*left, *right);
                if (c != Ordering::same) {
                    bool ascending = query.orderBy[k].direction == QueryOrder::Direction::ascending;
                    // Descending flips the wanted result, not the operands: for 5 against 3
                    // compare gives descending, which is the wanted result, so 5 comes first. A
                    // tie must not get here, since it has to fall through to the next ordering.
                    return c == (ascending ? Ordering::ascending : Ordering::descending);
                }
                comparedValues = true;
            }
            // For two documents lacking every ordered field this is false both ways round, which
            // the stable sort reads as equal. Documents b and a, both with age 30, come out as a,
            // b whether age is ascending or descending.
            return comparedValues && ids[a] < ids[b];
        };
        stableMergeSort(order, before);
    }

    // 3. Limit.
    const std::size_t count = std::min<std::size_t>(order.size(), static_cast<std::uint64_t>(query.limit));
    std::vector<FirestoreDocument> result;
    result.reserve(count);
    // Goes through two levels of index: order[i] is a position in `kept`, which holds the index
    // into `documents`. Only the documents within the limit are copied.
    for (std::size_t i = 0; i < count; ++i) result.push_back(documents[kept[order[i]]]);
    return result;
}

// --- runQuery request body -----------------------------------------------------

CollectionPathParts splitCollectionPath(std::string_view collectionPath) {
    // Three cases return this: a path without a slash, one made of slashes only and one that names
    // a document.
    CollectionPathParts unchanged{{}, std::string(collectionPath)};
    if (collectionPath.find('/') == std::string_view::npos) return unchanged;

    const auto segments = nonEmptySegments(collectionPath, '/');
    // "users/u1/orders" has three segments and goes on; "users/u1" has two and "/" has none, so
    // both are returned whole. "/users" has one segment and becomes the root collection "users"
    // with an empty parent.
    if (segments.size() % 2 == 0) return unchanged;  // no segment, or a document path

    CollectionPathParts parts;
    // The last segment is left out because it is the collection ID. Writing the test as i + 1 <
    // size avoids subtracting from an unsigned size.
    for (std::size_t i = 0; i + 1 < segments.size(); ++i) {
        if (i > 0) parts.parentDocumentPath += '/';
        parts.parentDocumentPath += segments[i];
    }
    parts.collectionID = std::string(segments.back());
    return parts;
}

// The double braces are needed: the inner pair becomes one member of an object, while a single
// pair of braces would give an array of two strings.
nlohmann::json StructuredQueryRequest::FieldReference::toJSON() const { return {{"fieldPath", fieldPath}}; }

nlohmann::json StructuredQueryRequest::FieldFilter::Payload::toJSON() const {
    return {{"field", field.toJSON()}, {"op", op}, {"value", value.toJSON()}};
}

// Copies the path, REST operator name and value, in the order Payload declares them, so the
// request does not refer back to the query.
StructuredQueryRequest::FieldFilter::FieldFilter(const QueryFilter& filter)
    : fieldFilter{FieldReference{filter.fieldPath}, std::string(rawValue(filter.operation)), filter.value} {}

nlohmann::json StructuredQueryRequest::FieldFilter::toJSON() const { return {{"fieldFilter", fieldFilter.toJSON()}}; }

nlohmann::json StructuredQueryRequest::CompositeFilter::toJSON() const {
    nlohmann::json list = nlohmann::json::array();
    // Each element brings its own "fieldFilter" wrapper, which the entries of a composite filter
    // need in the REST form.
    for (const auto& filter : filters) list.push_back(filter.toJSON());
    return {{"op", op}, {"filters", std::move(list)}};
}

// The two alternatives are wrapped in different places: FieldFilter::toJSON adds its own
// "fieldFilter" key, whereas CompositeFilter::toJSON returns the bare payload and gets its key
// here.
nlohmann::json StructuredQueryRequest::WhereClause::toJSON() const {
    if (const auto* field = std::get_if<FieldFilter>(&filter)) return field->toJSON();
    return {{"compositeFilter", std::get<CompositeFilter>(filter).toJSON()}};
}

StructuredQueryRequest::Order::Order(const QueryOrder& order)
    : field{order.fieldPath}, direction(QueryOrder::rawValue(order.direction)) {}

nlohmann::json StructuredQueryRequest::Order::toJSON() const {
    return {{"field", field.toJSON()}, {"direction", direction}};
}

nlohmann::json StructuredQueryRequest::CollectionSelector::toJSON() const { return {{"collectionId", collectionId}}; }

// Only the last path segment goes into the body. The limit is copied unclamped, so a decoded query
// sends its stored number.
StructuredQueryRequest::StructuredQuery::StructuredQuery(const FirestoreQuery& query)
    : from{CollectionSelector{splitCollectionPath(query.collectionID).collectionID}}, limit(query.limit) {
    // A single filter is sent bare and only two or more are joined under "AND". Without filters
    // whereClause stays empty, so toJSON leaves out "where".
    if (query.filters.size() == 1) {
        whereClause = WhereClause{FieldFilter(query.filters.front())};
    } else if (query.filters.size() > 1) {
        CompositeFilter composite{"AND", {}};
        composite.filters.reserve(query.filters.size());
        // emplace_back calls FieldFilter's explicit constructor directly; push_back of a
        // QueryFilter would not compile. The orderings below rely on the same.
        for (const auto& filter : query.filters) composite.filters.emplace_back(filter);
        whereClause = WhereClause{std::move(composite)};
    }
    orderBy.reserve(query.orderBy.size());
    for (const auto& order : query.orderBy) orderBy.emplace_back(order);
}

nlohmann::json StructuredQueryRequest::StructuredQuery::toJSON() const {
    nlohmann::json selectors = nlohmann::json::array();
    for (const auto& selector : from) selectors.push_back(selector.toJSON());
    nlohmann::json orders = nlohmann::json::array();
    for (const auto& order : orderBy) orders.push_back(order.toJSON());
    nlohmann::json object = {{"from", std::move(selectors)}, {"orderBy", std::move(orders)}, {"limit", limit}};
    if (whereClause) object["where"] = whereClause->toJSON();
    return object;
}

// Splits the same path a second time for the parent half. Body and parent must come from the same
// function: if one changed alone, the query would be posted under a document that does not hold
// the collection named in "from".
StructuredQueryRequest::StructuredQueryRequest(const FirestoreQuery& query)
    : structuredQuery(query), parentDocumentPath(splitCollectionPath(query.collectionID).parentDocumentPath) {}

// The parent path is left out of the result, so whoever posts the body must also read
// parentDocumentPath to build the address.
nlohmann::json StructuredQueryRequest::toJSON() const { return {{"structuredQuery", structuredQuery.toJSON()}}; }

}  // namespace tamrel
