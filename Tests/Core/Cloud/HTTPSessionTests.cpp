/*
 * Drives the libcurl loader, CurlHTTPSession and the URL helpers, mostly against real servers on
 * the loopback interface. The session tests send requests through one session and then compare the
 * reply or the thrown error with what the server's handlers recorded. Handlers run on server
 * threads, so recorded data sits behind a mutex or in an atomic. The source port of a request
 * stands for its connection: equal ports mean a kept connection, different ones a new connection.
 * Handlers that must hang wait at a shared gate, which has to open before their server stops. The
 * very first test needs a process in which libcurl has not been used yet.
 */
#include "Cloud/CurlLibrary.h"
#include "Cloud/HTTPSession.h"
#include "Failures.h"
#include "FileStoreTestSupport.h"
#include "LocalHTTPServer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>

#include <atomic>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <thread>

using namespace tamrel;
using namespace std::chrono_literals;
using tamrel::testing::failureOf;
using tamrel::testing::Gate;
using tamrel::testing::LocalHTTPServer;

namespace {

// What the server saw of one request.
struct Seen {
    std::string method;
    // The target as it came over the wire, query and escapes included, so a test can tell whether
    // the client rewrote the path.
    std::string target;
    httplib::Headers headers;
    std::string body;
    // The client's source port. Two requests with the same port came over the same connection.
    int remotePort = -1;
};

// Records every request and answers it with 200 and "ok".
struct RecordingServer {
    // Guards seen, which server threads append to while the test thread reads it.
    std::mutex mutex;
    std::vector<Seen> seen;
    // Declared last, so mutex and seen exist before a handler can run and are destroyed after the
    // server.
    LocalHTTPServer server{[this](httplib::Server& s) {
        auto handler = [this](const httplib::Request& request, httplib::Response& response) {
            {
                // The block ends the lock before the reply is built. Recording comes ahead of the
                // branches below, so a redirected request is counted too.
                std::lock_guard lock(mutex);
                seen.push_back({request.method, request.target, request.headers, request.body, request.remote_port});
            }
            if (request.target == "/redirect") {
                // This reply carries no X-Reply header and no body. A client that followed it
                // would show up as one more recorded request, for "/elsewhere".
                response.status = 302;
                response.set_header("Location", "/elsewhere");
                return;
            }
            if (request.target == "/cookie") response.set_header("Set-Cookie", "session=abc; Path=/");
            response.set_header("X-Reply", "yes");
            // A 201 lets a test see that the status is passed through and not merely reported as a
            // general success.
            response.status = request.target == "/created" ? 201 : 200;
            response.set_content("ok", "text/plain");
        };
        s.Get(".*", handler);
        s.Post(".*", handler);
        s.Patch(".*", handler);
        s.Delete(".*", handler);
    }};

    // Returns a copy made under the lock, so the caller can walk it while handlers are still
    // adding entries.
    std::vector<Seen> requests() {
        std::lock_guard lock(mutex);
        return seen;
    }
};

// Leaving out the body gives nullopt, which is distinct from an empty string: the request then has
// no body at all.
HTTPRequest request(std::string method, std::string url, HTTPHeaders headers = {},
                    std::optional<std::string> body = std::nullopt) {
    HTTPRequest r;
    r.method = std::move(method);
    r.url = std::move(url);
    r.headers = std::move(headers);
    r.body = std::move(body);
    return r;
}

// Runs f once and returns how long it took. The steady clock is immune to changes of the system
// time, and the cast drops fractions, so 899.9 ms counts as 899. If f throws, the exception passes
// through and there is no result.
template <typename F>
std::chrono::milliseconds timed(F&& f) {
    auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
}

// Every entry point of a loaded library, by name, so a forgotten one shows.
std::vector<std::pair<const char*, const void*>> entryPoints(const curl::Library& library) {
    // The casts to a plain pointer let functions of different signatures share one list, which the
    // tests compare with nullptr. A new member of curl::Library has to be added here by hand to be
    // covered.
    return {
        {"easy_cleanup", reinterpret_cast<const void*>(library.easy_cleanup)},
        {"easy_getinfo", reinterpret_cast<const void*>(library.easy_getinfo)},
        {"easy_init", reinterpret_cast<const void*>(library.easy_init)},
        {"easy_reset", reinterpret_cast<const void*>(library.easy_reset)},
        {"easy_setopt", reinterpret_cast<const void*>(library.easy_setopt)},
        {"easy_strerror", reinterpret_cast<const void*>(library.easy_strerror)},
        {"free", reinterpret_cast<const void*>(library.free)},
        {"global_init", reinterpret_cast<const void*>(library.global_init)},
        {"multi_add_handle", reinterpret_cast<const void*>(library.multi_add_handle)},
        {"multi_cleanup", reinterpret_cast<const void*>(library.multi_cleanup)},
        {"multi_info_read", reinterpret_cast<const void*>(library.multi_info_read)},
        {"multi_init", reinterpret_cast<const void*>(library.multi_init)},
        {"multi_perform", reinterpret_cast<const void*>(library.multi_perform)},
        {"multi_poll", reinterpret_cast<const void*>(library.multi_poll)},
        {"multi_remove_handle", reinterpret_cast<const void*>(library.multi_remove_handle)},
        {"multi_setopt", reinterpret_cast<const void*>(library.multi_setopt)},
        {"multi_strerror", reinterpret_cast<const void*>(library.multi_strerror)},
        {"multi_wakeup", reinterpret_cast<const void*>(library.multi_wakeup)},
        {"share_cleanup", reinterpret_cast<const void*>(library.share_cleanup)},
        {"share_init", reinterpret_cast<const void*>(library.share_init)},
        {"share_setopt", reinterpret_cast<const void*>(library.share_setopt)},
        {"slist_append", reinterpret_cast<const void*>(library.slist_append)},
        {"slist_free_all", reinterpret_cast<const void*>(library.slist_free_all)},
        {"url", reinterpret_cast<const void*>(library.url)},
        {"url_cleanup", reinterpret_cast<const void*>(library.url_cleanup)},
        {"url_get", reinterpret_cast<const void*>(library.url_get)},
        {"url_set", reinterpret_cast<const void*>(library.url_set)},
    };
}

// Asks the dynamic loader whether libcurl is already in the process. RTLD_NOLOAD makes dlopen
// return a handle just for a library that is present, so asking does not load it.
bool libcurlIsMapped() {
    void* handle = dlopen(curl::libraryName, RTLD_NOW | RTLD_NOLOAD);
    // A successful dlopen adds a reference even with RTLD_NOLOAD. Giving it back keeps the check
    // from holding the library in memory.
    if (handle) dlclose(handle);
    return handle != nullptr;
}

}  // namespace

