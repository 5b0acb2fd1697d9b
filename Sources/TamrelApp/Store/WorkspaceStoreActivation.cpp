// Opening an account's project: activation with its three listings, project
// switches and retries, and the classification of what went wrong.
//
// An activation owns activeProjectActivationID: it stores a fresh token before
// its first wait and, after each listing, goes on only while the token is
// still its own. A newer activation, a project switch, the demo or removing
// the selected account takes the token, and the older run then ends without
// touching anything; so does a cancelled one.

#include "Store/WorkspaceStore.h"

#include "Cloud/AccessTokenProviders.h"
#include "Cloud/GoogleOAuth.h"

#include <algorithm>

namespace tamrel::app {

namespace {

// The first page an activation shows; the document table's own load later
// uses the store's page size.
constexpr std::int64_t kActivationPageSize = 100;

std::string documentCount(std::size_t count) { return "Loaded " + std::to_string(count) + " documents"; }

}  // namespace

QCoro::Task<> WorkspaceStore::activate(AccountRecord record, std::stop_token stop) {
    auto self = shared_from_this();

    // Everything up to the first listing happens in one step, so views see
    // only its combined result.
    const Uuid token = Uuid::random();
    activeProjectActivationID_ = token;
    invalidateActiveQuery();
    setSelectedAccountID(record.id());
    services_.defaults->setValue(lastSelectedAccountIDKey, QString::fromStdString(record.id().string()));
    setAvailableProjects(record.projects);
    setWorkspaceMode(WorkspaceMode::connected);
    // A demo left for an account takes its applied changes with it.
    demoData_.reset();

    std::optional<std::string> chosen = record.lastOpenedProjectID;
    if (!chosen && !record.projects.empty()) chosen = record.projects.front().projectID;
    if (!chosen) {
        clearProjectContent(false);
        setProjectConnectionIssue(std::nullopt);
        setConnectionStatus("No accessible projects");
        setQueryStatus("This account has no accessible Google Cloud projects");
        co_return;
    }
    const std::string projectID = *chosen;

    setProjectID(projectID);
    setAccountError(std::nullopt);
    setProjectConnectionIssue(std::nullopt);
    clearProjectContent(true);
    // Every opened project starts locked, ending any write grant.
    setProtection(EnvironmentProtectionPolicy(EnvironmentKind::production(), std::nullopt));
    setQueryStatus("Connecting…");
    setConnectionStatus("Connecting");

    auto fail = [this, &projectID, &record](const std::exception_ptr& error) {
        clearProjectContent(true);
        setProjectConnectionIssue(projectIssue(error, projectID, record.projects));
        setConnectionStatus("Project unavailable");
        setQueryStatus(projectConnectionIssue_->summary);
        setAccountError(std::nullopt);
    };
    auto isCurrent = [this, token] { return activeProjectActivationID_ == token; };

    std::shared_ptr<FirestoreClient> client;
    try {
        client = services_.firestoreClient(accessTokenProvider(record));
    } catch (...) {
        fail(std::current_exception());
        co_return;
    }
    firestoreClient_ = client;

    auto databases = co_await awaitIfCurrent(
        [client, projectID](std::stop_token stop) { return client->listDatabases(projectID, stop); }, stop, isCurrent);
    if (databases.isStale()) co_return;
    if (!databases.succeeded()) {
        fail(databases.error());
        co_return;
    }
    // The first database the server lists, even when "(default)" comes later.
    const std::string databaseID = databases.value().empty() ? "(default)" : databases.value().front();
    setAvailableDatabases(std::move(databases.value()));
    setDatabaseID(databaseID);

    auto roots = co_await awaitIfCurrent(
        [client, projectID, databaseID](std::stop_token stop) {
            return client->listRootCollections(projectID, databaseID, stop);
        },
        stop, isCurrent);
    if (roots.isStale()) co_return;
    if (!roots.succeeded()) {
        fail(roots.error());
        co_return;
    }
    setCollections(std::move(roots.value()));
    setSubcollections({});
    if (collections_.empty()) {
        setSelectedCollection(std::nullopt);
        setDocuments({});
        selectDocument(std::nullopt);
        setQueryStatus("No root collections");
        setConnectionStatus("Connected");
        setProjectConnectionIssue(std::nullopt);
        co_return;
    }
    const std::string collectionPath = collections_.front();
    setSelectedCollection(collectionPath);

    auto page = co_await awaitIfCurrent(
        [client, projectID, databaseID, collectionPath](std::stop_token stop) {
            return client->listDocuments(projectID, databaseID, collectionPath, kActivationPageSize, std::nullopt,
                                         stop);
        },
        stop, isCurrent);
    if (page.isStale()) co_return;
    if (!page.succeeded()) {
        fail(page.error());
        co_return;
    }
    // The next-page token is not kept: paging belongs to the collection load
    // that the document table starts once the project is connected.
    const auto count = page.value().documents.size();
    setDocuments(std::move(page.value().documents));
    selectDocument(documents().empty() ? std::nullopt : std::optional<FirestoreDocument>(documents().front()));
    setQueryStatus(documentCount(count));
    setConnectionStatus("Connected");
    setProjectConnectionIssue(std::nullopt);
}

QCoro::Task<> WorkspaceStore::selectProject(std::string projectID, std::stop_token stop) {
    auto self = shared_from_this();
    if (projectID.empty() || projectID == projectID_ || !selectedAccountID_) co_return;
    auto found = std::find_if(accountRecords_.begin(), accountRecords_.end(),
                              [&](const AccountRecord& record) { return record.id() == *selectedAccountID_; });
    if (found == accountRecords_.end()) co_return;

    const Uuid token = Uuid::random();
    activeProjectActivationID_ = token;
    invalidateActiveQuery();
    setProjectID(projectID);
    setProjectConnectionIssue(std::nullopt);
    clearProjectContent(true);
    setConnectionStatus("Connecting");
    setQueryStatus("Switching projects…");

    found->lastOpenedProjectID = projectID;
    const AccountRecord record = *found;
    try {
        // Only while the file still holds the account: one removed meanwhile
        // stays removed.
        co_await onWorker([registry = services_.accountRegistry, record](std::stop_token) { registry->update(record); },
                          stop);
    } catch (...) {
        // The project opens all the same; the in-memory record carries it.
    }
    // Someone else took over the workspace while the file was written (another
    // switch, the demo, another account): their choice stands.
    if (activeProjectActivationID_ != token) co_return;
    co_await activate(record, stop);
}

QCoro::Task<> WorkspaceStore::retryProjectConnection(std::stop_token stop) {
    auto self = shared_from_this();
    if (!selectedAccountID_) co_return;
    for (const auto& record : accountRecords_) {
        if (record.id() == *selectedAccountID_) {
            co_await activate(record, stop);
            co_return;
        }
    }
}

void WorkspaceStore::clearProjectContent(bool preservingProjectID) {
    invalidateActiveQuery();
    if (!preservingProjectID) setProjectID("");
    setDatabaseID("(default)");
    setAvailableDatabases({});
    setCollections({});
    setSubcollections({});
    setSelectedCollection(std::nullopt);
    setDocuments({});
    setNextPageToken(std::nullopt);
    collectionListLoadID_.reset();
    setIsLoadingCollections(false);
    invalidateCollectionLoads();
    setDocumentLoadError(std::nullopt);
    firestoreClient_.reset();
    setLastQuery(std::nullopt);
    setMissingIndexURL(std::nullopt);
    setQueryBuilderError(std::nullopt);
    setIsFieldEditorPresented(false);
    setEditingFieldKey(std::nullopt);
    setEditingFieldDraft("");
    setEditingFieldError(std::nullopt);
    setIsBulkOperationsPresented(false);
    setIsImportPreviewPresented(false);
    setImportPreviewItems({});
    setIsDeveloperToolsPresented(false);
    selectDocument(std::nullopt);
}

ProjectConnectionIssue WorkspaceStore::projectIssue(const std::exception_ptr& error, const std::string& projectID,
                                                    const std::vector<GoogleCloudProject>& projects) {
    ProjectConnectionIssue issue;
    issue.projectID = projectID;
    issue.projectName = projectID;
    for (const auto& project : projects) {
        if (project.projectID == projectID) {
            issue.projectName = project.displayName;
            break;
        }
    }
    issue.kind = ProjectIssueKind::unknown;
    issue.technicalDetails = localizedDescription(error);
    try {
        std::rethrow_exception(error);
    } catch (const FirestoreClientError& failure) {
        using Case = FirestoreClientError::Case;
        switch (failure.kind()) {
            case Case::serviceDisabled: issue.kind = ProjectIssueKind::apiDisabled; break;
            case Case::permissionDenied: issue.kind = ProjectIssueKind::insufficientAccess; break;
            case Case::databaseNotFound: issue.kind = ProjectIssueKind::databaseMissing; break;
            case Case::unauthorized: issue.kind = ProjectIssueKind::authenticationExpired; break;
            case Case::transport: issue.kind = ProjectIssueKind::network; break;
            case Case::http:
                if (failure.status() == 429 || failure.status() >= 500) issue.kind = ProjectIssueKind::transient;
                break;
            case Case::decoding:
                issue.technicalDetails = "Firestore response could not be decoded: " + failure.message();
                break;
            default: break;
        }
    } catch (...) {
        // Token provider failures and anything else: unknown.
    }
    issue.summary = std::string(summary(issue.kind));
    return issue;
}

std::shared_ptr<AccessTokenProvider> WorkspaceStore::accessTokenProvider(const AccountRecord& record) const {
    if (record.account.kind == AccountKind::serviceAccount) {
        // The key's own token address comes from the keychain item.
        return std::make_shared<ServiceAccountAccessTokenProvider>(
            services_.credentialStore, record.credentialReference(), services_.makeHTTPSession(),
            ServiceAccountAccessTokenProvider::defaultScopes(), services_.clock);
    }
    const AppConfiguration configuration = services_.configuration();
    GoogleOAuthConfiguration oauth{configuration.googleOAuthClientID, configuration.googleOAuthRedirectScheme,
                                   GoogleOAuthConfiguration::defaultScopes()};
    if (!oauth.isConfigured()) throw AuthenticationError::notConfigured();
    auto tokenClient = std::make_shared<GoogleOAuthTokenClient>(std::move(oauth), services_.makeHTTPSession(),
                                                                services_.endpoints.tokenURL, services_.clock);
    return std::make_shared<GoogleAccessTokenProvider>(services_.credentialStore, record.credentialReference(),
                                                       std::move(tokenClient), services_.clock);
}

}  // namespace tamrel::app
