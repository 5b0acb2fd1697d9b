#include "Store/GoogleOAuthAuthenticator.h"

#include "Store/AsyncBridge.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QGuiApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QWindow>

#include <sys/socket.h>
#include <unistd.h>

#include <coroutine>
#include <utility>

namespace tamrel::app {

namespace {

// A peer that connects but never finishes its message is dropped after this.
constexpr int kMessageDeadlineMs = 5000;

bool onGUIThread() {
    auto* application = QCoreApplication::instance();
    return !application || QThread::currentThread() == application->thread();
}

// The user the connected peer runs as must be this process's user. The
// socket's file permissions already keep other users out; this holds even
// where a runtime directory is shared.
bool isSameUser(const QLocalSocket& socket) {
    const auto descriptor = socket.socketDescriptor();
    if (descriptor < 0) return false;
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return false;
    return credentials.uid == ::getuid();
}

}  // namespace

// --- Browser ----------------------------------------------------------------------

bool DesktopBrowserOpener::open(const std::string& url) {
    const QUrl address(QString::fromStdString(url), QUrl::StrictMode);
    if (!address.isValid()) return false;
    return QDesktopServices::openUrl(address);
}

// --- Coordinator ------------------------------------------------------------------

OAuthCallbackCoordinator::OAuthCallbackCoordinator(Continuation continuation)
    : continuation_(std::move(continuation)) {}

OAuthCallbackCoordinator::Continuation OAuthCallbackCoordinator::take() {
    std::lock_guard guard(lock_);
    return std::exchange(continuation_, nullptr);
}

void OAuthCallbackCoordinator::resolve(std::optional<std::string> callbackURL, std::exception_ptr error) {
    Continuation continuation;
    bool timedOut = false;
    {
        std::lock_guard guard(lock_);
        continuation = std::exchange(continuation_, nullptr);
        timedOut = timedOut_;
    }
    if (!continuation) return;
    if (timedOut) {
        continuation(std::make_exception_ptr(AuthenticationError::timedOut()));
    } else if (callbackURL) {
        continuation(std::move(*callbackURL));
    } else if (error) {
        continuation(std::move(error));
    } else {
        continuation(std::make_exception_ptr(AuthenticationError::invalidCallback()));
    }
}

void OAuthCallbackCoordinator::markTimedOut() {
    Continuation continuation;
    {
        std::lock_guard guard(lock_);
        timedOut_ = true;
        continuation = std::exchange(continuation_, nullptr);
    }
    if (continuation) continuation(std::make_exception_ptr(AuthenticationError::timedOut()));
}

void OAuthCallbackCoordinator::fail(std::exception_ptr error) {
    if (auto continuation = take()) continuation(std::move(error));
}

bool OAuthCallbackCoordinator::timedOut() const {
    std::lock_guard guard(lock_);
    return timedOut_;
}

bool OAuthCallbackCoordinator::isWaiting() const {
    std::lock_guard guard(lock_);
    return static_cast<bool>(continuation_);
}

// --- Authenticator ----------------------------------------------------------------

// Suspends the sign-in until its coordinator resumes it; the coroutine then
// continues on the GUI thread from the event loop, never inside the call that
// resolved the coordinator.
class GoogleOAuthAuthenticator::CallbackWait {
public:
    CallbackWait(GoogleOAuthAuthenticator& authenticator, std::string authorizationURL, std::stop_token stop)
        : authenticator_(authenticator), authorizationURL_(std::move(authorizationURL)), stop_(std::move(stop)) {}

    bool await_ready() const noexcept { return false; }

    void await_suspend(std::coroutine_handle<> handle) {
        auto outcome = outcome_;
        auto coordinator =
            std::make_shared<OAuthCallbackCoordinator>([outcome, handle](OAuthCallbackCoordinator::Outcome result) {
                *outcome = std::move(result);
                WorkerPool::shared().postToMainThread([handle] { handle.resume(); });
            });
        authenticator_.startSession(coordinator, authorizationURL_);
        // A caller that stops waiting ends the wait at once; the browser
        // session and the time-out are then ended on the GUI thread.
        stopCallback_.emplace(stop_, [coordinator, weak = authenticator_.weak_from_this()] {
            coordinator->fail(std::make_exception_ptr(CancellationError()));
            WorkerPool::shared().postToMainThread([weak] {
                if (auto authenticator = weak.lock()) {
                    authenticator->cancelTimeout();
                    authenticator->cancelSession();
                }
            });
        });
    }

