#include "Window/DocumentSortComparator.h"

#include "Values/Presentation.h"

#include <algorithm>
#include <cmath>

namespace tamrel::app {

namespace {

ComparisonResult fromInt(int value) {
    return value < 0 ? ComparisonResult::ascending : (value > 0 ? ComparisonResult::descending : ComparisonResult::same);
}

ComparisonResult compareIDKeys(const std::string& left, const std::string& right) {
    return fromInt(left.compare(right));
}

}  // namespace

int DocumentSortComparator::valueRank(const FirestoreValue& value) {
    using Kind = FirestoreValue::Kind;
    switch (value.kind()) {
        case Kind::boolean: return 0;
        case Kind::integer:
        case Kind::doubleValue: return 1;
        case Kind::timestamp: return 2;
        case Kind::string: return 3;
        case Kind::reference: return 4;
        case Kind::geoPoint: return 5;
        case Kind::bytes: return 6;
        case Kind::array: return 7;
        case Kind::map: return 8;
        case Kind::null: return 9;
    }
    return 9;
}

bool DocumentSortComparator::isNullOrMissing(const FirestoreValue* value) { return !value || value->isNull(); }

SortValue SortValue::of(const FirestoreValue* value, const std::string* displayText) {
    SortValue result;
    if (DocumentSortComparator::isNullOrMissing(value)) return result;
    result.rank = static_cast<std::uint8_t>(DocumentSortComparator::valueRank(*value));
    using Kind = FirestoreValue::Kind;
    switch (value->kind()) {
        case Kind::boolean: result.number = *value->asBoolean() ? 1 : 0; break;
        case Kind::integer: result.number = static_cast<double>(*value->asInteger()); break;
        case Kind::doubleValue: result.number = *value->asDouble(); break;
        case Kind::timestamp:
            result.isTimestamp = true;
            result.microseconds = unixMicroseconds(*value->asTimestamp());
            break;
        default:
            result.collationKey =
                presentation::fileBrowserSortKey(displayText ? *displayText : value->displayText());
            break;
    }
    return result;
}

ComparisonResult DocumentSortComparator::compareNumbers(double a, double b) {
    const bool aNaN = std::isnan(a);
    const bool bNaN = std::isnan(b);
    if (aNaN || bNaN) {
        if (aNaN && bNaN) return ComparisonResult::same;
        return aNaN ? ComparisonResult::descending : ComparisonResult::ascending;
    }
    if (a == b) return ComparisonResult::same;
    return a < b ? ComparisonResult::ascending : ComparisonResult::descending;
}

ComparisonResult DocumentSortComparator::compareValues(const SortValue& left, const SortValue& right) {
    if (left.isNullOrMissing()) return right.isNullOrMissing() ? ComparisonResult::same : ComparisonResult::descending;
    if (right.isNullOrMissing()) return ComparisonResult::ascending;
    if (left.rank != right.rank) return left.rank < right.rank ? ComparisonResult::ascending : ComparisonResult::descending;
    switch (left.rank) {
        case 0:  // booleans: false first
        case 1: return compareNumbers(left.number, right.number);
        case 2: return fromInt(left.microseconds < right.microseconds ? -1 : (left.microseconds > right.microseconds));
        default: return fromInt(left.collationKey.compare(right.collationKey));
    }
}

ComparisonResult DocumentSortComparator::compareValues(const FirestoreValue* left, const FirestoreValue* right) {
    return compareValues(SortValue::of(left), SortValue::of(right));
}

const std::string& DocumentSortComparator::fieldName() const {
    static const std::string none;
    if (const auto* field = std::get_if<Field>(&key)) return field->name;
    return none;
}

ComparisonResult DocumentSortComparator::compare(const SortValue& leftValue, const std::string& leftIDKey,
                                                 const SortValue& rightValue, const std::string& rightIDKey) const {
    ComparisonResult result = ComparisonResult::same;
    if (!isDocumentID()) result = compareValues(leftValue, rightValue);
    if (result == ComparisonResult::same) result = compareIDKeys(leftIDKey, rightIDKey);
    return flipped(result, order);
}

ComparisonResult DocumentSortComparator::compare(const FirestoreDocument& left, const FirestoreDocument& right) const {
    SortValue leftValue;
    SortValue rightValue;
    if (!isDocumentID()) {
        leftValue = SortValue::of(left.fields.get(fieldName()));
        rightValue = SortValue::of(right.fields.get(fieldName()));
    }
    return compare(leftValue, presentation::fileBrowserSortKey(left.id()), rightValue,
                   presentation::fileBrowserSortKey(right.id()));
}

std::vector<DocumentSortComparator> sortOrderAfterClicking(std::vector<DocumentSortComparator> order,
                                                           const DocumentSortComparator::Key& clicked) {
    if (!order.empty() && order.front().key == clicked) {
        order.front().order = order.front().order == SortOrder::forward ? SortOrder::reverse : SortOrder::forward;
        return order;
    }
    std::erase_if(order, [&](const DocumentSortComparator& comparator) { return comparator.key == clicked; });
    order.insert(order.begin(), DocumentSortComparator{clicked, SortOrder::forward});
    return order;
}

}  // namespace tamrel::app
