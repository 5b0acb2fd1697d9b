#pragma once

// One running Tamrel per user. The first `tamrel` holds a per-user lock and
// listens on a per-user local socket; a later `tamrel <url>` (the desktop
// handing over a sign-in redirect) passes its address to it and exits, and a
// later plain `tamrel` asks it to bring a window back and exits.
//
// A hand-over is a short exchange: the later start sends its one line, the
// running instance answers it, and the later start confirms an "accepted"
// answer while it still waits. The running instance acts on a message only
// once it is confirmed, so a start that gave up waiting (and said so) never
// has its message acted on later.

#include "Application/SingleInstanceMessage.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <sys/types.h>
#include <unistd.h>

class QSocketNotifier;

namespace tamrel::app {

// The local socket of this user's running instance: "tamrel-<uid>.socket" in
// the user's runtime directory ($XDG_RUNTIME_DIR, else Qt's fallback), or in
// the given one. Only an absolute path of a real directory that this user
// owns and no one else may open is used: empty otherwise, and an empty name
// neither listens nor forwards anything (a name relative to the current
// directory would hand sign-in codes to whoever listens there).
QString instanceServerName();
QString instanceServerName(const QString& runtimeDirectory);

// The sentence of an empty instanceServerName().
inline constexpr const char* noPrivateRuntimeFolder =
    "No private runtime folder was found ($XDG_RUNTIME_DIR is unset, or not owned by you alone).";

// The sentence of a socket name on which a program of another user listens.
QString foreignListenerSentence(const QString& serverName);
// The sentence of a socket name whose listener's queue stays full, so that
// who runs it cannot be learnt.
QString unansweringListenerSentence(const QString& serverName);

// The lock the running instance holds beside its socket, for as long as it
// runs: "<socket>.lock". While it is held, a Tamrel of this user runs (or is
// starting), whether or not its socket answers now.
QString instanceLockName(const QString& serverName);
// Whether a process holds the lock of `serverName` (never waits).
bool isInstanceLockHeld(const QString& serverName);

// The running instance's end of the second-instance path: a Unix-domain
// stream socket only its user may open, watched by the event loop (plain
// POSIX, so the program loads no network library). It accepts connections of
// its user only, at most `maximumPeers` at a time (the others wait to be
// accepted); each brings one message, a single line of at most
// `maximumMessageSize` bytes: "reopen", or one URL of the configured redirect
// scheme. Every other message is refused ("refused"), and so is a URL that no
// sign-in awaits ("not-awaited"). Others are answered "accepted", and the
// peer confirms ("confirmed") while it still waits: only then is the message
// announced (reopenRequested, callbackReceived). A peer that has not sent a
// whole message, or its confirmation, within `messageDeadline` is dropped
// and its message never announced.
class SingleInstanceServer : public QObject {
    Q_OBJECT

public:
    static constexpr qsizetype maximumMessageSize = maximumInstanceMessageSize;
    // The message of a second plain `tamrel`: bring a window back.
    static constexpr const char* reopenMessage = reopenInstanceMessage;
    // A second instance sends its one line as soon as it is connected; only
    // a few of them ever come at once.
    static constexpr int maximumPeers = 8;
    static constexpr std::chrono::milliseconds messageDeadline{1000};

    enum class ListenResult { listening, alreadyRunning, failed };

    // `redirectScheme` is asked for each message, as the configuration may
    // change; an empty or invalid scheme refuses everything. `user` is the
    // user whose programs the server talks to.
    SingleInstanceServer(QString serverName, std::function<std::string()> redirectScheme, QObject* parent = nullptr,
                         uid_t user = ::getuid());
    ~SingleInstanceServer() override;

    // Whether a sign-in waits for a callback URL; asked before a callback is
    // answered. Without one, every callback of the scheme is awaited.
    void setCallbackAwaited(std::function<bool(const QString& url)> awaited) { callbackAwaited_ = std::move(awaited); }

    // Starts listening. While another process holds the instance lock, a
    // Tamrel of this user runs: alreadyRunning, whether or not its socket
    // answers now. Otherwise this one takes the lock; a socket left behind
    // by an instance that no longer runs is replaced; one that answers means
    // another instance runs, unless the program listening there runs as
    // another user (by the kernel's word): that one counts as none, and
    // listening fails with foreignListenerSentence, leaving its socket
    // alone. A listener whose queue stays full counts as none as well
    // (unansweringListenerSentence). The lock is held only while listening.
    ListenResult listen();
    QString errorString() const;
    const QString& serverName() const { return serverName_; }

    // The URL of an accepted message, if the message is one.
    static std::optional<QString> acceptedURL(const QByteArray& message, const std::string& redirectScheme);

Q_SIGNALS:
    void callbackReceived(const QString& url);
    // A second instance started without an address.
    void reopenRequested();

private:
    class Connection;

    void acceptConnections();
    // Answers a complete message (or one past the size limit).
    void answer(Connection& connection);
    // Announces a message its peer confirmed.
    void announce(const InstanceMessage& message);
    // A connection closed: its place goes to the next peer waiting.
    void connectionEnded();
    void close();

    QString serverName_;
    std::function<std::string()> redirectScheme_;
    std::function<bool(const QString&)> callbackAwaited_;
    uid_t user_;
    int listener_ = -1;
    // The instance lock, held while listening.
    int lock_ = -1;
    int peers_ = 0;
    // Accepting was put off for want of a descriptor.
    bool retryScheduled_ = false;
    // The socket file this server made, removed when it stops listening, but
    // only while it is still that file.
    dev_t socketDevice_ = 0;
    ino_t socketInode_ = 0;
    std::unique_ptr<QSocketNotifier> notifier_;
    QString errorString_;
};

// The second instance's end: hands the URL to the running instance. Nothing
// is sent unless the socket's name is absolute (noPrivateFolder) and the
// process listening on it runs as `expectedUser`, by the kernel's word
// (SO_PEERCRED; foreignPeer otherwise). The running instance answers
// "accepted", which this end confirms within the time-out (delivered),
// "refused" (not a sign-in address of this build) or "not-awaited" (no
// sign-in waits for it: notAwaited). It is `unanswered` when no answer came
// within the time-out, or the confirmation could not be given: the running
// instance never acts on that message. It is `noInstance` when nothing
// listens on the socket and no instance holds the lock; while one holds it
// (a Tamrel starting, or one whose queue is full), the socket is asked
// again until the time-out.
enum class CallbackForwarding { delivered, refused, notAwaited, unanswered, noInstance, noPrivateFolder, foreignPeer };
CallbackForwarding forwardToRunningInstance(const QString& url, const QString& serverName = instanceServerName(),
                                            std::chrono::milliseconds timeout = std::chrono::seconds(5),
                                            uid_t expectedUser = ::getuid());

// The second instance's end without an address: asks the running instance to
// bring a window back ("delivered" when it accepted).
CallbackForwarding askRunningInstanceToReopen(const QString& serverName = instanceServerName(),
                                              std::chrono::milliseconds timeout = std::chrono::seconds(5));

}  // namespace tamrel::app
