#include "Values/StagedChangePlanner.h"

#include <algorithm>

namespace tamrel {
namespace {

// Whether a pending change targets the loaded document with this name.
bool belongsTo(const StagedChange& change, const FirestoreDocument& document) { return change.path == document.name; }

void removeChangesOf(const FirestoreDocument& document, std::vector<StagedChange>& changes) {
    std::erase_if(changes, [&](const StagedChange& change) { return belongsTo(change, document); });
}

}  // namespace

FirestoreDocument StagedChangePlanner::editingDocument(const FirestoreDocument& document,
                                                       const std::vector<StagedChange>& changes) {
    // Only the latest pending update counts; a delete or create of the
    // document is passed over.
    auto latest = std::find_if(changes.rbegin(), changes.rend(), [&](const StagedChange& change) {
        return change.operation == ChangeOperation::update && belongsTo(change, document);
    });
    if (latest != changes.rend() && latest->after) return *latest->after;
    return document;
}

void StagedChangePlanner::stageUpdate(const FirestoreDocument& original, const FirestoreDocument& edited,
                                      std::vector<StagedChange>& changes, const Clock& clock,
                                      const UuidGenerator& newID) {
    // The baseline comes only from a pending update: a pending delete's
    // before-document may predate a reload of the document.
    auto first = std::find_if(changes.begin(), changes.end(), [&](const StagedChange& change) {
        return change.operation == ChangeOperation::update && belongsTo(change, original);
    });
    FirestoreDocument baseline = first != changes.end() && first->before ? *first->before : original;
    removeChangesOf(original, changes);
    // Times count too: a document reloaded with a newer update time and edited
    // back to its old fields still differs from the baseline.
    if (edited == baseline) return;
    changes.push_back(StagedChange{newID(), ChangeOperation::update, original.name, std::move(baseline), edited,
                                   clock(), std::nullopt, std::nullopt, std::nullopt});
}

void StagedChangePlanner::stageDelete(const FirestoreDocument& original, std::vector<StagedChange>& changes,
                                      const Clock& clock, const UuidGenerator& newID) {
    // A delete after an edit remembers the state before the edit, from the
    // first pending change of the document whatever it is.
    auto first = std::find_if(changes.begin(), changes.end(),
                              [&](const StagedChange& change) { return belongsTo(change, original); });
    FirestoreDocument baseline = first != changes.end() && first->before ? *first->before : original;
    removeChangesOf(original, changes);
    changes.push_back(StagedChange{newID(), ChangeOperation::delete_, original.name, std::move(baseline), std::nullopt,
                                   clock(), std::nullopt, std::nullopt, std::nullopt});
}

void StagedChangePlanner::discard(const StagedChange& change, std::vector<StagedChange>& changes) {
    // Copy the id first: `change` may be an element of `changes` itself.
    const Uuid id = change.id;
    std::erase_if(changes, [&](const StagedChange& pending) { return pending.id == id; });
}

}  // namespace tamrel
