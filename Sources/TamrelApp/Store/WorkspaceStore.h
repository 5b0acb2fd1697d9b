#pragma once

// The application's single state object. One store serves one workspace
// window; it lives on the GUI thread. Views read its observed properties and
// call its operations; each observed property has its own change signal,
// emitted only when an assignment changes the value (value equality of the
// core records), so a view redraws only what it reads. Plain fields (the
// services and the bookkeeping of asynchronous operations) never notify.
//
// Operations that wait for the core run as coroutines: blocking core calls go
// to the worker pool (AsyncBridge.h) and the coroutine resumes on the GUI
// thread. Each running operation holds the store (shared_from_this), so a
// store is destroyed only after its operations have finished.

#include "Store/AsyncBridge.h"
#include "Store/DemoSampleData.h"
#include "Store/ObservedProperty.h"
#include "Store/UserDefaults.h"
#include "Store/WorkspaceServices.h"
#include "Store/WorkspaceTypes.h"

#include "Storage/AccountRegistry.h"
#include "Values/EnvironmentSafety.h"
#include "Cloud/FirestoreClient.h"
#include "Tools/ImportExport.h"
#include "Cloud/KeychainCredentialStore.h"
#include "Values/Models.h"
#include "Storage/OperationHistory.h"
#include "Values/Query.h"
#include "Storage/SavedQueries.h"
#include "Values/Onboarding.h"
#include "Values/Telemetry.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <variant>
#include <vector>

namespace tamrel::app {

namespace testing {
class StoreTestAccess;
}

class WorkspaceStore : public QObject, public std::enable_shared_from_this<WorkspaceStore> {
    Q_OBJECT
    friend class testing::StoreTestAccess;

public:
    // The only way a store is made: every field at its starting value, the
    // services of `services`.
    static std::shared_ptr<WorkspaceStore> disconnected(WorkspaceServices services);
    ~WorkspaceStore() override;

    // --- Observed properties -------------------------------------------------
    TAMREL_OBSERVED(std::vector<TamrelAccount>, accounts, setAccounts);
    TAMREL_OBSERVED(std::optional<Uuid>, selectedAccountID, setSelectedAccountID);
    TAMREL_OBSERVED(std::string, projectID, setProjectID);
    TAMREL_OBSERVED(std::string, databaseID, setDatabaseID) = "(default)";
    TAMREL_OBSERVED(std::vector<std::string>, collections, setCollections);
    TAMREL_OBSERVED(std::vector<std::string>, subcollections, setSubcollections);
    TAMREL_OBSERVED(std::optional<std::string>, selectedCollection, setSelectedCollection);
    // The loaded documents, kept as one list: the document table shares it
    // instead of holding a copy. setDocuments() puts another list in its
    // place; appendDocuments() grows this one at its end (what a next page
    // does), and nothing else changes a list once it is shared.
public:
    const std::vector<FirestoreDocument>& documents() const { return *documents_; }
    std::shared_ptr<const std::vector<FirestoreDocument>> sharedDocuments() const { return documents_; }
    void setDocuments(std::vector<FirestoreDocument> value);
    // Adds `page` after the loaded documents, in the same list: the rows
    // already loaded are neither copied nor changed (when the list needs
    // more room they move there, a handle each, into room for half as many
    // again), so an append costs about the page, not every loaded row.
    // Announces the list as changed.
    void appendDocuments(std::vector<FirestoreDocument> page);

private:
    std::shared_ptr<std::vector<FirestoreDocument>> documents_ = std::make_shared<std::vector<FirestoreDocument>>();
    // Counts the lists set, so that a lookup made in one list is not taken
    // for one made in another.
    std::uint64_t documentsGeneration_ = 0;
    // Where selectedDocument() last found the selected document: in which
    // list, for which ID, at which index (none: not among the first
    // `searched` rows, which a list grown in place keeps).
    struct SelectedDocumentLookup {
        std::uint64_t generation = ~std::uint64_t(0);
        std::string id;
        std::optional<std::size_t> index;
        std::size_t searched = 0;
    };
    mutable SelectedDocumentLookup selectedLookup_;

public:
    TAMREL_OBSERVED(std::optional<std::string>, selectedDocumentID, setSelectedDocumentID);
    TAMREL_OBSERVED(std::set<std::string>, selectedDocumentIDs, setSelectedDocumentIDs);
    TAMREL_OBSERVED(InspectorTab, inspectorTab, setInspectorTab) = InspectorTab::fields;
    TAMREL_OBSERVED(std::vector<StagedChange>, stagedChanges, setStagedChanges);
    TAMREL_OBSERVED(std::optional<WorkspaceContext>, stagedChangeContext, setStagedChangeContext);
    TAMREL_OBSERVED(WorkspaceMode, workspaceMode, setWorkspaceMode) = WorkspaceMode::disconnected;
    TAMREL_OBSERVED(std::vector<SavedQuery>, savedQueries, setSavedQueries);
    // Why the saved-query file could not be read at the restore, with what
    // became of the file; none once a reload of the list succeeds.
    TAMREL_OBSERVED(std::optional<std::string>, savedQueriesError, setSavedQueriesError);
    TAMREL_OBSERVED(std::string, queryStatus, setQueryStatus) = "Ready";
    TAMREL_OBSERVED(std::string, connectionStatus, setConnectionStatus) = "Demo data";

public:
    const EnvironmentProtectionPolicy& protection() const { return protection_; }
    // Stores and notifies on change; while a write grant runs, the change
    // signal is sent again when it ends, so views showing the lock stay true.
    void setProtection(EnvironmentProtectionPolicy value);

