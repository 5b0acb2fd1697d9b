/*
 * Measures a document's fields: encoded size, number of fields, how often each type occurs and how
 * deep values nest. One walk over the values gathers the counts. Size and depth then decide which
 * warnings are added.
 */
#include "Tools/FirestoreTypeAndSize.h"

#include "Values/ExtendedJSON.h"

#include <algorithm>

namespace tamrel {

FirestoreInspection FirestoreInspector::inspect(const FieldMap& fields) {
    FirestoreInspection inspection;
    inspection.encodedBytes = static_cast<std::int64_t>(ExtendedJSON::encode(fields, false).size());
    // Top-level fields only; each map met in the walk adds its own members, while array elements
    // add none. For {a: [1, {b: 2}]} the count ends at 2 and the depth at 3.
    inspection.fieldCount = static_cast<std::int64_t>(fields.size());

    // Depth first with an explicit stack, so no nesting can exhaust the
    // thread's stack. The order of the visits does not change any count.
    struct Visit {
        const FirestoreValue* value;
        std::int64_t depth;
    };
    std::vector<Visit> pending;
    for (const auto& [key, value] : fields) pending.push_back({&value, 1});
    while (!pending.empty()) {
        Visit visit = pending.back();
        pending.pop_back();
        inspection.typeCounts[visit.value->typeName()] += 1;
        inspection.maximumDepth = std::max(inspection.maximumDepth, visit.depth);
        if (const FirestoreArray* elements = visit.value->asArray()) {
            for (const auto& element : *elements) pending.push_back({&element, visit.depth + 1});
        } else if (const FirestoreMap* members = visit.value->asMap()) {
            inspection.fieldCount += static_cast<std::int64_t>(members->size());
            for (const auto& [key, member] : *members) pending.push_back({&member, visit.depth + 1});
        }
    }

    // Reaching the size limit already warns, whereas the depth has to exceed its limit.
    if (inspection.encodedBytes >= sizeWarningBytes) inspection.warnings.emplace_back(sizeWarning);
    if (inspection.maximumDepth > depthWarningAbove) inspection.warnings.emplace_back(depthWarning);
    return inspection;
}

}  // namespace tamrel
