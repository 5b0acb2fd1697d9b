// What the program does when a library it opens on first use is missing:
// each operation that needs it fails with a sentence naming that library,
// and everything that does not need it goes on working.

#include "Cloud/CryptoLibrary.h"
#include "Cloud/CurlLibrary.h"
#include "Cloud/FirestoreClient.h"
#include "Cloud/GoogleOAuth.h"
#include "Cloud/KeychainCredentialStore.h"
#include "Cloud/SecretServiceLibrary.h"
#include "Cloud/ServiceAccount.h"
#include "Cloud/UpdateFeed.h"
#include "FakeHTTPSession.h"
#include "FileStoreTestSupport.h"
#include "ServiceAccountTestKey.h"
#include "Storage/AccountRegistry.h"
#include "Storage/OperationHistory.h"
#include "Storage/SavedQueries.h"
#include "UpdateFeedSigner.h"
#include "Values/Base64.h"
#include "Values/SecureRandom.h"
#include "Values/Uuid.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

using namespace tamrel;
using tamrel::testing::ServiceAccountTestKey;
using tamrel::testing::TemporaryDirectory;

namespace {

// Passed to each load that is meant to fail, and looked for again in the reason, which shows that
// the failure stems from this very name.
constexpr const char* kNoSuchObject = "libtamrel-no-such-library.so.0";
// The full sentences as users read them, compared word for word; the loader's own message must
// stay out of them.
constexpr const char* kNoCurl = "The HTTP library libcurl could not be loaded.";
constexpr const char* kNoCrypto = "The cryptography library libcrypto could not be loaded.";
constexpr const char* kNoSecret = "The Secret Service library libsecret could not be loaded.";

// One operation that needs the library. The functions mostly capture locals of the test by
// reference, so they must run before that test returns.
struct Use {
    const char* what;
    std::function<void()> run;
};

// Each use fails with the library's sentence (and the loader's reason kept
// apart), never with a sentence about the input.
void expectLibraryFailures(const std::vector<Use>& uses, const char* sentence) {
    for (const auto& use : uses) {
        // Each use has a try of its own, so one that behaves wrongly is reported and the rest
        // still run.
        try {
            use.run();
            ADD_FAILURE() << use.what << ": no failure";
        } catch (const LibraryUnavailableError& error) {
            EXPECT_STREQ(error.what(), sentence) << use.what;
            // The technical cause has to survive in reason(), since the sentence does not contain
            // it.
            EXPECT_TRUE(error.reason().find(kNoSuchObject) != std::string::npos) << use.what << ": " << error.reason();
        } catch (const std::exception& error) {
            // Reached, for example, when a missing library is mistaken for a bad key file or an
            // invalid feed.
            ADD_FAILURE() << use.what << ": failed with another error: " << error.what();
        }
    }
}

// What the probe prints for the key file, started with `environment`
// ("NAME=value") set.
std::string probeOutput(const std::string& environment, const std::filesystem::path& keyFile) {
    // An assignment in front of a command sets the variable for the probe alone, not for this
    // process. With an empty environment the command merely starts with a space, which the shell
    // ignores.
    const std::string command = environment + " " + TAMREL_MISSING_LIBRARY_PROBE + " " + keyFile.string();
    std::string output;
    // Only standard output is read, so messages on stderr do not mix with the expected lines.
    FILE* probe = ::popen(command.c_str(), "r");
    if (probe == nullptr) return "(not started)";
    // Lines longer than the buffer arrive in several pieces and are joined again by the appending.
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, probe)) output += buffer;
    // The probe returns 0 even when its steps fail, since it prints their sentences. Another
    // status means that it did not run properly, for instance that it crashed or was not found.
    EXPECT_EQ(::pclose(probe), 0) << command;
    return output;
}

// The same values as in the probe, which shows with its "ok" that they are accepted when the
// libraries are there.
GoogleOAuthConfiguration signInConfiguration() {
    return GoogleOAuthConfiguration{"1234-abc.apps.googleusercontent.com", "com.example.tamrel-test",
                                    GoogleOAuthConfiguration::defaultScopes()};
}

}  // namespace

