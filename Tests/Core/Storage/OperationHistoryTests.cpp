/*
 * Exercises the stored operation history and the planning of reverts from it, first the JSON
 * coding, then the store, then the planner. Sample entries come from one builder, so an entry's
 * number fixes its identity and timestamp, and tests can compare whole entries after a round trip.
 * The store tests write through a store to a file in a temporary directory and read back either
 * the entries or the raw bytes. The planner tests need no file: they pass an entry with a selected
 * account, project and database, and check the resulting staged change or the refusal. Where
 * identity and time must be exact, a fixed clock and a counting id source are injected.
 */
#include "FileStoreTestSupport.h"
#include "Storage/OperationHistory.h"
#include "Values/JSONReading.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <set>
#include <thread>

using namespace tamrel;
using tamrel::testing::readFile;
using tamrel::testing::ScopedEnvironment;
using tamrel::testing::TemporaryDirectory;
using tamrel::testing::writeFile;
namespace fs = std::filesystem;

namespace {

// Must stay above the sample documents below: they are built during static initialisation, which
// runs top to bottom within a source file, and document() reads this prefix.
const std::string kRoot = "projects/shop/databases/(default)/documents/";

// Meant for literals that are valid RFC 3339, since the parse result is dereferenced directly.
Instant at(const char* text) { return *parseRFC3339(text); }

// The number goes in the last byte, so ids are distinct and predictable for 0 to 255. For example
// 200 is 0xC8 and prints as AB000000-0000-0000-0000-0000000000C8, which the coding test looks for.
Uuid idNumber(std::uint8_t number) {
    std::array<std::uint8_t, 16> bytes{};
    bytes[0] = 0xAB;
    bytes[15] = number;
    return Uuid(bytes);
}

// A document as Firestore returns it: update times carry microseconds.
FirestoreDocument document(const std::string& path, std::int64_t version, const char* updateTime) {
    FieldMap fields;
    fields.set("version", FirestoreValue::integer(version));
    fields.set("label", FirestoreValue::string("v" + std::to_string(version)));
    // The create time is the same for each version, so two versions of one path differ only in
    // their fields and update time, as after a real update.
    return {kRoot + path, std::move(fields), at("2024-01-01T08:00:00.000001Z"), at(updateTime)};
}

// The same document before and after an update. kNew is the state the recorded operation left
// behind, so a revert has to find it in place, and kOld is the state a revert brings back.
const FirestoreDocument kOld = document("orders/o1", 1, "2024-03-01T10:00:00.123456Z");
const FirestoreDocument kNew = document("orders/o1", 2, "2024-03-01T10:05:00.654321Z");

// The number drives both id and timestamp: entry(1) is stamped 10:05:02.250001 and entry(3)
// 10:05:04.250001. Calling it twice with the same arguments gives equal entries, which lets tests
// write entry(1) again as the expected value.
OperationHistoryEntry entry(std::uint8_t number, ChangeOperation operation = ChangeOperation::update,
                            OperationOutcome outcome = OperationOutcome::succeeded()) {
    OperationHistoryEntry e;
    e.id = idNumber(number);
    // Account 200 is also the default account of the planner fixture's plan(), so an unmodified
    // entry passes the account check.
    e.accountID = idNumber(200);
    e.projectID = "shop";
    e.databaseID = "(default)";
    e.path = "orders/o1";
    e.operation = operation;
    // Snapshots follow the operation: a create has no earlier state, a delete has no later one,
    // and an update carries both.
    if (operation != ChangeOperation::create) e.before = kOld;
    if (operation != ChangeOperation::delete_) e.after = kNew;
    e.timestamp = at("2024-03-01T10:05:01.250001Z") + std::chrono::seconds(number);
    e.outcome = std::move(outcome);
    return e;
}

// Keeps the order of the entries, so comparing the result checks the order as well as the content.
std::vector<Uuid> idsOf(const std::vector<OperationHistoryEntry>& entries) {
    std::vector<Uuid> ids;
    for (const auto& e : entries) ids.push_back(e.id);
    return ids;
}

// Goes through text rather than handing over a JSON value, so parsing and fromJSON are both
// covered. Tests expect json::DecodingError when a member is missing or has an unacceptable value.
template <typename T>
T decode(const std::string& text) {
    return json::decode(text, [](const json::Node& node) { return T::fromJSON(node); });
}

// --- Coding ----------------------------------------------------------------

TEST(OperationOutcomeTest, CodesEachCaseAsOneMemberObject) {
    EXPECT_EQ(json::serialize(OperationOutcome::succeeded().toJSON()), R"({"succeeded":{}})");
    EXPECT_EQ(json::serialize(OperationOutcome::failed("Quota exceeded.").toJSON()),
              R"({"failed":{"message":"Quota exceeded."}})");

    struct Case {
        const char* text;
        std::optional<OperationOutcome> expected;  // nothing: the read fails
    };
    // Exactly one known case must be present. Unknown members beside or inside it are ignored, but
    // two known cases together fail even though each is valid alone, and so do an empty object, a
    // failure without a message and a bare string. An empty message is still a message.
    const Case cases[] = {
        {R"({"succeeded":{}})", OperationOutcome::succeeded()},
        {R"({"succeeded":{"ignored":1},"other":true})", OperationOutcome::succeeded()},
        {R"({"failed":{"message":""}})", OperationOutcome::failed("")},
        {R"({"failed":{"message":"Denied"}})", OperationOutcome::failed("Denied")},
        {R"({"succeeded":{},"failed":{"message":"x"}})", std::nullopt},
        {R"({})", std::nullopt},
        {R"({"failed":{}})", std::nullopt},
        {R"("succeeded")", std::nullopt},
    };
    for (const auto& c : cases) {
        if (c.expected) {
            EXPECT_EQ(decode<OperationOutcome>(c.text), *c.expected) << c.text;
        } else {
            EXPECT_THROW(decode<OperationOutcome>(c.text), json::DecodingError) << c.text;
        }
    }
    // Equality includes the message, and a failure with an empty message is still different from
    // success.
    EXPECT_NE(OperationOutcome::failed("a"), OperationOutcome::failed("b"));
    EXPECT_NE(OperationOutcome::failed(""), OperationOutcome::succeeded());
}

TEST(OperationHistoryEntryTest, CodingKeepsFractionsAndLeavesOutAbsentMembers) {
    // The builder adds one second to 10:05:01.250001, hence the 10:05:02.250001 expected below.
    // All six fractional digits must survive in the text.
    auto full = entry(1);
    auto text = json::serialize(full.toJSON());
    EXPECT_NE(text.find(R"("timestamp":"2024-03-01T10:05:02.250001Z")"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("updateTime":"2024-03-01T10:00:00.123456Z")"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("accountID":"AB000000-0000-0000-0000-0000000000C8")"), std::string::npos) << text;
    EXPECT_EQ(decode<OperationHistoryEntry>(text), full);

    // A create already lacks the before snapshot; clearing the account and the after snapshot
    // leaves no optional member set.
    auto bare = entry(2, ChangeOperation::create);
    bare.accountID.reset();
    bare.after.reset();
    auto bareJSON = bare.toJSON();
    // Absent values must be left out altogether: contains() would also be true for a member
    // written as null.
    EXPECT_FALSE(bareJSON.contains("accountID"));
    EXPECT_FALSE(bareJSON.contains("before"));
    EXPECT_FALSE(bareJSON.contains("after"));
    EXPECT_EQ(decode<OperationHistoryEntry>(json::serialize(bareJSON)), bare);
}

TEST(OperationHistoryEntryTest, RequiresEveryAlwaysWrittenMember) {
    for (const char* member : {"id", "projectID", "databaseID", "path", "operation", "timestamp", "outcome"}) {
        // Built anew on each pass, so exactly one member is missing at a time and the failure can
        // be put down to it.
        auto object = entry(1).toJSON();
        object.erase(member);
        EXPECT_THROW(decode<OperationHistoryEntry>(json::serialize(object)), json::DecodingError) << member;
    }
    auto object = entry(1).toJSON();
    // An operation name outside the known set is an error, while an unknown member, tested next,
    // is ignored.
    object["operation"] = "merge";
    EXPECT_THROW(decode<OperationHistoryEntry>(json::serialize(object)), json::DecodingError);
    object = entry(1).toJSON();
    object["unknown"] = 42;
    EXPECT_EQ(decode<OperationHistoryEntry>(json::serialize(object)), entry(1));
}

// --- Store -----------------------------------------------------------------

class OperationHistoryStoreTest : public ::testing::Test {
protected:
    // Declared before file, because members are initialised in declaration order and file is built
    // from this directory's path.
    TemporaryDirectory temporary;
    // The same place the application store uses once XDG_DATA_HOME points at the temporary
    // directory. The fixture does not create the Tamrel folder, so a first record has to cope with
    // its absence.
    fs::path file = temporary / "Tamrel" / "history.json";

