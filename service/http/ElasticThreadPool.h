#pragma once

#include <httplib.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

namespace vornalux::service {

// The HTTP server's workers. The library hands each accepted connection to a worker before its request
// has arrived, so a fixed pool can be filled by clients that send half a request and stall, and then
// nobody else is answered until their read time-outs expire. This pool keeps `base` threads and adds one
// whenever a connection arrives with none idle (up to `limit`); the extra threads end after a while idle.
class ElasticThreadPool final : public httplib::TaskQueue {
public:
    ElasticThreadPool(int base, int limit);
    ~ElasticThreadPool() override;

    void enqueue(std::function<void()> task) override;
    void shutdown() override;

    int threadCount();

private:
    void spawn(bool extra);
    void work(bool extra, std::list<std::thread>::iterator self);
    void joinFinished();

    const int m_base;
    const int m_limit;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_queue;
    std::list<std::thread> m_workers;
    std::vector<std::list<std::thread>::iterator> m_finished; // ended, still to be joined
    int m_threads = 0;
    int m_idle = 0;
    bool m_stopping = false;
};

} // namespace vornalux::service
