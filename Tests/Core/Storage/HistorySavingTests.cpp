// The operation history saved behind the writes it records: entries added
// without waiting for the file keep their order and the limit, reach the file
// on their own within the bound, survive a killed process, and say why when
// they cannot be saved.

#include "FileStoreTestSupport.h"
#include "Storage/OperationHistory.h"

#include <gtest/gtest.h>

#include <csignal>
#include <poll.h>
#include <random>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace tamrel;
using tamrel::testing::readFile;
using tamrel::testing::TemporaryDirectory;
using tamrel::testing::writeFile;
namespace fs = std::filesystem;

namespace {

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TAMREL_HISTORY_TEST_ASAN 1
#endif
#endif
#if defined(TAMREL_HISTORY_TEST_ASAN) || defined(__SANITIZE_ADDRESS__)
constexpr bool underAddressSanitizer = true;
#else
constexpr bool underAddressSanitizer = false;
#endif

Uuid idNumber(std::uint32_t number) {
    std::array<std::uint8_t, 16> bytes{};
    bytes[0] = 0xCD;
    for (int shift = 0; shift < 4; ++shift) bytes[15 - shift] = static_cast<std::uint8_t>(number >> (8 * shift));
    return Uuid(bytes);
}

std::uint32_t numberOf(const Uuid& id) {
    const auto& bytes = id.bytes();
    std::uint32_t number = 0;
    for (int index = 12; index < 16; ++index) number = (number << 8) | bytes[index];
    return number;
}

// A small entry, numbered through its ID and its path.
OperationHistoryEntry entry(std::uint32_t number) {
    OperationHistoryEntry e;
    e.id = idNumber(number);
    e.projectID = "demo";
    e.databaseID = "(default)";
    e.path = "runs/" + std::to_string(number);
    e.operation = ChangeOperation::update;
    FieldMap fields;
    fields.set("n", FirestoreValue::integer(number));
    e.after = FirestoreDocument{e.path, std::move(fields), std::nullopt, std::nullopt};
    e.timestamp = *parseRFC3339("2026-01-01T00:00:00Z");
    return e;
}

std::vector<std::uint32_t> numbersOf(const std::vector<OperationHistoryEntry>& entries) {
    std::vector<std::uint32_t> numbers;
    for (const auto& e : entries) numbers.push_back(numberOf(e.id));
    return numbers;
}

// From `newest` down, `count` numbers.
std::vector<std::uint32_t> countingDown(std::uint32_t newest, std::uint32_t count) {
    std::vector<std::uint32_t> numbers;
    for (std::uint32_t n = newest; numbers.size() < count; --n) numbers.push_back(n);
    return numbers;
}

// The names in the folder that are not the history file itself.
std::vector<std::string> othersBeside(const fs::path& file) {
    std::vector<std::string> names;
    if (!fs::exists(file.parent_path())) return names;
    for (const auto& item : fs::directory_iterator(file.parent_path())) {
        if (item.path().filename() != file.filename()) names.push_back(item.path().filename().string());
    }
    return names;
}

class HistorySavingTest : public ::testing::Test {
protected:
    TemporaryDirectory temporary;
    fs::path file = temporary / "Tamrel" / "history.json";
};

TEST_F(HistorySavingTest, ARunLongerThanTheLimitKeepsTheNewestInOrderAcrossTwoStoresOfOneProcess) {
    // Two spellings of one file, as two windows' stores of one process have
    // it; entries added through either, some recorded at once, batches saved
    // on the way and at the end.
    fs::create_directory_symlink(temporary.path(), temporary / "link");
    const OperationHistoryStore first(file, OperationHistoryStore::applicationMaximumEntries);
    const OperationHistoryStore second(temporary / "link" / "Tamrel" / "history.json",
                                       OperationHistoryStore::applicationMaximumEntries);
    constexpr std::uint32_t kRun = 2600;
    std::uint64_t last = 0;
    for (std::uint32_t n = 1; n <= kRun; ++n) {
        const auto& store = n % 3 == 0 ? second : first;
        if (n % 500 == 0) {
            store.record(entry(n));
        } else {
            last = store.add(entry(n));
        }
        if (n == 1200) second.flush();
    }
    first.flush();
    EXPECT_GE(first.savedThrough(), last);
    EXPECT_EQ(second.savedThrough(), first.savedThrough());

    const auto expected = countingDown(kRun, 2000);
    EXPECT_EQ(numbersOf(first.entries()), expected);
    EXPECT_EQ(numbersOf(second.entries()), expected);
    // The file itself, read by a store of another process's making.
    EXPECT_EQ(numbersOf(OperationHistoryStore(file, 5000).entries()), expected);
    EXPECT_EQ(othersBeside(file), std::vector<std::string>{});
}

TEST_F(HistorySavingTest, AnAddedEntryReachesTheFileWithoutBeingFlushed) {
    const OperationHistoryStore history(file, 2000);
    const auto number = history.add(entry(1));
    // Waits on the file, with room for a busy machine; the bound itself is
    // held by the killed run below.
    for (int wait = 0; wait < 500 && !fs::exists(file); ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(fs::exists(file));
    EXPECT_EQ(numbersOf(OperationHistoryStore(file, 2000).entries()), std::vector<std::uint32_t>{1});
    EXPECT_EQ(history.savedThrough(), number);
}

TEST_F(HistorySavingTest, TheFileChangedOnDiskIsReadAgainBeforeTheNextSave) {
    const OperationHistoryStore history(file, 2000);
    history.add(entry(1));
    history.flush();

    // Another program puts another history there: the next save keeps it.
    {
        const fs::path elsewhere = temporary / "elsewhere" / "history.json";
        OperationHistoryStore other(elsewhere, 2000);
        other.record(entry(7));
        other.record(entry(8));
        writeFile(file, readFile(elsewhere));
    }
    history.add(entry(2));
    history.flush();
    EXPECT_EQ(numbersOf(history.entries()), (std::vector<std::uint32_t>{2, 8, 7}));

    // Deleted by hand: the history starts again.
    fs::remove(file);
    history.add(entry(3));
    history.flush();
    EXPECT_EQ(numbersOf(history.entries()), std::vector<std::uint32_t>{3});

    // Clearing drops what was added and not yet saved.
    history.add(entry(4));
    history.removeAll();
    history.flush();
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(history.entries(), std::vector<OperationHistoryEntry>{});
}

TEST_F(HistorySavingTest, EntriesThatCannotBeSavedAreKeptAndTheFailureSaysWhy) {
    // A regular file where the data folder should be.
    writeFile(temporary / "Tamrel", "not a folder");
    const OperationHistoryStore history(file, 2000);
    const auto number = history.add(entry(1));
    const auto error = tamrel::testing::thrownError<OperationHistoryError>([&] { history.flush(); });
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(std::string(error->what()), "Tamrel could not read local operation history.");
    EXPECT_NE(error->refusal().sentence.find((temporary / "Tamrel").string()), std::string::npos)
        << error->refusal().sentence;
    EXPECT_LT(history.savedThrough(), number);

    // Once the folder can be made, the kept entry goes with the next.
    fs::remove(temporary / "Tamrel");
    history.add(entry(2));
    history.flush();
    EXPECT_EQ(numbersOf(history.entries()), (std::vector<std::uint32_t>{2, 1}));
    EXPECT_GT(history.savedThrough(), number);
}

TEST_F(HistorySavingTest, AnEntryThatCannotBeEncodedIsGivenUpAndTheOthersSaved) {
    const OperationHistoryStore history(file, 2000);
    auto unencodable = entry(2);
    unencodable.path = "runs/\xff";
    const std::vector<std::uint64_t> numbers = {history.add(entry(1)), history.add(unencodable),
                                                history.add(entry(3))};
    // The store's thread may have met it first; either way it is told.
    try {
        history.flush();
    } catch (const OperationHistoryError& error) {
        EXPECT_EQ(error.kind(), OperationHistoryError::Case::writeFailed);
    }
    EXPECT_EQ(numbersOf(history.entries()), (std::vector<std::uint32_t>{3, 1}));
    EXPECT_EQ(history.unsaved(numbers), 1u);
    EXPECT_EQ(history.unsaved({numbers[0], numbers[2]}), 0u);
    EXPECT_NO_THROW(history.flush());
}

// A run recorded in a process of its own, killed at a random moment, again
// and again on the same file. The child adds entries one after another,
// numbered on from the newest in the file, and reports each number once its
// add has returned. The parent notes when each report came: an entry reported
// longer ago than the bound before the kill must be in the file.
TEST_F(HistorySavingTest, AKilledRunLosesNoEntryOlderThanTheBoundAndLeavesNoTemporaryFile) {
    // The bound is the program's as it ships. AddressSanitizer makes every
    // save several times slower, and a save under way when an entry is added
    // delays it by that much: there the bound is stretched alike, and the
    // order, the cap and the clean file are checked all the same.
    constexpr auto kBound = std::chrono::milliseconds(underAddressSanitizer ? 1000 : 250);
    constexpr std::uint32_t kLimit = 2000;
    std::mt19937 random(20261218);
    std::uniform_int_distribution<int> runFor(20, 700);
    std::uint32_t highestSeen = 0;
    int killedWhileSaving = 0;

    for (int round = 0; round < 30; ++round) {
        // No store of this file lives in this process across the fork.
        std::uint32_t start = 0;
        {
            const auto before = OperationHistoryStore(file, kLimit).entries();
            if (!before.empty()) start = numberOf(before.front().id);
        }
        int reports[2];
        ASSERT_EQ(::pipe(reports), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(reports[0]);
            const OperationHistoryStore history(file, kLimit);
            // As the application has it done before a run.
            history.prepare();
            for (std::uint32_t n = start + 1;; ++n) {
                history.add(entry(n));
                if (::write(reports[1], &n, sizeof n) != sizeof n) ::_exit(1);
                std::this_thread::sleep_for(std::chrono::microseconds(n % 7 * 150));
            }
        }
        ::close(reports[1]);

        // Reads the reports until the kill, noting the time of each.
        const auto killAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(runFor(random));
        std::uint32_t settled = 0;  // the newest reported longer than the bound before the kill
        std::vector<std::pair<std::chrono::steady_clock::time_point, std::uint32_t>> seen;
        for (;;) {
            const auto now = std::chrono::steady_clock::now();
            if (now >= killAt) break;
            pollfd watch{reports[0], POLLIN, 0};
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(killAt - now).count();
            if (::poll(&watch, 1, static_cast<int>(std::max<long>(left, 1))) <= 0) continue;
            std::uint32_t n = 0;
            if (::read(reports[0], &n, sizeof n) == sizeof n) seen.emplace_back(std::chrono::steady_clock::now(), n);
        }
        ASSERT_EQ(::kill(child, SIGKILL), 0);
        const auto killed = std::chrono::steady_clock::now();
        int status = 0;
        ::waitpid(child, &status, 0);
        ::close(reports[0]);
        for (const auto& [when, n] : seen) {
            if (when + kBound <= killed) settled = std::max(settled, n);
        }

        // The file reads, holds the newest entries one after another, with
        // every settled one, and nothing is left beside it once it is read.
        for (const auto& name : othersBeside(file)) killedWhileSaving += name.starts_with(".history.json");
        std::vector<OperationHistoryEntry> entries;
        ASSERT_NO_THROW(entries = OperationHistoryStore(file, kLimit).entries()) << "round " << round;
        const auto numbers = numbersOf(entries);
        const std::uint32_t newest = numbers.empty() ? 0 : numbers.front();
        EXPECT_GE(newest, settled) << "round " << round << ": an entry older than the bound is missing";
        EXPECT_EQ(numbers, countingDown(newest, std::min(newest, kLimit))) << "round " << round;
        EXPECT_EQ(othersBeside(file), std::vector<std::string>{}) << "round " << round;
        highestSeen = std::max(highestSeen, newest);
    }
    // The rounds made a history longer than the limit.
    EXPECT_GT(highestSeen, kLimit);
    std::cout << "killed while a save was under way: " << killedWhileSaving << " of 30\n";
}

}  // namespace
