/*
 * Tests how credentials reach the desktop keyring, in four stages: the loading of libsecret, the
 * store's decisions over a fake that returns preset statuses and logs its calls, a live Secret
 * Service, and a child process whose session bus leads nowhere. A status from the keychain becomes
 * a typed error, which failureOf catches and hands back as a value to compare. The live tests run
 * only with TAMREL_TEST_SECRET_SERVICE set. They register each service and account pair with their
 * fixture before saving, because teardown deletes only registered pairs.
 */
#include "Cloud/KeychainCredentialStore.h"
#include "Cloud/SecretServiceLibrary.h"
#include "ThrownError.h"
#include "Values/Uuid.h"

#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

using namespace tamrel;
using Case = CredentialStoreError::Case;

namespace {

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Turns a thrown error into a value, so that tests can compare success (nullopt) and a particular
// failure in the same way, case and status included.
std::optional<CredentialStoreError> failureOf(const std::function<void()>& operation) {
    return tamrel::testing::thrownError<CredentialStoreError>(operation);
}

// --- The store's decisions over scripted keychain answers --------------------

class ScriptedKeychain final : public KeychainItems {
public:
    // The statuses start as success, so a test sets only the one it is about.
    std::int32_t updateStatus = keychainStatus::success;
    std::int32_t addStatus = keychainStatus::success;
    std::int32_t copyStatus = keychainStatus::success;
    // Kept apart from copyStatus, so that a test can script a copy that succeeds and yet brings no
    // secret.
    std::optional<Bytes> copyResult;
    std::int32_t removeStatus = keychainStatus::success;
    std::vector<std::string> calls;  // "update service/account", ...

    // The bytes are ignored and only the identity is logged. Tests over this fake therefore prove
    // the order and the target of the calls, not the data passed along.
    std::int32_t update(const Identity& identity, const Bytes&) override {
        return record("update", identity, updateStatus);
    }
    std::int32_t add(const Identity& identity, const Bytes&) override { return record("add", identity, addStatus); }
    std::int32_t copyMatching(const Identity& identity, std::optional<Bytes>& result) override {
        // Handed over whatever copyStatus says, so a test that wants a failing copy without a
        // secret must clear copyResult itself.
        result = copyResult;
        return record("copy", identity, copyStatus);
    }
    std::int32_t remove(const Identity& identity) override { return record("remove", identity, removeStatus); }

private:
    // Logs before it returns, so a call scripted to fail is in the log too. An update for service
    // svc and account acct adds "update svc/acct".
    std::int32_t record(const char* name, const Identity& identity, std::int32_t status) {
        calls.push_back(std::string(name) + " " + identity.service + "/" + identity.account);
        return status;
    }
};

// Every entry point of a loaded library, by name, so a forgotten one shows.
std::vector<std::pair<const char*, const void*>> entryPoints(const secret::Library& library) {
    // The casts to const void* let pointers of different signatures share one list. The list is
    // kept by hand: an entry point added to the library is checked only once it has a row here.
    return {
        {"collection_for_alias_sync", reinterpret_cast<const void*>(library.collection_for_alias_sync)},
        {"collection_get_locked", reinterpret_cast<const void*>(library.collection_get_locked)},
        {"error_get_quark", reinterpret_cast<const void*>(library.error_get_quark)},
        {"item_create_sync", reinterpret_cast<const void*>(library.item_create_sync)},
        {"item_delete_sync", reinterpret_cast<const void*>(library.item_delete_sync)},
        {"item_get_locked", reinterpret_cast<const void*>(library.item_get_locked)},
        {"item_get_secret", reinterpret_cast<const void*>(library.item_get_secret)},
        {"item_set_secret_sync", reinterpret_cast<const void*>(library.item_set_secret_sync)},
        {"service_get_sync", reinterpret_cast<const void*>(library.service_get_sync)},
        {"service_search_sync", reinterpret_cast<const void*>(library.service_search_sync)},
        {"value_get", reinterpret_cast<const void*>(library.value_get)},
        {"value_new", reinterpret_cast<const void*>(library.value_new)},
        {"value_unref", reinterpret_cast<const void*>(library.value_unref)},
        {"dbus_error_quark", reinterpret_cast<const void*>(library.dbus_error_quark)},
        {"error_free", reinterpret_cast<const void*>(library.error_free)},
        {"hash_table_insert", reinterpret_cast<const void*>(library.hash_table_insert)},
        {"hash_table_new", reinterpret_cast<const void*>(library.hash_table_new)},
        {"hash_table_unref", reinterpret_cast<const void*>(library.hash_table_unref)},
        {"io_error_quark", reinterpret_cast<const void*>(library.io_error_quark)},
        {"list_free_full", reinterpret_cast<const void*>(library.list_free_full)},
        {"object_unref", reinterpret_cast<const void*>(library.object_unref)},
        {"str_equal", reinterpret_cast<const void*>(library.str_equal)},
        {"str_hash", reinterpret_cast<const void*>(library.str_hash)},
    };
}

}  // namespace

