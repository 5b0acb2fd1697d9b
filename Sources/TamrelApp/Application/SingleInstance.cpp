#include "Application/SingleInstance.h"
#include "Application/InstanceLock.h"
#include "Application/SingleInstanceMessage.h"

#include "Storage/JSONFileStore.h"
#include "Store/FileLook.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTimer>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace tamrel::app {

namespace {

// Connections waiting to be accepted before further ones are turned away.
constexpr int kBacklog = 16;
// How long a start waits for room in the queue of a listener already there.
constexpr std::chrono::milliseconds kBusyListenerPatience(250);
// How long the server waits before accepting again when the process had no
// descriptor to spare.
constexpr std::chrono::milliseconds kAcceptRetryDelay(100);

// The socket address of a server name; nothing when the path does not fit.
std::optional<sockaddr_un> socketAddress(const QString& serverName) {
    const QByteArray path = QFile::encodeName(serverName);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.isEmpty() || path.contains('\0') || std::size_t(path.size()) >= sizeof address.sun_path) {
        return std::nullopt;
    }
    std::memcpy(address.sun_path, path.constData(), std::size_t(path.size()));
    return address;
}

// A non-blocking socket connected to the server at `address`, or -1. A server
// whose backlog is full is asked again until `patience` has passed; `busy`
// tells whether a server answered that way. With `absentMayListenSoon`, a
// socket that is missing or refuses (a starting instance that listens in a
// moment) is asked again as well.
int connectTo(const sockaddr_un& address, std::chrono::milliseconds patience, bool* busy = nullptr,
              bool absentMayListenSoon = false) {
    const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (descriptor < 0) return -1;
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (true) {
        if (::connect(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return descriptor;
        if (errno == EINTR) continue;
        if (errno == EAGAIN && busy) *busy = true;
        const bool askAgain =
            errno == EAGAIN || (absentMayListenSoon && (errno == ENOENT || errno == ECONNREFUSED));
        if (!askAgain || std::chrono::steady_clock::now() >= deadline) break;
        ::usleep(10'000);
    }
    ::close(descriptor);
    return -1;
}

// The user the connected peer runs as must be `user`. The socket's file
// permissions already keep other users out; this holds even where a runtime
// directory is shared.
bool isSameUser(int descriptor, uid_t user = ::getuid()) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(descriptor, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return false;
    return credentials.uid == user;
}

// What listens on the socket now, asked once without waiting.
enum class Listener { none, sameUser, busy, otherUser };
Listener probeListener(const sockaddr_un& address, uid_t user) {
    bool busy = false;
    const int probe = connectTo(address, std::chrono::milliseconds(0), &busy);
    if (probe < 0) return busy ? Listener::busy : Listener::none;
    const bool same = isSameUser(probe, user);
    ::close(probe);
    return same ? Listener::sameUser : Listener::otherUser;
}

// A name the socket may live under: an absolute path.
bool isAbsoluteName(const QString& serverName) { return serverName.startsWith(QLatin1Char('/')); }

// Why `directory` is no runtime directory only this user may enter:
// absolute, a real directory (not a link to one), owned by this user, with
// no access for anyone else. Nothing when it is one.
std::optional<QString> privateDirectoryProblem(const QString& directory) {
    if (!isAbsoluteName(directory)) return QStringLiteral("is not an absolute path");
    struct stat status {};
    if (::lstat(QFile::encodeName(directory).constData(), &status) != 0) {
        if (errno == ENOENT) return QStringLiteral("does not exist");
        return QStringLiteral("cannot be looked at: ") + app::systemError(errno);
    }
    if (S_ISLNK(status.st_mode)) return QStringLiteral("is a link");
    if (!S_ISDIR(status.st_mode)) {
        return QStringLiteral("is ") + QString::fromUtf8(filestore::fileKindName(status.st_mode)) +
               QStringLiteral(", not a folder");
    }
    if (status.st_uid != ::getuid()) return QStringLiteral("belongs to another user");
    if ((status.st_mode & 077) != 0) return QStringLiteral("may be opened by other users");
    return std::nullopt;
}

bool isPrivateDirectory(const QString& directory) { return !privateDirectoryProblem(directory); }

// This user's name, as Qt names its fallback runtime folder after it.
QString userName() {
    std::vector<char> buffer(16384);
    struct passwd entry {};
    struct passwd* result = nullptr;
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &result) != 0 || !result) return {};
    return QFile::decodeName(result->pw_name);
}

// Waits for `events` on a descriptor; false on a time-out or an error.
bool waitFor(int descriptor, short events, std::chrono::milliseconds timeout) {
    pollfd entry{descriptor, events, 0};
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        const int result = ::poll(&entry, 1, static_cast<int>(std::max<std::int64_t>(0, left.count())));
        if (result > 0) return true;
        if (result == 0 || errno != EINTR) return false;
    }
}