    std::string await_resume() {
        stopCallback_.reset();
        if (auto* error = std::get_if<std::exception_ptr>(&**outcome_)) std::rethrow_exception(*error);
        return std::get<std::string>(std::move(**outcome_));
    }

private:
    GoogleOAuthAuthenticator& authenticator_;
    std::string authorizationURL_;
    std::stop_token stop_;
    std::shared_ptr<std::optional<OAuthCallbackCoordinator::Outcome>> outcome_ =
        std::make_shared<std::optional<OAuthCallbackCoordinator::Outcome>>();
    std::optional<std::stop_callback<std::function<void()>>> stopCallback_;
};

GoogleOAuthAuthenticator::GoogleOAuthAuthenticator(std::shared_ptr<BrowserOpener> opener,
                                                   std::chrono::milliseconds timeout)
    : opener_(std::move(opener)), timeout_(timeout) {}

GoogleOAuthAuthenticator::~GoogleOAuthAuthenticator() = default;

std::shared_ptr<GoogleOAuthAuthenticator> GoogleOAuthAuthenticator::make(std::shared_ptr<BrowserOpener> opener,
                                                                         std::chrono::milliseconds timeout) {
    WorkerPool::shared().attachToMainThread();
    // The time-out's timer belongs to the GUI thread.
    return std::shared_ptr<GoogleOAuthAuthenticator>(
        new GoogleOAuthAuthenticator(std::move(opener), timeout), [](GoogleOAuthAuthenticator* authenticator) {
            if (onGUIThread()) {
                delete authenticator;
            } else {
                WorkerPool::shared().postToMainThread([authenticator] { delete authenticator; });
            }
        });
}

QCoro::Task<AuthorizationCodeResult> GoogleOAuthAuthenticator::authorizationCode(GoogleOAuthConfiguration configuration,
                                                                                 std::stop_token stop) {
    auto self = shared_from_this();
    // No browser opens for a request that cannot be made.
    const auto request = GoogleOAuthAuthorizationRequest::make(configuration);
    throwIfCancelled(stop);

    const std::string callbackURL = co_await CallbackWait(*this, request.authorizationURL(), stop);
    // The browser came back: the session has finished and needs no cancel.
    cancelTimeout();
    session_.reset();
    co_return AuthorizationCodeResult{request.authorizationCode(callbackURL), request.codeVerifier(),
                                      configuration.redirectURI()};
}

void GoogleOAuthAuthenticator::startSession(const std::shared_ptr<OAuthCallbackCoordinator>& coordinator,
                                            const std::string& authorizationURL) {
    session_ = coordinator;
    // The browser takes the focus itself; this application's window comes
    // forward again when the callback arrives.
    if (!opener_->open(authorizationURL)) {
        cancelTimeout();
        session_.reset();
        coordinator->fail(std::make_exception_ptr(AuthenticationError::invalidAuthorizationURL()));
        return;
    }
    auto timer = std::make_unique<QTimer>();
    timer->setSingleShot(true);
    QObject::connect(timer.get(), &QTimer::timeout, timer.get(), [coordinator, weak = weak_from_this()] {
        coordinator->markTimedOut();
        if (auto authenticator = weak.lock()) authenticator->cancelSession();
    });
    timer->start(timeout_);
    timeoutWorkItem_ = std::move(timer);
}

void GoogleOAuthAuthenticator::cancelSession() {
    auto session = std::exchange(session_, nullptr);
    if (session) session->resolve(std::nullopt, std::make_exception_ptr(BrowserSignInError::cancelled()));
}

void GoogleOAuthAuthenticator::cancelTimeout() { timeoutWorkItem_.reset(); }

void GoogleOAuthAuthenticator::handleCallback(const std::string& callbackURL) {
    if (session_) session_->resolve(callbackURL, nullptr);
}

void GoogleOAuthAuthenticator::cancel() {
    cancelTimeout();
    cancelSession();
}

// --- The second instance ----------------------------------------------------------------

QString instanceServerName(const QString& runtimeDirectory) {
    return QDir(runtimeDirectory).filePath(QStringLiteral("tamrel-%1.socket").arg(::getuid()));
}

QString instanceServerName() {
    return instanceServerName(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation));
}

