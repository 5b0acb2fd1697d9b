#include "Store/UserDefaults.h"

#include "Storage/JSONFileStore.h"
#include "Store/FileLook.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace tamrel::app {

namespace {

// Far more than Qt writes into a lock file: its process ID, application name,
// host name and a marker, a line each.
constexpr off_t kLargestLockFile = 4096;
// Far more than Tamrel writes into its settings (a few hundred bytes: the
// last account, the welcome tour's progress, the first-launch mark), and
// little enough for Qt to read in a moment. Qt reads the whole file on the
// GUI thread before the first window shows (50 MB of garbage held it 0.8 s
// on one machine, 9 s on another) and writes every key it found back at
// each change: a larger file is none of Tamrel's, and would hold every
// start.
constexpr off_t kLargestSettingsFile = off_t(1) << 20;
// How soon a write that a running program's lock held back is tried again.
constexpr std::chrono::milliseconds kLockedRetryDelay(200);

bool isLockFile(const QString& file) {
    return file.endsWith(QStringLiteral(".lock")) || file.endsWith(QStringLiteral(".rmlock"));
}

// Why the settings file `file` cannot be read as it is, looked at without
// waiting: a link that leads nowhere or cannot be followed, anything but a
// regular file where it leads, a file this user may not open, one far
// larger than Tamrel writes. Nothing for none (QSettings makes it anew) and
// for a regular file it can read, through a link or not.
std::optional<QString> unreadableReason(const QString& file) {
    const QByteArray path = QFile::encodeName(file);
    struct stat status {};
    if (::lstat(path.constData(), &status) != 0) return std::nullopt;
    QString link;
    if (S_ISLNK(status.st_mode)) {
        // A link that leads nowhere looks like no file to Qt, which then
        // never saves; one it cannot follow it replaces with a file of its own.
        const LinkLook look = lookThroughLink(path);
        if (!look.target) return look.words;
        status = *look.target;
        link = look.words + QStringLiteral(", which is ");
    }
    if (!S_ISREG(status.st_mode)) {
        return link + QString::fromUtf8(filestore::fileKindName(status.st_mode)) +
               QStringLiteral(", not a regular file");
    }
    if (status.st_size > kLargestSettingsFile) {
        return link + QStringLiteral("%1 bytes long, far more than Tamrel writes there").arg(status.st_size);
    }
    // A regular file now: opening it cannot wait.
    const int descriptor = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0) return link + QStringLiteral("a file that cannot be opened: ") + systemError(errno);
    ::close(descriptor);
    return std::nullopt;
}

// Whether a lock file can be used now.
struct LockState {
    enum class Kind {
        // None there, or a stale one Qt removes at once.
        free,
        // A running program of this computer holds it: Qt would wait, for a
        // moment, until it lets go.
        held,
        // Qt could neither take it nor judge it stale at once.
        unusable,
    };
    Kind kind = Kind::free;
    // What the file is, for an unusable one ("a link to …, which does not
    // exist").
    QString reason;
};

LockState unusable(QString reason) { return {LockState::Kind::unusable, std::move(reason)}; }

