/*
 * Each scripted outcome, whether a reply, an exception or custom code, becomes a handler in one
 * queue, and send() takes the front one for each call, turning to the fallback when the queue is
 * empty. One mutex guards the queue, the fallback and the recorded requests, so a test can inspect
 * them while client threads are sending. The URL helpers pick recorded addresses apart, and the
 * token provider keeps its own lock and call count.
 */
#include "FakeHTTPSession.h"

#include <gtest/gtest.h>

namespace tamrel::testing {

HTTPResponse jsonReply(int status, std::string body) {
    return HTTPResponse{status, {{"Content-Type", "application/json"}}, std::move(body)};
}

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

// A "%" without two hex digits after it is copied as it stands, and "+" stays "+". For example,
// "a%2Fb%" gives "a/b%".
std::string percentDecoded(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string urlPath(const std::string& url) {
    auto scheme = url.find("://");
    auto start = scheme == std::string::npos ? 0 : url.find('/', scheme + 3);
    if (start == std::string::npos) return {};
    return url.substr(start, url.find_first_of("?#", start) - start);
}

std::optional<std::string> queryValue(const std::string& url, std::string_view name) {
    auto question = url.find('?');
    if (question == std::string::npos) return std::nullopt;
    std::string_view query(url);
    query = query.substr(question + 1);
    query = query.substr(0, query.find('#'));
    while (!query.empty()) {
        auto amp = query.find('&');
        std::string_view item = query.substr(0, amp);
        auto equals = item.find('=');
        // Items are split before they are decoded, so an encoded "&" or "=" stays inside its name
        // or value. The first match wins; in "a=1&b" the name "b" gives an empty string, not
        // nothing.
        if (percentDecoded(item.substr(0, equals)) == name) {
            return equals == std::string_view::npos ? std::string() : percentDecoded(item.substr(equals + 1));
        }
        if (amp == std::string_view::npos) break;
        query.remove_prefix(amp + 1);
    }
    return std::nullopt;
}

RecordingHTTPSession& RecordingHTTPSession::reply(HTTPResponse response) {
    return handle([response = std::move(response)](const HTTPRequest&, std::stop_token) { return response; });
}

RecordingHTTPSession& RecordingHTTPSession::fail(std::exception_ptr error) {
    // The return type is spelled out because the body only throws, and the lambda would otherwise
    // be deduced to return void.
    return handle([error](const HTTPRequest&, std::stop_token) -> HTTPResponse { std::rethrow_exception(error); });
}

RecordingHTTPSession& RecordingHTTPSession::handle(Handler handler) {
    std::lock_guard lock(mutex_);
    script_.push_back(std::move(handler));
    return *this;
}

void RecordingHTTPSession::setFallback(Handler handler) {
    std::lock_guard lock(mutex_);
    fallback_ = std::move(handler);
}

HTTPResponse RecordingHTTPSession::send(const HTTPRequest& request, std::stop_token stop) {
    Handler handler;
    {
        std::lock_guard lock(mutex_);
        // Recorded before a handler is chosen, so calls that fail or throw are counted too.
        requests_.push_back(request);
        if (!script_.empty()) {
            handler = std::move(script_.front());
            script_.pop_front();
        } else {
            handler = fallback_;
        }
    }
    if (!handler) {
        ADD_FAILURE() << "Unscripted request " << request.method << " " << request.url;
        throw HTTPTransportError(HTTPTransportError::Code::other, "unscripted request");
    }
    // Called with the lock released, so a handler may block or call back into this session without
    // deadlock.
    return handler(request, stop);
}

std::vector<HTTPRequest> RecordingHTTPSession::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

HTTPRequest RecordingHTTPSession::request(std::size_t index) const {
    std::lock_guard lock(mutex_);
    if (index >= requests_.size()) {
        ADD_FAILURE() << "Only " << requests_.size() << " requests were sent; asked for #" << index;
        // ADD_FAILURE doesn't stop the test, so an empty request is returned instead of reading
        // past the end.
        return {};
    }
    return requests_[index];
}

std::size_t RecordingHTTPSession::requestCount() const {
    std::lock_guard lock(mutex_);
    return requests_.size();
}

std::size_t RecordingHTTPSession::unusedReplies() const {
    std::lock_guard lock(mutex_);
    return script_.size();
}

void ScriptedTokenProvider::failWith(std::exception_ptr error) {
    std::lock_guard lock(mutex_);
    error_ = std::move(error);
}

std::string ScriptedTokenProvider::accessToken(std::stop_token) {
    std::lock_guard lock(mutex_);
    std::size_t index = calls_++;
    // The call is already counted, so a failing call also uses up its place in the token list. The
    // error stays set for later calls until failWith replaces it; a null pointer clears it.
    if (error_) std::rethrow_exception(error_);
    if (tokens_.empty()) return {};
    // With three tokens the fourth call has index 3, clamped to 2, and gets the last token again.
    return tokens_[std::min(index, tokens_.size() - 1)];
}

std::size_t ScriptedTokenProvider::callCount() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

}  // namespace tamrel::testing
