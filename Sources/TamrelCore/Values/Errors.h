#pragma once

#include <stdexcept>
#include <string>

namespace tamrel {

// Base of every failure the core reports to the application. Each failure
// domain has its own subclass whose cases carry one fixed user sentence;
// what() is that sentence, ready to show in a status line. Details that
// describe an underlying error stay in members of the subclass and never
// enter the sentence.
class TamrelError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    const char* userMessage() const noexcept { return what(); }
};

}  // namespace tamrel
