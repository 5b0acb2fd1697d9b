// The application program as it runs, started for real: what it allows other
// processes, and what odd files or another user's listener do to its start.

#include "AppTestSupport.h"
#include "Application/SingleInstance.h"
#include "FileStoreTestSupport.h"
#include "Store/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <cstring>
#include <functional>

#include <grp.h>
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

    // Hands everything made so far to the user.
    void handOver() const {
        const std::string top = QFile::encodeName(root.path()).toStdString();
        for (const auto& entry : std::filesystem::recursive_directory_iterator(top)) {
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

    uid_t user;
    QTemporaryDir root;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
};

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

    void aSettingsFileThatIsNoRegularFileIsSetAsideAtStart() {
        ProgramHome home(::getuid());
        const QString settings = home.folder("XDG_CONFIG_HOME") + QStringLiteral("/Tamrel/Tamrel.conf");
        QVERIFY(QDir().mkpath(QFileInfo(settings).path()));
        tamrel::testing::makeNamedPipe(QFile::encodeName(settings).toStdString());

        auto program = home.start();
        QVERIFY(program->waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(home.socketName()), 15000);
        // Set aside after the socket listens, so waited for as well.
        QTRY_VERIFY_WITH_TIMEOUT(
            std::filesystem::is_fifo(QFile::encodeName(settings + QStringLiteral(".unreadable")).toStdString()), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(settings), 15000);  // the first start's mark, saved anew
        // The sentence follows the store's first write: waited for, as a stop
        // before it would end the program before it is said.
        const QByteArray expected =
            QStringLiteral(
                "The settings file %1 is a named pipe, not a regular file; Tamrel moved it aside to %1.unreadable.")
                .arg(settings)
                .toLocal8Bit();
        QByteArray errors;
        QTRY_VERIFY_WITH_TIMEOUT((errors += program->readAllStandardError()).contains(expected), 15000);
        stop(*program);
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

    void settingsFilesThatAreNoRegularFilesNeverStopTheSettings() {
        QTemporaryDir folder;
        const QString file = folder.filePath(QStringLiteral("Tamrel.conf"));
        const std::string path = QFile::encodeName(file).toStdString();
        struct Case {
            const char* label;
            std::function<void()> make;
            QString sentence;  // empty: left alone
        };
        const std::vector<Case> cases = {
            {"a named pipe", [&] { tamrel::testing::makeNamedPipe(path); },
             file + " is a named pipe, not a regular file; Tamrel moved it aside to " + file + ".unreadable."},
            {"a socket", [&] { tamrel::testing::makeSocketFile(path); },
             file + " is a socket, not a regular file; Tamrel moved it aside to " + file + ".unreadable."},
            {"a folder", [&] { std::filesystem::create_directory(path); },
             file + " is a folder, not a regular file; Tamrel moved it aside to " + file + ".unreadable."},
            {"a link to a device", [&] { std::filesystem::create_symlink("/dev/zero", path); },
             file + " is a link to /dev/zero, which is a device, not a regular file; Tamrel moved it aside to " + file +
                 ".unreadable."},
            {"a regular file", [&] { tamrel::testing::writeFile(path, "[General]\nkept=1\n"); }, QString()},
            {"none", [] {}, QString()},
        };
        for (const auto& c : cases) {
            std::filesystem::remove_all(path);
            std::filesystem::remove_all(path + ".unreadable");
            c.make();
            // In the way, the settings are kept in memory, and nothing waits.
            auto before = UserDefaults::atPath(file);
            QVERIFY2(before->isKeptInMemory() == !c.sentence.isEmpty(), c.label);
            before->setValue(QStringLiteral("key"), 1);
            QVERIFY2(before->value(QStringLiteral("key")) == QVariant(1), c.label);

            const QStringList sentences = UserDefaults::setAsideUnusableFiles({file, file + QStringLiteral(".lock")});
            const QStringList expected =
                c.sentence.isEmpty() ? QStringList() : QStringList{QStringLiteral("The settings file ") + c.sentence};
            QVERIFY2(sentences == expected, qPrintable(sentences.join('\n')));
            QVERIFY2(
                std::filesystem::exists(std::filesystem::symlink_status(path + ".unreadable")) == !c.sentence.isEmpty(),
                c.label);
            // Out of the way, the settings are the file's again.
            const auto after = UserDefaults::atPath(file);
            QVERIFY2(!after->isKeptInMemory(), c.label);
            if (std::string_view(c.label) == "a regular file") {
                QCOMPARE(after->value(QStringLiteral("kept")), QVariant(QStringLiteral("1")));
            }
        }
    }

    // Ten plain starts at once while the running Tamrel is stopped, as a
    // busy one is: each asks it to bring a window back and ends; none runs
    // on as a second Tamrel, and once it continues it answers them.
    void startsWhileTheRunningTamrelIsStoppedLeaveOneTamrel() {
        ProgramHome home(::getuid());
        auto running = home.start();
        QVERIFY(running->waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(home.socketName()), 15000);
        QCOMPARE(::kill(pid_t(running->processId()), SIGSTOP), 0);
        std::vector<std::unique_ptr<QProcess>> starts;
        for (int i = 0; i < 10; ++i) starts.push_back(home.start());
        for (const auto& start : starts) QVERIFY(start->waitForStarted());
        QTest::qWait(2000);
        QCOMPARE(::kill(pid_t(running->processId()), SIGCONT), 0);
        int answered = 0;
        for (const auto& start : starts) {
            QVERIFY2(start->waitForFinished(20000), "a later start runs on as a second Tamrel");
            QCOMPARE(start->exitStatus(), QProcess::NormalExit);
            QCOMPARE(start->exitCode(), 0);
            const QByteArray errors = start->readAllStandardError();
            QVERIFY2(!errors.contains("could not listen"), errors.constData());
            // On a slow machine a start may give up first, and says so.
            if (errors.isEmpty()) {
                ++answered;
            } else {
                QCOMPARE(errors, QByteArray("Tamrel is already running but did not answer in time, so no window was "
                                            "brought back.\n"));
            }
        }
        QVERIFY(answered > 0);
        QCOMPARE(running->state(), QProcess::Running);
        stop(*running);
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
