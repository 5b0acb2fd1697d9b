#pragma once

// A workspace store over private services: files in a temporary folder,
// in-memory credentials, a recording analytics client, a settings file of its
// own and a clock the test moves. Later tests add scripted cloud clients.

#include "AppTestSupport.h"
#include "ScriptedBrowserOpener.h"
#include "ScriptedFilePanels.h"
#include "ScriptedFirestoreClient.h"
#include "Store/WorkspaceStore.h"

#include <QTemporaryDir>

#include <memory>

namespace tamrel::app::testing {

// Reaches the store's plain fields, which no view may touch.
class StoreTestAccess {
public:
    static void setFirestoreClient(WorkspaceStore& store, std::shared_ptr<FirestoreClient> client) {
        store.firestoreClient_ = std::move(client);
    }
    static const std::shared_ptr<FirestoreClient>& firestoreClient(const WorkspaceStore& store) {
        return store.firestoreClient_;
    }
    static std::vector<AccountRecord>& accountRecords(WorkspaceStore& store) { return store.accountRecords_; }
    static const Uuid& activeProjectActivationID(const WorkspaceStore& store) {
        return store.activeProjectActivationID_;
    }
    static OnboardingProgress& onboardingProgress(WorkspaceStore& store) { return store.onboardingProgress_; }
    static void persistOnboardingProgress(WorkspaceStore& store) { store.persistOnboardingProgress(); }
    static const std::optional<Uuid>& accountBeforeDemoID(const WorkspaceStore& store) {
        return store.accountBeforeDemoID_;
    }
    static const std::optional<Uuid>& collectionListLoadID(const WorkspaceStore& store) {
        return store.collectionListLoadID_;
    }
    static const std::optional<Uuid>& collectionLoadID(const WorkspaceStore& store) { return store.collectionLoadID_; }
    static const std::optional<Uuid>& nextPageLoadID(const WorkspaceStore& store) { return store.nextPageLoadID_; }
    static QCoro::Task<> reloadCollectionsForCurrentDatabase(WorkspaceStore& store) {
        return store.reloadCollectionsForCurrentDatabase();
    }
    static QCoro::Task<> activate(WorkspaceStore& store, AccountRecord record, std::stop_token stop = {}) {
        return store.activate(std::move(record), std::move(stop));
    }
    static void clearProjectContent(WorkspaceStore& store, bool preservingProjectID) {
        store.clearProjectContent(preservingProjectID);
    }
    static ProjectConnectionIssue projectIssue(const std::exception_ptr& error, const std::string& projectID,
                                               const std::vector<GoogleCloudProject>& projects) {
        return WorkspaceStore::projectIssue(error, projectID, projects);
    }
    static std::shared_ptr<AccessTokenProvider> accessTokenProvider(const WorkspaceStore& store,
                                                                    const AccountRecord& record) {
        return store.accessTokenProvider(record);
    }
};

// The loaded document at a document path (the test fails without one).
FirestoreDocument loadedDocument(const WorkspaceStore& store, const std::string& path);

// The IDs of documents, in list order.
inline std::vector<std::string> documentIDs(const std::vector<FirestoreDocument>& documents) {
    std::vector<std::string> result;
    for (const auto& document : documents) result.push_back(document.id());
    return result;
}

// An error as a scripted call rethrows it.
template <typename T>
std::exception_ptr exceptionFrom(T error) {
    return std::make_exception_ptr(std::move(error));
}

class StoreFixture {
public:
    StoreFixture();

    // Services over this fixture's folder, settings and clock.
    WorkspaceServices services() const;
    std::shared_ptr<WorkspaceStore> makeStore() const;
    // Services whose project activations all build `client`, counting them.
    WorkspaceServices servicesOver(std::shared_ptr<FirestoreClient> client,
                                   std::shared_ptr<int> clientsBuilt = nullptr) const;

    // A store connected to `projectID` through `client`: a saved
    // service-account record selected, the project resolved ("Connected"),
    // development protection. Nothing is loaded yet.
    std::shared_ptr<WorkspaceStore> connectedStore(std::shared_ptr<FirestoreClient> client,
                                                   const std::string& projectID = "test-project") const;
    // A store in the demo workspace: startDemo() on a fresh store, so the
    // collection "users" is open with its five sample documents and
    // "users/orla" selected.
    std::shared_ptr<WorkspaceStore> demoStore() const;
    // The account record connectedStore() selects.
    const AccountRecord& connectedAccount() const { return *connectedAccount_; }

    QString path(const QString& name) const { return directory_.filePath(name); }
    std::shared_ptr<UserDefaults> defaults() const { return defaults_; }
    std::shared_ptr<InMemoryCredentialStore> credentials() const { return credentials_; }
    std::shared_ptr<InMemoryAnalyticsClient> analytics() const { return analytics_; }
    std::shared_ptr<AccountRegistry> accountRegistry() const { return accountRegistry_; }
    std::shared_ptr<OperationHistoryStore> historyStore() const { return historyStore_; }
    std::shared_ptr<SavedQueryStore> savedQueryStore() const { return savedQueryStore_; }
    // The file choosers of the fixture's stores.
    std::shared_ptr<ScriptedFilePanels> filePanels() const { return filePanels_; }
    // The browser of the fixture's Google sign-ins (the real authenticator
    // over it); none starts until a test scripts it.
    std::shared_ptr<ScriptedBrowserOpener> browserOpener() const { return browserOpener_; }
    // How long those sign-ins wait for their callback.
    void setSignInTimeout(std::chrono::milliseconds timeout) { *signInTimeout_ = timeout; }

    // The instant the store's clock reads.
    Instant now() const { return *now_; }
    void setNow(Instant instant) { *now_ = instant; }

private:
    QTemporaryDir directory_;
    std::shared_ptr<UserDefaults> defaults_;
    std::shared_ptr<InMemoryCredentialStore> credentials_ = std::make_shared<InMemoryCredentialStore>();
    std::shared_ptr<InMemoryAnalyticsClient> analytics_ = std::make_shared<InMemoryAnalyticsClient>();
    std::shared_ptr<AccountRegistry> accountRegistry_;
    std::shared_ptr<OperationHistoryStore> historyStore_;
    std::shared_ptr<SavedQueryStore> savedQueryStore_;
    std::shared_ptr<AccountRecord> connectedAccount_;
    std::shared_ptr<ScriptedFilePanels> filePanels_ = std::make_shared<ScriptedFilePanels>();
    std::shared_ptr<ScriptedBrowserOpener> browserOpener_ = std::make_shared<ScriptedBrowserOpener>();
    std::shared_ptr<std::chrono::milliseconds> signInTimeout_ =
        std::make_shared<std::chrono::milliseconds>(GoogleOAuthAuthenticator::defaultTimeout);
    std::shared_ptr<Instant> now_ = std::make_shared<Instant>(instantFromUnixSeconds(1'800'000'000));
};

// A saved account with these projects (each named "Project <ID>"), none of
// them opened yet.
AccountRecord accountRecord(const std::string& displayName, const std::vector<std::string>& projectIDs,
                            AccountKind kind = AccountKind::serviceAccount);

// Every text queryStatus takes from now on, in order.
std::shared_ptr<std::vector<std::string>> queryStatusHistory(WorkspaceStore& store);

// A Firestore client on which every project is reachable: one database
// "(default)", one root collection "items-<project>" and one document "doc"
// in it; documents have no subcollections.
std::shared_ptr<ScriptedFirestoreClient> reachableFirestore();

}  // namespace tamrel::app::testing
