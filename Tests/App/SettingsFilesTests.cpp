// The settings files and their lock: whatever lies in the lock's place, the
// first window shows and its restore ends at once, what Qt could not use is
// set aside and said in the window, and the settings are written.

#include "FileStoreTestSupport.h"
#include "WindowFixture.h"

#include "Store/UserDefaults.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSettings>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

using namespace tamrel;
using namespace tamrel::app;
using namespace tamrel::app::testing;
namespace fs = std::filesystem;

namespace {

// A user other than root, whose files root's lock files may not be.
constexpr uid_t kNobody = 65534;

// Ends the test program when the GUI thread is still held long after the
// test's own deadline: a settings write waiting for its lock without end
// would otherwise hold the whole suite until its time-out.
class Watchdog {
public:
    Watchdog(QString label, std::chrono::seconds patience)
        : thread_([this, label = std::move(label), patience] {
              std::unique_lock lock(mutex_);
              if (!released_.wait_for(lock, patience, [this] { return done_; })) {
                  std::fprintf(stderr, "FAIL: the GUI thread is still held after %lld s (%s)\n",
                               static_cast<long long>(patience.count()), qPrintable(label));
                  std::_Exit(1);
              }
          }) {}
    ~Watchdog() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        released_.notify_all();
        thread_.join();
    }

private:
    std::mutex mutex_;
    std::condition_variable released_;
    bool done_ = false;
    std::thread thread_;
};

// The text of a lock file naming a process, as QLockFile writes it.
std::string lockNaming(qint64 pid, const QString& application) {
    return std::to_string(pid) + "\n" + application.toStdString() + "\n" + QSysInfo::machineHostName().toStdString() +
           "\n";
}

bool exists(const QString& path) { return fs::exists(fs::symlink_status(QFile::encodeName(path).toStdString())); }

}  // namespace

