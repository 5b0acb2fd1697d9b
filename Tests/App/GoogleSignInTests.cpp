/*
 * Tests the way a sign-in address takes back into the application, one layer at a time. The
 * coordinator turns competing outcomes into one, the authenticator opens the browser and checks
 * the answer, and the instance server receives addresses over a Unix-domain socket from later
 * starts of the program. The last tests run the real executable. A server living in this process
 * answers only while the main event loop turns, so blocking clients mostly run on threads of their
 * own. Raw sockets play peers that stall, leave early or belong to another user.
 */
#include "GoogleSignInSupport.h"
#include "StoreFixture.h"

#include <QLocalSocket>
#include <QProcess>
#include <QUrlQuery>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <latch>
#include <thread>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace tamrel;
using namespace tamrel::app;
using namespace tamrel::app::testing;

namespace {

using namespace std::chrono_literals;

// The address of a Unix-domain socket at `path`.
sockaddr_un unixAddress(const QByteArray& path) {
    // The structure starts zeroed and at most one byte less than the field is copied, so the path
    // stays terminated; a longer path is cut.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), std::min(std::size_t(path.size()), sizeof address.sun_path - 1));
    return address;
}

// A socket bound to `address` and listening, with room for `backlog`
// connections not yet accepted; -1 when that fails.
int listeningSocket(const sockaddr_un& address, int backlog) {
    // Gives the tests a listener that accepts nothing by itself, unlike SingleInstanceServer. The
    // socket's file stays behind when the descriptor is closed.
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, backlog) != 0) {
        ::close(listener);
        return -1;
    }
    return listener;
}

// A usable configuration by default; a test passes another client ID to get one that is not.
GoogleOAuthConfiguration configuration(std::string clientID = GoogleWorld::clientID) {
    return GoogleOAuthConfiguration{std::move(clientID), GoogleWorld::scheme,
                                    GoogleOAuthConfiguration::defaultScopes()};
}

// Percent-encoding is undone, so a value can be compared with its plain text, such as a redirect
// address with its colon and slash.
std::string queryItem(const std::string& url, const char* name) {
    return QUrlQuery(QUrl(QString::fromStdString(url)))
        .queryItemValue(QString::fromLatin1(name), QUrl::FullyDecoded)
        .toStdString();
}

// One sign-in made by the world's services, reached by the world's second
// instances like the application's own.
struct SignIn {
    // The world is held by reference and has to outlive the sign-in.
    explicit SignIn(GoogleWorld& world) : world(world) {}

    // Makes a new authenticator from the world's services as they are now, so a time-out or
    // browser script has to be set before this call. The returned task has to be awaited for its
    // result or failure.
    QCoro::Task<AuthorizationCodeResult> start(GoogleOAuthConfiguration configuration, std::stop_token stop = {}) {
        // The cast gives access to the concrete class, whose session and time-out the tests look
        // at.
        authenticator = std::dynamic_pointer_cast<GoogleOAuthAuthenticator>(world.services().makeBrowserSignIn());
        // The running instance's signal is passed on to the authenticator. The receiver is the
        // context object, so the connection ends with this sign-in.
        QObject::connect(&world.instanceServer, &SingleInstanceServer::callbackReceived, &receiver,
                         [signIn = authenticator](const QString& url) { signIn->handleCallback(url.toStdString()); });
        return authenticator->authorizationCode(std::move(configuration), std::move(stop));
    }

    GoogleWorld& world;
    std::shared_ptr<GoogleOAuthAuthenticator> authenticator;
    // Declared last and so destroyed first: the connection is cut before the other members go.
    QObject receiver;
};

// The sentence of what the task failed with; empty when it did not fail.
template <typename T>
std::string failureOf(QCoro::Task<T>&& task) {
    // Runs the task to its end and turns an exception into its text, so that table rows can
    // compare sentences.
    try {
        app::testing::await(std::move(task));
    } catch (const std::exception& error) {
        return error.what();
    }
    return {};
}

// Sends raw bytes as a second instance would and returns the answer; an
// "accepted" answer is confirmed, as a second instance that still waits does.
QByteArray sendRaw(const QString& serverName, const QByteArray& message) {
    // Speaks the protocol without the client function, so malformed and oversized messages can be
    // sent. The result is everything the server wrote before it closed the connection.
    QByteArray answer;
    // The socket calls below block. On the main thread they would stop the event loop that the
    // server needs to answer.
    std::unique_ptr<QThread> thread(QThread::create([&] {
        QLocalSocket socket;
        socket.connectToServer(serverName);
        if (!socket.waitForConnected(5000)) return;
        socket.write(message);
        // Writing may take several rounds; an oversized message does not have to fit the socket's
        // buffer at once.
        while (socket.bytesToWrite() > 0 && socket.waitForBytesWritten(5000)) {
        }
        bool confirmed = false;
        // Ends when the server closes the connection, or after five seconds without data.
        while (socket.waitForReadyRead(5000)) {
            answer += socket.readAll();
            // The whole answer is compared, so the confirmation goes out once the line is
            // complete. The flag keeps it from being sent twice.
            if (answer == "accepted\n" && !confirmed) {
                confirmed = true;
                socket.write("confirmed\n");
                socket.waitForBytesWritten(5000);
            }
        }
    }));
    thread->start();
    while (!thread->wait(5)) QCoreApplication::processEvents();
    // Read after the thread has ended, so no lock is needed for the answer.
    return answer;
}

// Runs `work` on a thread of its own while the event loop turns, as a second
// instance runs beside the running one; returns its result.
template <typename Work>
auto besideTheEventLoop(Work work) {
    // The result starts as a default value, so the type that work returns has to have one. It is
    // written on the thread and read after the wait has seen the thread end.
    decltype(work()) result{};
    std::unique_ptr<QThread> thread(QThread::create([&] { result = work(); }));
    thread->start();
    while (!thread->wait(5)) QCoreApplication::processEvents();
    return result;
}

// Holds the instance lock of `serverName` as a starting Tamrel does before
// it listens; -1 when it could not be taken.
int holdInstanceLock(const QString& serverName) {
    // Opened for writing because a write lock needs a descriptor with write access.
    const int descriptor =
        ::open(QFile::encodeName(instanceLockName(serverName)).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    // Start and length stay zero, which locks the whole file.
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    // The lock belongs to this open file and not to the process, so a server in the same process
    // that opens the file again finds it taken. An ordinary process-wide lock would not conflict
    // here.
    if (descriptor < 0 || ::fcntl(descriptor, F_OFD_SETLK, &lock) != 0) {
        if (descriptor >= 0) ::close(descriptor);
        return -1;
    }
    // The caller holds the lock for as long as this descriptor is open; closing it releases the
    // lock.
    return descriptor;
}

}  // namespace

// The slots go from the inside out: coordinator, authenticator, socket server and finally the
// built program. Each makes its own server name in a temporary folder or takes the world's, so no
// listener of a real session is touched.
class GoogleSignInTests : public QObject {
    Q_OBJECT

private slots:
    // Done before the first test, since the sign-ins below run on the shared worker pool.
    void initTestCase() { WorkerPool::shared().attachToMainThread(); }

    // --- The coordinator -------------------------------------------------------------

