/*
 * Decides once, in the constructor, whether the build's feed address and key allow update checks,
 * and runs the check behind the menu command. checkForUpdates() starts a coroutine that awaits
 * check(). That fetches the feed through onNetwork(), reads it with the key, compares versions and
 * returns one result, which the coroutine shows in a dialog. Exceptions derived from
 * std::exception inside the network work become results with a message, so the dialog code has one
 * path for success and failure.
 */
#include "Application/UpdateCoordinator.h"

#include <QDesktopServices>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QUrl>

#include "Cloud/HTTPSession.h"
#include "Cloud/LibraryOpening.h"
#include "Cloud/UpdateFeed.h"
#include "Store/AppConfiguration.h"
#include "Store/AsyncBridge.h"
#include "Store/WorkspaceServices.h"

#include <nlohmann/json.hpp>

namespace tamrel::app {

namespace {

// Gives nothing when the information is missing, is not a JSON object, lacks the key or holds
// another type there. is_string() is tested first because get<std::string>() throws on a number or
// null.
std::optional<std::string> stringEntry(const std::optional<nlohmann::json>& information, const char* key) {
    if (!information || !information->is_object()) return std::nullopt;
    const auto found = information->find(key);
    if (found == information->end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

}  // namespace

UpdateCoordinator::Configuration UpdateCoordinator::buildConfiguration() {
    const auto information = buildInformation();
    return {stringEntry(information, "TamrelUpdateFeedURL"), stringEntry(information, "TamrelUpdatePublicKey")};
}

std::string UpdateCoordinator::runningVersion() {
    return stringEntry(buildInformation(), "TamrelVersion").value_or("unknown");
}

UpdateCoordinator& UpdateCoordinator::shared() {
    // Allocated once and not deleted, so no destructor runs among the other static objects at
    // exit.
    static UpdateCoordinator* coordinator =
        new UpdateCoordinator(buildConfiguration(), makeTamrelHTTPSession, runningVersion());
    return *coordinator;
}

// configured_ is computed from configuration_, not from the moved-from parameter, so
// configuration_ must stay declared before it in the class.
UpdateCoordinator::UpdateCoordinator(Configuration configuration,
                                     std::function<std::shared_ptr<HTTPSession>()> makeSession,
                                     std::string currentVersion, QObject* parent)
    : QObject(parent),
      configuration_(std::move(configuration)),
      configured_(UpdateFeed::isUsable(configuration_.feedAddress, configuration_.publicKey)),
      makeSession_(std::move(makeSession)),
      currentVersion_(std::move(currentVersion)) {}

QCoro::Task<UpdateCheckResult> UpdateCoordinator::check() {
    // Also guards the two dereferences below, which need both optionals to hold a value.
    if (!configured_) co_return UpdateCheckResult{UpdateCheckResult::Kind::failed, "Updates are not set up for this build.", {}};
    const std::string address = *configuration_.feedAddress;
    const std::string key = *configuration_.publicKey;
    const std::string current = currentVersion_;
    // The worker gets copies of the strings and a share of the session instead of `this`, so it
    // does not touch the coordinator from another thread.
    auto session = makeSession_();
    UpdateCheckResult result = co_await onNetwork([session, address, key, current](std::stop_token stop) {
        try {
            HTTPRequest request;
            request.url = address;
            const HTTPResponse response = session->send(request, stop);
            // Any other answer, such as 404, ends the check here without reading the body.
            if (response.status != 200) {
                return UpdateCheckResult{UpdateCheckResult::Kind::failed,
                                         QStringLiteral("Could not check for updates: the update server answered %1.")
                                             .arg(response.status),
                                         {}};
            }
            const UpdateRelease release = UpdateFeed::read(response.body, key);
            if (!UpdateFeed::isNewer(release.version, current)) {
                return UpdateCheckResult{UpdateCheckResult::Kind::upToDate,
                                         QStringLiteral("Tamrel %1 is the latest version.")
                                             .arg(QString::fromStdString(current)),
                                         {}};
            }
            // Both versions go into one arg() call, so a "%2" inside the first is not replaced by
            // the second.
            return UpdateCheckResult{
                UpdateCheckResult::Kind::available,
                QStringLiteral("Tamrel %1 is available. You have %2.")
                    .arg(QString::fromStdString(release.version), QString::fromStdString(current)),
                QString::fromStdString(release.releasePage)};
        } catch (const UpdateFeedError& error) {
            return UpdateCheckResult{UpdateCheckResult::Kind::failed, QString::fromUtf8(error.what()), {}};
        } catch (const LibraryUnavailableError& error) {
            return UpdateCheckResult{
                UpdateCheckResult::Kind::failed,
                QStringLiteral("Could not check for updates: %1").arg(QString::fromUtf8(error.what())),
                {}};
        } catch (const std::exception&) {
            // The exception's own text is dropped here, unlike in the two handlers above.
            return UpdateCheckResult{UpdateCheckResult::Kind::failed,
                                     "Could not check for updates: the update server could not be reached.", {}};
        }
    });
    co_return result;
}

void UpdateCoordinator::checkForUpdates(QWidget* parent) {
    if (!configured_) return;
    // The parent may be destroyed while the check runs; the pointer then turns null and the dialog
    // has no parent.
    QPointer<QWidget> owner(parent);
    // The lambda captures nothing: parameters are kept in the coroutine frame, while captures
    // would die with the lambda object at the end of this statement.
    [](UpdateCoordinator* self, QPointer<QWidget> owner) -> QCoro::Task<> {
        const UpdateCheckResult result = co_await self->check();
        auto* box = new QMessageBox(owner);
        box->setObjectName("update-check-result");
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setWindowTitle("Check for Updates");
        // The message can contain text from the feed, so markup in it is shown as written.
        box->setTextFormat(Qt::PlainText);
        box->setText(result.message);
        box->setIcon(result.kind == UpdateCheckResult::Kind::failed ? QMessageBox::Warning : QMessageBox::Information);
        QPushButton* open = nullptr;
        const QUrl page(result.releasePage);
        // The button needs both an available release and an https page; otherwise `open` stays
        // null and the dialog has just "OK".
        if (result.kind == UpdateCheckResult::Kind::available && page.scheme() == "https") {
            open = box->addButton("Open Release Page", QMessageBox::AcceptRole);
            open->setObjectName("open-release-page");
        }
        auto* done = box->addButton("OK", QMessageBox::RejectRole);
        done->setAutoDefault(false);
        QObject::connect(box, &QMessageBox::buttonClicked, box, [open, page](QAbstractButton* button) {
            if (open && button == open) QDesktopServices::openUrl(page);
        });
        // open() returns at once, so WA_DeleteOnClose is what frees the box later.
        box->open();
    }(this, owner);
}

}  // namespace tamrel::app
