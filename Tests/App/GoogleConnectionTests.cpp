/*
 * Runs the store's Google sign-in from start to finish against a scripted world of browser, token
 * endpoint, account file, keychain and crash reports, then compares what each of these holds
 * afterwards. A test arranges the world, builds a store from its services, awaits
 * connectGoogleAccount and reads the result back. The account list lives in three places that have
 * to agree: the store's records, the store's accounts and the saved file. Table-driven tests build
 * a new world for each row, so no row sees another's tokens or accounts. The world has to be
 * arranged before the connection starts.
 */
#include "FileStoreTestSupport.h"
#include "GoogleSignInSupport.h"
#include "RecordingCrashReporting.h"
#include "ServiceAccountTestKey.h"
#include "StoreFixture.h"

#include <QtTest>

using namespace tamrel;
using namespace tamrel::app;
using namespace tamrel::app::testing;

namespace {

using namespace std::chrono_literals;

// Compared as a whole sentence, so any change of wording in the store has to be made here too.
constexpr const char* kNotConfigured =
    "Google sign-in isn't configured in this build yet. You can still import a service account.";
// Expected when the account to reconnect is gone, already has a Google user ID or is not a Google
// account.
constexpr const char* kNoLongerNeedsReconnection = "That saved Google account no longer needs reconnection.";
// Expected when the account to reconnect is a legacy one but the signed-in identity already
// belongs to another saved record.
constexpr const char* kAlreadyConnected =
    "That Google identity is already connected. Choose the matching saved account or remove the obsolete legacy "
    "row.";

// The full event list of a sign-in that reached its tokens, in order. It is compared for equality,
// so an extra event, such as a recorded error, fails the test as well. Refused reconnections give
// the same list, because the refusal comes after the token exchange.
const std::vector<std::string> kSuccessBreadcrumbs = {
    "log:Google OAuth flow started",
    "set:oauth_client_configured=true",
    "log:Google OAuth callback received",
    "log:Google OAuth token exchange succeeded",
};

// The projects the store is expected to keep from the world's default listing, in the order it
// keeps them. The first entry is the one a new account opens.
const std::vector<GoogleCloudProject> kListedProjects = {
    {"alpha-shop", "111", "Alpha Shop", "ACTIVE"},
    {"zeta-lab", "222", "Zeta Lab", "ACTIVE"},
};

// The picture address depends on the subject alone, so an expected account can be written down
// without asking the world for its profile.
std::string picture(const std::string& subject) { return "https://lh3.googleusercontent.com/a/" + subject; }

// A saved Google account; `subject` none for one saved before accounts
// carried Google's user ID.
AccountRecord googleRecord(const std::string& name, const std::optional<std::string>& email,
                           const std::optional<std::string>& subject) {
    // The record starts from the shared helper's defaults; the e-mail and the user ID are then
    // set, since these two decide which record a sign-in matches.
    AccountRecord record = accountRecord(name, {"zeta-lab"}, AccountKind::google);
    record.account.email = email;
    record.account.providerUserID = subject;
    return record;
}

// The records saved in the world's account file and held by the store, with
// their keychain items.
void saveAccounts(GoogleWorld& world, WorkspaceStore& store, const std::vector<AccountRecord>& records) {
    // Puts the records into the account file, the keychain and the store's two lists, as if
    // earlier runs had saved them. Leaving one out would make a later comparison of file and
    // memory fail before the sign-in had any part in it.
    std::vector<TamrelAccount> accounts;
    for (const auto& record : records) {
        world.fixture.accountRegistry()->upsert(record);
        // The token text "old-token" is a marker: tests look for it to tell an untouched keychain
        // item from one that a sign-in has replaced.
        world.credentials->save(OAuthCredential{"old-token", "old-refresh", world.fixture.now(), {}}.keychainData(),
                                record.credentialReference());
        accounts.push_back(record.account);
    }
    // The records and the accounts are set separately, because the store holds them as two lists
    // that expectListsInStep compares.
    StoreTestAccess::accountRecords(store) = records;
    store.setAccounts(accounts);
}

// Finds the keychain item through the record's own reference, so this also checks that the record
// and the item still belong together.
OAuthCredential savedCredential(const GoogleWorld& world, const AccountRecord& record) {
    return OAuthCredential::fromKeychainData(world.credentials->load(record.credentialReference()));
}

// The store's accounts are the account members of its records, in order.
void expectListsInStep(WorkspaceStore& store) {
    // Rebuilds the account list from the records and compares it whole, so a missing entry, an
    // extra one or another order is reported.
    std::vector<TamrelAccount> fromRecords;
    for (const auto& record : StoreTestAccess::accountRecords(store)) fromRecords.push_back(record.account);
    QCOMPARE(store.accounts(), fromRecords);
}

// Whether the crash reports hold a recorded connection failure.
bool recordsAFailure(const std::vector<std::string>& events) {
    // Both events are required: the context alone would not show that an error was sent, and the
    // error alone would not show where it arose.
    return std::find(events.begin(), events.end(), "set:error_context=google_oauth_connect") != events.end() &&
           std::find(events.begin(), events.end(), "error:com.hollowbrick.tamrel/1/Tamrel operation failed") !=
               events.end();
}

}  // namespace

