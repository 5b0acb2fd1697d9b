// What the three local stores share through their one record file: a missing
// file, the first save, a file that does not read, a failed write and writes
// killed midway behave the same for the accounts, the saved queries and the
// operation history.

#include "FileStoreTestSupport.h"
#include "Storage/AccountRegistry.h"
#include "Storage/OperationHistory.h"
#include "Storage/SavedQueries.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <functional>
#include <random>
#include <set>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tamrel;
using tamrel::testing::permissionsOf;
using tamrel::testing::readFile;
using tamrel::testing::ScopedEnvironment;
using tamrel::testing::ScopedUmask;
using tamrel::testing::TemporaryDirectory;
using tamrel::testing::writeFile;
namespace fs = std::filesystem;

namespace {

Instant at(const char* text) { return *parseRFC3339(text); }

// The identity of record `number`: its UUID carries the number.
Uuid numbered(std::uint8_t tag, int number) {
    // The number goes into the last four bytes, highest first, and the tag into the first, so IDs
    // with different tags never meet. For 258, byte 14 is 1 and byte 15 is 2.
    std::array<std::uint8_t, 16> bytes{};
    bytes[0] = tag;
    bytes[12] = static_cast<std::uint8_t>(number >> 24);
    bytes[13] = static_cast<std::uint8_t>(number >> 16);
    bytes[14] = static_cast<std::uint8_t>(number >> 8);
    bytes[15] = static_cast<std::uint8_t>(number);
    return Uuid(bytes);
}

// Undoes numbered() and ignores the tag: bytes 1 and 2 at the end give 256 + 2 = 258.
int numberOf(const Uuid& id) {
    const auto& bytes = id.bytes();
    return (bytes[12] << 24) | (bytes[13] << 16) | (bytes[14] << 8) | bytes[15];
}

// --- The three stores -------------------------------------------------------

struct AccountsFile {
    using Store = AccountRegistry;
    using Error = AccountRegistryError;
    // This type and the two after it give the typed tests one set of static names for three
    // different stores. A test written against these names runs unchanged for each store.
    static constexpr const char* fileName = "accounts.json";
    static constexpr std::string_view readFailed = "Tamrel could not restore the saved account list.";
    static constexpr std::string_view writeFailed = "Tamrel could not save the account list.";
    // The size test makes a file one byte larger than this, so it must be the limit the opened
    // store really uses.
    static constexpr std::size_t maximumSize = filestore::defaultMaximumFileSize;

    static Store open(const fs::path& file) { return Store(file); }
    static Store standard() { return Store::applicationSupport(); }
    static AccountRecord record(int number, std::string name = "Ada") {
        TamrelAccount account{numbered(0xC0, number), std::move(name), "ada@example.com", AccountKind::google,
                              std::nullopt, "1234"};
        return AccountRecord{account, {}, {}, std::nullopt, {}, at("2024-01-01T00:00:00Z")};
    }
    // 0xC3 opens a two-byte UTF-8 sequence that never continues, so the record can be built but
    // not written as JSON.
    static AccountRecord unwritable(int number) { return record(number, "\xC3"); }  // not UTF-8
    static void add(const Store& store, const AccountRecord& r) { store.upsert(r); }
    // Keeps the order in which the store returns its records; the tests that use more than one
    // record compare them as a set.
    static std::vector<int> numbers(const Store& store) {
        std::vector<int> result;
        for (const auto& r : store.records()) result.push_back(numberOf(r.id()));
        return result;
    }
    // What touches the file without changing anything when it is missing.
    static void leaveAlone(const Store& store) { EXPECT_EQ(store.remove(numbered(0xC0, 9)), std::nullopt); }
    // The functions hold the store by reference, so it must outlive the returned list.
    static std::vector<std::function<void()>> operations(const Store& store) {
        // Adding an account moves an unreadable list aside instead (see the
        // registry's own tests).
        return {[&] { store.records(); }, [&] { store.remove(numbered(0xC0, 2)); }};
    }
    // The first record is sound and the second lacks a member: one bad record must fail the whole
    // list instead of being skipped.
    static std::vector<std::string> unreadable() {
        auto missingOverrides = record(1).toJSON();
        missingOverrides.erase("environmentOverrides");
        return {json::serialize(nlohmann::json::array({record(2).toJSON(), missingOverrides}))};
    }
};

// The same set of names for the saved queries. Here adding a query is among the operations that
// must fail on an unreadable file, unlike for the accounts.
struct SavedQueriesFile {
    using Store = SavedQueryStore;
    using Error = SavedQueryStoreError;
    static constexpr const char* fileName = "saved-queries.json";
    static constexpr std::string_view readFailed = "Tamrel could not restore saved queries.";
    static constexpr std::string_view writeFailed = "Tamrel could not save the query.";
    static constexpr std::size_t maximumSize = filestore::defaultMaximumFileSize;

