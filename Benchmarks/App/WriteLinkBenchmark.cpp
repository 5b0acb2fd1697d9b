// Writes over a real link. A Firestore-shaped server (FakeFirestoreServer)
// serves TLS with a certificate made for the run, behind a relay on 127.0.0.1
// that holds every chunk 20 ms each way (a 40 ms round trip). The client is
// the application's own: the REST client over the application's session,
// trusting the system's authorities and the test certificate (one bundle of
// the system's size), and the store's apply run writes the changes.
//
// - SequentialUpdates: 50 staged updates, each with its precondition, applied
//   one after another. Goals: at most 1.2 round trips per write on average,
//   at most 2 connections opened for the run. ClientUpdates sends the same
//   updates straight through the client, as a yardstick.
// - Query1000: a query whose reply holds 1,000 documents, the first on a new
//   session and then warm; beside it, a warm one straight to the server.
// - NewTLSConnectionCPU: processor time the calling thread spends on a
//   request that opens a new TLS connection (the server closes each one), the
//   session's first connection apart from the later ones.
// - SilentLinkRunEnd: 50 updates with a request time-out of 1 s; the link
//   goes silent after the 10th write reached the server. The time from then
//   until the run ends, in request time-outs (goal: about 2, at most 2.5:
//   the write under way and its read-back each wait out one).
// - IdleCloseNearWriteSpacing: 30 updates, each sent after its connection
//   sat idle for 940-1030 ms, while the server closes connections idle for a
//   second, so that writes leave just as the server closes. Prints the
//   writes that failed although the server never saw them (goal: 0), the
//   writes that met a closing connection and went again, those the server
//   received twice, and the round trips per write without the idle time.
//
// Runs Qt without a display, each store operation in an event loop of its
// own, as the application's (the tests' waiting helper sleeps between turns).
// Prints the machine's load first.

#include "../BenchmarkGoal.h"
#include "FakeFirestoreServer.h"
#include "LinkRelay.h"
#include "LocalHTTPServer.h"
#include "Store/WorkspaceServices.h"
#include "StoreFixture.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace tamrel;
using namespace tamrel::app;
using namespace tamrel::app::testing;
using tamrel::testing::FakeFirestoreServer;
using tamrel::testing::LinkRelay;
using tamrel::testing::LocalHTTPServer;
using namespace std::chrono_literals;

namespace {

constexpr auto oneWay = 20ms;
constexpr auto roundTrip = 2 * oneWay;
constexpr int updateCount = 50;
// The goals: round trips per write and new connections per run of the
// store's run, and the time until a run on a silent link ends, in request
// time-outs.
constexpr double kRoundTripsPerWrite = 1.2;
constexpr int kConnectionsPerRun = 2;
constexpr double kSilentLinkTimeouts = 2.5;
constexpr const char* systemAuthorities = "/etc/ssl/certs/ca-certificates.crt";

std::string readFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

double threadCPUMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// The system's authorities and one more certificate, in a file of the run.
class TrustBundle {
public:
    explicit TrustBundle(const std::string& certificatePEM) {
        path_ = folder_.filePath("authorities.pem").toStdString();
        std::ofstream(path_, std::ios::binary) << readFile(systemAuthorities) << "\n" << certificatePEM;
    }
    const std::string& path() const { return path_; }

private:
    QTemporaryDir folder_;
    std::string path_;
};

std::shared_ptr<HTTPSession> applicationSession(const std::string& authorities,
                                                std::chrono::milliseconds requestTimeout = 30s) {
    CurlHTTPSession::Options options;
    options.requestTimeout = requestTimeout;
    options.certificateAuthorities = authorities;
    return std::make_shared<ConnectivityWaitingHTTPSession>(std::make_shared<CurlHTTPSession>(options));
}

// A TLS Firestore holding `items` with `count` documents, behind the relay.
struct Link {
    // By default connections are kept for a minute, as Firestore's front
    // ends keep them (a second, the tests' setting, makes a write race the
    // server's close).
    FakeFirestoreServer server;
    TrustBundle trust{server.certificatePEM()};
    LinkRelay relay{server.port(), oneWay};

    explicit Link(int count, std::chrono::seconds idleClose = 60s)
        : server("test-project", {"(default)"}, LocalHTTPServer::Security::selfSignedTLS, idleClose) {
        for (int i = 0; i < count; ++i) {
            char id[16];
            std::snprintf(id, sizeof id, "d%03d", i);
            server.put(std::string("items/") + id, {{"n", FirestoreValue::integer(0)}});
        }
    }
    std::string baseURL() const { return relay.url("https", "/v1"); }

