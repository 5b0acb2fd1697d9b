/*
 * Checks how account records turn into JSON and back, and how the registry keeps a list of them in
 * one file. The record tests go through JSON text in memory. The registry tests use upsert,
 * update, remove and records on a file of their own, and write that file by hand where they need a
 * state that saving would not leave, such as a wrong order, duplicates or damage. Accounts differ
 * by a number in the last byte of their ID and are placed by creation time, so many checks compare
 * lists of IDs.
 */
#include "Storage/AccountRegistry.h"
#include "FileStoreTestSupport.h"
#include "Values/JSONReading.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using namespace tamrel;
using tamrel::testing::readFile;
using tamrel::testing::TemporaryDirectory;
using tamrel::testing::writeFile;
namespace fs = std::filesystem;

namespace {

// The parsed result is dereferenced unchecked, so the text has to be valid RFC 3339.
Instant at(const char* text) { return *parseRFC3339(text); }

// The fixed bytes C0 and EF put letters into every ID, so its upper and lower case spellings
// differ whatever the number. 0xAB gives C0000000-0000-0000-0000-EF00000000AB.
Uuid accountID(std::uint8_t number) {
    std::array<std::uint8_t, 16> bytes{};
    bytes[0] = 0xC0;
    bytes[10] = 0xEF;
    bytes[15] = number;
    return Uuid(bytes);
}

// Everything but the number, time and name is fixed, so two calls with the same arguments give
// equal records and a test can build its expected value afresh.
AccountRecord record(std::uint8_t number, const char* createdAt, std::string name = "Ada") {
    TamrelAccount account{accountID(number),   std::move(name), "ada@example.com",
                          AccountKind::google, std::nullopt,    "1234"};
    return AccountRecord{account, {}, {}, std::nullopt, {}, at(createdAt)};
}

// Fills the optional member and every collection, with both a built-in and a custom environment
// and a time with microseconds, so a member lost in coding shows up as an inequality.
AccountRecord fullRecord() {
    auto r = record(1, "2024-02-03T04:05:06.789012Z");
    r.projects = {{"shop-prod", "1001", "Shop", "ACTIVE"}, {"shop-dev", "1002", "Shop (dev)", "ACTIVE"}};
    r.favoriteProjectIDs = {"shop-prod", "shop-dev"};
    r.lastOpenedProjectID = "shop-prod";
    r.environmentOverrides = {{"shop-prod", EnvironmentKind::production()},
                              {"shop-dev", EnvironmentKind::custom("Sandbox")}};
    return r;
}

std::vector<Uuid> idsOf(const std::vector<AccountRecord>& records) {
    std::vector<Uuid> ids;
    for (const auto& r : records) ids.push_back(r.id());
    return ids;
}

// Goes through text rather than handing over the JSON object, so the parser is covered too. Errors
// from either step reach the caller.
AccountRecord decodeRecord(const std::string& text) {
    return json::decode(text, [](const json::Node& node) { return AccountRecord::fromJSON(node); });
}

TEST(AccountRecordTest, CredentialReferenceUsesTheLowerCaseID) {
    auto r = record(0xAB, "2024-01-01T00:00:00Z");
    EXPECT_EQ(r.credentialReference(), "tamrel.account.c0000000-0000-0000-0000-ef00000000ab");
    // The JSON spells the same ID in capitals while the credential reference uses lower case, so
    // neither text can be searched for with the other's spelling.
    EXPECT_NE(json::serialize(r.toJSON()).find("C0000000-0000-0000-0000-EF00000000AB"), std::string::npos);
}

TEST(AccountRecordTest, CodesEveryMemberAndReadsTheSameRecordBack) {
    auto full = fullRecord();
    auto object = full.toJSON();
    EXPECT_EQ(
        object["projects"][0],
        (nlohmann::json{
            {"projectId", "shop-prod"}, {"projectNumber", "1001"}, {"name", "Shop"}, {"lifecycleState", "ACTIVE"}}));
    // The exact shape is pinned here because the round trip below would pass with any shape that
    // writer and reader agree on.
    EXPECT_EQ(object["environmentOverrides"]["shop-dev"], (nlohmann::json{{"custom", {{"_0", "Sandbox"}}}}));
    EXPECT_EQ(object["createdAt"], "2024-02-03T04:05:06.789012Z");
    EXPECT_EQ(decodeRecord(json::serialize(object)), full);

    // Empty collections are still written; only the last opened project is
    // left out when absent.
    auto bare = record(2, "2024-01-01T00:00:00Z").toJSON();
    EXPECT_EQ(bare["projects"], nlohmann::json::array());
    EXPECT_EQ(bare["favoriteProjectIDs"], nlohmann::json::array());
    EXPECT_EQ(bare["environmentOverrides"], nlohmann::json::object());
    EXPECT_FALSE(bare.contains("lastOpenedProjectID"));
    EXPECT_EQ(decodeRecord(json::serialize(bare)), record(2, "2024-01-01T00:00:00Z"));
}

TEST(AccountRecordTest, ReadingRequiresAllButTheLastOpenedProject) {
    // Each turn starts from a complete record and erases one member, so the error can only come
    // from that member.
    for (const char* member : {"account", "projects", "favoriteProjectIDs", "environmentOverrides", "createdAt"}) {
        auto object = fullRecord().toJSON();
        object.erase(member);
        EXPECT_THROW(decodeRecord(json::serialize(object)), json::DecodingError) << member;
    }
    auto object = fullRecord().toJSON();
    // The repeated favourite collapses: three items are read as a set of two. Unknown members, in
    // the record or in a project, are ignored rather than refused.
    object["favoriteProjectIDs"] = {"a", "b", "a"};
    object["extra"] = true;
    object["projects"][0]["createTime"] = "ignored";
    auto decoded = decodeRecord(json::serialize(object));
    EXPECT_EQ(decoded.favoriteProjectIDs, (std::set<std::string>{"a", "b"}));
    EXPECT_EQ(decoded.projects, fullRecord().projects);

    object = fullRecord().toJSON();
    // Only the second project is damaged, so this also shows that one bad element fails the whole
    // record instead of being dropped.
    object["projects"][1].erase("projectNumber");
    EXPECT_THROW(decodeRecord(json::serialize(object)), json::DecodingError);
}

class AccountRegistryTest : public ::testing::Test {
protected:
    // Members are initialised in the order declared: the path needs the temporary folder and the
    // registry needs the path, so they cannot be reordered.
    TemporaryDirectory temporary;
    fs::path file = temporary / "Tamrel" / "accounts.json";
    AccountRegistry registry{file};
};

TEST_F(AccountRegistryTest, SavesInCreationOrderKeepingTiesAsTheyWere) {
    registry.upsert(record(1, "2024-03-01T00:00:00Z"));
    registry.upsert(record(2, "2024-03-01T00:00:00Z"));
    registry.upsert(record(3, "2024-01-01T00:00:00.5Z"));  // older: goes first
    registry.upsert(record(4, "2024-03-01T00:00:00Z"));
    // Record 3 is from January and leads. Records 1, 2 and 4 share one time and stay in the order
    // they were added, which takes a stable sort.
    EXPECT_EQ(idsOf(registry.records()), (std::vector<Uuid>{accountID(3), accountID(1), accountID(2), accountID(4)}));

    // Replacing keeps one record per ID and places it by its new time.
    registry.upsert(record(3, "2025-01-01T00:00:00Z", "Renamed"));
    auto records = registry.records();
    EXPECT_EQ(idsOf(records), (std::vector<Uuid>{accountID(1), accountID(2), accountID(4), accountID(3)}));
    EXPECT_EQ(records.back().account.displayName, "Renamed");

    // Replacing the middle tie keeps its place among equals.
    registry.upsert(record(2, "2024-03-01T00:00:00Z", "Grace"));
    EXPECT_EQ(idsOf(registry.records()), (std::vector<Uuid>{accountID(1), accountID(2), accountID(4), accountID(3)}));
}

TEST_F(AccountRegistryTest, ReadsFileOrderAndSortsAtTheNextSave) {
    auto late = record(1, "2024-05-01T00:00:00Z");
    auto early = record(2, "2024-01-01T00:00:00Z");
    // Written past the registry, so that May stands before January in the file. Reading returns
    // that order untouched, and the next save sorts the old records along with the new one.
    writeFile(file, json::serialize(nlohmann::json::array({late.toJSON(), early.toJSON()})));
    EXPECT_EQ(idsOf(registry.records()), (std::vector<Uuid>{accountID(1), accountID(2)}));
    registry.upsert(record(3, "2024-03-01T00:00:00Z"));
    EXPECT_EQ(idsOf(registry.records()), (std::vector<Uuid>{accountID(2), accountID(3), accountID(1)}));
}

TEST_F(AccountRegistryTest, DuplicateIDsAreReplacedAndRemovedOneAtATime) {
    auto first = record(1, "2024-01-01T00:00:00Z", "First");
    auto second = record(1, "2024-02-01T00:00:00Z", "Second");
    writeFile(file, json::serialize(nlohmann::json::array({first.toJSON(), second.toJSON()})));

    // Only the first record with the ID is replaced. The second stays, and it takes one removal
    // each to be rid of both.
    registry.upsert(record(1, "2024-01-01T00:00:00Z", "Replaced"));
    auto records = registry.records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].account.displayName, "Replaced");
    EXPECT_EQ(records[1].account.displayName, "Second");

    EXPECT_EQ(registry.remove(accountID(1))->account.displayName, "Replaced");
    EXPECT_EQ(registry.records(), std::vector<AccountRecord>{second});
    EXPECT_EQ(registry.remove(accountID(1)), second);
    EXPECT_TRUE(registry.records().empty());
    // Removing the last record leaves a file with an empty array, not a missing file.
    EXPECT_EQ(nlohmann::json::parse(readFile(file)), nlohmann::json::array());
}

