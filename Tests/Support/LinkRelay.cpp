/*
 * Relays bytes with one accepting thread and, for each connection passed on to the server, four
 * more: a reader and a writer for each direction. A reader stamps each chunk with the time it is
 * due and queues it; the writer sleeps until then and sends it. Silence and holding are checked by
 * the writer at the moment of delivery, so chunks already queued are kept back too. Teardown sets
 * `stopping_` first, then wakes and joins the threads, and closes the descriptors they use last.
 */
#include "LinkRelay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <stdexcept>

namespace tamrel::testing {

namespace {

using Clock = std::chrono::steady_clock;

sockaddr_in loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// Lets small writes go out at once; otherwise the kernel could keep them back to gather more and
// add to the relay's own delay.
void noDelay(int socket) {
    int on = 1;
    setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

}  // namespace

// One direction of a connection: what the reader takes from `from` waits in
// the queue until it is due, then the writer hands it to `to`.
struct Direction {
    struct Chunk {
        Clock::time_point due;
        std::string bytes;  // empty: the sender closed its side
    };

    int from = -1;
    int to = -1;
    // Set when a request on the connection is held: nothing more moves on
    // it, either way.
    std::atomic<bool>* held = nullptr;
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Chunk> queue;
    std::thread reader;
    std::thread writer;

    // `stops`, if given, is shown each chunk before it is passed on: a chunk
    // to close on goes nowhere and both ends close; a chunk to hold goes
    // nowhere and this side reads no more.
    void read(int wake, std::chrono::milliseconds delay, const std::atomic<bool>& stopping,
              const std::function<LinkRelay::Stop(std::string_view)>& stops = {}) {
        std::string buffer(64 * 1024, '\0');
        while (!stopping) {
            pollfd waits[2] = {{from, POLLIN, 0}, {wake, POLLIN, 0}};
            // The eventfd is written once and never read, so it stays readable: that one write
            // ends this poll in every reader and in the accept loop.
            if (poll(waits, 2, -1) < 0 || stopping) break;
            const ssize_t count = recv(from, buffer.data(), buffer.size(), 0);
            const auto stop = count > 0 && stops
                                  ? stops(std::string_view(buffer.data(), static_cast<std::size_t>(count)))
                                  : LinkRelay::Stop::none;
            if (stop == LinkRelay::Stop::close) {
                // Shut down, not closed: other threads still use both descriptors, and the
                // opposite reader now sees the end of its stream.
                shutdown(to, SHUT_RDWR);
                shutdown(from, SHUT_RDWR);
            }
            if (stop == LinkRelay::Stop::hold && held) *held = true;
            // Leaving before the queue is touched is what keeps the request from the writer.
            if (stop != LinkRelay::Stop::none) break;
            {
                std::lock_guard lock(mutex);
                // With a delay of 50 ms, chunks read at 0 and 10 ms are due at 50 and 60 ms. The
                // delay is the same for all, so the queue is in order of due time and the writer
                // need only look at its front. The end of the stream is queued as well, so it
                // cannot overtake bytes read before it.
                queue.push_back({Clock::now() + delay, count > 0 ? buffer.substr(0, count) : std::string()});
            }
            changed.notify_all();
            if (count <= 0) break;
        }
    }

    // Runs until the relay stops, even after the sender's close was passed on or a send has
    // failed.
    void write(const std::atomic<bool>& silent, const std::atomic<bool>& stopping) {
        std::unique_lock lock(mutex);
        while (true) {
            changed.wait(lock, [&] { return stopping || !queue.empty(); });
            if (stopping) return;
            const auto due = queue.front().due;
            if (Clock::now() < due) {
                // Chunks that arrive meanwhile go behind the front one, so only stopping may end
                // this wait early.
                changed.wait_until(lock, due, [&] { return stopping.load(); });
                continue;
            }
            if (silent || (held && *held)) {
                // Held for good: a silent link delivers nothing more.
                changed.wait(lock, [&] { return stopping.load(); });
                return;
            }
            Chunk chunk = std::move(queue.front());
            queue.pop_front();
            // A send can block on a slow receiver; with the lock held, the reader could not queue
            // anything meanwhile.
            lock.unlock();
            if (chunk.bytes.empty()) {
                // Closes the sending half only, so the other direction can still carry a reply.
                shutdown(to, SHUT_WR);
            } else {
                std::size_t sent = 0;
                while (sent < chunk.bytes.size()) {
                    // Without MSG_NOSIGNAL, sending to a closed peer would raise SIGPIPE and end
                    // the test program.
                    const ssize_t n = send(to, chunk.bytes.data() + sent, chunk.bytes.size() - sent, MSG_NOSIGNAL);
                    if (n <= 0) break;
                    sent += static_cast<std::size_t>(n);
                }
            }
            lock.lock();
        }
    }
};

// The threads keep references into this object, so it must not move: it lives on the heap and only
// the pointer to it goes into `open_`. `up` runs from client to server, `down` back.
struct LinkRelay::Connection {
    int client = -1;
    int server = -1;  // -1: taken while silent, never passed on
    std::atomic<bool> held = false;
    Direction up;
    Direction down;

