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

#include "Application/InstanceLock.h"
#include "Application/SingleInstanceMessage.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <sys/socket.h>
#include <sys/types.h>
#include <sys/un.h>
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

// The sentence of a socket name that is no absolute path.
inline constexpr const char* noPrivateRuntimeFolder =
    "No private runtime folder was found ($XDG_RUNTIME_DIR is unset, or not owned by you alone).";
// Why instanceServerName() is empty, from what the environment names and
// Qt's fallback: "Tamrel has no private runtime folder: $XDG_RUNTIME_DIR is
// unset, and Qt's fallback /tmp/runtime-ann belongs to another user."
// noPrivateRuntimeFolder when neither shows a fault.
QString runtimeFolderProblem();

// The sentence of a socket name on which a program of another user listens.
QString foreignListenerSentence(const QString& serverName);
// The sentence of a socket name whose listener's queue stays full, so that
// who runs it cannot be learnt.
QString unansweringListenerSentence(const QString& serverName);

// The lock the running instance holds beside its socket, for as long as it
// listens: "<socket>.lock". While a lock of Tamrel's kind holds it, a Tamrel
// of this user runs (or is starting), whether or not its socket answers now.
QString instanceLockName(const QString& serverName);
// Whether a lock of Tamrel's kind holds the lock of `serverName` (never
// waits). A lock of another kind is some other program's.
bool isInstanceLockHeld(const QString& serverName);
// The lock a running instance holds in its data folder, for as long as it
// runs: "tamrel.lock" in it.
QString dataFolderLockName(const QString& dataFolder);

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

    enum class ListenResult {
        listening,
        // A Tamrel of this user runs: ask it (askRunningInstanceToReopen).
        alreadyRunning,
        // The data folder's lock is held by a lock of Tamrel's kind, and
        // nothing listens where this start can ask (a Tamrel of another
        // login or container, or another program): errorString() says who
        // holds it where the system tells, and how to go on.
        alreadyRunningOutOfReach,
        // This start runs, but nothing can reach it: errorString() says
        // why. Its lock in the data folder stays held.
        failed,
    };
    // How long a start waits for a Tamrel that holds a lock to listen: as
    // long as a later start waits for an answer.
    static constexpr std::chrono::milliseconds listenPatience{5000};

    // `redirectScheme` is asked for each message, as the configuration may
    // change; an empty or invalid scheme refuses everything. `user` is the
    // user whose programs the server talks to.
    SingleInstanceServer(QString serverName, std::function<std::string()> redirectScheme, QObject* parent = nullptr,
                         uid_t user = ::getuid());
    ~SingleInstanceServer() override;

    // Whether a sign-in waits for a callback URL; asked before a callback is
    // answered. Without one, every callback of the scheme is awaited.
    void setCallbackAwaited(std::function<bool(const QString& url)> awaited) { callbackAwaited_ = std::move(awaited); }

    // Where the running instance also holds a lock (dataFolderLockName), so
    // that one Tamrel runs on its data files even where no socket can tell
    // (no private runtime folder). None unless set; the program sets its
    // data folder, created with mode 0700 when missing.
    void setDataFolder(QString folder) { dataFolder_ = std::move(folder); }

    // Starts listening, taking the lock beside the socket, then the one in
    // the data folder, never waiting on either. Where another Tamrel of this
    // user holds the first and listens on the socket, or comes to listen
    // within listenPatience (a Tamrel that has just taken its lock binds its
    // socket at once; a busy or stopped one listens already):
    // alreadyRunning. A lock held while no Tamrel comes to listen is another
    // program's (a lock of a kind Tamrel never takes at once, with no wait):
    // its file is set aside as "<name>.held", the holder keeping its lock on
    // it, and a new lock is taken. A lock file Tamrel cannot use (a link, a
    // named pipe, a folder, another user's file, one it may not open) is set
    // aside as "<name>.unreadable". The data folder's lock held by a lock of
    // Tamrel's kind means a Tamrel runs on these data files: alreadyRunning
    // where it listens on the socket, else alreadyRunningOutOfReach; held by
    // another kind, it is set aside too. notices() say what was set aside or
    // could not be taken.
    //
    // Then a socket left behind by an instance that no longer runs is
    // replaced; one that answers means another instance runs, unless the
    // program listening there runs as another user (by the kernel's word):
    // that one counts as none, and listening fails with
    // foreignListenerSentence, leaving its socket alone. A listener whose
    // queue stays full counts as none as well (unansweringListenerSentence).
    // The lock beside the socket is held only while listening.
    ListenResult listen();
    QString errorString() const;
    const QString& serverName() const { return serverName_; }
    // What taking the locks found and did, a sentence each: a lock file set
    // aside (held by another program, or unusable) and a new one taken, a
    // lock that could not be taken.
    const QStringList& notices() const { return notices_; }

    // The URL of an accepted message, if the message is one.
    static std::optional<QString> acceptedURL(const QByteArray& message, const std::string& redirectScheme);

Q_SIGNALS:
    void callbackReceived(const QString& url);
    // A second instance started without an address.
    void reopenRequested();

private:
    class Connection;

    enum class Taking { taken, running, outOfReach, unavailable };
    enum class Holder { tamrel, tamrelOutOfReach, gone, other };
    // Takes the lock file at `path` (beside the socket, or in the data
    // folder), setting aside what stands in the way.
    Taking takeLock(const QString& path, bool besideSocket, const std::optional<sockaddr_un>& address,
                    int* descriptor, QString* problem);
    // Who holds a lock this start could not take.
    Holder judge(const QString& path, const LockAttempt& found, bool besideSocket,
                 const std::optional<sockaddr_un>& address) const;
    // Stops listening and lets go of the lock beside the socket.
    void closeChannel();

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
    QString dataFolder_;
    // The data folder's lock, held while this instance runs.
    int dataLock_ = -1;
    // The lock found held where no Tamrel could be asked.
    LockAttempt outOfReach_;
    QStringList notices_;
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
