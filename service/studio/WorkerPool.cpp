/*
 * Runs submitted tasks on threads created up front. submit() appends to a mutex-guarded queue and
 * wakes one thread, the threads take tasks oldest first, and destruction lets the queue run empty
 * before joining.
 */
#include "studio/WorkerPool.h"

namespace vornalux::service {

WorkerPool::WorkerPool(int threads) {
    for (int i = 0; i < threads; ++i) {
        m_threads.emplace_back([this] {
            for (;;) {
                std::function<void()> task;
                {
                    std::unique_lock lock(m_mutex);
                    // The predicate is checked under the lock, so a notify sent before this thread
                    // waits is not missed.
                    m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
                    // Drain the queue even when stopping: a request thread may be waiting on each task.
                    if (m_queue.empty())
                        return;
                    task = std::move(m_queue.front());
                    m_queue.pop_front();
                }
                // Runs after the lock is released, so other threads can take or submit work
                // meanwhile.
                task();
            }
        });
    }
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    for (auto& thread : m_threads)
        thread.join();
}

void WorkerPool::submit(std::function<void()> task) {
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back(std::move(task));
    }
    m_wake.notify_one();
}

} // namespace vornalux::service
