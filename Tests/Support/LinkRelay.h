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
// just as the client sends on it.

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace tamrel::testing {

class LinkRelay {
public:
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
    // Requests closed on so far.
    int requestsClosedOn() const { return closedOn_.load(); }

private:
    struct Connection;
    void acceptLoop();
    // Whether a chunk from a client is a request to close on (and disarms).
    bool closesOn(std::string_view chunk);

    int serverPort_;
    std::chrono::milliseconds delay_;
    int listener_ = -1;
    int port_ = -1;
    int wake_ = -1;  // an eventfd that ends every wait when the relay stops
    std::atomic<int> connections_ = 0;
    std::atomic<bool> silent_ = false;
    std::atomic<bool> stopping_ = false;
    std::atomic<int> closedOn_ = 0;
    std::mutex mutex_;
    std::mutex closeOnMutex_;
    std::vector<std::string> closeOn_;
    std::vector<std::unique_ptr<Connection>> open_;
    std::thread acceptor_;
};

}  // namespace tamrel::testing
