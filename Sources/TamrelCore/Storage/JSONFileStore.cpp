#include "Storage/JSONFileStore.h"

#include "Values/ExtendedJSON.h"
#include "Values/JSONReading.h"
#include "Values/SecureRandom.h"
#include "Values/Unicode.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tamrel::filestore {
namespace {

namespace fs = std::filesystem;

constexpr mode_t kFolderMode = 0700;
constexpr mode_t kFileMode = 0600;
constexpr std::string_view kDataFolderTitle = "The data folder";

// An open file descriptor, closed when it goes.
class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(Descriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    Descriptor& operator=(Descriptor&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = other.fd_;
            other.fd_ = -1;
        }
        return *this;
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() { reset(); }

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    // Hands the descriptor over, open.
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_ = -1;
};

// A step that failed with the system's `error`: described for diagnosis
// ("Could not write <path>: <reason>"), and told to the user as what
// `cannot` be done with the file, or with `concernsFolder` with the folder
// named by `folderTitle` ("<path> cannot be written: <reason>.").
[[noreturn]] void fail(const std::string& what, const fs::path& path, int error, std::string_view cannot,
                       bool concernsFolder = false, std::string_view folderTitle = kDataFolderTitle) {
    const std::string reason = std::strerror(error);
    const std::string named = (concernsFolder ? std::string(folderTitle) + " " : "") + path.string();
    throw FileStoreFailure(what + " " + path.string() + ": " + reason,
                           Refusal{named + " " + std::string(cannot) + ": " + reason + ".", concernsFolder});
}

std::optional<fs::path> absoluteVariable(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value != '/') return std::nullopt;
    return fs::path(value);
}

std::optional<fs::path> passwordDatabaseHome() {
    long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
    struct passwd entry {};
    struct passwd* result = nullptr;
    while (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &result) == ERANGE &&
           buffer.size() < (1u << 20)) {
        buffer.resize(buffer.size() * 2);
    }
    if (result == nullptr || result->pw_dir == nullptr || result->pw_dir[0] != '/') return std::nullopt;
    return fs::path(result->pw_dir);
}

// Creates every missing folder of `folder` with mode 0700; existing ones are
// left as they are. Returns the error of the first folder that could not be
// made (0 when none failed); what it means shows when the folder is opened
// afterwards.
int createFolders(const fs::path& folder) {
    fs::path prefix;
    int failure = 0;
    for (const auto& component : folder) {
        prefix /= component;
        if (prefix == prefix.root_path()) continue;
        if (::mkdir(prefix.c_str(), kFolderMode) != 0 && errno != EEXIST && failure == 0) failure = errno;
    }
    return failure;
}

// The text of the symbolic link `name` (relative to `folder`, or to the
// current directory with AT_FDCWD), or nothing when it is no link.
std::optional<std::string> linkTarget(int folder, const char* name) {
    std::string target(4096, '\0');
    const ssize_t length = ::readlinkat(folder, name, target.data(), target.size());
    if (length < 0) return std::nullopt;
    target.resize(static_cast<std::size_t>(length));
    return target;
}

// "64 MB", "512 KB": a bound as people read it.
std::string sizeText(std::size_t bytes) {
    if (bytes >= (1u << 20) && bytes % (1u << 20) == 0) return std::to_string(bytes >> 20) + " MB";
    if (bytes >= 1024 && bytes % 1024 == 0) return std::to_string(bytes >> 10) + " KB";
    return std::to_string(bytes) + " bytes";
}

[[noreturn]] void refuse(const std::string& sentence, bool concernsFolder = false, bool fileIsFolder = false) {
    throw FileStoreFailure(sentence, Refusal{sentence, concernsFolder, fileIsFolder});
}

// Refuses the folder named by `title`, which `is` something it must not be
// ("belongs to another user"); a link in its place is named with what it
// leads to.
[[noreturn]] void refuseFolder(const fs::path& folder, std::string_view is, std::string_view title) {
    const std::string named = std::string(title) + " " + folder.string();
    struct stat status {};
    if (::lstat(folder.c_str(), &status) != 0) {
        refuse(named + " cannot be used: a part of its path is not a folder.", true);
    }
    if (auto target = linkTarget(AT_FDCWD, folder.c_str())) {
        refuse(named + " is a link to " + *target + ", which " + std::string(is) + ".", true);
    }
    refuse(named + " " + std::string(is) + ".", true);
}