class SettingsFilesTests : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { prepareWindowTests(); }

    // Every lock file that Qt could neither take nor judge stale at once
    // used to hold the GUI thread in QSettings' write (first the store's
    // first-launch mark, with settings present the restore's): for good
    // behind a link that leads nowhere, for Qt's 30 s stale-lock wait behind
    // the rest. Now the first window shows and its restore ends within 2 s,
    // the lock is set aside with its reason said in the window, and the
    // settings are written.
    void everyLockFileLetsTheFirstWindowShowAtOnce() {
        QProcess holder;
        struct Case {
            const char* label;
            std::function<void(const std::string& lock)> make;
            // The lock's reason for being set aside; empty: left to Qt.
            std::function<QString(const QString& lock)> reason;
        };
        const std::vector<Case> cases = {
            {"an empty file of mode 0000",
             [](const std::string& lock) {
                 tamrel::testing::writeFile(lock, "");
                 ::chmod(lock.c_str(), 0);
             },
             [](const QString&) {
                 return QStringLiteral("an empty lock file, left by a settings write that never finished");
             }},
            {"a link loop", [](const std::string& lock) { fs::create_symlink(fs::path(lock).filename(), lock); },
             [](const QString& lock) {
                 return QStringLiteral("a link to %1, which cannot be followed: Too many levels of symbolic links")
                     .arg(QFileInfo(lock).fileName());
             }},
            {"a dangling link", [](const std::string& lock) { fs::create_symlink(lock + ".gone", lock); },
             [](const QString& lock) { return QStringLiteral("a link to %1.gone, which does not exist").arg(lock); }},
            {"a link to another user's file",
             [](const std::string& lock) {
                 tamrel::testing::writeFile(lock + ".theirs", "not a lock\n");
                 QVERIFY(::chown((lock + ".theirs").c_str(), kNobody, kNobody) == 0 || ::geteuid() != 0);
                 fs::create_symlink(lock + ".theirs", lock);
             },
             [](const QString& lock) {
                 return QStringLiteral("a link to %1.theirs, %2")
                     .arg(lock, ::geteuid() == 0 ? QStringLiteral("a file of another user")
                                                 : QStringLiteral("not a lock file of its own"));
             }},
            {"an empty regular file", [](const std::string& lock) { tamrel::testing::writeFile(lock, ""); },
             [](const QString&) {
                 return QStringLiteral("an empty lock file, left by a settings write that never finished");
             }},
            {"a 70 MB regular file",
             [](const std::string& lock) { tamrel::testing::makeSparseFile(lock, std::uintmax_t(70) << 20); },
             [](const QString&) { return QStringLiteral("73400320 bytes long, far more than a lock file holds"); }},
            {"a lock naming this process, left by an earlier run",
             [](const std::string& lock) {
                 tamrel::testing::writeFile(
                     lock, lockNaming(QCoreApplication::applicationPid(), QCoreApplication::applicationFilePath()));
             },
             [](const QString&) { return QStringLiteral("a lock left by an earlier run of Tamrel"); }},
            {"a stale lock of a program that ended",
             [](const std::string& lock) { tamrel::testing::writeFile(lock, lockNaming(999999999, "tamrel")); },
             nullptr},
            // Another Tamrel writing its settings this moment: not waited
            // for; the settings are written once it lets go.
            {"a lock a running program holds",
             [&holder](const std::string& lock) {
                 holder.start(QStringLiteral("sleep"), {QStringLiteral("60")});
                 QVERIFY(holder.waitForStarted());
                 tamrel::testing::writeFile(lock, lockNaming(holder.processId(), QStringLiteral("sleep")));
             },
             nullptr},
            {"no lock", [](const std::string&) {}, nullptr},
        };
        for (const bool settingsPresent : {false, true}) {
            for (const Case& c : cases) {
                const QString label =
                    QStringLiteral("%1, %2").arg(c.label, settingsPresent ? "settings present" : "first start");
                QTemporaryDir folder;
                const QString file = folder.filePath(QStringLiteral("Tamrel.conf"));
                const QString lock = file + QStringLiteral(".lock");
                if (settingsPresent)
                    tamrel::testing::writeFile(file.toStdString(), "[General]\nTamrel.hasLaunched=true\n");
                c.make(lock.toStdString());
                auto endHolder = qScopeGuard([&holder] {
                    holder.kill();
                    holder.waitForFinished();
                });

                WindowFixture fixture;
                Watchdog watchdog(label, std::chrono::seconds(20));
                QDeadlineTimer deadline(2000);
                WorkspaceServices services = fixture.stores().services();
                services.defaults = UserDefaults::atPath(file);
                auto store = WorkspaceStore::disconnected(std::move(services));
                auto& window = fixture.openWindow(store, true);
                QTRY_VERIFY2_WITH_TIMEOUT(store->connectionStatus() == "Not connected", qPrintable(label),
                                          std::max<qint64>(0, deadline.remainingTime()));
                QVERIFY2(!deadline.hasExpired(), qPrintable(label));
                QVERIFY2(window.isVisible(), qPrintable(label));

                const QString reason = c.reason ? c.reason(lock) : QString();
                QVERIFY2(exists(lock + QStringLiteral(".unreadable")) == !reason.isEmpty(), qPrintable(label));
                const std::string said =
                    reason.isEmpty()
                        ? std::string("Connect an account or explore the demo")
                        : QStringLiteral("The settings file %1 is %2; Tamrel moved it aside to %1.unreadable.")
                              .arg(lock, reason)
                              .toStdString();
                QVERIFY2(store->queryStatus() == said,
                         qPrintable(label + ": " + QString::fromStdString(store->queryStatus())));
                QVERIFY2(store->services().defaults->value(QStringLiteral("Tamrel.hasLaunched")).toBool(),
                         qPrintable(label));

                // Written to the file, at once or, behind a running
                // program's lock, once it lets go.
                holder.kill();
                holder.waitForFinished();
                QTRY_VERIFY2_WITH_TIMEOUT(
                    QSettings(file, QSettings::IniFormat).value(QStringLiteral("Tamrel.hasLaunched")).toBool(),
                    qPrintable(label), 5000);
            }
        }
    }

    // What only another user meets: as root every file can be opened. The
    // check runs as that user (the effective user changed for the scope),
    // where Qt's lock would wait for good.
    void lockFilesThisUserCannotUseAreSetAsideWithTheirReason() {
        if (::geteuid() != 0) QSKIP("acting as another user needs root");
        QTemporaryDir folder;
        const std::string top = QFile::encodeName(folder.path()).toStdString();
        QCOMPARE(::chown(top.c_str(), kNobody, kNobody), 0);
        const QString file = folder.filePath(QStringLiteral("Tamrel.conf"));
        const QString lock = file + QStringLiteral(".lock");
        const std::string path = QFile::encodeName(lock).toStdString();
        const fs::path privateFolder = fs::path(top).parent_path() / ("tamrel-root-only-" + std::to_string(::getpid()));
        auto removePrivate = qScopeGuard([&] { fs::remove_all(privateFolder); });
        struct Case {
            const char* label;
            std::function<void()> make;
            QString reason;
        };
        const std::vector<Case> cases = {
            {"its own file of mode 0000",
             [&] {
                 tamrel::testing::writeFile(path, lockNaming(999999999, "tamrel"));
                 QCOMPARE(::chown(path.c_str(), kNobody, kNobody), 0);
                 ::chmod(path.c_str(), 0);
             },
             "a lock file that cannot be opened: Permission denied"},
            {"a lock file of root's", [&] { tamrel::testing::writeFile(path, lockNaming(999999999, "tamrel")); },
             "a file of another user"},
            {"a link into a folder of root's alone",
             [&] {
                 fs::create_directories(privateFolder);
                 ::chmod(privateFolder.c_str(), 0700);
                 tamrel::testing::writeFile(privateFolder / "secret", "");
                 fs::create_symlink(privateFolder / "secret", path);
                 QCOMPARE(::lchown(path.c_str(), kNobody, kNobody), 0);
             },
             QStringLiteral("a link to %1, which cannot be followed: Permission denied")
                 .arg(QString::fromStdString((privateFolder / "secret").string()))},
        };
        for (const Case& c : cases) {
            fs::remove_all(path);
            fs::remove_all(path + ".unreadable");
            c.make();
            QVERIFY2(::seteuid(kNobody) == 0, c.label);
            QStringList sentences;
            bool written = false;
            {
                auto back = qScopeGuard([] { [[maybe_unused]] const int restored = ::seteuid(0); });
                sentences = UserDefaults::setAsideUnusableFiles(UserDefaults::lockFiles(file));
                auto defaults = UserDefaults::atPath(file);
                defaults->setValue(QStringLiteral("written"), true);
                written = QSettings(file, QSettings::IniFormat).value(QStringLiteral("written")).toBool();
            }
            QCOMPARE(::geteuid(), uid_t(0));
            const QStringList expected = {
                QStringLiteral("The settings file %1 is %2; Tamrel moved it aside to %1.unreadable.")
                    .arg(lock, c.reason)};
            QVERIFY2(sentences == expected, qPrintable(sentences.join('\n')));
            QVERIFY2(written, c.label);
            fs::remove(QFile::encodeName(file).toStdString());
        }
    }
};

QTEST_MAIN(SettingsFilesTests)
#include "SettingsFilesTests.moc"