// Looks at a lock file the way QLockFile would, without ever waiting: a
// link, another kind of file, another user's file, one that cannot be opened
// for writing, an empty or oversized one, one whose owner cannot be read, one
// naming this process or another computer, or a stale one something keeps
// Qt from removing, are all unusable.
LockState lockState(const QString& file) {
    const QByteArray path = QFile::encodeName(file);
    struct stat status {};
    if (::lstat(path.constData(), &status) != 0) return {};
    if (S_ISLNK(status.st_mode)) {
        // Qt makes its lock as a new file, which a link in its place never
        // lets it do; at best it removes the link once the file it leads to
        // looks 30 seconds old.
        const LinkLook look = lookThroughLink(path);
        if (!look.target) return unusable(look.words);
        const QString& reason = look.words;
        const struct stat& target = *look.target;
        if (!S_ISREG(target.st_mode)) {
            return unusable(reason + QStringLiteral(", which is ") +
                            QString::fromUtf8(filestore::fileKindName(target.st_mode)) +
                            QStringLiteral(", not a regular file"));
        }
        if (target.st_uid != ::geteuid()) return unusable(reason + QStringLiteral(", a file of another user"));
        return unusable(reason + QStringLiteral(", not a lock file of its own"));
    }
    if (!S_ISREG(status.st_mode)) {
        return unusable(QString::fromUtf8(filestore::fileKindName(status.st_mode)) +
                        QStringLiteral(", not a regular file"));
    }
    if (status.st_uid != ::geteuid()) return unusable(QStringLiteral("a file of another user"));
    if (status.st_size == 0) {
        return unusable(QStringLiteral("an empty lock file, left by a settings write that never finished"));
    }
    if (status.st_size > kLargestLockFile) {
        return unusable(QStringLiteral("%1 bytes long, far more than a lock file holds").arg(status.st_size));
    }
    // Qt removes a stale lock through a descriptor open for writing.
    const int descriptor = ::open(path.constData(), O_RDWR | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0) return unusable(QStringLiteral("a lock file that cannot be opened: ") + systemError(errno));
    ::close(descriptor);

    // Qt's own judgement, without waiting: it takes a stale lock over.
    QLockFile probe(file);
    if (probe.tryLock(0)) {
        probe.unlock();
        return {};
    }
    // A folder Qt may not write in fails its write at once: nothing waits.
    if (probe.error() != QLockFile::LockFailedError) return {};
    qint64 owner = 0;
    QString host;
    QString application;
    if (!probe.getLockInfo(&owner, &host, &application) || owner <= 0) {
        return unusable(QStringLiteral("a lock file that names no owner"));
    }
    if (owner == qint64(::getpid())) {
        // A process ID used again: Qt takes the lock for this process's own.
        return unusable(QStringLiteral("a lock left by an earlier run of Tamrel"));
    }
    if (!host.isEmpty() && host != QSysInfo::machineHostName()) {
        return unusable(QStringLiteral("a lock taken on another computer (%1)").arg(host));
    }
    if (::kill(pid_t(owner), 0) != 0 && errno == ESRCH) {
        // Stale, yet Qt did not take it over: its lock for removing stale
        // locks is in the way.
        return unusable(QStringLiteral("a stale lock that Qt could not remove"));
    }
    return {LockState::Kind::held, {}};
}

// Why `file` cannot be used as it is; nothing when it can (or is not there).
std::optional<QString> unusableReason(const QString& file) {
    if (isLockFile(file)) {
        const LockState state = lockState(file);
        if (state.kind == LockState::Kind::unusable) return state.reason;
        return std::nullopt;
    }
    return unreadableReason(file);
}

// Reading a settings file that is no regular file would wait or fail, and
// one far too large would hold the start; lock files are only used when
// writing, and looked at then.
bool anyUnreadable(const QStringList& files) {
    return std::any_of(files.begin(), files.end(),
                       [](const QString& file) { return !isLockFile(file) && unreadableReason(file).has_value(); });
}

// A lock file still in the way once the unusable ones were set aside (one
// that was not moved): no write can be made this run.
bool anyLockInTheWay(const QStringList& files) {
    return std::any_of(files.begin(), files.end(), [](const QString& file) {
        return isLockFile(file) && lockState(file).kind == LockState::Kind::unusable;
    });
}

// Sets `file` aside; the sentence of what it was and where it went. False
// in `moved` when it could not be moved, or was not: a file of another user
// (one a sudo run left behind) stays where it is.
QString setAside(const QString& file, const QString& reason, bool* moved) {
    QString sentence = QStringLiteral("The settings file %1 is %2").arg(file, reason);
    struct stat status {};
    if (::lstat(QFile::encodeName(file).constData(), &status) == 0 && status.st_uid != ::geteuid()) {
        *moved = false;
        const QString owner = reason.contains(QStringLiteral("of another user"))
                                  ? QString()
                                  : QStringLiteral(", a file of another user");
        return sentence + owner +
               QStringLiteral("; Tamrel leaves it where it is and keeps its settings for this run only.");
    }
    try {
        const auto aside = filestore::moveAside(QFile::encodeName(file).toStdString());
        *moved = true;
        return sentence + QStringLiteral("; Tamrel moved it aside to %1.").arg(QFile::decodeName(aside.c_str()));
    } catch (const filestore::FileStoreFailure& failure) {
        *moved = false;
        return sentence +
               QStringLiteral(", and could not be moved aside (%1); Tamrel keeps its settings for this run only.")
                   .arg(QString::fromLocal8Bit(failure.what()));
    }
}

