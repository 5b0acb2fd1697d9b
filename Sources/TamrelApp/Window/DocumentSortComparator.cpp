/*
 * Turns typed field values into flat sort keys and works out the order that a heading click leads
 * to. A value is first ranked by its type, then reduced to a number, an instant or a collation
 * key, whichever the inline comparisons in the header read for that rank.
 */
#include "Window/DocumentSortComparator.h"

#include "Values/Presentation.h"

#include <algorithm>

namespace tamrel::app {

// Integers and doubles share rank 1, so 2 and 2.5 compare as numbers. The 9 for null has to equal
// SortValue::nullRank, which the comparisons test for.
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
    // The default rank is already nullRank, so a null pointer and a null value give the same key.
    if (DocumentSortComparator::isNullOrMissing(value)) return result;
    result.rank = static_cast<std::uint8_t>(DocumentSortComparator::valueRank(*value));
    using Kind = FirestoreValue::Kind;
    switch (value->kind()) {
        case Kind::boolean: result.number = *value->asBoolean() ? 1 : 0; break;
        case Kind::integer: result.number = static_cast<double>(*value->asInteger()); break;
        case Kind::doubleValue: result.number = *value->asDouble(); break;
        case Kind::bytes: result.number = static_cast<double>(value->asBytes()->size()); break;
        case Kind::array: result.number = static_cast<double>(value->asArray()->size()); break;
        case Kind::map: result.number = static_cast<double>(value->asMap()->size()); break;
        case Kind::timestamp:
            result.isTimestamp = true;
            result.microseconds = unixMicroseconds(*value->asTimestamp());
            break;
        default:
            // Strings, references and geo points come here; a display text handed in saves making
            // it again.
            result.collationKey =
                presentation::fileBrowserSortKey(displayText ? *displayText : value->displayText());
            break;
    }
    return result;
}

ComparisonResult DocumentSortComparator::compareValues(const FirestoreValue* left, const FirestoreValue* right) {
    return compareValues(SortValue::of(left), SortValue::of(right));
}

const std::string& DocumentSortComparator::fieldName() const {
    // Static because a reference is returned: it must outlive the call.
    static const std::string none;
    if (const auto* field = std::get_if<Field>(&key)) return field->name;
    return none;
}

ComparisonResult DocumentSortComparator::compare(const FirestoreDocument& left, const FirestoreDocument& right) const {
    SortValue leftValue;
    SortValue rightValue;
    // Under the document ID both values stay at their defaults, which the comparison of prepared
    // keys does not read.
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
    // The old entry goes before the new one is put in front, so the clicked key occurs once:
    // [name, ID] becomes [ID, name] when ID is clicked, and name now decides only between equals.
    std::erase_if(order, [&](const DocumentSortComparator& comparator) { return comparator.key == clicked; });
    order.insert(order.begin(), DocumentSortComparator{clicked, SortOrder::forward});
    return order;
}

}  // namespace tamrel::app