// Opens the store's folder, named by `title` in sentences. Without `create`,
// a missing folder gives an empty descriptor. The folder must be a directory
// owned by this user; a symbolic link in its place is followed to one. With
// `makePrivate`, access that others have to it is taken away.
Descriptor openFolder(const fs::path& folder, bool create, std::string_view title = kDataFolderTitle,
                      bool makePrivate = true) {
    if (folder.empty()) {
        if (!create) return {};
        const std::string sentence = "No folder for local data could be found: the home directory is unknown.";
        throw FileStoreFailure(sentence, Refusal{sentence, true});
    }
    // Never waits, whatever has taken the folder's name.
    constexpr int flags = O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC;
    Descriptor fd(::open(folder.c_str(), flags));
    int creation = 0;
    if (!fd && errno == ENOENT && create) {
        creation = createFolders(folder);
        fd = Descriptor(::open(folder.c_str(), flags));
    }
    if (!fd) {
        int error = errno;
        // A folder that could not be made is told by why it could not (a
        // file system mounted read-only, a parent this user may not write).
        if (error == ENOENT && creation != 0 && !linkTarget(AT_FDCWD, folder.c_str())) {
            fail("Could not create the data folder", folder, creation, "cannot be created", true, title);
        }
        if (error == ENOENT) {
            // A link whose folder is gone (a drive not mounted, a dotfile
            // repository moved) is not the first start it would look like.
            if (linkTarget(AT_FDCWD, folder.c_str())) refuseFolder(folder, "does not exist", title);
            if (!create) return {};
        }
        if (error == ENOTDIR) refuseFolder(folder, "is not a folder", title);
        if (error == EACCES || error == EPERM) {
            // Another user's private folder, reached through a link or not,
            // or a folder on the way that this user may not pass through.
            struct stat status {};
            if (::stat(folder.c_str(), &status) != 0) {
                refuse(std::string(title) + " " + folder.string() +
                           " cannot be used: a folder on its path cannot be opened.",
                       true);
            }
            refuseFolder(folder, status.st_uid != ::geteuid() ? "belongs to another user" : "cannot be opened",
                         title);
        }
        fail("Could not open the data folder", folder, error, "cannot be opened", true, title);
    }
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0) {
        fail("Could not inspect the data folder", folder, errno, "cannot be opened", true, title);
    }
    if (status.st_uid != ::geteuid()) refuseFolder(folder, "belongs to another user", title);
    // The folder holds account records and the history of document contents:
    // take away whatever access others have to it (an older version, a backup
    // tool or the user may have opened it up).
    if (makePrivate && (status.st_mode & 077) != 0 && ::fchmod(fd.get(), status.st_mode & kFolderMode) != 0) {
        fail("Could not make the data folder private", folder, errno, "cannot be made private", true);
    }
    return fd;
}

// Refuses a store file that is not a regular one of at most `maximum`
// bytes, as `status` describes what `name` in `folder` leads to.
void checkReadable(int folder, const fs::path& file, const struct stat& status, std::size_t maximum) {
    if (!S_ISREG(status.st_mode)) {
        std::string sentence = file.string() + " is ";
        const auto target = linkTarget(folder, file.filename().c_str());
        if (target) sentence += "a link to " + *target + ", which is ";
        // Deleting the name deletes a link, never a folder.
        refuse(sentence + std::string(fileKindName(status.st_mode)) + ", not a regular file.", false,
               S_ISDIR(status.st_mode) && !target);
    }
    if (static_cast<std::uintmax_t>(status.st_size) > maximum) {
        refuse(file.string() + " is larger than " + sizeText(maximum) + ", the most Tamrel reads from it.");
    }
}

// Refuses a file the system would not let the store read, with the system's
// reason ("Permission denied", "Too many levels of symbolic links"); a link
// in its place is named with what it leads to.
[[noreturn]] void refuseUnreachable(int folder, const fs::path& file, std::string_view could, int error) {
    std::string sentence = file.string();
    if (auto target = linkTarget(folder, file.filename().c_str())) {
        sentence += " is a link to " + *target + ", which";
    }
    refuse(sentence + " " + std::string(could) + ": " + std::strerror(error) + ".");
}