    void theCoordinatorResumesOnceWithTheFirstOutcome() {
        using Coordinator = OAuthCallbackCoordinator;
        // One error object serves several rows; a coordinator may receive it more than once
        // without changing it.
        const auto providerError = std::make_exception_ptr(std::runtime_error("browser error"));
        // The operations run in order on a new coordinator. Only the first one that ends the wait
        // may show in the expected text.
        struct Row {
            const char* label;
            std::function<void(Coordinator&)> operations;
            std::string expected;  // the address, or the error's sentence
        };
        // In the fourth row the time-out comes first, so the later "scheme:/late" is dropped. In
        // the last row "scheme:/first" has already won when the error and the time-out follow.
        const std::vector<Row> rows = {
            {"an address beats an error given beside it",
             [&](Coordinator& c) { c.resolve("scheme:/oauth2redirect?code=1", providerError); },
             "scheme:/oauth2redirect?code=1"},
            {"an error alone", [&](Coordinator& c) { c.resolve(std::nullopt, providerError); }, "browser error"},
            {"neither", [](Coordinator& c) { c.resolve(std::nullopt, nullptr); },
             "Google returned an invalid sign-in response."},
            {"the time-out, then a late callback",
             [](Coordinator& c) {
                 c.markTimedOut();
                 c.resolve("scheme:/late", nullptr);
             },
             "Google sign-in timed out. Try again when the browser is ready."},
            {"a start failure, then the time-out",
             [](Coordinator& c) {
                 c.fail(std::make_exception_ptr(AuthenticationError::invalidAuthorizationURL()));
                 c.markTimedOut();
             },
             "The Google authorization address is invalid."},
            {"a callback, then a cancel and the time-out",
             [&](Coordinator& c) {
                 c.resolve("scheme:/first", nullptr);
                 c.resolve(std::nullopt, providerError);
                 c.markTimedOut();
             },
             "scheme:/first"},
        };
        for (const auto& row : rows) {
            std::vector<std::string> outcomes;
            // An outcome is either an address or an exception. Both are turned into text, so that
            // one vector records what arrived and how often.
            Coordinator coordinator([&](Coordinator::Outcome outcome) {
                if (auto* url = std::get_if<std::string>(&outcome)) {
                    outcomes.push_back(*url);
                    return;
                }
                try {
                    // Rethrowing is the way to read the sentence of an exception that is held by
                    // pointer.
                    std::rethrow_exception(std::get<std::exception_ptr>(outcome));
                } catch (const std::exception& error) {
                    outcomes.push_back(error.what());
                }
            });
            row.operations(coordinator);
            // Equality with a one-element list checks the count together with the content: a
            // second resumption would add an entry.
            QVERIFY2(outcomes == std::vector<std::string>{row.expected}, row.label);
            QVERIFY2(!coordinator.isWaiting(), row.label);
        }

        // The time-out without anyone waiting only marks the coordinator.
        Coordinator finished([](Coordinator::Outcome) {});
        // The failure ends the wait without marking a time-out, which the next line checks. The
        // mark made afterwards is remembered but resumes nobody.
        finished.fail(providerError);
        QVERIFY(!finished.timedOut());
        finished.markTimedOut();
        QVERIFY(finished.timedOut());
    }

    // Repeats the race many times, since a single round could happen to run in the same order each
    // time.
    void theCallbackAndTheTimeOutRacingFromTwoThreadsResumeOnce() {
        for (int round = 0; round < 300; ++round) {
            std::atomic<int> resumptions = 0;
            // The counter is atomic because either thread may be the one that resumes.
            OAuthCallbackCoordinator coordinator([&](OAuthCallbackCoordinator::Outcome) { ++resumptions; });
            // Both threads wait here for each other, which brings their two calls as close
            // together as possible.
            std::latch start(2);
            std::thread callback([&] {
                start.arrive_and_wait();
                coordinator.resolve("scheme:/oauth2redirect?code=c", nullptr);
            });
            std::thread timeout([&] {
                start.arrive_and_wait();
                coordinator.markTimedOut();
            });
            // Both threads refer to the coordinator and the latch on this stack frame, so they
            // have to end before the round does.
            callback.join();
            timeout.join();
            // Which of the two wins is left open; that exactly one did is what counts.
            QCOMPARE(resumptions.load(), 1);
            // The mark is set even when the callback came first.
            QVERIFY(coordinator.timedOut());
            QVERIFY(!coordinator.isWaiting());
        }
    }

    // --- The authenticator -----------------------------------------------------------------

    void aCallbackThroughASecondInstanceYieldsTheCode() {
        // The whole way of a successful sign-in: the browser is given an address, a second
        // instance brings the answer back, and the code comes out with the verifier needed for the
        // exchange.
        GoogleWorld world;
        SignIn signIn(world);

        const auto result = app::testing::await(signIn.start(configuration()));
        const auto opened = world.fixture.browserOpener()->openedURLs();
        QCOMPARE(opened.size(), std::size_t(1));
        QVERIFY(opened.front().starts_with("https://accounts.google.com/o/oauth2/v2/auth?"));
        // The redirect address sent to the browser has to be the one returned with the code, since
        // the token request repeats it.
        QCOMPARE(queryItem(opened.front(), "redirect_uri"), std::string("com.example.tamrel-test:/oauth2redirect"));
        QCOMPARE(result.code, std::string("4/code-1"));
        QCOMPARE(result.redirectURI, std::string("com.example.tamrel-test:/oauth2redirect"));
        // The verifier is the one whose challenge the browser was given.
        QVERIFY(GoogleOAuthAuthorizationRequest::isValidCodeVerifier(result.verifier));
        // This is the PKCE pairing: the challenge computed from the returned verifier equals the
        // one in the opened address. A verifier made anew for the result would pass the format
        // check above but fail here.
        QCOMPARE(GoogleOAuthAuthorizationRequest::challenge(result.verifier),
                 queryItem(opened.front(), "code_challenge"));
        // A finished sign-in leaves neither a session nor a running timer, so nothing can end it a
        // second time.
        QVERIFY(!signIn.authenticator->hasSession());
        QVERIFY(!signIn.authenticator->hasPendingTimeout());
        // The second instance still waits for its answer after the sign-in has its code, so its
        // result is read once it has ended.
        world.secondInstances.waitForAll();
        QCOMPARE(world.secondInstances.results(), std::vector<CallbackForwarding>{CallbackForwarding::delivered});

        // A later address reaches nobody.
        signIn.authenticator->handleCallback(world.google.authorize(opened.front()));
        // The same callback once more, given directly to the authenticator: it is dropped and
        // starts no new session.
        QVERIFY(!signIn.authenticator->hasSession());
    }

