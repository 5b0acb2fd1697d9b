// Running a query whose reply holds 1,000 documents (about 1 MB), end to end:
// the client writes the runQuery body, the libcurl session posts it to a
// local HTTP server and reads the reply, and the client decodes every result
// into typed documents. PageQueryPerTransferAndParse times, round by round so
// that all three see the same load, the query end to end, the transfer alone
// (the same request through the session, nothing decoded) and a plain
// simdjson parse of the reply; the aim: end to end at most 2.5 times the
// transfer and the parse together, whatever the machine's speed. Beside it,
// for information, the same call without the transfer and the transfer
// alone as benchmarks of their own.
//
// ReadPathFirstAndWarm puts the first page a person opens next to the warm
// ones, measured in the same run: the first query of a fresh process
// (FirestoreReadProbe, timed from here between the "go" it is sent and the
// "done" it answers), once as the very first request of the process ("cold")
// and once after the requests of a workspace opening ("opened": the project's
// first small requests); the median of warm queries in this process; and, as
// the yardstick, the transfer alone plus the typed decode alone of the same
// reply. The aim: the warm median at most 1.3x the yardstick. The first
// query is printed beside the warm ones, without a goal: over a real link a
// query takes far longer than the difference.
//
// Each opened probe's first query is also held against warm queries of the
// same process: the probe runs a dozen more back to back after its first
// two, and its own times of the queries (from the call to its return) are
// compared. Across two processes the ratio would also carry what differs
// between them (the processor a process lands on, the probe's waking up to
// its "go" and its answer's way back). The ratio against this process's warm
// queries, timed from here, is printed too.

#include "BenchmarkGoal.h"
#include "Cloud/FirestoreClient.h"
#include "Values/JSONReading.h"

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <barrier>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using namespace tamrel;

constexpr int documentCount = 1000;

FirestoreDocument makeDocument(int i) {
    const std::string n = std::to_string(i);
    FieldMap fields{
        {"name", FirestoreValue::string("User number " + n + " with a longer display name")},
        {"age", FirestoreValue::integer(20 + i % 50)},
        {"score", FirestoreValue::doubleValue(i * 1.25)},
        {"active", FirestoreValue::boolean(i % 2 == 0)},
        {"deleted", FirestoreValue::null()},
        {"createdAt",
         FirestoreValue::timestamp(*parseRFC3339("2024-05-06T07:08:09.123456Z") + std::chrono::microseconds(i))},
        {"home", FirestoreValue::geoPoint(51.5, -0.12)},
        {"manager", FirestoreValue::reference("projects/demo/databases/(default)/documents/users/user0")},
        {"tags", FirestoreValue::array(
                     {FirestoreValue::string("alpha"), FirestoreValue::string("beta"), FirestoreValue::integer(3)})},
        {"profile", FirestoreValue::map(FieldMap{
                        {"city", FirestoreValue::string("London")},
                        {"zip", FirestoreValue::string("N1 9GU")},
                        {"visits", FirestoreValue::map(FieldMap{
                                       {"count", FirestoreValue::integer(i)},
                                       {"last", FirestoreValue::timestamp(*parseRFC3339("2024-06-01T10:00:00.5Z"))},
                                   })},
                    })},
        {"notes", FirestoreValue::string(
                      "Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor incididunt ut "
                      "labore et dolore magna aliqua.")},
    };
    return FirestoreDocument{"projects/demo/databases/(default)/documents/users/user" + n, std::move(fields),
                             parseRFC3339("2024-01-02T03:04:05.123456Z"), parseRFC3339("2024-01-02T03:04:05.654321Z")};
}

// The runQuery reply: one result per document, each with its read time.
const std::string& queryReply() {
    static const std::string reply = [] {
        nlohmann::json results = nlohmann::json::array();
        for (int i = 0; i < documentCount; ++i) {
            results.push_back({{"document", makeDocument(i).toJSON()}, {"readTime", "2024-06-01T10:00:00.123456Z"}});
        }
        return json::serialize(results);
    }();
    return reply;
}