    TAMREL_OBSERVED(bool, isCommandPalettePresented, setIsCommandPalettePresented) = false;
    TAMREL_OBSERVED(bool, isInspectorPresented, setIsInspectorPresented) = true;
    TAMREL_OBSERVED(std::string, jsonDraft, setJsonDraft) = "{}";
    TAMREL_OBSERVED(std::optional<std::string>, jsonError, setJsonError);

public:
    // The application's appearance (ApplicationAppearance), the same for
    // every store; each store tells of its changes.
    const std::string& appearance() const;
    void setAppearance(std::string value);

    TAMREL_OBSERVED(bool, isAccountManagerPresented, setIsAccountManagerPresented) = false;
    TAMREL_OBSERVED(bool, isOnboardingPresented, setIsOnboardingPresented) = false;
    TAMREL_OBSERVED(OnboardingStep, onboardingStep, setOnboardingStep) = OnboardingStep::browseFirestore;
    TAMREL_OBSERVED(bool, isOnboardingReplay, setIsOnboardingReplay) = false;
    TAMREL_OBSERVED(bool, isConnectingAccount, setIsConnectingAccount) = false;
    TAMREL_OBSERVED(std::optional<std::string>, accountError, setAccountError);
    TAMREL_OBSERVED(std::optional<ProjectConnectionIssue>, projectConnectionIssue, setProjectConnectionIssue);
    TAMREL_OBSERVED(std::vector<GoogleCloudProject>, availableProjects, setAvailableProjects);
    TAMREL_OBSERVED(std::vector<std::string>, availableDatabases, setAvailableDatabases);
    TAMREL_OBSERVED(std::optional<std::string>, nextPageToken, setNextPageToken);
    TAMREL_OBSERVED(int, pageSize, setPageSize) = 100;
    TAMREL_OBSERVED(bool, isLoadingCollections, setIsLoadingCollections) = false;
    TAMREL_OBSERVED(bool, isLoadingDocuments, setIsLoadingDocuments) = false;
    TAMREL_OBSERVED(std::optional<std::string>, documentLoadError, setDocumentLoadError);
    TAMREL_OBSERVED(bool, isApplyingChanges, setIsApplyingChanges) = false;
    TAMREL_OBSERVED(bool, isApplyConfirmationPresented, setIsApplyConfirmationPresented) = false;
    TAMREL_OBSERVED(bool, isChangeReviewPresented, setIsChangeReviewPresented) = false;
    TAMREL_OBSERVED(bool, isCreateDocumentPresented, setIsCreateDocumentPresented) = false;
    TAMREL_OBSERVED(bool, isCreateWriteUnlockPresented, setIsCreateWriteUnlockPresented) = false;
    TAMREL_OBSERVED(bool, isQueryBuilderPresented, setIsQueryBuilderPresented) = false;
    TAMREL_OBSERVED(std::optional<std::string>, queryBuilderError, setQueryBuilderError);
    TAMREL_OBSERVED(bool, isBulkOperationsPresented, setIsBulkOperationsPresented) = false;
    TAMREL_OBSERVED(std::optional<std::string>, missingIndexURL, setMissingIndexURL);
    TAMREL_OBSERVED(bool, isImportPreviewPresented, setIsImportPreviewPresented) = false;
    TAMREL_OBSERVED(std::vector<ImportPreviewItem>, importPreviewItems, setImportPreviewItems);
    TAMREL_OBSERVED(std::optional<std::string>, importError, setImportError);
    TAMREL_OBSERVED(bool, isFieldEditorPresented, setIsFieldEditorPresented) = false;
    TAMREL_OBSERVED(std::optional<std::string>, editingFieldKey, setEditingFieldKey);
    TAMREL_OBSERVED(std::string, editingFieldDraft, setEditingFieldDraft);
    TAMREL_OBSERVED(std::optional<std::string>, editingFieldError, setEditingFieldError);
    TAMREL_OBSERVED(bool, isDeveloperToolsPresented, setIsDeveloperToolsPresented) = false;
    TAMREL_OBSERVED(bool, isHistoryPresented, setIsHistoryPresented) = false;
    TAMREL_OBSERVED(std::vector<OperationHistoryEntry>, historyEntries, setHistoryEntries);
    TAMREL_OBSERVED(std::optional<std::string>, historyActionMessage, setHistoryActionMessage);
    // Why the history file could not be read at the last reload; none once a
    // reload or a clear succeeds.
    TAMREL_OBSERVED(std::optional<std::string>, historyLoadError, setHistoryLoadError);
    // Why the last clear of the history file failed; none once a reload or a
    // clear succeeds, and when the history window opens.
    TAMREL_OBSERVED(std::optional<std::string>, historyClearError, setHistoryClearError);
    // The last read or clear found a folder where the history file should
    // be: clearing cannot delete it, and no history is kept while it stays.
    TAMREL_OBSERVED(bool, historyFileIsFolder, setHistoryFileIsFolder) = false;
    // How many applied changes of the last apply run could not be recorded
    // in the history, and why; none when the run recorded them all.
    TAMREL_OBSERVED(std::optional<std::string>, historyRecordError, setHistoryRecordError);
    TAMREL_OBSERVED(DeveloperToolTab, developerToolTab, setDeveloperToolTab) = DeveloperToolTab::schema;
    TAMREL_OBSERVED(std::optional<FirestoreQuery>, lastQuery, setLastQuery);

public:
    // --- Derived properties (computed on every read) -------------------------
    std::optional<FirestoreDocument> selectedDocument() const;
    std::optional<TamrelAccount> selectedAccount() const;
    std::optional<WorkspaceContext> currentWorkspaceContext() const;
    bool stagedChangesBelongToCurrentContext() const;
    bool isProjectContextResolved() const;
    // A query run is under way.
    bool isQueryRunning() const { return queryRunID_.has_value(); }