// Loads three ways: the real library, a name that does not exist, and a library that opens but
// lacks the functions. In the two failing cases the pointers must all be null, so isLoaded and the
// table can never disagree.
TEST(SecretServiceLibraryTests, LoadsEveryEntryPointOrNone) {
    const secret::Library& loaded = secret::library();
    // Has to be an ASSERT, since the lines below call through the loaded pointers and would crash
    // on null ones.
    ASSERT_TRUE(loaded.isLoaded()) << loaded.failure;
    for (const auto& [name, entry] : entryPoints(loaded)) EXPECT_NE(entry, nullptr) << name;
    // Later calls must return the very same object, not a second loaded copy.
    EXPECT_EQ(&secret::library(), &loaded);
    // The error domains the keychain tells apart are libsecret's and GIO's own.
    EXPECT_EQ(loaded.error_get_quark(), secret_error_get_quark());
    EXPECT_EQ(loaded.dbus_error_quark(), g_dbus_error_quark());

    // A failed load does not throw. It returns a Library whose failure text says why, and it is up
    // to the caller to look at isLoaded.
    const secret::Library missing = secret::load("libtamrel-no-such-library.so.0");
    EXPECT_FALSE(missing.isLoaded());
    // Only the beginning is compared, so that what follows it in the message is free to vary.
    EXPECT_TRUE(missing.failure.starts_with("libsecret could not be loaded")) << missing.failure;
    for (const auto& [name, entry] : entryPoints(missing)) EXPECT_EQ(entry, nullptr) << name;

    // A library that is not libsecret: nothing is left half set up.
    const secret::Library other = secret::load("libz.so.1");
    EXPECT_FALSE(other.isLoaded());
    // libz has none of the libsecret functions, so this sentence also pins which missing function
    // is the one reported.
    EXPECT_EQ(other.failure, "libsecret has no function secret_collection_for_alias_sync.");
    for (const auto& [name, entry] : entryPoints(other)) EXPECT_EQ(entry, nullptr) << name;
}

// Fixes the mapping from raw status to case and to the sentence the user reads. A status without a
// case of its own, such as -25299, ends up as unexpectedStatus.
TEST(CredentialStoreErrorTests, StatusesMapToCasesWithTheirSentences) {
    struct Row {
        std::int32_t status;
        Case expected;
        const char* sentence;
    };
    // The statuses are spelled out as numbers, so a changed constant in the product code cannot
    // change the expectation along with it.
    for (const Row& row : {
             Row{-25300, Case::itemNotFound, "The saved credential could not be found."},
             Row{-25308, Case::interactionNotAllowed, "Your desktop keyring is not available right now."},
             Row{-25299, Case::unexpectedStatus, "Your desktop keyring could not complete the credential request."},
             Row{keychainStatus::serviceFailure, Case::unexpectedStatus,
                 "Your desktop keyring could not complete the credential request."},
         }) {
        auto error = CredentialStoreError::fromStatus(row.status);
        EXPECT_EQ(error.errorCase(), row.expected) << row.status;
        EXPECT_STREQ(error.what(), row.sentence) << row.status;
    }
    // Built directly, because this case does not come from a status: the store raises it when a
    // copy succeeds without a secret.
    EXPECT_STREQ(CredentialStoreError(Case::invalidData).what(), "The credential saved in your desktop keyring is invalid.");
    // The status of unexpectedStatus takes part in equality but not in the sentence.
    EXPECT_EQ(CredentialStoreError::fromStatus(-4), CredentialStoreError(Case::unexpectedStatus, -4));
    // Two unexpected statuses share case and sentence but are still unequal, which lets the tests
    // below check that the exact status was carried through.
    EXPECT_FALSE(CredentialStoreError::fromStatus(-4) == CredentialStoreError::fromStatus(-5));
    EXPECT_STREQ(CredentialStoreError::fromStatus(-4).what(), CredentialStoreError::fromStatus(-5).what());
}