    // Each call makes a new store over the same file, so what one records another can only see
    // through the disk.
    OperationHistoryStore store(std::int64_t limit = 2000) const { return OperationHistoryStore(file, limit); }
};

constexpr std::string_view kWriteFailed = "Tamrel could not save local operation history.";

TEST_F(OperationHistoryStoreTest, ApplicationStoreKeeps2000EntriesPrettyPrintedWithSortedMembers) {
    // Set before the application store is made, so that its path resolves inside the temporary
    // directory and not in the user's real data folder.
    ScopedEnvironment dataHome("XDG_DATA_HOME", temporary.path().string());
    auto history = OperationHistoryStore::applicationSupport();
    EXPECT_EQ(history.maximumEntries(), 2000);

    history.record(entry(1));
    auto text = readFile(file);
    // rfind with position 0 can only match at the start of the text, so this is a starts-with
    // check.
    EXPECT_EQ(text.rfind("[\n  {\n", 0), 0u) << text;  // pretty-printed
    // Members in name order.
    EXPECT_LT(text.find("\"accountID\""), text.find("\"after\""));
    EXPECT_LT(text.find("\"before\""), text.find("\"databaseID\""));
    EXPECT_LT(text.find("\"outcome\""), text.find("\"timestamp\""));
}

TEST_F(OperationHistoryStoreTest, KeepsInsertionOrderNewestFirstWhateverTheTimestamps) {
    auto history = store();
    auto late = entry(1);
    // Years later than the entries recorded after it. Sorting by timestamp would put this entry
    // first, but it has to come out last because it was recorded first.
    late.timestamp = at("2030-01-01T00:00:00Z");
    history.record(late);
    history.record(entry(2));
    history.record(entry(3, ChangeOperation::delete_, OperationOutcome::failed("Denied")));
    auto entries = history.entries();
    EXPECT_EQ(idsOf(entries), (std::vector<Uuid>{idNumber(3), idNumber(2), idNumber(1)}));
    EXPECT_EQ(entries[0], entry(3, ChangeOperation::delete_, OperationOutcome::failed("Denied")));
    EXPECT_EQ(entries[2], late);
}

// A limit below 1 is raised to 1, so both 0 and -7 keep a single entry, and a limit above the
// number of records drops nothing.
TEST_F(OperationHistoryStoreTest, TrimsToTheLimitDroppingTheOldest) {
    struct Case {
        std::int64_t limit;
        std::int64_t used;
    };
    for (auto [limit, used] : {Case{0, 1}, Case{-7, 1}, Case{1, 1}, Case{3, 3}, Case{10, 10}}) {
        // Each limit starts from no file, or entries left by the previous limit would be counted
        // too.
        fs::remove(file);
        auto history = store(limit);
        EXPECT_EQ(history.maximumEntries(), used);
        for (std::uint8_t n = 1; n <= 5; ++n) history.record(entry(n));
        std::vector<Uuid> expected;
        // Rebuilds the expected ids newest first: with 3 in use it collects 5, 4, 3 and stops, and
        // with 10 it runs out at 1 after five ids.
        for (std::int64_t n = 5; n >= 1 && static_cast<std::int64_t>(expected.size()) < used; --n) {
            expected.push_back(idNumber(static_cast<std::uint8_t>(n)));
        }
        EXPECT_EQ(idsOf(history.entries()), expected) << "limit " << limit;
    }
}

TEST_F(OperationHistoryStoreTest, AFileLongerThanTheLimitIsReadWholeAndCutAtTheNextRecord) {
    // A new store for each record, so the five entries can only accumulate through the file.
    for (std::uint8_t n = 1; n <= 5; ++n) store(10).record(entry(n));
    auto small = store(3);
    // Reading does not apply the limit. Only the next record trims, and it counts the new entry: 6
    // joins 5, 4, 3, 2, 1 and the newest three stay.
    EXPECT_EQ(small.entries().size(), 5u);
    small.record(entry(6));
    EXPECT_EQ(idsOf(small.entries()), (std::vector<Uuid>{idNumber(6), idNumber(5), idNumber(4)}));
}

TEST_F(OperationHistoryStoreTest, KeepsToItsSizeDroppingTheOldestAndRefusesAnEntryThatAloneIsLarger) {
    // The size of a file of one entry and of three, as the store writes them.
    const auto sizeOf = [&](int count) {
        // Measured from an empty start each time. Entries 1 to 9 all serialise to the same length,
        // because their ids and timestamps have a fixed width, so sizes measured with some numbers
        // hold for others.
        fs::remove(file);
        for (std::uint8_t n = 1; n <= count; ++n) store().record(entry(n));
        return fs::file_size(file);
    };
    const auto one = sizeOf(1);
    const auto three = sizeOf(3);
    // Room for three entries, not four: the fourth record drops the oldest.
    fs::remove(file);
    // Ten spare bytes are far less than another entry needs. The count limit of 2000 is never
    // reached here, so only the size can cause the dropping.
    OperationHistoryStore bounded(file, 2000, three + 10);
    EXPECT_EQ(bounded.maximumSize(), three + 10);
    for (std::uint8_t n = 1; n <= 5; ++n) bounded.record(entry(n));
    EXPECT_EQ(idsOf(bounded.entries()), (std::vector<Uuid>{idNumber(5), idNumber(4), idNumber(3)}));
    EXPECT_LE(fs::file_size(file), three + 10);

    // An entry that alone is larger fails, and the history stays as it was.
    writeFile(file, "[]");
    // Entry 9 alone would make a file of exactly the measured one-entry size, one byte over this
    // bound. There is nothing older to drop that could make it fit, so the record must fail.
    const auto error = tamrel::testing::thrownError<OperationHistoryError>(
        [&] { OperationHistoryStore(file, 2000, one - 1).record(entry(9)); });
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->kind(), OperationHistoryError::Case::writeFailed);
    EXPECT_EQ(error->refusal().sentence, "The new content of " + file.string() + " would be larger than " +
                                             std::to_string(one - 1) + " bytes, the most Tamrel reads from it.");
    // Compared as raw text: a refused record must not rewrite the file even in an equivalent form.
    EXPECT_EQ(readFile(file), "[]");
}

