/*
 * Builds workspace stores for tests over private files and in-memory doubles. The constructor
 * prepares the shared objects once, services() hands the same ones to each store, and the store
 * makers build on that. The clock and the sign-in timeout are passed as shared pointers, so a test
 * can change them after a store exists. The free functions supply sample records, a ready-made
 * client and a log of query status texts.
 */
#include "StoreFixture.h"

#include "Store/ApplicationAppearance.h"

namespace tamrel::app::testing {

// Returns a copy of the first match. Without one, qFatal ends the whole test process, not just the
// current test.
FirestoreDocument loadedDocument(const WorkspaceStore& store, const std::string& path) {
    for (const auto& document : store.documents()) {
        if (document.documentPath() == path) return document;
    }
    qFatal("no loaded document at %s", path.c_str());
}

StoreFixture::StoreFixture() {
    // Each fixture starts as a new launch would: the application's appearance
    // is "System", whatever an earlier test chose.
    ApplicationAppearance::shared().setAppearance("System");
    // The files live in the fixture's own temporary folder, which QTemporaryDir deletes along with
    // the fixture.
    auto folder = std::filesystem::path(directory_.path().toStdString());
    defaults_ = UserDefaults::atPath(path("settings.ini"));
    accountRegistry_ = std::make_shared<AccountRegistry>(folder / "Tamrel" / "accounts.json");
    historyStore_ = std::make_shared<OperationHistoryStore>(folder / "Tamrel" / "history.json",
                                                            OperationHistoryStore::applicationMaximumEntries);
    savedQueryStore_ = std::make_shared<SavedQueryStore>(folder / "Tamrel" / "saved-queries.json");

    // The random ID differs from fixture to fixture, so a test compares with connectedAccount()
    // rather than a fixed value.
    TamrelAccount account{Uuid::random(),
                          "Test service account",
                          "robot@test-project.iam.gserviceaccount.com",
                          AccountKind::serviceAccount,
                          std::nullopt,
                          std::nullopt};
    GoogleCloudProject project{"test-project", "", "test-project", "ACTIVE"};
    // The record is only kept here, not saved to the registry; connectedStore() places it in a
    // store directly.
    connectedAccount_ = std::make_shared<AccountRecord>();
    connectedAccount_->account = account;
    connectedAccount_->projects = {project};
    connectedAccount_->lastOpenedProjectID = "test-project";
    // `now_` already holds its starting instant, because member initializers run before this body.
    // A later setNow() does not move this date.
    connectedAccount_->createdAt = *now_;
}

// Stores made from one fixture share these objects, so they also share the credentials, the
// analytics log and the scripted panels.
WorkspaceServices StoreFixture::services() const {
    WorkspaceServices services;
    services.accountRegistry = accountRegistry_;
    services.credentialStore = credentials_;
    services.historyStore = historyStore_;
    services.savedQueryStore = savedQueryStore_;
    services.analytics = analytics_;
    services.defaults = defaults_;
    // The local copy lets the clock capture the pointer instead of the fixture, so the clock stays
    // valid even if a store outlives the fixture.
    auto now = now_;
    services.clock = [now] { return *now; };
    // No retries against local servers that are meant to be unreachable.
    services.makeHTTPSession = [] { return std::make_shared<CurlHTTPSession>(); };
    services.configuration = [] { return AppConfiguration{}; };
    services.filePanels = filePanels_;
    // The timeout is read when a sign-in is created, so setSignInTimeout() affects later sign-ins
    // but not ones already made.
    services.makeBrowserSignIn = [opener = browserOpener_, timeout = signInTimeout_] {
        return GoogleOAuthAuthenticator::make(opener, *timeout);
    };
    return services;
}

std::shared_ptr<WorkspaceStore> StoreFixture::makeStore() const { return WorkspaceStore::disconnected(services()); }

WorkspaceServices StoreFixture::servicesOver(std::shared_ptr<FirestoreClient> client,
                                             std::shared_ptr<int> clientsBuilt) const {
    auto result = services();
    // The token provider is ignored and each activation gets the same client, so its scripts and
    // log carry over from one project to the next. A null counter turns counting off.
    result.makeFirestoreClient = [client = std::move(client), clientsBuilt](std::shared_ptr<AccessTokenProvider>) {
        if (clientsBuilt) ++*clientsBuilt;
        return client;
    };
    return result;
}

AccountRecord accountRecord(const std::string& displayName, const std::vector<std::string>& projectIDs,
                            AccountKind kind) {
    AccountRecord record;
    record.account =
        TamrelAccount{Uuid::random(), displayName, displayName + "@example.com", kind, std::nullopt, std::nullopt};
    for (const auto& projectID : projectIDs) {
        record.projects.push_back(GoogleCloudProject{projectID, "", "Project " + projectID, "ACTIVE"});
    }
    // This lies 100,000,000 seconds before the fixture's starting clock of 1,800,000,000, so the
    // account counts as older than the store's present.
    record.createdAt = instantFromUnixSeconds(1'700'000'000);
    return record;
}

std::shared_ptr<std::vector<std::string>> queryStatusHistory(WorkspaceStore& store) {
    auto history = std::make_shared<std::vector<std::string>>();
    // The store is also the context object, so the connection ends with it and the captured
    // reference cannot dangle. The history is shared and may outlive the store.
    QObject::connect(&store, &WorkspaceStore::queryStatusChanged, &store,
                     [&store, history] { history->push_back(store.queryStatus()); });
    return history;
}

// Operations not scripted here, such as getDocument or the writes, still fail with the 501 error
// until a test adds them.
std::shared_ptr<ScriptedFirestoreClient> reachableFirestore() {
    auto client = std::make_shared<ScriptedFirestoreClient>();
    client->listDatabasesScript = [](const std::string&) { return std::vector<std::string>{"(default)"}; };
    client->listRootCollectionsScript = [](const std::string& projectID, const std::string&) {
        return std::vector<std::string>{"items-" + projectID};
    };
    // Page size and token are ignored, so each request gets the same single document. Project "p1"
    // leads to a path ending in "items-p1/doc", while the project part of the name stays "p".
    client->listDocumentsScript = [](const std::string& path, std::int64_t, const std::optional<std::string>&,
                                     std::stop_token) {
        return DocumentPage{
            {FirestoreDocument{
                "projects/p/databases/(default)/documents/" + path + "/doc", {}, std::nullopt, std::nullopt}},
            std::nullopt};
    };
    client->listCollectionIDsScript = [](const std::string&, const std::string&, const std::optional<std::string>&) {
        return std::vector<std::string>{};
    };
    return client;
}

std::shared_ptr<WorkspaceStore> StoreFixture::demoStore() const {
    auto store = makeStore();
    store->startDemo();
    return store;
}

// Puts the connected state together by hand instead of running an activation. `projectID` is not
// checked against the record, whose only project is "test-project".
std::shared_ptr<WorkspaceStore> StoreFixture::connectedStore(std::shared_ptr<FirestoreClient> client,
                                                             const std::string& projectID) const {
    auto store = makeStore();
    const AccountRecord& record = connectedAccount();
    StoreTestAccess::accountRecords(*store) = {record};
    store->setAccounts({record.account});
    store->setSelectedAccountID(record.account.id);
    store->setWorkspaceMode(WorkspaceMode::connected);
    store->setAvailableProjects(record.projects);
    store->setProjectID(projectID);
    store->setAvailableDatabases({"(default)"});
    store->setConnectionStatus("Connected");
    // The client goes in last, so none of the setters above can send a call through it.
    StoreTestAccess::setFirestoreClient(*store, std::move(client));
    return store;
}

}  // namespace tamrel::app::testing