TEST(MissingLibraryTests, WithoutLibcurlAddressesAndRequestsSaySo) {
    // Checked before the library goes: the key is one Google writes.
    const std::string keyFile = ServiceAccountTestKey::shared().keyFileText();
    // The same text must fail further down, so that failure can be put down to the library and not
    // to the key.
    ASSERT_NO_THROW(ServiceAccountCredentials::fromData(keyFile));

    // The guard stays in force until the end of the test, so whatever follows runs without
    // libcurl.
    curl::Replaced missing(curl::load(kNoSuchObject));
    // Creating the session must work without the library; only sending a request fails.
    auto session = std::make_shared<CurlHTTPSession>();
    auto recording = std::make_shared<tamrel::testing::RecordingHTTPSession>();
    FirestoreRESTClient client(recording, std::make_shared<tamrel::testing::ScriptedTokenProvider>(),
                               "https://firestore.googleapis.com/v1");
    expectLibraryFailures(
        {
            {"a valid key file", [&] { ServiceAccountCredentials::fromData(keyFile); }},
            {"the sign-in address", [] { GoogleOAuthAuthorizationRequest::make(signInConfiguration()); }},
            {"a request", [&] { session->send(HTTPRequest{.url = "https://example.com/"}, {}); }},
            {"a Firestore call", [&] { client.listDatabases("p"); }},
        },
        kNoCurl);
    // The client was given the recording session, which works without libcurl. A count of zero
    // shows that the Firestore call failed before anything was handed to it.
    EXPECT_EQ(recording->requestCount(), 0u);
}

