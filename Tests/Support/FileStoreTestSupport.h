#pragma once

// Helpers for tests of the local file stores: a private temporary folder,
// file access, and scoped process settings (umask, environment variables).

#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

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

}  // namespace tamrel::testing