// Each slot is one test. They share no members: worlds, stores and crash recorders are locals, so
// a slot can be run on its own or moved without affecting the others.
class GoogleConnectionTests : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this once before the first test, so the shared worker pool is tied to the main
    // thread before any store is made.
    void initTestCase() { WorkerPool::shared().attachToMainThread(); }

    void connectingAddsTheSignedInAccount() {
        // Declared before the store, so that it is in place when the first breadcrumb is left and
        // outlives the store.
        RecordedCrashReporting crashReports;
        GoogleWorld world;
        // The blanks and the line break around the name are deliberate: the account below is
        // expected to be called "Ada Lovelace" without them.
        world.google.setProfile(GoogleWorld::profile("subject-ada", "  Ada Lovelace \n", "ada@example.com", true));
        auto store = world.makeStore();
        // The busy flag falls only once the account is open.
        std::vector<std::string> statusWhenIdle;
        // Notes "busy" when the flag rises and the connection status when it falls. The expected
        // pair "busy", "Connected" therefore proves both the order and that the flag changed just
        // twice.
        QObject::connect(store.get(), &WorkspaceStore::isConnectingAccountChanged, store.get(), [&] {
            statusWhenIdle.push_back(store->isConnectingAccount() ? "busy" : store->connectionStatus());
        });
        // An old error is planted so that the check after the connection shows it being cleared,
        // not merely never set.
        store->setAccountError("an earlier failure");

        // Returns once the connection task has ended, so the checks below look at a settled store.
        app::testing::await(store->connectGoogleAccount());
        QCOMPARE(statusWhenIdle, (std::vector<std::string>{"busy", "Connected"}));
        QVERIFY(!store->accountError());
        QCOMPARE(store->accounts().size(), std::size_t(1));
        const TamrelAccount& account = store->accounts().front();
        // The ID is taken from the account itself because it is not known beforehand; the other
        // fields are compared with fixed values.
        QCOMPARE(account, (TamrelAccount{account.id, "Ada Lovelace", "ada@example.com", AccountKind::google,
                                         picture("subject-ada"), "subject-ada"}));

        // Saved with the user's active projects, the first of them opened.
        const auto saved = savedRecords(world);
        QCOMPARE(saved.size(), std::size_t(1));
        // The file and the store's record have to be equal in every field, so a value kept in
        // memory but not written would show here.
        QCOMPARE(saved.front(), StoreTestAccess::accountRecords(*store).front());
        QCOMPARE(saved.front().account, account);
        QCOMPARE(saved.front().projects, kListedProjects);
        // A new account has no project opened before, so the first of the listed ones is expected.
        QCOMPARE(saved.front().lastOpenedProjectID, std::optional<std::string>("alpha-shop"));
        // Exact equality works because the time comes from the fixture's clock and not from the
        // system's.
        QCOMPARE(saved.front().createdAt, world.fixture.now());
        QVERIFY(saved.front().favoriteProjectIDs.empty() && saved.front().environmentOverrides.empty());

        // The tokens of the code exchange are in the keychain.
        const auto exchanges = world.google.exchanges();
        // One exchange means that the one-time code was sent once, without a repeat.
        QCOMPARE(exchanges.size(), std::size_t(1));
        QVERIFY(exchanges.front().granted);
        // The token request has to carry the same redirect address as the authorization request,
        // as OAuth requires.
        QCOMPARE(exchanges.front().fields.at("redirect_uri"), std::string("com.example.tamrel-test:/oauth2redirect"));
        const auto credential = savedCredential(world, saved.front());
        QCOMPARE(credential.accessToken, world.google.lastAccessToken());
        QCOMPARE(credential.refreshToken, std::optional<std::string>("1//refresh-1"));
        // The expiry is a point in time counted from the fixture's clock: now plus 3599 seconds,
        // not the bare lifetime.
        QCOMPARE(credential.expiresAt, world.fixture.now() + std::chrono::seconds(3599));
        // A second item would be one that the single saved account does not name.
        QCOMPARE(world.credentials->items().size(), std::size_t(1));

        // Activated on the first project, over Firestore with those tokens.
        QCOMPARE(store->selectedAccountID(), std::optional<Uuid>(account.id));
        QCOMPARE(store->availableProjects(), kListedProjects);
        QCOMPARE(store->projectID(), std::string("alpha-shop"));
        QCOMPARE(store->collections(), std::vector<std::string>{"orders"});
        QCOMPARE(store->queryStatus(), std::string("Loaded 1 documents"));
        // Without this check the loop below would pass when no request had been made at all.
        QVERIFY(!world.firestore.requests().empty());
        for (const auto& request : world.firestore.requests()) {
            // The requests carry the access token of this sign-in, which ties the opened project
            // to the new credential.
            QCOMPARE(request.authorization, "Bearer " + world.google.lastAccessToken());
        }
        QCOMPARE(crashReports.events(), kSuccessBreadcrumbs);
        QCOMPARE(world.fixture.browserOpener()->openedURLs().size(), std::size_t(1));
    }

    // Connects one identity twice and checks what the second sign-in replaces (name, e-mail,
    // picture, projects, tokens) and what it keeps (ID, favourites, environments, last opened
    // project, creation time).
    void reconnectingUpdatesTheMatchingRecord() {
        GoogleWorld world;
        auto store = world.makeStore();
        app::testing::await(store->connectGoogleAccount());
        // The user's own name is set so that the second sign-in can be seen to replace it: "Work"
        // becomes "Ada King".
        QVERIFY(app::testing::await(store->renameAccount(store->accounts().front(), "Work")));
        // What the user made of the account meanwhile.
        AccountRecord before = StoreTestAccess::accountRecords(*store).front();
        // Each of these fields gets a value that differs from a new account's, so a record built
        // anew instead of updated would be noticed.
        before.favoriteProjectIDs = {"zeta-lab"};
        before.environmentOverrides = {{"zeta-lab", EnvironmentKind::staging()}};
        before.lastOpenedProjectID = "zeta-lab";
        // The edited record goes into the file and into the store. If one side kept the old
        // record, the comparison at the end would depend on which side the update starts from.
        world.fixture.accountRegistry()->upsert(before);
        StoreTestAccess::accountRecords(*store).front() = before;

        auto projects = GoogleWorld::projects();
        // Added at the end of the listing although its ID sorts between the other two; the
        // expected list below has it in the middle.
        projects.push_back(
            {{"projectId", "beta-app"}, {"projectNumber", "444"}, {"name", "Beta App"}, {"lifecycleState", "ACTIVE"}});
        world.google.setProjects(projects);
        // The subject stays the same while name and e-mail change, so the match can rest on the
        // user ID alone.
        world.google.setProfile(GoogleWorld::profile("subject-ada", "Ada King", "ada@work.example", true));
        app::testing::await(store->connectGoogleAccount());

        QVERIFY2(!store->accountError(), store->accountError().value_or("").c_str());
        // Starting from the earlier record means that every field not set below is expected to be
        // unchanged.
        AccountRecord expected = before;
        expected.account = TamrelAccount{
            before.id(), "Ada King", "ada@work.example", AccountKind::google, picture("subject-ada"), "subject-ada"};
        // The order is alpha-shop, beta-app, zeta-lab: sorted, and not the order in which the
        // projects were listed.
        expected.projects = {kListedProjects[0], {"beta-app", "444", "Beta App", "ACTIVE"}, kListedProjects[1]};
        // One record in the file, one in the store: the second sign-in updated the record and
        // added none.
        QCOMPARE(savedRecords(world), std::vector<AccountRecord>{expected});
        QCOMPARE(StoreTestAccess::accountRecords(*store), std::vector<AccountRecord>{expected});
        QCOMPARE(store->accounts(), std::vector<TamrelAccount>{expected.account});
        QCOMPARE(savedCredential(world, expected).accessToken, world.google.lastAccessToken());
        QCOMPARE(world.google.exchanges().size(), std::size_t(2));
        // The project opened last wins over the first of the list, which is alpha-shop.
        QCOMPARE(store->projectID(), std::string("zeta-lab"));
    }

    // Checks the choice between updating a record, adding one and refusing, with the identity, the
    // saved records and the account to reconnect varied from row to row.
    void theIdentityDecidesWhichAccountIsUpdated() {
        // Saved: a legacy account (no Google user ID), the account of
        // subject-ada, and one of someone else, in this order or another.
        const auto legacy = googleRecord("Legacy", "ADA@example.com", std::nullopt);
        const auto ada = googleRecord("Ada", "ada@example.com", "subject-ada");
        const auto bob = googleRecord("Bob", "bob@example.com", "subject-bob");
        const auto robot = accountRecord("Robot", {"p"});
        // Two identities with the same e-mail: one verified, which may claim a legacy record, and
        // one unverified, which may not do so by itself.
        const auto verifiedAda = GoogleWorld::profile("subject-ada", "Ada", "ada@example.com", true);
        const auto unverifiedNewcomer = GoogleWorld::profile("subject-new", "Newcomer", "ada@example.com", false);
        // What a row expects follows from its last two fields: a refusal sentence means nothing
        // changes, an index means that record is updated, and neither means a record is added.
        struct Row {
            const char* label;
            std::vector<AccountRecord> saved;
            nlohmann::json profile;
            std::optional<Uuid> replacing;
            std::optional<std::string> refusal;
            // The index of the updated record; none when one is added.
            std::optional<std::size_t> updated;
        };
        // In the first row the match stands at index 1, behind another user's record, so updating
        // the first record would fail. In the third row the unverified e-mail equals the legacy
        // one, yet two records are expected afterwards. With the legacy account named for
        // reconnection, the same identity updates it, because the user chose it.
        const std::vector<Row> rows = {
            {"the same user again", {bob, ada}, verifiedAda, std::nullopt, std::nullopt, 1},
            {"a legacy account with that verified e-mail", {legacy, bob}, verifiedAda, std::nullopt, std::nullopt, 0},
            {"an unverified e-mail matches nothing",
             {legacy},
             unverifiedNewcomer,
             std::nullopt,
             std::nullopt,
             std::nullopt},
            {"reconnecting the legacy account it matches", {legacy, bob}, verifiedAda, legacy.id(), std::nullopt, 0},
            {"reconnecting a legacy account nothing matches",
             {legacy, bob},
             unverifiedNewcomer,
             legacy.id(),
             std::nullopt,
             0},
            {"reconnecting an account that has its user ID",
             {ada, bob},
             verifiedAda,
             ada.id(),
             kNoLongerNeedsReconnection,
             std::nullopt},
            {"reconnecting an account that is gone",
             {bob},
             verifiedAda,
             Uuid::random(),
             kNoLongerNeedsReconnection,
             std::nullopt},
            {"reconnecting a service account",
             {robot},
             verifiedAda,
             robot.id(),
             kNoLongerNeedsReconnection,
             std::nullopt},
            {"reconnecting one while the identity is another's",
             {ada, legacy},
             verifiedAda,
             legacy.id(),
             kAlreadyConnected,
             std::nullopt},
        };
        for (const auto& row : rows) {
            // Recorder, world and store are new for each row, so the event list and the keychain
            // count start empty.
            RecordedCrashReporting crashReports;
            GoogleWorld world;
            world.google.setProfile(row.profile);
            auto store = world.makeStore();
            saveAccounts(world, *store, row.saved);

            app::testing::await(store->connectGoogleAccount(row.replacing));
            // Both sides are optional, so this one comparison covers success (both empty) and the
            // exact wording of a refusal.
            QVERIFY2(store->accountError() == row.refusal, row.label);
            QVERIFY2(!store->isConnectingAccount(), row.label);
            expectListsInStep(*store);
            const auto records = StoreTestAccess::accountRecords(*store);
            if (row.refusal) {
                // Nothing saved, nothing recorded as a failure.
                QVERIFY2(records == row.saved && savedRecords(world) == row.saved, row.label);
                // The new tokens were already issued when the refusal came. An unchanged item
                // count shows that they were not stored under a new reference.
                QVERIFY2(world.credentials->items().size() == row.saved.size(), row.label);
                // The first saved account's item still holds its old token, so it was not
                // overwritten either.
                QVERIFY2(savedCredential(world, row.saved.front()).accessToken == "old-token", row.label);
                // A refusal is an answer to the user and not an error report: the list ends with
                // the token exchange.
                QVERIFY2(crashReports.events() == kSuccessBreadcrumbs, row.label);
                // These stores had no account selected, and a refused sign-in does not open one.
                QVERIFY2(!store->selectedAccountID(), row.label);
                continue;
            }
            QVERIFY2(savedRecords(world) == records, row.label);
            // The expectations are read from the profile the world returned, so a new row needs no
            // further fields for them.
            const std::string subject = row.profile["sub"];
            const bool verified = row.profile["email_verified"];
            if (row.updated) {
                // Updated in place: same position and ID, now tied to the
                // identity; the tokens replace the old ones.
                QVERIFY2(records.size() == row.saved.size(), row.label);
                // The index refers to the list as saved, which works because an update keeps each
                // record's position.
                const auto& record = records[*row.updated];
                QVERIFY2(record.id() == row.saved[*row.updated].id(), row.label);
                QVERIFY2(record.account.providerUserID == subject, row.label);
                QVERIFY2(record.account.email ==
                             (verified ? row.profile["email"].get<std::string>() : std::optional<std::string>()),
                         row.label);
                QVERIFY2(record.createdAt == row.saved[*row.updated].createdAt, row.label);
                // The ID is unchanged, so the new tokens land in the item the record already
                // referred to.
                QVERIFY2(savedCredential(world, record).accessToken == world.google.lastAccessToken(), row.label);
                QVERIFY2(store->selectedAccountID() == record.id(), row.label);
            } else {
                // A new record goes to the end. The size is checked first because the comparison
                // below reads as many records as were saved.
                QVERIFY2(records.size() == row.saved.size() + 1, row.label);
                QVERIFY2(std::equal(row.saved.begin(), row.saved.end(), records.begin()), row.label);
                QVERIFY2(records.back().account.providerUserID == subject, row.label);
                QVERIFY2(store->selectedAccountID() == records.back().id(), row.label);
            }
        }
    }

    // Checks the order in which a display name is chosen: the trimmed profile name, then the
    // e-mail, then a fixed text.
    void theAccountIsNamedAfterTheProfile() {
        struct Row {
            const char* label;
            nlohmann::json profile;
            std::string displayName;
            std::optional<std::string> email;
        };
        // The second row separates two uses of one address: unverified, it may still serve as a
        // name to show, but it is not stored as the account's e-mail.
        const std::vector<Row> rows = {
            {"a name with blanks around it", GoogleWorld::profile("s1", "\t Grace Hopper  ", "grace@example.com", true),
             "Grace Hopper", "grace@example.com"},
            {"a blank name and an unverified e-mail", GoogleWorld::profile("s2", "   ", "grace@example.com", false),
             "grace@example.com", std::nullopt},
            {"neither name nor e-mail", GoogleWorld::profile("s3", std::nullopt, std::nullopt, false), "Google Account",
             std::nullopt},
        };
        for (const auto& row : rows) {
            GoogleWorld world;
            world.google.setProfile(row.profile);
            auto store = world.makeStore();
            app::testing::await(store->connectGoogleAccount());
            QVERIFY2(store->accounts().size() == 1, row.label);
            const auto& account = store->accounts().front();
            QVERIFY2(account.displayName == row.displayName, row.label);
            QVERIFY2(account.email == row.email, row.label);
            QVERIFY2(account.kind == AccountKind::google, row.label);
            QVERIFY2(account.providerUserID == row.profile["sub"].get<std::string>(), row.label);
        }
    }

    void anUnconfiguredBuildOpensNoBrowser() {
        // In each build either the client ID or the redirect scheme is unusable. A URI scheme has
        // to begin with a letter, which is why "1tamrel" is among them.
        const std::vector<AppConfiguration> builds = {
            {"", GoogleWorld::scheme, "unknown", "unknown"},
            {GoogleWorld::clientID, "", "unknown", "unknown"},
            {"REPLACE_WITH_CLIENT_ID", GoogleWorld::scheme, "unknown", "unknown"},
            {GoogleWorld::clientID, "1tamrel", "unknown", "unknown"},
        };
        for (const auto& build : builds) {
            RecordedCrashReporting crashReports;
            GoogleWorld world;
            auto services = world.services();
            // The configuration is handed over as a function, so the build is captured by copy.
            services.configuration = [build] { return build; };
            // Built straight from the changed services, since the world's own store would use the
            // usual configuration.
            auto store = WorkspaceStore::disconnected(services);
            std::vector<bool> busy;
            QObject::connect(store.get(), &WorkspaceStore::isConnectingAccountChanged, store.get(),
                             [&] { busy.push_back(store->isConnectingAccount()); });

            app::testing::await(store->connectGoogleAccount());
            QCOMPARE(store->accountError(), std::optional<std::string>(kNotConfigured));
            // The flag rises and falls even though nothing was started, so a window bound to it
            // does not stay busy.
            QCOMPARE(busy, (std::vector<bool>{true, false}));
            QVERIFY(world.fixture.browserOpener()->openedURLs().empty());
            QVERIFY(world.google.requestPaths().empty());
            // Not even the "flow started" event is left: the configuration is checked before the
            // first breadcrumb.
            QVERIFY(crashReports.events().empty());
            QVERIFY(store->accounts().empty());
        }
    }

    // Where the browser's answer cannot come back (no private runtime
    // folder, another user's listener on the socket), the store says so at
    // start and opens no browser; a service-account key still works.
    void aClosedSignInChannelOpensNoBrowserAndSaysWhy() {
        // One recorder covers the whole test; it has to be empty after both attempts to connect.
        RecordedCrashReporting crashReports;
        GoogleWorld world;
        auto services = world.services();
        // The reason is passed through word for word, and the test looks for it in the start
        // status and again in the account error.
        const std::string reason =
            "Tamrel has no private runtime folder: $XDG_RUNTIME_DIR is unset, and Qt's fallback /tmp/runtime-ann "
            "belongs to another user.";
        services.signInChannel = SignInChannel::closed(reason);
        // Something the start had to report. It is set to show where it stands relative to the
        // channel's own message.
        services.startNotices = {"The lock file /tmp/l was held by process 7, and no Tamrel listened on /tmp/s; "
                                 "Tamrel moved it aside to /tmp/l.held and took a new lock."};
        auto store = WorkspaceStore::disconnected(services);
        QVERIFY(!store->signInChannel().isOpen());

        // The window says so before any browser opens, after what the start
        // set aside.
        app::testing::await(store->restoreAccounts());
        // The order is the start's notice, then the closed channel with its reason, then what
        // still works.
        QCOMPARE(store->queryStatus(),
                 services.startNotices.front() +
                     " Google sign-in cannot finish in this run: the browser's answer has no way back to Tamrel. " +
                     reason + " Service-account keys work as usual.");

        std::vector<bool> busy;
        QObject::connect(store.get(), &WorkspaceStore::isConnectingAccountChanged, store.get(),
                         [&] { busy.push_back(store->isConnectingAccount()); });
        // Tried once for a new account and once for a reconnection. The random ID belongs to no
        // saved account, yet the answer is the channel's, since that check comes before any
        // identity is known.
        for (const std::optional<Uuid>& replacing : {std::optional<Uuid>(), std::optional<Uuid>(Uuid::random())}) {
            app::testing::await(store->connectGoogleAccount(replacing));
            QCOMPARE(store->accountError(),
                     std::optional<std::string>("Google sign-in cannot finish in this run, so no browser was opened: "
                                                "the browser's answer has no way back to Tamrel. " +
                                                reason + " You can still import a service account."));
        }
        // One rise and one fall for each of the two attempts.
        QCOMPARE(busy, (std::vector<bool>{true, false, true, false}));
        QVERIFY(world.fixture.browserOpener()->openedURLs().empty());
        QVERIFY(world.google.requestPaths().empty());
        QVERIFY(crashReports.events().empty());

        // An account list that cannot be read is said first, and what the
        // start found follows it.
        {
            GoogleWorld damaged;
            const std::string accounts = damaged.fixture.path("Tamrel/accounts.json").toStdString();
            // An empty file stands for a list that exists but cannot be parsed, which differs from
            // having no file at all.
            tamrel::testing::writeFile(accounts, "");
            auto damagedServices = damaged.services();
            damagedServices.signInChannel = services.signInChannel;
            damagedServices.startNotices = services.startNotices;
            auto restored = WorkspaceStore::disconnected(damagedServices);
            app::testing::await(restored->restoreAccounts());
            // The read error is put in front of the text that the first store showed. That text is
            // read from the store now, so it also has to have survived the two failed attempts
            // above.
            QCOMPARE(restored->queryStatus(),
                     "Could not restore accounts: " + accounts +
                         " is empty. The file is kept as it is; adding an account keeps it beside the new list as "
                         "accounts.json.unreadable. " +
                         store->queryStatus());
        }

        // A service-account key connects as ever.
        const auto key = world.fixture.path("key.json").toStdString();
        // A generated test key, written as the JSON file a user would pick.
        tamrel::testing::writeFile(key, tamrel::testing::ServiceAccountTestKey::shared().keyFile("key-project").dump());
        app::testing::await(store->importServiceAccount(std::vector<std::filesystem::path>{key}));
        // The error of the failed sign-ins is gone, so a successful import clears it.
        QCOMPARE(store->accountError(), std::optional<std::string>());
        QCOMPARE(store->accounts().size(), std::size_t(1));
    }

    // Breaks the sign-in at one stage after another, from the browser to the keychain, and expects
    // the same end for each: a sentence for the user, nothing saved and one error report.
    void eachFailureEndsInTheAccountError() {
        // Kept outside the table, because the row needs it twice: to make the saves fail and for
        // the sentence expected from them.
        const auto keychainLocked = CredentialStoreError(CredentialStoreError::Case::interactionNotAllowed);
        struct Row {
            const char* label;
            std::function<void(GoogleWorld&)> arrange;
            std::string sentence;
            std::string errorType;
        };
        const std::vector<Row> rows = {
            {"the user declines", [](GoogleWorld& world) { *world.browser = GoogleWorld::Browser::returnsError; },
             "Google rejected the sign-in request: access_denied", "tamrel::AuthenticationError"},
            {"the browser never returns",
             [](GoogleWorld& world) {
                 *world.browser = GoogleWorld::Browser::neverReturns;
                 // Shortened so that the row waits 50 milliseconds instead of the usual time-out.
                 world.fixture.setSignInTimeout(50ms);
             },
             "Google sign-in timed out. Try again when the browser is ready.", "tamrel::AuthenticationError"},
            {"the code exchange is refused",
             [](GoogleWorld& world) {
                 // The endpoint's own description is expected in the sentence, and not its code
                 // "invalid_grant".
                 world.google.scriptReply("/token", 400,
                                          R"({"error":"invalid_grant","error_description":"Malformed auth code."})");
             },
             "Malformed auth code.", "tamrel::AuthenticationError"},
            {"the profile is refused",
             [](GoogleWorld& world) { world.google.scriptReply("/v1/userinfo", 401, R"({"error":"invalid_token"})"); },
             "Google could not identify the signed-in account.", "tamrel::AuthenticationError"},
            {"the keychain is locked", [&](GoogleWorld& world) { world.credentials->failSaves(keychainLocked); },
             keychainLocked.what(), "tamrel::CredentialStoreError"},
        };
        for (const auto& row : rows) {
            RecordedCrashReporting crashReports;
            GoogleWorld world;
            // Arranged before the store is built, so the sign-in meets the changed world from its
            // first step.
            row.arrange(world);
            auto store = world.makeStore();

            app::testing::await(store->connectGoogleAccount());
            // Every sentence gets the same opening, which the rows therefore leave out.
            QVERIFY2(store->accountError() == "Google connection failed: " + row.sentence, row.label);
            QVERIFY2(!store->isConnectingAccount(), row.label);
            QVERIFY2(store->accounts().empty() && StoreTestAccess::accountRecords(*store).empty(), row.label);
            // Covers both the file and the keychain: a sign-in that fails halfway may not leave a
            // record without tokens or tokens without a record.
            QVERIFY2(savedRecords(world).empty() && world.credentials->items().empty(), row.label);
            QVERIFY2(store->workspaceMode() == WorkspaceMode::disconnected, row.label);
            // A generic error with the context and the type; never the text.
            QVERIFY2(recordsAFailure(crashReports.events()), row.label);
            // Counted and not just searched for, so that a failure reported twice is noticed.
            QVERIFY2(std::count(crashReports.events().begin(), crashReports.events().end(),
                                "set:error_type=" + row.errorType) == 1,
                     row.label);
            // Sentences can hold text from the provider, so no event may contain one; the type and
            // the context have to do.
            for (const auto& event : crashReports.events()) {
                QVERIFY2(event.find(row.sentence) == std::string::npos, row.label);
            }
        }
    }

    // A failure after the keychain save must not leave a new identity's
    // tokens in an item that no saved account names.
    void aLaterFailureTakesANewIdentitysTokensOutAgain() {
        struct Row {
            const char* label;
            bool unwritableAccountFile;
            std::string sentence;
        };
        // The two failures lie on either side of building the record: the project list fails
        // before there is one to save, the account file when it is written.
        const std::vector<Row> rows = {
            {"the project list is refused", false,
             "Google connection failed: Permission denied: The caller does not have permission"},
            {"the account file cannot be written", true,
             "Google connection failed: The data folder "
             "/proc/tamrel-unwritable cannot be created: No such file or directory."},
        };
        for (const auto& row : rows) {
            GoogleWorld world;
            auto services = world.services();
            if (row.unwritableAccountFile) {
                // A folder /proc takes no new folder in.
                services.accountRegistry = std::make_shared<AccountRegistry>("/proc/tamrel-unwritable/accounts.json");
            } else {
                // The reply is scripted for the project list alone; the token and profile requests
                // before it succeed as usual.
                world.google.scriptReply("/v1/projects", 403,
                                         tamrel::testing::FakeFirestoreServer::errorBody(
                                             403, "PERMISSION_DENIED", "The caller does not have permission"));
            }
            auto store = WorkspaceStore::disconnected(services);
            // This store is built by hand, so the way back from the browser has to be connected by
            // hand as well. Without it the address would reach the instance server but not the
            // sign-in.
            QObject::connect(
                &world.instanceServer, &SingleInstanceServer::callbackReceived, store.get(),
                [store = store.get()](const QString& url) { store->deliverGoogleSignInCallback(url.toStdString()); });

            app::testing::await(store->connectGoogleAccount());
            QVERIFY2(store->accountError() == row.sentence, row.label);
            // Proves that tokens had been issued, so the empty keychain below means they were
            // removed and not that there were none.
            QVERIFY2(world.google.exchanges().size() == 1, row.label);
            QVERIFY2(world.credentials->items().empty(), row.label);
            QVERIFY2(store->accounts().empty(), row.label);
        }

        // A saved account keeps the new tokens that replaced its old ones.
        GoogleWorld world;
        auto store = world.makeStore();
        // The same failure for an identity that is already saved. Here the keychain item belongs
        // to a record and has to stay.
        const auto ada = googleRecord("Ada", "ada@example.com", "subject-ada");
        saveAccounts(world, *store, {ada});
        world.google.scriptReply("/v1/projects", 403,
                                 tamrel::testing::FakeFirestoreServer::errorBody(403, "PERMISSION_DENIED", "No."));
        app::testing::await(store->connectGoogleAccount());
        QCOMPARE(store->accountError(), std::optional<std::string>("Google connection failed: Permission denied: No."));
        // The new token is kept although the connection failed: the old one was overwritten, and
        // removing the item would leave the account without credentials.
        QCOMPARE(savedCredential(world, ada).accessToken, world.google.lastAccessToken());
        QCOMPARE(savedRecords(world), std::vector<AccountRecord>{ada});
        QCOMPARE(store->accounts(), std::vector<TamrelAccount>{ada.account});
    }

    void oneConnectionRunsAtATime() {
        GoogleWorld world;
        *world.browser = GoogleWorld::Browser::neverReturns;
        auto store = world.makeStore();

        // The task is kept and not awaited, so the sign-in stays open while the calls below are
        // made beside it.
        auto running = store->connectGoogleAccount();
        // Turns the event loop until the browser has been asked to open; from then on the sign-in
        // is waiting for its answer.
        QTRY_COMPARE(world.fixture.browserOpener()->openedURLs().size(), std::size_t(1));
        QVERIFY(store->isConnectingAccount());
        // A second connection and a key import return at once.
        app::testing::await(store->connectGoogleAccount());
        app::testing::await(store->importServiceAccount(std::vector<std::filesystem::path>{}));
        // Still one address: the second call started no browser and set no error.
        QCOMPARE(world.fixture.browserOpener()->openedURLs().size(), std::size_t(1));
        QVERIFY(!store->accountError());
        QVERIFY(store->isConnectingAccount());

        // The account sheet's cancel ends the waiting sign-in.
        store->cancelGoogleSignIn();
        // The cancel ends the wait, and the task has to be awaited before its result can be read.
        app::testing::await(std::move(running));
        QCOMPARE(store->accountError(),
                 std::optional<std::string>("Google connection failed: Google sign-in was cancelled."));
        QVERIFY(!store->isConnectingAccount());

        // Now nothing waits: an address that still arrives is ignored.
        world.secondInstances.handOver(world.google.authorize(world.fixture.browserOpener()->openedURLs().front()));
        world.secondInstances.waitForAll();
        // The hand-over succeeds as such: the running instance took the address, although no
        // sign-in used it.
        QCOMPARE(world.secondInstances.results(), std::vector<CallbackForwarding>{CallbackForwarding::delivered});
        // Gives a queued callback the chance to arrive before the checks, which could otherwise
        // pass too early.
        QCoreApplication::processEvents();
        // A cancel with nothing to cancel leaves the earlier error as it is.
        store->cancelGoogleSignIn();
        QCOMPARE(store->accountError(),
                 std::optional<std::string>("Google connection failed: Google sign-in was cancelled."));
        QVERIFY(world.google.exchanges().empty() && store->accounts().empty());
    }
};

// Needs no window system: this main sets up a QCoreApplication. The moc output is included below
// because the test class is declared in this source file.
QTEST_GUILESS_MAIN(GoogleConnectionTests)
#include "GoogleConnectionTests.moc"