// First in the program: nothing before it has used libcurl. The core does
// not link libcurl, so a program that never makes a request never loads it.
TEST(CurlLibraryTests, LibcurlIsLoadedByTheFirstUseOnly) {
    EXPECT_FALSE(libcurlIsMapped());
    CurlHTTPSession session;  // making a session does not load it either
    EXPECT_FALSE(libcurlIsMapped());
    // Joining a path to a URL is the first step here that needs libcurl, as the check after it
    // shows, even though no request is made.
    EXPECT_EQ(appendingPath("https://h.example/v1", "x"), "https://h.example/v1/x");
    EXPECT_TRUE(libcurlIsMapped());
}

// Checks that loading is all or nothing: either each listed pointer is set, or each is null and
// failure says why.
TEST(CurlLibraryTests, LoadsEveryEntryPointOrNone) {
    const curl::Library& loaded = curl::library();
    ASSERT_TRUE(loaded.isLoaded()) << loaded.failure;
    for (const auto& [name, entry] : entryPoints(loaded)) EXPECT_NE(entry, nullptr) << name;
    // Repeated calls give the same object, so references to it can be kept and compared by
    // address.
    EXPECT_EQ(&curl::library(), &loaded);

    // load() returns a separate Library by value, so a failed attempt here does not replace the
    // shared one that the other tests use.
    const curl::Library missing = curl::load("libtamrel-no-such-library.so.0");
    EXPECT_FALSE(missing.isLoaded());
    EXPECT_TRUE(missing.failure.starts_with("libcurl could not be loaded")) << missing.failure;
    for (const auto& [name, entry] : entryPoints(missing)) EXPECT_EQ(entry, nullptr) << name;

    // A library that is not libcurl: nothing is left half set up.
    const curl::Library other = curl::load("libz.so.1");
    // zlib opens without trouble but exports none of curl's functions, so this failure comes from
    // looking up a symbol and not from opening the file. The message names the missing function in
    // full.
    EXPECT_FALSE(other.isLoaded());
    EXPECT_EQ(other.failure, "libcurl has no function curl_easy_cleanup.");
    for (const auto& [name, entry] : entryPoints(other)) EXPECT_EQ(entry, nullptr) << name;
}