    void aSignInEndsWithEachFailure() {
        // The last field tells whether the browser was asked for; a sign-in that fails its
        // configuration check must not get that far.
        struct Row {
            const char* label;
            std::function<void(GoogleWorld&, SignIn&)> arrange;
            GoogleOAuthConfiguration configuration;
            std::string expected;
            bool opensBrowser;
        };
        const std::vector<Row> rows = {
            {"not configured", [](GoogleWorld&, SignIn&) {}, configuration("REPLACE_WITH_CLIENT_ID"),
             "Google sign-in is not configured in this build.", false},
            {"no browser starts",
             [](GoogleWorld& world, SignIn&) {
                 // The opener reports failure but still notes the address, which is why this row
                 // counts one opened address.
                 world.fixture.browserOpener()->setScript([](const std::string&) { return false; });
             },
             configuration(), "The Google authorization address is invalid.", true},
            {"the user declines",
             [](GoogleWorld& world, SignIn&) { *world.browser = GoogleWorld::Browser::returnsError; }, configuration(),
             "Google rejected the sign-in request: access_denied", true},
            {"an address of another request",
             [](GoogleWorld& world, SignIn&) {
                 // Plays a browser that returns the answer to some other request.
                 world.fixture.browserOpener()->setScript([&world](const std::string& url) {
                     auto callback = world.google.authorize(url);
                     // The offset 6 is the length of "state=", so this is where the value begins.
                     // Everything up to the next "&" is replaced; with no further parameter the
                     // search finds nothing and the replacement reaches the end of the text.
                     const auto state = callback.find("state=") + 6;
                     callback.replace(state, callback.find('&', state) - state, "another-request");
                     world.secondInstances.handOver(callback);
                     return true;
                 });
             },
             configuration(), "The sign-in response did not match this request. Please try again.", true},
            {"the account sheet cancels",
             [](GoogleWorld& world, SignIn& signIn) {
                 *world.browser = GoogleWorld::Browser::neverReturns;
                 // Delayed so that the sign-in is already waiting when the cancel comes. The timer
                 // hangs on the receiver and so does not fire after the sign-in is gone.
                 QTimer::singleShot(20, &signIn.receiver, [&signIn] { signIn.authenticator->cancel(); });
             },
             configuration(), "Google sign-in was cancelled.", true},
            {"the browser never returns",
             [](GoogleWorld& world, SignIn&) {
                 *world.browser = GoogleWorld::Browser::neverReturns;
                 world.fixture.setSignInTimeout(40ms);
             },
             configuration(), "Google sign-in timed out. Try again when the browser is ready.", true},
        };
        for (const auto& row : rows) {
            GoogleWorld world;
            SignIn signIn(world);
            row.arrange(world, signIn);

            // The exception's text is what the user would be shown, so it is compared in full.
            const std::string failure = failureOf(signIn.start(row.configuration));
            QVERIFY2(failure == row.expected, (std::string(row.label) + ": " + failure).c_str());
            QVERIFY2(world.fixture.browserOpener()->openedURLs().size() == (row.opensBrowser ? 1u : 0u), row.label);
            // None of these failures may reach the token endpoint, the mismatched state included.
            QVERIFY2(world.google.exchanges().empty(), row.label);
            // The label selects extra checks for this row, so it has to match the table's text
            // exactly.
            if (std::string(row.label) == "no browser starts") {
                // Nothing is left scheduled.
                QVERIFY(!signIn.authenticator->hasPendingTimeout() && !signIn.authenticator->hasSession());
            }
            // This label is matched with the table in the same way.
            if (std::string(row.label) == "the browser never returns") {
                // The session was ended; a late callback changes nothing.
                QVERIFY(!signIn.authenticator->hasSession());
                world.secondInstances.handOver(world.google.authorize(world.fixture.browserOpener()->openedURLs()[0]));
                world.secondInstances.waitForAll();
                // "Delivered" describes the hand-over between the two instances; the sign-in that
                // had ended ignores the address.
                QCOMPARE(world.secondInstances.results(),
                         std::vector<CallbackForwarding>{CallbackForwarding::delivered});
            }
        }
    }

    void aCallerThatStopsWaitingEndsTheSignIn() {
        GoogleWorld world;
        *world.browser = GoogleWorld::Browser::neverReturns;
        SignIn signIn(world);
        // Stands for a caller that loses interest while the browser is open.
        std::stop_source stop;
        auto running = signIn.start(configuration(), stop.get_token());
        // Stopping before the session exists would test another path, so the event loop turns
        // until the sign-in is under way.
        QTRY_VERIFY(signIn.authenticator->hasSession());
        stop.request_stop();
        // The caller gets a cancellation and not the sentence shown when the account sheet
        // cancels.
        QCOMPARE(failureOf(std::move(running)), std::string(CancellationError().what()));
        // Checked with retries, because the clean-up may follow the task's failure by a turn of
        // the event loop.
        QTRY_VERIFY(!signIn.authenticator->hasSession() && !signIn.authenticator->hasPendingTimeout());
    }

    // --- The second instance ---------------------------------------------------------------

    void theInstanceServerAcceptsOneAddressOfItsScheme() {
        const std::string scheme = GoogleWorld::scheme;
        struct Row {
            const char* label;
            QByteArray message;
            std::string scheme;
            bool accepted;
        };
        // Schemes are compared without regard to letter case but as a whole, so "tamrel-test2" is
        // not taken for "tamrel-test". The last row is the size limit plus the 25 characters of
        // the prefix. With no scheme configured, even the usual redirect is refused.
        const std::vector<Row> rows = {
            {"the redirect", "com.example.tamrel-test:/oauth2redirect?state=S&code=4%2Fc", scheme, true},
            {"the scheme in other letter case", "COM.Example.Tamrel-Test:/oauth2redirect?code=c", scheme, true},
            {"another scheme", "https://example.com/oauth2redirect?code=c", scheme, false},
            {"a scheme that only starts alike", "com.example.tamrel-test2:/oauth2redirect", scheme, false},
            {"two addresses", "com.example.tamrel-test:/a com.example.tamrel-test:/b", scheme, false},
            {"a line break inside", "com.example.tamrel-test:/a\rx", scheme, false},
            {"not ASCII", "com.example.tamrel-test:/\xc3\xa9", scheme, false},
            {"empty", "", scheme, false},
            {"an unconfigured build", "com.example.tamrel-test:/oauth2redirect", "", false},
            {"just too long", "com.example.tamrel-test:/" + QByteArray(SingleInstanceServer::maximumMessageSize, 'a'),
             scheme, false},
        };
        for (const auto& row : rows) {
            QVERIFY2(SingleInstanceServer::acceptedURL(row.message, row.scheme).has_value() == row.accepted, row.label);
        }

        // Over the socket: one line, answered, announced once.
        GoogleWorld world;
        std::vector<QString> received;
        QObject::connect(&world.instanceServer, &SingleInstanceServer::callbackReceived,
                         [&](const QString& url) { received.push_back(url); });
        const QString name = world.instanceServer.serverName();
        // A message ends with a line feed and so does the answer; sendRaw then confirms it.
        QCOMPARE(sendRaw(name, "com.example.tamrel-test:/oauth2redirect?code=c\n"), QByteArray("accepted\n"));
        // The signal follows the confirmation and not the answer, so it may come a moment after
        // sendRaw has returned.
        QTRY_COMPARE(received.size(), std::size_t(1));
        // Two lines in one connection are refused together: the first is not acted on although it
        // would be acceptable alone.
        QCOMPARE(sendRaw(name, "com.example.tamrel-test:/a\ncom.example.tamrel-test:/b\n"), QByteArray("refused\n"));
        // This message has no line feed. The refusal shows that the server stops at the size limit
        // and does not wait for the line to end.
        QCOMPARE(sendRaw(name, QByteArray(SingleInstanceServer::maximumMessageSize + 10, 'a')),
                 QByteArray("refused\n"));
        // After both refusals the list still holds the first address alone.
        QCOMPARE(received, std::vector<QString>{"com.example.tamrel-test:/oauth2redirect?code=c"});

        // A second server on the same name finds this one running; a socket
        // left behind by an instance that ended is taken over.
        SingleInstanceServer second(name, [] { return std::string(GoogleWorld::scheme); });
        // The first server is in use on that name, so the second steps back and leaves its socket
        // alone.
        QCOMPARE(second.listen(), SingleInstanceServer::ListenResult::alreadyRunning);
        QTemporaryDir runtime;
        const QString stale = instanceServerName(runtime.path());
        // Leaves a plain file at the socket's place; nobody can be listening behind it.
        QVERIFY(QFile(stale).open(QIODevice::WriteOnly));
        SingleInstanceServer fresh(stale, [] { return std::string(GoogleWorld::scheme); });
        QCOMPARE(fresh.listen(), SingleInstanceServer::ListenResult::listening);
    }

