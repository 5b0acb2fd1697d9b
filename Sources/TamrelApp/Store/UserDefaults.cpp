#include "Store/UserDefaults.h"

#include "Storage/JSONFileStore.h"

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <optional>

#include <sys/stat.h>

namespace tamrel::app {

namespace {

// The mode of what `file` leads to when that is there but is no regular
// file; nothing for a regular file, and for none (QSettings makes it anew).
std::optional<mode_t> unusableMode(const QString& file) {
    struct stat status {};
    if (::stat(QFile::encodeName(file).constData(), &status) != 0 || S_ISREG(status.st_mode)) return std::nullopt;
    return status.st_mode;
}

bool anyUnusable(const QStringList& files) {
    return std::any_of(files.begin(), files.end(), [](const QString& file) { return unusableMode(file).has_value(); });
}

}  // namespace

std::shared_ptr<UserDefaults> UserDefaults::standard() {
    if (anyUnusable(standardFiles())) return std::shared_ptr<UserDefaults>(new UserDefaults(nullptr));
    return std::shared_ptr<UserDefaults>(new UserDefaults(std::make_unique<QSettings>("Tamrel", "Tamrel")));
}

std::shared_ptr<UserDefaults> UserDefaults::atPath(const QString& path) {
    if (anyUnusable({path, path + QStringLiteral(".lock")})) {
        return std::shared_ptr<UserDefaults>(new UserDefaults(nullptr));
    }
    return std::shared_ptr<UserDefaults>(new UserDefaults(std::make_unique<QSettings>(path, QSettings::IniFormat)));
}

QStringList UserDefaults::standardFiles() {
    // Where QSettings keeps the user's files on this platform.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    const QString file = folder + QStringLiteral("/Tamrel/Tamrel.conf");
    return {file, file + QStringLiteral(".lock"), folder + QStringLiteral("/Tamrel.conf")};
}

QStringList UserDefaults::setAsideUnusableFiles(const QStringList& files) {
    QStringList sentences;
    for (const QString& file : files) {
        const std::optional<mode_t> mode = unusableMode(file);
        if (!mode) continue;
        QString sentence = QStringLiteral("The settings file %1 is ").arg(file);
        if (const QString target = QFileInfo(file).symLinkTarget(); !target.isEmpty()) {
            sentence += QStringLiteral("a link to %1, which is ").arg(target);
        }
        sentence += QString::fromUtf8(filestore::fileKindName(*mode)) + QStringLiteral(", not a regular file");
        try {
            const auto aside = filestore::moveAside(QFile::encodeName(file).toStdString());
            sentence += QStringLiteral("; Tamrel moved it aside to %1.").arg(QFile::decodeName(aside.c_str()));
        } catch (const filestore::FileStoreFailure& failure) {
            sentence +=
                QStringLiteral(", and could not be moved aside (%1); Tamrel keeps its settings for this run only.")
                    .arg(QString::fromLocal8Bit(failure.what()));
        }
        sentences.push_back(sentence);
    }
    return sentences;
}

bool UserDefaults::contains(const QString& key) const {
    return settings_ ? settings_->contains(key) : memory_.contains(key);
}

QVariant UserDefaults::value(const QString& key) const {
    return settings_ ? settings_->value(key) : memory_.value(key);
}

void UserDefaults::setValue(const QString& key, const QVariant& value) {
    if (!settings_) {
        memory_.insert(key, value);
        return;
    }
    settings_->setValue(key, value);
    settings_->sync();
}

void UserDefaults::remove(const QString& key) {
    if (!settings_) {
        memory_.remove(key);
        return;
    }
    settings_->remove(key);
    settings_->sync();
}

void UserDefaults::sync() {
    if (settings_) settings_->sync();
}

}  // namespace tamrel::app
