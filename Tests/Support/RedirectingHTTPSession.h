#pragma once

// An HTTP session that sends requests for one address to another, so that a
// client bound to a Google address (a service-account key's token endpoint
// must be Google's) can be served by a server on 127.0.0.1. Every other
// request goes out unchanged.

#include "Cloud/HTTPSession.h"

#include <memory>
#include <string>

namespace tamrel::testing {

class RedirectingHTTPSession final : public HTTPSession {
public:
    // Requests whose URL starts with `from` go to `to` followed by the rest of
    // their URL.
    RedirectingHTTPSession(std::string from, std::string to,
                           std::shared_ptr<HTTPSession> inner = std::make_shared<CurlHTTPSession>());

    HTTPResponse send(const HTTPRequest& request, std::stop_token stop = {}) override;

private:
    std::string from_;
    std::string to_;
    std::shared_ptr<HTTPSession> inner_;
};

}  // namespace tamrel::testing
