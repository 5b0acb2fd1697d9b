#include "Application/InstanceLock.h"

#include "Storage/JSONFileStore.h"
#include "Store/FileLook.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <optional>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace tamrel::app {

namespace {

// How many times a lock is looked for again when its name led elsewhere
// between opening and locking it.
constexpr int kRounds = 8;
// How long a start waits for another one setting the same file aside.
constexpr std::chrono::milliseconds kFolderLockPatience(1000);

// The whole file, write-locked.
struct flock wholeFileLock() {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    return lock;
}

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// What stands at `path` (as `status`, not followed) when it cannot be a
// lock file of Tamrel's; nothing for a regular file of this user.
std::optional<QString> unusableKind(const QByteArray& path, const struct stat& status) {
    if (S_ISLNK(status.st_mode)) {
        const LinkLook link = lookThroughLink(path);
        if (!link.target) return link.words;
        // A link would let whatever it leads to decide who runs.
        return link.words + QStringLiteral(", and a lock file is never taken through a link");
    }
    if (!S_ISREG(status.st_mode)) {
        return QString::fromUtf8(filestore::fileKindName(status.st_mode)) + QStringLiteral(", not a regular file");
    }
    if (status.st_uid != ::geteuid()) return QStringLiteral("a file of another user");
    return std::nullopt;
}

LockAttempt unusable(const struct stat& status, QString reason) {
    LockAttempt attempt;
    attempt.outcome = LockAttempt::Outcome::unusable;
    attempt.device = status.st_dev;
    attempt.inode = status.st_ino;
    attempt.reason = std::move(reason);
    return attempt;
}

LockAttempt unavailable(QString reason) {
    LockAttempt attempt;
    attempt.outcome = LockAttempt::Outcome::unavailable;
    attempt.reason = std::move(reason);
    return attempt;
}

// Who holds the lock of the open file, if anyone: nothing when it is free.
std::optional<struct flock> holder(int descriptor) {
    struct flock query = wholeFileLock();
    if (::fcntl(descriptor, F_OFD_GETLK, &query) != 0 || query.l_type == F_UNLCK) return std::nullopt;
    return query;
}

// The lock file opened as a lock is, without creating it; -1 unless it is a
// regular file of this user.
int openExisting(const QByteArray& path) {
    const int descriptor = ::open(path.constData(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0) return -1;
    struct stat status {};
    if (::fstat(descriptor, &status) != 0 || unusableKind(path, status)) {
        ::close(descriptor);
        return -1;
    }
    return descriptor;
}

}  // namespace

LockAttempt tryLockFile(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    for (int round = 0; round < kRounds; ++round) {
        // Looked at before it is opened: opening a named pipe or a device
        // may wait or act on it, and a link is never followed.
        struct stat found {};
        if (::lstat(name.constData(), &found) == 0) {
            if (auto kind = unusableKind(name, found)) return unusable(found, *kind);
        } else if (errno != ENOENT) {
            return unavailable(QStringLiteral("cannot be looked at: ") + systemError(errno));
        }
        const int descriptor =
            ::open(name.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
        if (descriptor < 0) {
            const int error = errno;
            struct stat now {};
            if (::lstat(name.constData(), &now) != 0) {
                return unavailable(QStringLiteral("cannot be made: ") + systemError(error));
            }
            if (auto kind = unusableKind(name, now)) return unusable(now, *kind);
            // This user's own file, which it may not open (mode 0000).
            return unusable(now, QStringLiteral("a file that cannot be opened: ") + systemError(error));
        }
        struct stat opened {};
        if (::fstat(descriptor, &opened) != 0) {
            const int error = errno;
            ::close(descriptor);
            return unavailable(QStringLiteral("cannot be looked at: ") + systemError(error));
        }
        if (auto kind = unusableKind(name, opened)) {
            ::close(descriptor);
            return unusable(opened, *kind);
        }
        struct flock lock = wholeFileLock();
        if (::fcntl(descriptor, F_OFD_SETLK, &lock) != 0) {
            const int error = errno;
            if (error != EAGAIN && error != EACCES) {
                ::close(descriptor);
                return unavailable(QStringLiteral("cannot be locked: ") + systemError(error));
            }
            const std::optional<struct flock> held = holder(descriptor);
            ::close(descriptor);
            // Let go of meanwhile: taken on the next round.
            if (!held) continue;
            LockAttempt attempt;
            attempt.outcome = LockAttempt::Outcome::held;
            attempt.device = opened.st_dev;
            attempt.inode = opened.st_ino;
            // An open file description's lock reports no process (-1); a
            // process's own lock its process, or 0 when the process is not
            // one this process can see.
            attempt.heldByProcessLock = held->l_pid != -1;
            attempt.holderProcess = held->l_pid > 0 ? held->l_pid : 0;
            return attempt;
        }
        // The lock counts only while the name still leads to the file
        // locked: another start may have set it aside in between.
        struct stat named {};
        if (::lstat(name.constData(), &named) == 0 && sameFile(named, opened)) {
            LockAttempt attempt;
            attempt.outcome = LockAttempt::Outcome::taken;
            attempt.descriptor = descriptor;
            return attempt;
        }
        ::close(descriptor);
    }
    return unavailable(QStringLiteral("kept changing while Tamrel took it"));
}

bool isHeldByTamrelLock(const QString& path) {
    const int descriptor = openExisting(QFile::encodeName(path));
    if (descriptor < 0) return false;
    // Asked, not taken: a start that only looks never keeps the instance
    // that starts beside it from taking the lock.
    const std::optional<struct flock> held = holder(descriptor);
    ::close(descriptor);
    return held && held->l_pid == -1;
}

bool isStillHeld(const QString& path, const LockAttempt& found) {
    const QByteArray name = QFile::encodeName(path);
    const int descriptor = openExisting(name);
    if (descriptor < 0) return false;
    struct stat status {};
    const bool same =
        ::fstat(descriptor, &status) == 0 && status.st_dev == found.device && status.st_ino == found.inode;
    const bool held = same && holder(descriptor).has_value();
    ::close(descriptor);
    return held;
}

namespace {

// The first line of a small file of /proc; empty when it cannot be read.
QByteArray firstLine(const QByteArray& path) {
    QFile file(QFile::decodeName(path));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readLine(4096).trimmed();
}

// Whether the /proc/locks-style line `line` ("1: OFDLCK ADVISORY WRITE <pid>
// <major>:<minor>:<inode> 0 EOF") is an open file description's lock on
// the file `found`; `pid` is the process it names.
bool locksFile(const QByteArray& line, const LockAttempt& found, qint64* pid) {
    const QList<QByteArray> fields = line.simplified().split(' ');
    const qsizetype kind = fields.indexOf("OFDLCK");
    if (kind < 0 || kind + 4 >= fields.size()) return false;
    const QList<QByteArray> file = fields[kind + 4].split(':');
    if (file.size() != 3) return false;
    bool ok = true;
    const unsigned major = file[0].toUInt(&ok, 16);
    const unsigned minor = ok ? file[1].toUInt(&ok, 16) : 0;
    const qulonglong inode = ok ? file[2].toULongLong(&ok) : 0;
    if (!ok || ::makedev(major, minor) != found.device || inode != found.inode) return false;
    *pid = fields[kind + 3].toLongLong();
    return true;
}

}  // namespace

pid_t openFileLockHolder(const LockAttempt& found) {
    // Newer systems name the process that took the lock.
    QFile locks(QStringLiteral("/proc/locks"));
    if (locks.open(QIODevice::ReadOnly)) {
        for (QByteArray line = locks.readLine(); !line.isEmpty(); line = locks.readLine()) {
            qint64 pid = 0;
            if (locksFile(line, found, &pid) && pid > 0) return pid_t(pid);
        }
    }
    // Others show the lock beside the descriptor that holds it.
    const QDir processes(QStringLiteral("/proc"));
    for (const QString& entry : processes.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const pid_t pid = pid_t(entry.toInt(&number));
        if (!number) continue;
        const QByteArray folder = "/proc/" + QByteArray::number(pid);
        const QDir descriptors(QFile::decodeName(folder + "/fd"));
        for (const QString& descriptor : descriptors.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
            struct stat status {};
            const QByteArray link = folder + "/fd/" + QFile::encodeName(descriptor);
            if (::stat(link.constData(), &status) != 0 || status.st_dev != found.device ||
                status.st_ino != found.inode) {
                continue;
            }
            QFile info(QFile::decodeName(folder + "/fdinfo/" + QFile::encodeName(descriptor)));
            if (!info.open(QIODevice::ReadOnly)) continue;
            for (QByteArray line = info.readLine(); !line.isEmpty(); line = info.readLine()) {
                qint64 named = 0;
                if (line.startsWith("lock:") && locksFile(line.mid(5), found, &named)) return pid;
            }
        }
    }
    return 0;
}

QString processName(pid_t pid) {
    return QString::fromLocal8Bit(firstLine("/proc/" + QByteArray::number(pid) + "/comm"));
}

QString setLockFileAside(const QString& path, const LockAttempt& found, std::string_view suffix, bool* changed,
                         QString* error) {
    *changed = false;
    error->clear();
    const QFileInfo info(path);
    const QByteArray folderPath = QFile::encodeName(info.path());
    const QByteArray base = QFile::encodeName(info.fileName());
    const int folder = ::open(folderPath.constData(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
    if (folder < 0) {
        *error = systemError(errno);
        return {};
    }
    // Starts that found the same file take turns. A folder lock held by
    // something else for longer is not waited for: the check below still
    // keeps a start from moving anything but the file it found.
    const auto deadline = std::chrono::steady_clock::now() + kFolderLockPatience;
    while (::flock(folder, LOCK_EX | LOCK_NB) != 0 && (errno == EWOULDBLOCK || errno == EINTR) &&
           std::chrono::steady_clock::now() < deadline) {
        ::usleep(5'000);
    }
    QString aside;
    struct stat current {};
    if (::fstatat(folder, base.constData(), &current, AT_SYMLINK_NOFOLLOW) != 0 || current.st_dev != found.device ||
        current.st_ino != found.inode) {
        *changed = true;
    } else {
        for (int attempt = 0; attempt < 16 && aside.isEmpty(); ++attempt) {
            const std::filesystem::path target = filestore::asideName(QFile::encodeName(path).toStdString(), suffix);
            if (::renameat2(folder, base.constData(), folder, target.filename().c_str(), RENAME_NOREPLACE) == 0) {
                ::fsync(folder);
                aside = QFile::decodeName(target.c_str());
            } else if (errno != EEXIST) {
                *error = systemError(errno);
                break;
            }
        }
        if (aside.isEmpty() && error->isEmpty()) *error = systemError(EEXIST);
    }
    ::close(folder);
    return aside;
}

}  // namespace tamrel::app