// Each row scripts one answer for update and one for add, then checks both the error and the exact
// list of calls. Only -25300 from update may lead to an add; any other failure has to end the save
// there.
TEST(KeychainCredentialStoreLogicTests, SaveUpdatesFirstAndAddsOnlyWhenNothingMatches) {
    struct Row {
        const char* name;
        std::int32_t update;
        std::int32_t add;
        // The full log in order, so a superfluous call fails the row just as a missing one does.
        std::vector<std::string> calls;
        std::optional<CredentialStoreError> failure;
    };
    const std::string update = "update svc/acct", add = "add svc/acct";
    // Where update settles the matter, the add status stays 0 and the call list proves that add
    // was not reached. In "locked on add", update answers -25300, add is tried and answers -25308,
    // and the save fails with interactionNotAllowed.
    const std::vector<Row> rows = {
        {"existing item is updated", 0, 0, {update}, std::nullopt},
        {"missing item is added", -25300, 0, {update, add}, std::nullopt},
        {"locked on update", -25308, 0, {update}, CredentialStoreError(Case::interactionNotAllowed)},
        {"other failure on update", -25299, 0, {update}, CredentialStoreError(Case::unexpectedStatus, -25299)},
        {"locked on add", -25300, -25308, {update, add}, CredentialStoreError(Case::interactionNotAllowed)},
        {"other failure on add", -25300, -1, {update, add}, CredentialStoreError(Case::unexpectedStatus, -1)},
    };
    for (const Row& row : rows) {
        // A new fake for each row, so that its log starts empty.
        auto keychain = std::make_shared<ScriptedKeychain>();
        keychain->updateStatus = row.update;
        keychain->addStatus = row.add;
        KeychainCredentialStore store("svc", keychain);
        // Compares two optionals: a row with nullopt demands that the save does not throw.
        EXPECT_EQ(failureOf([&] { store.save(bytesOf("x"), "acct"); }), row.failure) << row.name;
        EXPECT_EQ(keychain->calls, row.calls) << row.name;
    }
}

// One fake serves the whole test, so each step builds on the statuses left by the one before: the
// loads come first, with copyStatus still at success, and the removals follow.
TEST(KeychainCredentialStoreLogicTests, LoadAndDeleteMapTheirStatuses) {
    auto keychain = std::make_shared<ScriptedKeychain>();
    KeychainCredentialStore store("svc", keychain);

    keychain->copyResult = bytesOf("secret");
    EXPECT_EQ(store.load("acct"), bytesOf("secret"));
    // Found, but no secret came with it.
    keychain->copyResult.reset();
    EXPECT_EQ(failureOf([&] { store.load("acct"); }), CredentialStoreError(Case::invalidData));
    // copyResult is still empty here, yet the error is the one for the status and not invalidData.
    // The status must be judged before the missing secret, or a locked keyring would be reported
    // as a damaged credential.
    for (std::int32_t status : {-25300, -25308, -3}) {
        keychain->copyStatus = status;
        EXPECT_EQ(failureOf([&] { store.load("acct"); }), CredentialStoreError::fromStatus(status)) << status;
    }

    // Removing what is not there counts as success, so a caller can delete without first checking
    // that the item exists.
    for (std::int32_t status : {0, -25300}) {
        keychain->removeStatus = status;
        EXPECT_EQ(failureOf([&] { store.remove("acct"); }), std::nullopt) << status;
    }
    // Other failures must come through, since the credential may still be in the keyring.
    for (std::int32_t status : {-25308, -3}) {
        keychain->removeStatus = status;
        EXPECT_EQ(failureOf([&] { store.remove("acct"); }), CredentialStoreError::fromStatus(status)) << status;
    }
    // The ends of the log are enough to show that load asks copyMatching, that remove asks remove,
    // and that both pass on the service given to the constructor.
    EXPECT_EQ(keychain->calls.front(), "copy svc/acct");
    EXPECT_EQ(keychain->calls.back(), "remove svc/acct");
}