    std::shared_ptr<FirestoreRESTClient> client(std::chrono::milliseconds requestTimeout = 30s) const {
        return client(applicationSession(trust.path(), requestTimeout));
    }
    std::shared_ptr<FirestoreRESTClient> client(std::shared_ptr<HTTPSession> session) const {
        return std::make_shared<FirestoreRESTClient>(std::move(session),
                                                     std::make_shared<FixedAccessTokenProvider>("token"), baseURL());
    }

    std::size_t writesReceived() const {
        std::size_t writes = 0;
        for (const auto& request : server.requests()) writes += request.method == "PATCH" ? 1 : 0;
        return writes;
    }
};

// A store showing `items` through `client`, with all loaded documents staged
// for an update that sets n.
std::shared_ptr<WorkspaceStore> storeWithStagedUpdates(const StoreFixture& fixture,
                                                       std::shared_ptr<FirestoreClient> client, std::int64_t n) {
    auto store = fixture.connectedStore(std::move(client));
    store->setPageSize(updateCount);
    store->openCollectionPath("items");
    QCoro::waitFor(store->loadSelectedCollection());
    std::set<std::string> ids;
    for (const auto& document : store->documents()) ids.insert(document.id());
    store->setSelectedDocumentIDs(ids);
    store->stageBulkUpdate("n", FirestoreValue::integer(n));
    return store;
}

void SequentialUpdates(benchmark::State& state) {
    Link link(updateCount);
    StoreFixture fixture;
    auto client = link.client();
    std::int64_t n = 0;
    double seconds = 0;
    int connections = 0;
    for (auto _ : state) {
        auto store = storeWithStagedUpdates(fixture, client, ++n);
        if (store->stagedChanges().size() != updateCount) state.SkipWithError("the updates were not staged");
        const int connectionsBefore = link.relay.connectionCount();
        const auto start = std::chrono::steady_clock::now();
        QCoro::waitFor(store->applyStagedChanges());
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(elapsed.count());
        seconds += elapsed.count();
        connections += link.relay.connectionCount() - connectionsBefore;
        if (store->queryStatus() != "Applied 50 changes") state.SkipWithError(store->queryStatus().c_str());
    }
    const double runs = static_cast<double>(state.iterations());
    const std::chrono::duration<double> perRoundTrip = roundTrip;
    const double roundTrips = seconds / runs / updateCount / perRoundTrip.count();
    const double connectionsPerRun = connections / runs;
    state.counters["ms_per_write"] = seconds / runs / updateCount * 1e3;
    state.counters["round_trips_per_write"] = roundTrips;
    state.counters["connections_per_run"] = connectionsPerRun;
    std::printf(
        "the store's run: %.2f round trips per write (goal: at most %.1f, %s), %.2f new connections per run "
        "(goal: at most %d, %s)\n",
        roundTrips, kRoundTripsPerWrite, goalVerdict(roundTrips, kRoundTripsPerWrite), connectionsPerRun,
        kConnectionsPerRun, goalVerdict(connectionsPerRun, kConnectionsPerRun));
}

// The same 50 updates straight through the client, one after another, each
// over the version the server holds: the yardstick for the store's run.
void ClientUpdates(benchmark::State& state) {
    Link link(updateCount);
    auto client = link.client();
    std::int64_t n = 0;
    double seconds = 0;
    const int connectionsBefore = link.relay.connectionCount();
    for (auto _ : state) {
        ++n;
        const auto documents = link.server.documents();
        const auto start = std::chrono::steady_clock::now();
        for (const auto& document : documents) {
            client->updateDocument("test-project", "(default)", document.documentPath(),
                                   {{"n", FirestoreValue::integer(n)}}, document.updateTime);
        }
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(elapsed.count());
        seconds += elapsed.count();
    }
    const double runs = static_cast<double>(state.iterations());
    const std::chrono::duration<double> perRoundTrip = roundTrip;
    state.counters["ms_per_write"] = seconds / runs / updateCount * 1e3;
    state.counters["round_trips_per_write"] = seconds / runs / updateCount / perRoundTrip.count();
    state.counters["connections"] = link.relay.connectionCount() - connectionsBefore;
    std::printf("the client alone: %.2f round trips per write\n", seconds / runs / updateCount / perRoundTrip.count());
}

void Query1000(benchmark::State& state) {
    Link link(0);
    for (int i = 0; i < 1000; ++i) {
        link.server.put("users/u" + std::to_string(i),
                        {{"name", FirestoreValue::string("User number " + std::to_string(i))},
                         {"age", FirestoreValue::integer(20 + i % 50)},
                         {"tags", FirestoreValue::array({FirestoreValue::string("alpha"), FirestoreValue::integer(3)})},
                         {"profile", FirestoreValue::map(FieldMap{{"city", FirestoreValue::string("London")}})}});
    }
    const FirestoreQuery query("users", {}, {}, 1000);
    // The first call runs on a new session.
    auto client = link.client();
    double first = -1;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const auto documents = client->runQuery("test-project", "(default)", query);
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(elapsed.count());
        if (first < 0) first = elapsed.count() * 1e3;
        if (documents.size() != 1000) state.SkipWithError("the query did not return 1,000 documents");
    }
    state.counters["first_ms"] = first;

