#pragma once

// Comparing data across workspaces: a field-level comparison of two documents
// labelled with their environments.

#include "Values/DocumentDiff.h"
#include "Values/Models.h"

#include <vector>

namespace tamrel {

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