TEST_F(OperationHistoryStoreTest, InstantsKeepTheirFractionsThroughTheFile) {
    // Reverts are guarded by the document's exact update time; a time cut to
    // whole seconds would never match the remote document again.
    auto history = store();
    history.record(entry(1));
    auto stored = history.entries().at(0);
    EXPECT_EQ(stored, entry(1));
    EXPECT_EQ(stored.after->updateTime, at("2024-03-01T10:05:00.654321Z"));

    // Uses the planner's own clock and ids, as only the guard matters here: the document expected
    // on the remote side must equal the stored after snapshot, microseconds included.
    auto revert = HistoryRevertPlanner::stagedChange(stored, idNumber(200), "shop", "(default)");
    EXPECT_EQ(revert.expectedCurrentDocument, kNew);
}

TEST_F(OperationHistoryStoreTest, OnlyClearingGetsPastAnUnreadableFile) {
    writeFile(file, "garbage");
    auto history = store();
    // Recording has to read the existing history first, so unreadable content makes it fail, and
    // the file is left exactly as it was instead of being replaced.
    EXPECT_THROW(history.record(entry(9)), OperationHistoryError);
    EXPECT_EQ(readFile(file), "garbage");

    history.removeAll();
    // Clearing deletes the file without parsing it and leaves its folder in place, after which
    // recording starts a new history.
    EXPECT_FALSE(fs::exists(file));
    EXPECT_TRUE(fs::is_directory(file.parent_path()));
    history.record(entry(9));
    EXPECT_EQ(idsOf(history.entries()), std::vector<Uuid>{idNumber(9)});
}

