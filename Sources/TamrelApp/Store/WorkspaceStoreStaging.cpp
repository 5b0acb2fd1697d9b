// Staging edits: every create, edit, duplicate, delete and bulk change of the
// user becomes a pending change to review; nothing here reaches Firestore.
//
// Updates and deletes of loaded documents go through StagedChangePlanner,
// which keeps one change per document, measured against the document as it
// was first loaded. Every operation runs the staging guard before it changes
// the list, so a list always belongs to one workspace.

#include "Store/WorkspaceStore.h"

#include "Values/ExtendedJSON.h"
#include "Values/Unicode.h"
#include "Values/SecureRandom.h"
#include "Values/StagedChangePlanner.h"

#include <QPointer>
#include <QString>

#include <nlohmann/json.hpp>

#include <algorithm>

namespace tamrel::app {

namespace {

constexpr std::string_view kDocumentIDAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t kDocumentIDLength = 20;

const char* const kDemoBlockedByConnectedChanges =
    "Pending changes belong to a connected project. Review or discard them before staging demo changes.";
const char* const kProjectNotReady = "Wait for the selected project to finish loading before staging changes.";
const char* const kChangesOfAnotherProject =
    "Pending changes belong to another project. Switch back or discard them before staging new changes.";
const char* const kEditedDocumentGone =
    "The document this field belongs to is no longer loaded. Open it again to edit the field.";
const char* const kDocumentIDNotOneSegment =
    "A document ID must be a single path segment: it cannot contain \u201C/\u201D, be \u201C.\u201D or "
    "\u201C..\u201D, or begin and end with \u201C__\u201D.";
// The text jsonDraft holds when there is no document text to show.
const char* const kEmptyDraft = "{}";

// The text without white space or line ends at either end.
std::string trimmed(const std::string& text) { return QString::fromStdString(text).trimmed().toStdString(); }

// A document ID names one document directly inside its collection: a "/"
// would reach into a subcollection, "." and ".." would be resolved against
// the path around them, and "__…__" names are reserved by Firestore.
bool isSinglePathSegment(std::string_view id) {
    if (id.find('/') != std::string_view::npos) return false;
    if (id == "." || id == "..") return false;
    return !(id.size() >= 4 && id.starts_with("__") && id.ends_with("__"));
}

// The members of the top-level object as written, a repeated key counted
// each time (a reader keeps only the last of them). Nothing when the text is
// not a JSON object.
std::optional<std::size_t> writtenTopLevelMembers(std::string_view text) {
    struct Counter : nlohmann::json_sax<nlohmann::json> {
        std::size_t depth = 0;
        std::size_t members = 0;
        bool topLevelObject = false;

        bool null() override { return true; }
        bool boolean(bool) override { return true; }
        bool number_integer(number_integer_t) override { return true; }
        bool number_unsigned(number_unsigned_t) override { return true; }
        bool number_float(number_float_t, const string_t&) override { return true; }
        bool string(string_t&) override { return true; }
        bool binary(binary_t&) override { return true; }
        bool start_object(std::size_t) override {
            if (depth == 0) topLevelObject = true;
            ++depth;
            return true;
        }
        bool key(string_t&) override {
            if (depth == 1) ++members;
            return true;
        }
        bool end_object() override {
            --depth;
            return true;
        }
        bool start_array(std::size_t) override {
            ++depth;
            return true;
        }
        bool end_array() override {
            --depth;
            return true;
        }
        bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }
    } counter;
    // The reader keeps its own stack of open containers, so deep nesting
    // cannot exhaust the call stack.
    if (!nlohmann::json::sax_parse(text.begin(), text.end(), &counter) || !counter.topLevelObject) {
        return std::nullopt;
    }
    return counter.members;
}

// The document as edited: the loaded document's name and times, and the
// given fields.
FirestoreDocument withFields(const FirestoreDocument& original, FieldMap fields) {
    return FirestoreDocument{original.name, std::move(fields), original.createTime, original.updateTime};
}

}  // namespace

// --- Reading edited values -------------------------------------------------------