// Sends five requests one after another and compares what the server recorded with what was asked
// for, by position.
TEST(CurlHTTPSessionTests, SendsMethodHeadersAndBodyExactly) {
    RecordingServer server;
    CurlHTTPSession session;
    // The two POST cases differ in whether there is a body, because a POST without one still has
    // to go out as a POST.
    struct Case {
        const char* method;
        std::optional<std::string> body;
        HTTPHeaders headers;
    } cases[] = {
        {"GET", std::nullopt, {{"Authorization", "Bearer t0k"}, {"Accept", "application/json"}}},
        {"POST", R"({"pageSize":1000})", {{"Content-Type", "application/json"}}},
        {"PATCH", R"({"fields":{}})", {{"Content-Type", "application/json"}}},
        {"DELETE", std::nullopt, {}},
        {"POST", std::nullopt, {}},
    };
    for (const auto& c : cases) {
        auto reply = session.send(request(c.method, server.server.url("/created"), c.headers, c.body));
        EXPECT_EQ(reply.status, 201) << c.method;
        EXPECT_EQ(reply.body, "ok");
        // The server wrote "X-Reply", so finding it in lower case shows that the lookup ignores
        // case.
        EXPECT_EQ(reply.header("x-reply"), "yes");
    }
    auto seen = server.requests();
    // Stops the test on a mismatch, since the loop below uses the same index for seen and cases.
    // The order matches because each send returned before the next began.
    ASSERT_EQ(seen.size(), std::size(cases));
    for (std::size_t i = 0; i < seen.size(); ++i) {
        const auto& c = cases[i];
        const auto& s = seen[i];
        SCOPED_TRACE(c.method);
        EXPECT_EQ(s.method, c.method);
        EXPECT_EQ(s.body, c.body.value_or(""));
        // Gives nullopt for an absent header, so that "not sent" can be told from "sent with an
        // empty value".
        auto header = [&](const char* name) -> std::optional<std::string> {
            auto found = s.headers.find(name);
            if (found == s.headers.end()) return std::nullopt;
            return found->second;
        };
        EXPECT_EQ(header("User-Agent"), "Tamrel/1.0 Linux");
        for (const auto& [name, value] : c.headers) EXPECT_EQ(header(name.c_str()), value) << name;
        // Only what the caller asked for: no form type on a body, no expect
        // round trip, no cookies.
        if (!c.body) {
            // Matters most for the POST without a body, where libcurl would by default add a form
            // content type of its own.
            EXPECT_EQ(header("Content-Type"), std::nullopt);
        }
        EXPECT_EQ(header("Expect"), std::nullopt);
        EXPECT_EQ(header("Cookie"), std::nullopt);
    }
}

TEST(CurlHTTPSessionTests, PathGoesOutAsIsAndRedirectsAndCookiesAreNotFollowed) {
    RecordingServer server;
    CurlHTTPSession session;
    // The path mixes dot segments, an escaped slash and escaped dots. By default libcurl would
    // shorten "/a/./b/../c" to "/a/c" before sending.
    auto reply = session.send(request("GET", server.server.url("/v1/a/./b/../c%2F%20d?x=%2E%2E")));
    EXPECT_EQ(reply.status, 200);

    auto redirect = session.send(request("GET", server.server.url("/redirect")));
    EXPECT_EQ(redirect.status, 302);
    EXPECT_EQ(redirect.header("Location"), "/elsewhere");

    // The reply sets a cookie for every path. The request after it goes through the same session
    // and must still carry none.
    session.send(request("GET", server.server.url("/cookie")));
    session.send(request("GET", server.server.url("/after-cookie")));

    auto seen = server.requests();
    // Four sends must give exactly four requests. A followed redirect would add a fifth and shift
    // the entries checked below.
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].target, "/v1/a/./b/../c%2F%20d?x=%2E%2E");
    EXPECT_EQ(seen[1].target, "/redirect");
    EXPECT_EQ(seen[2].target, "/cookie");
    EXPECT_EQ(seen[3].target, "/after-cookie");
    EXPECT_EQ(seen[3].headers.count("Cookie"), 0u);
}

// Compares source ports to see which requests shared a connection, first in sequence and then from
// six threads on one session.
TEST(CurlHTTPSessionTests, ReusesConnectionsAndServesSeveralThreads) {
    RecordingServer server;
    CurlHTTPSession session;
    session.send(request("GET", server.server.url("/one")));
    session.send(request("GET", server.server.url("/two")));
    auto sequential = server.requests();
    ASSERT_EQ(sequential.size(), 2u);
    EXPECT_EQ(sequential[0].remotePort, sequential[1].remotePort) << "the second request opened a new connection";

    // Writes and reads alike go on the kept connection.
    session.send(request("PATCH", server.server.url("/write"), {}, "{}"));
    auto query = request("POST", server.server.url("/query"), {}, "{}");
    // Marks this POST as repeatable, while the PATCH before it is not, so both kinds are checked
    // for reuse of the connection.
    query.repeatable = true;
    session.send(query);
    auto mixed = server.requests();
    ASSERT_EQ(mixed.size(), 4u);
    EXPECT_EQ(mixed[2].remotePort, mixed[1].remotePort) << "the write opened a new connection";
    EXPECT_EQ(mixed[3].remotePort, mixed[1].remotePort) << "the read opened a new connection";

    // Atomic because all six threads add to it.
    std::atomic<int> succeeded = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        // t is captured by value, since the loop changes it while the threads are running. The
        // rest is shared by reference and outlives them because of the joins below.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 5; ++i) {
                auto reply = session.send(request("GET", server.server.url("/t" + std::to_string(t))));
                if (reply.status == 200 && reply.body == "ok") ++succeeded;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    // Six threads with five requests each make 30, so a single failed or mixed-up reply shows.
    EXPECT_EQ(succeeded, 30);
    // The server has seen 34 requests by now, 4 in sequence and 30 from threads. With a connection
    // for each, the set would hold far more ports than the limit below.
    std::set<int> ports;
    for (const auto& s : server.requests()) ports.insert(s.remotePort);
    // Each worker keeps reusing what it opened; never one connection per request.
    EXPECT_LT(ports.size(), 20u);
}