TEST_F(OperationHistoryStoreTest, ClearingFailsWhereTheFileCannotBeDeleted) {
    // A folder where the file should be cannot be deleted as a file.
    OperationHistoryStore blocked(temporary / "Tamrel" / "blocked", 10);
    // The nested folder makes the blocked one non-empty, and its survival below shows that
    // clearing removed nothing.
    fs::create_directories(temporary / "Tamrel" / "blocked" / "inside");
    tamrel::testing::expectStoreError<OperationHistoryError>(OperationHistoryError::Case::writeFailed, kWriteFailed,
                                                             [&] { blocked.removeAll(); });
    EXPECT_TRUE(fs::is_directory(temporary / "Tamrel" / "blocked" / "inside"));
    // The failure says why.
    const auto error = tamrel::testing::thrownError<OperationHistoryError>([&] { blocked.removeAll(); });
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->refusal().sentence, (temporary / "Tamrel" / "blocked").string() +
                                             " is a folder, not a regular file, and Tamrel deletes no folder.");
    EXPECT_TRUE(error->refusal().fileIsFolder);
    EXPECT_FALSE(error->refusal().concernsFolder);
}

TEST_F(OperationHistoryStoreTest, StoresOnOneFileWritingConcurrentlyLoseNothing) {
    // Two spellings of the same file, one through a symbolic link.
    fs::create_directory_symlink(temporary.path(), temporary / "link");
    // Two store objects with differently spelled paths: writers have to be kept apart by the file
    // they reach, not by the object or the path text.
    const OperationHistoryStore stores[] = {
        OperationHistoryStore(file, 2000),
        OperationHistoryStore(temporary / "link" / "." / "Tamrel" / "history.json", 2000)};
    constexpr int kThreads = 4;
    constexpr int kPerThread = 15;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is captured by value because the loop goes on changing t. The stores
        // are captured by reference and outlive the threads, which are joined below.
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) {
                // Gives each thread its own block of numbers: 1 to 15, 16 to 30, 31 to 45 and 46
                // to 60. No two records share an id, and 60 stays far below the limit of 2000, so
                // trimming cannot account for a missing entry.
                auto e = entry(static_cast<std::uint8_t>(t * kPerThread + i + 1));
                // Even threads use the first store and odd ones the second, so there is contention
                // both within one store and between the two.
                stores[t % 2].record(e);
            }
        });
    }
    for (auto& thread : threads) thread.join();

    auto ids = idsOf(stores[0].entries());
    EXPECT_EQ(ids.size(), static_cast<std::size_t>(kThreads * kPerThread));
    // The size alone could be right with one entry doubled and another lost; the set rules that
    // out.
    EXPECT_EQ(std::set<Uuid>(ids.begin(), ids.end()).size(), ids.size());
}

