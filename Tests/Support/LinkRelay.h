#pragma once

// A network link between a client and a local server, as a TCP relay on
// 127.0.0.1: each connection made to the relay is passed on to the server,
// and every chunk read on one side is written to the other `delay` after it
// arrived, each way, in order (a delay line, not a bandwidth limit).
//
// The link can go silent, as a network does that stops answering without
// closing anything: from then on nothing more is delivered either way, and a
// new connection is taken but never passed on. Or it can be cut: every
// connection closes and new ones are refused.
//
// Over plain HTTP it can also close a connection as a request arrives on it,
// before passing it on: the server never reads that request, and the client
// gets no byte of a reply, as when a server closes a kept idle connection
// just as the client sends on it. Or it can hold such a request: it never
// reaches the server, and nothing more comes back on its connection.

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace tamrel::testing {

class LinkRelay {
public:
    // What becomes of a request that arrives: passed on, closed on or held.
    enum class Stop { none, close, hold };

    LinkRelay(int serverPort, std::chrono::milliseconds delay);
    ~LinkRelay();
    LinkRelay(const LinkRelay&) = delete;
    LinkRelay& operator=(const LinkRelay&) = delete;

    int port() const { return port_; }
    // `scheme` "://127.0.0.1:<relay port>" followed by the target.
    std::string url(std::string_view scheme, std::string_view target = "/") const;
    // Connections the relay has taken so far.
    int connectionCount() const { return connections_.load(); }

    void goSilent();
    void cut();
    // The next request whose first line starts with `requestStart` ("PATCH
    // /v1/...") closes the connection it arrives on instead of reaching the
    // server; later ones pass.
    void closeOnRequest(std::string requestStart);
    // The next request whose first line starts with `requestStart` is held:
    // it never reaches the server, and its connection falls silent.
    void holdRequest(std::string requestStart);
    // Requests closed on or held so far.
    int requestsStopped() const { return stopped_.load(); }

private:
    struct Connection;
    void acceptLoop();
    // What becomes of a chunk from a client: passed on, or a request to
    // close on or to hold (which disarms).
    Stop stopsAt(std::string_view chunk);

    int serverPort_;
    std::chrono::milliseconds delay_;
    int listener_ = -1;
    int port_ = -1;
    int wake_ = -1;  // an eventfd that ends every wait when the relay stops
    std::atomic<int> connections_ = 0;
    std::atomic<bool> silent_ = false;
    std::atomic<bool> stopping_ = false;
    std::atomic<int> stopped_ = 0;
    std::mutex mutex_;
    std::mutex stopMutex_;
    std::vector<std::pair<std::string, Stop>> stopAt_;
    std::vector<std::unique_ptr<Connection>> open_;
    std::thread acceptor_;
};

}  // namespace tamrel::testing