// Covers two separate limits: requestTimeout ends a transfer on which nothing arrives,
// resourceTimeout ends one that takes too long overall. Both surface as timedOut.
TEST(CurlHTTPSessionTests, StalledServerTimesOutAsTransportError) {
    // Shared ownership, because the handlers and the stop hook each keep a copy of the pointer.
    auto gate = std::make_shared<Gate>();
    LocalHTTPServer server([gate](httplib::Server& s) {
        s.Get("/stall", [gate](const httplib::Request&, httplib::Response& response) {
            gate->wait();
            response.set_content("late", "text/plain");
        });
        // Sends a byte every 50 ms: never idle, but never done in time.
        s.Get("/trickle", [gate](const httplib::Request&, httplib::Response& response) {
            response.set_chunked_content_provider("text/plain", [gate](std::size_t, httplib::DataSink& sink) {
                // The wait serves as the 50 ms pause between bytes and yields true once the gate
                // is open. Returning false then ends the response.
                if (gate->wait(50ms)) return false;
                sink.write("x", 1);
                return true;
            });
        });
    });
    // Lets waiting handlers return before the server stops. A handler still stuck at the gate
    // would keep its server thread from finishing.
    server.beforeStop([gate] { gate->open(); });

    struct Case {
        CurlHTTPSession::Options options;
        const char* target;
        // Set a little below the limit under test, 900 ms for 1 s and 250 ms for 300 ms, to leave
        // room for timer inaccuracy.
        std::chrono::milliseconds atLeast;
    } cases[] = {
        {{.requestTimeout = 1s, .resourceTimeout = 10s}, "/stall", 900ms},
        {{.requestTimeout = 10s, .resourceTimeout = 300ms}, "/trickle", 250ms},
    };
    for (const auto& c : cases) {
        // Options are given at construction, so each case needs its own session.
        CurlHTTPSession session(c.options);
        auto elapsed = timed([&] {
            auto error = failureOf<HTTPTransportError>([&] { session.send(request("GET", server.url(c.target))); });
            EXPECT_EQ(error.code(), HTTPTransportError::Code::timedOut) << error.what();
        });
        EXPECT_GE(elapsed, c.atLeast) << c.target;
        // The other limit in each case is 10 s, so ending within 5 s shows that the short one did
        // the work.
        EXPECT_LT(elapsed, 5s) << c.target;
    }
}

// Cancels a request from another thread at two points: before any reply has come, and while the
// body is arriving.
TEST(CurlHTTPSessionTests, StopTokenCancelsMidTransferWithTheCancellationError) {
    auto gate = std::make_shared<Gate>();
    // These promises tell the test thread how far the server has come. A promise can be set just
    // once, so each target may be requested a single time.
    auto arrived = std::make_shared<std::promise<void>>();
    auto bodyStarted = std::make_shared<std::promise<void>>();
    LocalHTTPServer server([&](httplib::Server& s) {
        s.Get("/stall", [gate, arrived](const httplib::Request&, httplib::Response& response) {
            arrived->set_value();
            gate->wait();
            response.set_content("late", "text/plain");
        });
        s.Get("/trickle", [gate, bodyStarted](const httplib::Request&, httplib::Response& response) {
            response.set_chunked_content_provider(
                "text/plain", [gate, bodyStarted, first = true](std::size_t, httplib::DataSink& sink) mutable {
                    if (first) bodyStarted->set_value();
                    first = false;
                    sink.write("x", 1);
                    // Goes on with a byte about every 20 ms until the gate opens, so the transfer
                    // is active but unfinished when the cancellation comes.
                    return !gate->wait(20ms);
                });
        });
    });
    server.beforeStop([gate] { gate->open(); });
    CurlHTTPSession session;

    for (std::string target : {"/stall", "/trickle"}) {
        SCOPED_TRACE(target);
        std::stop_source source;
        // get_future may be called once per promise, so it is called just for the target of this
        // round.
        auto started = target == "/stall" ? arrived->get_future() : bodyStarted->get_future();
        std::thread canceller([&] {
            // Waits until the request is under way, so the stop falls in mid-transfer. The result
            // is ignored on purpose: after 5 s the stop is requested anyway, and the test fails on
            // time instead of hanging.
            started.wait_for(5s);
            source.request_stop();
        });
        auto elapsed = timed([&] {
            EXPECT_THROW(session.send(request("GET", server.url(target)), source.get_token()), CancellationError);
        });
        // The thread uses source and started by reference, so it has to end before they go out of
        // scope.
        canceller.join();
        // Stays below the 5 s fallback above, so a cancellation that came through the fallback
        // does not pass.
        EXPECT_LT(elapsed, 2s);
    }

    // Already cancelled: nothing is sent.
    std::stop_source cancelled;
    cancelled.request_stop();
    EXPECT_THROW(session.send(request("GET", server.url("/never")), cancelled.get_token()), CancellationError);
}

