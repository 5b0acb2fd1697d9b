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

private:
    struct Connection;
    void acceptLoop();

    int serverPort_;
    std::chrono::milliseconds delay_;
    int listener_ = -1;
    int port_ = -1;
    int wake_ = -1;  // an eventfd that ends every wait when the relay stops
    std::atomic<int> connections_ = 0;
    std::atomic<bool> silent_ = false;
    std::atomic<bool> stopping_ = false;
    std::mutex mutex_;
    std::vector<std::unique_ptr<Connection>> open_;
    std::thread acceptor_;
};

}  // namespace tamrel::testing
