#include "Store/AsyncBridge.h"

#include <QCoreApplication>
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
}

void WorkerPool::dispatch(std::function<void()> work, std::function<void()> done, WorkerLane lane) {
    attachToMainThread();
    QObject* context = mainThreadContext_.get();
    threads(lane).start([work = std::move(work), done = std::move(done), context]() mutable {
        work();
        QMetaObject::invokeMethod(context, std::move(done), Qt::QueuedConnection);
    });
}

void WorkerPool::postToMainThread(std::function<void()> work) {
    attachToMainThread();
    QMetaObject::invokeMethod(mainThreadContext_.get(), std::move(work), Qt::QueuedConnection);
}

void WorkerPool::shutdown() {
    shutdown_.request_stop();
    local_.waitForDone();
    network_.waitForDone();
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
