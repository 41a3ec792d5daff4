#pragma once

#include <QString>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

struct MHD_Daemon;

namespace vornalux::service {

class Router;
class ServiceContext;

// The HTTP(S) server: connections, their limits and time-outs, and the request log. The routes come from
// the service context.
//
// Each connection has its own thread, so a generation that holds its request for minutes never delays
// anyone else's. What a connection may hold is bounded: its request head lives in a fixed buffer (a longer
// request line or header is answered 414/431 and the connection closed), bodies are handed to the route
// in pieces as they arrive, and a body nobody will read is never read at all.
class Server {
public:
    explicit Server(ServiceContext& context);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    Router& router() { return *m_router; }

    // Binds to the configured host (port 0 picks a free one) and starts taking connections. Returns the
    // bound port; throws on failure.
    int bind();
    // Serves until stop(). Blocking.
    bool run();
    // Serving runs on the server's own threads from bind() on; kept for callers that start explicitly.
    void start() {}
    void stop();

    // "http://127.0.0.1:8787" (or https) as bound.
    QString address() const;

    // Connections the server keeps open at once, in all and from one address.
    static constexpr unsigned kMaxConnections = 2048;
    static constexpr unsigned kMaxConnectionsPerAddress = 1024;
    // A connection that sends nothing (and takes nothing of its answer) for this long is closed.
    static constexpr unsigned kIdleSeconds = 5;
    // Each connection's buffer for its request head and the pieces of its body.
    static constexpr std::size_t kConnectionMemory = 32 * 1024;

private:
    // The library's callbacks, in Server.cpp.
    struct Glue;
    friend struct Glue;

    ServiceContext& m_context;
    std::unique_ptr<Router> m_router;
    std::string m_tlsCert;
    std::string m_tlsKey;
    MHD_Daemon* m_daemon = nullptr;
    int m_port = 0;
    std::mutex m_mutex;
    std::condition_variable m_stoppedSignal;
    bool m_stopped = false;
};

} // namespace vornalux::service