FirestoreValue WorkspaceStore::readWrappedValue(std::string_view text) {
    auto expectedValue = [] { return FirestoreImportError::invalidDocument("Expected a value."); };
    if (!unicode::isValidUTF8(text)) throw expectedValue();
    // Validates with the default limits before reading.
    FieldMap fields = ExtendedJSON::decode(text);
    // Exactly one member, written once: {"value": 1, "x": 2} and
    // {"value": 1, "value": 2} are not one value.
    const FirestoreValue* value = fields.get("value");
    if (value == nullptr || fields.size() != 1 || writtenTopLevelMembers(text) != std::optional<std::size_t>(1)) {
        throw expectedValue();
    }
    return *value;
}

FirestoreValue WorkspaceStore::readTypedValue(std::string_view text) {
    std::string wrapped = "{\"value\":";
    wrapped += text;
    wrapped += "}";
    try {
        return readWrappedValue(wrapped);
    } catch (const ExtendedJSONValidationError&) {
        // Told from the typed text alone, so that the fault's line, column
        // and sentence are those of the text as typed, not of the wrapper.
        ExtendedJSON::validate(text);
        throw;
    }
}

// --- The staging guard -------------------------------------------------------------

bool WorkspaceStore::prepareToStageChange() {
    if (workspaceMode_ == WorkspaceMode::demo) {
        // Demo changes never carry a context; a context means the list holds
        // changes of a connected project.
        if (!stagedChangeContext_) return true;
        setQueryStatus(kDemoBlockedByConnectedChanges);
        return false;
    }
    const auto context = currentWorkspaceContext();
    if (!isProjectContextResolved() || !context) {
        setQueryStatus(kProjectNotReady);
        return false;
    }
    if (stagedChanges_.empty()) {
        setStagedChangeContext(context);
        return true;
    }
    if (stagedChangeContext_ == context) return true;
    setQueryStatus(kChangesOfAnotherProject);
    return false;
}

bool WorkspaceStore::stageUpdate(const FirestoreDocument& original, const FirestoreDocument& edited) {
    if (!prepareToStageChange()) return false;
    auto changes = stagedChanges_;
    StagedChangePlanner::stageUpdate(original, edited, changes, services_.clock);
    setStagedChanges(std::move(changes));
    return true;
}

std::string WorkspaceStore::pendingChangesStatus() const {
    const auto count = stagedChanges_.size();
    return std::to_string(count) + " pending change" + (count == 1 ? "" : "s");
}

void WorkspaceStore::reportEditStaged(const FirestoreDocument& original) {
    // An edit back to the loaded document leaves nothing staged for it (an
    // earlier change of it is gone too).
    const bool staged = std::any_of(stagedChanges_.begin(), stagedChanges_.end(),
                                    [&](const StagedChange& change) { return change.path == original.name; });
    setQueryStatus(staged ? pendingChangesStatus()
                          : "No pending change for " + original.id() + ": it matches the document as loaded");
}

// --- The JSON inspector and the field editor -----------------------------------------

bool WorkspaceStore::stageJSON() {
    const auto document = selectedDocument();
    if (!document || !unicode::isValidUTF8(jsonDraft_)) return false;
    // The draft still holds the text of the document shown before.
    if (isWritingJSONDraft()) return false;

    // "{}" also stands in for a document that cannot be written as JSON;
    // staged, it would remove every field of that document.
    if (jsonDraft_ == kEmptyDraft && !document->fields.empty()) {
        try {
            ExtendedJSON::encode(document->fields, false);
        } catch (const std::exception& error) {
            setJsonError(documentNotShownAsJSON(error.what()));
            return false;
        }
    }

    FieldMap fields;
    try {
        // Validates with the default limits before reading.
        fields = ExtendedJSON::decode(jsonDraft_);
    } catch (const std::exception& error) {
        setJsonError(std::string("Invalid JSON: ") + error.what());
        return false;
    }
    // The text is the whole field map; earlier edits are not merged in.
    if (!stageUpdate(*document, withFields(*document, std::move(fields)))) return false;
    setJsonError(std::nullopt);
    reportEditStaged(*document);
    return true;
}

