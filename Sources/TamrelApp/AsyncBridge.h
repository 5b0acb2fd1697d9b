#pragma once

// Runs blocking core calls off the GUI thread and resumes the calling
// coroutine on the GUI thread with their result.
//
//     auto page = co_await onWorker([client, path](std::stop_token stop) {
//         return client->listDocuments(..., stop);
//     }, runStop.get_token());
//
// The work function receives a stop token: the one given, which is also
// triggered when the application shuts the pool down. An exception thrown by
// the work function is rethrown from the co_await on the GUI thread. Work
// functions must capture values and shared pointers only, never the store.

#include <QObject>
#include <QThreadPool>

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <type_traits>
#include <utility>

namespace tamrel::app {

class WorkerPool {
public:
    static WorkerPool& shared();

    // Must be called once on the GUI thread before the first worker call
    // (the application and the test fixtures do it).
    void attachToMainThread();

    // Runs `work` on a pool thread, then `done` on the GUI thread.
    void dispatch(std::function<void()> work, std::function<void()> done);

    // Stops every running call (their stop tokens fire) and waits for the
    // pool threads. Resumptions still queued are dropped with the context.
    void shutdown();

    std::stop_token shutdownToken() const { return shutdown_.get_token(); }
    int activeThreadCount() const { return threads_.activeThreadCount(); }

private:
    WorkerPool();
    QThreadPool threads_;
    std::unique_ptr<QObject> mainThreadContext_;
    std::stop_source shutdown_;
};

// A stop token that fires when either of two sources does.
class CombinedStop {
public:
    CombinedStop(std::stop_token first, std::stop_token second);
    std::stop_token token() const { return source_.get_token(); }

private:
    std::stop_source source_;
    std::stop_callback<std::function<void()>> first_;
    std::stop_callback<std::function<void()>> second_;
};

template <typename Work>
class WorkerCall {
public:
    using Result = std::invoke_result_t<Work&, std::stop_token>;

    WorkerCall(Work work, std::stop_token stop) : work_(std::move(work)), stop_(std::move(stop)) {}

    bool await_ready() const noexcept { return false; }

    void await_suspend(std::coroutine_handle<> handle) {
        auto state = state_;
        auto work = std::make_shared<Work>(std::move(work_));
        auto stop = std::make_shared<CombinedStop>(stop_, WorkerPool::shared().shutdownToken());
        WorkerPool::shared().dispatch(
            [state, work, stop]() {
                try {
                    if constexpr (std::is_void_v<Result>) {
                        (*work)(stop->token());
                    } else {
                        state->value.emplace((*work)(stop->token()));
                    }
                } catch (...) {
                    state->error = std::current_exception();
                }
            },
            [handle]() { handle.resume(); });
    }

    Result await_resume() {
        if (state_->error) std::rethrow_exception(state_->error);
        if constexpr (!std::is_void_v<Result>) return std::move(*state_->value);
    }

private:
    struct State {
        std::conditional_t<std::is_void_v<Result>, bool, std::optional<Result>> value{};
        std::exception_ptr error;
    };
    Work work_;
    std::stop_token stop_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

template <typename Work>
WorkerCall<std::decay_t<Work>> onWorker(Work&& work, std::stop_token stop = {}) {
    return WorkerCall<std::decay_t<Work>>(std::forward<Work>(work), std::move(stop));
}

}  // namespace tamrel::app