    static Store open(const fs::path& file) { return Store(file); }
    static Store standard() { return Store::applicationSupport(); }
    // Creation and update times are the same for each number, so records differ by ID and, where
    // given, by name.
    static SavedQuery record(int number, std::string name = "Open orders") {
        QueryFilter status{numbered(0x5B, 1), "status", QueryOperator::equal, FirestoreValue::string("open")};
        return SavedQuery{numbered(0x5A, number),
                          std::move(name),
                          FirestoreQuery("orders", {status}, {}, 50),
                          numbered(0x5C, 1),
                          "shop",
                          "(default)",
                          false,
                          at("2024-01-01T00:00:00Z"),
                          at("2024-01-01T00:00:00Z")};
    }
    // 0xE2 0x82 are the first two bytes of a three-byte UTF-8 sequence; the text ends before the
    // third.
    static SavedQuery unwritable(int number) { return record(number, "bad \xE2\x82"); }
    static void add(const Store& store, const SavedQuery& q) { store.upsert(q); }
    static std::vector<int> numbers(const Store& store) {
        std::vector<int> result;
        for (const auto& q : store.records()) result.push_back(numberOf(q.id));
        return result;
    }
    static void leaveAlone(const Store& store) { EXPECT_EQ(store.remove(numbered(0x5A, 9)), std::nullopt); }
    // Reading, saving and removing each have to read the present list first, so each must meet the
    // damage.
    static std::vector<std::function<void()>> operations(const Store& store) {
        return {[&] { store.records(); }, [&] { store.upsert(record(3)); }, [&] { store.remove(numbered(0x5A, 1)); }};
    }
    // All three are valid JSON and fail only when turned into records: a missing member, a date in
    // another format, and an operator under a name the file does not use.
    static std::vector<std::string> unreadable() {
        auto withoutFavorite = record(1).toJSON();
        withoutFavorite.erase("isFavorite");
        auto badDate = record(1).toJSON();
        badDate["updatedAt"] = "01/02/2024";
        auto badOperator = record(1).toJSON();
        badOperator["query"]["filters"][0]["operation"] = "greaterThan";
        return {json::serialize(nlohmann::json::array({withoutFavorite})),
                json::serialize(nlohmann::json::array({record(2).toJSON(), badDate})),
                json::serialize(nlohmann::json::array({badOperator}))};
    }
};

// The same set of names for the operation history, whose calls are named differently: record()
// adds, entries() reads and removeAll() clears.
struct HistoryFile {
    using Store = OperationHistoryStore;
    using Error = OperationHistoryError;
    static constexpr const char* fileName = "history.json";
    static constexpr std::string_view readFailed = "Tamrel could not read local operation history.";
    static constexpr std::string_view writeFailed = "Tamrel could not save local operation history.";
    // The history has a size limit of its own, so the default of the other two stores would give
    // the wrong boundary here.
    static constexpr std::size_t maximumSize = OperationHistoryStore::applicationMaximumSize;

