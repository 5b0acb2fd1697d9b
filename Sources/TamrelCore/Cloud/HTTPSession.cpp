#include "Cloud/HTTPSession.h"

#include "Values/ASCII.h"
#include "Values/JSON.h"

#include "Cloud/CurlLibrary.h"

#include <poll.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <mutex>

namespace tamrel {

// --- Headers and errors --------------------------------------------------

namespace {

class CancellationCategory final : public std::error_category {
public:
    const char* name() const noexcept override { return "tamrel.cancellation"; }
    std::string message(int) const override { return "The operation was cancelled."; }
};

}  // namespace

std::optional<std::string> headerValue(const HTTPHeaders& headers, std::string_view name) {
    for (const auto& [key, value] : headers) {
        if (ascii::equalsIgnoringCase(key, name)) return value;
    }
    return std::nullopt;
}

const std::error_category& cancellationCategory() {
    static const CancellationCategory category;
    return category;
}

std::error_code CancellationError::errorCode() { return std::error_code(1, cancellationCategory()); }

// --- The libcurl session -------------------------------------------------

namespace {

// libcurl, opened (and initialised) by the first use in the process.
const curl::Library& api() { return curl::library(); }

// One reusable transfer: a multi handle that keeps the connection it opened
// last, and the easy handle that runs in it. A transfer is used by one thread
// at a time; idle transfers wait in the session's pool.
struct Transfer {
    CURLM* multi = nullptr;
    CURL* easy = nullptr;
    // The socket of the connection the last request left open, if any.
    curl_socket_t keptSocket = CURL_SOCKET_BAD;

    // Only once libcurl is loaded. The requests of a transfer go one after
    // another, so one kept connection serves them; a new one replaces it.
    Transfer() : multi(api().multi_init()), easy(api().easy_init()) {
        if (multi) api().multi_setopt(multi, CURLMOPT_MAXCONNECTS, 1L);
    }
    ~Transfer() {
        if (easy) api().easy_cleanup(easy);
        if (multi) api().multi_cleanup(multi);
    }
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    // Whether the server has sent anything on the kept connection while it
    // was idle. An HTTP/1.1 server sends nothing unasked but the TLS
    // close_notify and the FIN of a connection it closes, which libcurl's own
    // check before reuse takes for a live connection; a request sent on it
    // would only meet the close.
    bool keptConnectionClosing() const {
        if (keptSocket == CURL_SOCKET_BAD) return false;
        pollfd wait{keptSocket, POLLIN | POLLRDHUP, 0};
        return ::poll(&wait, 1, 0) != 0;
    }
};

// What the callbacks of one send fill in.
struct Exchange {
    const std::stop_token* stop = nullptr;
    CURL* easy = nullptr;
    HTTPResponse response;
    // When a byte of the request or of the reply last moved, and how much
    // of the body had gone out then.
    std::chrono::steady_clock::time_point lastMovement = std::chrono::steady_clock::now();
    curl_off_t uploaded = 0;
    // Whether the request may go out more than once (a read).
    bool repeatable = true;
    // How often libcurl was about to hand the request to a connection.
    int attempts = 0;
    // libcurl was about to send a request that goes at most once again, and
    // was stopped.
    bool secondSendingStopped = false;
};

// Room for a body of announced length is made once, up to this size; a
// larger body grows as it arrives. The room includes the JSON parser's
// padding, so a JSON reply is parsed where it is (json::Document::parseString).
constexpr curl_off_t maximumReservation = 64 * 1024 * 1024;

std::size_t writeBody(char* data, std::size_t size, std::size_t count, void* context) {
    auto* exchange = static_cast<Exchange*>(context);
    exchange->lastMovement = std::chrono::steady_clock::now();
    std::string& body = exchange->response.body;
    if (body.empty()) {
        curl_off_t announced = -1;
        if (api().easy_getinfo(exchange->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) == CURLE_OK &&
            announced > 0 && announced <= maximumReservation) {
            body.reserve(static_cast<std::size_t>(announced) + json::parsingPadding);
        }
    }
    body.append(data, size * count);
    return size * count;
}

std::string_view trimmed(std::string_view text) {
    const char* space = " \t\r\n";
    auto first = text.find_first_not_of(space);
    if (first == std::string_view::npos) return {};
    auto last = text.find_last_not_of(space);
    return text.substr(first, last - first + 1);
}

std::size_t readHeader(char* data, std::size_t size, std::size_t count, void* context) {
    auto* exchange = static_cast<Exchange*>(context);
    exchange->lastMovement = std::chrono::steady_clock::now();
    std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
        // A new status line (an interim 1xx reply before the final one):
        // only the last reply's fields count.
        exchange->response.headers.clear();
    } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
        exchange->response.headers.emplace_back(std::string(trimmed(line.substr(0, colon))),
                                                std::string(trimmed(line.substr(colon + 1))));
    }
    return size * count;
}