    // --- Shared operations ---------------------------------------------------
    void openDeveloperTools(DeveloperToolTab tab);
    // Rewrites jsonDraft from the selected document. A large document's text
    // is written on the worker pool and replaces the draft once it is ready,
    // unless another refresh came meanwhile; until then the draft is not
    // staged.
    void refreshJSONDraft();
    // A large document's JSON text is being written for the draft.
    bool isWritingJSONDraft() const { return jsonDraftWriting_.has_value(); }
    // The full name of the document jsonDraft was last written from; none
    // for the "{}" of no document. Set before jsonDraftChanged is emitted;
    // jsonDraftDocumentChanged follows when it changed.
    const std::optional<std::string>& jsonDraftDocument() const { return jsonDraftDocument_; }
    // jsonDraft is no longer the text last written from that document.
    bool jsonDraftHoldsEdits() const { return jsonDraft_ != jsonDraftWritten_; }
    // Documents or values with more parts than this (fields, members,
    // elements) are written as JSON on the worker pool, not on the GUI thread.
    static constexpr std::size_t inlineJSONPartLimit = 4000;
    static bool exceedsInlineJSONParts(const FieldMap& fields);
    // Ends the current query run; the given text, if any, becomes queryStatus.
    void cancelActiveQuery(const std::optional<std::string>& status);

    // --- Accounts, credentials and onboarding ---------------------------------

    // What a file chooser ended with: the chosen files, or its failure.
    using FileChooserOutcome = std::variant<std::vector<std::filesystem::path>, std::exception_ptr>;

    // Loads the saved queries and the saved accounts, decides whether the
    // walkthrough opens, and activates the account chosen last (or the first).
    QCoro::Task<> restoreAccounts(std::stop_token stop = {});
    // The first window shown on the store restores its accounts, once: every
    // later window shows the workspace as it stands, pending changes and
    // all. Does nothing when a window already started the restore.
    void restoreAccountsForFirstWindow();
    // Stops that restore at its next stop point (the store's last window
    // closed).
    void stopAccountRestore() { accountRestoreStop_.request_stop(); }
    // Adds the service account of the first chosen key file: the key goes to
    // the keychain, then the record to the account file (the keychain item is
    // deleted again when that write fails), then the account is activated.
    // Does nothing while a key import or a Google connection runs.
    QCoro::Task<> importServiceAccount(FileChooserOutcome outcome, std::stop_token stop = {});
    // Activates the saved account, also when it is already the selected one.
    QCoro::Task<> selectAccount(TamrelAccount account, std::stop_token stop = {});
    // Only in the demo: back to the account used before it (or the first
    // saved account), a refusal while changes are staged, or the disconnected
    // workspace when no account is saved.
    QCoro::Task<> returnToFirebase(std::stop_token stop = {});
    // Saves a local nickname for the account; false (with accountError set)
    // when it is blank, already used by another account regardless of letter
    // case, or could not be saved.
    QCoro::Task<bool> renameAccount(TamrelAccount account, std::string nickname, std::stop_token stop = {});
    // Removes the account from the account file, deletes its keychain item
    // and drops it from the lists; a selected account's workspace goes to the
    // first remaining account, or empties when none remains.
    QCoro::Task<> removeAccount(TamrelAccount account, std::stop_token stop = {});

    // The walkthrough's buttons and the menu command that opens it again.
    void replayOnboarding();
    void onboardingBack();
    void onboardingContinue();
    void skipOnboarding();
    // Closes the walkthrough; the account manager opens a moment later.
    void finishOnboardingAndConnect();
    // Closes the walkthrough and enters the demo at once.
    void finishOnboardingAndExploreDemo();

    // --- Google account connection ---------------------------------------------

    // The account error of a build without a Google OAuth client.
    static constexpr const char* googleSignInNotConfiguredSentence =
        "Google sign-in isn't configured in this build yet. You can still import a service account.";
    // Whether a sign-in's address can come back from the browser to this
    // program; when it cannot, "Continue with Google" opens no browser.
    const SignInChannel& signInChannel() const { return services_.signInChannel; }
    // What the window says of a closed sign-in channel: in the status bar at
    // start, and as the account error of a connection asked for.
    static std::string signInChannelClosedSentence(const SignInChannel& channel);
    static std::string signInChannelClosedAccountError(const SignInChannel& channel);

    // Connects the Google user who signs in in the browser: the code is
    // exchanged for tokens, the signed-in identity decides whether a saved
    // account is updated (the one to reconnect, when `replacing` names a
    // saved Google account without provider user ID, else the one matching
    // the identity) or a new one added, the tokens go to the keychain, the
    // user's projects are listed, the record is saved and the account
    // activated. Failures and refusals end in accountError. Does nothing
    // while a key import or another connection runs.
    QCoro::Task<> connectGoogleAccount(std::optional<Uuid> replacing = std::nullopt, std::stop_token stop = {});
    // A callback address handed over by a second instance of the
    // application; ignored unless a Google sign-in waits for one.
    void deliverGoogleSignInCallback(const std::string& callbackURL);
    // A Google sign-in of this store has opened the browser and waits for
    // its callback.
    bool isAwaitingGoogleSignInCallback() const;
    // The waiting sign-in's request is the one `callbackURL` answers (its
    // redirect address, with the request's state).
    bool expectsGoogleSignInCallback(const std::string& callbackURL) const;
    // Ends a waiting Google sign-in as cancelled (the browser cannot tell
    // when the user closes it, so the account sheet offers this).
    void cancelGoogleSignIn();

private:
    // The browser sign-in of the running connection while it waits.
    std::shared_ptr<BrowserSignIn> googleSignIn_;

public:
    // --- Project activation ------------------------------------------------------

