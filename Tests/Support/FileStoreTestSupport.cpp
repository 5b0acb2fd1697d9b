/*
 * Sets up file system and environment conditions for tests and undoes some of them by scope: the
 * temporary directory and the environment variable are restored in destructors, while the free
 * functions leave what they create for the caller to remove. Setup that fails mostly throws, so a
 * test doesn't go on with a missing fixture.
 */
#include "FileStoreTestSupport.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace tamrel::testing {

TemporaryDirectory::TemporaryDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tamrel-test-XXXXXX").string();
    // mkdtemp replaces the X's in place, so it needs the string's writable buffer, and the real
    // name is known only afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TemporaryDirectory::~TemporaryDirectory() {
    std::error_code error;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, error);
}

ScopedEnvironment::ScopedEnvironment(const char* name, std::optional<std::string> value) : name_(name) {
    // Copied before the change below, which may invalidate getenv's pointer. A variable that was
    // unset stays distinct from an empty one, and guards on the same name must end in reverse
    // order.
    if (const char* old = std::getenv(name)) previous_ = old;
    if (value) {
        ::setenv(name, value->c_str(), 1);
    } else {
        ::unsetenv(name);
    }
}

ScopedEnvironment::~ScopedEnvironment() {
    if (previous_) {
        ::setenv(name_.c_str(), previous_->c_str(), 1);
    } else {
        ::unsetenv(name_.c_str());
    }
}

void makeNamedPipe(const std::filesystem::path& path) {
    if (::mkfifo(path.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed: " + path.string());
}

void makeSocketFile(const std::filesystem::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string name = path.string();
    // ">=" leaves room for the terminating zero, which the zeroed address already holds.
    if (name.size() >= sizeof address.sun_path) throw std::runtime_error("socket path too long: " + name);
    std::copy(name.begin(), name.end(), address.sun_path);
    const int descriptor = ::socket(AF_UNIX, SOCK_STREAM, 0);
    // bind creates the file, and closing the descriptor leaves it on disk with nobody listening.
    // If socket() failed, bind fails as well, so one check covers both.
    const bool bound = ::bind(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(descriptor);
    if (!bound) throw std::runtime_error("bind failed: " + name);
}

void makeSparseFile(const std::filesystem::path& path, std::uintmax_t size) {
    writeFile(path, "");
    // Growing the file adds zeros without writing them, so a huge size needs little disk space
    // where the file system supports holes.
    std::filesystem::resize_file(path, size);
}

void releaseNamedPipeReaders(const std::filesystem::path& file) {
    // Opening the write end wakes a reader blocked in open, and closing it gives that reader end
    // of file. O_NONBLOCK makes this fail at once, instead of hanging, when no reader waits.
    const int descriptor = ::open(file.c_str(), O_WRONLY | O_NONBLOCK);
    if (descriptor >= 0) ::close(descriptor);
}

std::string readFile(const std::filesystem::path& file) {
    std::ifstream stream(file, std::ios::binary);
    if (!stream) throw std::runtime_error("cannot read " + file.string());
    return std::string(std::istreambuf_iterator<char>(stream), {});
}

void writeFile(const std::filesystem::path& file, std::string_view bytes) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream stream(file, std::ios::binary | std::ios::trunc);
    stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!stream) throw std::runtime_error("cannot write " + file.string());
}

mode_t permissionsOf(const std::filesystem::path& path) {
    struct stat status {};
    // lstat reports a symbolic link itself, not its target. The mask drops the file type: 0100600
    // becomes 0600.
    if (::lstat(path.c_str(), &status) != 0) throw std::runtime_error("cannot stat " + path.string());
    return status.st_mode & 07777;
}

std::string listFolder(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    // Directory order is unspecified; sorting makes the text comparable, so "b" and "a" give "a
    // b".
    std::sort(names.begin(), names.end());
    std::string text;
    for (const auto& name : names) text += (text.empty() ? "" : " ") + name;
    return text;
}

}  // namespace tamrel::testing