// --- Revert planning -------------------------------------------------------

class RevertPlannerTest : public ::testing::Test {
protected:
    const Instant now = at("2024-06-01T12:00:00.000042Z");
    // The id source increments before use, so the first id issued in a test is number 101.
    std::uint8_t issued = 100;
    Clock clock = [this] { return now; };
    UuidGenerator ids = [this] { return idNumber(++issued); };

    // The defaults match what entry() records, so plan(e) passes the workspace and account checks
    // and a test overrides only what it is about.
    StagedChange plan(const OperationHistoryEntry& e, std::optional<Uuid> account = idNumber(200),
                      const std::string& project = "shop", const std::string& database = "(default)") {
        return HistoryRevertPlanner::stagedChange(e, account, project, database, clock, ids);
    }
};

TEST_F(RevertPlannerTest, RefusesInTheOrderOfItsChecks) {
    using Error = HistoryRevertPlanError;
    // This and the helpers below take the entry by value and return the changed copy, so they can
    // be nested to combine several defects in one case.
    auto failed = [](OperationHistoryEntry e) {
        e.outcome = OperationOutcome::failed("Denied");
        return e;
    };
    auto inProject = [](OperationHistoryEntry e, const char* project, const char* database) {
        e.projectID = project;
        e.databaseID = database;
        return e;
    };
    auto withoutAfter = [](OperationHistoryEntry e) {
        e.after.reset();
        return e;
    };
    auto withoutBefore = [](OperationHistoryEntry e) {
        e.before.reset();
        return e;
    };
    const std::string otherWorkspace =
        "Switch to shop / (default) before staging this revert. Tamrel will not redirect a historical write to the "
        "current workspace.";
    struct Case {
        const char* name;
        OperationHistoryEntry entry;
        std::optional<Uuid> account;
        const char* project;
        const char* database;
        Error expected;
        std::string sentence;
    };
    // Cases with more than one defect fix the order of the checks: outcome first, then project and
    // database, then account, then snapshots. The first case fails in all four respects and must
    // still report the failed operation. A mismatch names the workspace recorded in the entry, not
    // the selected one.
    const Case cases[] = {
        {"failed beats everything", failed(withoutAfter(entry(1, ChangeOperation::create))), std::nullopt, "other",
         "other", Error::operationDidNotSucceed(),
         "Failed operations cannot be reverted because no remote change was confirmed."},
        {"failed with snapshots", failed(entry(1)), idNumber(200), "shop", "(default)", Error::operationDidNotSucceed(),
         "Failed operations cannot be reverted because no remote change was confirmed."},
        {"project before account", entry(1), idNumber(7), "other", "(default)",
         Error::workspaceMismatch("shop", "(default)"), otherWorkspace},
        {"names the recorded database", entry(1), idNumber(200), "shop", "eu-db",
         Error::workspaceMismatch("shop", "(default)"), otherWorkspace},
        {"recorded pair of another project", inProject(entry(1), "billing", "ledger"), idNumber(200), "shop",
         "(default)", Error::workspaceMismatch("billing", "ledger"),
         "Switch to billing / ledger before staging this revert. Tamrel will not redirect a historical write to the "
         "current workspace."},
        {"other account", entry(1), idNumber(7), "shop", "(default)", Error::accountMismatch(),
         "Switch to the account that performed this operation before staging its revert."},
        {"no account selected", entry(1), std::nullopt, "shop", "(default)", Error::accountMismatch(),
         "Switch to the account that performed this operation before staging its revert."},
        {"account before snapshots", withoutBefore(entry(1)), idNumber(7), "shop", "(default)",
         Error::accountMismatch(), "Switch to the account that performed this operation before staging its revert."},
        {"create without after", withoutAfter(entry(1, ChangeOperation::create)), idNumber(200), "shop", "(default)",
         Error::missingCreatedSnapshot(),
         "This history entry has no created-document snapshot, so Tamrel cannot revert it safely."},
        {"update without before", withoutBefore(entry(1)), idNumber(200), "shop", "(default)",
         Error::missingUpdatedSnapshots(),
         "This history entry needs both before and after snapshots for a safe revert."},
        {"update without after", withoutAfter(entry(1)), idNumber(200), "shop", "(default)",
         Error::missingUpdatedSnapshots(),
         "This history entry needs both before and after snapshots for a safe revert."},
        {"delete without before", withoutBefore(entry(1, ChangeOperation::delete_)), idNumber(200), "shop", "(default)",
         Error::missingDeletedSnapshot(),
         "This history entry has no deleted-document snapshot, so Tamrel cannot restore it safely."},
    };
    for (const auto& c : cases) {
        // Adds the case name to a failure message, as the checks below do not print it themselves.
        SCOPED_TRACE(c.name);
        try {
            plan(c.entry, c.account, c.project, c.database);
            ADD_FAILURE() << "planned";
        } catch (const HistoryRevertPlanError& error) {
            EXPECT_EQ(error, c.expected);
            // The expected sentence is a std::string, so the text is compared and not the pointer
            // what() returns.
            EXPECT_EQ(error.what(), c.sentence);
        }
    }
    EXPECT_NE(Error::workspaceMismatch("a", "b"), Error::workspaceMismatch("a", "c"));
}

