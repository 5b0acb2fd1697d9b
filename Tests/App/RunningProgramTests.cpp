// The application program as it runs, started for real: what it allows other
// processes, and what odd files or another user's listener do to its start.

#include "AppTestSupport.h"
#include "Application/SingleInstance.h"
#include "FileStoreTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <cstring>
#include <fstream>
#include <random>
#include <algorithm>
#include <functional>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tamrel::app;
using namespace std::chrono_literals;

namespace {

// A user other than root, to run the program as when the tests run as root:
// root may look into every process, dumpable or not.
constexpr uid_t kNobody = 65534;

// The private folders of one start of the program (home, runtime,
// configuration, data, cache), owned by `user`.
struct ProgramHome {
    explicit ProgramHome(uid_t user) : user(user) {
        ::chmod(QFile::encodeName(root.path()).constData(), 0711);
        for (const char* variable : {"HOME", "XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
            const QString folder = root.filePath(QString::fromLatin1(variable));
            QDir().mkpath(folder);
            ::chmod(QFile::encodeName(folder).constData(), 0700);
            environment.insert(QString::fromLatin1(variable), folder);
        }
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        // Another user has no way into this session's bus.
        if (user != ::getuid()) environment.remove("DBUS_SESSION_BUS_ADDRESS");
    }

    QString folder(const char* variable) const { return root.filePath(QString::fromLatin1(variable)); }
    QString socketName() const {
        return QDir(folder("XDG_RUNTIME_DIR")).filePath(QStringLiteral("tamrel-%1.socket").arg(user));
    }

    // Hands everything made so far to the user, but what `kept` names.
    void handOver() const {
        const std::string top = QFile::encodeName(root.path()).toStdString();
        for (const auto& entry : std::filesystem::recursive_directory_iterator(top)) {
            if (kept.contains(QFile::decodeName(entry.path().c_str()))) continue;
            ::lchown(entry.path().c_str(), user, user);
        }
    }

    // Starts `program` (the application without one) as the user.
    std::unique_ptr<QProcess> start(const QString& program = QStringLiteral(TAMREL_EXECUTABLE),
                                    const QStringList& arguments = {}) const {
        handOver();
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(environment);
        const uid_t as = user;
        if (as != ::getuid()) {
            process->setChildProcessModifier([as] {
                if (::setgroups(0, nullptr) != 0 || ::setgid(as) != 0 || ::setuid(as) != 0) ::_exit(127);
            });
        }
        process->start(program, arguments);
        return process;
    }

    QString dataFolder() const { return folder("XDG_DATA_HOME") + QStringLiteral("/Tamrel"); }

    uid_t user;
    QTemporaryDir root;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Paths left to their owner when the rest is handed over.
    QSet<QString> kept;
};

// The name of a user, as Qt names its fallback runtime folder after it.
QString nameOf(uid_t user) {
    const passwd* entry = ::getpwuid(user);
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QString();
}

// A process that holds a lock on a file, as a backup tool or a script may:
// a process's own lock (F_SETLK, the kind Tamrel never takes) or an open
// file description's (Tamrel's kind). It lets go when the object goes.
class LockHolder {
public:
    LockHolder(const QString& path, bool processLock) {
        int ready[2];
        if (::pipe2(ready, O_CLOEXEC) != 0) return;
        const QByteArray name = QFile::encodeName(path);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            const int descriptor = ::open(name.constData(), O_RDWR | O_CREAT, 0600);
            struct flock lock {};
            lock.l_type = F_WRLCK;
            lock.l_whence = SEEK_SET;
            if (descriptor < 0 || ::fcntl(descriptor, processLock ? F_SETLK : F_OFD_SETLK, &lock) != 0) ::_exit(1);
            const char byte = 1;
            if (::write(ready[1], &byte, 1) != 1) ::_exit(1);
            ::pause();
            ::_exit(0);
        }
        ::close(ready[1]);
        char byte = 0;
        locked_ = pid_ > 0 && ::read(ready[0], &byte, 1) == 1;
        ::close(ready[0]);
    }
    ~LockHolder() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

    bool locked() const { return locked_; }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    bool locked_ = false;
};

// Whether a program of the user listens on the socket now.
bool listens(const QString& socket) {
    const QByteArray path = QFile::encodeName(socket);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), std::min(std::size_t(path.size()), sizeof address.sun_path - 1));
    const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
    const bool connected = ::connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 ||
                           errno == EAGAIN;
    ::close(probe);
    return connected;
}

