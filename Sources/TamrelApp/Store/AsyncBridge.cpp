#include "Store/AsyncBridge.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

namespace tamrel::app {

WorkerPool::WorkerPool() {
    // Network calls wait most of their time; a few more threads than cores
    // keep a slow request from holding up the others.
    threads_.setMaxThreadCount(std::max(4, QThread::idealThreadCount()));
    threads_.setExpiryTimeout(30000);
}

WorkerPool& WorkerPool::shared() {
    static WorkerPool* pool = new WorkerPool();  // lives until the process ends
    return *pool;
}

void WorkerPool::attachToMainThread() {
    if (mainThreadContext_) return;
    mainThreadContext_ = std::make_unique<QObject>();
    if (auto* app = QCoreApplication::instance()) mainThreadContext_->moveToThread(app->thread());
}

void WorkerPool::dispatch(std::function<void()> work, std::function<void()> done) {
    attachToMainThread();
    QObject* context = mainThreadContext_.get();
    threads_.start([work = std::move(work), done = std::move(done), context]() mutable {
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
    threads_.waitForDone();
}

CombinedStop::CombinedStop(std::stop_token first, std::stop_token second)
    : first_(std::move(first), [this] { source_.request_stop(); }),
      second_(std::move(second), [this] { source_.request_stop(); }) {}

}  // namespace tamrel::app
