#pragma once

#include <QSettings>
#include <QString>
#include <QVariant>

#include <memory>

namespace tamrel::app {

// The application's small settings (the last account, the onboarding
// progress, the first-launch mark), kept by QSettings. The application uses
// the user's settings file; tests point it at a file of their own.
class UserDefaults {
public:
    // The standard settings of the application (organisation and application
    // name "Tamrel").
    static std::shared_ptr<UserDefaults> standard();
    // Settings kept in the given INI file.
    static std::shared_ptr<UserDefaults> atPath(const QString& path);

    bool contains(const QString& key) const;
    QVariant value(const QString& key) const;
    void setValue(const QString& key, const QVariant& value);
    void remove(const QString& key);
    void sync();

private:
    explicit UserDefaults(std::unique_ptr<QSettings> settings) : settings_(std::move(settings)) {}
    std::unique_ptr<QSettings> settings_;
};

}  // namespace tamrel::app
