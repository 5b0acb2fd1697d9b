#pragma once

// The one HTTP layer every cloud client sends its requests through.
//
// Clients take an `HTTPSession` by injection: the application hands them one
// `CurlHTTPSession`, tests hand them a scripted fake. A send blocks the calling
// thread until the reply is complete, the transfer fails, or the caller's stop
// token is triggered.

#include "Values/PercentEncoding.h"

#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace tamrel {

// Header fields in the order they are sent or were received. Names compare
// without regard to ASCII case.
using HTTPHeaders = std::vector<std::pair<std::string, std::string>>;

// The value of the first field with that name, if any.
std::optional<std::string> headerValue(const HTTPHeaders& headers, std::string_view name);

struct HTTPRequest {
    std::string method = "GET";
    std::string url;  // absolute http(s) address, already percent-encoded
    HTTPHeaders headers;
    std::optional<std::string> body;  // none: the request carries no body at all
    // The request's own idle time-out; the shorter of it and the session's
    // applies.
    std::optional<std::chrono::milliseconds> timeout;
    // Whether sending the request twice does no harm, as for a read. GET and
    // HEAD always count as repeatable; any other request (a write) is sent at
    // most once.
    bool repeatable = false;

    bool isRepeatable() const { return repeatable || method == "GET" || method == "HEAD"; }

    std::optional<std::string> header(std::string_view name) const { return headerValue(headers, name); }
};

struct HTTPResponse {
    // The status code of the reply; 0 when the peer gave no HTTP status, in
    // which case the reply is not an HTTP reply.
    int status = 0;
    HTTPHeaders headers;
    std::string body;

    bool isHTTP() const { return status >= 100 && status <= 999; }
    std::optional<std::string> header(std::string_view name) const { return headerValue(headers, name); }
};

// The error a cancelled operation ends with. Callers treat it silently: it
// means the work is no longer wanted, never that something went wrong.
class CancellationError : public std::exception {
public:
    const char* what() const noexcept override { return "The operation was cancelled."; }
    // The same cancellation as a portable error code, for code that carries
    // failures as std::error_code; `tamrelIsCancellation` recognises it too.
    static std::error_code errorCode();
};

// The category of the error code a cancellation converts to.
const std::error_category& cancellationCategory();

// Throws CancellationError when a stop has been requested.
inline void throwIfCancelled(const std::stop_token& stop) {
    if (stop.stop_requested()) throw CancellationError();
}

// A transfer that did not produce a complete reply: no connection, a
// connection lost on the way, a time-out, a TLS failure, a malformed address.
// what() is a technical description, never shown to users as a sentence of
// its own.
class HTTPTransportError : public std::runtime_error {
public:
    enum class Code {
        cancelled,
        timedOut,
        // The connection was never made: the name did not resolve or the
        // connect failed. Nothing of the request left.
        cannotConnect,
        // The connection broke after the request went out: a send or receive
        // error, no reply at all, or a reply cut short.
        connectionLost,
        tls,
        badURL,
        other,
    };
    // Whether any of the request may have reached the server.
    enum class Delivery { notSent, mayHaveArrived };

    // Without a delivery, it follows from the code: `notSent` for
    // cannotConnect, tls (the handshake comes before the request) and badURL,
    // `mayHaveArrived` for the others, which either happen after the request
    // went out or do not tell. A session that saw whether the request went
    // out says so instead.
    HTTPTransportError(Code code, std::string description)
        : HTTPTransportError(code, deliveryOf(code), std::move(description)) {}
    HTTPTransportError(Code code, Delivery delivery, std::string description)
        : std::runtime_error(std::move(description)), code_(code), delivery_(delivery) {}
    Code code() const { return code_; }
    Delivery delivery() const { return delivery_; }
    // False only when none of the request can have reached the server; a
    // write that failed otherwise may have been applied.
    bool mayHaveReachedServer() const { return delivery_ == Delivery::mayHaveArrived; }

    static Delivery deliveryOf(Code code) {
        const bool unsent = code == Code::cannotConnect || code == Code::tls || code == Code::badURL;
        return unsent ? Delivery::notSent : Delivery::mayHaveArrived;
    }

private:
    Code code_;
    Delivery delivery_;
};