    // No limit within reach: every entry written stays.
    static Store open(const fs::path& file) { return Store(file, 1'000'000); }
    static Store standard() { return Store::applicationSupport(); }
    // Builds an entry for an update, with the document before and after it. The number is in both
    // the ID and the "version" field, so entries differ in content too.
    static OperationHistoryEntry record(int number, std::string projectID = "shop") {
        const std::string path = "projects/shop/databases/(default)/documents/orders/o1";
        FieldMap fields;
        fields.set("version", FirestoreValue::integer(number));
        OperationHistoryEntry e;
        e.id = numbered(0xAB, number);
        e.accountID = numbered(0xAC, 1);
        e.projectID = std::move(projectID);
        e.databaseID = "(default)";
        e.path = "orders/o1";
        e.operation = ChangeOperation::update;
        e.before = FirestoreDocument{path, fields, at("2024-01-01T08:00:00.000001Z"), at("2024-03-01T10:00:00Z")};
        e.after = FirestoreDocument{path, fields, at("2024-01-01T08:00:00.000001Z"), at("2024-03-01T10:05:00Z")};
        e.timestamp = at("2024-03-01T10:05:01Z");
        e.outcome = OperationOutcome::succeeded();
        return e;
    }
    // The bytes 0xFF and 0xFE occur nowhere in valid UTF-8, so writing the project ID as JSON
    // fails.
    static OperationHistoryEntry unwritable(int number) { return record(number, "\xFF\xFE"); }
    static void add(const Store& store, const OperationHistoryEntry& e) { store.record(e); }
    static std::vector<int> numbers(const Store& store) {
        std::vector<int> result;
        for (const auto& e : store.entries()) result.push_back(numberOf(e.id));
        return result;
    }
    // Clearing a history that has no file must not create one; the first test checks this by
    // looking for the folder afterwards.
    static void leaveAlone(const Store& store) { store.removeAll(); }
    static std::vector<std::function<void()>> operations(const Store& store) {
        return {[&] { store.entries(); }, [&] { store.record(record(9)); }};
    }
    // Again valid JSON that is no valid entry: a missing path, an outcome that claims success and
    // failure at once, and a time that is no date.
    static std::vector<std::string> unreadable() {
        auto withoutPath = record(1).toJSON();
        withoutPath.erase("path");
        auto twoOutcomes = record(1).toJSON();
        twoOutcomes["outcome"] = {{"succeeded", nlohmann::json::object()}, {"failed", {{"message", "x"}}}};
        auto badDate = record(1).toJSON();
        badDate["timestamp"] = "yesterday";
        return {json::serialize(nlohmann::json::array({record(2).toJSON(), withoutPath})),
                json::serialize(nlohmann::json::array({twoOutcomes})),
                json::serialize(nlohmann::json::array({badDate}))};
    }
};

// The fixture for all three stores; File is one of the types above. The store's folder lies inside
// the temporary one and is not created here, so tests can see whether the store creates it.
template <typename File>
class StoreFileTest : public ::testing::Test {
protected:
    TemporaryDirectory temporary;
    fs::path folder = temporary / "Tamrel";
    fs::path file = folder / File::fileName;