QString systemError(const QString& what, int error) { return what + QStringLiteral(": ") + app::systemError(error); }

// The answers of the running instance, and the confirmation of its peer.
constexpr const char* kAccepted = "accepted\n";
constexpr const char* kRefused = "refused\n";
constexpr const char* kNotAwaited = "not-awaited\n";
constexpr const char* kConfirmed = "confirmed\n";

}  // namespace

// One peer's connection: its message so far, answered once, and announced
// once the peer confirms an "accepted" answer; dropped at the deadline or
// when the peer goes.
class SingleInstanceServer::Connection final : public QObject {
public:
    Connection(int descriptor, SingleInstanceServer& server)
        : QObject(&server), server_(server), descriptor_(descriptor), notifier_(descriptor, QSocketNotifier::Read) {
        connect(&notifier_, &QSocketNotifier::activated, this, &Connection::readAvailable);
        deadline_.setSingleShot(true);
        connect(&deadline_, &QTimer::timeout, this, &Connection::deadlinePassed);
        deadline_.start(messageDeadline);
    }
    ~Connection() override { closeDescriptor(); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    const QByteArray& received() const { return received_; }

    // Sends the answer. A refusal closes the connection; an acceptance waits
    // for the peer's confirmation of `message`, at most `messageDeadline`.
    void reply(const char* answer, std::optional<InstanceMessage> message = std::nullopt) {
        answered_ = true;
        if (!send(answer) || !message) {
            drop();
            return;
        }
        // What the peer sends next is read as its confirmation.
        awaitingConfirmation_ = std::move(message);
        deadline_.start(messageDeadline);
    }

private:
    bool send(const char* answer) {
        const std::size_t length = std::strlen(answer);
        std::size_t sent = 0;
        while (sent < length) {
            const ssize_t written = ::send(descriptor_, answer + sent, length - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (written > 0) {
                sent += std::size_t(written);
            } else if (written < 0 && errno == EINTR) {
                continue;
            } else if (written < 0 && errno == EAGAIN) {
                // A few bytes into an empty socket never wait, but stay sure.
                if (!waitFor(descriptor_, POLLOUT, messageDeadline)) return false;
            } else {
                return false;
            }
        }
        return true;
    }

    void readAvailable() {
        char buffer[4096];
        while (descriptor_ >= 0) {
            const ssize_t count = ::recv(descriptor_, buffer, sizeof buffer, MSG_DONTWAIT);
            if (count < 0 && errno == EINTR) continue;
            if (count < 0 && errno == EAGAIN) return;
            if (count <= 0) {
                // The peer went (or the socket failed): a message it did not
                // confirm is never announced.
                drop();
                return;
            }
            if (awaitingConfirmation_) {
                confirmation_.append(buffer, count);
                if (confirmation_.contains('\n') || confirmation_.size() > qsizetype(std::strlen(kConfirmed))) {
                    finishConfirmation();
                    return;
                }
                continue;
            }
            if (answered_) continue;
            received_.append(buffer, count);
            const bool complete = received_.contains('\n') || received_.size() > maximumMessageSize;
            if (complete) {
                server_.answer(*this);
                return;
            }
        }
    }

    void finishConfirmation() {
        const auto message = std::exchange(awaitingConfirmation_, std::nullopt);
        const bool confirmed = confirmation_ == kConfirmed;
        drop();
        if (confirmed && message) server_.announce(*message);
    }

    void deadlinePassed() {
        if (!awaitingConfirmation_ || descriptor_ < 0) {
            drop();
            return;
        }
        // The peer may have confirmed just now, while this instance was busy
        // elsewhere. Reading is shut first, so that a confirmation either
        // lies here now or fails on the peer's side, which then tells its
        // user that nothing was handed over.
        ::shutdown(descriptor_, SHUT_RD);
        char buffer[64];
        while (true) {
            const ssize_t count = ::recv(descriptor_, buffer, sizeof buffer, MSG_DONTWAIT);
            if (count < 0 && errno == EINTR) continue;
            if (count <= 0) break;
            confirmation_.append(buffer, count);
            if (confirmation_.size() > qsizetype(std::strlen(kConfirmed))) break;
        }
        finishConfirmation();
    }

    void drop() {
        if (dropped_) return;
        dropped_ = true;
        awaitingConfirmation_.reset();
        closeDescriptor();
        deadline_.stop();
        deleteLater();
        server_.connectionEnded();
    }

    void closeDescriptor() {
        if (descriptor_ < 0) return;
        notifier_.setEnabled(false);
        ::close(descriptor_);
        descriptor_ = -1;
    }

    SingleInstanceServer& server_;
    int descriptor_;
    QSocketNotifier notifier_;
    QTimer deadline_;
    QByteArray received_;
    QByteArray confirmation_;
    // The accepted message, until its peer confirms it or goes.
    std::optional<InstanceMessage> awaitingConfirmation_;
    bool answered_ = false;
    bool dropped_ = false;
};

QString foreignListenerSentence(const QString& serverName) {
    return QStringLiteral("A program of another user listens on %1.").arg(serverName);
}

QString unansweringListenerSentence(const QString& serverName) {
    return QStringLiteral("A program listens on %1 and does not answer.").arg(serverName);
}

QString runtimeFolderProblem() {
    QStringList faults;
    const QString variable = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (variable.isEmpty()) {
        faults << QStringLiteral("$XDG_RUNTIME_DIR is unset");
    } else if (const auto fault = privateDirectoryProblem(variable)) {
        faults << QStringLiteral("$XDG_RUNTIME_DIR (%1) %2").arg(variable, *fault);
    }
    // Where Qt looks when the variable names no folder it can use.
    const QString fallback = QDir::tempPath() + QStringLiteral("/runtime-") + userName();
    if (const auto fault = privateDirectoryProblem(fallback)) {
        faults << QStringLiteral("Qt's fallback %1 %2").arg(fallback, *fault);
    }
    if (faults.isEmpty()) return QString::fromUtf8(noPrivateRuntimeFolder);
    return QStringLiteral("Tamrel has no private runtime folder: %1.").arg(faults.join(QStringLiteral(", and ")));
}

QString instanceServerName(const QString& runtimeDirectory) {
    if (!isPrivateDirectory(runtimeDirectory)) return {};
    return QDir(runtimeDirectory).filePath(QStringLiteral("tamrel-%1.socket").arg(::getuid()));
}

QString instanceServerName() {
    return instanceServerName(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation));
}

QString instanceLockName(const QString& serverName) { return serverName + QStringLiteral(".lock"); }

QString dataFolderLockName(const QString& dataFolder) {
    return QDir(dataFolder).filePath(QStringLiteral("tamrel.lock"));
}

bool isInstanceLockHeld(const QString& serverName) {
    if (!isAbsoluteName(serverName)) return false;
    return isHeldByTamrelLock(instanceLockName(serverName));
}

SingleInstanceServer::SingleInstanceServer(QString serverName, std::function<std::string()> redirectScheme,
                                           QObject* parent, uid_t user)
    : QObject(parent), serverName_(std::move(serverName)), redirectScheme_(std::move(redirectScheme)), user_(user) {}

SingleInstanceServer::~SingleInstanceServer() { close(); }

void SingleInstanceServer::closeChannel() {
    // The socket goes before the lock: a start that takes the lock next
    // never finds this instance's socket still answering.
    if (listener_ >= 0) {
        notifier_.reset();
        ::close(listener_);
        listener_ = -1;
        const QByteArray path = QFile::encodeName(serverName_);
        struct stat status {};
        if (::lstat(path.constData(), &status) == 0 && status.st_dev == socketDevice_ &&
            status.st_ino == socketInode_) {
            ::unlink(path.constData());
        }
    }
    if (lock_ >= 0) {
        ::close(lock_);
        lock_ = -1;
    }
}

void SingleInstanceServer::close() {
    closeChannel();
    if (dataLock_ >= 0) {
        ::close(dataLock_);
        dataLock_ = -1;
    }
}

SingleInstanceServer::Holder SingleInstanceServer::judge(const QString& path, const LockAttempt& found,
                                                         bool besideSocket,
                                                         const std::optional<sockaddr_un>& address) const {
    const auto listens = [&] {
        if (!address) return false;
        const Listener listener = probeListener(*address, user_);
        return listener == Listener::sameUser || listener == Listener::busy;
    };
    if (found.heldByProcessLock) {
        // A kind of lock Tamrel never takes: another program's. A Tamrel
        // listening all the same (whose own lock was set aside) is asked.
        return listens() ? Holder::tamrel : Holder::other;
    }
    if (!besideSocket && !address) return Holder::tamrelOutOfReach;
    // A Tamrel that has just taken the lock beside the socket listens in a
    // moment. One that holds only the data folder's lock while this start
    // holds the one beside the socket listens there already, or never.
    const bool waits = besideSocket || lock_ < 0;
    const auto deadline =
        std::chrono::steady_clock::now() + (waits ? listenPatience : std::chrono::milliseconds(0));
    while (true) {
        if (listens()) return Holder::tamrel;
        // Let go of meanwhile (a Tamrel that ended): taken next.
        if (!isStillHeld(path, found)) return Holder::gone;
        if (std::chrono::steady_clock::now() >= deadline) {
            return besideSocket ? Holder::other : Holder::tamrelOutOfReach;
        }
        ::usleep(10'000);
    }
}

SingleInstanceServer::Taking SingleInstanceServer::takeLock(const QString& path, bool besideSocket,
                                                            const std::optional<sockaddr_un>& address,
                                                            int* descriptor, QString* problem) {
    // The files set aside so far, said once it is known how taking the lock
    // ended.
    QStringList setAside;
    const auto say = [&](const QString& ending) {
        for (qsizetype index = 0; index < setAside.size(); ++index) {
            notices_ << setAside[index] + (index + 1 == setAside.size() ? ending : QStringLiteral("."));
        }
    };
    constexpr int kRounds = 8;
    for (int round = 0; round < kRounds; ++round) {
        const LockAttempt attempt = tryLockFile(path);
        QString found;
        const char* suffix = ".unreadable";
        switch (attempt.outcome) {
            case LockAttempt::Outcome::taken:
                *descriptor = attempt.descriptor;
                say(QStringLiteral(" and took a new lock."));
                return Taking::taken;
            case LockAttempt::Outcome::unavailable:
                *problem = QStringLiteral("The lock file %1 %2.").arg(path, attempt.reason);
                say(QStringLiteral("."));
                return Taking::unavailable;
            case LockAttempt::Outcome::unusable:
                found = QStringLiteral("The lock file %1 is %2").arg(path, attempt.reason);
                break;
            case LockAttempt::Outcome::held:
                switch (judge(path, attempt, besideSocket, address)) {
                    case Holder::tamrel: say(QStringLiteral(".")); return Taking::running;
                    case Holder::tamrelOutOfReach:
                        say(QStringLiteral("."));
                        outOfReach_ = attempt;
                        return Taking::outOfReach;
                    case Holder::gone: continue;
                    case Holder::other: break;
                }
                suffix = ".held";
                if (attempt.heldByProcessLock) {
                    const QString holder = attempt.holderProcess > 0
                                               ? QStringLiteral("process %1").arg(attempt.holderProcess)
                                               : QStringLiteral("another program");
                    found = besideSocket
                                ? QStringLiteral("The lock file %1 was held by %2, and no Tamrel listened on %3")
                                      .arg(path, holder, serverName_)
                                : QStringLiteral("The lock file %1 was held by %2, with a kind of lock Tamrel never "
                                                 "takes")
                                      .arg(path, holder);
                } else {
                    found = QStringLiteral("The lock file %1 was held, and no Tamrel listened on %2 within %3 seconds")
                                .arg(path, serverName_)
                                .arg(listenPatience.count() / 1000);
                }
                break;
        }
        bool changed = false;
        QString error;
        const QString aside = setLockFileAside(path, attempt, suffix, &changed, &error);
        // Set aside by another start meanwhile: looked at again.
        if (changed) continue;
        if (aside.isEmpty()) {
            *problem = found + QStringLiteral(", and could not be moved aside: %1.").arg(error);
            say(QStringLiteral("."));
            return Taking::unavailable;
        }
        setAside << found + QStringLiteral("; Tamrel moved it aside to %1").arg(aside);
    }
    *problem = QStringLiteral("The lock file %1 kept changing while Tamrel took it.").arg(path);
    say(QStringLiteral("."));
    return Taking::unavailable;
}

SingleInstanceServer::ListenResult SingleInstanceServer::listen() {
    close();
    notices_.clear();
    errorString_.clear();
    const bool absolute = isAbsoluteName(serverName_);
    const std::optional<sockaddr_un> address = absolute ? socketAddress(serverName_) : std::nullopt;
    // Why nothing can reach this instance, when nothing can.
    QString channelProblem;
    if (serverName_.isEmpty()) {
        channelProblem = runtimeFolderProblem();
    } else if (!absolute) {
        channelProblem = QString::fromUtf8(noPrivateRuntimeFolder);
    } else if (!address) {
        channelProblem = QStringLiteral("The socket path %1 is too long or invalid.").arg(serverName_);
    }

    // The lock beside the socket decides which of two starts runs: the one
    // that holds it. Another Tamrel holding it runs, however busy: it may be
    // starting, stopped or slow to accept, and is asked to reopen like any
    // other.
    QString socketLockProblem;
    if (address) {
        const Taking taking = takeLock(instanceLockName(serverName_), true, address, &lock_, &socketLockProblem);
        if (taking == Taking::running) {
            close();
            return ListenResult::alreadyRunning;
        }
    }
    // The data folder's lock: one Tamrel on its files, also where the
    // socket cannot tell.
    QString dataLockProblem;
    const QString dataLock = dataFolder_.isEmpty() ? QString() : dataFolderLockName(dataFolder_);
    if (!dataFolder_.isEmpty()) {
        try {
            ::close(filestore::openDataFolder(QFile::encodeName(dataFolder_).toStdString()));
        } catch (const filestore::FileStoreFailure& failure) {
            dataLockProblem = QString::fromStdString(failure.refusal() ? failure.refusal().sentence : failure.what());
        }
        if (dataLockProblem.isEmpty()) {
            switch (takeLock(dataLock, false, address, &dataLock_, &dataLockProblem)) {
                case Taking::taken:
                case Taking::unavailable: break;
                case Taking::running: close(); return ListenResult::alreadyRunning;
                case Taking::outOfReach: {
                    // What the system tells of the holder, and no more: a
                    // Tamrel of another login or container holds the same
                    // kind of lock as any other program may.
                    const pid_t pid = openFileLockHolder(outOfReach_);
                    const QString name = pid > 0 ? processName(pid) : QString();
                    const QString holder = pid <= 0       ? QStringLiteral("a program the system does not name")
                                           : name.isEmpty() ? QStringLiteral("process %1").arg(pid)
                                                            : QStringLiteral("process %1 (%2)").arg(pid).arg(name);
                    const QString held = QStringLiteral("Tamrel did not start: the lock %1 on its data folder %2 "
                                                        "is held by %3.")
                                             .arg(dataLock, dataFolder_, holder);
                    const QString goOn = QStringLiteral("Quit that program, then start Tamrel again.");
                    // A Tamrel of this login listens where this start asks;
                    // without a place to ask, it may be one of this login too.
                    errorString_ = address ? QStringLiteral("%1 It may be a Tamrel running in another login or "
                                                            "container, which does not listen on %2, so this start "
                                                            "cannot ask it to bring a window back. %3")
                                                 .arg(held, serverName_, goOn)
                                           : QStringLiteral("%1 It may be a Tamrel already running, in this login, "
                                                            "another or a container; this start cannot ask it to "
                                                            "bring a window back. %2 %3")
                                                 .arg(held, channelProblem, goOn);
                    close();
                    return ListenResult::alreadyRunningOutOfReach;
                }
            }
        }
    }
    if (address && lock_ < 0) {
        notices_ << socketLockProblem +
                        (dataLock_ >= 0 ? QStringLiteral(" Tamrel keeps its lock in %1 instead.").arg(dataLock)
                                        : QString());
    }
    if (!dataFolder_.isEmpty() && dataLock_ < 0) notices_ << dataLockProblem;
    if ((address || !dataFolder_.isEmpty()) && lock_ < 0 && dataLock_ < 0) {
        notices_ << QStringLiteral("Without a lock, another start of Tamrel may run beside this one.");
    }

    if (!address) {
        errorString_ = channelProblem;
        return ListenResult::failed;
    }
    // Nothing can reach this instance: it runs on, with its data folder's
    // lock.
    const auto fail = [this](QString sentence) {
        errorString_ = std::move(sentence);
        closeChannel();
        return ListenResult::failed;
    };
    // Asked first: listening replaces whatever file holds the name, a running
    // instance's socket included.
    bool busy = false;
    if (const int probe = connectTo(*address, kBusyListenerPatience, &busy); probe >= 0) {
        const bool foreign = !isSameUser(probe, user_);
        ::close(probe);
        if (!foreign) {
            close();
            return ListenResult::alreadyRunning;
        }
        // Not this user's instance: nothing is handed to it, and its socket
        // is not this program's to take.
        return fail(foreignListenerSentence(serverName_));
    } else if (busy) {
        // Its queue stayed full, and it holds no lock of a Tamrel: who
        // listens cannot be asked, so it is not taken for a running Tamrel,
        // and its socket is left to it.
        return fail(unansweringListenerSentence(serverName_));
    }
    // A socket left behind by an instance that ended without closing it.
    ::unlink(address->sun_path);

    const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (descriptor < 0) return fail(systemError(QStringLiteral("Cannot create a socket"), errno));
    // Only this user may open the socket file: the mode of the socket is the
    // one the file is made with, whatever the umask leaves.
    ::fchmod(descriptor, S_IRUSR | S_IWUSR);
    struct stat status {};
    if (::bind(descriptor, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0 ||
        ::chmod(address->sun_path, S_IRUSR | S_IWUSR) != 0 || ::lstat(address->sun_path, &status) != 0 ||
        ::listen(descriptor, kBacklog) != 0) {
        const int error = errno;
        ::close(descriptor);
        return fail(systemError(QStringLiteral("Cannot listen on %1").arg(serverName_), error));
    }
    listener_ = descriptor;
    socketDevice_ = status.st_dev;
    socketInode_ = status.st_ino;
    notifier_ = std::make_unique<QSocketNotifier>(listener_, QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &SingleInstanceServer::acceptConnections);
    errorString_.clear();
    return ListenResult::listening;
}

QString SingleInstanceServer::errorString() const { return errorString_; }

std::optional<QString> SingleInstanceServer::acceptedURL(const QByteArray& message, const std::string& redirectScheme) {
    return acceptedInstanceURL(message, redirectScheme);
}

void SingleInstanceServer::acceptConnections() {
    bool outOfResources = false;
    while (listener_ >= 0 && peers_ < maximumPeers) {
        const int descriptor = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (descriptor < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            outOfResources = errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM;
            break;  // none waiting, or no descriptor for one now
        }
        if (!isSameUser(descriptor, user_)) {
            ::close(descriptor);
            continue;
        }
        ++peers_;
        new Connection(descriptor, *this);
    }
    if (!notifier_) return;
    // With every place taken, further peers wait in the listener's backlog
    // (and beyond it are turned away) until a connection ends; the listener
    // is not watched meanwhile, or its readiness would wake the loop
    // without end. Once a place is free it is watched again, also when the
    // backlog has just emptied: otherwise the next peer would never be
    // accepted. Without a descriptor to spare, the waiting peers are asked
    // for again a moment later rather than on every pass of the loop.
    notifier_->setEnabled(peers_ < maximumPeers && !outOfResources);
    if (outOfResources && !retryScheduled_) {
        retryScheduled_ = true;
        QTimer::singleShot(kAcceptRetryDelay, this, [this] {
            retryScheduled_ = false;
            acceptConnections();
        });
    }
}

void SingleInstanceServer::connectionEnded() {
    --peers_;
    if (listener_ >= 0) acceptConnections();
}

void SingleInstanceServer::answer(Connection& connection) {
    const InstanceMessage message = readInstanceMessage(connection.received(), redirectScheme_());
    switch (message.kind) {
        case InstanceMessage::Kind::refused: connection.reply(kRefused); return;
        case InstanceMessage::Kind::callback:
            if (callbackAwaited_ && !callbackAwaited_(message.url)) {
                connection.reply(kNotAwaited);
                return;
            }
            break;
        case InstanceMessage::Kind::reopen: break;
    }
    connection.reply(kAccepted, message);
}

void SingleInstanceServer::announce(const InstanceMessage& message) {
    if (message.kind == InstanceMessage::Kind::callback) Q_EMIT callbackReceived(message.url);
    if (message.kind == InstanceMessage::Kind::reopen) Q_EMIT reopenRequested();
}

CallbackForwarding askRunningInstanceToReopen(const QString& serverName, std::chrono::milliseconds timeout) {
    return forwardToRunningInstance(QString::fromLatin1(SingleInstanceServer::reopenMessage), serverName, timeout);
}

CallbackForwarding forwardToRunningInstance(const QString& url, const QString& serverName,
                                            std::chrono::milliseconds timeout, uid_t expectedUser) {
    if (!isAbsoluteName(serverName)) return CallbackForwarding::noPrivateFolder;
    const std::optional<sockaddr_un> address = socketAddress(serverName);
    if (!address) return CallbackForwarding::noInstance;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    const auto left = [&deadline] {
        return std::max(std::chrono::milliseconds(0), std::chrono::duration_cast<std::chrono::milliseconds>(
                                                          deadline - std::chrono::steady_clock::now()));
    };
    // While a Tamrel holds the lock it runs: a socket not there yet, or one
    // whose queue is full, is asked again until the time-out.
    const bool instanceRuns = isInstanceLockHeld(serverName);
    bool busy = false;
    const int descriptor = connectTo(*address, timeout, &busy, instanceRuns);
    // A queue that stayed full belongs to a listener that runs but did not
    // take this start in time.
    if (descriptor < 0) {
        return busy || instanceRuns ? CallbackForwarding::unanswered : CallbackForwarding::noInstance;
    }
    // The address may carry an authorization code: it goes only to a
    // process of the expected user, whoever made the socket file.
    if (!isSameUser(descriptor, expectedUser)) {
        ::close(descriptor);
        return CallbackForwarding::foreignPeer;
    }

    const auto sendAll = [&](const QByteArray& bytes) {
        qsizetype sent = 0;
        while (sent < bytes.size()) {
            const ssize_t written =
                ::send(descriptor, bytes.constData() + sent, std::size_t(bytes.size() - sent), MSG_NOSIGNAL);
            if (written > 0) {
                sent += written;
            } else if (written < 0 && errno == EINTR) {
                continue;
            } else if (!(written < 0 && errno == EAGAIN) || !waitFor(descriptor, POLLOUT, left())) {
                return false;
            }
        }
        return true;
    };
    sendAll(url.toUtf8() + '\n');
    QByteArray reply;
    while (!reply.contains('\n')) {
        char buffer[256];
        const ssize_t count = ::recv(descriptor, buffer, sizeof buffer, MSG_DONTWAIT);
        if (count > 0) {
            reply.append(buffer, count);
        } else if (count < 0 && errno == EINTR) {
            continue;
        } else if (!(count < 0 && errno == EAGAIN) || !waitFor(descriptor, POLLIN, left())) {
            break;
        }
    }
    CallbackForwarding result = CallbackForwarding::unanswered;
    if (reply == kAccepted) {
        // Confirmed only while this start still waits: the running instance
        // acts on the message once it reads this, and never without it.
        if (left() > std::chrono::milliseconds(0) && sendAll(kConfirmed)) result = CallbackForwarding::delivered;
    } else if (reply == kRefused) {
        result = CallbackForwarding::refused;
    } else if (reply == kNotAwaited) {
        result = CallbackForwarding::notAwaited;
    }
    // Otherwise no answer in time, or the connection closed without one:
    // the message was not taken.
    ::close(descriptor);
    return result;
}

}  // namespace tamrel::app
