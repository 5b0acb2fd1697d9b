#pragma once

// How edits and deletes of loaded documents become pending changes.

#include "Values/Instant.h"
#include "Values/Models.h"
#include "Values/Uuid.h"

#include <vector>

namespace tamrel {

// The rules by which edits and deletes of loaded documents enter the list of
// pending changes: at most one change per document name, a baseline (the
// document as loaded before its first pending edit) that survives further
// edits, an edit back to the baseline leaving nothing pending, and a delete
// that remembers the baseline rather than the edited state. Changes belong to
// a loaded document when their `path` equals its `name`; creates and reverts,
// whose paths are shorter, never match. The planner only rewrites the list it
// is given; new changes go to its end, so the list keeps the order in which
// documents were last staged.
class StagedChangePlanner {
public:
    StagedChangePlanner() = delete;

    // The document an edit of `document` starts from: the after-document of
    // its last pending update, or `document` itself.
    static FirestoreDocument editingDocument(const FirestoreDocument& document,
                                             const std::vector<StagedChange>& changes);

    // Replaces every pending change of `original` by one update from its
    // baseline to `edited`, or by nothing when `edited` equals the baseline.
    static void stageUpdate(const FirestoreDocument& original, const FirestoreDocument& edited,
                            std::vector<StagedChange>& changes, const Clock& clock = currentInstant,
                            const UuidGenerator& newID = Uuid::random);

    // Replaces every pending change of `original` by one delete of its
    // baseline.
    static void stageDelete(const FirestoreDocument& original, std::vector<StagedChange>& changes,
                            const Clock& clock = currentInstant, const UuidGenerator& newID = Uuid::random);

    // Removes the change with the id of `change`; nothing when it is gone.
    static void discard(const StagedChange& change, std::vector<StagedChange>& changes);
};

}  // namespace tamrel
