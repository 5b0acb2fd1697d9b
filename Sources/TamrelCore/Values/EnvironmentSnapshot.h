#pragma once

// A captured copy of one collection in one workspace context, the material of
// comparing data across workspaces.

#include "Values/Instant.h"
#include "Values/JSON.h"
#include "Values/Models.h"

#include <string>
#include <vector>

namespace tamrel {

// A captured, possibly partial, copy of one collection's documents in one
// workspace context. The Firestore client builds it by reading pages of the
// collection; `isComplete` tells whether reading reached the end.
struct EnvironmentSnapshot {
    WorkspaceContext context;
    std::string collectionPath;
    // In the order Firestore listed them.
    std::vector<FirestoreDocument> documents;
    // When the reading finished.
    Instant capturedAt;
    // True when the last page read had no next-page token; false when reading
    // stopped at a page or document limit while more remained.
    bool isComplete = false;

    friend bool operator==(const EnvironmentSnapshot&, const EnvironmentSnapshot&) = default;

    // {"context", "collectionPath", "documents", "capturedAt", "isComplete"};
    // all five are required when reading.
    nlohmann::json toJSON() const;
    static EnvironmentSnapshot fromJSON(const json::Node& node);
};

}  // namespace tamrel