    // The relay's stopping flag must be set beforehand: writers return on nothing else, and the
    // joins would wait for ever. The descriptors are closed after the joins, so no thread can use
    // a number the system has given out again.
    ~Connection() {
        for (Direction* direction : {&up, &down}) {
            // Taken once, so that a writer between its check and its wait
            // cannot miss the notification.
            { std::lock_guard lock(direction->mutex); }
            direction->changed.notify_all();
            if (direction->reader.joinable()) direction->reader.join();
            if (direction->writer.joinable()) direction->writer.join();
        }
        if (client >= 0) close(client);
        if (server >= 0) close(server);
    }

    // Ends blocked sends and receives but leaves the descriptors valid for the threads that still
    // hold them.
    void closeBoth() const {
        if (client >= 0) shutdown(client, SHUT_RDWR);
        if (server >= 0) shutdown(server, SHUT_RDWR);
    }
};

// Port 0 lets the system pick a free port, which getsockname reads back. The accept thread starts
// last, once the listener and the port are set.
LinkRelay::LinkRelay(int serverPort, std::chrono::milliseconds delay) : serverPort_(serverPort), delay_(delay) {
    wake_ = eventfd(0, EFD_CLOEXEC);
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = loopback(0);
    socklen_t size = sizeof address;
    if (wake_ < 0 || listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        listen(listener_, 64) != 0 || getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        throw std::runtime_error("The link relay could not listen on 127.0.0.1");
    }
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { acceptLoop(); });
}

// The flag is set before the wake, because woken threads check it. The accept thread is joined
// before the connections are shut down, so that none is added afterwards.
LinkRelay::~LinkRelay() {
    stopping_ = true;
    const std::uint64_t one = 1;
    (void)::write(wake_, &one, sizeof one);
    shutdown(listener_, SHUT_RDWR);
    if (acceptor_.joinable()) acceptor_.join();
    {
        std::lock_guard lock(mutex_);
        for (auto& connection : open_) connection->closeBoth();
    }
    open_.clear();  // joins every connection's threads
    close(listener_);
    close(wake_);
}

std::string LinkRelay::url(std::string_view scheme, std::string_view target) const {
    return std::string(scheme) + "://127.0.0.1:" + std::to_string(port_) + std::string(target);
}

// Nothing needs waking: a writer looks at the flag when a chunk falls due, the accept loop when a
// connection comes in.
void LinkRelay::goSilent() { silent_ = true; }

void LinkRelay::cut() {
    // A listening socket that is shut down stops listening: connections to
    // it are refused from now on.
    shutdown(listener_, SHUT_RDWR);
    std::lock_guard lock(mutex_);
    for (auto& connection : open_) connection->closeBoth();
}

// Each call arms one stop, so arming the same text twice stops two requests.
void LinkRelay::closeOnRequest(std::string requestStart) {
    std::lock_guard lock(stopMutex_);
    stopAt_.emplace_back(std::move(requestStart), Stop::close);
}

void LinkRelay::holdRequest(std::string requestStart) {
    std::lock_guard lock(stopMutex_);
    stopAt_.emplace_back(std::move(requestStart), Stop::hold);
}

// Runs on the client-side reader threads, hence the lock. It compares the start of a chunk as one
// recv returned it, so a request is recognised only if it begins the chunk and the whole armed
// text is in it. With "GET /a" armed once, "GET /ab HTTP/1.1" is stopped and the same request sent
// again passes. Of several matching entries, the one armed first is used up.
LinkRelay::Stop LinkRelay::stopsAt(std::string_view chunk) {
    std::lock_guard lock(stopMutex_);
    for (auto stop = stopAt_.begin(); stop != stopAt_.end(); ++stop) {
        if (chunk.starts_with(stop->first)) {
            const Stop what = stop->second;
            stopAt_.erase(stop);
            ++stopped_;
            return what;
        }
    }
    return Stop::none;
}

void LinkRelay::acceptLoop() {
    while (!stopping_) {
        pollfd waits[2] = {{listener_, POLLIN, 0}, {wake_, POLLIN, 0}};
        if (poll(waits, 2, -1) < 0 || stopping_) return;
        const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) return;  // shut down: cut or stopping
        ++connections_;
        noDelay(client);
        auto connection = std::make_unique<Connection>();
        connection->client = client;
        // A connection taken during silence gets no threads, but is still kept in `open_`, so its
        // client sees neither a reply nor a close.
        if (!silent_) {
            const int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            const sockaddr_in address = loopback(serverPort_);
            if (server >= 0 && connect(server, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
                noDelay(server);
                connection->server = server;
                auto start = [this, &connection](Direction& direction, int from, int to,
                                                 std::function<Stop(std::string_view)> stops) {
                    direction.from = from;
                    direction.to = to;
                    direction.held = &connection->held;
                    direction.reader = std::thread([this, &direction, stops = std::move(stops)] {
                        direction.read(wake_, delay_, stopping_, stops);
                    });
                    direction.writer = std::thread([this, &direction] { direction.write(silent_, stopping_); });
                };
                // Only bytes from the client are tested for requests; replies pass without a
                // check.
                start(connection->up, client, server, [this](std::string_view chunk) { return stopsAt(chunk); });
                start(connection->down, server, client, {});
            } else if (server >= 0) {
                close(server);
            }
        }
        std::lock_guard lock(mutex_);
        open_.push_back(std::move(connection));
    }
}

}  // namespace tamrel::testing