// Called once a connection stands (TLS included) and before the request
// goes out on it. libcurl calls it again when it sends the request a second
// time on a new connection, because a kept one closed before any byte of the
// reply came: the server may have closed it while idle, or after acting on
// the request. A read may go again; a write may not.
int beforeRequest(void* context, char*, char*, int, int) {
    auto* exchange = static_cast<Exchange*>(context);
    ++exchange->attempts;
    if (exchange->attempts > 1 && !exchange->repeatable) {
        exchange->secondSendingStopped = true;
        return CURL_PREREQFUNC_ABORT;
    }
    return CURL_PREREQFUNC_OK;
}

int checkProgress(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t uploaded) {
    auto* exchange = static_cast<Exchange*>(context);
    if (uploaded != exchange->uploaded) {
        exchange->uploaded = uploaded;
        exchange->lastMovement = std::chrono::steady_clock::now();
    }
    return exchange->stop->stop_requested() ? 1 : 0;
}

HTTPTransportError transportError(CURLcode code, const char* detail, HTTPTransportError::Delivery delivery) {
    std::string description = api().easy_strerror(code);
    description += " (curl error " + std::to_string(static_cast<int>(code)) + ")";
    if (detail && *detail) description += ": " + std::string(detail);
    return HTTPTransportError(CurlHTTPSession::failureCode(code), delivery, std::move(description));
}

bool canBeSent(std::string_view text) { return text.find_first_of(std::string_view("\r\n\0", 3)) == text.npos; }

struct HeaderList {
    curl_slist* list = nullptr;
    ~HeaderList() {
        if (list) api().slist_free_all(list);
    }
    void append(const std::string& line) {
        if (curl_slist* next = api().slist_append(list, line.c_str())) list = next;
    }
};

}  // namespace

struct CurlHTTPSession::Shared {
    // Name lookups and TLS sessions are shared between all transfers of the
    // session (safe across threads with these locks), so a new connection
    // resumes a TLS session instead of verifying the server's certificates
    // again. Connections stay with the transfer that opened them, because
    // libcurl does not support sharing connections between concurrent
    // threads; the transfer given back last is taken first, so requests made
    // one after another go on the connection it keeps.

    // Made by the first send, so that making a session never waits for
    // libcurl to load.
    CURLSH* share = nullptr;
    std::once_flag shareMade;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

    std::mutex poolMutex;
    std::vector<std::unique_ptr<Transfer>> idle;
    static constexpr std::size_t maxIdle = 8;

    ~Shared() {
        idle.clear();  // the handles go before the share they use
        if (share) api().share_cleanup(share);
    }

