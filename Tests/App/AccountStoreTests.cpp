/*
 * Tests how a workspace store restores, imports, selects, renames and removes accounts, and how it
 * returns from the demo. Each test builds an AccountsWorld, which joins fixture files and
 * settings, a scripted keychain and a scripted Firestore client, and creates its stores over it.
 * Files and settings are prepared before restoreAccounts is awaited, since that call is what reads
 * them. Results are compared in several places: the store's lists and sentences, the account file,
 * the keychain items and the count of clients built. Where a moment in the middle of an operation
 * matters, a Gate holds it there until the test opens it.
 */
#include "ScriptedCredentialStore.h"
#include "StoreFixture.h"

#include "Cloud/ServiceAccount.h"
#include "FileStoreTestSupport.h"
#include "ServiceAccountTestKey.h"
#include "Values/JSON.h"

#include <nlohmann/json.hpp>

#include <QtTest>

#include <fstream>
#include <functional>

#include <sys/stat.h>
#include <unistd.h>
#include <map>
#include <mutex>

using namespace tamrel;
using namespace tamrel::app;
using namespace tamrel::app::testing;
using tamrel::testing::ServiceAccountTestKey;

namespace {

// The settings key under which the store remembers the selected account. Tests write it before
// restoring to choose which account opens, and read it afterwards to see that it was updated or
// dropped.
constexpr const char* kLastSelectedKey = "Tamrel.lastSelectedAccountID";

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

// A file that cannot be opened reads as an empty string, so comparing the result with non-empty
// text also proves that the file is still there.
std::string readFileText(const QString& path) {
    std::ifstream in(path.toStdString(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A store's world: its files and settings, a keychain, and a Firestore on
// which every project is reachable.
struct AccountsWorld {
    StoreFixture fixture;
    std::shared_ptr<ScriptedFirestoreClient> client = reachableFirestore();
    // Shared with the services rather than held by value, so that a test can read the count after
    // the store has run. Tests compare it to tell whether an action built a further client or left
    // the connection alone.
    std::shared_ptr<int> clientsBuilt = std::make_shared<int>(0);
    std::shared_ptr<ScriptedCredentialStore> credentials = std::make_shared<ScriptedCredentialStore>();

    // Stores made from separate calls share this world's client, counter and keychain. The copy
    // returned belongs to the caller, so a test can swap a member, such as the account registry,
    // before it creates the store.
    WorkspaceServices services() const {
        auto services = fixture.servicesOver(client, clientsBuilt);
        services.credentialStore = credentials;
        return services;
    }
    std::shared_ptr<WorkspaceStore> store() const { return WorkspaceStore::disconnected(services()); }

    // The records saved with their keychain items, restored by a new store.
    std::shared_ptr<WorkspaceStore> restoredStore(const std::vector<AccountRecord>& records) const {
        for (const auto& record : records) {
            fixture.accountRegistry()->upsert(record);
            // The item is stored under the record's own credentialReference, by which later checks
            // look it up. Its bytes are a plain label and not a key file: the Firestore here is
            // the scripted client, and the tests expect "Connected" all the same.
            credentials->save(bytesOf("secret of " + record.account.displayName), record.credentialReference());
        }
        auto restored = store();
        app::testing::await(restored->restoreAccounts());
        return restored;
    }

    std::filesystem::path writeFile(const QString& name, const std::string& contents) const {
        std::filesystem::path path = fixture.path(name).toStdString();
        std::filesystem::create_directories(path.parent_path());
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the path is handed to code that reads the file.
        std::ofstream(path, std::ios::binary) << contents;
        return path;
    }
    // The default name puts the key beside the "Tamrel" data folder and not inside it, so a test
    // may break or replace that folder and still have a readable key to import.
    std::filesystem::path keyFile(const nlohmann::json& key, const QString& name = "key.json") const {
        return writeFile(name, key.dump(2));
    }
};

// An account registry whose file can be read (it never exists) but never
// written: its folder cannot be created.
// An account file in a folder that cannot be made: /proc takes no new
// folder.
constexpr const char* kUnwritableFolder = "/proc/tamrel-unwritable";
std::shared_ptr<AccountRegistry> unwritableRegistry() {
    // /proc refuses new folders to root as well, so the failure does not depend on which user runs
    // the tests, as one made with permission bits would.
    return std::make_shared<AccountRegistry>(std::string(kUnwritableFolder) + "/accounts.json");
}
// What saving it says: the folder and the system's reason.
const std::string kUnwritableSentence = "The data folder " +
                                        std::string(kUnwritableFolder) +
                                        " cannot be created: No such file or directory.";

std::vector<TamrelAccount> accountsOf(const std::vector<AccountRecord>& records) {
    std::vector<TamrelAccount> accounts;
    for (const auto& record : records) accounts.push_back(record.account);
    return accounts;
}

StagedChange stagedDelete(const std::string& path) {
    StagedChange change;
    change.id = Uuid::random();
    change.operation = ChangeOperation::delete_;
    change.path = path;
    change.before = FirestoreDocument{path, {}, std::nullopt, std::nullopt};
    return change;
}

}  // namespace

// Qt Test runs each private slot as a test of its own on one shared object. The class has no data
// members, so it carries nothing from one test to the next: state lives in the AccountsWorld a
// test builds.
class AccountStoreTests : public QObject {
    Q_OBJECT

private slots:
    // --- Restoring ---------------------------------------------------------------------

    void aFirstStartWithoutAccountsStaysDisconnected() {
        AccountsWorld world;
        // A remembered id with no saved account behind it. The restore is expected to drop the key
        // as well as to stay disconnected.
        world.fixture.defaults()->setValue(kLastSelectedKey, QString::fromStdString(Uuid::random().string()));
        auto store = world.store();

        app::testing::await(store->restoreAccounts());
        QVERIFY(!world.fixture.defaults()->contains(kLastSelectedKey));
        QCOMPARE(store->workspaceMode(), WorkspaceMode::disconnected);
        QCOMPARE(store->connectionStatus(), std::string("Not connected"));
        QCOMPARE(store->queryStatus(), std::string("Connect an account or explore the demo"));
        QVERIFY(store->accounts().empty() && !store->selectedAccountID());
        QCOMPARE(*world.clientsBuilt, 0);
        // Without saved accounts the walkthrough opens.
        QVERIFY(store->isOnboardingPresented());
    }

    void restoringActivatesTheRememberedAccountElseTheFirst() {
        struct Row {
            const char* label;
            // Takes the records because their ids exist only once the loop has built them; nullopt
            // means that the setting is not written at all.
            std::function<std::optional<QString>(const std::vector<AccountRecord>&)> remembered;
            std::size_t activated;
        };
        // The number is the index of the record expected to open. With First, Second and Third
        // saved, the second id opens index 1, and the third id opens index 2 even in lower case,
        // so the match must not depend on case. An id without a record, text that is no UUID and a
        // missing setting fall back to index 0.
        const std::vector<Row> rows = {
            {"remembered", [](auto& records) { return QString::fromStdString(records[1].id().string()); }, 1},
            {"remembered in lower case",
             [](auto& records) { return QString::fromStdString(records[2].id().lowercaseString()); }, 2},
            {"no longer saved", [](auto&) { return QString::fromStdString(Uuid::random().string()); }, 0},
            {"not a UUID", [](auto&) { return QString("second"); }, 0},
            {"nothing remembered", [](auto&) { return std::nullopt; }, 0},
        };
        for (const auto& row : rows) {
            AccountsWorld world;
            const std::vector<AccountRecord> records = {accountRecord("First", {"p1"}), accountRecord("Second", {"p2"}),
                                                        accountRecord("Third", {"p3"})};
            if (auto remembered = row.remembered(records)) {
                world.fixture.defaults()->setValue(kLastSelectedKey, *remembered);
            }
            auto store = world.restoredStore(records);
            QVERIFY2(store->accounts() == accountsOf(records), row.label);
            QVERIFY2(StoreTestAccess::accountRecords(*store) == records, row.label);
            QVERIFY2(store->selectedAccountID() == records[row.activated].id(), row.label);
            // The project shown must belong to the activated account: p2 for the second record,
            // for instance. A store that selected the right id but opened the first account's
            // project would fail here.
            QVERIFY2(store->projectID() == records[row.activated].projects.front().projectID, row.label);
            QVERIFY2(store->connectionStatus() == "Connected", row.label);
            // Saved accounts close the first run without showing it.
            QVERIFY2(!store->isOnboardingPresented(), row.label);
            QVERIFY2(store->onboardingProgress().completedVersion() == 1, row.label);
        }
    }

    void savedQueriesAndAccountsRestoreIndependently() {
        // Unreadable saved queries: reported, and the accounts still open.
        AccountsWorld world;
        world.writeFile("Tamrel/saved-queries.json", "{ not json");
        const auto record = accountRecord("Robot", {"p"});
        world.fixture.accountRegistry()->upsert(record);
        auto store = world.store();
        // Taken before the restore, because the activation writes further statuses over the
        // saved-query failure; the history still has it at the front.
        auto history = queryStatusHistory(*store);
        app::testing::await(store->restoreAccounts());
        QVERIFY(!history->empty());
        QCOMPARE(history->front(), std::string("Could not restore saved queries"));
        QCOMPARE(store->selectedAccountID(), std::optional<Uuid>(record.id()));
        QVERIFY(store->savedQueries().empty());
        // The activation's sentences follow, so the saved-query list itself
        // says why it is empty, and the file is kept.
        const auto queriesError = [](const AccountsWorld& where) {
            // Column 4 is the o of "not": columns count from 1, so { is in 1, a space in 2 and n
            // in 3. The n could still begin null, and the o is the first character that rules this
            // out.
            return std::optional<std::string>(
                "Could not restore saved queries: " +
                where.fixture.path("Tamrel/saved-queries.json").toStdString() +
                " is not valid JSON: line 1, column 4: Syntax error while parsing object key - invalid literal; "
                "expected string literal. The file is kept as it is; saving a query fails until it is repaired or "
                "removed.");
        };
        QCOMPARE(store->savedQueriesError(), queriesError(world));
        QCOMPARE(readFileText(world.fixture.path("Tamrel/saved-queries.json")), std::string("{ not json"));

        // Without accounts nothing follows: the status keeps the sentence.
        AccountsWorld alone;
        alone.writeFile("Tamrel/saved-queries.json", "{ not json");
        auto disconnected = alone.store();
        app::testing::await(disconnected->restoreAccounts());
        QCOMPARE(disconnected->queryStatus(), std::string("Could not restore saved queries"));
        QCOMPARE(disconnected->savedQueriesError(), queriesError(alone));

        // An unreadable account file: reported, no onboarding decision, and
        // the saved queries that were read stay.
        AccountsWorld broken;
        const SavedQuery query{Uuid::random(),
                               "Recent users",
                               FirestoreQuery{"users", {}, {}, 20},
                               std::nullopt,
                               "p",
                               "(default)",
                               false,
                               world.fixture.now(),
                               world.fixture.now()};
        broken.fixture.savedQueryStore()->upsert(query);
        broken.writeFile("Tamrel/accounts.json", "{ not json");
        auto failed = broken.store();
        app::testing::await(failed->restoreAccounts());
        const std::string told = "Could not restore accounts: " +
                                 broken.fixture.path("Tamrel/accounts.json").toStdString() +
                                 " is not valid JSON: line 1, column 4: Syntax error while parsing object key - "
                                 "invalid literal; expected string literal.";
        QCOMPARE(failed->accountError(), std::optional<std::string>(told));
        QCOMPARE(failed->savedQueries(), std::vector<SavedQuery>{query});
        QVERIFY(failed->accounts().empty() && !failed->isOnboardingPresented());
        // The key must not exist at all. An unreadable list does not tell whether the user has
        // accounts, so the first run is neither recorded as completed nor offered.
        QVERIFY(!broken.fixture.defaults()->contains("Tamrel.onboarding.progress"));
        // Said in the status bar too, where the welcome screen is, with the
        // way out; and an added account keeps the damaged list beside it.
        QCOMPARE(failed->queryStatus(), told + " The file is kept as it is; adding an account keeps it beside the new "
                                               "list as accounts.json.unreadable.");
        QCOMPARE(readFileText(broken.fixture.path("Tamrel/accounts.json")), std::string("{ not json"));
        const auto key = broken.keyFile(ServiceAccountTestKey::shared().keyFile("key-project"));
        // Importing is the way out that the status names. It clears the error, and both the store
        // and the account file then list one account, so nothing is taken over from the damaged
        // text.
        app::testing::await(failed->importServiceAccount(std::vector<std::filesystem::path>{key}));
        QVERIFY(!failed->accountError());
        QCOMPARE(failed->accounts().size(), std::size_t(1));
        QCOMPARE(broken.fixture.accountRegistry()->records().size(), std::size_t(1));
        QCOMPARE(readFileText(broken.fixture.path("Tamrel/accounts.json.unreadable")), std::string("{ not json"));
    }

    // The reason the account list could not be read is said where the user
    // looks, naming the file, with what becomes of the file.
    void anAccountListThatCannotBeReadIsToldWithItsReason() {
        struct Case {
            const char* label;
            std::function<void(const std::filesystem::path&)> make;
            std::string reason;  // after the file's path
        };
        const auto text = [](std::string bytes) {
            return [bytes](const std::filesystem::path& file) { std::ofstream(file, std::ios::binary) << bytes; };
        };
        const auto record = accountRecord("Robot", {"p"});
        // One valid record, written as an array in the pretty style. Half of it serves as the file
        // cut short, where the array is still open, and the whole of it as the list with a
        // byte-order mark.
        const std::string whole = json::serialize(nlohmann::json::array({record.toJSON()}), json::Style::pretty);
        const Case cases[] = {
            {"an empty file", [](const std::filesystem::path& file) { std::ofstream(file, std::ios::binary); },
             " is empty."},
            {"a link to itself",
             [](const std::filesystem::path& file) { std::filesystem::create_symlink(file.filename(), file); },
             " is a link to accounts.json, which cannot be followed: Too many levels of symbolic links."},
            // What a full disk or a power cut leaves, and garbage: where
            // the JSON breaks, in the reader's words.
            {"a file cut short", text(whole.substr(0, whole.size() / 2)), " ends before its end: it was cut short."},
            {"garbage", text("[\n  {\"account\": x}\n]"),
             " is not valid JSON: line 2, column 15: Syntax error while parsing value - invalid literal."},
            // What a crash can leave: zero bytes, named with where they are.
            {"16 zero bytes", text(std::string(16, '\0')), " is 16 zero bytes, not JSON text."},
            {"800 bytes after a zero byte", text(std::string(1, '\0') + std::string(799, ' ')),
             " holds a zero byte at offset 0, which no JSON text holds."},
            {"JSON of another shape", text("[{\"account\": {}}]"),
             " does not hold what Tamrel writes there (at [0].account): No value associated with key \"id\"."},
        };
        for (const auto& c : cases) {
            AccountsWorld world;
            const std::filesystem::path file = world.fixture.path("Tamrel/accounts.json").toStdString();
            std::filesystem::create_directories(file.parent_path());
            c.make(file);
            auto store = world.store();
            app::testing::await(store->restoreAccounts());
            const std::string told = "Could not restore accounts: " + file.string() + c.reason;
            QVERIFY2(store->accountError() == std::optional<std::string>(told), c.label);
            // The status carries the same sentence as the error plus what becomes of the file. On
            // failure the status itself is printed in place of the label, which shows where the
            // texts differ.
            QVERIFY2(store->queryStatus() == told +
                                                 " The file is kept as it is; adding an account keeps it beside the "
                                                 "new list as accounts.json.unreadable.",
                     store->queryStatus().c_str());
        }

        // The list saved back by an editor with a byte-order mark in front
        // reads as it was.
        AccountsWorld edited;
        // The bytes EF BB BF come before the opening bracket. They must be skipped and not
        // reported as broken JSON, and the record after them must still be selected.
        edited.writeFile("Tamrel/accounts.json", "\xEF\xBB\xBF" + whole);
        auto store = edited.store();
        app::testing::await(store->restoreAccounts());
        QCOMPARE(store->accountError(), std::optional<std::string>());
        QCOMPARE(store->selectedAccountID(), std::optional<Uuid>(record.id()));
    }

    void oddFilesAreToldAndKeepNothingElseFromLoading() {
        // A named pipe in place of the saved queries: told at once, and the
        // accounts still open.
        AccountsWorld world;
        const auto record = accountRecord("Robot", {"p"});
        world.fixture.accountRegistry()->upsert(record);
        const std::string queries = world.fixture.path("Tamrel/saved-queries.json").toStdString();
        // The upsert above has already made the Tamrel folder, so the pipe can be placed in it.
        // Opening a pipe for reading normally blocks until a writer comes, and none does here: a
        // restore that opened it in the ordinary way would hang in the await below instead of
        // failing a check.
        tamrel::testing::makeNamedPipe(queries);
        auto store = world.store();
        app::testing::await(store->restoreAccounts());
        QCOMPARE(store->selectedAccountID(), std::optional<Uuid>(record.id()));
        QCOMPARE(store->savedQueriesError(),
                 std::optional<std::string>(
                     "Could not restore saved queries: " + queries +
                     " is a named pipe, not a regular file. The file is kept as it is; saving a "
                     "query fails until it is repaired or removed."));
        QVERIFY(std::filesystem::is_fifo(queries));

        // A named pipe in place of the accounts: told, and kept beside the
        // list an added account starts.
        AccountsWorld piped;
        const std::string accounts = piped.fixture.path("Tamrel/accounts.json").toStdString();
        // Here no list was saved first, so the folder has to be made before the pipe.
        std::filesystem::create_directories(std::filesystem::path(accounts).parent_path());
        tamrel::testing::makeNamedPipe(accounts);
        auto pipedStore = piped.store();
        app::testing::await(pipedStore->restoreAccounts());
        const std::string refusal = "Could not restore accounts: " +
                                    accounts + " is a named pipe, not a regular file.";
        QCOMPARE(pipedStore->accountError(), std::optional<std::string>(refusal));
        QCOMPARE(pipedStore->queryStatus(), refusal +
                                                " The file is kept as it is; adding an account keeps it beside the new "
                                                "list as accounts.json.unreadable.");
        const auto key = piped.keyFile(ServiceAccountTestKey::shared().keyFile("key-project"));
        // The import needs the name accounts.json for its new list. The pipe has to be moved
        // aside, not read or copied, which the last check shows by finding a pipe under the
        // .unreadable name.
        app::testing::await(pipedStore->importServiceAccount(std::vector<std::filesystem::path>{key}));
        QCOMPARE(pipedStore->accountError(), std::optional<std::string>());
        QCOMPARE(piped.fixture.accountRegistry()->records().size(), std::size_t(1));
        QVERIFY(std::filesystem::is_fifo(accounts + ".unreadable"));

        // A data folder that is a link to a private folder of the user, as
        // dotfile managers make it: everything reads and saves through it.
        AccountsWorld linked;
        const std::filesystem::path folder = linked.fixture.path("Tamrel").toStdString();
        const std::filesystem::path real = linked.fixture.path("dotfiles/Tamrel").toStdString();
        // Writing through the real path first creates the folder and a list of one record, so the
        // link made next points at something that exists. Both have to be in place before the
        // store restores.
        AccountRegistry(real / "accounts.json").upsert(record);
        std::filesystem::create_directory_symlink(real, folder);
        auto linkedStore = linked.store();
        app::testing::await(linkedStore->restoreAccounts());
        QCOMPARE(linkedStore->accountError(), std::optional<std::string>());
        QCOMPARE(linkedStore->selectedAccountID(), std::optional<Uuid>(record.id()));
        app::testing::await(linkedStore->importServiceAccount(
            std::vector<std::filesystem::path>{linked.keyFile(ServiceAccountTestKey::shared().keyFile("other"))}));
        QCOMPARE(linkedStore->accountError(), std::optional<std::string>());
        // Read by the real path and not through the link: two records, the one saved before and
        // the imported one, prove that the save went into the linked folder and did not put a new
        // folder in place of the link.
        QCOMPARE(AccountRegistry(real / "accounts.json").records().size(), std::size_t(2));

        // A data folder of another user: the real reason, and no promise
        // about a file nothing can reach.
        AccountsWorld foreign;
        const std::filesystem::path foreignFolder = foreign.fixture.path("Tamrel").toStdString();
        std::filesystem::create_directories(foreignFolder);
        // Giving the folder to another user id takes privileges a normal run lacks, and QSKIP
        // leaves the test function at once. This case therefore has to stand last: the ones above
        // have been checked by then.
        if (::chown(foreignFolder.c_str(), 54321, 54321) != 0) QSKIP("changing owners needs privileges");
        auto foreignStore = foreign.store();
        app::testing::await(foreignStore->restoreAccounts());
        const std::string refused =
            "Could not restore accounts: "
            "The data folder " +
            foreignFolder.string() + " belongs to another user.";
        QCOMPARE(foreignStore->accountError(), std::optional<std::string>(refused));
        QCOMPARE(foreignStore->queryStatus(), refused);
        app::testing::await(foreignStore->importServiceAccount(
            std::vector<std::filesystem::path>{foreign.keyFile(ServiceAccountTestKey::shared().keyFile("third"))}));
        QCOMPARE(foreignStore->accountError(),
                 std::optional<std::string>("Service-account import failed: The data folder " +
                                            foreignFolder.string() + " belongs to another user."));
    }

    // --- Importing a service-account key -----------------------------------------------------

    void importingAKeyAddsAndOpensTheAccount() {
        AccountsWorld world;
        const auto key = ServiceAccountTestKey::shared().keyFile("key-project");
        const auto path = world.keyFile(key);
        // Hold the activation so the busy state can be seen.
        auto gate = std::make_shared<Gate>();
        // The script runs while the new account is being activated, so waiting here stops the
        // import after the account is added but before it is connected. The gate is captured as a
        // shared pointer, so it lives as long as the script that waits on it.
        world.client->listDatabasesScript = [gate](const std::string&) {
            gate->wait({});
            return std::vector<std::string>{"(default)"};
        };
        auto store = world.store();
        store->setAccountError("earlier");

        auto importing = store->importServiceAccount(std::vector<std::filesystem::path>{path});
        // Processes events until the activation reaches the gate, or fails after a timeout.
        // Without it the checks below would race with the import.
        QTRY_VERIFY(gate->hasWaiter());
        QVERIFY(store->isConnectingAccount());
        QVERIFY(!store->accountError());
        // A second import meanwhile does nothing at all (it would fail).
        app::testing::await(store->importServiceAccount(std::vector<std::filesystem::path>{}));
        QVERIFY(!store->accountError());
        QCOMPARE(store->accounts().size(), std::size_t(1));
        gate->open();
        app::testing::await(std::move(importing));

        QVERIFY(!store->isConnectingAccount());
        QVERIFY(!store->accountError());
        QCOMPARE(store->accounts().size(), std::size_t(1));
        const AccountRecord record = StoreTestAccess::accountRecords(*store).front();
        QCOMPARE(store->accounts().front(), record.account);
        QCOMPARE(record.account.displayName, std::string("key-project"));
        QCOMPARE(record.account.email, std::optional<std::string>(key["client_email"].get<std::string>()));
        QVERIFY(record.account.kind == AccountKind::serviceAccount);
        QVERIFY(!record.account.avatarURL && !record.account.providerUserID);
        QCOMPARE(record.projects, (std::vector<GoogleCloudProject>{{"key-project", "", "key-project", "ACTIVE"}}));
        QCOMPARE(record.lastOpenedProjectID, std::optional<std::string>("key-project"));
        QVERIFY(record.favoriteProjectIDs.empty() && record.environmentOverrides.empty());
        QCOMPARE(record.createdAt, world.fixture.now());
        QCOMPARE(world.fixture.accountRegistry()->records(), std::vector<AccountRecord>{record});
        // The whole map is compared, so an extra item would fail too. The file was written with
        // indentation, while the expected bytes are made from the compact text: what is stored
        // must depend on the key's contents and not on the layout of the file.
        QCOMPARE(world.credentials->items(),
                 (std::map<std::string, Bytes>{
                     {record.credentialReference(), ServiceAccountCredentials::fromData(key.dump()).keychainData()}}));
        QCOMPARE(store->selectedAccountID(), std::optional<Uuid>(record.id()));
        QCOMPARE(store->connectionStatus(), std::string("Connected"));

        // The same key again is a further account with its own item; a file
        // of exactly 64 KiB is still read.
        const auto text = key.dump(2);
        // JSON allows trailing newlines, so the padding changes the size and nothing else. A key
        // text of 2,500 bytes would get 65,536 - 2,500 = 63,036 of them. The text has to be no
        // longer than the limit, or the unsigned subtraction would wrap round to a huge count.
        const auto padded = world.writeFile("padded.json", text + std::string(64 * 1024 - text.size(), '\n'));
        app::testing::await(store->importServiceAccount(std::vector<std::filesystem::path>{padded}));
        QVERIFY2(!store->accountError(), store->accountError().value_or("").c_str());
        QCOMPARE(store->accounts().size(), std::size_t(2));
        QVERIFY(store->accounts()[0].id != store->accounts()[1].id);
        QCOMPARE(store->accounts()[1].displayName, std::string("key-project"));
        QCOMPARE(world.credentials->items().size(), std::size_t(2));
        QCOMPARE(store->selectedAccountID(), std::optional<Uuid>(store->accounts()[1].id));
    }

    void aFailedImportLeavesNothingBehind() {
        const CredentialStoreError keychainLocked(CredentialStoreError::Case::interactionNotAllowed);
        auto wrongType = ServiceAccountTestKey::shared().keyFile();
        wrongType["type"] = "authorized_user";
        struct Row {
            const char* label;
            // Runs after the store is built and makes the choice inside this world; it yields
            // paths, or an exception when the chooser itself failed.
            std::function<WorkspaceStore::FileChooserOutcome(AccountsWorld&)> chosen;
            // Runs before the store is built, since it may replace a member of the services the
            // store is created from.
            std::function<void(AccountsWorld&, WorkspaceServices&)> prepare;
            std::string sentence;
            // Keychain items expected afterwards. It is 1 just where the deletion that should undo
            // the save fails too.
            std::size_t itemsLeft = 0;
        };
        const auto validKey = [](AccountsWorld& world) {
            return std::vector<std::filesystem::path>{world.keyFile(ServiceAccountTestKey::shared().keyFile())};
        };
        const auto nothing = [](AccountsWorld&, WorkspaceServices&) {};
        // Rows run roughly in the order of the import: choosing, reading the file, checking the
        // key, saving the credential, writing the account list. The last two rows show that the
        // credential is saved before the list: when the list cannot be written the item is deleted
        // again, and when that fails as well one item stays, while the sentence still names the
        // first failure and not the second.
        const std::vector<Row> rows = {
            {"the chooser failed",
             [](AccountsWorld&) { return std::make_exception_ptr(std::runtime_error("The chooser closed.")); }, nothing,
             "The chooser closed."},
            {"no file", [](AccountsWorld&) { return std::vector<std::filesystem::path>{}; }, nothing,
             "No file was selected."},
            {"a missing file",
             [](AccountsWorld& world) {
                 return std::vector<std::filesystem::path>{world.fixture.path("missing.json").toStdString()};
             },
             nothing, "The file “missing.json” couldn’t be opened because there is no such file."},
            {"a folder",
             [](AccountsWorld& world) {
                 std::filesystem::path folder = world.fixture.path("folder.json").toStdString();
                 std::filesystem::create_directory(folder);
                 return std::vector<std::filesystem::path>{folder};
             },
             nothing, "The file “folder.json” couldn’t be opened."},
            {"not JSON",
             [](AccountsWorld& world) {
                 return std::vector<std::filesystem::path>{world.writeFile("notes.txt", "hello")};
             },
             nothing, "The file is not valid service-account JSON."},
            // A valid key padded past 64 KiB: only the size refuses it.
            {"a file over the limit",
             [](AccountsWorld& world) {
                 // One byte past the limit: the padding brings the text to 65,537 bytes, while the
                 // import test above accepts 65,536. The two together pin the limit exactly.
                 const auto text = ServiceAccountTestKey::shared().keyFile().dump(2);
                 return std::vector<std::filesystem::path>{
                     world.writeFile("padded.json", text + std::string(64 * 1024 + 1 - text.size(), ' '))};
             },
             nothing, "The file “padded.json” couldn’t be opened because it is too large to be a service-account key."},
            {"an endless device", [](AccountsWorld&) { return std::vector<std::filesystem::path>{"/dev/zero"}; },
             nothing, "The file “zero” couldn’t be opened because it isn’t a regular file."},
            {"a named pipe without a writer",
             [](AccountsWorld& world) {
                 // An ordinary open of this pipe for reading would block without a writer, and
                 // /dev/zero in the row above never reaches an end. Both have to be refused for
                 // their type and not after an attempt to read them whole.
                 std::filesystem::path pipe = world.fixture.path("pipe.json").toStdString();
                 ::mkfifo(pipe.c_str(), 0600);
                 return std::vector<std::filesystem::path>{pipe};
             },
             nothing, "The file “pipe.json” couldn’t be opened because it isn’t a regular file."},
            {"another credential type",
             [wrongType](AccountsWorld& world) { return std::vector<std::filesystem::path>{world.keyFile(wrongType)}; },
             nothing, "Credential type must be service_account."},
            {"the keychain refuses", validKey,
             [keychainLocked](AccountsWorld& world, WorkspaceServices&) {
                 world.credentials->failSaves(keychainLocked);
             },
             keychainLocked.what()},
            {"the account file cannot be written", validKey,
             [](AccountsWorld&, WorkspaceServices& services) { services.accountRegistry = unwritableRegistry(); },
             kUnwritableSentence},
            {"the account file cannot be written nor the item deleted", validKey,
             [keychainLocked](AccountsWorld& world, WorkspaceServices& services) {
                 services.accountRegistry = unwritableRegistry();
                 world.credentials->failRemovals(keychainLocked);
             },
             kUnwritableSentence, 1},
        };
        for (const auto& row : rows) {
            AccountsWorld world;
            auto services = world.services();
            row.prepare(world, services);
            auto store = WorkspaceStore::disconnected(services);

            app::testing::await(store->importServiceAccount(row.chosen(world)));
            QVERIFY2(store->accountError() == "Service-account import failed: " + row.sentence, row.label);
            QVERIFY2(!store->isConnectingAccount(), row.label);
            QVERIFY2(store->accounts().empty() && StoreTestAccess::accountRecords(*store).empty(), row.label);
            QVERIFY2(world.fixture.accountRegistry()->records().empty(), row.label);
            QVERIFY2(world.credentials->items().size() == row.itemsLeft, row.label);
            QVERIFY2(*world.clientsBuilt == 0 && !store->selectedAccountID(), row.label);
        }

        // A file where the data folder should be: the import is what failed,
        // for the reason the folder gives; no list was being restored.
        AccountsWorld world;
        const std::string folder = world.fixture.path("Tamrel").toStdString();
        // A plain file takes the place of the data folder. The key goes beside it, so the import
        // can still read the key and fails at saving the account.
        world.writeFile("Tamrel", "not a folder");
        auto store = world.store();
        app::testing::await(store->importServiceAccount(
            std::vector<std::filesystem::path>{world.keyFile(ServiceAccountTestKey::shared().keyFile("key-project"))}));
        QCOMPARE(store->accountError(), std::optional<std::string>("Service-account import failed: The data folder " +
                                                                   folder + " is not a folder."));
        QVERIFY(world.credentials->items().empty());
    }

    // --- Choosing and renaming ---------------------------------------------------------------------

    void selectingAnAccountActivatesItEvenWhenSelected() {
        AccountsWorld world;
        const std::vector<AccountRecord> records = {accountRecord("First", {"p1"}), accountRecord("Second", {"p2"})};
        auto store = world.restoredStore(records);
        QCOMPARE(*world.clientsBuilt, 1);

        app::testing::await(store->selectAccount(accountRecord("Stranger", {"p9"}).account));
        QCOMPARE(*world.clientsBuilt, 1);

        app::testing::await(store->selectAccount(records[1].account));
        QCOMPARE(store->selectedAccountID(), std::optional<Uuid>(records[1].id()));
        QCOMPARE(store->projectID(), std::string("p2"));
        app::testing::await(store->selectAccount(records[1].account));
        // One client from the restore, one for the second account and one for choosing it again
        // make 3; the stranger added none. Selecting the current account thus connects afresh.
        QCOMPARE(*world.clientsBuilt, 3);
    }

    void renamingChecksTheNicknameAndSavesIt() {
        AccountsWorld world;
        const std::vector<AccountRecord> records = {accountRecord("Alpha", {"p1"}), accountRecord("Beta", {"p2"})};
        auto store = world.restoredStore(records);
        const auto& alpha = records[0].account;

        struct Row {
            const char* label;
            TamrelAccount account;
            std::string nickname;
            bool saved;
            std::string expected;  // the saved name, or the account error
        };
        // Rows share one store and run in order. "bETA" clashes with Beta because case is ignored,
        // while "ALPHA" passes because an account does not clash with itself. The last row loses
        // the space, tab and newline at its ends but keeps the space inside "Production robot";
        // the first row has nothing left once it is trimmed.
        const std::vector<Row> rows = {
            {"blank", alpha, "  \n\t ", false, "Account nickname cannot be blank."},
            {"another account's name in other case", alpha, "bETA", false,
             "Another account already uses that nickname."},
            {"an unknown account", accountRecord("Gamma", {}).account, "Gamma", false,
             "The account could not be found."},
            {"its own name in other case", alpha, "ALPHA", true, "ALPHA"},
            {"trimmed", alpha, " \tProduction robot\n", true, "Production robot"},
        };
        for (const auto& row : rows) {
            // Marker values set before each row: a refused rename has to replace the error and
            // leave the status, and a saved one has to clear the error and replace the status.
            store->setAccountError("earlier");
            store->setQueryStatus("before");
            const bool saved = app::testing::await(store->renameAccount(row.account, row.nickname));
            QVERIFY2(saved == row.saved, row.label);
            if (!row.saved) {
                QVERIFY2(store->accountError() == row.expected, row.label);
                QVERIFY2(store->queryStatus() == "before", row.label);
                continue;
            }
            QVERIFY2(!store->accountError(), row.label);
            QVERIFY2(store->queryStatus() == "Account nickname updated", row.label);
            QVERIFY2(store->accounts()[0].displayName == row.expected, row.label);
            QVERIFY2(StoreTestAccess::accountRecords(*store)[0].account.displayName == row.expected, row.label);
            QVERIFY2(world.fixture.accountRegistry()->records()[0].account.displayName == row.expected, row.label);
            QVERIFY2(store->accounts()[1] == records[1].account, row.label);
        }

        // A failed write keeps the old name everywhere. The file holds both
        // accounts; the record to save carries text that cannot be encoded.
        AccountsWorld other;
        auto unwritable = other.restoredStore(records);
        auto saved = other.fixture.accountRegistry()->records();
        // A reference into the store's own records, so the next line changes what the store would
        // save. The byte C3 alone begins a two-byte UTF-8 sequence that is never finished, which
        // makes saving the list fail while the file and its folder stay writable.
        auto& held = StoreTestAccess::accountRecords(*unwritable);
        held[0].projects[0].displayName = "\xC3";
        // Copied after the change, since the records are expected to stay exactly as they were
        // when the rename began, bad text included.
        const auto heldBefore = held;
        QVERIFY(!app::testing::await(unwritable->renameAccount(alpha, "Renamed")));
        QCOMPARE(unwritable->accountError(),
                 std::optional<std::string>("Could not rename the account: Tamrel could not save the account list."));
        QCOMPARE(unwritable->accounts(), accountsOf(records));
        QCOMPARE(StoreTestAccess::accountRecords(*unwritable), heldBefore);
        QCOMPARE(other.fixture.accountRegistry()->records(), saved);
    }

    // --- Removing -------------------------------------------------------------------------------------

    void removingAnAccountThatIsNotSelected() {
        AccountsWorld world;
        const std::vector<AccountRecord> records = {accountRecord("First", {"p1"}), accountRecord("Second", {"p2"})};
        auto store = world.restoredStore(records);
        store->setAccountError("earlier");
        const auto status = store->queryStatus();

        app::testing::await(store->removeAccount(records[1].account));
        QVERIFY(!store->accountError());
        QCOMPARE(store->accounts(), std::vector<TamrelAccount>{records[0].account});
        QCOMPARE(StoreTestAccess::accountRecords(*store), std::vector<AccountRecord>{records[0]});
        QCOMPARE(world.fixture.accountRegistry()->records(), std::vector<AccountRecord>{records[0]});
        QCOMPARE(world.credentials->items().count(records[1].credentialReference()), std::size_t(0));
        QCOMPARE(world.credentials->items().count(records[0].credentialReference()), std::size_t(1));
        QCOMPARE(store->selectedAccountID(), std::optional<Uuid>(records[0].id()));
        QCOMPARE(store->queryStatus(), status);
        // Still the one client of the restore: the open connection is left alone.
        QCOMPARE(*world.clientsBuilt, 1);
    }

    void removingTheSelectedAccountOpensTheFirstRemaining() {
        AccountsWorld world;
        const std::vector<AccountRecord> records = {accountRecord("First", {"p1"}), accountRecord("Second", {"p2"}),
                                                    accountRecord("Third", {"p3"})};
        // Makes the second account the selected one, so that it has a neighbour on either side.
        // Going to First and not to Third shows that the first in the list is chosen, not the next
        // one after the removed account.
        world.fixture.defaults()->setValue(kLastSelectedKey, QString::fromStdString(records[1].id().string()));
        auto store = world.restoredStore(records);
        QCOMPARE(store->selectedAccountID(), std::optional<Uuid>(records[1].id()));

        app::testing::await(store->removeAccount(records[1].account));
        QCOMPARE(store->accounts(), (std::vector<TamrelAccount>{records[0].account, records[2].account}));
        QCOMPARE(store->selectedAccountID(), std::optional<Uuid>(records[0].id()));
        QCOMPARE(store->projectID(), std::string("p1"));
        QCOMPARE(store->connectionStatus(), std::string("Connected"));
        // The remembered id has to move as well, or the next start would look for an account that
        // is gone.
        QCOMPARE(world.fixture.defaults()->value(kLastSelectedKey).toString().toStdString(), records[0].id().string());
    }

    void removingTheLastAccountEmptiesTheWorkspace() {
        AccountsWorld world;
        const auto record = accountRecord("Only", {"p1"});
        auto store = world.restoredStore({record});
        // Gives the workspace something to lose. The line below checks that a document is selected
        // to begin with, or the later check that none is would prove nothing.
        store->setStagedChanges({stagedDelete("projects/p1/databases/(default)/documents/items-p1/doc")});
        QVERIFY(store->selectedDocumentID());

        app::testing::await(store->removeAccount(record.account));
        QVERIFY(store->accounts().empty() && StoreTestAccess::accountRecords(*store).empty());
        QVERIFY(world.credentials->items().empty());
        QVERIFY(!world.fixture.defaults()->contains(kLastSelectedKey));
        QCOMPARE(store->workspaceMode(), WorkspaceMode::disconnected);
        QVERIFY(!store->selectedAccountID());
        QCOMPARE(store->projectID(), std::string());
        // An empty workspace does not blank every field: the database goes back to "(default)" and
        // the draft to an empty JSON object.
        QCOMPARE(store->databaseID(), std::string("(default)"));
        QVERIFY(store->collections().empty() && !store->selectedCollection() && store->documents().empty());
        QVERIFY(store->stagedChanges().empty() && !store->selectedDocumentID());
        QVERIFY(store->availableProjects().empty() && store->availableDatabases().empty());
        QCOMPARE(store->jsonDraft(), std::string("{}"));
        QCOMPARE(store->connectionStatus(), std::string("Not connected"));
        QCOMPARE(store->queryStatus(), std::string("Connect an account or explore the demo"));
    }

    void removingTheSelectedAccountSilencesItsActivation() {
        AccountsWorld world;
        const auto record = accountRecord("Only", {"p1"});
        world.fixture.accountRegistry()->upsert(record);
        auto gate = std::make_shared<Gate>();
        // Holds the restore at the listing of databases, so the account is removed while its
        // activation is still under way.
        world.client->listDatabasesScript = [gate](const std::string&) {
            gate->wait({});
            return std::vector<std::string>{"(default)"};
        };
        auto store = world.store();
        auto restoring = store->restoreAccounts();
        QTRY_VERIFY(gate->hasWaiter());

        // Awaited while the gate is still closed, so a removal that waited for the activation
        // would hang here.
        app::testing::await(store->removeAccount(record.account));
        gate->open();
        // The held activation now runs to its end with no account to belong to. Its late answer
        // must not bring back the connection, a status or the collections.
        app::testing::await(std::move(restoring));
        QCOMPARE(store->workspaceMode(), WorkspaceMode::disconnected);
        QCOMPARE(store->connectionStatus(), std::string("Not connected"));
        QVERIFY(store->collections().empty() && !store->selectedAccountID());
    }

    void aFailedRemovalKeepsTheListedAccount() {
        // The account file cannot be read: nothing changes.
        AccountsWorld world;
        const std::vector<AccountRecord> records = {accountRecord("First", {"p1"}), accountRecord("Second", {"p2"})};
        auto store = world.restoredStore(records);
        // Damaged after the restore, so the store still has both accounts in memory and it is the
        // removal that meets the broken file.
        world.writeFile("Tamrel/accounts.json", "{ not json");
        app::testing::await(store->removeAccount(records[1].account));
        QCOMPARE(store->accountError(),
                 std::optional<std::string>(
                     "Could not remove the account: " +
                     world.fixture.path("Tamrel/accounts.json").toStdString() +
                     " is not valid JSON: line 1, column 4: Syntax error while parsing object key - invalid literal; "
                     "expected string literal."));
        QCOMPARE(store->accounts(), accountsOf(records));
        // Both credentials are still there, so the account file has to be dealt with before the
        // keychain: the other order would leave a listed account without its secret.
        QCOMPARE(world.credentials->items().size(), std::size_t(2));
    }

    void removalDeletesTheCredentialOfAnAccountTheFileNoLongerHolds() {
        // The keychain refuses the first time: the file no longer lists the
        // account, the lists still do, and so does the keychain.
        AccountsWorld world;
        const CredentialStoreError keychainLocked(CredentialStoreError::Case::interactionNotAllowed);
        const std::vector<AccountRecord> records = {accountRecord("First", {"p1"}), accountRecord("Second", {"p2"})};
        auto store = world.restoredStore(records);
        world.credentials->failRemovals(keychainLocked);
        // The removal goes through the file, the keychain and then the lists. It stops at the
        // keychain here, so the account is still shown and can be removed again.
        app::testing::await(store->removeAccount(records[1].account));
        QCOMPARE(store->accountError(),
                 std::optional<std::string>("Could not remove the account: " + std::string(keychainLocked.what())));
        QCOMPARE(world.fixture.accountRegistry()->records(), std::vector<AccountRecord>{records[0]});
        QCOMPARE(store->accounts(), accountsOf(records));
        QCOMPARE(world.credentials->items().count(records[1].credentialReference()), std::size_t(1));

        // Trying again deletes the item left behind and drops the account.
        world.credentials->failRemovals(std::nullopt);
        // The file has no such record any more, and the removal must not take that for a failure;
        // otherwise the item could not be deleted by trying again.
        app::testing::await(store->removeAccount(records[1].account));
        QVERIFY(!store->accountError());
        QCOMPARE(world.credentials->items().count(records[1].credentialReference()), std::size_t(0));
        QCOMPARE(store->accounts(), std::vector<TamrelAccount>{records[0].account});
        QCOMPARE(StoreTestAccess::accountRecords(*store), std::vector<AccountRecord>{records[0]});

        // A record taken out of the file elsewhere: its item goes all the
        // same, and as the selected account it hands over like any removal.
        QVERIFY(world.fixture.accountRegistry()->remove(records[0].id()));
        app::testing::await(store->removeAccount(records[0].account));
        QVERIFY(!store->accountError());
        QVERIFY(world.credentials->items().empty());
        QVERIFY(store->accounts().empty() && StoreTestAccess::accountRecords(*store).empty());
        QCOMPARE(store->workspaceMode(), WorkspaceMode::disconnected);
        QCOMPARE(store->connectionStatus(), std::string("Not connected"));
    }

    void anAccountBeingRemovedIsNotWrittenBackByAnUpdate() {
        // The account file no longer holds Beta while its keychain item is
        // being deleted; an update of its record arrives in that moment.
        struct Row {
            const char* label;
            // Runs the update; answers whether it reported success.
            std::function<bool(WorkspaceStore&, const TamrelAccount&)> update;
            bool succeeds;
            std::optional<std::string> accountError;  // right after the update
        };
        // The two updates are answered differently. The rename is refused as if the account were
        // unknown, although the lists still show it. The project switch goes ahead in the open
        // workspace and reports no error, but the record it concerns must not return to the file.
        const std::vector<Row> rows = {
            {"a rename",
             [](WorkspaceStore& store, const TamrelAccount& account) {
                 return app::testing::await(store.renameAccount(account, "Bee"));
             },
             false, "The account could not be found."},
            {"a project switch",
             [](WorkspaceStore& store, const TamrelAccount&) {
                 app::testing::await(store.selectProject("p3"));
                 return store.projectID() == "p3";
             },
             true, std::nullopt},
        };
        for (const auto& row : rows) {
            AccountsWorld world;
            const std::vector<AccountRecord> records = {accountRecord("Alpha", {"p1"}),
                                                        accountRecord("Beta", {"p2", "p3"})};
            // Beta has to be the selected account for the project switch to concern it, and it
            // needs p3 as a second project to switch to.
            world.fixture.defaults()->setValue(kLastSelectedKey, QString::fromStdString(records[1].id().string()));
            auto store = world.restoredStore(records);
            QVERIFY2(store->selectedAccountID() == records[1].id(), row.label);
            auto gate = std::make_shared<Gate>();
            // Stops the removal at the keychain, after the record has left the file and before the
            // lists change: the gap the update falls into.
            world.credentials->holdRemovals(gate);

            auto removing = store->removeAccount(records[1].account);
            QTRY_VERIFY2(gate->hasWaiter(), row.label);
            // Runs to its end while the removal is still waiting, so the update completes inside
            // the gap and not after it.
            const bool succeeded = row.update(*store, records[1].account);
            QVERIFY2(succeeded == row.succeeds, row.label);
            QVERIFY2(store->accountError() == row.accountError, row.label);
            QVERIFY2(store->queryStatus() != "Account nickname updated", row.label);
            gate->open();
            app::testing::await(std::move(removing));

            // Gone from the file, the lists and the keychain alike, so the
            // next launch does not list it without a credential.
            QVERIFY2(world.fixture.accountRegistry()->records() == std::vector<AccountRecord>{records[0]}, row.label);
            QVERIFY2(store->accounts() == std::vector<TamrelAccount>{records[0].account}, row.label);
            QVERIFY2(StoreTestAccess::accountRecords(*store) == std::vector<AccountRecord>{records[0]}, row.label);
            QVERIFY2(world.credentials->items().count(records[1].credentialReference()) == 0, row.label);
            QVERIFY2(store->selectedAccountID() == records[0].id(), row.label);
        }
    }

    // --- Back from the demo --------------------------------------------------------------------------

    void returningFromTheDemo() {
        AccountsWorld world;
        const std::vector<AccountRecord> records = {accountRecord("First", {"p1"}), accountRecord("Second", {"p2"})};
        world.fixture.defaults()->setValue(kLastSelectedKey, QString::fromStdString(records[1].id().string()));
        auto store = world.restoredStore(records);

        // Outside the demo nothing happens.
        const auto status = store->queryStatus();
        app::testing::await(store->returnToFirebase());
        QCOMPARE(store->queryStatus(), status);
        QCOMPARE(*world.clientsBuilt, 1);

        // Staged demo changes hold the demo.
        store->startDemo();
        // The demo remembers which account was open, Second here; the return below goes by this
        // and not by the first in the list.
        QCOMPARE(StoreTestAccess::accountBeforeDemoID(*store), std::optional<Uuid>(records[1].id()));
        // One staged change is enough to block the return. The review is opened instead and the
        // mode stays demo, so the change is not dropped unasked.
        store->setStagedChanges({stagedDelete("users/orla")});
        app::testing::await(store->returnToFirebase());
        QCOMPARE(store->queryStatus(),
                 std::string("Review or discard pending demo changes before returning to Firebase"));
        QVERIFY(store->isChangeReviewPresented());
        QCOMPARE(store->workspaceMode(), WorkspaceMode::demo);

        // Back to the account used before the demo, which is then forgotten.
        store->setStagedChanges({});
        app::testing::await(store->returnToFirebase());
        QCOMPARE(store->workspaceMode(), WorkspaceMode::connected);
        QCOMPARE(store->selectedAccountID(), std::optional<Uuid>(records[1].id()));
        QVERIFY(!StoreTestAccess::accountBeforeDemoID(*store));

        // That account removed during the demo: the first saved one instead.
        store->startDemo();
        // Second is the remembered account at this point. With it gone, the return has to fall
        // back to First instead of failing.
        app::testing::await(store->removeAccount(records[1].account));
        app::testing::await(store->returnToFirebase());
        QCOMPARE(store->selectedAccountID(), std::optional<Uuid>(records[0].id()));

        // No account left: the demo ends in the disconnected workspace.
        store->startDemo();
        app::testing::await(store->removeAccount(records[0].account));
        // Removing the last account leaves the demo running, unlike outside it, where the
        // workspace disconnects at once. Here that happens on the return.
        QCOMPARE(store->workspaceMode(), WorkspaceMode::demo);
        app::testing::await(store->returnToFirebase());
        QCOMPARE(store->workspaceMode(), WorkspaceMode::disconnected);
        QCOMPARE(store->connectionStatus(), std::string("Not connected"));
        QCOMPARE(store->queryStatus(), std::string("Connect an account or explore the demo"));
    }
};

// Runs the tests with an event loop but without a GUI; QTRY_VERIFY processes events while it
// waits. The .moc file is included after the class, because a class with Q_OBJECT that is defined
// in a source file needs its generated code in that same file.
QTEST_GUILESS_MAIN(AccountStoreTests)
#include "AccountStoreTests.moc"