// Whether an open file description's lock, Tamrel's kind, holds the file
// (the program's, whoever owns it).
bool heldByTamrelsKindOfLock(const QString& path) {
    const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) return false;
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    const bool held = ::fcntl(descriptor, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK && lock.l_pid == -1;
    ::close(descriptor);
    return held;
}

// How a refused start names the running Tamrel `running` that holds the
// data folder's lock, as a pattern: by its process where the system tells
// which process holds the lock, else as unnamed. A Tamrel may not be
// looked into (it is not dumpable), so which one the system tells depends
// on the system.
QString heldByTamrel(const QProcess& running) {
    return QStringLiteral("process %1 \\(tamrel\\)|a program the system does not name").arg(running.processId());
}

// The name the system gives a process.
QString commandOf(pid_t pid) {
    QFile file(QStringLiteral("/proc/%1/comm").arg(pid));
    return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll().trimmed()) : QString();
}

// The kind of what stands at a path, not followed.
std::filesystem::file_type kindAt(const QString& path) {
    return std::filesystem::symlink_status(QFile::encodeName(path).toStdString()).type();
}

// Starts `count` programs at once while `running` is stopped for two
// seconds, as a busy Tamrel may be: each asks it to bring a window back and
// ends with status 0, none runs on as a second Tamrel. Returns how many
// were answered (the others gave up waiting, and said so).
int startAgainstStopped(const ProgramHome& home, QProcess& running, int count) {
    if (::kill(pid_t(running.processId()), SIGSTOP) != 0) return -1;
    std::vector<std::unique_ptr<QProcess>> starts;
    for (int i = 0; i < count; ++i) starts.push_back(home.start());
    for (const auto& start : starts) {
        if (!start->waitForStarted()) return -1;
    }
    QTest::qWait(2000);
    ::kill(pid_t(running.processId()), SIGCONT);
    int answered = 0;
    for (const auto& start : starts) {
        if (!start->waitForFinished(20000)) {
            qWarning("a later start runs on as a second Tamrel");
            return -1;
        }
        if (start->exitStatus() != QProcess::NormalExit || start->exitCode() != 0) return -1;
        QByteArray errors = start->readAllStandardError();
        // Qt's own words about the platform stand beside Tamrel's.
        errors.replace("This plugin does not support raise()\n", "");
        if (errors.isEmpty()) {
            ++answered;
        } else if (errors != "Tamrel is already running but did not answer in time, so no window was brought "
                              "back.\n") {
            qWarning("a later start said: %s", errors.constData());
            return -1;
        }
    }
    return answered;
}

// The owner of the process's own files in /proc (its environment, its
// memory): its user while it may be dumped, root once it may not.
uid_t procOwner(qint64 pid) {
    struct stat status {};
    if (::stat(QByteArray("/proc/" + QByteArray::number(pid) + "/environ").constData(), &status) != 0) {
        return uid_t(-1);
    }
    return status.st_uid;
}

void stop(QProcess& process) {
    process.terminate();
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

}  // namespace

class RunningProgramTests : public QObject {
    Q_OBJECT

private slots:
    void theRunningProgramCannotBeDumpedOrLookedInto() {
        const uid_t user = ::getuid() == 0 ? kNobody : ::getuid();
        ProgramHome home(user);

        // A plain program of the same user, for comparison: its entries are
        // its user's.
        auto plain = home.start(QStringLiteral("/bin/sleep"), {QStringLiteral("30")});
        QVERIFY(plain->waitForStarted());
        QTRY_COMPARE(procOwner(plain->processId()), user);
        stop(*plain);

        auto program = home.start();
        QVERIFY(program->waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(home.socketName()), 15000);
        QCOMPARE(program->state(), QProcess::Running);
        QCOMPARE(procOwner(program->processId()), uid_t(0));
        stop(*program);
    }

