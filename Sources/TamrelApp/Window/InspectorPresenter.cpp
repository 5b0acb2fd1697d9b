/*
 * Works out what the inspector shows for the current selection and tab, and keeps the undo history
 * of the JSON draft. The history is two bounded stacks of texts belonging to one document at a
 * time. Undo and redo hand back a text for the caller to put in the draft, and remember it so that
 * the change report that follows isn't recorded as a new edit.
 */
#include "Window/InspectorPresenter.h"

#include "Values/ExtendedJSON.h"
#include "Values/Presentation.h"
#include "Values/Unicode.h"

#include <algorithm>

namespace tamrel::app {

QString inspectorSubtitle(const std::optional<FirestoreDocument>& document) {
    if (!document) return "Select a document";
    return QString::fromStdString(document->documentPath());
}

// An open field editor wins over everything, and several selected rows win over the tab even when
// one document is selected for the inspector.
InspectorContent inspectorContent(bool isFieldEditorPresented, bool hasSelectedDocument, std::size_t selectedRows,
                                  InspectorTab tab) {
    if (isFieldEditorPresented) return InspectorContent::fieldEditor;
    if (selectedRows > 1) return InspectorContent::multipleSelection;
    if (!hasSelectedDocument) return InspectorContent::noSelection;
    switch (tab) {
    case InspectorTab::fields: return InspectorContent::fields;
    case InspectorTab::json: return InspectorContent::json;
    case InspectorTab::diff: return InspectorContent::diff;
    }
    return InspectorContent::fields;
}

bool showsActionArea(InspectorContent content) {
    return content == InspectorContent::fields || content == InspectorContent::json ||
           content == InspectorContent::diff;
}

QString multipleSelectionTitle(std::size_t selectedRows) {
    return QString::number(selectedRows) + " documents selected";
}

bool writesAllowedNow(const EnvironmentProtectionPolicy& protection, Instant now) { return protection.canWrite(now); }

QString inspectorTabIdentifier(InspectorTab tab) {
    return "inspector-tab-" + QString::fromUtf8(rawValue(tab).data(), static_cast<int>(rawValue(tab).size())).toLower();
}

std::optional<QString> copiedJSON(const FieldMap& fields) {
    std::string text;
    try {
        text = ExtendedJSON::encode(fields, true);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    // Converting invalid UTF-8 to a QString would silently put replacement characters in the
    // copied text, so there is no copy instead.
    if (!unicode::isValidUTF8(text)) return std::nullopt;
    return QString::fromStdString(text);
}

// Sorts by the composed (NFC) form but returns the names as stored. An "e" followed by a combining
// acute accent composes to the bytes C3 A9 and so sorts after "z"; by its stored bytes it would
// come before "f".
std::vector<std::string> fieldOrder(const FieldMap& fields) {
    struct Key {
        std::string composed;  // UTF-8, so byte order is code-point order
        std::size_t stored;
    };
    std::vector<Key> keys;
    keys.reserve(fields.size());
    // Counts along with the iteration so that each key can find its stored name in entries() after
    // sorting.
    std::size_t position = 0;
    for (const auto& [name, value] : fields) {
        const QString text = QString::fromStdString(name);
        // Composing changes only names outside plain ASCII.
        const bool ascii = std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        keys.push_back(Key{ascii ? name : text.normalized(QString::NormalizationForm_C).toStdString(), position++});
    }
    // Stable, so two names that compose to the same text keep their stored order.
    std::stable_sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) { return a.composed < b.composed; });
    std::vector<std::string> names;
    names.reserve(keys.size());
    const auto& entries = fields.entries();
    for (const auto& key : keys) names.push_back(entries[key.stored].first);
    return names;
}

QString editButtonIdentifier(const std::string& name) { return "field-" + QString::fromStdString(name); }
QString editButtonLabel(const std::string& name) { return "Edit " + QString::fromStdString(name); }

// Searches from the end, so the latest staged change about the document decides; with none there
// are no entries.
std::vector<DocumentDiffEntry> pendingDiffEntries(const std::vector<StagedChange>& changes,
                                                  const FirestoreDocument& document) {
    const auto match = std::find_if(changes.rbegin(), changes.rend(),
                                    [&](const StagedChange& change) { return change.isAbout(document); });
    if (match == changes.rend()) return {};
    // A staged delete removes every field the document has now.
    static const FieldMap none;
    return DocumentDiffer::diff(document.fields, match->after ? match->after->fields : none);
}

// --- Undo history -------------------------------------------------------------------------

namespace {

// Drops the oldest texts once the list is over capacity; the newest is at the back, where a step
// takes it.
void pushBounded(std::deque<std::string>& list, std::string text) {
    list.push_back(std::move(text));
    while (list.size() > JSONUndoHistory::capacity) list.pop_front();
}

}  // namespace

void JSONUndoHistory::draftBelongsTo(const std::optional<std::string>& document) {
    // Naming the same document again keeps its history; only a switch clears it.
    if (document == document_) return;
    document_ = document;
    entries_.clear();
    undone_.clear();
    applying_.reset();
}

// Records the text before an edit. After undo turns "B" into "A", the caller reports that change
// here too; it matches the remembered text and is passed over. Recorded as an edit, it would push
// "B" and empty the redo list.
void JSONUndoHistory::draftChanged(std::string previous, const std::string& current,
                                   const std::optional<std::string>& document) {
    if (document != document_) {
        // Another document's text, not an edit of this one.
        draftBelongsTo(document);
        return;
    }
    if (previous == current) return;
    if (applying_) {
        const bool stepped = *applying_ == current;
        // The mark serves for one change only; a change to some other text is an ordinary edit and
        // is recorded below.
        applying_.reset();
        if (stepped) return;
    }
    pushBounded(entries_, std::move(previous));
    // A new edit leaves nothing to redo, as the undone texts no longer follow from the draft.
    undone_.clear();
}

// A reload over unsaved edits counts as a change, so undo can bring those edits back. Over an
// unedited draft of the same document it clears the history.
void JSONUndoHistory::draftReloaded(std::string previous, const std::string& current,
                                    const std::optional<std::string>& document, bool previousHeldEdits) {
    if (document != document_ || previousHeldEdits) {
        draftChanged(std::move(previous), current, document);
        return;
    }
    entries_.clear();
    undone_.clear();
    applying_.reset();
}

// Moves one text between the stacks: the newest of one is returned and the current draft goes onto
// the other, so the opposite step can restore it.
std::optional<std::string> JSONUndoHistory::step(std::deque<std::string>& from, std::deque<std::string>& to,
                                                 const std::string& current) {
    if (from.empty()) return std::nullopt;
    std::string entry = std::move(from.back());
    from.pop_back();
    pushBounded(to, current);
    // Only a step that changes the draft is followed by a change to pass over.
    applying_ = entry != current ? std::optional<std::string>(entry) : std::nullopt;
    return entry;
}

// Needs the draft exactly as it stands, since that text is what redo will return.
std::optional<std::string> JSONUndoHistory::undo(const std::string& current) {
    return step(entries_, undone_, current);
}

std::optional<std::string> JSONUndoHistory::redo(const std::string& current) {
    return step(undone_, entries_, current);
}

}  // namespace tamrel::app