void WorkspaceStore::beginEditingField(const std::string& key) {
    const auto document = selectedDocument();
    if (!document) return;
    const FirestoreValue* value = document->fields.get(key);
    if (value == nullptr) return;

    const std::uint64_t request = ++fieldEditRequest_;
    FieldMap wrapped{{"value", *value}};
    // The editor opens with the value's text; the edit belongs to this
    // document (selectDocument closes the editor for any other).
    const auto open = [this, key, name = document->name](std::string text) {
        if (!unicode::isValidUTF8(text)) return;
        editingFieldDocumentName_ = name;
        setEditingFieldKey(key);
        setEditingFieldDraft(std::move(text));
        setEditingFieldError(std::nullopt);
        setIsFieldEditorPresented(true);
    };
    if (!exceedsInlineJSONParts(wrapped)) {
        std::string text;
        try {
            text = ExtendedJSON::encode(wrapped, true);
        } catch (const std::exception&) {
            return;
        }
        open(std::move(text));
        return;
    }
    // A large value is written on the worker pool; the editor opens when it
    // is ready, unless another field was asked for or the document left the
    // selection meanwhile.
    auto text = std::make_shared<std::optional<std::string>>();
    QPointer<WorkspaceStore> self(this);
    WorkerPool::shared().dispatch(
        [wrapped = std::move(wrapped), text] {
            try {
                *text = ExtendedJSON::encode(wrapped, true);
            } catch (const std::exception&) {
            }
        },
        [self, request, text, open, name = document->name] {
            if (!self || self->fieldEditRequest_ != request || !*text) return;
            const auto selected = self->selectedDocument();
            if (!selected || selected->name != name) return;
            open(std::move(**text));
        });
}

bool WorkspaceStore::saveFieldEdit() {
    if (!editingFieldKey_ || !editingFieldDocumentName_) return false;
    const auto loaded = std::find_if(documents().begin(), documents().end(), [&](const FirestoreDocument& document) {
        return document.name == *editingFieldDocumentName_;
    });
    if (loaded == documents().end()) {
        setEditingFieldError(kEditedDocumentGone);
        return false;
    }
    const FirestoreDocument original = *loaded;

    FirestoreValue value;
    try {
        value = readWrappedValue(editingFieldDraft_);
    } catch (const std::exception& error) {
        setEditingFieldError(std::string("Invalid value: ") + error.what());
        return false;
    }

    // On top of the document's pending edits, so successive field edits
    // accumulate in one update.
    FieldMap fields = StagedChangePlanner::editingDocument(original, stagedChanges_).fields;
    fields.set(*editingFieldKey_, std::move(value));
    if (!stageUpdate(original, withFields(original, std::move(fields)))) return false;

    setEditingFieldError(std::nullopt);
    setIsFieldEditorPresented(false);
    reportEditStaged(original);
    return true;
}

// --- Bulk changes and deletes ----------------------------------------------------------

namespace {

// The loaded documents whose ID is selected, in table order.
std::vector<FirestoreDocument> selectedLoadedDocuments(const std::vector<FirestoreDocument>& documents,
                                                       const std::set<std::string>& selectedIDs) {
    std::vector<FirestoreDocument> targets;
    std::copy_if(documents.begin(), documents.end(), std::back_inserter(targets),
                 [&](const FirestoreDocument& document) { return selectedIDs.contains(document.id()); });
    return targets;
}

}  // namespace

bool WorkspaceStore::stageBulkUpdate(const std::string& field, const FirestoreValue& value) {
    const std::string name = trimmed(field);
    const auto targets = selectedLoadedDocuments(documents(), selectedDocumentIDs_);
    if (targets.empty()) {
        setQueryStatus("Select documents first");
        return false;
    }
    if (name.empty()) {
        setQueryStatus("Enter a field name");
        return false;
    }
    for (const auto& target : targets) {
        FieldMap fields = StagedChangePlanner::editingDocument(target, stagedChanges_).fields;
        fields.set(name, value);
        // The guard answers alike for every target of one call.
        if (!stageUpdate(target, withFields(target, std::move(fields)))) return false;
    }
    // Every target counts, also one whose update changed nothing.
    setQueryStatus("Update pending for " + std::to_string(targets.size()) + " documents");
    return true;
}