    // The names of this store's temporary files in the folder.
    std::vector<std::string> temporaryFiles() const {
        std::vector<std::string> names;
        // Iterating over a missing folder would throw, and before the first save there is none.
        if (!fs::exists(folder)) return names;
        // For the accounts a match looks like ".accounts.json.x.tmp". The store's own file has no
        // leading dot and so never counts.
        const std::string prefix = std::string(".") + File::fileName + ".";
        for (const auto& entry : fs::directory_iterator(folder)) {
            const std::string name = entry.path().filename();
            if (name.starts_with(prefix) && name.ends_with(".tmp")) names.push_back(name);
        }
        return names;
    }
};

using StoreFiles = ::testing::Types<AccountsFile, SavedQueriesFile, HistoryFile>;
class StoreFileNames {
public:
    // GoogleTest calls this with the type's index; without it the suites would be told apart by
    // number alone.
    template <typename T>
    static std::string GetName(int) {
        return T::fileName;
    }
};
TYPED_TEST_SUITE(StoreFileTest, StoreFiles, StoreFileNames);

// Goes through the store's standard location rather than a given path, so the location itself is
// checked as well.
TYPED_TEST(StoreFileTest, MissingFileIsEmptyAndTheFirstSaveIsPrivate) {
    using File = TypeParam;
    // Points the standard location into the temporary folder; without this the test would work on
    // the data of the user who runs it. Fixture members need this-> because the base class depends
    // on the type parameter.
    ScopedEnvironment dataHome("XDG_DATA_HOME", this->temporary.path().string());
    // With this mask, default modes would come out as 0755 and 0644. The 0700 and 0600 expected
    // below therefore show that the store sets its modes itself.
    ScopedUmask mask(022);
    auto store = File::standard();
    EXPECT_EQ(store.filePath(), this->file);
    EXPECT_TRUE(File::numbers(store).empty());
    // This runs before the first save, as afterwards the folder exists and could prove nothing.
    File::leaveAlone(store);
    EXPECT_FALSE(fs::exists(this->folder));  // nothing is created before a save

    File::add(store, File::record(1));
    EXPECT_EQ(permissionsOf(this->folder), 0700);
    EXPECT_EQ(permissionsOf(this->file), 0600);
    EXPECT_EQ(File::numbers(store), std::vector<int>{1});
    // The store's file is the sole entry, so the save left no temporary file beside it.
    EXPECT_EQ(tamrel::testing::listFolder(this->folder), File::fileName);
}

TYPED_TEST(StoreFileTest, UnreadableFileFailsEveryOperationAndKeepsItsBytes) {
    using File = TypeParam;
    // Half of this text is used below as a list that breaks off in the middle.
    const auto valid = json::serialize(nlohmann::json::array({File::record(1).toJSON()}), json::Style::pretty);
    std::vector<std::string> contents = {
        "", "garbage", "[{]", "{\"not\": \"an array\"}", "\x89PNG\r\n", valid.substr(0, valid.size() / 2),
    };
    // The strings are moved out of the returned list, which lives until the loop ends.
    for (auto& text : File::unreadable()) contents.push_back(std::move(text));
    auto store = File::open(this->file);
    tamrel::testing::expectUnreadableFilesKept<typename File::Error>(this->file, contents, File::readFailed,
                                                                    File::operations(store));
}

TYPED_TEST(StoreFileTest, OddFilesAreRefusedAtOnceWithTheirReasonAndKept) {
    using File = TypeParam;
    using Error = typename File::Error;
    const fs::path& file = this->file;
    // Link targets lie outside the store's folder, so clearing the store's path between cases
    // leaves them alone.
    const fs::path elsewhere = this->temporary / "elsewhere";
    fs::create_directories(elsewhere);
    fs::create_directories(this->folder);
    const std::string name = file.string();
    // The function puts the odd file in place, and the refusal is the full sentence the error must
    // carry.
    struct Case {
        const char* label;
        std::function<void()> make;
        std::string refusal;
    };
    // Opening a pipe for reading can wait for a writer, and /dev/zero never ends, so these must be
    // refused before any reading starts. The size in the message is the limit in whole megabytes:
    // a shift by 20 turns 16777216 bytes into 16.
    const std::vector<Case> cases = {
        {"a named pipe", [&] { tamrel::testing::makeNamedPipe(file); }, name + " is a named pipe, not a regular file."},
        {"a socket", [&] { tamrel::testing::makeSocketFile(file); }, name + " is a socket, not a regular file."},
        {"a folder", [&] { fs::create_directory(file); }, name + " is a folder, not a regular file."},
        {"a link to a folder", [&] { fs::create_directory_symlink(elsewhere, file); },
         name + " is a link to " + elsewhere.string() + ", which is a folder, not a regular file."},
        {"a link to an endless device", [&] { fs::create_symlink("/dev/zero", file); },
         name + " is a link to /dev/zero, which is a device, not a regular file."},
        {"a link to a named pipe",
         [&] {
             // Only the link is cleared between cases, so a pipe made here would still exist if
             // this ran again.
             if (!fs::exists(elsewhere / "pipe")) tamrel::testing::makeNamedPipe(elsewhere / "pipe");
             fs::create_symlink(elsewhere / "pipe", file);
         },
         name + " is a link to " + (elsewhere / "pipe").string() + ", which is a named pipe, not a regular file."},
        {"a file larger than the store reads", [&] { tamrel::testing::makeSparseFile(file, File::maximumSize + 1); },
         name + " is larger than " + std::to_string(File::maximumSize >> 20) + " MB, the most Tamrel reads from it."},
        // What a power cut or a full disk leaves; and links the system will
        // not follow, with its reason.
        {"an empty file", [&] { writeFile(file, ""); }, name + " is empty."},
        {"a link to itself", [&] { fs::create_symlink(file.filename(), file); },
         name + " is a link to " + File::fileName + ", which cannot be followed: Too many levels of symbolic links."},
    };
    auto store = File::open(file);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Clears what the last case left, a folder included. A link is removed itself, not what it
        // points to.
        fs::remove_all(file);
        c.make();
        // Looks at the link and not at its target, so a link replaced by a regular file would show
        // as a change.
        const auto kind = fs::symlink_status(file).type();
        for (const auto& operation : File::operations(store)) {
            const auto error = tamrel::testing::thrownAtOnce<Error>(operation, file);
            // An assertion and not an expectation, since the lines below dereference the error.
            ASSERT_TRUE(error.has_value());
            EXPECT_EQ(error->kind(), Error::Case::readFailed);
            EXPECT_EQ(std::string_view(error->what()), File::readFailed);
            EXPECT_EQ(error->refusal().sentence, c.refusal);
            // This flag is about the data folder that holds the file. It stays false even when a
            // folder lies at the file's own path.
            EXPECT_FALSE(error->refusal().concernsFolder);
            // Only a folder itself stays when the file is deleted.
            EXPECT_EQ(error->refusal().fileIsFolder, std::string_view(c.label) == "a folder");
        }
        // Checked after all operations have run, so none of them has put a file of another kind in
        // its place.
        EXPECT_EQ(fs::symlink_status(file).type(), kind);
    }

