#pragma once

// A real HTTP server on 127.0.0.1 for tests of the network layer, on a port
// the system picks. Handlers are registered in the constructor's callback,
// before the server starts; the destructor stops it.

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace tamrel::testing {

class LocalHTTPServer {
public:
    enum class Security { plain, selfSignedTLS };

    // `selfSignedTLS` serves https with a certificate made for the test (for
    // the address 127.0.0.1), which no trusted authority has signed.
    explicit LocalHTTPServer(const std::function<void(httplib::Server&)>& configure,
                             Security security = Security::plain);
    ~LocalHTTPServer();
    LocalHTTPServer(const LocalHTTPServer&) = delete;
    LocalHTTPServer& operator=(const LocalHTTPServer&) = delete;

    int port() const { return port_; }
    // The TLS certificate in PEM form, for a client that is to trust it;
    // empty over plain HTTP.
    const std::string& certificatePEM() const { return certificatePEM_; }
    // "http://127.0.0.1:<port>" followed by the target.
    std::string url(std::string_view target = "/") const;
    // Runs before the server stops, so handlers that wait can be released.
    void beforeStop(std::function<void()> hook);
    void stop();

    // Called in a handler: closes the request's connection at once, so that
    // the client gets no byte of the reply. (What the handler then answers
    // goes nowhere.)
    static void dropConnection(const httplib::Request& request);

private:
    std::unique_ptr<httplib::Server> server_;
    std::string scheme_ = "http";
    std::thread thread_;
    int port_ = -1;
    std::string certificatePEM_;
    std::vector<std::function<void()>> stopHooks_;
};

// A one-way gate that handlers wait at until the test opens it; a wait gives up
// after `limit` so a failing test cannot hang.
class Gate {
public:
    void open();
    bool wait(std::chrono::milliseconds limit = std::chrono::seconds(5));

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
};

}  // namespace tamrel::testing
