#pragma once

#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace tamrel::app {

// The application's small settings (the last account, the onboarding
// progress, the first-launch mark), kept by QSettings. The application uses
// the user's settings file; tests point it at a file of their own.
//
// QSettings reads its files as it is made, and would wait for ever on a named
// pipe in a file's place, take a link that leads nowhere for no file (and
// never save), read one it may not open as empty, and hold the first window
// for as long as a huge file takes to parse (and write all of it back): where
// a file it reads is not a regular file this user can open (a link to one is
// followed) of at most a megabyte, the settings are kept in memory for the
// run instead.
//
// QSettings writes under a lock file beside the settings file, and waits for
// that lock without end: a lock file it can neither take nor judge stale (a
// link, another user's file, one it cannot open, an empty or oversized one,
// one naming this very process) would hold the GUI thread for good, or for
// the 30 seconds after which Qt calls a lock stale. Before every write the
// lock files are looked at, without waiting: such a file is set aside, as
// the odd settings files are, and a lock that a running program holds right
// now (another Tamrel writing its settings) is not waited for: the change is
// written a moment later, and read back from memory meanwhile.
//
// A settings folder is looked at as the data folder is: one of another user
// (a link into their shared dotfiles, a home that sudo kept) is never
// written in and nothing in it is moved; the settings are kept in memory for
// the run, and notices() says so. A write that QSettings could not make (a
// file or folder this user may not write, a full disk) is said once, with
// the file and the system's reason, and the settings are kept in memory
// from then on, so what the user chose holds for the run.
class UserDefaults : public std::enable_shared_from_this<UserDefaults> {
public:
    // The standard settings of the application (organisation and application
    // name "Tamrel"). Every unusable one of standardFiles() is set aside
    // first; notices() says so.
    static std::shared_ptr<UserDefaults> standard();
    // Settings kept in the given INI file.
    static std::shared_ptr<UserDefaults> atPath(const QString& path);
    ~UserDefaults();
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    // The files QSettings uses for the standard settings that the user can
    // change: "Tamrel/Tamrel.conf" in the configuration folder, the lock file
    // it writes beside it with the lock Qt takes to remove a stale one
    // ("Tamrel.conf.lock.rmlock", looked at first), and the organisation's
    // "Tamrel.conf".
    static QStringList standardFiles();
    // The lock files QSettings uses for the settings file `file`: the lock
    // Qt takes to remove a stale lock, then the lock itself.
    static QStringList lockFiles(const QString& file);
    // Moves every one of `files` that is there but cannot be used to
    // "<name>.unreadable" beside it (see filestore::asideName; a link itself,
    // not what it leads to), so that the settings read and write again: a
    // settings file that is not a regular file this user can open (a link
    // that leads nowhere or cannot be followed included), or is larger than
    // a megabyte, a lock file that Qt could neither take nor judge stale at
    // once. A file of another user is never moved: it stays where it is,
    // and the settings are kept in memory for the run. Returns a sentence
    // for each one, also for one that could not be or was not moved.
    static QStringList setAsideUnusableFiles(const QStringList& files);

    // True when the settings live only as long as this object: a file
    // QSettings would read is not a regular file, a folder of the settings
    // is another user's, a write failed, or a lock file that cannot be used
    // could not be moved aside.
    bool isKeptInMemory() const { return !settings_ || lockBlocked_; }
    // The sentences of the settings files this object set aside (when it
    // was made, or before a write) or could not, of a settings folder it
    // refused, and of a write that failed, in order.
    const QStringList& notices() const { return notices_; }
    // Told each sentence of a write from now on: a file set aside before it,
    // the write's failure (one handler; a new one replaces it).
    void onNotice(std::function<void(const QString&)> handler) { noticeHandler_ = std::move(handler); }

    bool contains(const QString& key) const;
    QVariant value(const QString& key) const;
    void setValue(const QString& key, const QVariant& value);
    void remove(const QString& key);
    // Writes the changes not yet written, unless a running program holds the
    // lock (then a moment later).
    void sync();

private:
    UserDefaults(std::unique_ptr<QSettings> settings, QStringList lockFiles)
        : settings_(std::move(settings)), lockFiles_(std::move(lockFiles)) {}
    // Settings in memory for the run, with these notices.
    static std::shared_ptr<UserDefaults> inMemory(QStringList notices);
    // Writes `unsaved_` through QSettings once the lock files allow it
    // without waiting.
    void save();
    // After a write QSettings could not make: says so, and keeps every value
    // in memory from now on.
    void keepInMemoryAfterFailedWrite();

    std::unique_ptr<QSettings> settings_;
    QStringList lockFiles_;
    QVariantMap memory_;
    // Changes not yet handed to QSettings (none: the key is removed). Only
    // handed over right before a write, so QSettings never holds a change of
    // its own to write later on the GUI thread, when its lock may be taken.
    std::map<QString, std::optional<QVariant>> unsaved_;
    bool saveScheduled_ = false;
    // A lock file that cannot be used could not be moved aside: nothing is
    // written this run.
    bool lockBlocked_ = false;
    QStringList notices_;
    std::function<void(const QString&)> noticeHandler_;
};

}  // namespace tamrel::app