    // A link to a regular file is followed, and the file reads.
    fs::remove_all(file);
    // A second store writes a real list at the other place, so what is read through the link is
    // known.
    File::add(File::open(elsewhere / File::fileName), File::record(1));
    fs::create_symlink(elsewhere / File::fileName, file);
    EXPECT_EQ(File::numbers(store), std::vector<int>{1});
}

// A file this user may not open: its reason is the system's. Root may open
// any file, so the store acts as another user for the scope.
TYPED_TEST(StoreFileTest, AFileThisUserMayNotOpenIsRefusedWithTheSystemsReason) {
    using File = TypeParam;
    using Error = typename File::Error;
    // Both changing a file's owner and switching to another user need root.
    if (::geteuid() != 0) GTEST_SKIP() << "acting as another user needs root";
    constexpr uid_t nobody = 65534;
    const fs::path& file = this->file;
    // The content is a valid empty list, so nothing but the permissions can make the operations
    // fail.
    writeFile(file, "[]");
    ::chmod(file.c_str(), 0);
    // The other user owns the file and is still refused, as mode 0 takes the owner's rights too.
    // Owning the folders lets that user reach the file, so the refusal comes from the file and not
    // from the way to it.
    for (const fs::path& path : {this->temporary.path(), this->folder, file}) {
        ASSERT_EQ(::chown(path.c_str(), nobody, nobody), 0) << path;
    }
    ::chmod(this->temporary.path().c_str(), 0711);
    auto store = File::open(file);
    // Only the effective user changes, which is why the process can go back to root below.
    ASSERT_EQ(::seteuid(nobody), 0);
    // Errors are collected here and checked after the switch back. A failed assertion leaves the
    // test at once, and the tests after it would then run as the wrong user.
    std::vector<std::optional<Error>> errors;
    for (const auto& operation : File::operations(store))
        errors.push_back(tamrel::testing::thrownAtOnce<Error>(operation, file));
    ASSERT_EQ(::seteuid(0), 0);
    for (const auto& error : errors) {
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(std::string_view(error->what()), File::readFailed);
        EXPECT_EQ(error->refusal().sentence, file.string() + " cannot be opened: Permission denied.");
    }
    // The store did not loosen the permissions to get at the file.
    EXPECT_EQ(permissionsOf(file), mode_t(0));
}

