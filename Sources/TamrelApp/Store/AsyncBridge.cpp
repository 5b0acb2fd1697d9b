#include "Store/AsyncBridge.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMetaObject>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>

namespace tamrel::app {

WorkerPool::WorkerPool() {
    // Requests wait most of their time; a few more threads than cores keep a
    // slow request from holding up the others. Requests beyond that wait
    // their turn in their own lane, never in the local one.
    for (QThreadPool* pool : {&local_, &network_}) {
        pool->setMaxThreadCount(std::max(4, QThread::idealThreadCount()));
        pool->setExpiryTimeout(30000);
    }
}

int WorkerPool::activeThreadCount() const { return local_.activeThreadCount() + network_.activeThreadCount(); }

WorkerPool& WorkerPool::shared() {
    static WorkerPool* pool = new WorkerPool();  // lives until the process ends
    return *pool;
}

void WorkerPool::attachToMainThread() {
    if (mainThreadContext_) return;
    mainThreadContext_ = std::make_unique<QObject>();
    if (auto* app = QCoreApplication::instance()) mainThreadContext_->moveToThread(app->thread());
    // Post routines run first thing when the application object is
    // destroyed, while its windows, style and palette are all still there.
    qAddPostRoutine([] { WorkerPool::shared().shutdown(); });
}

bool WorkerPool::dispatch(std::function<void()> work, std::function<void()> done, WorkerLane lane) {
    if (shutDown_) return false;
    attachToMainThread();
    threads(lane).start([this, work = std::move(work), done = std::move(done)]() mutable {
        work();
        queueForMainThread(std::move(done));
    });
    return true;
}

void WorkerPool::postToMainThread(std::function<void()> work) {
    attachToMainThread();
    queueForMainThread(std::move(work));
}

void WorkerPool::queueForMainThread(std::function<void()> job) {
    {
        std::lock_guard lock(queueMutex_);
        mainThreadQueue_.push_back(std::move(job));
    }
    QMetaObject::invokeMethod(
        mainThreadContext_.get(), [this] { runOldestQueued(); }, Qt::QueuedConnection);
}

bool WorkerPool::runOldestQueued() {
    std::function<void()> job;
    {
        std::lock_guard lock(queueMutex_);
        if (mainThreadQueue_.empty()) return false;
        job = std::move(mainThreadQueue_.front());
        mainThreadQueue_.pop_front();
    }
    job();
    return true;
}

void WorkerPool::shutdown() {
    shutDown_ = true;
    shutdown_.request_stop();
    // A request ends as soon as its stop token fires; local work (a file, the
    // keyring) may not look at it, and gets a little time to finish. Work
    // still running after that is left to end with the process.
    QElapsedTimer waited;
    waited.start();
    network_.waitForDone(localWorkGraceMilliseconds);
    local_.waitForDone(std::max<int>(0, localWorkGraceMilliseconds - static_cast<int>(waited.elapsed())));
    // Each job may queue more (a coroutine resumed here starts another call,
    // which now ends at once): run until none is left, within a bound in
    // case one keeps queueing itself.
    for (int ran = 0; ran < 100'000 && runOldestQueued(); ++ran) {
    }
}

void WorkerPool::runInStretches(std::size_t count, std::size_t stretch,
                                const std::function<void(std::size_t, std::size_t)>& work) {
    app::runInStretches(local_, count, stretch, work);
}

void runInStretches(QThreadPool& threads, std::size_t count, std::size_t stretch,
                    const std::function<void(std::size_t, std::size_t)>& work) {
    stretch = std::max<std::size_t>(stretch, 1);
    const std::size_t stretches = (count + stretch - 1) / stretch;
    // Held by the helpers too: a helper lets go of it only after the call
    // has seen it done.
    struct Shared {
        std::atomic<std::size_t> next{0};
        std::mutex mutex;
        std::condition_variable helpersDone;
        int helpers = 0;  // started and not done
    };
    const auto shared = std::make_shared<Shared>();
    // `work` is only used while a helper is counted, and the call waits for
    // every counted helper.
    const auto takeStretches = [shared, count, stretch, stretches, &work] {
        for (std::size_t at = shared->next++; at < stretches; at = shared->next++) {
            work(at * stretch, std::min(count, (at + 1) * stretch));
        }
    };
    const auto wanted = std::min<std::size_t>(stretches, static_cast<std::size_t>(QThread::idealThreadCount()));
    for (std::size_t helper = 1; helper < wanted; ++helper) {
        {
            std::lock_guard lock(shared->mutex);
            ++shared->helpers;
        }
        const bool started = threads.tryStart([shared, takeStretches] {
            takeStretches();
            std::lock_guard lock(shared->mutex);
            if (--shared->helpers == 0) shared->helpersDone.notify_all();
        });
        if (!started) {
            std::lock_guard lock(shared->mutex);
            --shared->helpers;
            break;  // no thread is idle
        }
    }
    takeStretches();
    std::unique_lock lock(shared->mutex);
    shared->helpersDone.wait(lock, [&shared] { return shared->helpers == 0; });
}

CombinedStop::CombinedStop(std::stop_token first, std::stop_token second)
    : first_(std::move(first), [this] { source_.request_stop(); }),
      second_(std::move(second), [this] { source_.request_stop(); }) {}

}  // namespace tamrel::app