TEST(InMemoryCredentialStoreTests, BehavesLikeTheKeychain) {
    InMemoryCredentialStore store;
    EXPECT_EQ(failureOf([&] { store.load("a"); }), CredentialStoreError(Case::itemNotFound));
    store.save(bytesOf("one"), "a");
    store.save(bytesOf("two"), "a");
    // A zero byte and a non-text byte, which a store that went through C strings or text would
    // lose or change.
    store.save(Bytes{0x00, 0xFF}, "b");
    EXPECT_EQ(store.load("a"), bytesOf("two"));
    EXPECT_EQ(store.load("b"), (Bytes{0x00, 0xFF}));
    store.remove("a");
    // The second removal finds nothing and must not throw; an exception here would fail the test.
    store.remove("a");
    EXPECT_EQ(failureOf([&] { store.load("a"); }), CredentialStoreError(Case::itemNotFound));

    // The failure stays in force for one operation after another until it is cleared with nullopt
    // below.
    store.setFailure(CredentialStoreError(Case::interactionNotAllowed));
    EXPECT_EQ(failureOf([&] { store.save(bytesOf("three"), "b"); }), CredentialStoreError(Case::interactionNotAllowed));
    EXPECT_EQ(failureOf([&] { store.remove("b"); }), CredentialStoreError(Case::interactionNotAllowed));
    store.setFailure(std::nullopt);
    // The old bytes are still there, so neither the refused save nor the refused removal touched
    // the item.
    EXPECT_EQ(store.load("b"), (Bytes{0x00, 0xFF}));
    // Loads that threw count as well: two of "a" not found, one of "a" as "two", and two of "b"
    // make five. Saves and removals are not counted.
    EXPECT_EQ(store.loadCount(), 5u);
}

// --- The real Secret Service -------------------------------------------------

