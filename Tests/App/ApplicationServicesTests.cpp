/*
 * Checks application services with Qt Test: how configuration is resolved, what crash reporting
 * lets through, when HTTP sends are retried, and how work moves to worker threads and back. Fakes
 * stand in at the edges: a recording backend lists the events it receives, and a scripted session
 * fails a set number of times and counts its sends. Assertions compare those records with exact
 * expectations. The coroutine tests build a task, then drive it to its end with a blocking await
 * on the main thread, which needs the worker pool attached beforehand. Crash reporting and the
 * environment are process-wide, so tests that change them put them back.
 */
#include "Store/AppConfiguration.h"
#include "AppTestSupport.h"
#include "Store/AsyncBridge.h"
#include "Store/CrashReporting.h"
#include "RecordingCrashReporting.h"
#include "Store/WorkspaceServices.h"

#include <httplib.h>

#include <QThread>
#include <QtTest>

#include <nlohmann/json.hpp>

#include <atomic>
#include <stdexcept>
#include <vector>

using namespace tamrel::app;

namespace {

using tamrel::app::testing::RecordingBackend;

// The name has to exceed 80 characters, because the crash reporting test uses it to show that the
// reported type name is cut at that length.
struct SomeVeryLongErrorTypeNameThatGoesOnAndOnAndOnBeyondTheEightyCharacterLimitOfTheField : std::runtime_error {
    using std::runtime_error::runtime_error;
};

}  // namespace

// Fails with a transport error of the given code for the first `failures`
// sends, then answers 200.
class FlakySession : public tamrel::HTTPSession {
public:
    // Without an explicit delivery, the thrown error takes the one deliveryOf gives for its code.
    // Passing one allows combinations that differ from that default, such as a time-out known not
    // to have been sent.
    FlakySession(int failures, tamrel::HTTPTransportError::Code code,
                 std::optional<tamrel::HTTPTransportError::Delivery> delivery = std::nullopt)
        : failures_(failures), code_(code), delivery_(delivery) {}
    // The count goes up before the comparison, so failed sends are included: with failures = 3,
    // sends 1 to 3 throw and the 4th answers 200.
    tamrel::HTTPResponse send(const tamrel::HTTPRequest&, std::stop_token) override {
        ++sends;
        if (sends <= failures_) {
            throw tamrel::HTTPTransportError(code_, delivery_.value_or(tamrel::HTTPTransportError::deliveryOf(code_)),
                                             "no route");
        }
        return tamrel::HTTPResponse{200, {}, "ok"};
    }
    std::atomic<int> sends = 0;

private:
    int failures_;
    tamrel::HTTPTransportError::Code code_;
    std::optional<tamrel::HTTPTransportError::Delivery> delivery_;
};