    // Moves the selected account to another of its projects (remembered in
    // the account file) and activates it there.
    QCoro::Task<> selectProject(std::string projectID, std::stop_token stop = {});
    // Activates the selected account again.
    QCoro::Task<> retryProjectConnection(std::stop_token stop = {});

    // --- Demo workspace, databases, collections and pages -------------------------

    // Enters the demo workspace on the built-in sample project, always under
    // development protection with no write grant, and shows its first
    // collection; refuses (and opens the change review) while changes are
    // staged. Silences every activation, listing, page load and query still
    // running.
    void startDemo();
    // Only in the demo: back to the disconnected workspace, or a refusal
    // while changes are staged.
    void leaveDemo();

    // Switches the open database (locking production writes again) and lists
    // its collections, loading the first one.
    QCoro::Task<> selectDatabase(std::string databaseID, std::stop_token stop = {});
    // Selects a collection path and resets what belonged to the previous
    // one. In the demo the sample documents appear at once; when connected,
    // the rows come from loadSelectedCollection, which the document table runs
    // when the selection changes and which this starts itself when the path
    // was already open.
    void openCollectionPath(std::string path);
    // Opens a subcollection of the selected document.
    void openSubcollection(const std::string& collectionID);
    // Loads the first page of the selected collection (connected mode only).
    // The entry point of the document table's task, of activation's hand-over
    // and of retries.
    QCoro::Task<> loadSelectedCollection(std::stop_token stop = {});
    // Appends the next page of the selected collection.
    QCoro::Task<> loadNextPage(std::stop_token stop = {});
    // Starts the first-page load again, or the collection listing when no
    // collection is selected, as a task of its own; returns at once.
    void retryDocumentOrCollectionLoad();
    // Makes the document (or nothing) the inspected one and the only selected
    // one; records the opening and, when connected, lists the document's
    // subcollections, cancelling the listing for the document inspected
    // before. The field editor closes unless it edits this document.
    void selectDocument(const std::optional<FirestoreDocument>& document);
    // The same, keeping the table's selection of several rows, among which
    // `document` is.
    void selectDocument(const std::optional<FirestoreDocument>& document, std::set<std::string> selectedIDs);
    // Lists the subcollections of a document; applied only while that
    // document is still selected in the same workspace.
    QCoro::Task<> loadSubcollections(FirestoreDocument document, std::stop_token stop = {});
    // Cancels the running subcollection listing (the store's last window
    // closed).
    void cancelSubcollectionListing();

    // --- Staging edits, import and export --------------------------------------------
    //
    // Every edit becomes a staged change; nothing here writes to Firestore.
    // Staged changes belong to one workspace: in a connected project the
    // first change records the current context, and changes of another
    // context block new staging until they are discarded; in the demo they
    // carry no context. A refusal leaves the staged changes and their context
    // as they were.

    // Stages the JSON inspector's text as the whole field map of the selected
    // document (the status counts what is pending: "2 pending changes"; a
    // text that leaves the document as loaded stages nothing and says so).
    // Text that is not valid Extended JSON only sets jsonError; so does the
    // "{}" shown in place of a document that cannot be written as JSON. False
    // when the text was not taken: invalid, or refused by the staging guard
    // (queryStatus says why).
    bool stageJSON();
    // Opens the field editor on a top-level field of the selected document,
    // showing {"value": <the field's value>}. The edit belongs to that
    // document: the editor closes once another one is inspected.
    void beginEditingField(const std::string& key);
    // Stages the field editor's value into the document it was opened on,
    // on top of that document's pending edits, and closes the editor; the
    // status counts what is pending, as after stageJSON(). A text that is not
    // exactly one member "value", or a document no longer loaded, leaves the
    // editor open with editingFieldError. False when the edit was not taken:
    // no editor open, an error, or a refusal of the staging guard (the
    // editor stays open and queryStatus says why).
    bool saveFieldEdit();
    // Sets a top-level field of every selected loaded document (a dot is part
    // of the name) on top of its pending edits. True when staged; a refusal
    // says why in the status sentence.
    bool stageBulkUpdate(const std::string& field, const FirestoreValue& value);
    // Stages the deletion of every selected loaded document. True when
    // staged; a refusal says why in the status sentence.
    bool stageBulkDeleteSelectedDocuments();
    void stageDeleteSelectedDocument();
    // Stages a copy of the selected document under a random ID in the open
    // collection; does nothing while writes are locked.
    void duplicateSelectedDocument();
    // Stages a new document in the given collection path (the open one when
    // none is given) under the given ID (a random 20-character ID when none
    // is given), replacing any change staged for that path. The ID must be a
    // single path segment. True when the create was staged.
    bool stageCreateDocument(const std::optional<std::string>& collectionID,
                             const std::optional<std::string>& documentID, const FieldMap& fields);
    // The new-document action: the create sheet when writes are open, the
    // write-unlock prompt when they are locked.
    void requestCreatingDocument();
    void beginCreatingDocument();
    void discardStagedChange(const StagedChange& change);
    void discardAllStagedChanges();

