#pragma once

// A local estimate of how one document's fields measure up to Firestore's
// limits: the size of their Extended JSON text, how deeply values nest, how
// many fields there are and how many values of each type. Nothing is sent to
// Firestore.

#include "Values/FirestoreValue.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tamrel {

struct FirestoreInspection {
    // UTF-8 bytes of the fields' compact Extended JSON text.
    std::int64_t encodedBytes = 0;
    // The deepest level reached: 1 for a top-level value, one more inside each
    // array or map; 0 without fields.
    std::int64_t maximumDepth = 0;
    // The top-level fields plus the members of every map at any depth
    // (array elements are not fields; a map's members count also inside an
    // array).
    std::int64_t fieldCount = 0;
    // Per type name ("String", "Array", ...), the values of that type at any
    // depth.
    std::map<std::string, std::int64_t> typeCounts;
    // The size warning, then the depth warning, each when it applies.
    std::vector<std::string> warnings;

    friend bool operator==(const FirestoreInspection&, const FirestoreInspection&) = default;
};

class FirestoreInspector {
public:
    FirestoreInspector() = delete;

    // Throws what ExtendedJSON::encode throws (json::EncodingError for a
    // double that is NaN or infinite).
    static FirestoreInspection inspect(const FieldMap& fields);

    // Text of at least this many bytes draws the size warning (Firestore
    // refuses documents over 1 MiB).
    static constexpr std::int64_t sizeWarningBytes = 900'000;
    // Nesting deeper than this draws the depth warning (Firestore allows 20
    // levels).
    static constexpr std::int64_t depthWarningAbove = 17;

    static constexpr const char* sizeWarning = "Document is approaching Firestore's 1 MiB document limit.";
    static constexpr const char* depthWarning = "Nested values are approaching Firestore's 20-level depth limit.";
};

}  // namespace tamrel