    // Whatever stands at the settings file's name, the first start reads
    // its settings at once: what Qt cannot read, or would read for seconds
    // (and write back bigger), is set aside before Qt reads it, said, and
    // the first start's mark saved anew in a small file of its own. Runs as
    // another user where root would open a file of mode 0000.
    void settingsFilesTamrelCannotUseAreSetAsideAtStart() {
        const uid_t user = ::getuid() == 0 ? kNobody : ::getuid();
        struct Case {
            const char* label;
            std::function<void(const std::string& settings)> make;
            std::function<QString(const QString& settings)> reason;
            std::filesystem::file_type kind;
        };
        const std::vector<Case> cases = {
            {"50 MB of garbage",
             [](const std::string& settings) {
                 std::string chunk(1 << 20, '\0');
                 std::mt19937 random(7);
                 for (char& byte : chunk) byte = char(random());
                 std::ofstream file(settings, std::ios::binary);
                 for (int i = 0; i < 50; ++i) file << chunk;
             },
             [](const QString&) { return QStringLiteral("52428800 bytes long, far more than Tamrel writes there"); },
             std::filesystem::file_type::regular},
            {"a file of mode 0000",
             [](const std::string& settings) {
                 tamrel::testing::writeFile(settings, "[General]\nTamrel.hasLaunched=true\n");
                 ::chmod(settings.c_str(), 0);
             },
             [](const QString&) { return QStringLiteral("a file that cannot be opened: Permission denied"); },
             std::filesystem::file_type::regular},
            {"a dangling link",
             [](const std::string& settings) { std::filesystem::create_symlink(settings + ".gone", settings); },
             [](const QString& settings) {
                 return QStringLiteral("a link to %1.gone, which does not exist").arg(settings);
             },
             std::filesystem::file_type::symlink},
            {"a link loop",
             [](const std::string& settings) { std::filesystem::create_symlink("Tamrel.conf", settings); },
             [](const QString&) {
                 return QStringLiteral("a link to Tamrel.conf, which cannot be followed: Too many levels of symbolic "
                                       "links");
             },
             std::filesystem::file_type::symlink},
            {"a folder", [](const std::string& settings) { std::filesystem::create_directory(settings); },
             [](const QString&) { return QStringLiteral("a folder, not a regular file"); },
             std::filesystem::file_type::directory},
            {"a named pipe", [](const std::string& settings) { tamrel::testing::makeNamedPipe(settings); },
             [](const QString&) { return QStringLiteral("a named pipe, not a regular file"); },
             std::filesystem::file_type::fifo},
        };
        for (const Case& c : cases) {
            ProgramHome home(user);
            const QString settings = home.folder("XDG_CONFIG_HOME") + QStringLiteral("/Tamrel/Tamrel.conf");
            QVERIFY(QDir().mkpath(QFileInfo(settings).path()));
            c.make(QFile::encodeName(settings).toStdString());
            const std::uintmax_t size = std::filesystem::symlink_status(QFile::encodeName(settings).toStdString())
                                                    .type() == std::filesystem::file_type::regular
                                            ? std::filesystem::file_size(QFile::encodeName(settings).toStdString())
                                            : 0;

            auto program = home.start();
            QVERIFY2(program->waitForStarted(), c.label);
            QTRY_VERIFY2_WITH_TIMEOUT(listens(home.socketName()), c.label, 15000);
            // Kept aside as it was; the first start's mark saved anew, in a
            // few bytes.
            const QString aside = settings + QStringLiteral(".unreadable");
            QTRY_VERIFY2_WITH_TIMEOUT(kindAt(aside) == c.kind, c.label, 15000);
            if (c.kind == std::filesystem::file_type::regular) {
                QVERIFY2(std::filesystem::file_size(QFile::encodeName(aside).toStdString()) == size, c.label);
            }
            QTRY_VERIFY2_WITH_TIMEOUT(kindAt(settings) == std::filesystem::file_type::regular, c.label, 15000);
            QTRY_VERIFY2_WITH_TIMEOUT(
                QSettings(settings, QSettings::IniFormat).value(QStringLiteral("Tamrel.hasLaunched")).toBool(),
                c.label, 15000);
            QVERIFY2(QFileInfo(settings).size() < 1024, c.label);
            // The sentence follows the store's first write: waited for, as a
            // stop before it would end the program before it is said.
            const QByteArray expected =
                QStringLiteral("The settings file %1 is %2; Tamrel moved it aside to %1.unreadable.")
                    .arg(settings, c.reason(settings))
                    .toLocal8Bit();
            QByteArray errors;
            QTRY_VERIFY2_WITH_TIMEOUT((errors += program->readAllStandardError()).contains(expected),
                                      qPrintable(QString::fromLatin1(c.label) + ": " + QString::fromLocal8Bit(errors)),
                                      15000);
            stop(*program);
        }
    }