    // The share of every transfer; null when libcurl could not make one.
    // Only once libcurl is loaded.
    CURLSH* sharedData() {
        std::call_once(shareMade, [this] {
            CURLSH* made = api().share_init();
            if (!made) return;
            api().share_setopt(made, CURLSHOPT_USERDATA, this);
            api().share_setopt(made, CURLSHOPT_LOCKFUNC, &Shared::lock);
            api().share_setopt(made, CURLSHOPT_UNLOCKFUNC, &Shared::unlock);
            api().share_setopt(made, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
            api().share_setopt(made, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
            share = made;
        });
        return share;
    }

    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* context) {
        static_cast<Shared*>(context)->locks[static_cast<std::size_t>(data)].lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* context) {
        static_cast<Shared*>(context)->locks[static_cast<std::size_t>(data)].unlock();
    }

    std::unique_ptr<Transfer> take() {
        {
            std::lock_guard guard(poolMutex);
            if (!idle.empty()) {
                auto transfer = std::move(idle.back());
                idle.pop_back();
                return transfer;
            }
        }
        auto transfer = std::make_unique<Transfer>();
        if (!transfer->multi || !transfer->easy) {
            throw HTTPTransportError(HTTPTransportError::Code::other, HTTPTransportError::Delivery::notSent,
                                     "The HTTP client could not be started.");
        }
        return transfer;
    }

    void giveBack(std::unique_ptr<Transfer> transfer) {
        std::lock_guard guard(poolMutex);
        if (idle.size() < maxIdle) idle.push_back(std::move(transfer));
    }
};

HTTPTransportError::Code CurlHTTPSession::failureCode(int curlResult) {
    using Code = HTTPTransportError::Code;
    switch (static_cast<CURLcode>(curlResult)) {
        case CURLE_ABORTED_BY_CALLBACK: return Code::cancelled;
        case CURLE_OPERATION_TIMEDOUT: return Code::timedOut;
        // Only these mean that no connection was made, so that nothing of
        // the request can have left.
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_CONNECT: return Code::cannotConnect;
        // The request went out, or part of it did: the server may have
        // received it and acted on it. Over HTTP/2, CURLE_HTTP2 stands for a
        // server's GOAWAY that says the stream was never processed, but just
        // as well for a connection that closed with nothing more to read or a
        // broken frame; a stream the server refused (REFUSED_STREAM) libcurl
        // sends again itself, which a write's one sending stops. None of them
        // tells that the request was not acted on, so a write's caller reads
        // what became of it.
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_PARTIAL_FILE:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM: return Code::connectionLost;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS: return Code::tls;
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_URL_MALFORMAT: return Code::badURL;
        default: return Code::other;
    }
}

CurlHTTPSession::CurlHTTPSession() : CurlHTTPSession(Options{}) {}

CurlHTTPSession::CurlHTTPSession(Options options) : options_(std::move(options)), shared_(std::make_unique<Shared>()) {}

CurlHTTPSession::~CurlHTTPSession() = default;

HTTPResponse CurlHTTPSession::send(const HTTPRequest& request, std::stop_token stop) {
    throwIfCancelled(stop);
    for (const auto& [name, value] : request.headers) {
        if (!canBeSent(name) || !canBeSent(value) || name.empty()) {
            throw HTTPTransportError(HTTPTransportError::Code::other, HTTPTransportError::Delivery::notSent,
                                     "The request holds a header field that cannot be sent.");
        }
    }

    // Without libcurl nothing can be sent: the caller hears which library
    // is missing, not that the network failed.
    curl::required();
    CURLSH* share = shared_->sharedData();
    auto transfer = shared_->take();
    CURL* easy = transfer->easy;
    api().easy_reset(easy);
    // The closing connection is left to libcurl, which closes it, the oldest
    // of two in a cache of one, once the new one joins it.
    if (transfer->keptConnectionClosing()) api().easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);

    Exchange exchange;
    exchange.stop = &stop;
    exchange.easy = easy;
    std::array<char, CURL_ERROR_SIZE> errorText{};

    auto idle = options_.requestTimeout;
    if (request.timeout) idle = std::min(idle, *request.timeout);