namespace {

// What the Secret Service itself holds for a (service, account) pair.
struct StoredItem {
    // Copied out of libsecret's table, so they stay valid after the item is released.
    std::map<std::string, std::string> attributes;
    // The D-Bus object path of the collection, in the form defaultCollectionPath returns, so that
    // the two can be compared.
    std::string collection;
};

// Asks libsecret directly instead of going through the store, so a fault in the store cannot hide
// itself. Returns one entry per matching item, which makes duplicates visible.
std::vector<StoredItem> itemsInSecretService(const std::string& service, const std::string& account) {
    GError* error = nullptr;
    SecretService* secretService = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    if (secretService == nullptr) {
        // An empty result is what some callers hope for, so an unreachable service has to be
        // recorded as a failure here and not pass for "no items".
        ADD_FAILURE() << "no Secret Service: " << (error ? error->message : "");
        if (error) g_error_free(error);
        return {};
    }
    // Created without free functions, so the table only borrows its keys and values. The strings
    // of the two parameters outlive it, and the const_casts merely satisfy the signature.
    GHashTable* query = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(query, const_cast<char*>("service"), const_cast<char*>(service.c_str()));
    g_hash_table_insert(query, const_cast<char*>("account"), const_cast<char*>(account.c_str()));
    // Without SECRET_SEARCH_ALL libsecret returns only the first match, and a second item for the
    // same pair would go unnoticed.
    GList* found = secret_service_search_sync(secretService, nullptr, query, SECRET_SEARCH_ALL, nullptr, &error);
    g_hash_table_unref(query);
    std::vector<StoredItem> items;
    for (GList* link = found; link != nullptr; link = link->next) {
        SecretItem* item = SECRET_ITEM(link->data);
        StoredItem stored;
        // Returns a reference that the caller must release. The keys and values belong to the
        // table, so they are copied into strings before the unref.
        GHashTable* attributes = secret_item_get_attributes(item);
        GHashTableIter iterator;
        gpointer key = nullptr, value = nullptr;
        g_hash_table_iter_init(&iterator, attributes);
        while (g_hash_table_iter_next(&iterator, &key, &value))
            stored.attributes[static_cast<const char*>(key)] = static_cast<const char*>(value);
        g_hash_table_unref(attributes);
        // An item's object path lies below its collection's.
        std::string path = g_dbus_proxy_get_object_path(G_DBUS_PROXY(item));
        // Cuts off the last part of the path: "/secrets/collection/login/7" becomes
        // "/secrets/collection/login".
        stored.collection = path.substr(0, path.rfind('/'));
        items.push_back(std::move(stored));
    }
    // Frees the links and also drops the reference held on each item.
    g_list_free_full(found, g_object_unref);
    if (error) g_error_free(error);
    g_object_unref(secretService);
    return items;
}

// Returns an empty path if the service cannot be reached or no collection has the default alias.
std::string defaultCollectionPath() {
    GError* error = nullptr;
    SecretService* secretService = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    if (secretService == nullptr) return {};
    SecretCollection* collection = secret_collection_for_alias_sync(secretService, SECRET_COLLECTION_DEFAULT,
                                                                    SECRET_COLLECTION_NONE, nullptr, &error);
    // The path belongs to the proxy, so it is copied before the collection is released.
    std::string path = collection ? g_dbus_proxy_get_object_path(G_DBUS_PROXY(collection)) : "";
    if (collection) g_object_unref(collection);
    if (error) g_error_free(error);
    g_object_unref(secretService);
    return path;
}

// Each test uses service names of its own: the test programs run in parallel
// against one keyring.
class SecretServiceStoreTests : public ::testing::Test {
protected:
    // A skip in SetUp keeps the test body from running, but GoogleTest still calls TearDown. That
    // does no harm, since touched_ is empty then and no keyring is contacted.
    void SetUp() override {
        if (std::getenv("TAMREL_TEST_SECRET_SERVICE") == nullptr)
            GTEST_SKIP() << "No private Secret Service: run through scripts/test (or scripts/with-test-session) "
                            "to test the keychain store against gnome-keyring.";
    }
    // Relies on remove being quiet about missing items: a test may have deleted its item already
    // or never saved one. It also runs after a failed assertion, so no credentials stay behind.
    void TearDown() override {
        for (const auto& [service, account] : touched_) KeychainCredentialStore(service).remove(account);
    }

    // The random part also keeps a test clear of items left by a run that was cut short.
    std::string newService() { return "com.hollowbrick.tamrel.tests." + Uuid::random().lowercaseString(); }
    // Makes a new store on every call, even for a service used before, so two calls share nothing
    // but the keyring. The stores are held by pointer, which keeps earlier references valid when
    // the vector grows.
    KeychainCredentialStore& store(const std::string& service) {
        return *stores_.emplace_back(std::make_unique<KeychainCredentialStore>(service));
    }
    // Returns the name unchanged; what matters is that the pair is noted for TearDown. Call it
    // before the first save under that pair.
    std::string account(const std::string& service, std::string name) {
        touched_.emplace_back(service, name);
        return name;
    }

private:
    std::vector<std::unique_ptr<KeychainCredentialStore>> stores_;
    std::vector<std::pair<std::string, std::string>> touched_;
};

}  // namespace