// A write's temporary file: "." + the file's name + "." + 12 random letters
// and digits + ".tmp", in the file's folder.
constexpr std::size_t kTemporaryRandomLength = 12;
constexpr std::string_view kTemporaryAlphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::string_view kTemporarySuffix = ".tmp";

bool isTemporaryNameOf(std::string_view candidate, std::string_view name) {
    const std::size_t prefixLength = name.size() + 2;
    if (candidate.size() != prefixLength + kTemporaryRandomLength + kTemporarySuffix.size()) return false;
    if (candidate[0] != '.' || candidate.substr(1, name.size()) != name || candidate[name.size() + 1] != '.') {
        return false;
    }
    if (!candidate.ends_with(kTemporarySuffix)) return false;
    for (char c : candidate.substr(prefixLength, kTemporaryRandomLength)) {
        if (kTemporaryAlphabet.find(c) == std::string_view::npos) return false;
    }
    return true;
}

// Whether `candidate` is the temporary file of a write to any file of the
// folder: "." + a name + "." + the random part + ".tmp".
bool isTemporaryName(std::string_view candidate) {
    const std::size_t tail = 1 + kTemporaryRandomLength + kTemporarySuffix.size();
    if (candidate.size() < 2 + tail || candidate[0] != '.') return false;
    const std::string_view name = candidate.substr(1, candidate.size() - 1 - tail);
    return isTemporaryNameOf(candidate, name);
}

