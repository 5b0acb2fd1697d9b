// Running a query whose reply holds 1,000 documents (about 1 MB), end to end:
// the client writes the runQuery body, the libcurl session posts it to a
// local HTTP server and reads the reply, and the client decodes every result
// into typed documents. The time is per page; the aim is at most 3.6 ms.
// Next to it, the two halves: the same call without the transfer, and the
// transfer alone.

#include "Cloud/FirestoreClient.h"

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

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

// Answers every runQuery with the prepared reply, labelled as Firestore
// labels it. (cpp-httplib would compress a reply labelled exactly
// "application/json" with Brotli at its slowest setting, and the benchmark
// would time the server's compressor instead of the client.)
class QueryServer {
public:
    QueryServer() {
        server_.Post(".*", [](const httplib::Request&, httplib::Response& response) {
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

private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = -1;
};

// Runs the query once per iteration through a client on that session.
void runQueries(benchmark::State& state, std::shared_ptr<HTTPSession> session, const std::string& baseURL) {
    FirestoreRESTClient client(std::move(session), std::make_shared<FixedAccessTokenProvider>("token"), baseURL);
    const FirestoreQuery query = usersQuery();
    for (auto _ : state) {
        auto documents = client.runQuery("demo", "(default)", query);
        if (documents.size() != documentCount) state.SkipWithError("the reply lost documents");
        benchmark::DoNotOptimize(documents);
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
    HTTPRequest request;
    request.method = "POST";
    request.url = server.baseURL() + "/projects/demo/databases/(default)/documents:runQuery";
    request.headers = {{"Authorization", "Bearer token"}, {"Content-Type", "application/json"}};
    request.body = json::serialize(StructuredQueryRequest(usersQuery()).toJSON());
    for (auto _ : state) {
        auto response = session.send(request);
        if (response.body.size() != queryReply().size()) state.SkipWithError("the reply was cut short");
        benchmark::DoNotOptimize(response);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * queryReply().size()));
}
BENCHMARK(FetchQueryReply)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