    // The same query straight to the server, warm: what the link adds.
    auto direct = std::make_shared<FirestoreRESTClient>(applicationSession(link.trust.path()),
                                                        std::make_shared<FixedAccessTokenProvider>("token"),
                                                        link.server.baseURL());
    direct->runQuery("test-project", "(default)", query);
    const auto start = std::chrono::steady_clock::now();
    direct->runQuery("test-project", "(default)", query);
    const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
    state.counters["direct_ms"] = elapsed.count();
}

void NewTLSConnectionCPU(benchmark::State& state) {
    LocalHTTPServer server(
        [](httplib::Server& s) {
            s.Get("/", [](const httplib::Request&, httplib::Response& response) {
                response.set_content("ok", "text/plain");
            });
        },
        LocalHTTPServer::Security::selfSignedTLS);
    TrustBundle trust(server.certificatePEM());
    CurlHTTPSession::Options options;
    options.certificateAuthorities = trust.path();
    CurlHTTPSession session(options);
    HTTPRequest request;
    request.url = server.url("/");
    // The server closes each connection after its reply.
    request.headers = {{"Connection", "close"}};

    double firstCPU = -1;
    double laterCPU = 0;
    int later = 0;
    for (auto _ : state) {
        const double before = threadCPUMilliseconds();
        const auto reply = session.send(request);
        const double spent = threadCPUMilliseconds() - before;
        state.SetIterationTime(spent / 1e3);
        if (reply.status != 200) state.SkipWithError("the request failed");
        if (firstCPU < 0) {
            firstCPU = spent;
        } else {
            laterCPU += spent;
            ++later;
        }
    }
    state.counters["first_connection_cpu_ms"] = firstCPU;
    state.counters["later_connection_cpu_ms"] = later ? laterCPU / later : 0;
}

void SilentLinkRunEnd(benchmark::State& state) {
    constexpr auto requestTimeout = 1s;
    constexpr std::size_t writtenBeforeSilence = 10;
    for (auto _ : state) {
        Link link(updateCount);
        StoreFixture fixture;
        auto store = storeWithStagedUpdates(fixture, link.client(requestTimeout), 1);
        std::atomic<bool> done = false;
        std::chrono::steady_clock::time_point silentSince;
        std::thread watcher([&] {
            while (!done && link.writesReceived() < writtenBeforeSilence) std::this_thread::sleep_for(1ms);
            link.relay.goSilent();
            silentSince = std::chrono::steady_clock::now();
        });
        QCoro::waitFor(store->applyStagedChanges());
        const auto end = std::chrono::steady_clock::now();
        done = true;
        watcher.join();
        const std::chrono::duration<double> elapsed = end - silentSince;
        const std::chrono::duration<double> timeout = requestTimeout;
        state.SetIterationTime(elapsed.count());
        state.counters["run_end_s"] = elapsed.count();
        const double timeouts = elapsed.count() / timeout.count();
        state.counters["request_timeouts"] = timeouts;
        state.counters["left_staged"] = static_cast<double>(store->stagedChanges().size());
        std::printf(
            "silent link: %s; the run ended %.2f request time-outs after the link went silent (goal: at "
            "most %.1f, %s)\n",
            store->queryStatus().c_str(), timeouts, kSilentLinkTimeouts, goalVerdict(timeouts, kSilentLinkTimeouts));
    }
}

