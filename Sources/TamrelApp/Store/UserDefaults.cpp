#include "Store/UserDefaults.h"

namespace tamrel::app {

std::shared_ptr<UserDefaults> UserDefaults::standard() {
    return std::shared_ptr<UserDefaults>(new UserDefaults(std::make_unique<QSettings>("Tamrel", "Tamrel")));
}

std::shared_ptr<UserDefaults> UserDefaults::atPath(const QString& path) {
    return std::shared_ptr<UserDefaults>(new UserDefaults(std::make_unique<QSettings>(path, QSettings::IniFormat)));
}

bool UserDefaults::contains(const QString& key) const { return settings_->contains(key); }

QVariant UserDefaults::value(const QString& key) const { return settings_->value(key); }

void UserDefaults::setValue(const QString& key, const QVariant& value) {
    settings_->setValue(key, value);
    settings_->sync();
}

void UserDefaults::remove(const QString& key) {
    settings_->remove(key);
    settings_->sync();
}

void UserDefaults::sync() { settings_->sync(); }

}  // namespace tamrel::app
