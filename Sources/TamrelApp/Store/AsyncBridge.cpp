#include "Store/AsyncBridge.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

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

CombinedStop::CombinedStop(std::stop_token first, std::stop_token second)
    : first_(std::move(first), [this] { source_.request_stop(); }),
      second_(std::move(second), [this] { source_.request_stop(); }) {}

}  // namespace tamrel::app
