#pragma once

// Test doubles for the network clients: an HTTP session that records every
// request and replays scripted replies, and a token provider that counts its
// calls. Both are safe to use from several threads.

#include "Cloud/FirestoreClient.h"
#include "Cloud/HTTPSession.h"

#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tamrel::testing {

// A reply with the status and body, and "Content-Type: application/json".
HTTPResponse jsonReply(int status, std::string body);

// A query item of the URL, percent-decoded; nothing when absent.
std::optional<std::string> queryValue(const std::string& url, std::string_view name);
// The URL's path, still percent-encoded as sent.
std::string urlPath(const std::string& url);
// Every "%" and two hex digits as the byte they stand for; the rest as it is.
std::string percentDecoded(std::string_view text);

class RecordingHTTPSession final : public HTTPSession {
public:
    using Handler = std::function<HTTPResponse(const HTTPRequest&, std::stop_token)>;

    // Scripts the next unscripted call: the calls consume the script in order.
    RecordingHTTPSession& reply(HTTPResponse response);
    RecordingHTTPSession& reply(int status, std::string jsonBody) {
        return reply(jsonReply(status, std::move(jsonBody)));
    }
    RecordingHTTPSession& fail(std::exception_ptr error);
    template <typename Error>
    RecordingHTTPSession& fail(Error error) {
        return fail(std::make_exception_ptr(std::move(error)));
    }
    RecordingHTTPSession& handle(Handler handler);
    // Answers every call once the script is used up; without it such a call
    // fails the test and throws.
    void setFallback(Handler handler);

    HTTPResponse send(const HTTPRequest& request, std::stop_token stop = {}) override;

    std::vector<HTTPRequest> requests() const;
    HTTPRequest request(std::size_t index) const;
    std::size_t requestCount() const;
    std::size_t unusedReplies() const;

private:
    mutable std::mutex mutex_;
    std::deque<Handler> script_;
    Handler fallback_;
    std::vector<HTTPRequest> requests_;
};

// Hands out the tokens of a script (the last one again once it is used up),
// or throws a given error; counts its calls.
class ScriptedTokenProvider final : public AccessTokenProvider {
public:
    explicit ScriptedTokenProvider(std::vector<std::string> tokens = {"token-1"}) : tokens_(std::move(tokens)) {}

    void failWith(std::exception_ptr error);
    std::string accessToken(std::stop_token stop = {}) override;
    std::size_t callCount() const;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> tokens_;
    std::exception_ptr error_;
    std::size_t calls_ = 0;
};

// The doubles a client test starts from: a recording session with an empty
// script, and a provider handing out "tok-1", "tok-2", "tok-3" (then "tok-3"
// again).
struct FakeNetwork {
    std::shared_ptr<RecordingHTTPSession> session = std::make_shared<RecordingHTTPSession>();
    std::shared_ptr<ScriptedTokenProvider> tokens =
        std::make_shared<ScriptedTokenProvider>(std::vector<std::string>{"tok-1", "tok-2", "tok-3"});
};

}  // namespace tamrel::testing
