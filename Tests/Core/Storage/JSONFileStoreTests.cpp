/*
 * Exercises the store behind one JSON file, mostly against real folders with real modes, owners,
 * links and locks. The tests check the disk as well as the results: a finished write leaves a
 * private file in a private folder with no temporary file, and an unusable folder is refused with
 * a sentence that says why. What a store cleans up depends on whether the process has opened that
 * folder before, so the order of openings matters. Cases that change owners are skipped without
 * the privilege. The data folder's location and the piecewise array writer are checked apart from
 * the store.
 */
#include "FileStoreTestSupport.h"
#include "Storage/JSONFileStore.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <functional>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tamrel;
using namespace tamrel::filestore;
using tamrel::testing::permissionsOf;
using tamrel::testing::ScopedEnvironment;
using tamrel::testing::ScopedUmask;
using tamrel::testing::TemporaryDirectory;
namespace fs = std::filesystem;

namespace {

// Looks up the effective user and gives empty text when it has no entry. The string takes a copy,
// since a later getpwuid call may overwrite the buffer behind the entry.
std::string passwordHome() {
    struct passwd* entry = ::getpwuid(::geteuid());
    return entry ? entry->pw_dir : "";
}

TEST(DataLocationTest, FollowsTheDataHomeThenHomeThenPasswordDatabase) {
    struct Case {
        std::optional<std::string> dataHome;
        std::optional<std::string> home;
        std::string expected;
    };
    const std::string fromPasswords = passwordHome() + "/.local/share/Tamrel";
    // An absolute data home gets only Tamrel appended, while a home folder gets
    // .local/share/Tamrel. Empty counts as unset for both variables, and a relative home falls
    // through to the password database.
    const Case cases[] = {
        {"/srv/data", "/home/ada", "/srv/data/Tamrel"},
        {"", "/home/ada", "/home/ada/.local/share/Tamrel"},
        {"relative/data", "/home/ada", "/home/ada/.local/share/Tamrel"},  // relative values are ignored
        {std::nullopt, "/home/ada", "/home/ada/.local/share/Tamrel"},
        {std::nullopt, "", fromPasswords},
        {std::nullopt, std::nullopt, fromPasswords},
        {"", "relative/home", fromPasswords},
    };
    for (const auto& c : cases) {
        // Both variables are controlled in every turn, so the environment the tests run in cannot
        // decide a case.
        ScopedEnvironment dataHome("XDG_DATA_HOME", c.dataHome);
        ScopedEnvironment home("HOME", c.home);
        EXPECT_EQ(applicationDataDirectory(), fs::path(c.expected))
            << c.dataHome.value_or("(unset)") << " " << c.home.value_or("(unset)");
        EXPECT_EQ(applicationDataFile("history.json"), fs::path(c.expected) / "history.json");
    }
}

class JSONFileStoreTest : public ::testing::Test {
protected:
    TemporaryDirectory temporary;
    // Two levels that do not exist yet, so a first write has to create the parent as well as the
    // folder itself.
    fs::path folder = temporary / "data" / "Tamrel";
    fs::path file = folder / "store.json";
};

TEST_F(JSONFileStoreTest, FirstWriteCreatesPrivateFoldersAndFileUnderAnOpenUmask) {
    // Under this mask the usual creation modes come out as 0755 for folders and 0644 for files, so
    // the private modes below have to be the store's own doing.
    ScopedUmask mask(022);
    JSONFileStore store(file);
    EXPECT_EQ(store.read(), std::nullopt);
    EXPECT_FALSE(fs::exists(temporary / "data"));  // reading creates nothing

    store.write("[]");
    EXPECT_EQ(permissionsOf(temporary / "data"), 0700);
    EXPECT_EQ(permissionsOf(folder), 0700);
    EXPECT_EQ(permissionsOf(file), 0600);
    EXPECT_EQ(store.read(), "[]");
    EXPECT_EQ(tamrel::testing::listFolder(folder), "store.json");  // no temporary file left
}

TEST_F(JSONFileStoreTest, ReplacesContentAndEndsWithMode0600WhateverTheUmask) {
    JSONFileStore store(file);
    store.write("[1]");
    // Opens the old file to 0744, to show that a replacement does not take over the mode of the
    // file it replaces.
    fs::permissions(file, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
    {
        // The temporary file starts without write permission for its owner
        // here; the final step still leaves 0600.
        ScopedUmask mask(0277);
        // A file created with 0600 under this mask starts as 0400. Its content can still be
        // written through the descriptor that created it, but the mode has to be set explicitly
        // afterwards.
        store.write("[2]");
    }
    EXPECT_EQ(store.read(), "[2]");
    EXPECT_EQ(permissionsOf(file), 0600);
}

TEST_F(JSONFileStoreTest, ContentMadeInPiecesIsWrittenWholeOrNotAtAll) {
    JSONFileStore store(file);
    store.write([](const JSONFileStore::Sink& sink) {
        sink("[1,");
        // An empty piece is allowed and adds nothing.
        sink("");
        sink("2]");
    });
    EXPECT_EQ(store.read(), "[1,2]");
    EXPECT_EQ(permissionsOf(file), 0600);

    // A producer that fails after handing on a piece leaves the old file and
    // no temporary file.
    struct Failure {};
    // The failure has a type of its own, so the check below shows that the producer's exception
    // passes through unchanged instead of becoming a store error.
    auto failing = [](const JSONFileStore::Sink& sink) {
        sink("[3,");
        throw Failure{};
    };
    EXPECT_THROW(store.write(failing), Failure);
    EXPECT_EQ(store.read(), "[1,2]");
    EXPECT_EQ(tamrel::testing::listFolder(folder), "store.json");
}

TEST_F(JSONFileStoreTest, ExistingFolderOpenToOthersIsMadePrivate) {
    // The folder holds account records and document history: whatever access
    // others have is taken away, by reading as well as by writing; the
    // owner's own bits are never widened.
    struct Case {
        mode_t before;
        mode_t after;
    };
    // 0701 and 0705 grant access to others but not to the group, so looking at the group's bits
    // alone would miss them.
    const Case cases[] = {{0750, 0700}, {0755, 0700}, {0777, 0700}, {0701, 0700}, {0700, 0700}, {0705, 0700}};
    for (bool writing : {false, true}) {
        for (const auto& c : cases) {
            fs::create_directories(folder);
            // The mode is set explicitly because create_directories is subject to the umask and,
            // from the second turn on, finds the folder already there with the mode the last turn
            // left.
            ASSERT_EQ(::chmod(folder.c_str(), c.before), 0);
            JSONFileStore store(file);
            if (writing) {
                store.write("[]");
            } else {
                store.read();
            }
            EXPECT_EQ(permissionsOf(folder), c.after) << std::oct << c.before << (writing ? " write" : " read");
        }
    }
    // A folder that grants its owner less keeps that.
    ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
    JSONFileStore(file).read();
    // 0555 loses the bits of group and others and keeps the owner's 5, which gives 0500. Setting a
    // flat 0700 would have added write permission.
    EXPECT_EQ(permissionsOf(folder), 0500);
    ::chmod(folder.c_str(), 0700);
}

TEST_F(JSONFileStoreTest, AbandonedTemporaryFilesOfTheFileGoAndNothingElse) {
    // What a write killed midway leaves: a temporary file that no write holds.
    // One a running write holds (here: locked by the test), the temporary
    // files of other store files and anything else in the folder stay.
    const std::vector<std::string> abandoned = {".store.json.abcdefghij01.tmp", ".store.json.zzzzzzzzzzzz.tmp"};
    // This name fits the temporary pattern fully, with twelve lower case letters before the
    // ending, so only the lock can save it.
    const std::string held = ".store.json.heldbywriter.tmp";
    // Near misses of the pattern: another store file, a tag of five characters instead of twelve,
    // capitals, no leading dot, no ending, and text after the ending.
    const std::vector<std::string> others = {
        ".other.json.abcdefghij01.tmp", ".store.json.short.tmp",   ".store.json.ABCDEFGHIJ01.tmp",
        "store.json.abcdefghij01.tmp",  ".store.json.abcdefghij01", ".store.json.abcdefghij01.tmp.bak",
        "notes.txt",
    };
    // Past the sweep of the folder's first opening (below).
    fs::create_directories(folder);
    // Without this, the first opening in the loop would sweep for every store file and take the
    // one of other.json too. The folder counts as opened even after it is deleted and made again
    // below.
    JSONFileStore(file).read();
    for (bool writing : {false, true}) {
        SCOPED_TRACE(writing ? "write" : "read");
        fs::remove_all(folder);
        fs::create_directories(folder);
        for (const auto& name : abandoned) tamrel::testing::writeFile(folder / name, "[\"partial");
        for (const auto& name : others) tamrel::testing::writeFile(folder / name, "kept");
        tamrel::testing::writeFile(folder / held, "[\"in progress");
        int holder = ::open((folder / held).c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(holder, 0);
        // A flock lock belongs to the open file description, so it holds against the store's own
        // opening of the file within this same process. Closing the descriptor would release it,
        // so that waits until the operation is over.
        ASSERT_EQ(::flock(holder, LOCK_EX), 0);

        JSONFileStore store(file);
        if (writing) {
            store.write("[1]");
        } else {
            EXPECT_EQ(store.read(), std::nullopt);
        }
        ::close(holder);

        for (const auto& name : abandoned) EXPECT_FALSE(fs::exists(folder / name)) << name;
        EXPECT_TRUE(fs::exists(folder / held));
        for (const auto& name : others) EXPECT_EQ(tamrel::testing::readFile(folder / name), "kept") << name;
        // Only writing makes the file; reading cleans up but creates nothing.
        EXPECT_EQ(fs::exists(file), writing);
    }
}

TEST_F(JSONFileStoreTest, FirstOpeningOfTheFolderRemovesAbandonedTemporaryFilesOfEveryFile) {
    // A plain start reads the accounts and the saved queries only: the
    // orphans of the history (or of any file of the folder) go then too, and
    // so does nothing else.
    fs::create_directories(folder);
    const std::vector<std::string> abandoned = {".history.json.abcdefghij01.tmp", ".accounts.json.zzzzzzzzzzzz.tmp",
                                                ".store.json.0123456789ab.tmp"};
    // The third name has nothing between its two leading dots, so it belongs to no store file and
    // stays although its tag and ending fit.
    const std::vector<std::string> others = {".history.json.short.tmp", "history.json.abcdefghij01.tmp",
                                             "..abcdefghij01.tmp", ".history.json.ABCDEFGHIJ01.tmp", "notes.txt"};
    for (const auto& name : abandoned) tamrel::testing::writeFile(folder / name, "[\"partial");
    for (const auto& name : others) tamrel::testing::writeFile(folder / name, "kept");
    const std::string held = ".history.json.heldbywriter.tmp";
    tamrel::testing::writeFile(folder / held, "[\"in progress");
    int holder = ::open((folder / held).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);

    // The file asked for has no orphans of its own and does not exist, which shows that the sweep
    // covers the folder whatever file opens it first.
    EXPECT_EQ(JSONFileStore(folder / "saved-queries.json").read(), std::nullopt);
    ::close(holder);
    for (const auto& name : abandoned) EXPECT_FALSE(fs::exists(folder / name)) << name;
    for (const auto& name : others) EXPECT_EQ(tamrel::testing::readFile(folder / name), "kept") << name;
    EXPECT_TRUE(fs::exists(folder / held));

    // Only the first opening sweeps the whole folder; later ones take the
    // orphans of their own file.
    tamrel::testing::writeFile(folder / ".history.json.abcdefghij02.tmp", "[");
    // The new orphan fits the pattern and nobody holds it. It stays because the folder was already
    // swept and this store looks only for orphans of saved-queries.json.
    JSONFileStore(folder / "saved-queries.json").read();
    EXPECT_TRUE(fs::exists(folder / ".history.json.abcdefghij02.tmp"));
}

TEST_F(JSONFileStoreTest, AFolderReachedThroughALinkIsUsedAndMadePrivate) {
    // As dotfile managers make it: the data folder is a link to a folder of
    // the user's elsewhere.
    const fs::path real = temporary / "dotfiles" / "Tamrel";
    fs::create_directories(real);
    fs::permissions(real, fs::perms(0755));
    // Only the parent is made, because the data folder's own place has to be free for the link.
    fs::create_directories(folder.parent_path());
    fs::create_directory_symlink(real, folder);

    JSONFileStore store(file);
    EXPECT_EQ(store.read(), std::nullopt);
    store.write("[1]");
    EXPECT_EQ(store.read(), "[1]");
    EXPECT_EQ(tamrel::testing::readFile(real / "store.json"), "[1]");
    // The mode is tightened on the folder the link leads to, from 0755 to 0700.
    EXPECT_EQ(permissionsOf(real), 0700);
    // Had the link been replaced by a real folder, later saves would no longer reach the user's
    // own folder.
    EXPECT_TRUE(fs::is_symlink(folder));
    store.remove();
    EXPECT_EQ(tamrel::testing::listFolder(real), "");
}

TEST_F(JSONFileStoreTest, AFolderThatCannotBeUsedIsRefusedWithItsReason) {
    const fs::path elsewhere = temporary / "elsewhere";
    // Every refusal starts with the path as the program knows it; for a link, the target is named
    // after it.
    const std::string named = "The data folder " + folder.string();
    struct Case {
        const char* label;
        std::function<bool()> make;  // false: the case needs privileges this run lacks
        std::string refusal;
    };
    const std::vector<Case> cases = {
        {"a file in its place",
         [&] {
             tamrel::testing::writeFile(folder, "not a folder");
             return true;
         },
         named + " is not a folder."},
        {"a folder of another user",
         [&] {
             fs::create_directories(folder);
             // A run that may change owners could use the folder regardless, so this refusal has
             // to come from comparing owners and not from a failed access.
             return ::chown(folder.c_str(), 54321, 54321) == 0;
         },
         named + " belongs to another user."},
        {"a link to a folder of another user",
         [&] {
             fs::create_directories(elsewhere);
             fs::create_directory_symlink(elsewhere, folder);
             return ::chown(elsewhere.c_str(), 54321, 54321) == 0;
         },
         named + " is a link to " + elsewhere.string() + ", which belongs to another user."},
        {"a link to a file",
         [&] {
             tamrel::testing::writeFile(elsewhere, "a file");
             fs::create_symlink(elsewhere, folder);
             return true;
         },
         named + " is a link to " + elsewhere.string() + ", which is not a folder."},
        {"a link that leads nowhere",
         [&] {
             fs::create_directory_symlink(elsewhere, folder);
             return true;
         },
         named + " is a link to " + elsewhere.string() + ", which does not exist."},
        {"a file in place of a folder above it",
         [&] {
             // The loop has already made the parent as a folder, so it has to go before a file can
             // take its place.
             fs::remove_all(folder.parent_path());
             tamrel::testing::writeFile(folder.parent_path(), "a file");
             return true;
         },
         named + " cannot be used: a part of its path is not a folder."},
    };
    std::vector<std::string> skipped;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // remove_all deletes a link itself and does not follow it, so the target is cleared
        // separately. This also undoes what a skipped case had set up before its change of owner
        // failed.
        fs::remove_all(folder.parent_path());
        fs::remove_all(elsewhere);
        fs::create_directories(folder.parent_path());
        if (!c.make()) {
            skipped.push_back(c.label);
            continue;
        }
        JSONFileStore store(file);
        // All three operations have to refuse for the same reason, removal included, and the store
        // is reused to show that one refusal does not change the next.
        for (const auto& operation : std::vector<std::function<void()>>{
                 [&] { store.read(); }, [&] { store.write("[]"); }, [&] { store.remove(); }}) {
            try {
                operation();
                ADD_FAILURE() << "not refused";
            } catch (const FileStoreFailure& failure) {
                EXPECT_EQ(failure.refusal().sentence, c.refusal);
                EXPECT_TRUE(failure.refusal().concernsFolder);
            }
        }
        // Nothing was written anywhere, and whatever stood there stays.
        EXPECT_FALSE(fs::exists(elsewhere / "store.json"));
        EXPECT_FALSE(fs::exists(folder.parent_path() / "store.json"));
    }
    // The skip comes last, so the cases that need no privilege have been checked by then.
    if (!skipped.empty()) GTEST_SKIP() << skipped.size() << " cases need the privilege to change owners";
}

// What a user who is not root meets: another user's private folder cannot
// even be opened, so its owner is read from the path. Run in a child process
// that has become an unprivileged user.
TEST_F(JSONFileStoreTest, AFolderThisUserMayNotOpenIsRefusedWithItsReason) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs the privilege to change owners and become another user";
    // Neither user is root and the two differ: one owns the private folders, the other is what the
    // child process becomes.
    constexpr uid_t kOther = 54321;
    constexpr uid_t kUser = 65534;
    const fs::path elsewhere = temporary / "elsewhere";
    const std::string named = "The data folder " + folder.string();
    struct Case {
        const char* label;
        std::function<void()> make;
        std::string refusal;
    };
    const auto privateFolderOfAnother = [&](const fs::path& path) {
        fs::create_directories(path);
        ASSERT_EQ(::chown(path.c_str(), kOther, kOther), 0);
        fs::permissions(path, fs::perms(0700));
    };
    const std::vector<Case> cases = {
        {"a private folder of another user", [&] { privateFolderOfAnother(folder); },
         named + " belongs to another user."},
        {"a link to a private folder of another user",
         [&] {
             privateFolderOfAnother(elsewhere);
             fs::create_directory_symlink(elsewhere, folder);
         },
         named + " is a link to " + elsewhere.string() + ", which belongs to another user."},
        {"a folder above it that this user may not pass",
         [&] {
             fs::create_directories(folder);
             // The data folder is made first and its parent handed over afterwards. The child
             // cannot pass the parent, so it cannot learn who owns the data folder, and the reason
             // speaks of the path instead.
             privateFolderOfAnother(folder.parent_path());
         },
         named + " cannot be used: a folder on its path cannot be opened."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove_all(folder.parent_path());
        fs::remove_all(elsewhere);
        fs::create_directories(folder.parent_path());
        // The way down to the data folder is open to the other user.
        fs::permissions(temporary.path(), fs::perms(0755));
        // Without an open way down, the child would be stopped above the data folder and every
        // case would end in the last case's sentence.
        fs::permissions(folder.parent_path(), fs::perms(0755));
        c.make();
        int report[2];
        ASSERT_EQ(::pipe2(report, O_CLOEXEC), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // A gtest failure recorded in the child would be lost to the parent, so the child sends
        // the sentence it got through the pipe and the parent compares it.
        if (child == 0) {
            ::close(report[0]);
            std::string sentence = "not refused";
            // The group has to change first: once the user is unprivileged, the process may no
            // longer change its group. Exit code 2 marks a failure here.
            if (::setgid(kUser) != 0 || ::setuid(kUser) != 0) ::_exit(2);
            try {
                JSONFileStore(file).read();
            } catch (const FileStoreFailure& failure) {
                // A failure that does not concern the folder is sent with a prefix, so it cannot
                // match an expected sentence by chance.
                sentence = failure.refusal().concernsFolder ? failure.refusal().sentence
                                                            : "no refusal: " + std::string(failure.what());
            } catch (...) {
                sentence = "another error";
            }
            // A short write counts as a failure and exits with 3. Leaving through _exit skips
            // destructors and the remaining tests, which belong to the parent.
            const bool sent =
                ::write(report[1], sentence.data(), sentence.size()) == static_cast<ssize_t>(sentence.size());
            ::_exit(sent ? 0 : 3);
        }
        ::close(report[1]);
        std::string received;
        char buffer[512];
        // Reads until the pipe ends, which happens once the child is gone because the parent has
        // closed its own writing end. With that end still open, this loop would wait forever.
        for (ssize_t count; (count = ::read(report[0], buffer, sizeof buffer)) > 0;) received.append(buffer, count);
        ::close(report[0]);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_EQ(received, c.refusal);
    }
}

TEST_F(JSONFileStoreTest, RemoveDeletesOnlyTheFileAndToleratesNone) {
    JSONFileStore store(file);
    EXPECT_NO_THROW(store.remove());
    // Removing where there is no folder does not create one.
    EXPECT_FALSE(fs::exists(folder));
    store.write("[]");
    store.remove();
    EXPECT_FALSE(fs::exists(file));
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_NO_THROW(store.remove());
}

TEST(JSONFileStoreLocationTest, WithoutAHomeReadsEmptyAndFailsWrites) {
    // An empty path is what the store gets here in place of a known location. Reading treats it as
    // no data, while writing throws, so a save that went nowhere is never taken for a success.
    JSONFileStore store{fs::path()};
    EXPECT_EQ(store.read(), std::nullopt);
    EXPECT_THROW(store.write("[]"), FileStoreFailure);
}

TEST(PrettyArrayWriterTest, PrintsLikeTheWholeArrayAtOnce) {
    // The elements cover nesting, empty containers and a line break inside a string. That break is
    // escaped in the JSON text, so it is not a line the writer would have to indent.
    const nlohmann::json elements[] = {
        {{"name", "a\nb"}, {"nested", {{"list", {1, 2, {{"deep", true}}}}, {"empty", nlohmann::json::object()}}}},
        "text",
        nlohmann::json::array(),
        {{"z", nullptr}, {"a", {"x", "y"}}},
    };
    // Runs from no elements to all four, which covers the empty array, a single element and the
    // separators between several.
    for (std::size_t count = 0; count <= std::size(elements); ++count) {
        nlohmann::json array = nlohmann::json::array();
        PrettyArrayWriter writer;
        for (std::size_t i = 0; i < count; ++i) {
            array.push_back(elements[i]);
            // Each element is printed as if it stood alone, so the writer has to shift its lines
            // one level in to match the array printed whole.
            writer.append(json::serialize(elements[i], json::Style::pretty));
        }
        EXPECT_EQ(writer.finish(), json::serialize(array, json::Style::pretty)) << count;
    }
}

}  // namespace