// Holds the first sending of each write until the connection has sat idle
// for the next of a fixed series of spacings (a write sent again goes at
// once), and counts the sendings of each write.
class SpacedWrites final : public HTTPSession {
public:
    explicit SpacedWrites(std::shared_ptr<HTTPSession> inner) : inner_(std::move(inner)) {}

    HTTPResponse send(const HTTPRequest& request, std::stop_token stop) override {
        if (request.method == "PATCH") {
            std::optional<std::chrono::milliseconds> spacing;
            {
                std::lock_guard lock(mutex_);
                if (++sendings_[request.url.substr(0, request.url.find('?'))] == 1) {
                    spacing = std::chrono::milliseconds(spacings_(random_));
                }
            }
            if (spacing) {
                const auto from = std::chrono::steady_clock::now();
                std::this_thread::sleep_until(lastReply_.load() + *spacing);
                std::lock_guard lock(mutex_);
                held_ += std::chrono::steady_clock::now() - from;
            }
        }
        auto reply = inner_->send(request, stop);
        lastReply_ = std::chrono::steady_clock::now();
        return reply;
    }

    // Time the writes were held, beyond what the run itself spent.
    std::chrono::steady_clock::duration held() const {
        std::lock_guard lock(mutex_);
        return held_;
    }
    // Writes sent more than once.
    int sentAgain() const {
        std::lock_guard lock(mutex_);
        int again = 0;
        for (const auto& [url, count] : sendings_) again += count > 1 ? 1 : 0;
        return again;
    }

private:
    std::shared_ptr<HTTPSession> inner_;
    mutable std::mutex mutex_;
    std::minstd_rand random_{78};
    std::uniform_int_distribution<int> spacings_{940, 1030};
    std::map<std::string, int> sendings_;
    std::chrono::steady_clock::duration held_{0};
    std::atomic<std::chrono::steady_clock::time_point> lastReply_{std::chrono::steady_clock::now()};
};

void IdleCloseNearWriteSpacing(benchmark::State& state) {
    constexpr int writeCount = 30;
    for (auto _ : state) {
        Link link(writeCount, 1s);
        StoreFixture fixture;
        auto session = std::make_shared<SpacedWrites>(applicationSession(link.trust.path()));
        auto store = fixture.connectedStore(link.client(session));
        store->setPageSize(writeCount);
        store->openCollectionPath("items");
        QCoro::waitFor(store->loadSelectedCollection());
        std::set<std::string> ids;
        for (const auto& document : store->documents()) ids.insert(document.id());
        store->setSelectedDocumentIDs(ids);
        store->stageBulkUpdate("n", FirestoreValue::integer(1));
        if (store->stagedChanges().size() != writeCount) state.SkipWithError("the updates were not staged");

        const auto start = std::chrono::steady_clock::now();
        QCoro::waitFor(store->applyStagedChanges());
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        const std::chrono::duration<double> busy = elapsed - session->held();
        state.SetIterationTime(elapsed.count());

        // A failed write the server never saw: still staged, and no PATCH
        // of its document reached the server.
        std::map<std::string, int> received;
        for (const auto& request : link.server.requests()) {
            if (request.method == "PATCH") ++received[documentPathOf(std::string_view(request.path).substr(4))];
        }
        int unseen = 0;
        for (const auto& change : store->stagedChanges()) unseen += received[documentPathOf(change.path)] ? 0 : 1;
        int receivedTwice = 0;
        for (const auto& [path, count] : received) receivedTwice += count > 1 ? 1 : 0;
        const std::chrono::duration<double> perRoundTrip = roundTrip;
        state.counters["failed_writes"] = static_cast<double>(store->stagedChanges().size());
        state.counters["failed_unseen_by_server"] = unseen;
        state.counters["sent_again"] = session->sentAgain();
        state.counters["received_twice"] = receivedTwice;
        state.counters["round_trips_per_write"] = busy.count() / writeCount / perRoundTrip.count();
        std::printf("idle close near the write spacing: %s; %d failed unseen by the server (goal: none, %s)\n",
                    store->queryStatus().c_str(), unseen, goalVerdict(unseen, 0));
    }
}

}  // namespace

BENCHMARK(SequentialUpdates)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(ClientUpdates)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(Query1000)->Iterations(6)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(NewTLSConnectionCPU)->Iterations(31)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(SilentLinkRunEnd)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(IdleCloseNearWriteSpacing)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication application(argc, argv);
    std::printf("load: %s\n", readFile("/proc/loadavg").c_str());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("load: %s\n", readFile("/proc/loadavg").c_str());
    return 0;
}
