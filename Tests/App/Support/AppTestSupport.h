/*
 * Lets a plain, non-coroutine test call a coroutine: a runner coroutine stores the task's value or
 * exception in locals while the calling thread keeps processing events.
 */
#pragma once

#include "Store/AsyncBridge.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTest>

#include <qcoro/qcorotask.h>

namespace tamrel::app::testing {

// Runs the event loop until the task has finished and returns its result;
// fails the test after `timeoutMs`.
template <typename T>
T await(QCoro::Task<T>&& task, int timeoutMs = 20000) {
    bool done = false;
    // An optional cannot hold void, so a bool stands in for it.
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> result;
    std::exception_ptr error;
    auto runner = [&]() -> QCoro::Task<> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(task);
                result.emplace(true);
            } else {
                result.emplace(co_await std::move(task));
            }
        } catch (...) {
            error = std::current_exception();
        }
        // Reached after the catch as well, so a task that throws ends the wait at once and not by
        // timeout.
        done = true;
    };
    auto running = runner();
    if (!QTest::qWaitFor([&] { return done; }, timeoutMs)) {
        qFatal("a store operation did not finish in time");
    }
    if (error) std::rethrow_exception(error);
    if constexpr (!std::is_void_v<T>) return std::move(*result);
}

}  // namespace tamrel::app::testing
