#include "Tools/SchemaInference.h"

#include "Values/Presentation.h"

#include <algorithm>
#include <unordered_map>

namespace tamrel {
namespace {

// Every dotted path of the fields with its value. A path reached twice (a key
// "a.b" beside a map "a" with a member "b") keeps the value reached last in a
// depth-first walk of the keys in code-point order: there the top-level "a.b",
// as "a" and all its members come before it. The walk keeps its own stack, so
// no nesting depth can exhaust the thread's.
std::unordered_map<std::string, const FirestoreValue*> flatten(const FieldMap& fields) {
    struct Level {
        const FieldMap* map;
        FieldMap::const_iterator next;
        std::string prefix;
    };
    std::unordered_map<std::string, const FirestoreValue*> result;
    std::vector<Level> stack{{&fields, fields.begin(), {}}};
    while (!stack.empty()) {
        Level& level = stack.back();
        if (level.next == level.map->end()) {
            stack.pop_back();
            continue;
        }
        const auto& [key, value] = *level.next++;
        std::string path = level.prefix.empty() ? key : level.prefix + "." + key;
        result.insert_or_assign(path, &value);
        if (const FirestoreMap* members = value.asMap()) {
            stack.push_back({members, members->begin(), std::move(path)});
        }
    }
    return result;
}

}  // namespace

double InferredField::occurrencePercentage() const {
    if (sampleCount <= 0) return 0;
    return static_cast<double>(documentCount) / static_cast<double>(sampleCount) * 100.0;
}

std::optional<std::string> InferredField::dominantType() const {
    // max_element keeps the first of equal counts: the lowest name.
    auto best =
        std::max_element(types.begin(), types.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    if (best == types.end()) return std::nullopt;
    return best->first;
}

std::vector<InferredField> SchemaInferer::infer(const std::vector<FirestoreDocument>& documents) {
    std::unordered_map<std::string, InferredField> byPath;
    for (const auto& document : documents) {
        for (const auto& [path, value] : flatten(document.fields)) {
            InferredField& field = byPath[path];
            field.documentCount += 1;
            field.types[value->typeName()] += 1;
        }
    }

    std::vector<InferredField> fields;
    fields.reserve(byPath.size());
    for (auto& [path, field] : byPath) {
        field.path = path;
        field.sampleCount = static_cast<std::int64_t>(documents.size());
        fields.push_back(std::move(field));
    }
    // The order is total (equal collation falls back to code points), so the
    // result does not depend on the hash map's order.
    std::stable_sort(fields.begin(), fields.end(), [](const InferredField& a, const InferredField& b) {
        return presentation::lessLikeFileBrowser(a.path, b.path);
    });
    return fields;
}

}  // namespace tamrel
