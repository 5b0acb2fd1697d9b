/*
 * Keeps one running process per user on a local socket, and lets a later process hand it a
 * redirect URL or a request to reopen. The server side starts with listen(); each connection then
 * passes through acceptConnections() to handle(), which reads one line, answers it and emits a
 * signal. The client side connects, writes its line and waits for that answer. Both ends share the
 * server name, the newline that ends a message and the exact reply texts, so a change to one end
 * needs the same change at the other.
 */
#include "Window/SingleInstance.h"

#include "Cloud/GoogleOAuth.h"

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>
#include <QWindow>

#include <sys/socket.h>
#include <unistd.h>

namespace tamrel::app {

namespace {

// A peer that connects but never finishes its message is dropped after this.
constexpr int kMessageDeadlineMs = 5000;

// The user the connected peer runs as must be this process's user. The
// socket's file permissions already keep other users out; this holds even
// where a runtime directory is shared.
bool isSameUser(const QLocalSocket& socket) {
    const auto descriptor = socket.socketDescriptor();
    // A socket that is not open has the descriptor -1. Here and below, a peer whose user cannot be
    // read counts as a different user.
    if (descriptor < 0) return false;
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return false;
    return credentials.uid == ::getuid();
}

}  // namespace

QString instanceServerName(const QString& runtimeDirectory) {
    // User 1000 with the directory /run/user/1000 gets /run/user/1000/tamrel-1000.socket. Server
    // and client must both build the name here to meet.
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
    // Must be set before listen(), which applies the option as it creates the socket.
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
    // The limit applies to the message without its newline.
    if (message.isEmpty() || message.size() > maximumMessageSize) return std::nullopt;
    if (!GoogleOAuthConfiguration::isValidRedirectScheme(redirectScheme)) return std::nullopt;
    // One URL: printable ASCII without blanks, as every redirect address is.
    for (const char byte : message) {
        // Bytes from 0x80 up fail on either kind of char: where char is signed they are negative
        // and caught by the first test, where it is unsigned by the second.
        if (byte <= ' ' || byte >= 0x7f) return std::nullopt;
    }
    const QString text = QString::fromLatin1(message);
    const QUrl url(text, QUrl::StrictMode);
    // QUrl gives the scheme in lower case, while the configured one may hold capitals.
    if (!url.isValid() || url.scheme().compare(QString::fromStdString(redirectScheme), Qt::CaseInsensitive) != 0) {
        return std::nullopt;
    }
    return text;
}

void SingleInstanceServer::acceptConnections() {
    // One signal may stand for several waiting connections, so the queue is emptied each time.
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
    // Runs from the connection, not from the last byte, so a peer sending slowly cannot extend it.
    // As a child of the socket, the timer ends with it.
    auto* deadline = new QTimer(socket);
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, socket, [socket] { socket->abort(); });
    deadline->start(kMessageDeadlineMs);

    // Data can arrive in pieces over several readyRead signals, after handle() has returned; the
    // lambda's copies of these pointers keep the state alive for this connection.
    auto received = std::make_shared<QByteArray>();
    auto answered = std::make_shared<bool>(false);
    connect(socket, &QLocalSocket::readyRead, socket, [this, socket, received, answered] {
        const QByteArray data = socket->readAll();
        if (*answered) return;
        received->append(data);
        const auto end = received->indexOf('\n');
        // Waits for more only while the line is open and within the limit. An overlong message
        // without a newline goes on with end at -1 and is refused.
        if (end < 0 && received->size() <= maximumMessageSize) return;

        // One line and nothing after it.
        std::optional<QString> url;
        // "abc\n" has end 3 and size 4, so it passes; "abc\nd" has size 5 and is refused.
        const bool wellFormed = end >= 0 && end + 1 == received->size();
        const bool reopen = wellFormed && received->left(end) == reopenMessage;
        if (wellFormed && !reopen) url = acceptedURL(received->left(end), redirectScheme_());
        *answered = true;
        socket->write(url || reopen ? "accepted\n" : "refused\n");
        // Closes after the queued answer is written; abort() would discard it.
        socket->disconnectFromServer();
        if (url) Q_EMIT callbackReceived(*url);
        if (reopen) Q_EMIT reopenRequested();
    });
}

CallbackForwarding askRunningInstanceToReopen(const QString& serverName, std::chrono::milliseconds timeout) {
    return forwardToRunningInstance(QString::fromLatin1(SingleInstanceServer::reopenMessage), serverName, timeout);
}

CallbackForwarding forwardToRunningInstance(const QString& url, const QString& serverName,
                                            std::chrono::milliseconds timeout) {
    // The limit holds for each wait on its own, not for the whole exchange, so the call can last
    // longer than the timeout given.
    const int limit = static_cast<int>(timeout.count());
    QLocalSocket socket;
    socket.connectToServer(serverName);
    // Only a failed connection means noInstance; whatever goes wrong later is reported as refused.
    if (!socket.waitForConnected(limit)) return CallbackForwarding::noInstance;

    socket.write(url.toUtf8() + '\n');
    while (socket.bytesToWrite() > 0 && socket.waitForBytesWritten(limit)) {
    }
    QByteArray reply;
    while (!reply.contains('\n')) {
        // Bytes already buffered are taken first, since waitForReadyRead() waits for new ones.
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(limit)) break;
        reply += socket.readAll();
    }
    // The newline is part of the comparison, so a reply cut short does not count as delivered.
    return reply == "accepted\n" ? CallbackForwarding::delivered : CallbackForwarding::refused;
}

void raiseApplicationWindow() {
    // Window calls need a GUI application; with a plain QCoreApplication, or none, there is
    // nothing to raise.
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
