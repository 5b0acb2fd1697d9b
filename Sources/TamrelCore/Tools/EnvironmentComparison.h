#pragma once

// Comparing data across workspaces: a captured copy of one collection, and a
// field-level comparison of two documents labelled with their environments.

#include "Values/DocumentDiff.h"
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

// One document set against another. The caller picks the pair: the two may
// have different IDs, paths or projects. Only their fields are compared;
// names, times and the environment labels never change the result.
struct EnvironmentDocumentComparison {
    EnvironmentKind sourceEnvironment;
    EnvironmentKind targetEnvironment;
    FirestoreDocument source;
    FirestoreDocument target;

    friend bool operator==(const EnvironmentDocumentComparison&, const EnvironmentDocumentComparison&) = default;

    // The differences from the source's fields to the target's, in the
    // differ's path order; worked out on every call.
    std::vector<DocumentDiffEntry> entries() const;
    bool isIdentical() const;
};

}  // namespace tamrel