    // An empty settings lock of mode 0000, as a power cut can leave it,
    // which Qt can neither take nor judge stale: the start used to wait for
    // it for good (as root, which may open it, for Qt's 30 s). It is set
    // aside and said, and the first start's mark is written.
    void aSettingsLockQtCannotUseIsSetAsideAtStart() {
        ProgramHome home(::getuid() == 0 ? kNobody : ::getuid());
        const QString settings = home.folder("XDG_CONFIG_HOME") + QStringLiteral("/Tamrel/Tamrel.conf");
        const QString lock = settings + QStringLiteral(".lock");
        tamrel::testing::writeFile(QFile::encodeName(lock).toStdString(), "");
        ::chmod(QFile::encodeName(lock).constData(), 0);

        auto program = home.start();
        QVERIFY(program->waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(
            QSettings(settings, QSettings::IniFormat).value(QStringLiteral("Tamrel.hasLaunched")).toBool(), 15000);
        QVERIFY(QFileInfo::exists(lock + QStringLiteral(".unreadable")));
        const QByteArray expected =
            QStringLiteral("The settings file %1 is an empty lock file, left by a settings write that never finished; "
                           "Tamrel moved it aside to %1.unreadable.")
                .arg(lock)
                .toLocal8Bit();
        QByteArray errors;
        QTRY_VERIFY_WITH_TIMEOUT((errors += program->readAllStandardError()).contains(expected), 15000);
        stop(*program);
    }

    // Ten and twenty plain starts at once while the running Tamrel is
    // stopped, as a busy one is: each asks it to bring a window back and
    // ends; none runs on as a second Tamrel, and once it continues it
    // answers them (on a slow machine a start may give up first, and says
    // so).
    void startsWhileTheRunningTamrelIsStoppedLeaveOneTamrel() {
        for (const int count : {10, 20}) {
            ProgramHome home(::getuid());
            auto running = home.start();
            QVERIFY(running->waitForStarted());
            QTRY_VERIFY_WITH_TIMEOUT(listens(home.socketName()), 15000);
            const int answered = startAgainstStopped(home, *running, count);
            QVERIFY2(answered > 0, qPrintable(QStringLiteral("%1 starts").arg(count)));
            QCOMPARE(running->state(), QProcess::Running);
            stop(*running);
        }
    }

    // Whatever stands at the name of the lock beside the socket, the first
    // start becomes Tamrel: a lock held while no Tamrel listens is set aside
    // (its holder keeps it), a lock file Tamrel cannot use too, each with
    // its sentence; and ten starts against it while it is stopped for two
    // seconds still leave one Tamrel.
    void everyLockFileLetsOneTamrelStart() {
        const bool root = ::getuid() == 0;
        // Root may open any file: the program runs as another user.
        const uid_t user = root ? kNobody : ::getuid();
        std::unique_ptr<LockHolder> holder;
        struct Case {
            const char* label;
            std::function<void(ProgramHome&, const QString& lock)> make;
            // What it was, in the sentence, and what it is kept as.
            std::function<QString(const ProgramHome&, const QString& lock)> found;
            const char* suffix;
            std::filesystem::file_type kind;
        };
        const auto held = [](const char* suffix) { return suffix; };
        const std::vector<Case> cases = {
            {"held by another program, with a process lock",
             [&](ProgramHome&, const QString& lock) {
                 tamrel::testing::writeFile(QFile::encodeName(lock).toStdString(), "");
                 holder = std::make_unique<LockHolder>(lock, true);
             },
             [&](const ProgramHome& home, const QString& lock) {
                 return QStringLiteral("The lock file %1 was held by process %2, and no Tamrel listened on %3")
                     .arg(lock)
                     .arg(holder->pid())
                     .arg(home.socketName());
             },
             held(".held"), std::filesystem::file_type::regular},
            // Tamrel's own kind of lock: a Tamrel that has just taken it is
            // waited for, five seconds.
            {"held by another program, with Tamrel's kind of lock",
             [&](ProgramHome&, const QString& lock) {
                 tamrel::testing::writeFile(QFile::encodeName(lock).toStdString(), "");
                 holder = std::make_unique<LockHolder>(lock, false);
             },
             [](const ProgramHome& home, const QString& lock) {
                 return QStringLiteral("The lock file %1 was held, and no Tamrel listened on %2 within 5 seconds")
                     .arg(lock, home.socketName());
             },
             held(".held"), std::filesystem::file_type::regular},
            {"its own file of mode 0000",
             [](ProgramHome&, const QString& lock) {
                 tamrel::testing::writeFile(QFile::encodeName(lock).toStdString(), "");
                 ::chmod(QFile::encodeName(lock).constData(), 0);
             },
             [](const ProgramHome&, const QString& lock) {
                 return QStringLiteral("The lock file %1 is a file that cannot be opened: Permission denied").arg(lock);
             },
             ".unreadable", std::filesystem::file_type::regular},
            {"a dangling link",
             [](ProgramHome&, const QString& lock) {
                 std::filesystem::create_symlink(QFile::encodeName(lock + ".gone").toStdString(),
                                                 QFile::encodeName(lock).toStdString());
             },
             [](const ProgramHome&, const QString& lock) {
                 return QStringLiteral("The lock file %1 is a link to %1.gone, which does not exist").arg(lock);
             },
             ".unreadable", std::filesystem::file_type::symlink},
            {"a link loop",
             [](ProgramHome&, const QString& lock) {
                 const std::string path = QFile::encodeName(lock).toStdString();
                 std::filesystem::create_symlink(std::filesystem::path(path).filename(), path);
             },
             [](const ProgramHome&, const QString& lock) {
                 return QStringLiteral("The lock file %1 is a link to %2, which cannot be followed: Too many levels "
                                       "of symbolic links")
                     .arg(lock, QFileInfo(lock).fileName());
             },
             ".unreadable", std::filesystem::file_type::symlink},
            {"a named pipe",
             [](ProgramHome&, const QString& lock) {
                 tamrel::testing::makeNamedPipe(QFile::encodeName(lock).toStdString());
             },
             [](const ProgramHome&, const QString& lock) {
                 return QStringLiteral("The lock file %1 is a named pipe, not a regular file").arg(lock);
             },
             ".unreadable", std::filesystem::file_type::fifo},
            {"a folder",
             [](ProgramHome&, const QString& lock) { QVERIFY(QDir().mkpath(lock)); },
             [](const ProgramHome&, const QString& lock) {
                 return QStringLiteral("The lock file %1 is a folder, not a regular file").arg(lock);
             },
             ".unreadable", std::filesystem::file_type::directory},
            {"another user's file",
             [](ProgramHome& home, const QString& lock) {
                 tamrel::testing::writeFile(QFile::encodeName(lock).toStdString(), "");
                 home.kept.insert(lock);
             },
             [](const ProgramHome&, const QString& lock) {
                 return QStringLiteral("The lock file %1 is a file of another user").arg(lock);
             },
             ".unreadable", std::filesystem::file_type::regular},
        };
        for (const Case& c : cases) {
            const QString label = QString::fromLatin1(c.label);
            if (label == "another user's file" && !root) continue;  // only root can make one
            ProgramHome home(user);
            const QString lock = instanceLockName(home.socketName());
            c.make(home, lock);
            const QString sentence =
                c.found(home, lock) + QStringLiteral("; Tamrel moved it aside to %1%2 and took a new lock.")
                                          .arg(lock, QString::fromLatin1(c.suffix));

            auto running = home.start();
            QVERIFY2(running->waitForStarted(), c.label);
            QTRY_VERIFY2_WITH_TIMEOUT(listens(home.socketName()), c.label, 20000);
            QByteArray errors;
            QTRY_VERIFY2_WITH_TIMEOUT((errors += running->readAllStandardError()).contains(sentence.toLocal8Bit()),
                                      qPrintable(label + ": " + QString::fromLocal8Bit(errors)), 10000);
            // What stood there is kept as it was; a lock of Tamrel's is held
            // in its place.
            QVERIFY2(kindAt(lock + QString::fromLatin1(c.suffix)) == c.kind, c.label);
            QVERIFY2(kindAt(lock) == std::filesystem::file_type::regular, c.label);
            QVERIFY2(heldByTamrelsKindOfLock(lock), c.label);

            QVERIFY2(startAgainstStopped(home, *running, 10) >= 0, c.label);
            QVERIFY2(running->state() == QProcess::Running, c.label);
            stop(*running);
            holder.reset();
        }
    }

    // Ten starts at once, all finding the lock held by a program that does
    // not listen: one of them sets it aside and becomes Tamrel; the others
    // find that one and end.
    void freshStartsRacingForALockHeldElsewhereMakeOneTamrel() {
        ProgramHome home(::getuid());
        const QString lock = instanceLockName(home.socketName());
        tamrel::testing::writeFile(QFile::encodeName(lock).toStdString(), "");
        LockHolder holder(lock, true);
        QVERIFY(holder.locked());
        std::vector<std::unique_ptr<QProcess>> starts;
        for (int i = 0; i < 10; ++i) starts.push_back(home.start());
        for (const auto& start : starts) QVERIFY(start->waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(listens(home.socketName()), 20000);
        QProcess* running = nullptr;
        QByteArray errors;
        for (const auto& start : starts) {
            if (!start->waitForFinished(15000)) {
                QVERIFY2(!running, "two starts run on as Tamrel");
                running = start.get();
            } else {
                QCOMPARE(start->exitCode(), 0);
            }
            errors += start->readAllStandardError();
        }
        QVERIFY(running);
        errors += running->readAllStandardError();
        // Set aside once, by the one that runs.
        QCOMPARE(errors.count("was held by process"), qsizetype(1));
        QCOMPARE(kindAt(lock + QStringLiteral(".held")), std::filesystem::file_type::regular);
        QCOMPARE(kindAt(lock + QStringLiteral(".held-2")), std::filesystem::file_type::not_found);
        stop(*running);
    }

    // Without a private runtime folder nothing can reach the running
    // Tamrel: it says why, and its lock in the data folder keeps a second
    // start from becoming a second Tamrel on the same files; that start says
    // why it ends.
    void withoutAPrivateRuntimeFolderASecondStartIsNoSecondTamrel() {
        const bool root = ::getuid() == 0;
        const uid_t user = root ? kNobody : ::getuid();
        struct Case {
            const char* label;
            std::function<void(ProgramHome&, const QString& fallback)> make;
            const char* fault;
        };
        const std::vector<Case> cases = {
            {"Qt's fallback a plain file",
             [](ProgramHome&, const QString& fallback) {
                 tamrel::testing::writeFile(QFile::encodeName(fallback).toStdString(), "");
             },
             "is a regular file, not a folder"},
            {"Qt's fallback another user's folder",
             [](ProgramHome& home, const QString& fallback) {
                 QVERIFY(QDir().mkpath(fallback));
                 ::chmod(QFile::encodeName(fallback).constData(), 0700);
                 home.kept.insert(fallback);
             },
             "belongs to another user"},
        };
        for (const Case& c : cases) {
            if (!root && std::string_view(c.label) == "Qt's fallback another user's folder") continue;
            ProgramHome home(user);
            home.environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
            const QString temporary = home.root.filePath(QStringLiteral("TMPDIR"));
            QVERIFY(QDir().mkpath(temporary));
            ::chmod(QFile::encodeName(temporary).constData(), 0755);
            home.environment.insert(QStringLiteral("TMPDIR"), temporary);
            const QString fallback = temporary + QStringLiteral("/runtime-") + nameOf(user);
            c.make(home, fallback);
            const QString problem = QStringLiteral("Tamrel has no private runtime folder: $XDG_RUNTIME_DIR is unset, "
                                                   "and Qt's fallback %1 %2.")
                                        .arg(fallback, QString::fromLatin1(c.fault));

            auto running = home.start();
            QVERIFY2(running->waitForStarted(), c.label);
            const QString dataLock = dataFolderLockName(home.dataFolder());
            QTRY_VERIFY2_WITH_TIMEOUT(heldByTamrelsKindOfLock(dataLock), c.label, 15000);
            QByteArray errors;
            const QByteArray said = "Tamrel could not listen for sign-in callbacks: " + problem.toLocal8Bit();
            QTRY_VERIFY2_WITH_TIMEOUT((errors += running->readAllStandardError()).contains(said),
                                      qPrintable(QString::fromLocal8Bit(errors)), 10000);

            // The second start says why it ends, on standard error and in a
            // window of its own, which it waits on; it opens no workspace.
            auto second = home.start();
            const QRegularExpression told(
                QStringLiteral("^Tamrel did not start: the lock %1 on its data folder %2 is held by (%3). It may be a "
                               "Tamrel already running, in this login, another or a container; this start cannot "
                               "ask it to bring a window back. %4 Quit that program, then start Tamrel again.$")
                    .arg(QRegularExpression::escape(dataLock), QRegularExpression::escape(home.dataFolder()),
                         heldByTamrel(*running), QRegularExpression::escape(problem)),
                QRegularExpression::MultilineOption);
            QByteArray secondErrors;
            QTRY_VERIFY2_WITH_TIMEOUT(
                told.match(QString::fromLocal8Bit(secondErrors += second->readAllStandardError())).hasMatch(),
                secondErrors.constData(), 15000);
            QVERIFY2(second->state() == QProcess::Running, "the refused start showed no window to wait on");
            stop(*second);
            // A sign-in address the desktop hands over has no way in either,
            // and the hand-over says why.
            auto handOver = home.start(QStringLiteral(TAMREL_EXECUTABLE),
                                       {QStringLiteral("com.example.tamrel-test:/oauth2redirect?state=S&code=c")});
            QVERIFY2(handOver->waitForFinished(15000), c.label);
            QCOMPARE(handOver->exitCode(), 1);
            const QByteArray handOverErrors = handOver->readAllStandardError();
            QVERIFY2(handOverErrors.contains("Tamrel did not hand the sign-in address over: " + problem.toLocal8Bit()),
                     handOverErrors.constData());
            QVERIFY2(running->state() == QProcess::Running, c.label);
            stop(*running);
        }
    }

    // The lock in the data folder: one Tamrel on its files, whether or not
    // a socket can tell; what stands in its way is set aside or said.
    void theDataFolderLockKeepsOneTamrelOnItsFiles() {
        const auto scheme = [] { return std::string("com.example.tamrel-test"); };
        QTemporaryDir home;
        const QString data = home.filePath(QStringLiteral("data/Tamrel"));
        const QString lock = dataFolderLockName(data);
        const auto runtime = [&home](const char* name) {
            const QString folder = home.filePath(QString::fromLatin1(name));
            QDir().mkpath(folder);
            ::chmod(QFile::encodeName(folder).constData(), 0700);
            return instanceServerName(folder);
        };
        const auto server = [&](const QString& name) {
            auto made = std::make_unique<SingleInstanceServer>(name, scheme);
            made->setDataFolder(data);
            return made;
        };

        // Without a socket: the first runs (made its private folder), the
        // second ends and says why.
        auto first = server(QStringLiteral("no-runtime-folder"));
        QCOMPARE(first->listen(), SingleInstanceServer::ListenResult::failed);
        QVERIFY(first->notices().isEmpty());
        QCOMPARE(QFileInfo(data).permissions() & QFileDevice::ReadOther, QFileDevice::Permissions());
        auto second = server(QStringLiteral("no-runtime-folder"));
        QCOMPARE(second->listen(), SingleInstanceServer::ListenResult::alreadyRunningOutOfReach);
        // The holder is this very process, which the system names.
        const pid_t self = pid_t(QCoreApplication::applicationPid());
        QCOMPARE(second->errorString(),
                 QStringLiteral("Tamrel did not start: the lock %1 on its data folder %2 is held by process %3 (%4). "
                                "It may be a Tamrel already running, in this login, another or a container; this "
                                "start cannot ask it to bring a window back. %5 Quit that program, then start Tamrel "
                                "again.")
                     .arg(lock, data)
                     .arg(self)
                     .arg(commandOf(self), QString::fromUtf8(noPrivateRuntimeFolder)));
        // With a socket of its own, where the Tamrel on these files does not
        // listen: the same.
        auto elsewhere = server(runtime("runtime-b"));
        QCOMPARE(elsewhere->listen(), SingleInstanceServer::ListenResult::alreadyRunningOutOfReach);
        // What a start with a socket says of a holder that does not listen.
        const auto notListening = [&lock, &data](pid_t holder, const QString& socket) {
            return QStringLiteral("Tamrel did not start: the lock %1 on its data folder %2 is held by process %3 "
                                  "(%4). It may be a Tamrel running in another login or container, which does not "
                                  "listen on %5, so this start cannot ask it to bring a window back. Quit that "
                                  "program, then start Tamrel again.")
                .arg(lock, data)
                .arg(holder)
                .arg(commandOf(holder), socket);
        };
        QCOMPARE(elsewhere->errorString(), notListening(self, elsewhere->serverName()));
        first.reset();
        // Another program holding Tamrel's kind of lock on it (a script, a
        // backup tool) is nothing Tamrel can tell from a Tamrel: the start
        // names the process the system names, and says no more of it.
        {
            LockHolder holder(lock, false);
            QVERIFY(holder.locked());
            auto refused = server(runtime("runtime-a"));
            QCOMPARE(refused->listen(), SingleInstanceServer::ListenResult::alreadyRunningOutOfReach);
            QCOMPARE(refused->errorString(), notListening(holder.pid(), refused->serverName()));
        }
        // One that listens where this start looks is asked.
        auto listening = server(runtime("runtime-a"));
        QCOMPARE(listening->listen(), SingleInstanceServer::ListenResult::listening);
        auto asking = server(runtime("runtime-a"));
        QCOMPARE(asking->listen(), SingleInstanceServer::ListenResult::alreadyRunning);
        listening.reset();

        // Held by a kind of lock Tamrel never takes, or not a lock file at
        // all: set aside, and a lock taken.
        {
            LockHolder holder(lock, true);
            QVERIFY(holder.locked());
            auto taking = server(runtime("runtime-a"));
            QCOMPARE(taking->listen(), SingleInstanceServer::ListenResult::listening);
            QCOMPARE(taking->notices(),
                     QStringList{QStringLiteral("The lock file %1 was held by process %2, with a kind of lock Tamrel "
                                                "never takes; Tamrel moved it aside to %1.held and took a new lock.")
                                     .arg(lock)
                                     .arg(holder.pid())});
        }
        QFile::remove(lock);
        tamrel::testing::makeNamedPipe(QFile::encodeName(lock).toStdString());
        auto pipe = server(runtime("runtime-a"));
        QCOMPARE(pipe->listen(), SingleInstanceServer::ListenResult::listening);
        QCOMPARE(pipe->notices(), QStringList{QStringLiteral("The lock file %1 is a named pipe, not a regular file; "
                                                             "Tamrel moved it aside to %1.unreadable and took a new "
                                                             "lock.")
                                                  .arg(lock)});
        QCOMPARE(kindAt(lock + QStringLiteral(".unreadable")), std::filesystem::file_type::fifo);
        pipe.reset();

        // A data folder that is no folder: said, and the lock beside the
        // socket still keeps one Tamrel; without a socket nothing does, and
        // that is said too.
        const QString notAFolder = home.filePath(QStringLiteral("file"));
        tamrel::testing::writeFile(QFile::encodeName(notAFolder).toStdString(), "");
        const QString refused = QStringLiteral("The data folder %1 is not a folder.").arg(notAFolder);
        SingleInstanceServer withSocket(runtime("runtime-a"), scheme);
        withSocket.setDataFolder(notAFolder);
        QCOMPARE(withSocket.listen(), SingleInstanceServer::ListenResult::listening);
        QCOMPARE(withSocket.notices(), QStringList{refused});
        SingleInstanceServer withoutSocket(QStringLiteral("no-runtime-folder"), scheme);
        withoutSocket.setDataFolder(notAFolder);
        QCOMPARE(withoutSocket.listen(), SingleInstanceServer::ListenResult::failed);
        QCOMPARE(withoutSocket.notices(),
                 (QStringList{refused, QStringLiteral("Without a lock, another start of Tamrel may run beside this "
                                                      "one.")}));
    }

    void aListenerOfAnotherUserDoesNotStopTheStart() {
        if (::getuid() != 0) QSKIP("a listener of another user needs the privilege to change users");
        struct Case {
            const char* label;
            bool queueFull;
            const char* sentence;
        };
        const Case cases[] = {
            {"room in its queue", false, "A program of another user listens on %1."},
            // Who listens cannot be asked then; it is no running Tamrel.
            {"its queue full", true, "A program listens on %1 and does not answer."},
        };
        for (const auto& [label, queueFull, sentence] : cases) {
            ProgramHome home(::getuid());
            // The socket is made here and listened on by a process of another
            // user, as only root could plant it.
            const QByteArray path = QFile::encodeName(home.socketName());
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::memcpy(address.sun_path, path.constData(), std::size_t(path.size()));
            const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
            QCOMPARE(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
            const pid_t foreign = ::fork();
            if (foreign == 0) {
                ::signal(SIGTERM, SIG_DFL);
                if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0 ||
                    ::listen(listener, 4) != 0) {
                    ::_exit(1);
                }
                ::pause();
                ::_exit(0);
            }
            ::close(listener);
            QTRY_VERIFY2(forwardToRunningInstance(QStringLiteral("reopen"), home.socketName(), 500ms, kNobody) !=
                             CallbackForwarding::noInstance,
                         label);
            std::vector<int> queued;
            while (queueFull && queued.size() < 64) {
                const int peer = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
                if (::connect(peer, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
                    ::close(peer);
                    break;
                }
                queued.push_back(peer);
            }

            auto program = home.start();
            QVERIFY2(program->waitForStarted(), label);
            const QByteArray expected = "Tamrel could not listen for sign-in callbacks: " +
                                        QString::fromLatin1(sentence).arg(home.socketName()).toLocal8Bit();
            QByteArray errors;
            QTRY_VERIFY2_WITH_TIMEOUT((errors += program->readAllStandardError()).contains(expected), label, 15000);
            QVERIFY2(program->state() == QProcess::Running, label);
            stop(*program);
            for (const int peer : queued) ::close(peer);
            ::kill(foreign, SIGTERM);
            ::waitpid(foreign, nullptr, 0);
        }
    }
};

QTEST_GUILESS_MAIN(RunningProgramTests)
#include "RunningProgramTests.moc"
