/*
 * Splits one fuzz input through a cursor that moves only forward, so the order in which a target
 * asks for bytes, pieces and the rest decides what each one gets. The scripted session queues
 * replies and hands them out in order under one mutex, and a broken property ends the process
 * through `fail`.
 */
#include "FuzzSupport.h"


#include <cstdio>
#include <cstdlib>

namespace tamrel::fuzz {

void fail(std::string_view what, std::string_view detail) {
    // A string_view need not end in a null byte, so the length goes along as the precision.
    std::fprintf(stderr, "\n*** Broken property: %.*s\n", static_cast<int>(what.size()), what.data());
    if (!detail.empty()) {
        std::fprintf(stderr, "*** Detail: %.*s\n", static_cast<int>(detail.size()), detail.data());
    }
    std::fflush(stderr);
    std::abort();
}

std::uint8_t Input::byte() {
    if (position_ >= text_.size()) return 0;
    return static_cast<std::uint8_t>(text_[position_++]);
}

// The separator must not be empty: it would match at once and the position would never move. With
// "--", the text "a----b" gives "a", "" and "b", while "a--" gives only "a".
std::string_view Input::piece(std::string_view separator) {
    if (position_ >= text_.size()) return {};
    std::string_view remaining = text_.substr(position_);
    std::size_t end = remaining.find(separator);
    if (end == std::string_view::npos) {
        position_ = text_.size();
        return remaining;
    }
    position_ += end + separator.size();
    return remaining.substr(0, end);
}

std::vector<std::string> Input::pieces(std::string_view separator, std::size_t limit) {
    std::vector<std::string> result;
    while (!empty() && result.size() < limit) result.emplace_back(piece(separator));
    return result;
}

std::string_view Input::rest() {
    std::string_view remaining = position_ < text_.size() ? text_.substr(position_) : std::string_view{};
    position_ = text_.size();
    return remaining;
}

void ScriptedSession::reply(int status, std::string body) {
    std::lock_guard lock(mutex_);
    script_.push_back(HTTPResponse{status, {{"Content-Type", "application/json"}}, std::move(body)});
}

HTTPResponse ScriptedSession::send(const HTTPRequest& request, std::stop_token stop) {
    throwIfCancelled(stop);
    require(!request.url.empty(), "a request carries an address");
    std::lock_guard lock(mutex_);
    ++requests_;
    // A client that keeps asking after a thousand replies loops forever on
    // some reply.
    require(requests_ <= 1000, "a client ends after a bounded number of requests", request.url);
    // The fallback is copied, not moved, so it can answer any number of further requests.
    if (script_.empty()) return fallback_;
    HTTPResponse next = std::move(script_.front());
    script_.pop_front();
    return next;
}

std::size_t ScriptedSession::requestCount() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

int statusFor(std::uint8_t choice) {
    static constexpr int statuses[] = {200, 200, 200, 200, 200, 200, 200, 200, 204, 299, 0,   99,  100, 199,
                                       302, 400, 401, 403, 404, 409, 412, 429, 500, 503, 504, 999, 1000};
    // The modulo keeps any byte inside the 27 entries: 35 becomes 8 and gives 204, 255 becomes 12
    // and gives 100.
    return statuses[choice % (sizeof(statuses) / sizeof(statuses[0]))];
}

}  // namespace tamrel::fuzz

#include "Values/Presentation.h"

// Every target runs with the presentation setting of the tests, so texts that
// depend on the locale and time zone are the same on every machine.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    tamrel::presentation::setSettings({"en_US", "UTC"});
    return 0;
}
