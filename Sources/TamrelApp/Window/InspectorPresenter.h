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
// change (the change's after-document, no fields for a delete); none without
// a change.
std::vector<DocumentDiffEntry> pendingDiffEntries(const std::vector<StagedChange>& changes,
                                                  const FirestoreDocument& document);

// --- The JSON tab's undo history ---------------------------------------------------------

// Earlier drafts of the JSON tab, oldest first, at most `capacity`. User edits
// are recorded; the change an undo step makes and the refresh that follows a
// change of selection are not.
class JSONUndoHistory {
public:
    static constexpr std::size_t capacity = 100;

    // Another document was selected: the history empties and the next change
    // of the draft (the refresh) is not recorded.
    void selectionChanged();
    // The draft changed from `previous` to `current`; records `previous` when
    // the change was the user's.
    void draftChanged(const std::string& previous, const std::string& current);
    // The draft to go back to (removed from the history), or nothing when the
    // history is empty. The change of draft it causes from `current` is not
    // recorded.
    std::optional<std::string> undo(const std::string& current);

    bool canUndo() const { return !entries_.empty(); }
    std::size_t size() const { return entries_.size(); }
    const std::deque<std::string>& entries() const { return entries_; }
    bool suppressesNextEntry() const { return suppressNextEntry_; }

private:
    std::deque<std::string> entries_;
    bool isApplyingUndo_ = false;
    bool suppressNextEntry_ = false;
};

}  // namespace tamrel::app