    // The value of an edited field: `text` must be a JSON object with exactly
    // one member "value" (no repeated key), read as Extended JSON. Throws
    // FirestoreImportError (invalidDocument "Expected a value.") or the
    // Extended JSON reader's error.
    static FirestoreValue readWrappedValue(std::string_view text);
    // One typed value (the bulk-update sheet's text): the text exactly as
    // typed, wrapped as {"value":<text>}, read by readWrappedValue, so text
    // that holds more than one value is refused rather than cut short. A
    // syntax fault's line and column count in the text as typed.
    static FirestoreValue readTypedValue(std::string_view text);

    // Asks for a JSON or CSV file (the lower-cased extension "csv" reads
    // CSV, anything else JSON), reads it off the GUI thread and opens the
    // import preview of its documents against the loaded ones. The chooser
    // opens over `panelParent` (the window or sheet that asks).
    QCoro::Task<> importDocumentsFromPanel(QWidget* panelParent = nullptr, std::stop_token stop = {});
    // Stages the preview's new documents as creates and its modified ones as
    // updates of the loaded documents; unchanged and invalid rows are skipped.
    // True when staged (the preview then closes); a refusal says why in the
    // status sentence and leaves the preview open.
    bool stageImportPreview();
    // Asks where to save, then writes every loaded document (or the selected
    // ones) as JSON or CSV by the chosen name's extension, atomically and off
    // the GUI thread. The chooser opens over `panelParent`.
    // Both are written in the order the document table of the window that
    // asks shows them.
    QCoro::Task<> exportDocumentsFromPanel(QWidget* panelParent = nullptr, std::stop_token stop = {});
    QCoro::Task<> exportSelectedDocumentsFromPanel(QWidget* panelParent = nullptr, std::stop_token stop = {});

    // The order in which a view shows the loaded documents: their indexes in
    // documents(), every loaded document (also those a filter hides); none
    // when the view does not show the current list.
    using ShownDocumentOrder = std::function<std::optional<std::vector<std::size_t>>()>;
    // A document table gives its order, taken for as long as the table lives
    // (a new order of the same view replaces the old one; none removes it).
    void setShownDocumentOrder(QWidget* view, ShownDocumentOrder order);

    // --- Applying staged changes, history and revert -----------------------------------
    //
    // Staged changes reach Firestore one at a time, in staging order, under
    // the write lock of `protection`. A run writes only to the workspace it
    // started in; every attempt is recorded in the local operation history,
    // from which a safe revert of a succeeded write can be staged. Updates
    // and deletes are written only over the document version they were staged
    // against (a revert: the live version that still matches the history), so
    // a document changed remotely in the meantime is never overwritten.

    // Why a staged revert stops before it is written: the live document no
    // longer is what the history recorded. Each case carries the document
    // path; what() is the user's sentence naming it.
    class HistoryRevertError : public TamrelError {
    public:
        enum class Case { documentChanged, documentNoLongerExists, documentWasRecreated, missingRemoteVersion };

        HistoryRevertError(Case c, std::string path);

        Case kind() const { return case_; }
        const std::string& path() const { return path_; }
        friend bool operator==(const HistoryRevertError& a, const HistoryRevertError& b) {
            return a.case_ == b.case_ && a.path_ == b.path_;
        }

    private:
        Case case_;
        std::string path_;
    };

    // Presents the change review when something is staged.
    void reviewStagedChanges();
    // Opens production writes for 15 minutes from now (another call starts
    // the 15 minutes again); other environments are always writable.
    void enableProductionWrites();
    // The write-unlock prompt's confirmation: the grant, then the new-document
    // sheet.
    void enableWritesAndBeginCreatingDocument();
    // The review's apply action: refuses while writes are locked or the staged
    // changes belong to another workspace, asks for confirmation when the
    // protection wants one for the batch's risk, else starts a run on its own.
    void requestApplyStagedChanges();
    // One run: every staged change in order, each written after the previous
    // one has finished and recorded in the history. Changes that succeed
    // leave the list; failed ones stay, with the status naming the counts so
    // far and the last failure. Changes discarded during the run are not
    // written, changes staged during it stay staged, and a run whose workspace
    // stops being current stops, leaving the rest staged. In the demo the
    // loaded sample documents are changed instead.
    QCoro::Task<> applyStagedChanges(std::stop_token stop = {});

    // Shows the history window, clearing the last revert message, and reloads
    // the list.
    void openHistory();
    // The history as the file holds it, newest first.
    QCoro::Task<> reloadHistory(std::stop_token stop = {});
    // Deletes the history file and empties the list.
    QCoro::Task<> clearHistory(std::stop_token stop = {});
    // Stages the change that undoes a succeeded entry of this workspace
    // (replacing an earlier revert of the same document). True when staged;
    // a refusal of the entry becomes historyActionMessage.
    bool stageRevert(const OperationHistoryEntry& entry);


    // --- Queries and saved queries -------------------------------------------------------

    // The project is ready and a collection is open, so a query can be built.
    bool canQuery() const;
    // The saved queries of the open workspace (account, project and
    // database; no account in the demo), in the order of savedQueries.
    // Empty while disconnected.
    std::vector<SavedQuery> visibleSavedQueries() const;

