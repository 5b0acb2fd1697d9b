#pragma once

#include <gtest/gtest.h>

#include <exception>
#include <stdexcept>

namespace tamrel::test {

// Runs `f` and returns the `Error` it throws. Another error, or none, fails the
// test (and throws, so the caller's further checks do not run).
template <typename Error, typename F>
Error failure(F&& f) {
    try {
        f();
    } catch (const Error& error) {
        return error;
    } catch (const std::exception& other) {
        ADD_FAILURE() << "failed with another error: " << other.what();
        throw;
    }
    ADD_FAILURE() << "did not fail";
    throw std::logic_error("no failure");
}

}  // namespace tamrel::test
