#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vornalux::service {

// Runs background work on a fixed set of threads. Rendering is CPU-bound, so the pool is small and long
// HTTP requests wait on it instead of rendering on the server's own threads.
class WorkerPool {
public:
    explicit WorkerPool(int threads);
    ~WorkerPool();
    void submit(std::function<void()> task);

private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_queue;
    std::vector<std::thread> m_threads;
    bool m_stopping = false;
};

} // namespace vornalux::service