TEST(CurlHTTPSessionTests, UnreachableAndUntrustedPeersFailAsTransportErrors) {
    CurlHTTPSession session;
    int closedPort;
    {
        // This server exists just to obtain a port number. It is gone at the end of the block, so
        // a connection to that port is refused.
        LocalHTTPServer server([](httplib::Server&) {});
        closedPort = server.port();
    }
    auto refused = failureOf<HTTPTransportError>(
        [&] { session.send(request("GET", "http://127.0.0.1:" + std::to_string(closedPort) + "/")); });
    EXPECT_EQ(refused.code(), HTTPTransportError::Code::cannotConnect) << refused.what();
    EXPECT_FALSE(refused.mayHaveReachedServer());

    // Counts requests that reach the handler. Zero at the end proves that the failed certificate
    // check came before any request was handed over.
    std::atomic<int> served = 0;
    LocalHTTPServer tls(
        [&](httplib::Server& s) {
            s.Get("/", [&](const httplib::Request&, httplib::Response& response) {
                ++served;
                response.set_content("secret", "text/plain");
            });
        },
        LocalHTTPServer::Security::selfSignedTLS);
    auto untrusted = failureOf<HTTPTransportError>([&] { session.send(request("GET", tls.url("/"))); });
    EXPECT_EQ(untrusted.code(), HTTPTransportError::Code::tls) << untrusted.what();
    EXPECT_FALSE(untrusted.mayHaveReachedServer());
    EXPECT_EQ(served, 0);

    // An unsupported scheme, a string that is no URL, and a local file, which libcurl itself could
    // read. The session must refuse all three.
    for (const char* url : {"ftp://127.0.0.1/x", "not a url", "file:///etc/passwd"}) {
        EXPECT_THROW(session.send(request("GET", url)), HTTPTransportError) << url;
    }
    EXPECT_THROW(session.send(request("GET", tls.url("/"), {{"X-Injected", "a\r\nEvil: 1"}})), HTTPTransportError);
}

// A table test without a server: each libcurl result is turned into an error code, and the code
// alone then decides whether the request may have arrived.
TEST(CurlHTTPSessionTests, FailuresTellWhetherTheRequestMayHaveReachedTheServer) {
    using Code = HTTPTransportError::Code;
    struct Row {
        CURLcode result;
        Code code;
        // True also covers doubt. A caller may treat a request as unsent just when this is false.
        bool mayHaveReachedServer;
    } rows[] = {
        // No connection was made: nothing of the request left.
        {CURLE_COULDNT_RESOLVE_HOST, Code::cannotConnect, false},
        {CURLE_COULDNT_RESOLVE_PROXY, Code::cannotConnect, false},
        {CURLE_COULDNT_CONNECT, Code::cannotConnect, false},
        {CURLE_SSL_CONNECT_ERROR, Code::tls, false},
        {CURLE_PEER_FAILED_VERIFICATION, Code::tls, false},
        {CURLE_URL_MALFORMAT, Code::badURL, false},
        {CURLE_UNSUPPORTED_PROTOCOL, Code::badURL, false},
        // The connection broke after the request went out.
        {CURLE_SEND_ERROR, Code::connectionLost, true},
        {CURLE_RECV_ERROR, Code::connectionLost, true},
        {CURLE_GOT_NOTHING, Code::connectionLost, true},
        {CURLE_PARTIAL_FILE, Code::connectionLost, true},
        {CURLE_HTTP2, Code::connectionLost, true},
        {CURLE_HTTP2_STREAM, Code::connectionLost, true},
        // These do not tell, so they count as having reached it.
        {CURLE_OPERATION_TIMEDOUT, Code::timedOut, true},
        {CURLE_WEIRD_SERVER_REPLY, Code::other, true},
        {CURLE_ABORTED_BY_CALLBACK, Code::cancelled, true},
    };
    for (const auto& row : rows) {
        const auto code = CurlHTTPSession::failureCode(row.result);
        EXPECT_EQ(code, row.code) << row.result;
        EXPECT_EQ(HTTPTransportError(code, "x").mayHaveReachedServer(), row.mayHaveReachedServer) << row.result;
    }
    // A failure before anything was sent says so whatever its code.
    const HTTPTransportError unsent(Code::other, HTTPTransportError::Delivery::notSent, "not started");
    // Code::other alone counts as possibly delivered, as in the row for CURLE_WEIRD_SERVER_REPLY.
    // The explicit notSent overrides that.
    EXPECT_FALSE(unsent.mayHaveReachedServer());
}

