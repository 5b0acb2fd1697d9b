#pragma once

// Helpers for tests of the local file stores: a private temporary folder,
// file access, and scoped process settings (umask, environment variables).

#include "ThrownError.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamrel::testing {

// A fresh folder (mode 0700) under the system's temporary directory, removed
// with everything in it when the object goes.
class TemporaryDirectory {
public:
    TemporaryDirectory();
    ~TemporaryDirectory();
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// Sets the process umask for the scope.
class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask) : previous_(::umask(mask)) {}
    ~ScopedUmask() { ::umask(previous_); }

private:
    mode_t previous_;
};

// Sets (or, with nothing, unsets) an environment variable for the scope.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, std::optional<std::string> value);
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    std::string name_;
    std::optional<std::string> previous_;
};

std::string readFile(const std::filesystem::path& file);
// Creates missing folders and writes the bytes.
void writeFile(const std::filesystem::path& file, std::string_view bytes);
// The permission bits (e.g. 0600) of the file or folder, not following a link.
mode_t permissionsOf(const std::filesystem::path& path);
// The names in a folder, sorted.
std::string listFolder(const std::filesystem::path& folder);

// Expects `operation` to throw a store error `E` of case `expected` whose
// user sentence is `sentence`.
template <typename E>
void expectStoreError(typename E::Case expected, std::string_view sentence, const std::function<void()>& operation) {
    auto error = thrownError<E>(operation);
    ASSERT_TRUE(error.has_value()) << "no error";
    EXPECT_EQ(error->kind(), expected);
    EXPECT_EQ(std::string_view(error->what()), sentence);
}

// Writes each of `contents` as `file` and expects every one of `operations`
// (reading or writing through a store) to fail with the store's read error
// `E::Case::readFailed` and `sentence`, leaving the file's bytes as they were.
template <typename E>
void expectUnreadableFilesKept(const std::filesystem::path& file, const std::vector<std::string>& contents,
                               std::string_view sentence, const std::vector<std::function<void()>>& operations) {
    for (const auto& bytes : contents) {
        SCOPED_TRACE(bytes);
        writeFile(file, bytes);
        for (const auto& operation : operations) expectStoreError<E>(E::Case::readFailed, sentence, operation);
        EXPECT_EQ(readFile(file), bytes);
    }
}

}  // namespace tamrel::testing