// A damaged file is told by name, with what is wrong in it: where its JSON
// breaks, that it was cut short, or what in it is not what the store
// writes; and it keeps its bytes.
TYPED_TEST(StoreFileTest, DamagedFilesAreToldByNameAndReason) {
    using File = TypeParam;
    using Error = typename File::Error;
    const std::string name = this->file.string();
    const auto valid = json::serialize(nlohmann::json::array({File::record(1).toJSON()}), json::Style::pretty);
    const std::size_t lines = std::count(valid.begin(), valid.end(), '\n') + 1;
    struct Case {
        const char* label;
        std::string bytes;
        std::string sentence;
    };
    // In the broken member the literal starts at column 10, and the "}" at column 13 is what
    // breaks it. Byte offsets count the three bytes of a byte-order mark, so the first zero after
    // it is at 3, while columns start after the mark. Strings with zero bytes are built by length,
    // since a literal would end at the first zero.
    const std::vector<Case> cases = {
        {"cut short", valid.substr(0, valid.size() / 2), name + " ends before its end: it was cut short."},
        {"cut after its first bracket", "[", name + " ends before its end: it was cut short."},
        {"garbage", "\x89PNG\r\n",
         name + " is not valid JSON: line 1, column 1: Syntax error while parsing value - invalid literal."},
        {"garbage after the list", valid + "\nx",
         name + " is not valid JSON: line " + std::to_string(lines + 1) +
             ", column 1: Syntax error while parsing value - invalid literal; expected end of input."},
        {"a broken member", "[\n  {\"id\": tru}\n]",
         name + " is not valid JSON: line 2, column 13: Syntax error while parsing value - invalid literal."},
        {"JSON of another shape", "{\"not\": \"an array\"}",
         name + " does not hold what Tamrel writes there: Expected an array but found an object instead."},
        {"a list of something else", "[1]",
         name + " does not hold what Tamrel writes there (at [0]): Expected an object but found a number instead."},
        // What a crash can leave: zero bytes, told as such and where.
        {"16 zero bytes", std::string(16, '\0'), name + " is 16 zero bytes, not JSON text."},
        {"800 bytes after a zero byte", std::string(1, '\0') + std::string(799, ' '),
         name + " holds a zero byte at offset 0, which no JSON text holds."},
        {"zero bytes after the list", valid + std::string(4, '\0'),
         name + " holds a zero byte at offset " + std::to_string(valid.size()) + ", which no JSON text holds."},
        // A byte-order mark in front is read past: what follows is told.
        {"zero bytes after a byte-order mark", "\xEF\xBB\xBF" + std::string(8, '\0'),
         name + " holds a zero byte at offset 3, which no JSON text holds."},
        {"garbage after a byte-order mark", "\xEF\xBB\xBFgarbage",
         name + " is not valid JSON: line 1, column 1: Syntax error while parsing value - invalid literal."},
        {"a byte-order mark alone", "\xEF\xBB\xBF", name + " holds only a byte-order mark."},
    };
    // One store serves all cases while its file changes underneath, so each operation must read
    // the file anew.
    auto store = File::open(this->file);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        writeFile(this->file, c.bytes);
        for (const auto& operation : File::operations(store)) {
            const auto error = tamrel::testing::thrownAtOnce<Error>(operation, this->file);
            ASSERT_TRUE(error.has_value());
            EXPECT_EQ(error->kind(), Error::Case::readFailed);
            EXPECT_EQ(std::string_view(error->what()), File::readFailed);
            // Each operation must give the same sentence, whether it was meant to read or to
            // change the list.
            EXPECT_EQ(error->refusal().sentence, c.sentence);
            EXPECT_FALSE(error->refusal().concernsFolder);
        }
        // Compared after all the operations, including those that would have saved a new list had
        // the reading worked.
        EXPECT_EQ(readFile(this->file), c.bytes);
    }

    // A list that an editor saved back with a byte-order mark in front reads
    // as it was, and the next save writes it without one.
    writeFile(this->file, "\xEF\xBB\xBF" + valid);
    // The mark must not count as damage when a valid list follows it.
    EXPECT_EQ(File::numbers(store), std::vector<int>{1});
    File::add(store, File::record(2));
    EXPECT_FALSE(readFile(this->file).starts_with("\xEF\xBB\xBF"));
}