TEST(CurlHTTPSessionTests, AWriteWhoseReplyIsLostReachesTheServerOnce) {
    // The server acts on every PATCH and then loses its reply: the connection
    // closes with no byte, or halfway through the body.
    std::mutex mutex;
    // Counts PATCH requests by path. A silent second attempt would make a count 2.
    std::map<std::string, int> patches;
    std::map<std::string, int> patchPorts;
    int readPort = -1;
    LocalHTTPServer server([&](httplib::Server& s) {
        s.Get(".*", [&](const httplib::Request& request, httplib::Response& response) {
            {
                std::lock_guard lock(mutex);
                readPort = request.remote_port;
            }
            response.set_content("ok", "text/plain");
        });
        s.Patch(".*", [&](const httplib::Request& request, httplib::Response& response) {
            {
                std::lock_guard lock(mutex);
                // Counted before the reply is spoiled, so the write has taken effect on the server
                // whatever the client gets to see.
                ++patches[request.path];
                patchPorts[request.path] = request.remote_port;
            }
            if (request.path == "/dropped") {
                LocalHTTPServer::dropConnection(request);
                return;
            }
            // Announces 10 bytes, writes 5 and then returns false, so the connection ends with
            // half the body missing.
            response.set_content_provider(10, "application/json",
                                          [](std::size_t, std::size_t, httplib::DataSink& sink) {
                                              sink.write("{\"a\":", 5);
                                              return false;
                                          });
        });
    });
    CurlHTTPSession session;
    for (const char* target : {"/dropped", "/cut"}) {
        SCOPED_TRACE(target);
        // A read first, so that the write finds a kept connection: libcurl
        // would send a request again on a new one when a kept one closes
        // without a reply.
        EXPECT_EQ(session.send(request("GET", server.url("/"))).body, "ok");
        // The error must reach the caller as a lost connection that may have been delivered, so
        // that the caller decides whether to try again.
        auto lost = failureOf<HTTPTransportError>([&] {
            session.send(request("PATCH", server.url(target), {{"Content-Type", "application/json"}}, "{}"));
        });
        EXPECT_EQ(lost.code(), HTTPTransportError::Code::connectionLost) << lost.what();
        EXPECT_TRUE(lost.mayHaveReachedServer());
        std::lock_guard lock(mutex);
        EXPECT_EQ(patches[target], 1);
        // Guards the test's own premise. Had the write opened a fresh connection, a count of 1
        // would say nothing about kept ones.
        EXPECT_EQ(patchPorts[target], readPort) << "the write did not go on the kept connection";
    }
}

TEST(CurlHTTPSessionTests, AWriteAfterTheServerClosedTheKeptConnectionGoesOnANewOne) {
    // Over TLS the server's close of an idle connection leaves its
    // close_notify waiting on it, which libcurl takes for a live connection.
    std::mutex mutex;
    std::vector<std::pair<std::string, int>> seen;
    LocalHTTPServer server(
        [&](httplib::Server& s) {
            auto handler = [&](const httplib::Request& request, httplib::Response& response) {
                std::lock_guard lock(mutex);
                seen.emplace_back(request.method, request.remote_port);
                response.set_content("ok", "text/plain");
            };
            s.Get(".*", handler);
            s.Patch(".*", handler);
        },
        LocalHTTPServer::Security::selfSignedTLS);
    const tamrel::testing::TemporaryDirectory folder;
    const auto authorities = folder / "authorities.pem";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the session is given its path.
    std::ofstream(authorities) << server.certificatePEM();
    // The server's certificate is self-signed, so the session accepts it just because that
    // certificate is named here as an authority.
    CurlHTTPSession session({.certificateAuthorities = authorities.string()});

    EXPECT_EQ(session.send(request("GET", server.url("/"))).body, "ok");
    // The test server closes connections idle for a second.
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(session.send(request("PATCH", server.url("/w"), {}, "{}")).body, "ok");
    EXPECT_EQ(session.send(request("GET", server.url("/"))).body, "ok");

    std::lock_guard lock(mutex);
    // Three requests for three sends: the PATCH arrived once, with no second copy on another
    // connection.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[1].first, "PATCH");
    // A different port shows that the write did not go out on the connection the server had
    // closed.
    EXPECT_NE(seen[1].second, seen[0].second);
    EXPECT_EQ(seen[2].second, seen[1].second) << "the new connection was not kept";
}

