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
//
// Requests over the network run on threads of their own (onNetwork): a
// request may wait a minute for a link that is down, and however many wait,
// the local work (files, the desktop keyring, encoding) never queues behind
// them.
//
// When the application quits, the pool shuts down: every call's stop token
// fires, and every coroutine suspended on a call resumes on the GUI thread
// and ends, so that nothing it holds (a store, above all) is left behind. A
// call made after that runs nothing and ends at once as cancelled.

#include <QObject>
#include <QThreadPool>

#include <qcoro/qcorotask.h>

#include "Cloud/Authentication.h"
#include "Cloud/HTTPSession.h"

#include <atomic>
#include <coroutine>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <type_traits>
#include <utility>

namespace tamrel::app {

// The threads a worker call runs on: local work, or a request over the
// network.
enum class WorkerLane { local, network };

class WorkerPool {
public:
    static WorkerPool& shared();

    // Must be called once on the GUI thread before the first worker call
    // (the application and the test fixtures do it). The pool then also
    // shuts down by itself when the application object goes, for programs
    // that never call shutdown() (tests and benchmarks).
    void attachToMainThread();

    // Runs `work` on a thread of the lane, then `done` on the GUI thread.
    // Once the pool has shut down it runs neither and returns false.
    bool dispatch(std::function<void()> work, std::function<void()> done, WorkerLane lane = WorkerLane::local);

    // Runs `work` on the GUI thread from the event loop, later (or when the
    // pool shuts down, if the event loop has ended first).
    void postToMainThread(std::function<void()> work);

    // Called on the GUI thread once the event loop has ended. Fires every
    // call's stop token; waits for the calls running (a request ends at
    // once, local work is given at most `localWorkGrace`); then runs here,
    // on the GUI thread, everything still queued for it: the coroutines
    // suspended on a call resume with their results, mostly cancellations,
    // and end. What they start meanwhile ends at once as cancelled. Quitting
    // so never waits on a request, and drops nothing that holds a store.
    // Calling it again runs what was queued since.
    void shutdown();
    bool isShutDown() const { return shutDown_.load(); }
    static constexpr int localWorkGraceMilliseconds = 2000;

    std::stop_token shutdownToken() const { return shutdown_.get_token(); }
    // The calls running now, in both lanes or in one.
    int activeThreadCount() const;
    int activeThreadCount(WorkerLane lane) const { return threads(lane).activeThreadCount(); }
    int maxThreadCount(WorkerLane lane) const { return threads(lane).maxThreadCount(); }

    // runInStretches on the threads of the local lane.
    void runInStretches(std::size_t count, std::size_t stretch,
                        const std::function<void(std::size_t from, std::size_t to)>& work);

private:
    WorkerPool();
    QThreadPool& threads(WorkerLane lane) { return lane == WorkerLane::network ? network_ : local_; }
    const QThreadPool& threads(WorkerLane lane) const { return lane == WorkerLane::network ? network_ : local_; }
    // What runs on the GUI thread goes through one queue of the pool's own,
    // not only through Qt's events: a Qt event left when the event loop ends
    // is dropped unseen, and with it a coroutine that only it would resume.
    // Each job queued posts one event that runs the oldest job.
    void queueForMainThread(std::function<void()> job);
    bool runOldestQueued();

    QThreadPool local_;
    QThreadPool network_;
    std::unique_ptr<QObject> mainThreadContext_;
    std::stop_source shutdown_;
    std::atomic<bool> shutDown_ = false;
    std::mutex queueMutex_;
    std::deque<std::function<void()>> mainThreadQueue_;
};

// Runs `work(from, to)` over the indices 0 to count - 1, `stretch` of them
// at a time, on the calling thread and on the threads of `threads` that are
// idle at the call, and returns once every stretch is done. A thread busy
// with other work never joins in, so a busy pool leaves the work to the
// calling thread instead of holding it up. `work` runs on several threads at
// once and must not throw.
void runInStretches(QThreadPool& threads, std::size_t count, std::size_t stretch,
                    const std::function<void(std::size_t from, std::size_t to)>& work);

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

// The awaiter of a worker call. The job (work, stop token, result) is shared
// between the awaiter and the pool thread, so neither outlives the other's
// use of it.
template <typename Work>
class WorkerCall {
public:
    using Result = std::invoke_result_t<Work&, std::stop_token>;