bool WorkspaceStore::stageBulkDeleteSelectedDocuments() {
    const auto targets = selectedLoadedDocuments(documents(), selectedDocumentIDs_);
    if (targets.empty()) {
        setQueryStatus("Select documents first");
        return false;
    }
    if (!prepareToStageChange()) return false;
    auto changes = stagedChanges_;
    for (const auto& target : targets) StagedChangePlanner::stageDelete(target, changes, services_.clock);
    setStagedChanges(std::move(changes));
    setQueryStatus("Delete pending for " + std::to_string(targets.size()) + " documents");
    return true;
}

void WorkspaceStore::stageDeleteSelectedDocument() {
    const auto document = selectedDocument();
    if (!document) return;
    if (!prepareToStageChange()) return;
    auto changes = stagedChanges_;
    StagedChangePlanner::stageDelete(*document, changes, services_.clock);
    setStagedChanges(std::move(changes));
    setQueryStatus("Delete pending for " + document->id());
}

// --- New documents ----------------------------------------------------------------------

std::string WorkspaceStore::randomDocumentID() { return secureRandomString(kDocumentIDLength, kDocumentIDAlphabet); }

bool WorkspaceStore::stageCreateDocument(const std::optional<std::string>& collectionID,
                                         const std::optional<std::string>& documentID, const FieldMap& fields) {
    std::optional<std::string> collection =
        collectionID ? std::optional<std::string>(trimmed(*collectionID)) : std::nullopt;
    if (!collection || collection->empty()) collection = selectedCollection_;
    if (!collection) return false;

    // The ID is settled before the guard runs, so a refused ID leaves the
    // staging context as it was.
    std::string id = documentID ? trimmed(*documentID) : std::string();
    if (id.empty()) {
        try {
            id = randomDocumentID();
        } catch (const std::exception&) {
            setQueryStatus("Tamrel could not create a random document ID.");
            return false;
        }
    } else if (!isSinglePathSegment(id)) {
        setQueryStatus(kDocumentIDNotOneSegment);
        return false;
    }
    if (!prepareToStageChange()) return false;

    const std::string path = *collection + "/" + id;
    FirestoreDocument document{path, fields, std::nullopt, std::nullopt};
    auto changes = stagedChanges_;
    std::erase_if(changes, [&](const StagedChange& change) { return change.path == path; });
    changes.push_back(StagedChange{Uuid::random(), ChangeOperation::create, path, std::nullopt, std::move(document),
                                   services_.clock(), std::nullopt, std::nullopt, std::nullopt});
    setStagedChanges(std::move(changes));
    setQueryStatus("Create pending for " + id);
    return true;
}

void WorkspaceStore::duplicateSelectedDocument() {
    if (!protection_.canWrite(services_.clock())) return;
    const auto document = selectedDocument();
    if (!document) return;
    if (stageCreateDocument(std::nullopt, std::nullopt, document->fields)) {
        setQueryStatus("Duplicate pending from " + document->id());
    }
}

void WorkspaceStore::requestCreatingDocument() {
    if (!isProjectContextResolved()) {
        setQueryStatus("Choose an available Firebase project and collection first");
    } else if (protection_.canWrite(services_.clock())) {
        beginCreatingDocument();
    } else {
        setIsCreateWriteUnlockPresented(true);
    }
}

void WorkspaceStore::beginCreatingDocument() {
    if (protection_.canWrite(services_.clock())) {
        setIsCreateDocumentPresented(true);
    } else {
        setQueryStatus("Writes are locked");
    }
}

// --- Discarding ---------------------------------------------------------------------------

void WorkspaceStore::discardStagedChange(const StagedChange& change) {
    auto changes = stagedChanges_;
    StagedChangePlanner::discard(change, changes);
    setStagedChanges(std::move(changes));
    if (!stagedChanges_.empty()) {
        setQueryStatus(pendingChangesStatus());
        return;
    }
    setQueryStatus("All pending changes discarded");
    setStagedChangeContext(std::nullopt);
    setIsChangeReviewPresented(false);
}

void WorkspaceStore::discardAllStagedChanges() {
    setStagedChanges({});
    setStagedChangeContext(std::nullopt);
    setIsChangeReviewPresented(false);
    setQueryStatus("All pending changes discarded");
}

}  // namespace tamrel::app
