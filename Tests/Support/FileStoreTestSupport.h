#pragma once

// Helpers for tests of the local file stores: a private temporary folder,
// file access, and scoped process settings (umask, environment variables).

#include "ThrownError.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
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

// Odd files a test puts where a store expects its own: a named pipe with no
// writer, a Unix-domain socket nobody listens on, and a sparse file of
// `size` bytes that takes no room on disk.
void makeNamedPipe(const std::filesystem::path& path);
void makeSocketFile(const std::filesystem::path& path);
void makeSparseFile(const std::filesystem::path& path, std::uintmax_t size);

// Opens a named pipe at `file` for writing and closes it again: a reader
// waiting for a writer goes on and reads the end of the stream.
void releaseNamedPipeReaders(const std::filesystem::path& file);

// Runs `operation`, which must not wait on `file` whatever it is, and returns
// the error `E` it threw. An operation still running after a few seconds
// fails the test; a reader waiting on a named pipe at `file` is released
// (a writer comes and goes) so the test can end.
template <typename E>
std::optional<E> thrownAtOnce(const std::function<void()>& operation, const std::filesystem::path& file) {
    auto result = std::async(std::launch::async, [&] { return thrownError<E>(operation); });
    if (result.wait_for(std::chrono::seconds(10)) == std::future_status::timeout) {
        ADD_FAILURE() << "the operation waited on " << file;
        releaseNamedPipeReaders(file);
    }
    return result.get();
}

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
