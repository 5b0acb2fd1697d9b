#pragma once
// What the document inspector shows, as plain functions of the store's values
// and of the JSON tab's own undo history, so every rule is tested without
// widgets.

#include "Store/WorkspaceTypes.h"
#include "Values/DocumentDiff.h"
#include "Values/EnvironmentSafety.h"
#include "Values/Models.h"

#include <QString>

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace tamrel::app {

// --- The inspector ----------------------------------------------------------------

// The selected document's path below "/documents/", or "Select a document".
QString inspectorSubtitle(const std::optional<FirestoreDocument>& document);

// What takes the content area, the first rule that applies: the field editor
// while it is open; a panel while no document is selected or several rows
// are; else the chosen tab.
enum class InspectorContent { fieldEditor, noSelection, multipleSelection, fields, json, diff };
InspectorContent inspectorContent(bool isFieldEditorPresented, bool hasSelectedDocument, std::size_t selectedRows,
                                  InspectorTab tab);
// The row of document actions shows with a tab only.
bool showsActionArea(InspectorContent content);
// "<n> documents selected".
QString multipleSelectionTitle(std::size_t selectedRows);

// Duplicate and Stage Delete: while writes are allowed at `now`.
bool writesAllowedNow(const EnvironmentProtectionPolicy& protection, Instant now);

// "inspector-tab-fields", "inspector-tab-json", "inspector-tab-diff".
QString inspectorTabIdentifier(InspectorTab tab);

// The fields as Copy JSON puts them on the clipboard (pretty-printed Extended
// JSON, keys sorted); nothing when they cannot be written as JSON.
std::optional<QString> copiedJSON(const FieldMap& fields);

// --- The Fields tab -----------------------------------------------------------------

// The top-level field names in code-point order of their canonically composed
// forms (names equal once composed keep their stored order).
std::vector<std::string> fieldOrder(const FieldMap& fields);
// "field-<name>" and "Edit <name>", the name exactly as stored.
QString editButtonIdentifier(const std::string& name);
QString editButtonLabel(const std::string& name);

// --- The Diff tab -------------------------------------------------------------------

// The differences of the loaded document against its most recently staged
// change, an edit of it or a revert of its path (the change's after-document,
// no fields for a delete); none without a change.
std::vector<DocumentDiffEntry> pendingDiffEntries(const std::vector<StagedChange>& changes,
                                                  const FirestoreDocument& document);

// --- The JSON tab's undo history ---------------------------------------------------------

// The JSON tab's undo and redo: earlier texts of one document's draft, oldest
// first, and the texts undone, at most `capacity` each. The history belongs to
// the document the draft was written from: a draft of another document (or of
// none) empties it. Every edit of that document's draft is a step, except the
// changes undo and redo make; a new step forgets what was undone. A reload of
// the document is a step only over an edit, so that what was typed can be
// brought back; over the text as it was written it starts the history
// afresh, as an undo would otherwise bring back the version before it (one
// the run of an apply has just replaced).
class JSONUndoHistory {
public:
    static constexpr std::size_t capacity = 100;

    // `document`: the full name of the document the draft belongs to now;
    // none for the "{}" of no document.
    explicit JSONUndoHistory(std::optional<std::string> document = std::nullopt) : document_(std::move(document)) {}

    // The draft changed from `previous` to `current`, and belongs to
    // `document`.
    void draftChanged(std::string previous, const std::string& current,
                      const std::optional<std::string>& document);
    // The store wrote the draft anew from `document`, replacing `previous`,
    // which held edits or was the text it had written before.
    void draftReloaded(std::string previous, const std::string& current,
                       const std::optional<std::string>& document, bool previousHeldEdits);
    // The draft belongs to `document`, whatever its text.
    void draftBelongsTo(const std::optional<std::string>& document);
    // The draft to go back to, or forward to again (moved to the other list),
    // or nothing when there is none. The change of draft it causes from
    // `current` is not a step.
    std::optional<std::string> undo(const std::string& current);
    std::optional<std::string> redo(const std::string& current);

    // An undo or redo step is setting its text.
    bool isStepping() const { return applying_.has_value(); }
    bool canUndo() const { return !entries_.empty(); }
    bool canRedo() const { return !undone_.empty(); }
    std::size_t size() const { return entries_.size(); }
    const std::deque<std::string>& entries() const { return entries_; }
    const std::deque<std::string>& undone() const { return undone_; }
    const std::optional<std::string>& document() const { return document_; }

private:
    // Moves the last text of `from` out as the draft to set, `current` onto
    // `to`.
    std::optional<std::string> step(std::deque<std::string>& from, std::deque<std::string>& to,
                                    const std::string& current);

    std::optional<std::string> document_;
    std::deque<std::string> entries_;
    std::deque<std::string> undone_;
    // The text an undo or redo step is setting: that change is no step.
    std::optional<std::string> applying_;
};

}  // namespace tamrel::app