TEST_F(SecretServiceStoreTests, EveryByteValueRoundTrips) {
    auto service = newService();
    auto& keychain = store(service);
    auto name = account(service, "tamrel.account." + Uuid::random().lowercaseString());
    Bytes data;
    // The counter is an int because a std::uint8_t would wrap from 255 to 0 and the loop would not
    // end. With the two bytes added below, the secret is 258 bytes long and has a zero byte near
    // its end as well as at its start.
    for (int value = 0; value < 256; ++value) data.push_back(static_cast<std::uint8_t>(value));
    data.push_back(0x00);
    data.push_back(0xFF);
    keychain.save(data, name);
    EXPECT_EQ(keychain.load(name), data);
    // Nothing is cached in the object: a second store reads the same item.
    EXPECT_EQ(KeychainCredentialStore(service).load(name), data);
    // Also an empty secret.
    keychain.save({}, name);
    // An empty secret is a valid value and must come back as empty bytes, unlike the copy without
    // any secret, which is invalidData.
    EXPECT_EQ(keychain.load(name), Bytes{});
}

TEST_F(SecretServiceStoreTests, SecondSaveReplacesTheOneItem) {
    auto service = newService();
    auto& keychain = store(service);
    auto name = account(service, "tamrel.account.replace");
    keychain.save(bytesOf("{\"first\":true}"), name);
    // Shorter than the first secret and not text, so leftovers of the old value or a conversion to
    // text would show.
    keychain.save(Bytes{0xFF, 0x00, 0x7F}, name);
    EXPECT_EQ(keychain.load(name), (Bytes{0xFF, 0x00, 0x7F}));

    auto items = itemsInSecretService(service, name);
    // Stops the test if the count is wrong, because items[0] is read next. Two items would mean
    // that the second save added instead of updating.
    ASSERT_EQ(items.size(), 1u);
    // Exactly the two identifying attributes, in the default collection.
    // gnome-keyring may add its own "xdg:schema" marker to an item at times;
    // that one is the daemon's, not ours.
    auto attributes = items[0].attributes;
    attributes.erase("xdg:schema");
    EXPECT_EQ(attributes, (std::map<std::string, std::string>{{"account", name}, {"service", service}}));
    EXPECT_EQ(items[0].collection, defaultCollectionPath());
}

TEST_F(SecretServiceStoreTests, ServiceNamesKeepTheirItemsApart) {
    auto first = newService(), second = newService();
    auto name = account(first, "tamrel.account.shared");
    // Called only to register the second pair for TearDown; the name it returns is the one already
    // in use.
    account(second, name);
    store(first).save(bytesOf("first"), name);
    // The account exists under the first service at this point, so a lookup by account alone would
    // find it and fail the check.
    EXPECT_EQ(failureOf([&] { store(second).load(name); }), CredentialStoreError(Case::itemNotFound));
    store(second).save(bytesOf("second"), name);
    EXPECT_EQ(store(first).load(name), bytesOf("first"));
    EXPECT_EQ(store(second).load(name), bytesOf("second"));
    // Deleting under one service must leave the item of the same account under the other in place.
    store(second).remove(name);
    EXPECT_EQ(store(first).load(name), bytesOf("first"));
}

TEST_F(SecretServiceStoreTests, MissingItemsLoadAsNotFoundAndDeleteQuietly) {
    auto service = newService();
    auto& keychain = store(service);
    auto name = account(service, "tamrel.account.missing");
    auto failure = failureOf([&] { keychain.load(name); });
    // Has to be an ASSERT, since failure is dereferenced on the next line.
    ASSERT_EQ(failure, CredentialStoreError(Case::itemNotFound));
    EXPECT_STREQ(failure->what(), "The saved credential could not be found.");
    keychain.remove(name);
    keychain.remove(name);

    keychain.save(bytesOf("gone soon"), name);
    keychain.remove(name);
    EXPECT_EQ(failureOf([&] { keychain.load(name); }), CredentialStoreError(Case::itemNotFound));
    // Looks into the service itself, so an item that the store merely no longer finds would still
    // be noticed.
    EXPECT_TRUE(itemsInSecretService(service, name).empty());
}

// --- No Secret Service -------------------------------------------------------

