#pragma once

#include <QString>

#include <memory>
#include <thread>

namespace httplib {
class Server;
}

namespace vornalux::service {

class Router;
class ServiceContext;

// The HTTP(S) server: connections, workers, time-outs and the request log. The routes come from the
// service context.
class Server {
public:
    explicit Server(ServiceContext& context);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    Router& router() { return *m_router; }

    // Binds to the configured host; port 0 picks a free one. Returns the bound port, throws on failure.
    int bind();
    // Serves until stop(). Blocking.
    bool run();
    // Serves on a background thread (tests, benchmarks); stop() or the destructor ends it.
    void start();
    void stop();

    // "http://127.0.0.1:8787" (or https) as bound.
    QString address() const;

private:
    ServiceContext& m_context;
    std::unique_ptr<httplib::Server> m_http;
    std::unique_ptr<Router> m_router;
    std::thread m_thread;
    int m_port = 0;
};

} // namespace vornalux::service