// Why the folders of `files` must not be used, looked at as the data folder
// is: a folder of another user, reached through a link into their shared
// dotfiles or a home that sudo kept, is none of Tamrel's to move or write
// files in. Nothing when every folder is missing or this user's own.
std::optional<QString> refusedFolder(const QStringList& files) {
    QStringList folders;
    for (const QString& file : files) {
        const QString folder = QFileInfo(file).absolutePath();
        if (folders.contains(folder)) continue;
        folders.push_back(folder);
        const auto refusal =
            filestore::folderRefusal(QFile::encodeName(folder).toStdString(), "The settings folder");
        if (refusal) {
            return QString::fromStdString(refusal->sentence) +
                   QStringLiteral(" Tamrel moves and writes nothing there, and keeps its settings for this run only.");
        }
    }
    return std::nullopt;
}

// The system's reason why QSettings could not write `file`, found by trying
// the steps of its write again: making the folder, opening the file for
// writing, making a new file beside it; a full file system is told as such.
QString writeFailureReason(const QString& file) {
    const QByteArray folder = QFile::encodeName(QFileInfo(file).absolutePath());
    struct stat status {};
    if (::stat(folder.constData(), &status) != 0) {
        const int error = errno;
        // A folder on the way that cannot be made tells why.
        QByteArray prefix;
        for (const QByteArray& part : folder.split('/')) {
            if (part.isEmpty()) continue;
            prefix += '/' + part;
            if (::stat(prefix.constData(), &status) == 0) continue;
            if (errno != ENOENT || ::mkdir(prefix.constData(), 0700) != 0) return systemError(errno);
        }
        return systemError(error);
    }
    const QByteArray path = QFile::encodeName(file);
    if (::lstat(path.constData(), &status) == 0) {
        const int descriptor = ::open(path.constData(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (descriptor < 0) return systemError(errno);
        ::close(descriptor);
    }
    QByteArray probe = folder + "/." + QFile::encodeName(QFileInfo(file).fileName()) + ".XXXXXX";
    const int descriptor = ::mkstemp(probe.data());
    if (descriptor < 0) return systemError(errno);
    ::close(descriptor);
    ::unlink(probe.constData());
    struct statvfs space {};
    if (::statvfs(folder.constData(), &space) == 0 && space.f_bavail == 0) return systemError(ENOSPC);
    return QStringLiteral("the system gave no reason");
}

}  // namespace

std::shared_ptr<UserDefaults> UserDefaults::standard() {
    const QStringList files = standardFiles();
    if (auto refused = refusedFolder(files)) return inMemory({*refused});
    QStringList notices = setAsideUnusableFiles(files);
    if (anyUnreadable(files) || anyLockInTheWay(files)) return inMemory(std::move(notices));
    std::shared_ptr<UserDefaults> defaults(
        new UserDefaults(std::make_unique<QSettings>("Tamrel", "Tamrel"), lockFiles(files.front())));
    defaults->notices_ = std::move(notices);
    return defaults;
}

std::shared_ptr<UserDefaults> UserDefaults::atPath(const QString& path) {
    if (auto refused = refusedFolder({path})) return inMemory({*refused});
    if (anyUnreadable({path})) return inMemory({});
    return std::shared_ptr<UserDefaults>(
        new UserDefaults(std::make_unique<QSettings>(path, QSettings::IniFormat), lockFiles(path)));
}

std::shared_ptr<UserDefaults> UserDefaults::inMemory(QStringList notices) {
    std::shared_ptr<UserDefaults> defaults(new UserDefaults(nullptr, {}));
    defaults->notices_ = std::move(notices);
    return defaults;
}

UserDefaults::~UserDefaults() {
    // A last write, unless a lock would hold it.
    if (!unsaved_.empty()) save();
}

QStringList UserDefaults::standardFiles() {
    // Where QSettings keeps the user's files on this platform.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    const QString file = folder + QStringLiteral("/Tamrel/Tamrel.conf");
    return QStringList{file} + lockFiles(file) + QStringList{folder + QStringLiteral("/Tamrel.conf")};
}

QStringList UserDefaults::lockFiles(const QString& file) {
    return {file + QStringLiteral(".lock.rmlock"), file + QStringLiteral(".lock")};
}

QStringList UserDefaults::setAsideUnusableFiles(const QStringList& files) {
    QStringList sentences;
    for (const QString& file : files) {
        const std::optional<QString> reason = unusableReason(file);
        if (!reason) continue;
        bool moved = false;
        sentences.push_back(setAside(file, *reason, &moved));
    }
    return sentences;
}

bool UserDefaults::contains(const QString& key) const {
    if (!settings_) return memory_.contains(key);
    if (const auto found = unsaved_.find(key); found != unsaved_.end()) return found->second.has_value();
    return settings_->contains(key);
}

QVariant UserDefaults::value(const QString& key) const {
    if (!settings_) return memory_.value(key);
    if (const auto found = unsaved_.find(key); found != unsaved_.end()) return found->second.value_or(QVariant());
    return settings_->value(key);
}

void UserDefaults::setValue(const QString& key, const QVariant& value) {
    if (!settings_) {
        memory_.insert(key, value);
        return;
    }
    unsaved_[key] = value;
    save();
}

void UserDefaults::remove(const QString& key) {
    if (!settings_) {
        memory_.remove(key);
        return;
    }
    unsaved_[key] = std::nullopt;
    save();
}

void UserDefaults::sync() {
    if (settings_) save();
}

void UserDefaults::save() {
    if (!settings_ || lockBlocked_ || unsaved_.empty()) return;
    for (const QString& lock : lockFiles_) {
        const LockState state = lockState(lock);
        if (state.kind == LockState::Kind::held) {
            // Another Tamrel is writing its settings this moment.
            if (saveScheduled_ || !QCoreApplication::instance()) return;
            saveScheduled_ = true;
            QTimer::singleShot(kLockedRetryDelay, QCoreApplication::instance(), [weak = weak_from_this()] {
                if (auto self = weak.lock()) {
                    self->saveScheduled_ = false;
                    self->save();
                }
            });
            return;
        }
        if (state.kind == LockState::Kind::unusable) {
            bool moved = false;
            notices_.push_back(setAside(lock, state.reason, &moved));
            if (noticeHandler_) noticeHandler_(notices_.back());
            if (!moved) {
                lockBlocked_ = true;
                return;
            }
        }
    }
    for (const auto& [key, value] : unsaved_) {
        if (value) {
            settings_->setValue(key, *value);
        } else {
            settings_->remove(key);
        }
    }
    unsaved_.clear();
    settings_->sync();
    if (settings_->status() != QSettings::NoError) keepInMemoryAfterFailedWrite();
}

void UserDefaults::keepInMemoryAfterFailedWrite() {
    // What the user chose holds for the run: QSettings still holds every
    // value, the unwritten ones included.
    const QString file = settings_->fileName();
    for (const QString& key : settings_->allKeys()) memory_.insert(key, settings_->value(key));
    const QString reason = settings_->status() == QSettings::FormatError
                               ? QStringLiteral("it holds text that is not in the form of a settings file")
                               : writeFailureReason(file);
    // Its last try, as it goes, fails as this one did.
    settings_.reset();
    notices_.push_back(
        QStringLiteral("Tamrel could not save its settings in %1: %2. What you choose holds until Tamrel quits.")
            .arg(file, reason));
    if (noticeHandler_) noticeHandler_(notices_.back());
}

}  // namespace tamrel::app