TEST(MissingLibraryTests, WithoutLibcryptoSigningAndVerifyingSaySoAndNothingElseNeedsIt) {
    // The key and the signed feed are made while libcrypto is still there, so a failure below
    // cannot come from preparing them.
    const auto key = ServiceAccountCredentials::fromData(ServiceAccountTestKey::shared().keyFileText());
    const tamrel::testing::UpdateFeedSigner signer;
    const std::string feed = signer.feed(R"({"version": "9.0", "releasePage": "https://example.com/9"})");

    // Only libcrypto is replaced. The same sign-in request that names libcurl in the test above
    // must therefore name libcrypto here.
    crypto::Replaced missing(crypto::load(kNoSuchObject));
    expectLibraryFailures(
        {
            {"a service-account grant", [&] { ServiceAccountJWT::assertion(key, {"scope"}, Instant{}); }},
            {"a sign-in challenge", [] { GoogleOAuthAuthorizationRequest::make(signInConfiguration()); }},
            {"an update feed", [&] { UpdateFeed::read(feed, signer.publicKey()); }},
        },
        kNoCrypto);

    // Identifiers, random names and the three stores' writes need no library.
    EXPECT_NE(Uuid::random(), Uuid::random());
    // The characters are random, so only the length can be checked: 20 characters drawn from "a"
    // and "b".
    EXPECT_EQ(secureRandomString(20, "ab").size(), 20u);
    TemporaryDirectory folder;
    AccountRecord account;
    account.account =
        TamrelAccount{Uuid::random(), "Ada", "ada@example.com", AccountKind::google, std::nullopt, std::nullopt};
    AccountRegistry registry(folder / "accounts.json");
    // The guard is still in force, so each store has to write its file without libcrypto. An
    // exception would fail the test, and the counts show that the record was taken.
    registry.upsert(account);
    EXPECT_EQ(registry.records().size(), 1u);
    SavedQueryStore queries(folder / "saved-queries.json");
    queries.upsert(SavedQuery{Uuid::random(), "All", FirestoreQuery("users", {}, {}, 10), std::nullopt, "p",
                              "(default)", false, Instant{}, Instant{}});
    EXPECT_EQ(queries.records().size(), 1u);
    OperationHistoryStore history(folder / "history.json", 10);
    OperationHistoryEntry entry;
    entry.id = Uuid::random();
    entry.projectID = "p";
    entry.databaseID = "(default)";
    entry.path = "users/a";
    history.record(entry);
    EXPECT_EQ(history.entries().size(), 1u);
}

TEST(MissingLibraryTests, WithoutLibsecretTheKeychainSaysSo) {
    secret::Replaced missing(secret::load(kNoSuchObject));
    // Creating the store does not fail; the missing library shows only when an operation runs. The
    // error is then a LibraryUnavailableError and not one of the store's own CredentialStoreError
    // cases.
    KeychainCredentialStore keychain("com.hollowbrick.tamrel.missing-library-test");
    const Bytes secret = {1, 2, 3};
    expectLibraryFailures(
        {
            {"saving", [&] { keychain.save(secret, "tamrel.account.x"); }},
            {"loading", [&] { keychain.load("tamrel.account.x"); }},
            {"deleting", [&] { keychain.remove("tamrel.account.x"); }},
        },
        kNoSecret);
}

// Loads nothing: it feeds loader messages as plain text to the function that picks the sentence,
// which makes cases testable that are hard to bring about on a real system.
TEST(MissingLibraryTests, TheLibraryTheLoaderCouldNotUseIsTheOneNamed) {
    struct Case {
        const LibraryName& opened;
        const char* loaderReason;
        const char* sentence;
    };
    // What decides is the object named at the start of the message, without its folder.
    // "/opt/lib/libcrypto.so.3: file too short" names libcrypto although libcurl was being opened.
    // The libssl row mentions libcurl only in its explanation, and libssl has no sentence of its
    // own, so the library being opened is named.
    const Case cases[] = {
        {libcurlName, "libcurl.so.4: cannot open shared object file: No such file or directory", kNoCurl},
        // libcurl needs libcrypto: without it, the missing library is libcrypto.
        {libcurlName, "libcrypto.so.3: cannot open shared object file: No such file or directory", kNoCrypto},
        {libcurlName, "/opt/lib/libcrypto.so.3: file too short", kNoCrypto},
        // A library of the system that only libcurl needs stays libcurl's.
        {libcurlName, "libnghttp2.so.14: cannot open shared object file: No such file or directory", kNoCurl},
        {libcurlName, "/lib/libssl.so.3: version `OPENSSL_3.2.0' not found (required by /lib/libcurl.so.4)", kNoCurl},
        {libcryptoName, "libcrypto.so.3: cannot open shared object file: No such file or directory", kNoCrypto},
        {libsecretName, "libglib-2.0.so.0: cannot open shared object file: No such file or directory", kNoSecret},
        {libsecretName, "", kNoSecret},
        // Only the name of the object, not a name that merely ends alike.
        {libsecretName, "libcrypto.so.3.bak: cannot open shared object file", kNoSecret},
    };
    for (const auto& c : cases) {
        // When the reason names no known library, or is empty, the sentence falls back to the
        // library that was being opened.
        EXPECT_STREQ(unavailableSentence(c.opened, c.loaderReason), c.sentence)
            << c.opened.label << ": " << c.loaderReason;
    }
}

// As a user whose libcrypto is gone or damaged has it: the loader finds an
// unusable libcrypto.so.3 first, for libcrypto itself and for libcurl, which
// needs it.
TEST(MissingLibraryTests, WithoutLibcryptoTheKeyImportAndTheGoogleSignInNameLibcrypto) {
    TemporaryDirectory folder;
    // The file must bear exactly the name the loader looks for, or the loader would pass it by and
    // find the system's library.
    tamrel::testing::writeFile(folder / "libs" / "libcrypto.so.3", "");
    tamrel::testing::writeFile(folder / "key.json", ServiceAccountTestKey::shared().keyFileText());
    // Needs a process of its own because the loader reads LD_LIBRARY_PATH at program start;
    // setting it here would come too late. The first line is for the key import, the second for
    // the sign-in.
    EXPECT_EQ(probeOutput("LD_LIBRARY_PATH=" + (folder / "libs").string(), folder / "key.json"),
              std::string(kNoCrypto) + "\n" + kNoCrypto + "\n");
    // With every library there, both go through.
    EXPECT_EQ(probeOutput("", folder / "key.json"), "ok\nok\n");
}

TEST(MissingLibraryTests, AReplacedLibraryGoesBackWhenItsGuardEnds) {
    // Kept as a reference, so that its address can be compared once the guard is gone.
    const crypto::Library& loaded = crypto::library();
    ASSERT_TRUE(loaded.isLoaded());
    {
        crypto::Replaced missing(crypto::load(kNoSuchObject));
        // library() only reports the state, while required() turns a missing library into the
        // exception that the operations pass on.
        EXPECT_FALSE(crypto::library().isLoaded());
        EXPECT_THROW(crypto::required(), LibraryUnavailableError);
    }
    // The same address as before: the earlier library is put back, not loaded a second time, so
    // references taken before the replacement stay good.
    EXPECT_EQ(&crypto::library(), &loaded);
    EXPECT_EQ(&crypto::required(), &loaded);
}
