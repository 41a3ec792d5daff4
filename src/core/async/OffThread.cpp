#include "core/async/OffThread.h"

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

namespace {

QThreadPool* workerPool() {
    // One thread: the reads keep their order, and image decoding on the global pool never delays them.
    static QThreadPool* pool = [] {
        auto* created = new QThreadPool;
        created->setMaxThreadCount(1);
        return created;
    }();
    return pool;
}

} // namespace

QFuture<void> OffThread::start(std::function<void()> work) {
    return QtConcurrent::run(workerPool(), std::move(work));
}