// Shows that delivery is judged by whether a connection stood, not by the error code: two cases
// both end as timedOut but differ in mayHaveReachedServer.
TEST(CurlHTTPSessionTests, ARequestSentOnNoConnectionIsNotSentWhateverEndedIt) {
    // A listener that takes connections and never answers: over TLS the
    // handshake never ends, so no connection stands and the request never
    // leaves; over plain HTTP the request goes out and no reply comes.
    const int silent = socket(AF_INET, SOCK_STREAM, 0);
    // Zeroed, so the port is 0 and bind picks a free one.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ASSERT_EQ(bind(silent, reinterpret_cast<sockaddr*>(&address), size), 0);
    // The kernel completes TCP connections for a listening socket by itself, so clients connect
    // although accept is never called. The backlog of 8 has room for the two connections made
    // here.
    ASSERT_EQ(listen(silent, 8), 0);
    // Reads back the port that bind chose. It is in network byte order, hence the ntohs below.
    ASSERT_EQ(getsockname(silent, reinterpret_cast<sockaddr*>(&address), &size), 0);
    const std::string port = std::to_string(ntohs(address.sin_port));
    int closedPort;
    {
        LocalHTTPServer server([](httplib::Server&) {});
        closedPort = server.port();
    }

    struct Case {
        std::string url;
        HTTPTransportError::Code code;
        bool mayHaveReachedServer;
    } cases[] = {
        {"https://127.0.0.1:" + port + "/w", HTTPTransportError::Code::timedOut, false},
        {"http://127.0.0.1:" + std::to_string(closedPort) + "/w", HTTPTransportError::Code::cannotConnect, false},
        {"http://127.0.0.1:" + port + "/w", HTTPTransportError::Code::timedOut, true},
    };
    // The 1 s limit ends the two silent cases, well before the 10 s one.
    CurlHTTPSession session({.requestTimeout = 1s, .resourceTimeout = 10s});
    for (const auto& c : cases) {
        auto error = failureOf<HTTPTransportError>([&] { session.send(request("PATCH", c.url, {}, "{}")); });
        EXPECT_EQ(error.code(), c.code) << c.url << ": " << error.what();
        EXPECT_EQ(error.mayHaveReachedServer(), c.mayHaveReachedServer) << c.url;
    }
    close(silent);
}

// Checks that a session offers its earlier TLS session on each new connection, which allows a
// shorter handshake, even when the new connection is opened beside one in use.
TEST(CurlHTTPSessionTests, NewConnectionsOfASessionResumeItsTLSSession) {
    // Each connection's TLS session, by path: whether it resumed an earlier
    // one. "/hold" waits at the gate.
    std::mutex mutex;
    std::map<std::string, bool> resumed;
    auto gate = std::make_shared<Gate>();
    // Set by the "/hold" handler once it occupies its connection, so that path may be requested
    // just once.
    std::promise<void> holding;
    LocalHTTPServer server(
        [&](httplib::Server& s) {
            s.Get(".*", [&](const httplib::Request& request, httplib::Response& response) {
                {
                    std::lock_guard lock(mutex);
                    // Describes the connection and not the single request: a second request on the
                    // same connection reports the same value as the first.
                    resumed[request.path] = SSL_session_reused(const_cast<SSL*>(request.ssl)) == 1;
                }
                if (request.path == "/hold") {
                    holding.set_value();
                    gate->wait();
                }
                response.set_content("ok", "text/plain");
            });
        },
        LocalHTTPServer::Security::selfSignedTLS);
    server.beforeStop([gate] { gate->open(); });
    const tamrel::testing::TemporaryDirectory folder;
    const auto authorities = folder / "authorities.pem";
    std::ofstream(authorities) << server.certificatePEM();
    CurlHTTPSession session({.certificateAuthorities = authorities.string()});

    // The first connection; the server closes it after its reply, so the
    // next request needs a new one.
    EXPECT_EQ(session.send(request("GET", server.url("/first"), {{"Connection", "close"}})).body, "ok");
    EXPECT_EQ(session.send(request("GET", server.url("/second"))).body, "ok");
    // While another thread's request holds that connection, a request of
    // this thread opens one of its own.
    std::thread holder([&] { EXPECT_EQ(session.send(request("GET", server.url("/hold"))).body, "ok"); });
    // Without this wait, "/beside" could start first and take the idle connection, and no second
    // one would be opened.
    ASSERT_EQ(holding.get_future().wait_for(5s), std::future_status::ready);
    EXPECT_EQ(session.send(request("GET", server.url("/beside"))).body, "ok");
    // Has to come before the join, because the holder's request cannot finish while the gate is
    // closed.
    gate->open();
    holder.join();

    std::lock_guard lock(mutex);
    // "/first" makes the full handshake. "/second" opens a new connection and resumes. "/hold"
    // runs on that same connection and so reports true as well. "/beside" needs another
    // connection, which resumes too.
    EXPECT_EQ(resumed,
              (std::map<std::string, bool>{{"/first", false}, {"/second", true}, {"/hold", true}, {"/beside", true}}));
}