SingleInstanceServer::SingleInstanceServer(QString serverName, std::function<std::string()> redirectScheme,
                                           QObject* parent)
    : QObject(parent),
      serverName_(std::move(serverName)),
      redirectScheme_(std::move(redirectScheme)),
      server_(std::make_unique<QLocalServer>()) {
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_.get(), &QLocalServer::newConnection, this, &SingleInstanceServer::acceptConnections);
}

SingleInstanceServer::~SingleInstanceServer() = default;

SingleInstanceServer::ListenResult SingleInstanceServer::listen() {
    // Asked first: a server restricted to its user replaces whatever file
    // holds its name, a running instance's socket included.
    QLocalSocket probe;
    probe.connectToServer(serverName_);
    if (probe.waitForConnected(1000)) {
        probe.abort();
        return ListenResult::alreadyRunning;
    }
    // A socket left behind by an instance that ended without closing it.
    QLocalServer::removeServer(serverName_);
    return server_->listen(serverName_) ? ListenResult::listening : ListenResult::failed;
}

QString SingleInstanceServer::errorString() const { return server_->errorString(); }

std::optional<QString> SingleInstanceServer::acceptedURL(const QByteArray& message, const std::string& redirectScheme) {
    if (message.isEmpty() || message.size() > maximumMessageSize) return std::nullopt;
    if (!GoogleOAuthConfiguration::isValidRedirectScheme(redirectScheme)) return std::nullopt;
    // One URL: printable ASCII without blanks, as every redirect address is.
    for (const char byte : message) {
        if (byte <= ' ' || byte >= 0x7f) return std::nullopt;
    }
    const QString text = QString::fromLatin1(message);
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().compare(QString::fromStdString(redirectScheme), Qt::CaseInsensitive) != 0) {
        return std::nullopt;
    }
    return text;
}

void SingleInstanceServer::acceptConnections() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        if (!isSameUser(*socket)) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        handle(socket);
    }
}

void SingleInstanceServer::handle(QLocalSocket* socket) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    auto* deadline = new QTimer(socket);
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, socket, [socket] { socket->abort(); });
    deadline->start(kMessageDeadlineMs);

    auto received = std::make_shared<QByteArray>();
    auto answered = std::make_shared<bool>(false);
    connect(socket, &QLocalSocket::readyRead, socket, [this, socket, received, answered] {
        const QByteArray data = socket->readAll();
        if (*answered) return;
        received->append(data);
        const auto end = received->indexOf('\n');
        if (end < 0 && received->size() <= maximumMessageSize) return;

        // One line and nothing after it.
        std::optional<QString> url;
        if (end >= 0 && end + 1 == received->size()) url = acceptedURL(received->left(end), redirectScheme_());
        *answered = true;
        socket->write(url ? "accepted\n" : "refused\n");
        socket->disconnectFromServer();
        if (url) Q_EMIT callbackReceived(*url);
    });
}

CallbackForwarding forwardToRunningInstance(const QString& url, const QString& serverName,
                                            std::chrono::milliseconds timeout) {
    const int limit = static_cast<int>(timeout.count());
    QLocalSocket socket;
    socket.connectToServer(serverName);
    if (!socket.waitForConnected(limit)) return CallbackForwarding::noInstance;

    socket.write(url.toUtf8() + '\n');
    while (socket.bytesToWrite() > 0 && socket.waitForBytesWritten(limit)) {
    }
    QByteArray reply;
    while (!reply.contains('\n')) {
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(limit)) break;
        reply += socket.readAll();
    }
    return reply == "accepted\n" ? CallbackForwarding::delivered : CallbackForwarding::refused;
}

void raiseApplicationWindow() {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return;
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        if (window->isVisible()) {
            window->raise();
            window->requestActivate();
            return;
        }
    }
}

}  // namespace tamrel::app