    struct Job {
        Job(Work w, std::stop_token s) : work(std::move(w)), stop(std::move(s)) {}
        Work work;
        std::stop_token stop;
        std::conditional_t<std::is_void_v<Result>, bool, std::optional<Result>> value{};
        std::exception_ptr error;
    };

    WorkerCall(std::shared_ptr<Job> job, WorkerLane lane) : job_(std::move(job)), lane_(lane) {}

    bool await_ready() const noexcept { return false; }

    bool await_suspend(std::coroutine_handle<> handle) {
        auto job = job_;
        const bool started = WorkerPool::shared().dispatch(
            [job]() {
                CombinedStop stop(job->stop, WorkerPool::shared().shutdownToken());
                try {
                    if constexpr (std::is_void_v<Result>) {
                        job->work(stop.token());
                    } else {
                        job->value.emplace(job->work(stop.token()));
                    }
                } catch (...) {
                    job->error = std::current_exception();
                }
            },
            [handle]() { handle.resume(); }, lane_);
        // The pool has shut down: the call ends at once, as a stopped one does.
        if (!started) job_->error = std::make_exception_ptr(CancellationError());
        return started;
    }

    Result await_resume() {
        if (job_->error) std::rethrow_exception(job_->error);
        if constexpr (!std::is_void_v<Result>) return std::move(*job_->value);
    }

private:
    std::shared_ptr<Job> job_;
    WorkerLane lane_;
};

template <typename Work>
WorkerCall<std::decay_t<Work>> onWorker(Work&& work, std::stop_token stop = {}, WorkerLane lane = WorkerLane::local) {
    using Call = WorkerCall<std::decay_t<Work>>;
    return Call(std::make_shared<typename Call::Job>(std::forward<Work>(work), std::move(stop)), lane);
}

// A worker call that waits on the network.
template <typename Work>
WorkerCall<std::decay_t<Work>> onNetwork(Work&& work, std::stop_token stop = {}) {
    return onWorker(std::forward<Work>(work), std::move(stop), WorkerLane::network);
}

// What a worker call ended with, seen from an operation that may have been
// superseded meanwhile: its result, its failure, or nothing at all because the
// operation is no longer current (a newer run took its token, the workspace
// changed, or the call was cancelled). A stale outcome must change nothing.
template <typename T>
class Outcome {
public:
    static Outcome stale() { return Outcome(); }
    static Outcome failure(std::exception_ptr error) {
        Outcome outcome;
        outcome.error_ = std::move(error);
        return outcome;
    }
    static Outcome success(T value) {
        Outcome outcome;
        outcome.value_.emplace(std::move(value));
        return outcome;
    }

    bool isStale() const { return !value_ && !error_; }
    bool succeeded() const { return value_.has_value(); }
    const std::exception_ptr& error() const { return error_; }
    T& value() { return *value_; }

private:
    Outcome() = default;
    std::optional<T> value_;
    std::exception_ptr error_;
};

// Runs `work` on a worker of the lane (a request over the network unless
// told otherwise) and checks `isCurrent` once the coroutine is back on the
// GUI thread: a stale run gets a stale outcome whatever the call returned or
// threw, and so does a cancelled one when `cancellationIsSilent`.
template <WorkerLane lane = WorkerLane::network, typename Work, typename IsCurrent>
auto awaitIfCurrent(Work work, std::stop_token stop, IsCurrent isCurrent, bool cancellationIsSilent = true)
    -> QCoro::Task<Outcome<std::invoke_result_t<Work&, std::stop_token>>> {
    using Result = std::invoke_result_t<Work&, std::stop_token>;
    std::optional<Result> value;
    std::exception_ptr error;
    try {
        value.emplace(co_await onWorker(std::move(work), std::move(stop), lane));
    } catch (...) {
        error = std::current_exception();
    }
    if (!isCurrent()) co_return Outcome<Result>::stale();
    if (error) {
        if (cancellationIsSilent && tamrelIsCancellation(error)) co_return Outcome<Result>::stale();
        co_return Outcome<Result>::failure(error);
    }
    co_return Outcome<Result>::success(std::move(*value));
}

}  // namespace tamrel::app