    api().easy_setopt(easy, CURLOPT_URL, request.url.c_str());
    api().easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    api().easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    api().easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    // Paths go out exactly as the caller encoded them: a "." or ".." segment
    // must never be resolved into another resource on the way.
    api().easy_setopt(easy, CURLOPT_PATH_AS_IS, 1L);
    api().easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    api().easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    // The authorities come from one file where there is one. With a folder
    // of certificates beside it, libcurl builds its certificate store afresh
    // for every new connection, reading and parsing the whole file each time;
    // from a file alone it builds the store once and keeps it for the later
    // connections of the transfer.
    char* systemAuthorities = nullptr;
    api().easy_getinfo(easy, CURLINFO_CAINFO, &systemAuthorities);
    if (!options_.certificateAuthorities.empty()) {
        api().easy_setopt(easy, CURLOPT_CAINFO, options_.certificateAuthorities.c_str());
    }
    if (!options_.certificateAuthorities.empty() || (systemAuthorities && *systemAuthorities)) {
        api().easy_setopt(easy, CURLOPT_CAPATH, static_cast<const char*>(nullptr));
    }
    api().easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    api().easy_setopt(easy, CURLOPT_USERAGENT, options_.userAgent.c_str());
    api().easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
    if (share) api().easy_setopt(easy, CURLOPT_SHARE, share);
    // Every request goes on a kept connection where there is one; libcurl's
    // own second sending of a write is stopped (beforeRequest). A libcurl
    // without that callback (before 7.80) would send a write twice, so there
    // a write goes out on a new connection, where it never does.
    exchange.repeatable = request.isRepeatable();
    const bool attemptsSeen = api().easy_setopt(easy, CURLOPT_PREREQFUNCTION, &beforeRequest) == CURLE_OK &&
                              api().easy_setopt(easy, CURLOPT_PREREQDATA, &exchange) == CURLE_OK;
    if (!attemptsSeen && !request.isRepeatable()) api().easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);

    // The idle limit is kept below (libcurl's low-speed limit reads a speed
    // averaged over several seconds, so it ends a stalled request seconds
    // late); connecting gets the same allowance.
    api().easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(idle.count()));
    api().easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(options_.resourceTimeout.count()));

    // Larger than libcurl's 16 KB, so that a large reply over plain HTTP is
    // read in a quarter of the reads. No larger: the first large reply of a
    // transfer touches the whole buffer afresh, one page fault per 4 KB, and
    // over TLS a read returns at most one 16 KB record whatever the room, so
    // a larger buffer costs the first query of a workspace and buys nothing.
    api().easy_setopt(easy, CURLOPT_BUFFERSIZE, 64L * 1024);
    api().easy_setopt(easy, CURLOPT_WRITEFUNCTION, &writeBody);
    api().easy_setopt(easy, CURLOPT_WRITEDATA, &exchange);
    api().easy_setopt(easy, CURLOPT_HEADERFUNCTION, &readHeader);
    api().easy_setopt(easy, CURLOPT_HEADERDATA, &exchange);
    api().easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    api().easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &checkProgress);
    api().easy_setopt(easy, CURLOPT_XFERINFODATA, &exchange);
    api().easy_setopt(easy, CURLOPT_ERRORBUFFER, errorText.data());

    const std::string& method = request.method;
    if (request.body) {
        api().easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
        api().easy_setopt(easy, CURLOPT_POSTFIELDS, request.body->data());
        if (method != "POST") api().easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
    } else if (method == "GET") {
        api().easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    } else if (method == "HEAD") {
        api().easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else if (method == "POST") {
        api().easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
        api().easy_setopt(easy, CURLOPT_POSTFIELDS, "");
    } else {
        api().easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
    }

    HeaderList headers;
    for (const auto& [name, value] : request.headers) {
        headers.append(value.empty() ? name + ";" : name + ": " + value);
    }
    // No "Expect: 100-continue" round trip, and no content type the caller did
    // not ask for (libcurl would label every body as a form).
    headers.append("Expect:");
    if (!request.header("Content-Type")) headers.append("Content-Type:");
    api().easy_setopt(easy, CURLOPT_HTTPHEADER, headers.list);

    CURLM* multi = transfer->multi;
    api().multi_add_handle(multi, easy);
    bool cancelled = false;
    bool idledOut = false;
    CURLMcode multiCode = CURLM_OK;
    {
        // A stop wakes the wait below at once instead of at the next
        // progress report.
        std::stop_callback wake(stop, [multi] { api().multi_wakeup(multi); });
        const auto checkEvery = std::clamp<std::chrono::milliseconds>(idle / 10, std::chrono::milliseconds(10),
                                                                      std::chrono::milliseconds(1000));
        int running = 1;
        while (running) {
            multiCode = api().multi_perform(multi, &running);
            if (multiCode != CURLM_OK) break;
            if (running && stop.stop_requested()) {
                cancelled = true;
                break;
            }
            if (running && std::chrono::steady_clock::now() - exchange.lastMovement >= idle) {
                idledOut = true;
                break;
            }
            if (running) multiCode = api().multi_poll(multi, nullptr, 0, static_cast<int>(checkEvery.count()), nullptr);
            if (multiCode != CURLM_OK) break;
        }
    }
    CURLcode result = CURLE_OK;
    transfer->keptSocket = CURL_SOCKET_BAD;
    if (!cancelled && !idledOut && multiCode == CURLM_OK) {
        int remaining = 0;
        result = CURLE_FAILED_INIT;
        while (CURLMsg* message = api().multi_info_read(multi, &remaining)) {
            if (message->msg == CURLMSG_DONE && message->easy_handle == easy) result = message->data.result;
        }
        // Only while the handle is in its multi can libcurl find the
        // connection it kept (none when it closed it).
        if (result == CURLE_OK) api().easy_getinfo(easy, CURLINFO_ACTIVESOCKET, &transfer->keptSocket);
    }
    long status = 0;
    if (!cancelled && !idledOut && result == CURLE_OK) api().easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    api().multi_remove_handle(multi, easy);
    // The stop callback is gone, so the transfer may serve another send.
    shared_->giveBack(std::move(transfer));

    if (cancelled || (result == CURLE_ABORTED_BY_CALLBACK && stop.stop_requested())) throw CancellationError();
    using Delivery = HTTPTransportError::Delivery;
    if (exchange.secondSendingStopped) {
        // The first sending went out on a kept connection, which closed
        // before any byte of the reply came.
        throw HTTPTransportError(HTTPTransportError::Code::connectionLost, Delivery::mayHaveArrived,
                                 "The connection closed before any reply came; the request was not sent again.");
    }
    // Before the callback nothing of the request has gone out: no
    // connection stood.
    std::optional<Delivery> delivery;
    if (attemptsSeen) delivery = exchange.attempts == 0 ? Delivery::notSent : Delivery::mayHaveArrived;
    if (idledOut) {
        const std::string detail = "nothing moved for " + std::to_string(idle.count()) + " ms";
        throw transportError(CURLE_OPERATION_TIMEDOUT, detail.c_str(), delivery.value_or(Delivery::mayHaveArrived));
    }
    if (multiCode != CURLM_OK) {
        throw HTTPTransportError(HTTPTransportError::Code::other, delivery.value_or(Delivery::mayHaveArrived),
                                 api().multi_strerror(multiCode));
    }
    if (result != CURLE_OK) {
        const auto code = failureCode(static_cast<int>(result));
        throw transportError(result, errorText.data(), delivery.value_or(HTTPTransportError::deliveryOf(code)));
    }
    exchange.response.status = static_cast<int>(status);
    return std::move(exchange.response);
}

