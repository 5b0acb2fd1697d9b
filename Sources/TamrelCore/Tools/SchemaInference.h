#pragma once

// The schema a sample of documents suggests: for every field path that occurs
// in any of them, in how many documents it is present and which value types
// it holds there.

#include "Values/Models.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tamrel {

// One field path of an inferred schema.
struct InferredField {
    // The dotted path: a top-level field's name, or a map's path, ".", and the
    // member's name.
    std::string path;
    // Per type name ("String", "Map", ...), the number of documents in which
    // the path held a value of that type. Never empty in an inferred schema.
    std::map<std::string, std::int64_t> types;
    // The number of documents in which the path is present.
    std::int64_t documentCount = 0;
    // The number of documents in the sample, including those without the path.
    std::int64_t sampleCount = 0;

    const std::string& id() const { return path; }
    // documentCount / sampleCount × 100; 0 for an empty sample.
    double occurrencePercentage() const;
    // Some document of the sample lacks the path.
    bool isOptional() const { return documentCount < sampleCount; }
    // The path held values of more than one type.
    bool hasInconsistentTypes() const { return types.size() > 1; }
    // The type name with the highest count; of names sharing it, the first in
    // code-point order. Nothing when `types` is empty.
    std::optional<std::string> dominantType() const;

    friend bool operator==(const InferredField&, const InferredField&) = default;
};

class SchemaInferer {
public:
    SchemaInferer() = delete;

    // One field per path present in any document, sorted as a file browser
    // sorts names (item2 before item10; see presentation::compareLikeFileBrowser).
    // Maps are descended: a map is a path of its own and the parent of its
    // members' paths. Arrays are not: an array of maps is one "Array" path. A
    // document counts at most once per path, also when a top-level key that
    // holds a dot ("a.b") names the same path as a map member; only one of the
    // two values then counts. Never fails; no documents give no fields.
    static std::vector<InferredField> infer(const std::vector<FirestoreDocument>& documents);
};

}  // namespace tamrel
