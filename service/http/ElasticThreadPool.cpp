#include "http/ElasticThreadPool.h"

#include <chrono>

namespace vornalux::service {

namespace {
// How long a thread beyond the base waits for work before it ends.
constexpr auto kExtraIdle = std::chrono::seconds(20);
} // namespace

ElasticThreadPool::ElasticThreadPool(int base, int limit)
    : m_base(base)
    , m_limit(std::max(base, limit)) {
    std::lock_guard lock(m_mutex);
    for (int i = 0; i < m_base; ++i)
        spawn(false);
}

ElasticThreadPool::~ElasticThreadPool() {
    shutdown();
}

// Called with the mutex held.
void ElasticThreadPool::spawn(bool extra) {
    ++m_threads;
    m_workers.emplace_back();
    const auto self = std::prev(m_workers.end());
    *self = std::thread([this, extra, self] { work(extra, self); });
}

// Called with the mutex held.
void ElasticThreadPool::joinFinished() {
    for (const auto& finished : m_finished) {
        finished->join();
        m_workers.erase(finished);
    }
    m_finished.clear();
}

void ElasticThreadPool::enqueue(std::function<void()> task) {
    std::lock_guard lock(m_mutex);
    joinFinished();
    m_queue.push_back(std::move(task));
    if (m_idle < int(m_queue.size()) && m_threads < m_limit)
        spawn(true);
    else
        m_wake.notify_one();
}

void ElasticThreadPool::shutdown() {
    std::list<std::thread> workers;
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        m_finished.clear();
        workers.swap(m_workers);
    }
    m_wake.notify_all();
    // Every queued connection is still served, as the library's own pool does, before the threads end.
    for (auto& worker : workers) {
        if (worker.joinable())
            worker.join();
    }
}

int ElasticThreadPool::threadCount() {
    std::lock_guard lock(m_mutex);
    return m_threads;
}

void ElasticThreadPool::work(bool extra, std::list<std::thread>::iterator self) {
    std::unique_lock lock(m_mutex);
    for (;;) {
        ++m_idle;
        bool woke = true;
        if (extra)
            woke = m_wake.wait_for(lock, kExtraIdle, [this] { return m_stopping || !m_queue.empty(); });
        else
            m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
        --m_idle;
        if (m_queue.empty()) {
            if (m_stopping || !woke)
                break;
            continue;
        }
        auto task = std::move(m_queue.front());
        m_queue.pop_front();
        lock.unlock();
        task();
        lock.lock();
    }
    --m_threads;
    // An extra thread that ran out of work is joined by the next enqueue; at shutdown the pool joins all.
    if (!m_stopping)
        m_finished.push_back(self);
}

} // namespace vornalux::service