// Removes the temporary files of `name` (of every file when none is given)
// that no running write owns. A write
// holds an exclusive lock on its temporary file from creating it until it is
// done, and the system drops the lock when the writing process ends, however
// it ends; so a temporary file that can be locked was left by a write that
// will never finish. Other files in the folder are never touched. Best
// effort: a file that cannot be examined stays.
void removeAbandonedTemporaryFiles(int folder, std::optional<std::string_view> name) {
    int listing = ::dup(folder);
    if (listing < 0) return;
    DIR* directory = ::fdopendir(listing);
    if (directory == nullptr) {
        ::close(listing);
        return;
    }
    ::rewinddir(directory);
    std::vector<std::string> candidates;
    while (const dirent* entry = ::readdir(directory)) {
        if (name ? isTemporaryNameOf(entry->d_name, *name) : isTemporaryName(entry->d_name)) {
            candidates.emplace_back(entry->d_name);
        }
    }
    ::closedir(directory);

    for (const auto& candidate : candidates) {
        Descriptor fd(::openat(folder, candidate.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (!fd) continue;
        struct stat status {};
        if (::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) continue;
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;  // a write is still at it
        // Still the same file under that name (not replaced meanwhile)?
        struct stat current {};
        if (::fstatat(folder, candidate.c_str(), &current, AT_SYMLINK_NOFOLLOW) != 0 ||
            current.st_ino != status.st_ino || current.st_dev != status.st_dev) {
            continue;
        }
        ::unlinkat(folder, candidate.c_str(), 0);
    }
}

// The first time the process opens a data folder, the temporary files that
// killed writes left beside any of its files are removed, not only those of
// the file read or written then: a store that is not used for a while (the
// history, until its window opens) would otherwise keep its orphans on disk.
void sweepOnFirstOpening(int folder, const fs::path& path) {
    static std::mutex mutex;
    static std::set<std::string> swept;
    {
        std::lock_guard guard(mutex);
        if (!swept.insert(path.lexically_normal().string()).second) return;
    }
    removeAbandonedTemporaryFiles(folder, std::nullopt);
}

void writeAll(int fd, std::string_view bytes, const fs::path& path) {
    while (!bytes.empty()) {
        ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            fail("Could not write", path, errno, "cannot be written");
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

// At most `maximum` bytes: a file that grows while it is read (or that
// reports no size, as files the kernel makes up) is refused once past it.
std::string readAll(int fd, const fs::path& path, std::size_t maximum) {
    std::string contents;
    struct stat status {};
    // With room for the JSON parser's padding: the file is parsed where it is.
    if (::fstat(fd, &status) == 0 && status.st_size > 0) {
        contents.reserve(std::min(static_cast<std::size_t>(status.st_size), maximum) + json::parsingPadding);
    }
    char buffer[65536];
    for (;;) {
        ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR) continue;
            fail("Could not read", path, errno, "cannot be read");
        }
        if (count == 0) break;
        contents.append(buffer, static_cast<std::size_t>(count));
        if (contents.size() > maximum) {
            refuse(path.string() + " is larger than " + sizeText(maximum) + ", the most Tamrel reads from it.");
        }
    }
    return contents;
}

// One mutex per canonical file path for the whole process.
std::shared_ptr<std::mutex> mutexFor(const fs::path& file) {
    return sharedPerFile<std::mutex>(file, [] { return std::make_shared<std::mutex>(); });
}

}  // namespace

std::string canonicalFileKey(const fs::path& file) {
    std::error_code error;
    fs::path canonical = fs::weakly_canonical(file, error);
    if (error) canonical = file.lexically_normal();
    return canonical.string();
}

std::string PrettyArrayWriter::elementText(std::string_view element) {
    // Each element sits one level deeper: two more spaces on every line.
    std::string text = "\n  ";
    text.reserve(element.size() + 3);
    for (std::size_t start = 0;;) {
        std::size_t newline = element.find('\n', start);
        if (newline == std::string_view::npos) {
            text.append(element.substr(start));
            break;
        }
        text.append(element.substr(start, newline + 1 - start));
        text += "  ";
        start = newline + 1;
    }
    return text;
}

void PrettyArrayWriter::append(std::string_view element) {
    if (!empty_) text_ += ',';
    empty_ = false;
    text_ += elementText(element);
}

std::string PrettyArrayWriter::finish() {
    text_ += empty_ ? "]" : "\n]";
    return std::move(text_);
}

fs::path applicationDataDirectory() {
    if (auto data = absoluteVariable("XDG_DATA_HOME")) return *data / "Tamrel";
    auto home = absoluteVariable("HOME");
    if (!home) home = passwordDatabaseHome();
    if (!home) return {};
    return *home / ".local" / "share" / "Tamrel";
}

fs::path applicationDataFile(std::string_view fileName) {
    auto folder = applicationDataDirectory();
    if (folder.empty()) return {};
    return folder / fileName;
}

JSONFileStore::JSONFileStore(fs::path file, std::size_t maximumSize) : maximumSize_(maximumSize) {
    std::error_code error;
    file_ = file.empty() ? file : fs::absolute(file, error);
    if (error) file_ = std::move(file);
}

JSONFileStore::Lock JSONFileStore::lock() const { return Lock(mutexFor(file_)); }

std::optional<std::string> JSONFileStore::read() const {
    Descriptor folder = openFolder(file_.parent_path(), false);
    if (!folder) return std::nullopt;
    sweepOnFirstOpening(folder.get(), file_.parent_path());
    removeAbandonedTemporaryFiles(folder.get(), file_.filename().native());
    // Looked at before it is opened: opening a named pipe waits for a
    // writer, and opening a device may act on it.
    const std::string name = file_.filename().string();
    struct stat status {};
    if (::fstatat(folder.get(), name.c_str(), &status, 0) != 0) {
        if (errno == ENOENT) return std::nullopt;
        refuseUnreachable(folder.get(), file_, "cannot be followed", errno);
    }
    checkReadable(folder.get(), file_, status, maximumSize_);
    // Without waiting all the same, and looked at again: the name may lead
    // elsewhere by the time it is opened.
    Descriptor fd(::openat(folder.get(), name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd) {
        if (errno == ENOENT) return std::nullopt;
        refuseUnreachable(folder.get(), file_, "cannot be opened", errno);
    }
    if (::fstat(fd.get(), &status) != 0) fail("Could not inspect", file_, errno, "cannot be read");
    checkReadable(folder.get(), file_, status, maximumSize_);
    return readAll(fd.get(), file_, maximumSize_);
}

void JSONFileStore::write(std::string_view contents) const {
    write([contents](const Sink& sink) { sink(contents); });
}

void JSONFileStore::write(const std::function<void(const Sink&)>& produce) const {
    Descriptor folder = openFolder(file_.parent_path(), true);
    const std::string name = file_.filename().string();
    sweepOnFirstOpening(folder.get(), file_.parent_path());
    removeAbandonedTemporaryFiles(folder.get(), name);

    // A fresh, unguessable name in the same folder, created private from the
    // start; never an existing file. The write owns it through an exclusive
    // lock until it ends, so no other store takes it for abandoned.
    std::string temporaryName;
    Descriptor fd;
    for (int attempt = 0; attempt < 16 && !fd; ++attempt) {
        std::string random;
        try {
            random = secureRandomString(kTemporaryRandomLength, kTemporaryAlphabet);
        } catch (const std::exception& error) {
            // The store reports it as its own write failure.
            throw FileStoreFailure(
                std::string("Could not name a temporary file for ") + file_.string() + ": " + error.what(),
                Refusal{file_.string() + " cannot be written: " + error.what()});
        }
        temporaryName = "." + name + "." + random + std::string(kTemporarySuffix);
        fd = Descriptor(::openat(folder.get(), temporaryName.c_str(),
                                 O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kFileMode));
        if (!fd) {
            if (errno != EEXIST) fail("Could not create a temporary file for", file_, errno, "cannot be written");
            continue;
        }
        while (::flock(fd.get(), LOCK_EX) != 0) {
            if (errno != EINTR) fail("Could not lock a temporary file for", file_, errno, "cannot be written");
        }
        // Another store may have taken the file for abandoned between its
        // creation and the lock; then start again with a new one.
        struct stat status {};
        if (::fstat(fd.get(), &status) != 0) {
            fail("Could not inspect a temporary file for", file_, errno, "cannot be written");
        }
        if (status.st_nlink == 0) fd.reset();
    }
    if (!fd) fail("Could not create a temporary file for", file_, EEXIST, "cannot be written");

    try {
        // What could not be read back is never written.
        std::size_t size = 0;
        produce([&](std::string_view piece) {
            size += piece.size();
            if (size > maximumSize_) {
                refuse("The new content of " + file_.string() + " would be larger than " + sizeText(maximumSize_) +
                       ", the most Tamrel reads from it.");
            }
            writeAll(fd.get(), piece, file_);
        });
        if (::fsync(fd.get()) != 0) fail("Could not flush", file_, errno, "cannot be written");
        if (::renameat(folder.get(), temporaryName.c_str(), folder.get(), name.c_str()) != 0) {
            fail("Could not replace", file_, errno, "cannot be replaced");
        }
    } catch (...) {
        ::unlinkat(folder.get(), temporaryName.c_str(), 0);
        throw;
    }
    // Make the rename itself durable; some file systems cannot sync a
    // directory, and the content is in place either way.
    ::fsync(folder.get());
    if (::fchmod(fd.get(), kFileMode) != 0) {
        fail("Could not set the permissions of", file_, errno, "cannot be made private");
    }
}

void JSONFileStore::remove() const {
    Descriptor folder = openFolder(file_.parent_path(), false);
    if (!folder) return;
    const std::string name = file_.filename().string();
    if (::unlinkat(folder.get(), name.c_str(), 0) == 0 || errno == ENOENT) return;
    const int error = errno;
    struct stat status {};
    if (::fstatat(folder.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(status.st_mode)) {
        refuse(file_.string() + " is a folder, not a regular file, and Tamrel deletes no folder.", false, true);
    }
    refuseUnreachable(folder.get(), file_, "cannot be deleted", error);
}

fs::path asideName(const fs::path& file, std::string_view suffix) {
    const std::string base = file.filename().string() + std::string(suffix);
    fs::path candidate = file.parent_path() / base;
    std::error_code error;
    for (int number = 2; fs::symlink_status(candidate, error).type() != fs::file_type::not_found && number < 1000;
         ++number) {
        candidate = file.parent_path() / (base + "-" + std::to_string(number));
    }
    return candidate;
}

namespace {

fs::path moveAsideIn(int folder, const fs::path& file) {
    for (int attempt = 0; attempt < 16; ++attempt) {
        const fs::path aside = asideName(file);
        if (::renameat2(folder, file.filename().c_str(), folder, aside.filename().c_str(), RENAME_NOREPLACE) == 0) {
            ::fsync(folder);
            return aside;
        }
        if (errno != EEXIST) fail("Could not move aside", file, errno, "cannot be moved aside");
    }
    fail("Could not move aside", file, EEXIST, "cannot be moved aside");
}

}  // namespace

fs::path moveAside(const fs::path& file) {
    Descriptor folder(::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC));
    if (!folder) fail("Could not open the folder of", file, errno, "cannot be moved aside");
    return moveAsideIn(folder.get(), file);
}

std::string_view fileKindName(mode_t mode) {
    if (S_ISREG(mode)) return "a regular file";
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a named pipe";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    return "a special file";
}

fs::path JSONFileStore::asideName() const { return filestore::asideName(file_); }

fs::path JSONFileStore::moveAside() const {
    Descriptor folder = openFolder(file_.parent_path(), false);
    if (!folder) fail("Could not open the data folder of", file_, ENOENT, "cannot be moved aside");
    return moveAsideIn(folder.get(), file_);
}

int openDataFolder(const fs::path& folder) {
    return openFolder(folder, true).release();
}

std::optional<Refusal> folderRefusal(const fs::path& folder, std::string_view title) {
    try {
        openFolder(folder, false, title, false);
        return std::nullopt;
    } catch (const FileStoreFailure& failure) {
        return failure.refusal();
    }
}

std::size_t skipByteOrderMark(std::string& text) {
    constexpr std::string_view mark = "\xEF\xBB\xBF";
    if (!text.starts_with(mark)) return 0;
    text.erase(0, mark.size());
    return mark.size();
}

std::optional<std::string> zeroBytesSentence(const fs::path& file, std::string_view text, std::size_t skipped) {
    const std::size_t first = text.find('\0');
    if (first == std::string_view::npos) return std::nullopt;
    // What a crash can leave in place of what was written: the file's
    // length in zero bytes.
    if (skipped == 0 && text.find_first_not_of('\0') == std::string_view::npos) {
        const std::size_t count = text.size();
        return file.string() + " is " + std::to_string(count) + (count == 1 ? " zero byte" : " zero bytes") +
               ", not JSON text.";
    }
    return file.string() + " holds a zero byte at offset " + std::to_string(first + skipped) +
           ", which no JSON text holds.";
}

std::string undecodableSentence(const fs::path& file, std::string_view text, const json::DecodingError& error) {
    // The fast reader tells no place; the text is read again, keeping
    // nothing, to find where it breaks.
    try {
        ExtendedJSON::checkSyntax(text);
    } catch (const ExtendedJSONValidationError& broken) {
        // Broken at its very end (in a string, a literal, a list left
        // open): the text was cut short, by a full disk or a power cut.
        const std::size_t lastBreak = text.rfind('\n');
        const std::string_view lastLine = lastBreak == std::string_view::npos ? text : text.substr(lastBreak + 1);
        const auto endLine = 1 + static_cast<std::int64_t>(std::count(text.begin(), text.end(), '\n'));
        const auto endColumn = 1 + static_cast<std::int64_t>(unicode::utf16Length(lastLine));
        if (broken.line() == endLine && broken.column() == endColumn) {
            return file.string() + " ends before its end: it was cut short.";
        }
        return file.string() + " is not valid JSON: line " + std::to_string(broken.line()) + ", column " +
               std::to_string(broken.column()) + ": " + broken.message();
    }
    if (error.kind() == json::DecodingErrorKind::dataCorrupted && error.codingPath().empty()) {
        // Text the fast reader refuses and the other takes (nesting beyond
        // its depth): its own reason.
        return file.string() + " cannot be read as JSON: " + error.message();
    }
    std::string message = error.message();
    if (!message.empty() && message.back() != '.') message += '.';
    const std::string place = error.codingPath().empty() ? "" : " (at " + json::describe(error.codingPath()) + ")";
    return file.string() + " does not hold what Tamrel writes there" + place + ": " + message;
}

void readArray(const std::string& text, const std::function<void(std::size_t count)>& reserve,
               const std::function<void(const json::Node&)>& element) {
    const auto document = json::Document::parseString(text);
    const auto array = document.root().array();
    reserve(array.size());
    for (const auto& node : array) element(node);
}

}  // namespace tamrel::filestore
