#include "http/Server.h"

#include "ServiceContext.h"
#include "http/ApiError.h"
#include "http/ElasticThreadPool.h"
#include "http/Router.h"

#include <QDateTime>

#include <httplib.h>

#include <sys/socket.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>

namespace vornalux::service {

namespace {

// Ceiling of the growing worker pool: each stalled connection costs a thread until its read time-out.
constexpr int kMaxWorkerThreads = 2048;

thread_local std::chrono::steady_clock::time_point t_requestStart;

std::string printable(const std::string& value) {
    std::string out;
    for (const char c : value.substr(0, 64))
        out += (c >= 0x20 && c < 0x7f) ? c : '?';
    return out.empty() ? "-" : out;
}

} // namespace

Server::Server(ServiceContext& context)
    : m_context(context) {
    const ServiceConfig& config = context.config();
    if (config.tlsEnabled()) {
        auto tls = std::make_unique<httplib::SSLServer>(config.tlsCert.toLocal8Bit().constData(),
                                                        config.tlsKey.toLocal8Bit().constData());
        if (!tls->is_valid())
            throw std::runtime_error("cannot load the TLS certificate or key");
        m_http = std::move(tls);
    } else {
        m_http = std::make_unique<httplib::Server>();
    }

    // Generation requests stay open for minutes; a large pool keeps short calls answered meanwhile, and it
    // grows while every worker is taken (by long requests or by clients that stall mid-request).
    const int threads = config.workerThreads;
    m_http->new_task_queue = [threads] { return new ElasticThreadPool(threads, kMaxWorkerThreads); };
    // A keep-alive connection holds a worker while idle, so keep idle connections short.
    m_http->set_keep_alive_timeout(2);
    m_http->set_keep_alive_max_count(100000);
    // A request head or body that stops arriving for this long ends its connection.
    m_http->set_read_timeout(5, 0);
    m_http->set_write_timeout(30, 0);
    m_http->set_payload_max_length(std::min(config.maxBodyBytes, kUploadBodyLimit));
    // Small JSON answers otherwise wait for the peer's delayed ACK (about 40 ms each).
    m_http->set_tcp_nodelay(true);
    // httplib's default is SO_REUSEPORT, which lets a second program bind the same port and silently take
    // part of the traffic. Only allow rebinding over TIME_WAIT, so a port in use fails the start instead.
    m_http->set_socket_options([](socket_t sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const void*>(&yes), sizeof(yes));
    });

    m_http->set_pre_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
        t_requestStart = std::chrono::steady_clock::now();
        clearRequestFault();
        return m_router->precheck(request, response) ? httplib::Server::HandlerResponse::Handled
                                                     : httplib::Server::HandlerResponse::Unhandled;
    });
    m_http->set_logger([](const httplib::Request& request, const httplib::Response& response) {
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t_requestStart)
                .count();
        const QByteArray stamp = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toUtf8();
        const QByteArray fault =
            requestFault().isEmpty() ? QByteArray() : " fault=" + requestFault().toUtf8();
        std::fprintf(stderr, "%s %s %s %d %.1fms client=%s%s\n", stamp.constData(), request.method.c_str(),
                     loggablePath(request.path).c_str(), response.status, ms,
                     printable(request.get_header_value("X-Vornalux-Client")).c_str(), fault.constData());
    });
    // Unknown routes, oversized bodies and other failures httplib answers itself get the envelope too.
    m_http->set_error_handler(httplib::Server::HandlerWithResponse(
        [](const httplib::Request& request, httplib::Response& response) {
            if (!response.body.empty())
                return httplib::Server::HandlerResponse::Unhandled;
            QString code = QStringLiteral("REQUEST_ERROR");
            QString message = QStringLiteral("请求失败，请稍后重试。");
            switch (response.status) {
            case 404:
                code = QStringLiteral("NOT_FOUND");
                message = QStringLiteral("请求的接口不存在。");
                break;
            case 413:
                code = QStringLiteral("PAYLOAD_TOO_LARGE");
                message = QStringLiteral("请求内容过大。");
                break;
            case 400:
                code = QStringLiteral("BAD_REQUEST");
                message = QStringLiteral("请求格式不正确。");
                break;
            default:
                if (response.status >= 500) {
                    code = QStringLiteral("INTERNAL_ERROR");
                    message = QStringLiteral("服务内部错误，请稍后重试。");
                }
            }
            const bool page = request.path.rfind("/pay/", 0) == 0;
            Reply reply = errorReply(page ? Router::Errors::Html : Router::Errors::Envelope, response.status,
                                     code, message);
            response.set_content(std::move(reply.body), reply.contentType.c_str());
            return httplib::Server::HandlerResponse::Handled;
        }));
    m_http->set_exception_handler(
        [](const httplib::Request& request, httplib::Response& response, std::exception_ptr) {
            std::fprintf(stderr, "unhandled error on %s\n", loggablePath(request.path).c_str());
            response.status = 500;
            Reply reply = errorReply(Router::Errors::Envelope, 500, QStringLiteral("INTERNAL_ERROR"),
                                     QStringLiteral("服务内部错误，请稍后重试。"));
            response.set_content(std::move(reply.body), reply.contentType.c_str());
        });

    m_router = std::make_unique<Router>(*m_http, context);
    context.registerRoutes(*m_router);
}

Server::~Server() {
    stop();
}

int Server::bind() {
    const ServiceConfig& config = m_context.config();
    const std::string host = config.host.toStdString();
    if (config.port == 0) {
        m_port = m_http->bind_to_any_port(host);
        if (m_port < 0)
            throw std::runtime_error("cannot bind to " + host);
    } else {
        if (!m_http->bind_to_port(host, config.port))
            throw std::runtime_error("cannot bind to " + host + ":" + std::to_string(config.port));
        m_port = config.port;
    }
    m_context.setBoundPort(m_port);
    return m_port;
}

bool Server::run() {
    return m_http->listen_after_bind();
}

void Server::start() {
    m_thread = std::thread([this] { m_http->listen_after_bind(); });
    // Ready when the accept loop runs; until then stop() could race with the start.
    for (int i = 0; i < 5000 && !m_http->is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void Server::stop() {
    // Long generations hold worker threads; interrupt them first so the pool can drain.
    m_context.shutdown();
    if (m_http)
        m_http->stop();
    if (m_thread.joinable())
        m_thread.join();
}

QString Server::address() const {
    QString host = m_context.config().host;
    if (host.contains(QLatin1Char(':')))
        host = QLatin1Char('[') + host + QLatin1Char(']');
    return QStringLiteral("%1://%2:%3")
        .arg(m_context.config().tlsEnabled() ? QStringLiteral("https") : QStringLiteral("http"), host)
        .arg(m_port);
}

} // namespace vornalux::service