TEST_F(AccountRegistryTest, RemovingAnUnknownIDWritesNothing) {
    // A hand-ordered file would be re-sorted by any save.
    auto text = json::serialize(nlohmann::json::array(
        {record(1, "2024-05-01T00:00:00Z").toJSON(), record(2, "2024-01-01T00:00:00Z").toJSON()}));
    writeFile(file, text);
    EXPECT_EQ(registry.remove(accountID(9)), std::nullopt);
    EXPECT_EQ(readFile(file), text);
}

TEST_F(AccountRegistryTest, UpdatingReplacesOnlyARecordTheFileStillHolds) {
    constexpr std::string_view kReadFailed = "Tamrel could not restore the saved account list.";
    // Nothing to update in a missing file: it stays missing.
    EXPECT_FALSE(registry.update(record(1, "2024-01-01T00:00:00Z")));
    EXPECT_FALSE(fs::exists(file));

    registry.upsert(record(1, "2024-01-01T00:00:00Z"));
    registry.upsert(record(2, "2024-02-01T00:00:00Z"));
    EXPECT_TRUE(registry.update(record(1, "2024-03-01T00:00:00Z", "Renamed")));
    auto records = registry.records();
    EXPECT_EQ(idsOf(records), (std::vector<Uuid>{accountID(2), accountID(1)}));  // placed by its new time
    EXPECT_EQ(records.back().account.displayName, "Renamed");

    // A record taken out is not written back, and the file is left as it is.
    ASSERT_TRUE(registry.remove(accountID(2)));
    const auto text = readFile(file);
    // Unlike upsert, update never adds: an account removed in the meantime does not come back
    // through a late change to its record.
    EXPECT_FALSE(registry.update(record(2, "2024-02-01T00:00:00Z", "Back")));
    EXPECT_EQ(readFile(file), text);

    // An unreadable file fails the update and keeps its bytes.
    writeFile(file, "{ not json");
    // An update does not move a damaged list out of the way as upsert does; it fails and leaves
    // the file where it is.
    tamrel::testing::expectStoreError<AccountRegistryError>(AccountRegistryError::Case::readFailed, kReadFailed, [&] {
        registry.update(record(1, "2024-01-01T00:00:00Z"));
    });
    EXPECT_EQ(readFile(file), "{ not json");
}

