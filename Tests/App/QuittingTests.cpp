// Quitting with operations in flight, as main() does once the event loop has
// ended: the worker pool shuts down, every call ends (a request at once, even
// one a server holds without answering), and every coroutine suspended on a
// call resumes on the GUI thread and ends, so the stores its operations held
// are destroyed. The pool shuts down once per process, which is why these
// cases have a program of their own.

#include "AppTestSupport.h"
#include "StoreFixture.h"

#include "Cloud/FirestoreClient.h"
#include "Cloud/HTTPSession.h"
#include "Store/AsyncBridge.h"
#include "Store/WorkspaceStore.h"

#include <QElapsedTimer>
#include <QStandardPaths>
#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <memory>
#include <string>
#include <vector>

using namespace tamrel;
using namespace tamrel::app;
using namespace tamrel::app::testing;

namespace {

// A server on 127.0.0.1 that takes connections and never answers a byte.
class SilentServer {
public:
    SilentServer() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(listener_, 8) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
            qFatal("the silent server could not listen");
        }
        port_ = ntohs(address.sin_port);
    }
    ~SilentServer() {
        for (int connection : taken_) ::close(connection);
        ::close(listener_);
    }
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;

    std::string baseURL() const { return "http://127.0.0.1:" + std::to_string(port_) + "/v1"; }

    // Takes the connections that have arrived; true once one has.
    bool tookConnection() {
        for (int connection; (connection = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK)) >= 0;) {
            taken_.push_back(connection);
        }
        return !taken_.empty();
    }

private:
    int listener_ = -1;
    int port_ = 0;
    std::vector<int> taken_;
};

// An operation of a store in two worker calls: it holds the store while it
// runs, as the store's own operations do, and says how its second call ended.
QCoro::Task<> twoCalls(std::shared_ptr<WorkspaceStore> held, std::shared_ptr<std::promise<void>> firstDone,
                       std::shared_ptr<std::string> ending) {
    const auto store = std::move(held);
    const int first = co_await onWorker([firstDone](std::stop_token) {
        firstDone->set_value();
        return 1;
    });
    try {
        co_await onWorker([](std::stop_token) { return 2; });
        *ending = "the second call ran";
    } catch (const CancellationError&) {
        *ending = "the second call was cancelled after " + std::to_string(first);
    }
}

}  // namespace

class QuittingTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        QStandardPaths::setTestModeEnabled(true);
        WorkerPool::shared().attachToMainThread();
    }

    void quittingEndsEveryCallAndLetsEveryStoreGo() {
        StoreFixture fixture;

        // A page load whose request a server holds: it would wait out the
        // session's time-out of a minute.
        SilentServer silent;
        auto client = std::make_shared<FirestoreRESTClient>(
            std::make_shared<CurlHTTPSession>(), std::make_shared<FixedAccessTokenProvider>("token"), silent.baseURL());
        auto waiting = fixture.connectedStore(client);
        waiting->openCollectionPath("items");
        auto load = waiting->loadSelectedCollection();
        QTRY_VERIFY(silent.tookConnection());
        QCOMPARE(WorkerPool::shared().activeThreadCount(WorkerLane::network), 1);

        // An operation whose first call is done, its resumption queued for an
        // event loop that has ended.
        auto held = fixture.makeStore();
        auto firstDone = std::make_shared<std::promise<void>>();
        auto firstDoneSeen = firstDone->get_future();
        auto ending = std::make_shared<std::string>("still suspended");
        auto operation = twoCalls(held, firstDone, ending);
        firstDoneSeen.wait();  // without the event loop

        // Only the operations hold the stores now.
        const std::weak_ptr<WorkspaceStore> waitingStore = waiting;
        const std::weak_ptr<WorkspaceStore> heldStore = held;
        waiting.reset();
        held.reset();
        client.reset();
        QVERIFY(!waitingStore.expired());
        QVERIFY(!heldStore.expired());

        QElapsedTimer quitting;
        quitting.start();
        WorkerPool::shared().shutdown();
        const qint64 took = quitting.elapsed();

        QVERIFY(load.isReady());
        QVERIFY(operation.isReady());
        QCOMPARE(*ending, std::string("the second call was cancelled after 1"));
        QVERIFY(waitingStore.expired());
        QVERIFY(heldStore.expired());
        QCOMPARE(WorkerPool::shared().activeThreadCount(), 0);
        // The held request ended with its stop token, not with its time-out.
        QVERIFY2(took < 1000, qPrintable(QStringLiteral("quitting took %1 ms").arg(took)));
    }

    void afterQuittingACallEndsAtOnceAndTheGUIThreadStillRunsWhatIsPosted() {
        QVERIFY(WorkerPool::shared().isShutDown());
        bool ran = false;
        QVERIFY(!WorkerPool::shared().dispatch([&ran] { ran = true; }, [&ran] { ran = true; }));
        auto call = []() -> QCoro::Task<bool> {
            try {
                co_await onNetwork([](std::stop_token) { return 0; });
            } catch (const CancellationError&) {
                co_return true;
            }
            co_return false;
        }();
        QVERIFY(call.isReady());
        QVERIFY(await(std::move(call)));
        bool posted = false;
        WorkerPool::shared().postToMainThread([&posted] { posted = true; });
        QTRY_VERIFY(posted);
        QVERIFY(!ran);
    }
};

QTEST_GUILESS_MAIN(QuittingTests)
#include "QuittingTests.moc"