    void theSocketIsTheUsersAloneAndGoesWithItsServer() {
        const auto scheme = [] { return std::string(GoogleWorld::scheme); };
        QTemporaryDir runtime;
        const QString name = instanceServerName(runtime.path());
        const QByteArray path = QFile::encodeName(name);
        // Returns the file's type and permission bits, or -1 when nothing is there. A link would
        // be described itself and not followed.
        auto modeOf = [&] {
            struct stat status {};
            return ::lstat(path.constData(), &status) == 0 ? int(status.st_mode) : -1;
        };
        const sockaddr_un address = unixAddress(path);
        // A socket of an instance that ended without removing it: nobody
        // listens there any more.
        const int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
        // Binding creates the socket's file, and closing the descriptor does not remove it. That
        // leaves what a crashed instance leaves.
        QCOMPARE(::bind(stale, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        ::close(stale);
        QVERIFY(S_ISSOCK(modeOf()));
        {
            // With no mask at all, a socket created without further care would be open to
            // everyone. The mask counts for the whole process.
            const mode_t previous = ::umask(0);  // the socket's mode must not depend on it
            SingleInstanceServer server(name, scheme);
            // The result is kept and compared after the mask is restored, because a failed
            // comparison leaves the function at once.
            const auto result = server.listen();
            ::umask(previous);
            QCOMPARE(result, SingleInstanceServer::ListenResult::listening);
            QVERIFY(S_ISSOCK(modeOf()));
            // Reading and writing for the owner and nothing for anyone else, despite the empty
            // mask.
            QCOMPARE(modeOf() & 0777, 0600);

            // A peer that leaves halfway through its message costs nothing;
            // the next one is answered.
            const int peer = ::socket(AF_UNIX, SOCK_STREAM, 0);
            QCOMPARE(::connect(peer, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
            // Four bytes of "reopen" without its line feed. The flag turns a broken connection
            // into an error return instead of a signal that ends the process.
            QCOMPARE(::send(peer, "reop", 4, MSG_NOSIGNAL), ssize_t(4));
            ::close(peer);
            // The server has not turned its event loop since the broken peer came, so the spy
            // would also see a signal wrongly sent for it.
            QSignalSpy reopened(&server, &SingleInstanceServer::reopenRequested);
            QCOMPARE(sendRaw(name, "reopen\n"), QByteArray("accepted\n"));
            QTRY_COMPARE(reopened.count(), 1);
        }
        // The socket goes with its server; nobody answers on the name.
        QCOMPARE(modeOf(), -1);
        // The name lies in a private folder, so the answer is that nobody listens there, not that
        // the folder is unusable.
        QCOMPARE(forwardToRunningInstance("reopen", name, 500ms), CallbackForwarding::noInstance);

        // A file that took the socket's place meanwhile is not the server's to remove.
        {
            SingleInstanceServer server(name, scheme);
            QCOMPARE(server.listen(), SingleInstanceServer::ListenResult::listening);
            // Takes the server's socket file away while it listens and puts an ordinary file at
            // the same path.
            QVERIFY(QFile::remove(name));
            QFile replacement(name);
            QVERIFY(replacement.open(QIODevice::WriteOnly));
        }
        // Still a regular file after the server has gone: its destructor compared before removing,
        // and did not go by the name alone.
        QVERIFY(S_ISREG(modeOf()));

        // A name the system cannot hold is a failure with a reason.
        SingleInstanceServer tooLong(runtime.filePath(QString(200, 'x')), scheme);
        // A socket address on Linux has room for about a hundred bytes, so 200 characters in the
        // file name alone exceed it.
        QCOMPARE(tooLong.listen(), SingleInstanceServer::ListenResult::failed);
        QVERIFY(!tooLong.errorString().isEmpty());
        // The sending side meets the same name and reports that nobody listens.
        QCOMPARE(forwardToRunningInstance("reopen", tooLong.serverName(), 500ms), CallbackForwarding::noInstance);
    }

    // The folder's rights decide whether there is a server name at all. An empty name tells the
    // callers that sign-in has no private way back.
    void theServerIsNamedAfterTheUserInAPrivateRuntimeDirectoryOnly() {
        QTemporaryDir runtime;
        const QString folder = runtime.filePath("runtime");
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(QDir().mkpath(runtime.filePath("open")));
        // The link leads to the very folder that is accepted below, so its refusal is about being
        // a link and not about the target.
        QVERIFY(QFile::link(folder, runtime.filePath("link")));
        ::chmod(QFile::encodeName(folder).constData(), 0700);
        ::chmod(QFile::encodeName(runtime.filePath("open")).constData(), 0777);
        // The user's number is part of the name, so two users could not meet on one name even in a
        // shared folder.
        QCOMPARE(instanceServerName(folder), folder + QStringLiteral("/tamrel-%1.socket").arg(::getuid()));
        // Anywhere a name could reach another user's listener, there is none:
        // relative to the current directory, open to others, a link, missing.
        for (const QString& unusable :
             {QString(), QStringLiteral("runtime"), QStringLiteral("."), runtime.filePath("open"),
              runtime.filePath("link"), runtime.filePath("missing")}) {
            // An empty name is the refusal; the row's folder is printed when one is accepted.
            QVERIFY2(instanceServerName(unusable).isEmpty(), qPrintable(unusable));
        }
        // Without an argument the folder comes from the environment of the test run, which
        // therefore needs a usable runtime folder.
        QVERIFY(instanceServerName().endsWith(QStringLiteral("/tamrel-%1.socket").arg(::getuid())));
    }

    void noAddressLeavesForANameOutsideAPrivateFolderOrAForeignListener() {
        // A listener bound by a relative name in the current directory: the
        // old fallback when no runtime directory was usable.
        QTemporaryDir current;
        // The working directory belongs to the whole process, so it is noted here and restored
        // further down.
        const QString previous = QDir::currentPath();
        QVERIFY(QDir::setCurrent(current.path()));
        const QString relative = QStringLiteral("tamrel-%1.socket").arg(::getuid());
        const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
        // A relative path is resolved against the current directory when the socket is bound.
        const sockaddr_un address = unixAddress(relative.toLatin1());
        QCOMPARE(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        QCOMPARE(::listen(listener, 4), 0);
        // Carries a recognisable code. None of it may reach the listener in any of the attempts
        // below.
        const QString secret = QStringLiteral("com.example.tamrel-test:/oauth2redirect?state=S&code=secret");
        // A listener does exist under this name, but the name is refused before anyone looks for
        // it.
        QCOMPARE(forwardToRunningInstance(secret, relative, 500ms), CallbackForwarding::noPrivateFolder);
        SingleInstanceServer server(relative, [] { return std::string(GoogleWorld::scheme); });
        // The server refuses the same name, so both ends follow one rule.
        QCOMPARE(server.listen(), SingleInstanceServer::ListenResult::failed);
        QCOMPARE(server.errorString(), QString::fromUtf8(noPrivateRuntimeFolder));
        QDir::setCurrent(previous);
        // An empty name, as instanceServerName returns it for an unusable folder, is answered in
        // the same way.
        QCOMPARE(forwardToRunningInstance(secret, QString(), 500ms), CallbackForwarding::noPrivateFolder);

        // A listener of another user (as the kernel reports it) hears nothing:
        // the connection closes before a byte is sent.
        const QString absolute = current.filePath(relative);
        // -2 means that the thread has not got that far, -1 that accepting failed, and 0 that the
        // peer closed without sending a byte.
        std::atomic<ssize_t> heard = -2;
        // Accepting blocks, so it runs beside the hand-over below.
        std::thread accepting([&] {
            const int peer = ::accept(listener, nullptr, nullptr);
            char buffer[256];
            heard = peer >= 0 ? ::recv(peer, buffer, sizeof buffer, 0) : -1;
            if (peer >= 0) ::close(peer);
        });
        // The last argument is the user the listener is expected to belong to. With the next user
        // number, this process's own listener counts as foreign, so no second user is needed.
        QCOMPARE(forwardToRunningInstance(secret, absolute, 500ms, ::getuid() + 1), CallbackForwarding::foreignPeer);
        // The value is read after the thread has written it.
        accepting.join();
        QCOMPARE(heard.load(), ssize_t(0));
        ::close(listener);
    }

    // The server's counterpart to the hand-over above: a start that finds another user's listener
    // fails with a reason. It does not take that listener for a running Tamrel.
    void aListenerOfAnotherUserCountsAsNone() {
        // The kernel's word on the listener's user decides; a server told to
        // serve another user finds this process's listener foreign.
        QTemporaryDir runtime;
        const QString name = instanceServerName(runtime.path());
        const QByteArray path = QFile::encodeName(name);
        const sockaddr_un address = unixAddress(path);
        const int listener = listeningSocket(address, 4);
        QVERIFY(listener >= 0);

        // The last argument makes the server expect another user, so the listener above is foreign
        // to it.
        SingleInstanceServer server(
            name, [] { return std::string(GoogleWorld::scheme); }, nullptr, ::getuid() + 1);
        QCOMPARE(server.listen(), SingleInstanceServer::ListenResult::failed);
        // Checked against the shared function and against the literal sentence, so neither can
        // change unnoticed.
        QCOMPARE(server.errorString(), foreignListenerSentence(name));
        QCOMPARE(server.errorString(), QStringLiteral("A program of another user listens on %1.").arg(name));
        // Its socket is left to it, and nothing was sent to it.
        struct stat status {};
        // The socket's file is still there: a start may replace a leftover socket but not one that
        // somebody listens on.
        QCOMPARE(::lstat(path.constData(), &status), 0);
        QVERIFY(S_ISSOCK(status.st_mode));
        // The server's own connection still stands in the listener's queue even though the server
        // has closed it, so it can be accepted and examined now.
        const int probe = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK);
        QVERIFY(probe >= 0);
        char byte = 0;
        // Zero bytes means an orderly close with nothing sent; a sent byte would give 1.
        QCOMPARE(::recv(probe, &byte, 1, 0), ssize_t(0));
        ::close(probe);
        ::close(listener);

        // The same listener of this user is a running instance.
        SingleInstanceServer own(name, [] { return std::string(GoogleWorld::scheme); });
        // The listener is closed and its file left over, so this user's server takes the place.
        QCOMPARE(own.listen(), SingleInstanceServer::ListenResult::listening);
        SingleInstanceServer second(name, [] { return std::string(GoogleWorld::scheme); });
        QCOMPARE(second.listen(), SingleInstanceServer::ListenResult::alreadyRunning);
    }

    // A listener whose queue is full cannot be asked who runs it: it is
    // taken neither for a running instance (which would end the start with
    // no window) nor for a leftover socket to replace.
    void aListenerWhoseQueueStaysFullCountsAsNone() {
        QTemporaryDir runtime;
        const QString name = instanceServerName(runtime.path());
        const QByteArray path = QFile::encodeName(name);
        const sockaddr_un address = unixAddress(path);
        // A queue of the smallest size, never emptied because nothing here accepts.
        const int listener = listeningSocket(address, 0);
        QVERIFY(listener >= 0);
        std::vector<int> queued;
        // Connects until the kernel refuses. The limit of 64 only keeps the loop finite; the real
        // depth is the system's choice.
        for (int attempt = 0; attempt < 64; ++attempt) {
            const int peer = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
            if (::connect(peer, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
                // A full queue reports EAGAIN to a non-blocking socket. It is checked before the
                // descriptor is closed, since closing may change errno.
                QCOMPARE(errno, EAGAIN);
                ::close(peer);
                break;
            }
            queued.push_back(peer);
        }
        // At least one peer got in, so the listener was really listening and the refusal came from
        // a full queue.
        QVERIFY(!queued.empty());

        SingleInstanceServer server(name, [] { return std::string(GoogleWorld::scheme); });
        // Neither "already running" nor "listening": the start learns that it cannot tell, and the
        // message names the socket.
        QCOMPARE(server.listen(), SingleInstanceServer::ListenResult::failed);
        QCOMPARE(server.errorString(), QStringLiteral("A program listens on %1 and does not answer.").arg(name));
        struct stat status {};
        // The file was not moved or replaced, so the program behind it can still be reached.
        QCOMPARE(::lstat(path.constData(), &status), 0);
        QVERIFY(S_ISSOCK(status.st_mode));
        for (const int peer : queued) ::close(peer);
        ::close(listener);
    }

    // Limits how much silent peers can cost: a bounded number of descriptors, and a bounded wait
    // for those behind them.
    void theServerServesAFewPeersAtOnceAndDropsStalledOnes() {
        QTemporaryDir runtime;
        const QString name = instanceServerName(runtime.path());
        SingleInstanceServer server(name, [] { return std::string(GoogleWorld::scheme); });
        QCOMPARE(server.listen(), SingleInstanceServer::ListenResult::listening);
        const QByteArray path = QFile::encodeName(name);
        const sockaddr_un address = unixAddress(path);
        // Counts this process's open descriptors. The listing's own entries are in each count
        // alike and cancel out in the difference.
        auto openDescriptors = [] { return QDir(QStringLiteral("/proc/self/fd")).count(); };

        // Peers that connect and say nothing, more than the server serves
        // at once.
        const auto before = openDescriptors();
        std::vector<int> stalled;
        // More connections than the server has places. The event loop turns after each, so the
        // server can accept while they come.
        for (int i = 0; i < 20; ++i) {
            const int peer = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
            if (::connect(peer, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
                stalled.push_back(peer);
            } else {
                ::close(peer);
            }
            QCoreApplication::processEvents();
        }
        // All of them connect, because those beyond the server's places wait in the listener's
        // queue.
        QCOMPARE(stalled.size(), std::size_t(20));
        QTest::qWait(100);
        // The server holds a descriptor for each peer it serves, no more.
        const auto held = openDescriptors() - before - qsizetype(stalled.size());
        QVERIFY2(held <= SingleInstanceServer::maximumPeers, qPrintable(QString::number(held)));
        // Without this the upper limit would also hold for a server that accepted nobody.
        QVERIFY(held > 0);

        // A second instance behind them is answered once the stalled ones
        // are dropped, one deadline after another.
        CallbackForwarding result = CallbackForwarding::noInstance;
        // Waits up to ten seconds, as the message has to outlast the deadlines of the silent peers
        // ahead of it.
        std::unique_ptr<QThread> thread(
            QThread::create([&] { result = forwardToRunningInstance("reopen", name, 10s); }));
        // Created before the thread starts, so the signal cannot be missed.
        QSignalSpy reopened(&server, &SingleInstanceServer::reopenRequested);
        thread->start();
        while (!thread->wait(5)) QCoreApplication::processEvents();
        QCOMPARE(result, CallbackForwarding::delivered);
        // Acted on once the confirmation is read.
        QTRY_COMPARE(reopened.count(), 1);

        // Every stalled peer has seen its connection closed.
        QTRY_VERIFY_WITH_TIMEOUT(std::all_of(stalled.begin(), stalled.end(),
                                             [](int peer) {
                                                 char byte = 0;
                                                 return ::recv(peer, &byte, 1, MSG_DONTWAIT) == 0;
                                             }),
                                 5000);
        for (int peer : stalled) ::close(peer);
    }

    // More peers at once than the server has places: the first ones are
    // served, the rest wait in the listener's queue and are served as places
    // free. Once every one of them has gone the channel still answers: the
    // listener is watched again even when a freed place finds the queue
    // empty.
    void theChannelAnswersAgainAfterMorePeersThanPlacesCameAtOnce() {
        QTemporaryDir runtime;
        const QString name = instanceServerName(runtime.path());
        SingleInstanceServer server(name, [] { return std::string(GoogleWorld::scheme); });
        QCOMPARE(server.listen(), SingleInstanceServer::ListenResult::listening);
        QSignalSpy reopened(&server, &SingleInstanceServer::reopenRequested);
        const sockaddr_un address = unixAddress(QFile::encodeName(name));

        // The number of peers beyond the server's places.
        constexpr int waiting = 4;
        std::vector<int> peers;
        // The event loop does not turn inside this loop, so the server first sees these peers when
        // all have connected and sent their message.
        for (int i = 0; i < SingleInstanceServer::maximumPeers + waiting; ++i) {
            const int peer = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            // On a Unix-domain socket a connection is complete once it is queued, so a
            // non-blocking connect returns 0 without the server's help.
            QCOMPARE(::connect(peer, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
            QCOMPARE(::send(peer, "reopen\n", 7, MSG_NOSIGNAL), ssize_t(7));
            peers.push_back(peer);
        }
        // One answer per peer at the same index, kept across the repeated calls of the lambda
        // below.
        std::vector<QByteArray> answers(peers.size());
        // Each peer confirms its answer, as a second instance does.
        const auto allAnswered = [&] {
            // Each call collects what has arrived so far. The check is run again and again while
            // the event loop turns, so it must not wait for any single peer.
            for (std::size_t i = 0; i < peers.size(); ++i) {
                char buffer[64];
                const ssize_t count = ::recv(peers[i], buffer, sizeof buffer, MSG_DONTWAIT);
                if (count <= 0) continue;
                answers[i].append(buffer, count);
                // Reached only right after new bytes came in, so a peer whose answer is complete
                // does not confirm it again on later calls.
                if (answers[i] == "accepted\n") {
                    (void)::send(peers[i], "confirmed\n", 10, MSG_NOSIGNAL);
                }
            }
            return std::all_of(answers.begin(), answers.end(),
                               [](const QByteArray& answer) { return answer == "accepted\n"; });
        };
        QTRY_VERIFY_WITH_TIMEOUT(allAnswered(), 5000);
        // Every message is acted on, those that had to wait for a place included.
        QTRY_COMPARE_WITH_TIMEOUT(reopened.count(), SingleInstanceServer::maximumPeers + waiting, 5000);
        for (const int peer : peers) ::close(peer);

        // An address and a reopen, each over a new connection, now that the queue has run empty. A
        // listener no longer watched would leave them unanswered.
        for (const char* address : {"com.example.tamrel-test:/oauth2redirect?code=c", "reopen"}) {
            CallbackForwarding result = CallbackForwarding::noInstance;
            std::unique_ptr<QThread> thread(
                QThread::create([&] { result = forwardToRunningInstance(address, name, 2s); }));
            thread->start();
            while (!thread->wait(5)) QCoreApplication::processEvents();
            QVERIFY2(result == CallbackForwarding::delivered, address);
        }
        // One more than before: of the two messages just sent, only the reopen raises this signal.
        QTRY_COMPARE(reopened.count(), SingleInstanceServer::maximumPeers + waiting + 1);
    }

    // What a hand-over learns is what happened: the running instance
    // accepted or refused the address, did not read it in time (a queue
    // that stays full, or a listener that never reads), or nothing listens.
    void eachHandOverLearnsWhatHappened() {
        // A case brings its own way to set up the listening side and returns the name to send to.
        struct Case {
            const char* label;
            std::function<QString(QTemporaryDir&)> listen;  // the socket's name
            QString address;
            CallbackForwarding result;
        };
        // Kept outside the cases because the functions below fill them, and the listener has to
        // live on while the hand-over runs.
        std::unique_ptr<SingleInstanceServer> server;
        std::vector<int> descriptors;
        auto running = [&](QTemporaryDir& runtime) {
            server = std::make_unique<SingleInstanceServer>(instanceServerName(runtime.path()),
                                                            [] { return std::string(GoogleWorld::scheme); });
            server->listen();
            return server->serverName();
        };
        // Builds a set-up function. Its two arguments are captured by copy, as they are gone when
        // the returned function runs.
        auto neverReading = [&](int backlog, bool filled) {
            return [&, backlog, filled](QTemporaryDir& runtime) {
                const QString name = instanceServerName(runtime.path());
                const sockaddr_un address = unixAddress(QFile::encodeName(name));
                descriptors.push_back(listeningSocket(address, backlog));
                // When asked to, fills the queue until a connection is refused. Each peer is
                // stored before it connects, so the refused one is closed with the rest.
                while (filled && descriptors.size() < 64) {
                    const int peer = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
                    descriptors.push_back(peer);
                    if (::connect(peer, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) break;
                }
                return name;
            };
        };
        const QString signIn = "com.example.tamrel-test:/oauth2redirect?code=c";
        // The two that never read differ in where the sender gets stuck: with room in the queue it
        // connects and waits for an answer, with a full queue it cannot even connect. Both are
        // told "unanswered".
        const Case cases[] = {
            {"accepted", running, signIn, CallbackForwarding::delivered},
            {"refused", running, "https://example.com/", CallbackForwarding::refused},
            {"a listener that never reads", neverReading(4, false), signIn, CallbackForwarding::unanswered},
            {"a queue that stays full", neverReading(0, true), signIn, CallbackForwarding::unanswered},
            {"nothing listening", [](QTemporaryDir& runtime) { return instanceServerName(runtime.path()); }, signIn,
             CallbackForwarding::noInstance},
        };
        for (const Case& c : cases) {
            QTemporaryDir runtime;
            const QString name = c.listen(runtime);
            // Starts with a value no case expects, so a thread that did not set it cannot pass.
            CallbackForwarding result = CallbackForwarding::foreignPeer;
            std::unique_ptr<QThread> thread(
                QThread::create([&] { result = forwardToRunningInstance(c.address, name, 500ms); }));
            thread->start();
            while (!thread->wait(5)) QCoreApplication::processEvents();
            QVERIFY2(result == c.result, c.label);
            // Cleared before the next case, whose set-up counts the stored descriptors against its
            // limit.
            server.reset();
            for (const int descriptor : descriptors) ::close(descriptor);
            descriptors.clear();
        }
    }

    // The running instance acts on a message only once its sender, still
    // waiting, confirms the answer: a sender that gave up, and told its user
    // that nothing was handed over, never has its message acted on later.
    void aMessageIsActedOnOnlyOnceItsSenderConfirms() {
        struct Case {
            const char* label;
            QByteArray message;
        };
        const Case cases[] = {
            {"a sign-in address", "com.example.tamrel-test:/oauth2redirect?state=S&code=c"},
            {"a reopen", "reopen"},
        };
        for (const Case& c : cases) {
            const char* label = c.label;
            const QByteArray message = c.message;
            QTemporaryDir runtime;
            SingleInstanceServer server(instanceServerName(runtime.path()),
                                        [] { return std::string(GoogleWorld::scheme); });
            QCOMPARE(server.listen(), SingleInstanceServer::ListenResult::listening);
            QSignalSpy callbacks(&server, &SingleInstanceServer::callbackReceived);
            QSignalSpy reopened(&server, &SingleInstanceServer::reopenRequested);
            // Both signals are added up, so the same checks serve either message.
            const auto announced = [&] { return callbacks.count() + reopened.count(); };
            const QString name = server.serverName();
            const sockaddr_un address = unixAddress(QFile::encodeName(name));

            // The instance is busy (its event loop does not turn) until the
            // sender has given up; then it reads the message and answers.
            CallbackForwarding result = CallbackForwarding::delivered;
            // Started and joined without turning the event loop. The connection is queued by the
            // kernel, but the server reads nothing until the sender has given up after 300
            // milliseconds.
            std::thread sender([&] { result = forwardToRunningInstance(QString::fromLatin1(message), name, 300ms); });
            sender.join();
            QVERIFY2(result == CallbackForwarding::unanswered, label);
            // Now the server gets its turn, for longer than its own deadline, so it has read the
            // message and dropped the peer before the count is taken.
            QTest::qWait(int(SingleInstanceServer::messageDeadline.count()) + 300);
            QVERIFY2(announced() == 0, label);

            // Senders that read the answer and then leave without confirming,
            // or confirm something else.
            for (const QByteArray& afterwards : {QByteArray(), QByteArray("yes\n"), QByteArray("confirmed")}) {
                const int peer = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
                QCOMPARE(::connect(peer, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
                // The line feed completes the message, so what is missing afterwards is the
                // confirmation alone.
                QCOMPARE(::send(peer, (message + '\n').constData(), std::size_t(message.size() + 1), MSG_NOSIGNAL),
                         ssize_t(message.size() + 1));
                QByteArray answer;
                // Reads in small steps while the event loop turns; blocking here would keep the
                // server from answering.
                QTRY_VERIFY2(([&] {
                                 char buffer[64];
                                 const ssize_t count = ::recv(peer, buffer, sizeof buffer, MSG_DONTWAIT);
                                 if (count > 0) answer.append(buffer, count);
                                 return answer.contains('\n');
                             }()),
                             label);
                // The server accepts the message in all three cases; the difference lies in what
                // follows the answer.
                QCOMPARE(answer, QByteArray("accepted\n"));
                if (!afterwards.isEmpty()) {
                    QCOMPARE(::send(peer, afterwards.constData(), std::size_t(afterwards.size()), MSG_NOSIGNAL),
                             ssize_t(afterwards.size()));
                }
                // "confirmed" without its line feed stays unfinished until the deadline.
                QTest::qWait(afterwards == "confirmed" ? int(SingleInstanceServer::messageDeadline.count()) + 300 : 50);
                ::close(peer);
            }
            // Time for a late signal, should one of the closed connections still cause it.
            QTest::qWait(100);
            QVERIFY2(announced() == 0, label);

            // A sender that waits and confirms is acted on, once.
            const auto delivered = besideTheEventLoop(
                [&] { return forwardToRunningInstance(QString::fromLatin1(message), name, 2000ms); });
            QVERIFY2(delivered == CallbackForwarding::delivered, label);
            // Acted on once the confirmation is read.
            QTRY_VERIFY2(announced() == 1, label);
            // A short further wait would reveal a second announcement of the same message.
            QTest::qWait(50);
            QVERIFY2(announced() == 1, label);
            // For an address the content is checked as well; a reopen carries none.
            if (message != "reopen") QCOMPARE(callbacks.front().front().toString(), QString::fromLatin1(message));
        }
    }

    // A callback no sign-in awaits is refused as such, and never announced.
    void aCallbackNoSignInAwaitsIsRefused() {
        QTemporaryDir runtime;
        SingleInstanceServer server(instanceServerName(runtime.path()),
                                    [] { return std::string(GoogleWorld::scheme); });
        QString awaited = QStringLiteral("com.example.tamrel-test:/oauth2redirect?state=A&code=c");
        std::vector<QString> asked;
        // Stands for the store's question whether a sign-in waits for this address. It notes each
        // address it is asked about and says yes to one.
        server.setCallbackAwaited([&](const QString& url) {
            asked.push_back(url);
            return url == awaited;
        });
        QCOMPARE(server.listen(), SingleInstanceServer::ListenResult::listening);
        QSignalSpy callbacks(&server, &SingleInstanceServer::callbackReceived);
        QSignalSpy reopened(&server, &SingleInstanceServer::reopenRequested);
        const QString name = server.serverName();
        // Differs from the awaited address in its state alone, as the answer to an earlier sign-in
        // would.
        const QString other = QStringLiteral("com.example.tamrel-test:/oauth2redirect?state=B&code=c");
        // The scheme is right, so the reply is "not awaited" and not "refused". That lets the
        // sender tell its user the actual reason.
        QCOMPARE(besideTheEventLoop([&] { return forwardToRunningInstance(other, name, 2000ms); }),
                 CallbackForwarding::notAwaited);
        QCOMPARE(callbacks.count(), 0);
        QCOMPARE(besideTheEventLoop([&] { return forwardToRunningInstance(awaited, name, 2000ms); }),
                 CallbackForwarding::delivered);
        QTRY_COMPARE(callbacks.count(), 1);
        // A reopen is no callback: nothing is asked for it.
        QCOMPARE(besideTheEventLoop([&] { return askRunningInstanceToReopen(name, 2000ms); }),
                 CallbackForwarding::delivered);
        QTRY_COMPARE(reopened.count(), 1);
        // Two questions in the order of the two addresses; the reopen has added none.
        QCOMPARE(asked, (std::vector<QString>{other, awaited}));
    }

    // While a Tamrel of this user holds the instance lock and listens, or
    // comes to listen within the wait, it runs, however busy: a later start
    // finds it running (it never becomes a second instance), and a
    // hand-over it does not take in time says so.
    void aBusyInstanceOfThisUserIsFoundRunning() {
        const auto scheme = [] { return std::string(GoogleWorld::scheme); };
        struct Case {
            const char* label;
            bool listens;  // else it holds the lock and listens in a moment
        };
        // The two cases differ in what makes the instance slow: one listens but reads nothing, the
        // other holds its lock and has no socket yet.
        for (const auto& [label, listens] : {Case{"its queue full", true}, Case{"starting", false}}) {
            QTemporaryDir runtime;
            const QString name = instanceServerName(runtime.path());
            const sockaddr_un address = unixAddress(QFile::encodeName(name));
            std::unique_ptr<SingleInstanceServer> instance;
            // Together with the listener below it plays a starting instance without running one.
            int lock = -1;
            int startingListener = -1;
            std::thread starting;
            std::vector<int> queued;
            if (listens) {
                instance = std::make_unique<SingleInstanceServer>(name, scheme);
                QCOMPARE(instance->listen(), SingleInstanceServer::ListenResult::listening);
                // Its event loop does not turn meanwhile: the queue fills up.
                while (queued.size() < 256) {
                    const int peer = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
                    // Stored before it connects, so that the refused peer is closed at the end as
                    // well.
                    queued.push_back(peer);
                    if (::connect(peer, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) break;
                }
                // Still the error of the refused connection that ended the loop; a call in between
                // could have changed it.
                QCOMPARE(errno, EAGAIN);
            } else {
                lock = holdInstanceLock(name);
                QVERIFY(lock >= 0);
                // It binds its socket a moment after taking its lock, and
                // never reads from it.
                starting = std::thread([&] {
                    ::usleep(300'000);
                    // Written on the thread and read after it has been joined.
                    startingListener = listeningSocket(address, 4);
                });
            }
            // Holds for both cases, before any listener exists in the second one: the lock and not
            // the socket shows that an instance runs.
            QVERIFY2(isInstanceLockHeld(name), label);

            SingleInstanceServer later(name, scheme);
            // In the second case nobody listens yet when this begins. The lock tells the later
            // start to wait, and the socket appears about 300 milliseconds on.
            QVERIFY2(later.listen() == SingleInstanceServer::ListenResult::alreadyRunning, label);
            if (starting.joinable()) starting.join();
            // Notices would tell of something set aside; the lock of an instance that is alive is
            // left as it is.
            QVERIFY2(later.notices().isEmpty(), qPrintable(later.notices().join('\n')));
            // The sender learns that an instance is there but did not answer, which differs from
            // there being none.
            QVERIFY2(forwardToRunningInstance("reopen", name, 300ms) == CallbackForwarding::unanswered, label);
            QVERIFY2(askRunningInstanceToReopen(name, 300ms) == CallbackForwarding::unanswered, label);

            if (!listens) {
                // Not listening again (its socket file stays), still holding
                // its lock: a hand-over made while the instance starts
                // reaches it once it listens.
                QVERIFY(startingListener >= 0);
                ::close(startingListener);
                // The opposite of the result expected below: finding nobody at first must not end
                // the hand-over while the lock is held.
                CallbackForwarding result = CallbackForwarding::noInstance;
                std::unique_ptr<QThread> thread(
                    QThread::create([&] { result = forwardToRunningInstance("reopen", name, 5000ms); }));
                thread->start();
                // Gives the hand-over time to begin while no listener answers.
                QTest::qWait(200);
                ::close(lock);
                // The test's lock is released just before, as the server takes the same one when
                // it starts to listen.
                instance = std::make_unique<SingleInstanceServer>(name, scheme);
                QCOMPARE(instance->listen(), SingleInstanceServer::ListenResult::listening);
                QSignalSpy reopened(instance.get(), &SingleInstanceServer::reopenRequested);
                while (!thread->wait(5)) QCoreApplication::processEvents();
                // The hand-over that began without a listener has reached the new one within its
                // five seconds.
                QCOMPARE(result, CallbackForwarding::delivered);
                QTRY_COMPARE(reopened.count(), 1);
            }
            // Empty in the second case, where no queue was filled.
            for (const int peer : queued) ::close(peer);
        }
        // Nothing holds the lock once its instance has gone.
        QTemporaryDir runtime;
        const QString name = instanceServerName(runtime.path());
        {
            SingleInstanceServer instance(name, scheme);
            QCOMPARE(instance.listen(), SingleInstanceServer::ListenResult::listening);
            QVERIFY(isInstanceLockHeld(name));
        }
        // The lock ended with the server's scope, so a later start is not held up by it.
        QVERIFY(!isInstanceLockHeld(name));
        // With neither lock nor socket the sender is told so, instead of waiting for an instance
        // to appear.
        QCOMPARE(forwardToRunningInstance("reopen", name, 300ms), CallbackForwarding::noInstance);
    }

    // Runs the built program as a second instance against the server in this process, and checks
    // its exit code and what it tells the user.
    void theProgramHandsAnAddressToTheRunningInstance() {
        GoogleWorld world;
        std::vector<QString> received;
        QObject::connect(&world.instanceServer, &SingleInstanceServer::callbackReceived,
                         [&](const QString& url) { received.push_back(url); });
        // The runtime folder decides which instance the program finds. The rest of the environment
        // is passed on unchanged.
        auto run = [](const QString& runtimeDirectory, const QStringList& arguments) {
            auto process = std::make_unique<QProcess>();
            auto environment = QProcessEnvironment::systemEnvironment();
            environment.insert("XDG_RUNTIME_DIR", runtimeDirectory);
            process->setProcessEnvironment(environment);
            // The path of the program comes from the build as a macro.
            process->start(QStringLiteral(TAMREL_EXECUTABLE), arguments);
            return process;
        };
        const QString address = "com.example.tamrel-test:/oauth2redirect?state=S&code=4%2Fc";

        auto forwarding = run(world.runtimeDirectory.path(), {address});
        // Waits by turning the event loop. A blocking wait for the process would keep the server
        // here from answering it, and both would stand still.
        QTRY_COMPARE_WITH_TIMEOUT(forwarding->state(), QProcess::NotRunning, 10000);
        QCOMPARE(forwarding->exitStatus(), QProcess::NormalExit);
        QCOMPARE(forwarding->exitCode(), 0);
        QTRY_COMPARE(received, std::vector<QString>{address});

        // The instance is there but refuses the scheme: exit code 1 and a message, unlike a
        // successful hand-over, which ends with 0.
        auto refused = run(world.runtimeDirectory.path(), {"https://example.com/"});
        QTRY_COMPARE_WITH_TIMEOUT(refused->state(), QProcess::NotRunning, 10000);
        QCOMPARE(refused->exitCode(), 1);
        QVERIFY(refused->readAllStandardError().contains("Tamrel did not accept this address"));

        // A folder without a socket, so the program finds no instance to hand the address to.
        QTemporaryDir empty;
        auto alone = run(empty.path(), {address});
        QTRY_COMPARE_WITH_TIMEOUT(alone->state(), QProcess::NotRunning, 10000);
        QCOMPARE(alone->exitCode(), 1);
        QVERIFY(alone->readAllStandardError().contains("Tamrel is not running"));
        // Neither the refused address nor the one without a receiver has been announced.
        QCOMPARE(received.size(), std::size_t(1));

        // A listener that never reads runs, but did not take the address.
        QTemporaryDir deaf;
        const int listener = listeningSocket(unixAddress(QFile::encodeName(instanceServerName(deaf.path()))), 4);
        QVERIFY(listener >= 0);
        auto unread = run(deaf.path(), {address});
        // A longer limit than above, since the program first has to wait out an answer that does
        // not come.
        QTRY_COMPARE_WITH_TIMEOUT(unread->state(), QProcess::NotRunning, 15000);
        ::close(listener);
        QCOMPARE(unread->exitCode(), 1);
        // The whole error output is compared, so any further line the program printed would fail
        // the test.
        QCOMPARE(unread->readAllStandardError(),
                 QByteArray("Tamrel is running but did not read the sign-in address in time, so it was not handed "
                            "over. Connect the account again.\n"));
    }

    // The reverse of the test above: here the running instance is the real program, and this
    // process sends to it.
    void theRunningProgramListensForAddresses() {
        QTemporaryDir home;
        auto environment = QProcessEnvironment::systemEnvironment();
        // Each variable gets a folder of its own, so the program sees neither the user's settings
        // and accounts nor an instance already running.
        for (const char* variable : {"HOME", "XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
            const QString folder = home.filePath(QString::fromLatin1(variable));
            QVERIFY(QDir().mkpath(folder));
            // Rights for the owner alone; a runtime folder open to others would give no server
            // name.
            QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            environment.insert(QString::fromLatin1(variable), folder);
        }
        // The program has windows, and this platform plugin lets it run without a display.
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        // Gives the program the scheme used below; the replies depend on it.
        environment.insert("TAMREL_GOOGLE_OAUTH_REDIRECT_SCHEME", GoogleWorld::scheme);
        QProcess primary;
        primary.setProcessEnvironment(environment);
        primary.start(QStringLiteral(TAMREL_EXECUTABLE), QStringList{});
        // Started does not mean listening, which is why the first hand-over below is repeated.
        QVERIFY(primary.waitForStarted());

        const QString name = instanceServerName(home.filePath("XDG_RUNTIME_DIR"));
        // Blocks this thread until the answer is in. That does no harm here, as the server runs in
        // the other process with its own event loop. Until it listens, the result is another one
        // and the caller tries again.
        auto forward = [&](const QString& url) {
            CallbackForwarding result = CallbackForwarding::noInstance;
            std::unique_ptr<QThread> thread(
                QThread::create([&] { result = forwardToRunningInstance(url, name, 2000ms); }));
            thread->start();
            thread->wait();
            return result;
        };
        // No sign-in waits in it: an address of its scheme is refused as
        // one nothing awaits, another scheme's as no sign-in address.
        QTRY_COMPARE_WITH_TIMEOUT(forward("com.example.tamrel-test:/oauth2redirect?code=c"),
                                  CallbackForwarding::notAwaited, 10000);
        // Asked once, since the instance is known to answer by now.
        QCOMPARE(forward("other:/oauth2redirect?code=c"), CallbackForwarding::refused);
        QProcess handOver;
        handOver.setProcessEnvironment(environment);
        handOver.start(QStringLiteral(TAMREL_EXECUTABLE),
                       QStringList{"com.example.tamrel-test:/oauth2redirect?state=S&code=c"});
        // A blocking wait is enough: the program talks to the other process and needs nothing from
        // this one.
        QVERIFY(handOver.waitForFinished(10000));
        QCOMPARE(handOver.exitCode(), 1);
        // The same reply as above, seen from the user's side: a sentence that says what to do
        // next.
        QCOMPARE(handOver.readAllStandardError(),
                 QByteArray("Tamrel did not use this sign-in address: no sign-in in Tamrel is waiting for it. "
                            "Connect the account again.\n"));

        // A second program without an address asks the running one to bring
        // a window back, and ends without a word.
        QProcess second;
        // The same environment as the first program, so both arrive at the same server name.
        second.setProcessEnvironment(environment);
        second.start(QStringLiteral(TAMREL_EXECUTABLE), QStringList{});
        QVERIFY(second.waitForFinished(10000));
        QCOMPARE(second.exitCode(), 0);
        QVERIFY(!second.readAllStandardError().contains("Tamrel is already running."));
        // The first program has outlived both visitors.
        QCOMPARE(primary.state(), QProcess::Running);

        // Asks the program to end and waits for it, before the temporary folders it uses are
        // removed.
        primary.terminate();
        QVERIFY(primary.waitForFinished(10000));
    }
};

// The tests need an event loop but no window system; the program that has windows runs as a
// separate process.
QTEST_GUILESS_MAIN(GoogleSignInTests)
#include "GoogleSignInTests.moc"