TEST_F(AccountRegistryTest, AddingAnAccountKeepsAnUnreadableListBesideTheNewOne) {
    constexpr std::string_view kReadFailed = "Tamrel could not restore the saved account list.";
    // Without this, a damaged list would refuse every account for good; the
    // damaged bytes are never overwritten nor deleted, each under a name of
    // its own.
    const std::vector<std::string> damaged = {"{ not json", "[{\"account\": 1}]"};
    std::vector<fs::path> kept;
    for (std::size_t i = 0; i < damaged.size(); ++i) {
        writeFile(file, damaged[i]);
        // Asked for before the upsert, this gives the name under which the damaged bytes are found
        // afterwards. In the second round the plain name is taken, so it ends in -2.
        const fs::path aside = registry.unreadableFileCopy();
        EXPECT_EQ(aside, i == 0 ? fs::path(file.string() + ".unreadable") : fs::path(file.string() + ".unreadable-2"));
        registry.upsert(record(static_cast<int>(i) + 1, "2024-01-01T00:00:00Z"));
        // The second round overwrote the first round's good list with damage, so only account 2 is
        // in the new list.
        EXPECT_EQ(idsOf(registry.records()), std::vector<Uuid>{accountID(static_cast<int>(i) + 1)});
        EXPECT_EQ(readFile(aside), damaged[i]);
        kept.push_back(aside);
    }
    EXPECT_EQ(readFile(kept.front()), damaged.front());

    // A folder that cannot be used (a link to one that is gone) keeps the
    // read failure, with its reason, and nothing is made.
    fs::remove_all(file.parent_path());
    // The link's target is never created. A save that made missing folders through the link would
    // create it, which the last check rules out.
    fs::create_directory_symlink(temporary / "elsewhere", file.parent_path());
    const auto error =
        tamrel::testing::thrownError<AccountRegistryError>([&] { registry.upsert(record(3, "2024-01-01T00:00:00Z")); });
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->kind(), AccountRegistryError::Case::readFailed);
    EXPECT_EQ(std::string_view(error->what()), kReadFailed);
    EXPECT_EQ(error->refusal().sentence, "The data folder " + file.parent_path().string() + " is a link to " +
                                             (temporary / "elsewhere").string() + ", which does not exist.");
    EXPECT_TRUE(error->refusal().concernsFolder);
    EXPECT_FALSE(fs::exists(temporary / "elsewhere"));
}

}  // namespace