    // Presents the query builder, or says in queryStatus why it cannot.
    void showQueryBuilder();
    // Starts a run of the query on the open collection, ending the run before
    // it and every page load of the collection (a query's rows are never
    // extended or replaced by a page); returns at once. A query for another
    // collection is refused in queryStatus and queryBuilderError.
    void beginQuery(const FirestoreQuery& query);
    // Drops the query result: the open collection's rows come back (the
    // demo's sample rows at once, a connected collection's first page as a
    // task of its own).
    void clearQueryResults();
    // Saves the query under the trimmed name for the open workspace and
    // reloads savedQueries. False, with the reason in queryStatus, when the
    // query does not fit the open collection, the name is blank or the file
    // could not be written or read back.
    QCoro::Task<bool> saveQuery(FirestoreQuery query, std::string name);
    // Runs a saved query of the open workspace, opening its collection first
    // when another one is open.
    void runSavedQuery(const SavedQuery& savedQuery);
    // Deletes a saved query and reloads savedQueries; only a failure is
    // reported.
    QCoro::Task<> removeSavedQuery(SavedQuery savedQuery);

private:
    // The body of one run: applies its result or failure only while the run
    // is current (and, for most outcomes, while its workspace and collection
    // are still open), then ends the run if it is still the current one.
    QCoro::Task<> executeQuery(FirestoreQuery query, Uuid runID, std::stop_token stop);
    // A query run on this collection is under way, so its result, not a page,
    // will fill the table.
    bool isQueryRunningOn(const std::string& collectionPath) const;

public:
    // The services the store was made with (tests and views that need them).
    const WorkspaceServices& services() const { return services_; }
    const OnboardingProgress& onboardingProgress() const { return onboardingProgress_; }

Q_SIGNALS:
    void accountsChanged();
    void selectedAccountIDChanged();
    void projectIDChanged();
    void databaseIDChanged();
    void collectionsChanged();
    void subcollectionsChanged();
    void selectedCollectionChanged();
    void documentsChanged();
    void selectedDocumentIDChanged();
    void selectedDocumentIDsChanged();
    void inspectorTabChanged();
    void stagedChangesChanged();
    void stagedChangeContextChanged();
    void workspaceModeChanged();
    void savedQueriesChanged();
    void savedQueriesErrorChanged();
    void queryStatusChanged();
    void connectionStatusChanged();
    void protectionChanged();
    void isCommandPalettePresentedChanged();
    void isInspectorPresentedChanged();
    void jsonDraftChanged();
    void jsonDraftDocumentChanged();
    void jsonErrorChanged();
    void appearanceChanged();
    void isAccountManagerPresentedChanged();
    void isOnboardingPresentedChanged();
    void onboardingStepChanged();
    void isOnboardingReplayChanged();
    void isConnectingAccountChanged();
    void accountErrorChanged();
    void projectConnectionIssueChanged();
    void availableProjectsChanged();
    void availableDatabasesChanged();
    void nextPageTokenChanged();
    void pageSizeChanged();
    void isLoadingCollectionsChanged();
    void isLoadingDocumentsChanged();
    void documentLoadErrorChanged();
    void isApplyingChangesChanged();
    void isApplyConfirmationPresentedChanged();
    void isChangeReviewPresentedChanged();
    void isCreateDocumentPresentedChanged();
    void isCreateWriteUnlockPresentedChanged();
    void isQueryBuilderPresentedChanged();
    void queryBuilderErrorChanged();
    void isBulkOperationsPresentedChanged();
    void missingIndexURLChanged();
    void isImportPreviewPresentedChanged();
    void importPreviewItemsChanged();
    void importErrorChanged();
    void isFieldEditorPresentedChanged();
    void editingFieldKeyChanged();
    void editingFieldDraftChanged();
    void editingFieldErrorChanged();
    void isDeveloperToolsPresentedChanged();
    void isHistoryPresentedChanged();
    void historyEntriesChanged();
    void historyActionMessageChanged();
    void historyLoadErrorChanged();
    void historyClearErrorChanged();
    void historyFileIsFolderChanged();
    void historyRecordErrorChanged();
    void developerToolTabChanged();
    void lastQueryChanged();
    // A query run started or ended (isQueryRunning).
    void isQueryRunningChanged();

private:
    explicit WorkspaceStore(WorkspaceServices services);

    // Ends the current query run without touching the status.
    void invalidateActiveQuery();
    static OnboardingProgress loadOnboardingProgress(const UserDefaults& defaults);
    void persistOnboardingProgress();
    // Sets the query run token and announces isQueryRunning when it changes.
    void setQueryRunID(std::optional<Uuid> id);

    // Records a product event without waiting for it.
    void recordEvent(AnalyticsEvent event, const AnalyticsMetadata& metadata = {});

    // --- Accounts, credentials and onboarding (private) ---------------------------

    // What the start said of the program's own files (locks and settings
    // set aside, or that could not be) and of a closed sign-in channel, as
    // one sentence or more; none when there is nothing to say.
    std::optional<std::string> startNotice() const;
    // Opens the walkthrough at start-up when the stored progress asks for it.
    void prepareAutomaticOnboarding(bool hasSavedAccounts);
    // Records an onboarding event with the step shown and the source (first
    // run or replay) as they are now.
    void recordOnboarding(AnalyticsEvent event, const std::optional<std::string>& action = std::nullopt);
    // Closes the walkthrough; a first run is stored as completed.
    void finishOnboarding(const std::string& action, bool recordsCompletionEvent);
    // Runs the action 0.2 seconds from now, once the walkthrough has closed.
    void presentAfterOnboarding(std::function<void()> action);

    // --- Project activation (private) ---------------------------------------------

    // The settings entry naming the account activated last (upper-case UUID).
    static constexpr const char* lastSelectedAccountIDKey = "Tamrel.lastSelectedAccountID";

    // Selects the account, remembers it, and opens its project: a new
    // Firestore client, the databases (the first one opens), the root
    // collections (the first one opens) and a first page of 100 documents.
    // Every failure ends as projectConnectionIssue; a cancelled or superseded
    // activation changes nothing more.
    QCoro::Task<> activate(AccountRecord record, std::stop_token stop = {});
    // Resets what belongs to the open project (its ID only when not
    // preserved), making collection listings and page loads stale.
    void clearProjectContent(bool preservingProjectID);
    // Classifies a failed activation of the project.
    static ProjectConnectionIssue projectIssue(const std::exception_ptr& error, const std::string& projectID,
                                               const std::vector<GoogleCloudProject>& projects);
    // A new token provider for the account: the service-account exchange, or
    // the Google user's refresh; fails with notConfigured for a Google account
    // in a build without OAuth client settings.
    std::shared_ptr<AccessTokenProvider> accessTokenProvider(const AccountRecord& record) const;