FirestoreQuery usersQuery() {
    return FirestoreQuery(
        "users", {QueryFilter{Uuid::random(), "age", QueryOperator::greaterThanOrEqual, FirestoreValue::integer(0)}},
        {}, documentCount);
}

// The request the client sends for the page.
HTTPRequest pageRequest(const std::string& baseURL) {
    HTTPRequest request;
    request.method = "POST";
    request.url = baseURL + "/projects/demo/databases/(default)/documents:runQuery";
    request.headers = {{"Authorization", "Bearer token"}, {"Content-Type", "application/json"}};
    request.body = json::serialize(StructuredQueryRequest(usersQuery()).toJSON());
    return request;
}

// Answers every runQuery with the prepared reply, labelled as Firestore
// labels it. (cpp-httplib would compress a reply labelled exactly
// "application/json" with Brotli at its slowest setting, and the benchmark
// would time the server's compressor instead of the client.)
//
// It also answers the two small requests of a workspace opening (the database
// list and the root collections), and keeps a connection open for as many
// requests as come: Firestore does, where cpp-httplib would close it after
// five and time a new connection into every fifth query.
class QueryServer {
public:
    QueryServer() {
        server_.set_keep_alive_max_count(1'000'000);
        server_.Get(".*", [](const httplib::Request&, httplib::Response& response) {
            response.set_content(R"x({"databases":[{"name":"projects/demo/databases/(default)"}]})x",
                                 "application/json; charset=UTF-8");
        });
        server_.Post(".*", [](const httplib::Request& request, httplib::Response& response) {
            if (request.path.ends_with(":listCollectionIds")) {
                response.set_content(R"({"collectionIds":["users"]})", "application/json; charset=UTF-8");
                return;
            }
            response.set_content(queryReply(), "application/json; charset=UTF-8");
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        if (port_ <= 0) throw std::runtime_error("The benchmark server could not bind to 127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~QueryServer() {
        server_.stop();
        thread_.join();
    }
    std::string baseURL() const { return "http://127.0.0.1:" + std::to_string(port_) + "/v1"; }

    // Has every worker thread of the server answer two queries. The server
    // copies the 1 MB reply for each answer, and a thread's first two
    // copies take 3 to 4 ms more than the later ones (glibc maps the first
    // one apart and grows the thread's own heap for the second). A
    // connection keeps its worker, so a fresh process would otherwise meet
    // a fresh worker and have the server's first answers timed as its own
    // first query. Firestore's servers are long warm.
    void warmWorkers() const {
        const std::size_t workers = CPPHTTPLIB_THREAD_POOL_COUNT;
        for (int round = 0; round < 2; ++round) {
            // Every connection is held until all are answered, so each was
            // answered by a worker of its own.
            std::barrier allAnswered(static_cast<std::ptrdiff_t>(workers));
            std::vector<std::thread> clients;
            for (std::size_t i = 0; i < workers; ++i) {
                clients.emplace_back([&] {
                    CurlHTTPSession session;
                    HTTPRequest request;
                    request.method = "POST";
                    request.url = baseURL() + "/projects/demo/databases/(default)/documents:runQuery";
                    request.body = "{}";
                    try {
                        (void)session.send(request);
                    } catch (const std::exception& error) {
                        std::fprintf(stderr, "warming the server's workers: %s\n", error.what());
                    }
                    allAnswered.arrive_and_wait();
                });
            }
            for (auto& client : clients) client.join();
        }
    }

private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = -1;
};

// Runs the query once per iteration through a client on that session. Each
// page is kept until the next one replaces it, as the window keeps the page
// it shows: a page dropped before the next read would let the allocator hand
// its memory back to the system and fault it in again for the next page.
void runQueries(benchmark::State& state, std::shared_ptr<HTTPSession> session, const std::string& baseURL) {
    FirestoreRESTClient client(std::move(session), std::make_shared<FixedAccessTokenProvider>("token"), baseURL);
    const FirestoreQuery query = usersQuery();
    std::vector<FirestoreDocument> shown;
    for (auto _ : state) {
        auto documents = client.runQuery("demo", "(default)", query);
        if (documents.size() != documentCount) state.SkipWithError("the reply lost documents");
        shown = std::move(documents);
        benchmark::DoNotOptimize(shown);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * queryReply().size()));
    state.counters["replyBytes"] = static_cast<double>(queryReply().size());
}

void RunQueryOverLocalHTTP(benchmark::State& state) {
    QueryServer server;
    runQueries(state, std::make_shared<CurlHTTPSession>(), server.baseURL());
}
BENCHMARK(RunQueryOverLocalHTTP)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same call with the transfer left out: the session hands back a copy of
// the reply at once.
class ReplyingSession final : public HTTPSession {
public:
    HTTPResponse send(const HTTPRequest&, std::stop_token) override { return HTTPResponse{200, {}, queryReply()}; }
};

void RunQueryWithoutNetwork(benchmark::State& state) {
    runQueries(state, std::make_shared<ReplyingSession>(), "http://127.0.0.1:1/v1");
}
BENCHMARK(RunQueryWithoutNetwork)->Unit(benchmark::kMillisecond)->UseRealTime();

// The transfer alone: the same request and reply through the session, with
// nothing decoded.
void FetchQueryReply(benchmark::State& state) {
    QueryServer server;
    CurlHTTPSession session;
    const HTTPRequest request = pageRequest(server.baseURL());
    for (auto _ : state) {
        auto response = session.send(request);
        if (response.body.size() != queryReply().size()) state.SkipWithError("the reply was cut short");
        benchmark::DoNotOptimize(response);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * queryReply().size()));
}
BENCHMARK(FetchQueryReply)->Unit(benchmark::kMillisecond)->UseRealTime();

// --- The query against its transfer and a plain parse -------------------------

using Clock = std::chrono::steady_clock;

double milliseconds(Clock::duration duration) { return std::chrono::duration<double, std::milli>(duration).count(); }

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Medians, in milliseconds, of the page query end to end, the transfer of
// the same reply alone, and a step taken on that reply's body.
struct RoundMedians {
    double query;
    double transfer;
    double reply;
};

// Times `rounds` rounds against `server`, the three parts of each round
// side by side so that they see the same load: the page query through the
// client, the same request through the session alone, and `onReply` on the
// reply's body (a plain parse, or the typed decode). Five rounds warm up
// first, not counted. The last page is kept until the next replaces it, as
// the window keeps it.
RoundMedians timeRounds(benchmark::State& state, const QueryServer& server, int rounds,
                        const std::function<void(const std::string&)>& onReply) {
    auto session = std::make_shared<CurlHTTPSession>();
    FirestoreRESTClient client(session, std::make_shared<FixedAccessTokenProvider>("token"), server.baseURL());
    const FirestoreQuery query = usersQuery();
    const HTTPRequest request = pageRequest(server.baseURL());
    std::vector<double> queryTimes;
    std::vector<double> transferTimes;
    std::vector<double> replyTimes;
    std::vector<FirestoreDocument> shown;
    for (int round = -5; round < rounds; ++round) {
        auto start = Clock::now();
        auto documents = client.runQuery("demo", "(default)", query);
        const double queryTime = milliseconds(Clock::now() - start);
        if (documents.size() != documentCount) state.SkipWithError("the reply lost documents");
        shown = std::move(documents);

        start = Clock::now();
        auto response = session->send(request);
        const double transferTime = milliseconds(Clock::now() - start);
        if (response.body.size() != queryReply().size()) state.SkipWithError("the reply was cut short");

        start = Clock::now();
        onReply(response.body);
        const double replyTime = milliseconds(Clock::now() - start);
        if (round < 0) continue;
        queryTimes.push_back(queryTime);
        transferTimes.push_back(transferTime);
        replyTimes.push_back(replyTime);
    }
    return {median(queryTimes), median(transferTimes), median(replyTimes)};
}

void PageQueryPerTransferAndParse(benchmark::State& state) {
    constexpr int rounds = 100;
    constexpr double goal = 2.5;
    QueryServer server;
    for (auto _ : state) {
        // Parsed where it is, as the client parses a reply body.
        const RoundMedians times = timeRounds(state, server, rounds, [](const std::string& body) {
            const auto parsed = json::Document::parseString(body);
            benchmark::DoNotOptimize(parsed.root().type());
        });
        const double ratio = times.query / (times.transfer + times.reply);
        state.SetIterationTime(times.query / 1000);
        state.counters["end_to_end_ms"] = times.query;
        state.counters["transfer_ms"] = times.transfer;
        state.counters["parse_ms"] = times.reply;
        state.counters["per_transfer_and_parse"] = ratio;
        std::printf(
            "page query end to end %.2f ms: %.2f times the transfer (%.2f ms) and a plain parse (%.2f ms); "
            "goal at most %.1f: %s\n",
            times.query, ratio, times.transfer, times.reply, goal, goalVerdict(ratio, goal));
    }
}
BENCHMARK(PageQueryPerTransferAndParse)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

// --- The first page next to the warm ones ------------------------------------

// FirestoreReadProbe in a child process, spoken to over two pipes.
class Probe {
public:
    Probe(const std::string& baseURL, const char* mode) {
        int toChild[2];
        int fromChild[2];
        if (pipe(toChild) != 0 || pipe(fromChild) != 0) throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, toChild[1]);
        posix_spawn_file_actions_addclose(&actions, fromChild[0]);
        std::string program = TAMREL_READ_PROBE;
        std::vector<char*> arguments = {program.data(), const_cast<char*>(baseURL.c_str()), const_cast<char*>(mode),
                                        nullptr};
        const int spawned = posix_spawn(&pid_, program.c_str(), &actions, nullptr, arguments.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(toChild[0]);
        close(fromChild[1]);
        if (spawned != 0) throw std::runtime_error("FirestoreReadProbe could not be started");
        toChild_ = fdopen(toChild[1], "w");
        fromChild_ = fdopen(fromChild[0], "r");
        if (readLine() != "ready") throw std::runtime_error("FirestoreReadProbe did not get ready");
    }
    ~Probe() {
        std::fclose(toChild_);  // end of input: the probe exits
        std::fclose(fromChild_);
        int status = 0;
        waitpid(pid_, &status, 0);
    }