namespace {

// Fixed names, unlike the random ones above: the child process and the parent's check afterwards
// must mean the same item, and a random name would differ between the two processes.
constexpr const char* kUnreachableService = "com.hollowbrick.tamrel.tests.unreachable";
constexpr const char* kUnreachableAccount = "tamrel.account.unreachable";

// Folders are left out because the child creates some itself; anything else below the root counts
// as written.
std::size_t filesBelow(const std::filesystem::path& root) {
    std::size_t count = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
        if (!entry.is_directory()) ++count;
    return count;
}

// Runs in a child process: the session bus address leads nowhere, and every
// place a fallback store could write to (home, XDG folders, libsecret's own
// file backend) is an empty private folder that must stay empty.
[[noreturn]] void exerciseStoreWithoutSecretService() {
    auto root = std::filesystem::temp_directory_path() / ("tamrel-no-bus-" + Uuid::random().lowercaseString());
    for (const char* folder : {"home", "data", "config", "cache", "state", "runtime"})
        std::filesystem::create_directories(root / folder);
    // The last argument makes setenv overwrite a value inherited from the real session. These
    // settings must be in place before the store is first used, or the real bus could be reached.
    auto set = [&](const char* name, const std::filesystem::path& value) { setenv(name, value.c_str(), 1); };
    set("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (root / "no-bus-here").string());
    set("HOME", root / "home");
    set("XDG_DATA_HOME", root / "data");
    set("XDG_CONFIG_HOME", root / "config");
    set("XDG_CACHE_HOME", root / "cache");
    set("XDG_STATE_HOME", root / "state");
    set("XDG_RUNTIME_DIR", root / "runtime");
    set("SECRET_BACKEND", "file");
    set("SECRET_FILE_TEST_PATH", root / "data" / "keyring.file");
    // Keeps D-Bus from finding or starting a session bus through an X display.
    unsetenv("DISPLAY");

    // Failures are counted by hand because GoogleTest assertions in the child would not reach the
    // parent. The exit code carries the result, and stderr says what went wrong.
    int failures = 0;
    auto expectUnavailable = [&](const char* name, const std::function<void()>& operation) {
        auto failure = failureOf(operation);
        // The order matters: an operation that did not fail gives an empty optional, which must be
        // caught before it is dereferenced.
        if (!failure || failure->errorCase() != Case::interactionNotAllowed ||
            std::string(failure->what()) != "Your desktop keyring is not available right now.") {
            std::fprintf(stderr, "%s did not fail as unavailable\n", name);
            ++failures;
        }
    };
    KeychainCredentialStore keychain(kUnreachableService);
    expectUnavailable("save", [&] { keychain.save(Bytes{0x00, 0xFF, '{', '}'}, kUnreachableAccount); });
    expectUnavailable("load", [&] { keychain.load(kUnreachableAccount); });
    expectUnavailable("delete", [&] { keychain.remove(kUnreachableAccount); });

    // Counted before the folder is removed, and after all three operations have had their chance
    // to write.
    auto written = filesBelow(root);
    if (written != 0) {
        std::fprintf(stderr, "%zu files were written\n", written);
        ++failures;
    }
    std::filesystem::remove_all(root);
    // Leaves the process from here, because the parent's EXPECT_EXIT needs an exit and treats a
    // plain return as a failure.
    std::exit(failures == 0 ? 0 : 1);
}

}  // namespace

TEST(KeychainCredentialStoreUnavailableTests, EveryOperationFailsAndNothingIsWrittenElsewhere) {
    // The threadsafe style starts the test program afresh for the child instead of only forking
    // it. The child thus inherits no open bus connection and no GLib threads from earlier tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(exerciseStoreWithoutSecretService(), ::testing::ExitedWithCode(0), "");
    // Nor did anything reach the real keyring.
    if (std::getenv("TAMREL_TEST_SECRET_SERVICE") != nullptr) {
        // Runs in the parent only, whose environment was not changed, so this load reaches the
        // real service. Not found is the proof that the child's save did not arrive there.
        EXPECT_EQ(failureOf([] { KeychainCredentialStore(kUnreachableService).load(kUnreachableAccount); }),
                  CredentialStoreError(Case::itemNotFound));
    }
}