// Covers the helpers that build and take apart URLs. Input they cannot accept gives nullopt and
// not an exception.
TEST(HTTPAddressTests, PathsQueriesAndParts) {
    EXPECT_EQ(appendingPath("https://h.example/v1", "projects/p/databases"),
              "https://h.example/v1/projects/p/databases");
    // A slash on both sides of the joint still gives a single one.
    EXPECT_EQ(appendingPath("https://h.example/v1/", "/projects/p"), "https://h.example/v1/projects/p");
    // Escapes already in the path stay as they are: "%20" does not become "%2520".
    EXPECT_EQ(appendingPath("https://h.example", "a%20b:run"), "https://h.example/a%20b:run");
    EXPECT_EQ(appendingPath("http://127.0.0.1:8080/v1", "x"), "http://127.0.0.1:8080/v1/x");
    // In turn: empty, no URL, no host, a scheme other than HTTP, and no scheme or host.
    for (const char* bad : {"", "not a url", "https://", "ftp://h.example/v1", "/relative/path"}) {
        EXPECT_EQ(appendingPath(bad, "x"), std::nullopt) << bad;
    }

    // The old query is dropped, not extended. A plus sign must become %2B, since many servers read
    // a bare one as a space, and "é" is encoded as its two UTF-8 bytes, C3 and A9.
    EXPECT_EQ(
        replacingQuery("https://h.example/p?old=1", {{"filter", "lifecycleState:ACTIVE"}, {"pageToken", "a+b/c= é"}}),
        "https://h.example/p?filter=lifecycleState%3AACTIVE&pageToken=a%2Bb%2Fc%3D%20%C3%A9");
    EXPECT_EQ(replacingQuery("https://h.example/p", {}), "https://h.example/p");
    EXPECT_EQ(replacingQuery("nope", {{"a", "b"}}), std::nullopt);
    // Letters, digits and the marks - . _ ~ stay. Everything else here becomes a percent sign with
    // two hex digits, so a space gives %20 and never a plus.
    EXPECT_EQ(percentEncodeQueryComponent("AZaz09-._~ !*'()"), "AZaz09-._~%20%21%2A%27%28%29");

    auto parts = parseURL("HTTPS://Console.Firebase.Google.com/v1/r?x=1");
    ASSERT_TRUE(parts);
    EXPECT_EQ(parts->scheme, "https");
    EXPECT_EQ(parts->host, "console.firebase.google.com");
    // Text before the @ is user information, not the host. A rule that compares hosts therefore
    // sees the one that would really be contacted.
    EXPECT_EQ(parseURL("https://console.firebase.google.com@evil.example/")->host, "evil.example");
    EXPECT_EQ(parseURL("console.firebase.google.com/x"), std::nullopt);

    // Kept as written for rules that compare exactly; the host is still the
    // one a request reaches.
    auto written = parseURL("HTTPS://Console.Firebase.Google.com/v1/r?x=1", URLLetterCase::asWritten);
    ASSERT_TRUE(written);
    EXPECT_EQ(written->scheme, "HTTPS");
    EXPECT_EQ(written->host, "Console.Firebase.Google.com");
    // The # ends the authority, so the @ and what follows belong to the fragment and the host
    // stays "a.example".
    EXPECT_EQ(parseURL("https://a.example#@B.example/", URLLetterCase::asWritten)->host, "a.example");
    EXPECT_EQ(parseURL("//B.example/x", URLLetterCase::asWritten), std::nullopt);
}

TEST(HTTPAddressTests, ReasonPhrasesAndHeaderLookup) {
    EXPECT_EQ(httpReasonPhrase(403), "Forbidden");
    EXPECT_EQ(httpReasonPhrase(404), "Not Found");
    EXPECT_EQ(httpReasonPhrase(500), "Internal Server Error");
    // Codes without a phrase of their own fall back to their class, 4xx or 5xx. A number outside
    // the known classes, such as 42, gives "Unknown Status".
    EXPECT_EQ(httpReasonPhrase(499), "Client Error");
    EXPECT_EQ(httpReasonPhrase(599), "Server Error");
    EXPECT_EQ(httpReasonPhrase(42), "Unknown Status");

    // The list keeps both entries although their names differ just in case. The lookup ignores
    // case and returns the first match.
    HTTPHeaders headers = {{"Content-Type", "a"}, {"content-type", "b"}};
    EXPECT_EQ(headerValue(headers, "CONTENT-TYPE"), "a");
    EXPECT_EQ(headerValue(headers, "Accept"), std::nullopt);
    EXPECT_FALSE(HTTPResponse{}.isHTTP());
    // The extra parentheses keep the commas inside the braces from being read as separators
    // between macro arguments.
    EXPECT_TRUE((HTTPResponse{204, {}, {}}.isHTTP()));
}