    // --- Demo workspace, databases, collections and pages (private) ---------------

    // The built-in sample project (DemoSampleData.h).
    static const DemoFixture& demoFixture();
    // Development protection in the demo, locked production otherwise.
    void applyStoredEnvironment();
    // Lists the open database's root collections and loads the first one
    // (connected mode only). Activation and retries call it too.
    QCoro::Task<> reloadCollectionsForCurrentDatabase(std::stop_token stop = {});
    // Makes every first-page and next-page load still running stale and
    // lowers the loading flag.
    void invalidateCollectionLoads();
    // Entering or leaving the demo: a running activation, query, collection
    // listing and page loads all become stale, and the project's client goes.
    void abandonRunningWork();
    // Clears what the rows of the previous collection or query left behind:
    // the next-page token, the query and its errors, the load error.
    void clearResultLeftovers();
    // Closes the field editor and forgets its field, text and document.
    void closeFieldEditor();
    // selectDocument without the subcollection listing.
    void inspect(const std::optional<FirestoreDocument>& document, std::set<std::string> selectedIDs);
    // Lists the subcollections of the inspected `document` (connected mode
    // only), cancelling the listing started before.
    void listSubcollectionsOf(const FirestoreDocument& document);
    // The workspace with nothing open: disconnected, no project, database
    // "(default)", no collections, rows, staged changes or selected document,
    // "Not connected" and "Connect an account or explore the demo".
    void showEmptyWorkspace();
    // True while the selected collection, the mode (connected) and the
    // workspace context are those a load started with.
    bool isBrowsingCurrent(const std::string& collectionPath, const std::optional<WorkspaceContext>& context) const;
    // The sentence of a failure: what() of the error (a TamrelError's user
    // sentence), followed by the refusal of a store that refused its file or
    // folder.
    static std::string localizedDescription(const std::exception_ptr& error);
    // `lead`, which names the action that failed ("Could not remove the
    // account: "), and why: for a local store that refused its file or
    // folder, or could not read or write it, the refusal alone (the store's
    // own sentence would say the action again, or name another one: an
    // import that reads the account list first would "restore" it);
    // otherwise localizedDescription().
    static std::string failedActionSentence(std::string_view lead, const std::exception_ptr& error);
    // failedActionSentence() of a local store that could not be read, then,
    // unless the data folder itself was refused (nothing in it can be used,
    // and the refusal says why), " The file is kept as it is; " and `fate`.
    static std::string unreadableStoreSentence(std::string_view lead, const std::exception_ptr& error,
                                               std::string_view fate);

    // --- Staging edits, import and export (private) ---------------------------------

    // The staging guard: true when a change may be staged now; otherwise
    // queryStatus says why.
    bool prepareToStageChange();
    // Runs the guard, then stages the update of a loaded document.
    bool stageUpdate(const FirestoreDocument& original, const FirestoreDocument& edited);
    // "<n> pending change", with "s" unless n is 1.
    std::string pendingChangesStatus() const;
    // After an edit of a loaded document: pendingChangesStatus() when a
    // change of it is staged, else the sentence that it is as loaded.
    void reportEditStaged(const FirestoreDocument& original);
    // 20 characters drawn uniformly from A-Z, a-z and 0-9.
    static std::string randomDocumentID();
    // jsonError for a selected document whose fields cannot be written as
    // Extended JSON (a number that is not finite), with the writer's reason.
    static std::string documentNotShownAsJSON(std::string_view reason);
    // The common body of both exports.
    QCoro::Task<> exportDocumentsFromPanel(std::vector<FirestoreDocument> documents, QWidget* panelParent,
                                           std::stop_token stop);

    // The full name of the document the field editor was opened on.
    std::optional<std::string> editingFieldDocumentName_;
    // The latest request for the JSON draft and for a field editor's text;
    // a text written on the worker pool is taken only while its request is
    // the latest.
    std::uint64_t jsonDraftRequest_ = 0;
    std::uint64_t fieldEditRequest_ = 0;
    // The document whose JSON text is being written for the draft.
    std::optional<std::string> jsonDraftWriting_;
    // The document the draft was written from, and the text written.
    std::optional<std::string> jsonDraftDocument_;
    std::string jsonDraftWritten_ = "{}";
    // Sets the draft written from `document` (none: no document).
    void showJSONDraft(std::optional<std::string> document, std::string text);
    // Staleness token of the running import: a newer import replaces it.
    std::optional<Uuid> importRunID_;
    // The orders of the document tables of the store's windows.
    std::vector<std::pair<QPointer<QWidget>, ShownDocumentOrder>> shownDocumentOrders_;
    // The loaded documents (only the selected ones when `selectedOnly`) in
    // the order the table of the window holding `asking` shows them (any
    // table's when no window is known, the loaded order when no table shows
    // the list).
    std::vector<FirestoreDocument> documentsAsShown(const QWidget* asking, bool selectedOnly) const;

    // --- Applying staged changes, history and revert (private) ------------------------