    // One query, timed from here: from the request to the answer.
    double timedQuery() {
        const auto start = Clock::now();
        std::fputs("go\n", toChild_);
        std::fflush(toChild_);
        const std::string answer = readLine();
        const auto end = Clock::now();
        const std::string done = "done " + std::to_string(documentCount) + " ";
        if (!answer.starts_with(done)) throw std::runtime_error("the probe answered " + answer);
        // The probe's own count of the page faults the query took (unlike
        // the time, it does not depend on the machine's load), then its own
        // time of the query.
        std::size_t used = 0;
        const std::string counts = answer.substr(done.size());
        lastPageFaults = std::stod(counts, &used);
        lastOwnTime = std::stod(counts.substr(used)) / 1000;
        return milliseconds(end - start);
    }
    double lastPageFaults = 0;
    double lastOwnTime = 0;  // milliseconds

private:
    std::string readLine() {
        std::string line;
        for (int c = std::fgetc(fromChild_); c != EOF && c != '\n'; c = std::fgetc(fromChild_)) line += char(c);
        return line;
    }
    pid_t pid_ = -1;
    std::FILE* toChild_ = nullptr;
    std::FILE* fromChild_ = nullptr;
};

// The typed decode alone: what the client does with a reply body.
std::size_t decodeReply(const std::string& body) {
    const auto document = json::Document::parseString(body);
    std::size_t count = 0;
    for (const auto& result : document.root().array()) {
        if (auto node = result.object().optional("document")) {
            auto decoded = FirestoreDocument::fromJSON(*node);
            count += decoded.fields.empty() ? 0 : 1;
        }
    }
    return count;
}

void ReadPathFirstAndWarm(benchmark::State& state) {
    constexpr int processes = 7;
    constexpr int rounds = 60;
    constexpr double warmGoal = 1.3;
    QueryServer server;
    server.warmWorkers();
    for (auto _ : state) {
        // Fresh processes, the two kinds taking turns.
        std::vector<double> cold;
        std::vector<double> opened;
        std::vector<double> openedSecond;
        std::vector<double> coldFaults;
        std::vector<double> openedFaults;
        std::vector<double> secondFaults;
        // The opened probes' own times: the first query, the second, the
        // median of the warm ones; and the first against the warm ones.
        std::vector<double> firstOwn;
        std::vector<double> secondOwn;
        std::vector<double> warmOwn;
        std::vector<double> openedPerOwnWarm;
        for (int i = 0; i < processes; ++i) {
            {
                Probe probe(server.baseURL(), "cold");
                cold.push_back(probe.timedQuery());
                coldFaults.push_back(probe.lastPageFaults);
            }
            Probe probe(server.baseURL(), "opened");
            opened.push_back(probe.timedQuery());
            openedFaults.push_back(probe.lastPageFaults);
            firstOwn.push_back(probe.lastOwnTime);
            // The probe puts the page away after answering; give it the
            // time, or the second query would be timed with that work in it.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            openedSecond.push_back(probe.timedQuery());
            secondFaults.push_back(probe.lastPageFaults);
            secondOwn.push_back(probe.lastOwnTime);
            // Its warm queries, back to back; the probe's own times leave
            // out the page it replaces between two.
            std::vector<double> ownWarm;
            for (int round = -2; round < 10; ++round) {  // two to warm up, not counted
                probe.timedQuery();
                if (round >= 0) ownWarm.push_back(probe.lastOwnTime);
            }
            warmOwn.push_back(median(ownWarm));
            openedPerOwnWarm.push_back(firstOwn.back() / warmOwn.back());
        }

        // Warm queries in this process, and the yardstick's two halves,
        // round by round so that all three see the same load.
        const RoundMedians times = timeRounds(state, server, rounds, [&state](const std::string& body) {
            if (decodeReply(body) != documentCount) state.SkipWithError("the decode lost documents");
        });

        const double yardstick = times.transfer + times.reply;
        const double warmMedian = times.query;
        state.SetIterationTime(warmMedian / 1000);
        state.counters["first_cold_ms"] = median(cold);
        state.counters["first_opened_ms"] = median(opened);
        state.counters["second_opened_ms"] = median(openedSecond);
        state.counters["warm_ms"] = warmMedian;
        state.counters["first_cold_faults"] = median(coldFaults);
        state.counters["first_opened_faults"] = median(openedFaults);
        state.counters["second_opened_faults"] = median(secondFaults);
        state.counters["transfer_ms"] = times.transfer;
        state.counters["decode_ms"] = times.reply;
        state.counters["cold_per_warm"] = median(cold) / warmMedian;
        state.counters["opened_per_warm"] = median(opened) / warmMedian;
        state.counters["warm_per_yardstick"] = warmMedian / yardstick;
        state.counters["opened_per_yardstick"] = median(opened) / yardstick;
        state.counters["first_opened_own_ms"] = median(firstOwn);
        state.counters["second_opened_own_ms"] = median(secondOwn);
        state.counters["warm_own_ms"] = median(warmOwn);
        state.counters["opened_per_own_warm"] = median(openedPerOwnWarm);
        std::printf(
            "warm query %.2f ms (median of %d): %.2f times the transfer (%.2f ms) and the typed decode "
            "(%.2f ms); goal at most %.1f: %s\n",
            warmMedian, rounds, warmMedian / yardstick, times.transfer, times.reply, warmGoal,
            goalVerdict(warmMedian / yardstick, warmGoal));
        const double worstOwn = *std::max_element(openedPerOwnWarm.begin(), openedPerOwnWarm.end());
        const double worst = *std::max_element(opened.begin(), opened.end());
        std::printf("first query after opening / warm, in each process: median %.2f, worst process %.2f\n",
                    median(openedPerOwnWarm), worstOwn);
        std::printf("  against this process's warm queries, timed from here: median %.2f, worst process %.2f\n",
                    median(opened) / warmMedian, worst / warmMedian);
    }
}
BENCHMARK(ReadPathFirstAndWarm)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

}  // namespace
