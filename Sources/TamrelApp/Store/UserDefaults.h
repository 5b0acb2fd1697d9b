#pragma once

#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <memory>

namespace tamrel::app {

// The application's small settings (the last account, the onboarding
// progress, the first-launch mark), kept by QSettings. The application uses
// the user's settings file; tests point it at a file of their own.
//
// QSettings reads its files as it is made, and would wait for ever on a named
// pipe in a file's place: where a file it reads is not a regular file (a link
// to one is followed), the settings are kept in memory for the run instead.
class UserDefaults {
public:
    // The standard settings of the application (organisation and application
    // name "Tamrel").
    static std::shared_ptr<UserDefaults> standard();
    // Settings kept in the given INI file.
    static std::shared_ptr<UserDefaults> atPath(const QString& path);

    // The files QSettings uses for the standard settings that the user can
    // change: "Tamrel/Tamrel.conf" in the configuration folder, the lock file
    // it writes beside it, and the organisation's "Tamrel.conf".
    static QStringList standardFiles();
    // Moves every one of `files` that is there but is not a regular file to
    // "<name>.unreadable" beside it (see filestore::asideName), so that the
    // settings read again; returns a sentence for each one, also for one that
    // could not be moved.
    static QStringList setAsideUnusableFiles(const QStringList& files);

    // True when the settings live only as long as this object, because a
    // file QSettings would use is not a regular file.
    bool isKeptInMemory() const { return !settings_; }

    bool contains(const QString& key) const;
    QVariant value(const QString& key) const;
    void setValue(const QString& key, const QVariant& value);
    void remove(const QString& key);
    void sync();

private:
    explicit UserDefaults(std::unique_ptr<QSettings> settings) : settings_(std::move(settings)) {}
    std::unique_ptr<QSettings> settings_;
    QVariantMap memory_;
};

}  // namespace tamrel::app
