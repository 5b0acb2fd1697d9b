#pragma once
// Whether this build checks for updates, decided once at start-up from its
// feed address and public signing key, and the check itself. The check reads
// the signed feed over HTTPS, verifies it with the build's key and tells the
// user whether a newer version exists, with a link to its https release page.
// It never downloads or runs anything.

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

class QWidget;

namespace tamrel {
class HTTPSession;
}

namespace tamrel::app {

struct UpdateCheckResult {
    enum class Kind { upToDate, available, failed };
    Kind kind = Kind::failed;
    QString message;
    QString releasePage;  // set when a newer version is available
};

class UpdateCoordinator : public QObject {
    Q_OBJECT
public:
    struct Configuration {
        std::optional<std::string> feedAddress;
        std::optional<std::string> publicKey;
    };

    // The build information's "TamrelUpdateFeedURL" and "TamrelUpdatePublicKey",
    // each used only when it is a string.
    static Configuration buildConfiguration();
    // The version of this build (the build information's "TamrelVersion", the
    // project's version), which the feed's releases are compared with.
    static std::string runningVersion();
    // The application's coordinator, made on first use from the build's configuration.
    static UpdateCoordinator& shared();

    UpdateCoordinator(Configuration configuration, std::function<std::shared_ptr<HTTPSession>()> makeSession,
                      std::string currentVersion, QObject* parent = nullptr);

    bool isConfigured() const { return configured_; }
    const std::string& currentVersion() const { return currentVersion_; }

    // Fetches and verifies the feed off the GUI thread.
    QCoro::Task<UpdateCheckResult> check();
    // The menu command: checks and tells the user the outcome in a dialog
    // over `parent`. Does nothing when not configured.
    void checkForUpdates(QWidget* parent);

private:
    Configuration configuration_;
    bool configured_ = false;
    std::function<std::shared_ptr<HTTPSession>()> makeSession_;
    std::string currentVersion_;
};

}  // namespace tamrel::app