// --- Addresses -----------------------------------------------------------

namespace {

struct URLHandle {
    // Without libcurl no address can be read, and telling the caller that
    // the address is wrong would send them looking in the wrong place: the
    // handle fails with LibraryUnavailableError instead.
    CURLU* handle = curl::required().url();
    ~URLHandle() {
        if (handle) api().url_cleanup(handle);
    }

    // Parses an absolute http(s) address with a host, keeping its path as is.
    bool parse(std::string_view url) {
        if (!handle) return false;
        std::string text(url);
        if (api().url_set(handle, CURLUPART_URL, text.c_str(), CURLU_PATH_AS_IS) != CURLUE_OK) return false;
        auto scheme = get(CURLUPART_SCHEME);
        if (!scheme || (*scheme != "http" && *scheme != "https")) return false;
        auto host = get(CURLUPART_HOST);
        return host && !host->empty();
    }

    std::optional<std::string> get(CURLUPart part) const {
        char* value = nullptr;
        if (api().url_get(handle, part, &value, 0) != CURLUE_OK || !value) return std::nullopt;
        std::string text(value);
        api().free(value);
        return text;
    }
};

// Where the query or fragment of a URL starts (its length when it has none).
std::size_t pathEnd(std::string_view url) {
    auto scheme = url.find("://");
    auto from = scheme == std::string_view::npos ? 0 : scheme + 3;
    auto end = url.find_first_of("?#", from);
    return end == std::string_view::npos ? url.size() : end;
}

// The text as it is when it reads as a usable address. The address is built
// by hand and only checked by libcurl, which would otherwise rewrite
// percent-escapes in its own letter case.
std::optional<std::string> checked(std::string url) {
    URLHandle handle;
    if (!handle.parse(url)) return std::nullopt;
    return url;
}

}  // namespace