    // The workspace an apply run writes to, fixed when the run starts: every
    // write, precondition read and history entry of the run uses it.
    struct WriteTarget {
        WorkspaceMode mode = WorkspaceMode::disconnected;
        // None in the demo, where changes reach only the loaded documents.
        std::shared_ptr<FirestoreClient> client;
        std::optional<Uuid> accountID;
        std::string projectID;
        std::string databaseID;
        std::optional<WorkspaceContext> context;
    };
    WriteTarget currentWriteTarget() const;
    // The store still shows the target's workspace.
    bool isCurrentWriteTarget(const WriteTarget& target) const;
    // Bulk for two or more changes, destructive for one delete, else ordinary.
    static WriteRisk writeRisk(const std::vector<StagedChange>& changes);
    // Writes one change to the target; the document as written (none after a
    // delete). In the demo nothing is written and the change's after-document
    // is the result. Throws the precondition's or the client's error.
    QCoro::Task<std::optional<FirestoreDocument>> apply(StagedChange change, WriteTarget target,
                                                        std::stop_token stop);
    // The loaded documents as an apply run patches them, and the document to
    // inspect after the last write: the store's list is set from them only
    // when the window may look, not after every change.
    struct PatchedRows {
        std::optional<std::vector<FirestoreDocument>> rows;
        std::optional<std::optional<FirestoreDocument>> inspected;
    };
    // The rows to patch: the store's list, copied at the first patch since
    // they were last shown.
    std::vector<FirestoreDocument>& rowsToPatch(PatchedRows& patched) const;
    // Sets the patched rows as the loaded documents and inspects the document
    // of the last write.
    void showPatchedRows(PatchedRows& patched);
    // Shows a written change in the loaded rows.
    void updateLocalDocuments(const StagedChange& change, const std::optional<FirestoreDocument>& result,
                              PatchedRows& patched);
    // Inspects what a write of the run left (a written document, or the
    // first row after a delete), unless a field of another loaded document
    // is being edited: moving the inspector would close the editor and lose
    // its text. Its subcollections are listed once, as the run ends.
    void inspectWrittenDocument(const std::optional<FirestoreDocument>& document);
    // Has the history store read its file on a worker, so that the first
    // entry of a run is saved as soon as any other.
    void prepareHistory();
    // Records one attempt in the history: for a succeeded create or update the
    // document as written (with its new update time) is the after-document.
    // Returns at once with the entry's number in the history store, which
    // saves it behind the run.
    std::uint64_t record(const StagedChange& change, OperationOutcome outcome, const WriteTarget& target,
                         const std::optional<FirestoreDocument>& written);
    // At the end of a run: saves what the run recorded, and when some of the
    // entries of its applied changes (their numbers in `applied`) are not in
    // the file, says how many and why.
    QCoro::Task<std::optional<std::string>> settleHistory(std::vector<std::uint64_t> applied, std::stop_token stop);
    // Before a revert is written: reads the live document and throws
    // HistoryRevertError unless it is still the recorded one; returns its
    // update time, to be sent as the write's precondition. Nothing is read for
    // a change that is not a revert, and nothing returned.
    QCoro::Task<std::optional<Instant>> verifyRevertPrecondition(StagedChange change, WriteTarget target,
                                                                 std::stop_token stop);
    // The same check in the demo, against the demo's own documents.
    void verifyDemoRevertPrecondition(const StagedChange& change) const;
    // Refuses a change in the demo where a project refuses it by its
    // precondition: a revert as above; an update or delete unless the demo's
    // document is still the one it was staged against, with the error
    // Firestore gives (a failed precondition, or no document to update).
    void verifyDemoPrecondition(const StagedChange& change) const;

    // The demo's documents as the demo left them (the sample data with the
    // changes applied since the demo started): a copy of the collection
    // path's documents, empty when it holds none or no demo runs.
    std::vector<FirestoreDocument> demoDocuments(const std::string& collectionPath) const;
    // The demo's document at a document path, if it holds one.
    std::optional<FirestoreDocument> demoDocument(const std::string& documentPath) const;
    // Keeps a change applied in the demo in the demo's documents.
    void applyToDemoDocuments(const StagedChange& change, const std::optional<FirestoreDocument>& result);

    // --- Plain fields ----------------------------------------------------------
    EnvironmentProtectionPolicy protection_;
    QTimer protectionGrantEnd_;

    WorkspaceServices services_;
    OnboardingProgress onboardingProgress_;
    std::vector<AccountRecord> accountRecords_;
    std::shared_ptr<FirestoreClient> firestoreClient_;
    // Nil until the first activation (every token is a random UUID, never
    // nil): seeding the generator would delay the first window.
    Uuid activeProjectActivationID_;
    std::optional<Uuid> collectionListLoadID_;
    std::optional<Uuid> collectionLoadID_;
    // Staleness token of the running next-page load.
    std::optional<Uuid> nextPageLoadID_;
    std::optional<Uuid> queryRunID_;
    // Cancels the running query (the task handle of the query run).
    std::shared_ptr<std::stop_source> queryTask_;
    // Cancels the subcollection listing of the inspected document.
    std::shared_ptr<std::stop_source> subcollectionListing_;
    // An apply run's writes inspect without listing (the next write would
    // cancel the listing): the inspected document is listed as it ends.
    bool subcollectionsOwedByRun_ = false;
    std::optional<Uuid> accountBeforeDemoID_;
    // A window started the restore of the accounts; it stops with the store's
    // last window.
    bool accountRestoreStarted_ = false;
    std::stop_source accountRestoreStop_;
    // The store's own copy of the sample data while the demo runs, with the
    // changes applied in it; the shared sample data never changes. Made by
    // startDemo(), dropped when the demo ends.
    std::optional<DemoFixture> demoData_;
};

}  // namespace tamrel::app
