#pragma once

#include <functional>
#include <optional>

namespace tamrel::testing {

// Runs the operation and returns the error of type Error it threw, or nothing
// when it returned normally. Errors of other types pass through.
template <typename Error>
std::optional<Error> thrownError(const std::function<void()>& operation) {
    try {
        operation();
    } catch (const Error& error) {
        return error;
    }
    return std::nullopt;
}

}  // namespace tamrel::testing