// A file that cannot be written is told with its path, or its folder, and
// the system's reason.
TYPED_TEST(StoreFileTest, AFileThatCannotBeWrittenIsToldWithTheSystemsReason) {
    using File = TypeParam;
    using Error = typename File::Error;
    // A folder that cannot be made: /proc takes none.
    const auto unmade = tamrel::testing::thrownAtOnce<Error>(
        [] { File::add(File::open("/proc/tamrel-unwritable/" + std::string(File::fileName)), File::record(1)); },
        this->file);
    // /proc refuses new folders even to root, so this part needs no other user and runs before the
    // skip below.
    ASSERT_TRUE(unmade.has_value());
    EXPECT_EQ(unmade->kind(), Error::Case::writeFailed);
    EXPECT_EQ(std::string_view(unmade->what()), File::writeFailed);
    EXPECT_EQ(unmade->refusal().sentence,
              "The data folder /proc/tamrel-unwritable cannot be created: No such file or directory.");
    // The path at fault is the folder and not the file, the opposite of the refusals for
    // unreadable files.
    EXPECT_TRUE(unmade->refusal().concernsFolder);

    // A folder this user may not write in, as on a file system mounted
    // read-only. Root may write anywhere, so the store acts as another user.
    if (::geteuid() != 0) GTEST_SKIP() << "acting as another user needs root";
    constexpr uid_t nobody = 65534;
    // The folder must exist already; otherwise the failure would come from creating it, which is
    // the case above.
    fs::create_directories(this->folder);
    for (const fs::path& path : {this->temporary.path(), this->folder}) {
        ASSERT_EQ(::chown(path.c_str(), nobody, nobody), 0) << path;
    }
    ::chmod(this->temporary.path().c_str(), 0711);
    ::chmod(this->folder.c_str(), 0500);
    // The folder's mode 0500 lets its owner enter and list it but create nothing. The missing file
    // still reads as an empty list, and it is the save that fails.
    auto store = File::open(this->file);
    ASSERT_EQ(::seteuid(nobody), 0);
    // The error is kept and checked once the process is root again, so a failed assertion cannot
    // leave it as the other user.
    const auto refused =
        tamrel::testing::thrownAtOnce<Error>([&] { File::add(store, File::record(1)); }, this->file);
    ASSERT_EQ(::seteuid(0), 0);
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->kind(), Error::Case::writeFailed);
    EXPECT_EQ(refused->refusal().sentence, this->file.string() + " cannot be written: Permission denied.");
    EXPECT_FALSE(fs::exists(this->file));
}

// The failure here comes from the record and not from the disk: its text cannot be written as
// JSON.
TYPED_TEST(StoreFileTest, WriteFailureLeavesThePreviousFile) {
    using File = TypeParam;
    auto store = File::open(this->file);
    File::add(store, File::record(1));
    // Taken after a good save, so there is a list to lose.
    const auto before = readFile(this->file);
    tamrel::testing::expectStoreError<typename File::Error>(File::Error::Case::writeFailed, File::writeFailed,
                                                            [&] { File::add(store, File::unwritable(2)); });
    EXPECT_EQ(readFile(this->file), before);
    // The failed save must not leave a half-written temporary file either.
    EXPECT_EQ(tamrel::testing::listFolder(this->folder), File::fileName);
}

TYPED_TEST(StoreFileTest, ErrorsCompareByCaseAndKeptDescription) {
    using Error = typename TypeParam::Error;
    // Equality looks at the case first: the same description under another case is another error.
    EXPECT_EQ(Error::readFailed("a"), Error::readFailed("a"));
    EXPECT_NE(Error::readFailed("a"), Error::writeFailed("a"));
    // The sentence depends on the case alone; the given description never shows in it.
    EXPECT_EQ(std::string_view(Error::readFailed("disk on fire").what()), TypeParam::readFailed);
    EXPECT_EQ(std::string_view(Error::writeFailed("disk on fire").what()), TypeParam::writeFailed);
    // The history's errors keep no description; the others keep it apart
    // from the sentence.
    const bool keeps = !std::is_same_v<TypeParam, HistoryFile>;
    // Accounts and saved queries tell "a" from "b", so the comparison is false and matches !true.
    // For the history both descriptions are dropped, the errors are equal, and true matches
    // !false.
    EXPECT_EQ(Error::writeFailed("a") == Error::writeFailed("b"), !keeps);
    EXPECT_EQ(Error::writeFailed("a").description(), keeps ? "a" : "");
}

