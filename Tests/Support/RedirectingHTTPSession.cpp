/*
 * Swaps the start of matching request URLs and leaves the sending to an inner session.
 */
#include "RedirectingHTTPSession.h"

namespace tamrel::testing {

RedirectingHTTPSession::RedirectingHTTPSession(std::string from, std::string to, std::shared_ptr<HTTPSession> inner)
    : from_(std::move(from)), to_(std::move(to)), inner_(std::move(inner)) {}

HTTPResponse RedirectingHTTPSession::send(const HTTPRequest& request, std::stop_token stop) {
    if (!request.url.starts_with(from_)) return inner_->send(request, stop);
    HTTPRequest redirected = request;
    // With `from` "ab" and `to` "xyz", "abc" becomes "xyzc".
    redirected.url = to_ + request.url.substr(from_.size());
    return inner_->send(redirected, stop);
}

}  // namespace tamrel::testing
