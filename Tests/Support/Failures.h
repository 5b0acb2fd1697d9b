#pragma once

#include <gtest/gtest.h>

#include <exception>
#include <functional>
#include <stdexcept>

namespace tamrel::testing {

// The error of type `Error` that `operation` throws. Throwing nothing, or an
// error of another type, fails the test (and throws, to end it).
template <typename Error>
Error failureOf(const std::function<void()>& operation) {
    try {
        operation();
    } catch (const Error& error) {
        return error;
    } catch (const std::exception& other) {
        ADD_FAILURE() << "failed with another error: " << other.what();
        throw;
    }
    ADD_FAILURE() << "did not fail";
    throw std::logic_error("no failure");
}

}  // namespace tamrel::testing