TEST_F(RevertPlannerTest, BuildsTheUndoingChangeForEachOperation) {
    const std::string path = "orders/o1";
    struct Case {
        ChangeOperation recorded;
        StagedChange expected;
    };
    // Reverting swaps the snapshots: the recorded after becomes the new before, and the recorded
    // before the new after. Create turns into delete and delete into create, while update stays
    // update. A revert of a create or update expects kNew to be the current document; a revert of
    // a delete has no document to expect.
    const Case cases[] = {
        {ChangeOperation::create,
         {idNumber(101), ChangeOperation::delete_, path, kNew, std::nullopt, now, kNew, std::nullopt, true}},
        {ChangeOperation::update,
         {idNumber(101), ChangeOperation::update, path, kNew, kOld, now, kNew, std::nullopt, true}},
        {ChangeOperation::delete_,
         {idNumber(101), ChangeOperation::create, path, std::nullopt, kOld, now, std::nullopt, true, true}},
    };
    for (const auto& c : cases) {
        // Restarts the counter so that each case gets id 101, as the table expects.
        issued = 100;
        auto e = entry(1, c.recorded);
        e.path = "ignored/path";  // the path comes from the snapshot
        EXPECT_EQ(plan(e), c.expected) << toString(c.recorded);
    }
}

TEST_F(RevertPlannerTest, AcceptsEntriesWithoutAccountForAnyAccountAndNeedsOnlyItsSnapshot) {
    auto create = entry(1, ChangeOperation::create);
    create.accountID.reset();
    // An entry that records no account skips the account check, whether or not one is selected.
    EXPECT_NO_THROW(plan(create, std::nullopt));
    EXPECT_NO_THROW(plan(create, idNumber(9)));

    auto remove = entry(2, ChangeOperation::delete_);
    remove.after.reset();
    EXPECT_EQ(plan(remove).after, kOld);

    // A snapshot without "/documents/" in its name keeps its whole name.
    auto local = entry(3, ChangeOperation::create);
    local.after->name = "orders/o9";
    EXPECT_EQ(plan(local).path, "orders/o9");
}

TEST_F(RevertPlannerTest, PlanningTwiceDiffersOnlyInIdentityAndTime) {
    // Planned without an injected clock or id source, so the planner's defaults are in use.
    auto first = HistoryRevertPlanner::stagedChange(entry(1), idNumber(200), "shop", "(default)");
    auto second = HistoryRevertPlanner::stagedChange(entry(1), idNumber(200), "shop", "(default)");
    // Only the ids are required to differ. The two times may coincide if the calls fall close
    // together, so they are evened out below without being compared.
    EXPECT_NE(first.id, second.id);
    second.id = first.id;
    second.createdAt = first.createdAt;
    EXPECT_EQ(first, second);
}

}  // namespace