// A child process writes record after record and reports each one the store
// has finished; it is killed at a random moment, often in the middle of a
// write. Whatever the moment, the file reads, holds every finished record,
// and the next use of the store leaves none of its temporary files behind.
TYPED_TEST(StoreFileTest, WritesKilledMidwayLoseNothingAndLeaveNoTemporaryFile) {
    using File = TypeParam;
    constexpr int kRounds = 40;
    // The seed is shown when a check fails, so the same delays can be drawn again, although the
    // moment of each kill still depends on the scheduler.
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> delay(0, 4000);  // microseconds after the first finished write

    // Kept over all rounds, so each round also checks that records from earlier rounds are still
    // there.
    std::set<int> finished;
    // The first number the next child writes; it must not be in the file yet.
    int next = 1;
    int killedMidway = 0;
    for (int round = 0; round < kRounds; ++round) {
        int report[2];
        // A new pipe per round carries the finished numbers from the child to this process.
        ASSERT_EQ(::pipe2(report, O_CLOEXEC), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(report[0]);
            // The child must never return into the test, or a second process would go on with the
            // remaining rounds. It ends by the kill or by _exit, which skips the destructors of
            // the objects it shares by copy. Status 2 means that the store threw, 3 that reporting
            // failed.
            try {
                auto store = File::open(this->file);
                for (int number = next;; ++number) {
                    // A number is reported only after the save has returned, so each number the
                    // parent reads stands for a finished record. A kill between the two leaves a
                    // record that is stored but not reported.
                    File::add(store, File::record(number));
                    if (::write(report[1], &number, sizeof number) != sizeof number) ::_exit(3);
                }
            } catch (...) {
                ::_exit(2);
            }
        }
        ::close(report[1]);
        // Closing the parent's write end above matters: otherwise reading the rest of the reports
        // would wait forever after the child is gone.
        int number = 0;
        // The first finished write, then a random moment later the kill; in
        // every other round as soon as a write's temporary file shows.
        ASSERT_EQ(::read(report[0], &number, sizeof number), static_cast<ssize_t>(sizeof number));
        // Waiting for this first report makes sure that the file exists and at least one record is
        // finished before the kill.
        finished.insert(number);
        if (round % 2 == 0) {
            std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
        } else {
            // Polls without sleeping, as a temporary file may exist only for a moment, and gives
            // up after 200 ms so that a round cannot hang.
            const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
            while (this->temporaryFiles().empty() && std::chrono::steady_clock::now() < giveUp) {
            }
        }
        ::kill(child, SIGKILL);
        // Only after the wait is the child surely gone, so nothing changes the file or the pipe
        // while the checks run.
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // A child that ended by itself would have tested no kill; its status then tells which of
        // its two exits it took.
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the writer stopped by itself: " << status;
        while (::read(report[0], &number, sizeof number) == static_cast<ssize_t>(sizeof number)) finished.insert(number);
        ::close(report[0]);
        // Must be counted before the store is opened again, as its next use clears these files
        // away.
        if (!this->temporaryFiles().empty()) ++killedMidway;

        std::vector<int> numbers;
        // A newly opened store reads the file, as a program started after a crash would.
        ASSERT_NO_THROW(numbers = File::numbers(File::open(this->file))) << "round " << round;
        const std::set<int> stored(numbers.begin(), numbers.end());
        // The file may hold more than was reported, so each finished record is looked up instead
        // of comparing the two sets.
        for (int done : finished) ASSERT_TRUE(stored.contains(done)) << "record " << done << ", round " << round;
        // The read above is the only use of the store since the kill, so reading alone has to
        // clear the leftovers.
        EXPECT_EQ(this->temporaryFiles(), std::vector<std::string>{}) << "round " << round;
        // Goes by what is stored, not by what was reported. If 7 was the last report but 8 had
        // been saved, the next child starts at 9. The set cannot be empty here, as it holds at
        // least the first finished record.
        next = *stored.rbegin() + 1;
    }
    // The rounds did kill writes in the middle.
    EXPECT_GT(killedMidway, 0);
    // After the last round just the store's file is left, with nothing of another name beside it.
    EXPECT_EQ(tamrel::testing::listFolder(this->folder), File::fileName);
}

}  // namespace