std::optional<std::string> appendingPath(std::string_view base, std::string_view encodedPath) {
    if (!URLHandle().parse(base)) return std::nullopt;
    std::size_t end = pathEnd(base);
    std::string_view head = base.substr(0, end);
    std::string_view tail = base.substr(end);
    while (!head.empty() && head.back() == '/') head.remove_suffix(1);
    while (!encodedPath.empty() && encodedPath.front() == '/') encodedPath.remove_prefix(1);
    return checked(std::string(head) + "/" + std::string(encodedPath) + std::string(tail));
}

std::optional<std::string> replacingQuery(std::string_view address, const QueryItems& items) {
    if (!URLHandle().parse(address)) return std::nullopt;
    if (items.empty()) return std::string(address);
    std::string url(address.substr(0, pathEnd(address)));
    url += '?';
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) url += '&';
        url += percentEncodeQueryComponent(items[i].first);
        url += '=';
        url += percentEncodeQueryComponent(items[i].second);
    }
    if (auto fragment = address.find('#'); fragment != std::string_view::npos) url += address.substr(fragment);
    return checked(std::move(url));
}

std::optional<URLParts> parseURL(std::string_view text, URLLetterCase letterCase) {
    URLHandle url;
    if (!url.handle) return std::nullopt;
    std::string copy(text);
    if (api().url_set(url.handle, CURLUPART_URL, copy.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return std::nullopt;
    auto scheme = url.get(CURLUPART_SCHEME);
    auto host = url.get(CURLUPART_HOST);
    if (!scheme || !host || host->empty()) return std::nullopt;
    if (letterCase == URLLetterCase::lowered) return URLParts{ascii::lowercased(*scheme), ascii::lowercased(*host)};
    // The parser gives the scheme lower-cased; the text starts with it.
    std::string written = copy.substr(0, scheme->size());
    if (!ascii::equalsIgnoringCase(written, *scheme)) return std::nullopt;
    return URLParts{std::move(written), std::move(*host)};
}

std::string readableServerMessage(std::optional<std::string> message, int status) {
    if (!message) return httpReasonPhrase(status);
    std::erase(*message, '\0');
    if (message->find_first_not_of(" \t\n\r\f\v") == std::string::npos) return httpReasonPhrase(status);
    return std::move(*message);
}

std::string httpReasonPhrase(int status) {
    switch (status) {
        case 100: return "Continue";
        case 101: return "Switching Protocols";
        case 200: return "OK";
        case 201: return "Created";
        case 202: return "Accepted";
        case 203: return "Non-Authoritative Information";
        case 204: return "No Content";
        case 205: return "Reset Content";
        case 206: return "Partial Content";
        case 300: return "Multiple Choices";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 303: return "See Other";
        case 304: return "Not Modified";
        case 307: return "Temporary Redirect";
        case 308: return "Permanent Redirect";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 402: return "Payment Required";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 406: return "Not Acceptable";
        case 407: return "Proxy Authentication Required";
        case 408: return "Request Timeout";
        case 409: return "Conflict";
        case 410: return "Gone";
        case 411: return "Length Required";
        case 412: return "Precondition Failed";
        case 413: return "Content Too Large";
        case 414: return "URI Too Long";
        case 415: return "Unsupported Media Type";
        case 416: return "Range Not Satisfiable";
        case 417: return "Expectation Failed";
        case 421: return "Misdirected Request";
        case 422: return "Unprocessable Content";
        case 425: return "Too Early";
        case 426: return "Upgrade Required";
        case 428: return "Precondition Required";
        case 429: return "Too Many Requests";
        case 431: return "Request Header Fields Too Large";
        case 451: return "Unavailable For Legal Reasons";
        case 500: return "Internal Server Error";
        case 501: return "Not Implemented";
        case 502: return "Bad Gateway";
        case 503: return "Service Unavailable";
        case 504: return "Gateway Timeout";
        case 505: return "HTTP Version Not Supported";
        case 511: return "Network Authentication Required";
        default: break;
    }
    switch (status / 100) {
        case 1: return "Informational";
        case 2: return "Success";
        case 3: return "Redirection";
        case 4: return "Client Error";
        case 5: return "Server Error";
        default: return "Unknown Status";
    }
}

}  // namespace tamrel