class HTTPSession {
public:
    virtual ~HTTPSession() = default;
    // Sends the request and returns the complete reply, whatever its status.
    // Fails with HTTPTransportError when no reply arrives and with
    // CancellationError when `stop` is triggered before the reply is complete.
    // Safe to call from several threads at once.
    virtual HTTPResponse send(const HTTPRequest& request, std::stop_token stop = {}) = 0;
};

// The session over libcurl: no cookies, no cache, no redirects followed, TLS
// peers and host names verified, only http and https, the request path sent
// exactly as given (dot segments are not resolved by the client). Every
// request, a write as well as a read, goes on a kept connection where there
// is one, and new connections resume the TLS sessions of earlier ones; each
// transfer runs on the calling thread. The session must outlive every send
// made through it.
//
// libcurl sends a request again on a new connection when a kept one closes
// before any byte of the reply came back: the server may have closed it
// while idle, or after acting on the request. A read may go twice. A request
// that is not repeatable is stopped before its second sending and fails as
// connectionLost with `mayHaveArrived`, so that its caller learns what became
// of it instead of having it applied twice. A failure before any connection
// stood is `notSent`, whatever its code (a connect that timed out as well as
// one refused).
class CurlHTTPSession final : public HTTPSession {
public:
    struct Options {
        // Longest time a request may go without any byte moving (connecting
        // included) before it fails as timed out.
        std::chrono::milliseconds requestTimeout = std::chrono::seconds(30);
        // Longest time one whole transfer may take.
        std::chrono::milliseconds resourceTimeout = std::chrono::seconds(60);
        std::string userAgent = "Tamrel/1.0 Linux";
        // A file of PEM certificates to trust instead of the system's
        // authorities; empty: the system's file of them.
        std::string certificateAuthorities;
    };

    CurlHTTPSession();
    explicit CurlHTTPSession(Options options);
    ~CurlHTTPSession() override;
    CurlHTTPSession(const CurlHTTPSession&) = delete;
    CurlHTTPSession& operator=(const CurlHTTPSession&) = delete;

    HTTPResponse send(const HTTPRequest& request, std::stop_token stop = {}) override;

    const Options& options() const { return options_; }

    // The kind of failure a libcurl result code (a CURLcode) stands for.
    static HTTPTransportError::Code failureCode(int curlResult);

private:
    struct Shared;
    Options options_;
    std::unique_ptr<Shared> shared_;
};

// --- Addresses -----------------------------------------------------------

using QueryItems = std::vector<std::pair<std::string, std::string>>;

// Percent-encodes text for a query name or value: all but the ASCII letters,
// digits and - . _ ~.
inline std::string percentEncodeQueryComponent(std::string_view text) { return percentEncoded(text, "-._~"); }

// The absolute http or https address `base` with `encodedPath` appended to its
// path, exactly one "/" between the two; the path text is taken as already
// percent-encoded. Nothing when `base` is not a usable http(s) address with a
// host.
std::optional<std::string> appendingPath(std::string_view base, std::string_view encodedPath);

// The address with its query replaced by the items, in order, each name and
// value percent-encoded; an empty list leaves the address unchanged. Nothing
// when the address is not a usable http(s) address.
std::optional<std::string> replacingQuery(std::string_view url, const QueryItems& items);

// The parts of an absolute URL that callers inspect, split by the same parser
// the session sends requests with, so a host checked here is the host a
// request to the URL reaches. Nothing for text that is not an absolute URL
// with a host.
struct URLParts {
    std::string scheme;
    std::string host;
};
enum class URLLetterCase {
    // Scheme and host lower-cased, for comparing addresses as the web does.
    lowered,
    // The scheme as written and the host in the letters it was written with
    // (percent escapes decoded, as for the request), for rules that compare
    // them exactly.
    asWritten,
};
std::optional<URLParts> parseURL(std::string_view url, URLLetterCase letterCase = URLLetterCase::lowered);

// The standard reason phrase of a status code ("Not Found"); a class phrase
// ("Client Error") for codes without one of their own.
std::string httpReasonPhrase(int status);

// A server's message as a sentence to show: NUL characters, which would cut
// the sentence short wherever it travels as a C string, are dropped, and a
// message with nothing left to read (missing, empty or white space only)
// gives way to the status's reason phrase.
std::string readableServerMessage(std::optional<std::string> message, int status);

}  // namespace tamrel
