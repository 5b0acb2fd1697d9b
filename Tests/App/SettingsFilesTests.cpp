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

// The bytes of a file; empty when there is none.
QByteArray contentsOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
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

    // A settings file that is no regular file this user can open, or far
    // larger than Tamrel writes, keeps the settings in memory until it is
    // set aside; then they are the file's again.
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
            // What Qt would take for no file, and never save to; one it
            // would replace with a file of its own.
            {"a dangling link", [&] { std::filesystem::create_symlink(path + ".gone", path); },
             file + " is a link to " + file + ".gone, which does not exist; Tamrel moved it aside to " + file +
                 ".unreadable."},
            {"a link loop", [&] { std::filesystem::create_symlink("Tamrel.conf", path); },
             file + " is a link to Tamrel.conf, which cannot be followed: Too many levels of symbolic links; Tamrel "
                    "moved it aside to " +
                 file + ".unreadable."},
            // What Qt would read for seconds before the first window.
            {"a file of 2 MB", [&] { tamrel::testing::makeSparseFile(path, std::uintmax_t(2) << 20); },
             file + " is 2097152 bytes long, far more than Tamrel writes there; Tamrel moved it aside to " + file +
                 ".unreadable."},
            {"a link to a file of 2 MB",
             [&] {
                 tamrel::testing::makeSparseFile(path + ".big", std::uintmax_t(2) << 20);
                 std::filesystem::create_symlink(path + ".big", path);
             },
             file + " is a link to " + file + ".big, which is 2097152 bytes long, far more than Tamrel writes there; "
                    "Tamrel moved it aside to " + file + ".unreadable."},
            {"a file of 1 MB", [&] { tamrel::testing::makeSparseFile(path, std::uintmax_t(1) << 20); }, QString()},
            {"a link to a regular file",
             [&] {
                 tamrel::testing::writeFile(path + ".real", "[General]\nkept=1\n");
                 std::filesystem::create_symlink(path + ".real", path);
             },
             QString()},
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
            const std::string_view label = c.label;
            if (label == "a regular file" || label == "a link to a regular file") {
                QCOMPARE(after->value(QStringLiteral("kept")), QVariant(QStringLiteral("1")));
            }
        }

        // One this user may not open (mode 0000): looked at as that user,
        // since root opens every file.
        if (::geteuid() != 0) return;
        std::filesystem::remove_all(path);
        std::filesystem::remove_all(path + ".unreadable");
        tamrel::testing::writeFile(path, "[General]\nkept=1\n");
        ::chmod(path.c_str(), 0);
        QCOMPARE(::chown(path.c_str(), kNobody, kNobody), 0);
        QCOMPARE(::chown(QFile::encodeName(folder.path()).constData(), kNobody, kNobody), 0);
        QStringList sentences;
        {
            QVERIFY(::seteuid(kNobody) == 0);
            auto back = qScopeGuard([] { [[maybe_unused]] const int restored = ::seteuid(0); });
            QVERIFY(UserDefaults::atPath(file)->isKeptInMemory());
            sentences = UserDefaults::setAsideUnusableFiles({file});
        }
        QCOMPARE(sentences, QStringList{QStringLiteral("The settings file ") + file +
                                        " is a file that cannot be opened: Permission denied; Tamrel moved it aside "
                                        "to " + file + ".unreadable."});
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
            // A file of another user is left where it is: nothing is
            // written this run.
            bool moved = true;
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
             "a file of another user", false},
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
                c.moved ? QStringLiteral("The settings file %1 is %2; Tamrel moved it aside to %1.unreadable.")
                              .arg(lock, c.reason)
                        : QStringLiteral("The settings file %1 is %2; Tamrel leaves it where it is and keeps its "
                                         "settings for this run only.")
                              .arg(lock, c.reason)};
            QVERIFY2(sentences == expected, qPrintable(sentences.join('\n')));
            QVERIFY2(written == c.moved, c.label);
            QVERIFY2(exists(lock) != c.moved, c.label);
            fs::remove(QFile::encodeName(file).toStdString());
        }
    }

    // A settings write that cannot be made (the file or folder this user may
    // not write, a folder that cannot be made) used to be dropped without a
    // word, so a skipped welcome tour came back at every start. Now it is
    // said once, with the file and the system's reason, and what the user
    // chose holds for the run. Root writes where others may not: the cases
    // of mode bits run as another user for their scope.
    void aSettingsWriteThatFailsIsSaidOnceAndHoldsForTheRun() {
        struct Case {
            const char* label;
            // Makes the settings file's place; returns the file.
            std::function<QString(const QTemporaryDir&)> prepare;
            bool asNobody;
            QString reason;
        };
        const auto ownFolder = [](const QTemporaryDir& folder, mode_t mode) {
            const QString settings = folder.filePath(QStringLiteral("settings"));
            fs::create_directory(QFile::encodeName(settings).toStdString());
            ::chmod(QFile::encodeName(folder.path()).constData(), 0755);
            QVERIFY(::chown(QFile::encodeName(settings).constData(), kNobody, kNobody) == 0);
            ::chmod(QFile::encodeName(settings).constData(), mode);
        };
        const std::vector<Case> cases = {
            {"a folder that cannot be made",
             [](const QTemporaryDir&) { return QStringLiteral("/proc/tamrel-settings-unwritable/Tamrel.conf"); },
             false, QStringLiteral("No such file or directory")},
            {"a file of mode 0444",
             [ownFolder](const QTemporaryDir& folder) {
                 ownFolder(folder, 0700);
                 const QString file = folder.filePath(QStringLiteral("settings/Tamrel.conf"));
                 tamrel::testing::writeFile(file.toStdString(), "[General]\nkept=1\n");
                 [[maybe_unused]] const int owned = ::chown(QFile::encodeName(file).constData(), kNobody, kNobody);
                 ::chmod(QFile::encodeName(file).constData(), 0444);
                 return file;
             },
             true, QStringLiteral("Permission denied")},
            {"a folder of mode 0555",
             [ownFolder](const QTemporaryDir& folder) {
                 ownFolder(folder, 0555);
                 return folder.filePath(QStringLiteral("settings/Tamrel.conf"));
             },
             true, QStringLiteral("Permission denied")},
        };
        for (const Case& c : cases) {
            if (c.asNobody && ::geteuid() != 0) {
                qInfo("%s: acting as another user needs root", c.label);
                continue;
            }
            QTemporaryDir folder;
            const QString file = c.prepare(folder);
            const QByteArray before = contentsOf(file);
            QStringList handed;
            QStringList notices;
            bool keptInMemory = false;
            QVariantList values;
            {
                if (c.asNobody) QVERIFY2(::seteuid(kNobody) == 0, c.label);
                auto back = qScopeGuard([] { [[maybe_unused]] const int restored = ::seteuid(0); });
                auto defaults = UserDefaults::atPath(file);
                defaults->onNotice([&handed](const QString& sentence) { handed << sentence; });
                defaults->setValue(QStringLiteral("Tamrel.onboarding.progress"), QByteArray("skipped"));
                defaults->setValue(QStringLiteral("Tamrel.hasLaunched"), true);
                defaults->remove(QStringLiteral("kept"));
                defaults->sync();
                notices = defaults->notices();
                keptInMemory = defaults->isKeptInMemory();
                values = {defaults->value(QStringLiteral("Tamrel.onboarding.progress")),
                          defaults->value(QStringLiteral("Tamrel.hasLaunched")),
                          defaults->value(QStringLiteral("kept"))};
            }
            QCOMPARE(::geteuid(), uid_t(0));
            const QStringList expected = {
                QStringLiteral("Tamrel could not save its settings in %1: %2. What you choose holds until Tamrel quits.")
                    .arg(file, c.reason)};
            QVERIFY2(handed == expected, qPrintable(handed.join('\n')));
            QVERIFY2(notices == expected, qPrintable(notices.join('\n')));
            QVERIFY2(keptInMemory, c.label);
            QVERIFY2(values == QVariantList({QByteArray("skipped"), true, QVariant()}), c.label);
            QVERIFY2(contentsOf(file) == before, c.label);
        }

        // In the window: said once where the user looks, not again at the
        // next write.
        WindowFixture fixture;
        WorkspaceServices services = fixture.stores().services();
        const QString file = QStringLiteral("/proc/tamrel-settings-unwritable/Tamrel.conf");
        services.defaults = UserDefaults::atPath(file);
        // The first start's mark is the first write.
        auto store = WorkspaceStore::disconnected(std::move(services));
        app::testing::await(store->restoreAccounts());
        QCOMPARE(store->queryStatus(), "Tamrel could not save its settings in " + file.toStdString() +
                                           ": No such file or directory. What you choose holds until Tamrel quits.");
        auto history = queryStatusHistory(*store);
        store->skipOnboarding();
        store->services().defaults->setValue(QStringLiteral("Tamrel.lastSelectedAccountID"), QStringLiteral("x"));
        QVERIFY(std::none_of(history->begin(), history->end(), [](const std::string& status) {
            return status.find("could not save its settings") != std::string::npos;
        }));
        QVERIFY(store->services().defaults->contains(QStringLiteral("Tamrel.onboarding.progress")));
    }

    // A settings folder that is a link into a folder of another user (shared
    // dotfiles they let others write in): their settings file and its lock
    // used to be moved aside and Tamrel's own written in their place. Now
    // nothing of theirs moves or changes, and the settings are kept for the
    // run with a sentence.
    void aSettingsFolderOfAnotherUserIsLeftAlone() {
        if (::geteuid() != 0) QSKIP("a folder of another user needs root to make");
        QTemporaryDir home;
        const fs::path top = QFile::encodeName(home.path()).toStdString();
        const fs::path theirs = top / "theirs" / "Tamrel";
        fs::create_directories(theirs);
        tamrel::testing::writeFile(theirs / "Tamrel.conf", "[General]\nTamrel.hasLaunched=false\n");
        tamrel::testing::writeFile(theirs / "Tamrel.conf.lock", lockNaming(999999999, "tamrel"));
        for (const fs::path& path : {theirs, theirs / "Tamrel.conf", theirs / "Tamrel.conf.lock"}) {
            QCOMPARE(::chown(path.c_str(), kNobody, kNobody), 0);
        }
        ::chmod(theirs.c_str(), 0777);
        const fs::path ours = top / "config" / "Tamrel";
        fs::create_directories(ours.parent_path());
        fs::create_directory_symlink(theirs, ours);
        const auto listing = tamrel::testing::listFolder(theirs);

        const QString file = QString::fromStdString((ours / "Tamrel.conf").string());
        auto defaults = UserDefaults::atPath(file);
        QVERIFY(defaults->isKeptInMemory());
        QCOMPARE(defaults->notices(),
                 QStringList{QStringLiteral("The settings folder %1 is a link to %2, which belongs to another user. "
                                            "Tamrel moves and writes nothing there, and keeps its settings for this "
                                            "run only.")
                                 .arg(QString::fromStdString(ours.string()), QString::fromStdString(theirs.string()))});
        defaults->setValue(QStringLiteral("Tamrel.hasLaunched"), true);
        defaults->sync();
        QCOMPARE(defaults->value(QStringLiteral("Tamrel.hasLaunched")).toBool(), true);
        defaults.reset();
        QCOMPARE(tamrel::testing::listFolder(theirs), listing);
        QCOMPARE(tamrel::testing::readFile(theirs / "Tamrel.conf"), std::string("[General]\nTamrel.hasLaunched=false\n"));
        struct stat status {};
        QCOMPARE(::stat((theirs / "Tamrel.conf").c_str(), &status), 0);
        QCOMPARE(status.st_uid, kNobody);
    }
};

QTEST_MAIN(SettingsFilesTests)
#include "SettingsFilesTests.moc"