// Qt Test calls the private slots one after another on the main thread. A failing QCOMPARE or
// QVERIFY returns from the function it stands in, so code running inside lambdas and coroutines
// records what it saw and the slot checks that afterwards.
class ApplicationServicesTests : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this once before the other slots, so the pool is attached before a test first
    // awaits worker code.
    void initTestCase() { WorkerPool::shared().attachToMainThread(); }

    void configurationPrecedence_data() {
        QTest::addColumn<int>("row");
        // The rows are bare indexes into the cases array of configurationPrecedence. The bound
        // must match its length: adding a seventh case means raising 6 to 7, or the new case never
        // runs, while a higher bound would read past the array.
        for (int i = 0; i < 6; ++i) QTest::newRow(std::to_string(i).c_str()) << i;
    }

    void configurationPrecedence() {
        QFETCH(int, row);
        const nlohmann::json bundle = {{"TamrelGoogleOAuthClientID", "bundle-id"},
                                       {"TamrelGoogleOAuthRedirectScheme", "com.example.bundle"},
                                       {"TamrelSourceRevision", "abc123"},
                                       {"TamrelBuildDate", "2026-12-01"}};
        // The information field tells an absent bundle (nullopt) from one that is present but
        // empty; both lead to the defaults. The expected values are in the order client ID,
        // redirect scheme, source revision, build date.
        struct Case {
            std::map<std::string, std::string> environment;
            std::optional<nlohmann::json> information;
            AppConfiguration expected;
        };
        const Case cases[] = {
            // An environment variable set to "" still wins over the bundle.
            {{{"TAMREL_GOOGLE_OAUTH_CLIENT_ID", ""}}, bundle, {"", "com.example.bundle", "abc123", "2026-12-01"}},
            {{{"TAMREL_GOOGLE_OAUTH_REDIRECT_SCHEME", "env.scheme"}},
             nlohmann::json::object(),
             {"", "env.scheme", "unknown", "unknown"}},
            {{}, nlohmann::json::object(), {"", "", "unknown", "unknown"}},
            // A value that is not text falls to the default.
            {{},
             nlohmann::json{{"TamrelGoogleOAuthClientID", 42}, {"TamrelSourceRevision", 7}},
             {"", "", "unknown", "unknown"}},
            // The environment never sets the two build labels.
            {{{"TamrelSourceRevision", "x"}, {"TAMREL_SOURCE_REVISION", "y"}},
             std::nullopt,
             {"", "", "unknown", "unknown"}},
            {{{"TAMREL_GOOGLE_OAUTH_CLIENT_ID", "env-id"}}, std::nullopt, {"env-id", "", "unknown", "unknown"}},
        };
        const auto& c = cases[row];
        // The environment is passed in as a map, so variables set on the machine running the tests
        // do not affect the result.
        QCOMPARE(AppConfiguration::resolve(c.environment, c.information), c.expected);
    }

    void configurationIsReadAnewOnEveryAccess() {
        qputenv("TAMREL_GOOGLE_OAUTH_CLIENT_ID", "first");
        QCOMPARE(AppConfiguration::current().googleOAuthClientID, std::string("first"));
        // Setting the variable again between two calls shows that current() does not keep the
        // first value, and that an empty value is returned as empty.
        qputenv("TAMREL_GOOGLE_OAUTH_CLIENT_ID", "");
        QCOMPARE(AppConfiguration::current().googleOAuthClientID, std::string(""));
        qunsetenv("TAMREL_GOOGLE_OAUTH_CLIENT_ID");
        QVERIFY(buildInformation().has_value());
    }

    void crashReportingStaysOffWithoutABackend() {
        CrashReporting::resetForTesting();
        CrashReporting::configure();
        // With no backend installed, configure() leaves reporting off rather than failing.
        QVERIFY(!CrashReporting::isConfigured());
        auto backend = std::make_shared<RecordingBackend>();
        // Installed after the fact: nothing reaches it until configure().
        CrashReporting::installBackend(backend);
        CrashReporting::log("Tamrel launched");
        CrashReporting::set("oauth_client_configured", "true");
        CrashReporting::record(std::runtime_error("secret text"), "google_oauth_connect");
        // Log, set and record are all silently dropped, although the message, key and context used
        // are ones the next test sees accepted.
        QVERIFY(backend->events.empty());
        CrashReporting::resetForTesting();
    }

    void crashReportingFiltersThroughItsAllowLists() {
        CrashReporting::resetForTesting();
        auto backend = std::make_shared<RecordingBackend>();
        CrashReporting::installBackend(backend);
        CrashReporting::configure();
        CrashReporting::configure();  // the second call does nothing
        // This message is not on the allow list and leaves no event, whereas the one after it
        // passes.
        CrashReporting::log("Google identity profile resolved");
        CrashReporting::log("Google OAuth flow started");
        // An allowed key still has its value cut: 40 characters go in and 32 come out. The key on
        // the next line is not allowed and is dropped whole.
        CrashReporting::set("oauth_client_configured", std::string(40, 'x'));
        CrashReporting::set("other_key", "v");
        // An unlisted context does not suppress the error; it is reported as "unknown". The
        // exception's own text appears in none of the expected events, only its type name.
        CrashReporting::record(std::runtime_error("secret text"), "sync");
        CrashReporting::record(
            SomeVeryLongErrorTypeNameThatGoesOnAndOnAndOnBeyondTheEightyCharacterLimitOfTheField("secret"),
            "google_oauth_connect");
        const std::string longName = readableTypeName(
            typeid(SomeVeryLongErrorTypeNameThatGoesOnAndOnAndOnBeyondTheEightyCharacterLimitOfTheField));
        // The list is exact and ordered. Enabling and the launch message come from configure()
        // itself and appear once despite the two calls. Each record() adds three events: context,
        // type, then a fixed error line, so the keys are set before the error they describe.
        const std::vector<std::string> expected = {
            "enable",
            "log:Tamrel launched",
            "log:Google OAuth flow started",
            "set:oauth_client_configured=" + std::string(32, 'x'),
            "set:error_context=unknown",
            "set:error_type=std::runtime_error",
            "error:com.hollowbrick.tamrel/1/Tamrel operation failed",
            "set:error_context=google_oauth_connect",
            "set:error_type=" + longName.substr(0, 80),
            "error:com.hollowbrick.tamrel/1/Tamrel operation failed",
        };
        // Guards the test itself: with a shorter name, substr(0, 80) would return it whole and the
        // comparison would no longer prove any cutting.
        QVERIFY(longName.size() > 80);
        QCOMPARE(backend->events, expected);
        CrashReporting::resetForTesting();
    }

    void theSessionWaitsOutConnectionFailuresOnly() {
        using Code = tamrel::HTTPTransportError::Code;
        // The first duration limits the whole wait and the second is the pause between tries.
        // Three failures need about 15 ms of pauses, well inside the 500 ms limit.
        const ConnectivityWaitingHTTPSession::Options quick{std::chrono::milliseconds(500),
                                                            std::chrono::milliseconds(5)};
        auto recovering = std::make_shared<FlakySession>(3, Code::cannotConnect);
        ConnectivityWaitingHTTPSession waiting(recovering, quick);
        QCOMPARE(waiting.send({}).body, std::string("ok"));
        QCOMPARE(recovering->sends.load(), 4);

        // A request that may have reached the server (a time-out, a
        // connection lost after the request went out: a send or receive
        // error, no reply, a reply cut short) is never sent again, nor is one
        // whose connection could not be secured.
        for (auto code : {Code::timedOut, Code::connectionLost, Code::other, Code::tls}) {
            // One failure is enough: a second send would succeed, so a wrong retry shows both as a
            // missing exception and as a count of 2.
            auto failing = std::make_shared<FlakySession>(1, code);
            ConnectivityWaitingHTTPSession once(failing, quick);
            QVERIFY_THROWS_EXCEPTION(tamrel::HTTPTransportError, once.send({}));
            QCOMPARE(failing->sends.load(), 1);
        }
        // Nor is a connect that timed out: it has waited its time already,
        // and a run of writes on a silent link must end.
        auto silent = std::make_shared<FlakySession>(1, Code::timedOut, tamrel::HTTPTransportError::Delivery::notSent);
        ConnectivityWaitingHTTPSession onSilence(silent, quick);
        QVERIFY_THROWS_EXCEPTION(tamrel::HTTPTransportError, onSilence.send({}));
        QCOMPARE(silent->sends.load(), 1);

        // Past the wait limit the connection failure is reported.
        auto down = std::make_shared<FlakySession>(1000, Code::cannotConnect);
        ConnectivityWaitingHTTPSession limited(down, {std::chrono::milliseconds(60), std::chrono::milliseconds(10)});
        QVERIFY_THROWS_EXCEPTION(tamrel::HTTPTransportError, limited.send({}));
        // A 60 ms limit with 10 ms pauses leaves room for the first send and up to six more, hence
        // 7. The lower bound of 2 proves at least one retry, while leaving slack for a slow
        // machine.
        QVERIFY(down->sends.load() >= 2 && down->sends.load() <= 7);

        // Cancelling ends the wait at once.
        std::stop_source stop;
        auto never = std::make_shared<FlakySession>(1000, Code::cannotConnect);
        // The limit and pause are far longer than the 50 ms before the stop request, so the
        // request arrives during a pause. The caller must then see a CancellationError, not the
        // connection failure that was being waited out.
        ConnectivityWaitingHTTPSession patient(never, {std::chrono::seconds(60), std::chrono::seconds(10)});
        std::thread canceller([&stop] {
            QThread::msleep(50);
            stop.request_stop();
        });
        QVERIFY_THROWS_EXCEPTION(tamrel::CancellationError, patient.send({}, stop.get_token()));
        canceller.join();
    }

    void everySessionSendsTheUserAgent() {
        httplib::Server server;
        std::string agent;
        server.Get("/v1/ping", [&agent](const httplib::Request& request, httplib::Response& response) {
            agent = request.get_header_value("User-Agent");
            response.set_content("{}", "application/json");
        });
        // Binding before the thread starts makes the port known to the client code, and letting
        // the system pick it avoids clashes with ports in use.
        int port = server.bind_to_any_port("127.0.0.1");
        std::thread serving([&server] { server.listen_after_bind(); });
        auto first = makeTamrelHTTPSession();
        auto second = makeTamrelHTTPSession();
        // Each call must make a session of its own; the request then goes through the second, so
        // the header is not something only the first one gets.
        QVERIFY(first != second);
        tamrel::HTTPRequest request;
        request.url = "http://127.0.0.1:" + std::to_string(port) + "/v1/ping";
        QCOMPARE(second->send(request).status, 200);
        server.stop();
        // The handler writes agent on a server thread. Joining before the comparison ensures that
        // write is finished and visible here.
        serving.join();
        QCOMPARE(agent, std::string("Tamrel/1.0 Linux"));
    }

    void workerCallsResumeOnTheGUIThreadWithTheirResult() {
        auto* guiThread = QThread::currentThread();
        // The coroutine reads guiThread through the lambda object after it resumes, so the lambda
        // is kept in a named variable that outlives the await. A wrong thread on either side gives
        // -1 instead of 41 + 1 = 42.
        auto task = [guiThread]() -> QCoro::Task<int> {
            QThread* workerThread = nullptr;
            int value = co_await onWorker([&workerThread](std::stop_token) {
                workerThread = QThread::currentThread();
                return 41;
            });
            if (QThread::currentThread() != guiThread || workerThread == guiThread) co_return -1;
            co_return value + 1;
        };
        QCOMPARE(testing::await(task()), 42);
    }

    void workerExceptionsAreRethrownOnTheGUIThread() {
        auto task = []() -> QCoro::Task<std::string> {
            try {
                // The explicit int return type is needed because the body only throws and would
                // otherwise be deduced as void.
                co_await onWorker([](std::stop_token) -> int { throw std::runtime_error("boom"); });
            } catch (const std::runtime_error& error) {
                co_return std::string(error.what());
            }
            co_return std::string("no error");
        };
        QCOMPARE(testing::await(task()), std::string("boom"));
    }

    void workerCallsSeeTheirStopToken() {
        std::stop_source source;
        auto task = [&source]() -> QCoro::Task<bool> {
            co_return co_await onWorker(
                [](std::stop_token stop) {
                    // The loop is bounded at 5000 naps of 1 ms, so a token that never reaches the
                    // worker ends in false after some seconds instead of hanging the run.
                    for (int i = 0; i < 5000 && !stop.stop_requested(); ++i) QThread::msleep(1);
                    return stop.stop_requested();
                },
                source.get_token());
        };
        auto running = task();
        // The stop is requested only after the call has been made, so the worker's token must stay
        // linked to this source.
        source.request_stop();
        QVERIFY(testing::await(std::move(running)));
    }

    void stretchesCoverEveryIndexOnceAndAreDoneOnReturn() {
        QThreadPool threads;
        threads.setMaxThreadCount(4);
        auto* caller = QThread::currentThread();
        // The counts sit around the stretch size of 256: nothing, one short stretch, exactly one
        // full, one full plus a single index, and 5000, which is 19 full stretches and a last one
        // of 136.
        for (const std::size_t count : {std::size_t(0), std::size_t(1), std::size_t(256), std::size_t(257),
                                        std::size_t(5'000)}) {
            std::vector<std::atomic<int>> hits(count);
            std::atomic<int> misshapen = 0;
            runInStretches(threads, count, 256, [&](std::size_t from, std::size_t to) {
                // A stretch must be non-empty, stay within count and be 256 long unless it is the
                // last. For 257 that allows 0 to 256 and 256 to 257.
                if (from >= to || to > count || (to - from != 256 && to != count)) ++misshapen;
                // Every stretch takes a while, so that idle threads join in,
                // and theirs end late: the call must wait for them.
                QThread::msleep(QThread::currentThread() == caller ? 2 : 20);
                for (std::size_t i = from; i < to; ++i) ++hits[i];
            });
            QCOMPARE(misshapen.load(), 0);
            // A 0 here means an index was skipped or still pending on return, and a 2 means two
            // stretches overlapped.
            for (std::size_t i = 0; i < count; ++i) QCOMPARE(hits[i].load(), 1);
        }
    }

    void stretchesRunOnTheCallingThreadWhileEveryWorkerIsBusy() {
        QThreadPool threads;
        threads.setMaxThreadCount(2);
        std::atomic<bool> release = false;
        for (int i = 0; i < 2; ++i) {
            threads.start([&release] {
                while (!release) QThread::msleep(1);
            });
        }
        // Both pool threads must be occupied before the call, or an idle one could take a stretch
        // and defeat the check.
        QTRY_COMPARE(threads.activeThreadCount(), 2);
        auto* caller = QThread::currentThread();
        // Plain variables are enough here, since the calling thread is expected to run all the
        // stretches itself.
        std::size_t done = 0;
        bool elsewhere = false;
        runInStretches(threads, 5'000, 256, [&](std::size_t from, std::size_t to) {
            elsewhere = elsewhere || QThread::currentThread() != caller;
            done += to - from;
        });
        QCOMPARE(done, std::size_t(5'000));
        QVERIFY(!elsewhere);
        // The blockers loop until this is set, so it has to come before waitForDone(). They hold a
        // reference to release, so they must end before it goes out of scope.
        release = true;
        threads.waitForDone();
    }
};

// This main creates a QCoreApplication, so the tests have an event loop without needing a display.
// The moc output is included below because the Q_OBJECT class is defined in a source file, not a
// header.
QTEST_GUILESS_MAIN(ApplicationServicesTests)
#include "ApplicationServicesTests.moc"
