#pragma once

// What the fuzz targets share: a reader that splits one fuzz input into the
// pieces a target needs, an HTTP session that answers with scripted replies,
// and the check that turns a wrong result into a finding.

#include "Cloud/HTTPSession.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace tamrel::fuzz {

// Reports a broken property with the input's context and aborts, so that
// libFuzzer keeps the input as a crash.
[[noreturn]] void fail(std::string_view what, std::string_view detail = {});

// Aborts through `fail` unless the condition holds.
inline void require(bool condition, std::string_view what, std::string_view detail = {}) {
    if (!condition) fail(what, detail);
}

// Hands out one input piece by piece: leading bytes as choices, then texts
// cut at a separator, then the rest.
class Input {
public:
    Input(const std::uint8_t* data, std::size_t size)
        : text_(reinterpret_cast<const char*>(data), size) {}

    // The next byte, or 0 once the input is used up.
    std::uint8_t byte();
    // The text up to the next `separator` (which is consumed), or the rest.
    std::string_view piece(std::string_view separator);
    // Every piece cut at `separator`, at most `limit`.
    std::vector<std::string> pieces(std::string_view separator, std::size_t limit);
    std::string_view rest();
    bool empty() const { return position_ >= text_.size(); }

private:
    std::string_view text_;
    std::size_t position_ = 0;
};

// The separator between the reply bodies of one input.
inline constexpr std::string_view replySeparator = "\n--\n";

// Answers each request with the next scripted reply and, once the script is
// used up, with `fallback`; records the requests' methods and addresses.
class ScriptedSession final : public HTTPSession {
public:
    explicit ScriptedSession(HTTPResponse fallback = {200, {}, "{}"}) : fallback_(std::move(fallback)) {}

    void reply(int status, std::string body);
    HTTPResponse send(const HTTPRequest& request, std::stop_token stop = {}) override;
    std::size_t requestCount() const;

private:
    mutable std::mutex mutex_;
    std::deque<HTTPResponse> script_;
    HTTPResponse fallback_;
    std::size_t requests_ = 0;
};

// A status from a small table of the ones servers send (success the most
// often), chosen by a byte.
int statusFor(std::uint8_t choice);

}  // namespace tamrel::fuzz
