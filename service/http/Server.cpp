#include "http/Server.h"

#include "ServiceContext.h"
#include "http/HttpRequest.h"
#include "http/Router.h"

#include <QDateTime>
#include <QFile>

#include <microhttpd.h>

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace vornalux::service {

namespace {

std::string printable(const std::string& value) {
    std::string out;
    for (const char c : value.substr(0, 64))
        out += (c >= 0x20 && c < 0x7f) ? c : '?';
    return out.empty() ? "-" : out;
}

std::string readFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + path.toStdString());
    return file.readAll().toStdString();
}

// A listening socket on host:port, with the options every accepted connection inherits.
int listenOn(const std::string& host, int port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.empty() ? nullptr : host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0)
        return -1;
    int fd = -1;
    for (addrinfo* candidate = found; candidate && fd < 0; candidate = candidate->ai_next) {
        fd = ::socket(candidate->ai_family, candidate->ai_socktype | SOCK_CLOEXEC, candidate->ai_protocol);
        if (fd < 0)
            continue;
        // Rebinding over TIME_WAIT only: a port another program listens on fails the start instead of
        // sharing its traffic (no SO_REUSEPORT).
        const int yes = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
        // Small JSON answers otherwise wait for the peer's delayed ACK (about 40 ms each).
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof(yes));
        if (::bind(fd, candidate->ai_addr, candidate->ai_addrlen) != 0 || ::listen(fd, 1024) != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    freeaddrinfo(found);
    return fd;
}

int boundPort(int fd) {
    sockaddr_storage address{};
    socklen_t length = sizeof(address);
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return -1;
    if (address.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
    return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
}

void freeString(void* text) {
    delete static_cast<std::string*>(text);
}

// An answer sent in pieces: paced (a tenth of the rate every tenth of a second, holding the connection's
// thread for the whole transfer as a slow reader would), or broken off after half of it.
struct PiecedBody {
    std::string body;
    std::size_t piece = 0;
    bool breakOff = false;

    static ssize_t read(void* self, std::uint64_t offset, char* buffer, std::size_t max) {
        auto& pieced = *static_cast<PiecedBody*>(self);
        if (pieced.breakOff) {
            if (offset > 0)
                return MHD_CONTENT_READER_END_WITH_ERROR;
            const std::size_t half = std::min(max, pieced.body.size() / 2);
            std::memcpy(buffer, pieced.body.data(), half);
            return ssize_t(half);
        }
        if (offset >= pieced.body.size())
            return MHD_CONTENT_READER_END_OF_STREAM;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const std::size_t size = std::min({pieced.piece, max, pieced.body.size() - std::size_t(offset)});
        std::memcpy(buffer, pieced.body.data() + offset, size);
        return ssize_t(size);
    }
    static void release(void* self) { delete static_cast<PiecedBody*>(self); }
};

MHD_Response* responseFor(Reply& reply) {
    MHD_Response* response = nullptr;
    if (reply.breakOff || reply.bytesPerSecond > 0) {
        auto* pieced =
            new PiecedBody{std::move(reply.body),
                           std::max<std::size_t>(1, std::size_t(reply.bytesPerSecond / 10)), reply.breakOff};
        // Each piece fits the library's buffer whole, or a high rate would come out slower than asked; half
        // the body goes out in one piece when breaking off.
        const std::size_t block =
            std::clamp<std::size_t>(reply.breakOff ? pieced->body.size() / 2 : pieced->piece, 4096, 8 << 20);
        response = MHD_create_response_from_callback(pieced->body.size(), block, &PiecedBody::read, pieced,
                                                     &PiecedBody::release);
        if (!response)
            PiecedBody::release(pieced);
    } else {
        auto* body = new std::string(std::move(reply.body));
        response = MHD_create_response_from_buffer_with_free_callback_cls(body->size(), body->data(),
                                                                          &freeString, body);
        if (!response)
            freeString(body);
    }
    if (!response)
        return nullptr;
    bool cacheSet = false;
    for (const auto& [name, value] : reply.headers) {
        MHD_add_response_header(response, name.c_str(), value.c_str());
        cacheSet = cacheSet || name == "Cache-Control";
    }
    // Answers carry balances, tokens and capability addresses: nothing in between may keep them.
    if (!cacheSet)
        MHD_add_response_header(response, "Cache-Control", "no-store");
    MHD_add_response_header(response, "Content-Type", reply.contentType.c_str());
    return response;
}

} // namespace

std::string HttpRequest::header(const char* name) const {
    const char* value = MHD_lookup_connection_value(m_connection, MHD_HEADER_KIND, name);
    return value ? std::string(value) : std::string();
}

std::optional<std::string> HttpRequest::query(const char* name) const {
    const char* value = nullptr;
    std::size_t size = 0;
    if (MHD_lookup_connection_value_n(m_connection, MHD_GET_ARGUMENT_KIND, name, std::strlen(name), &value,
                                      &size) != MHD_YES)
        return std::nullopt;
    return value ? std::string(value, size) : std::string();
}

int HttpRequest::socket() const {
    const MHD_ConnectionInfo* info = MHD_get_connection_info(m_connection, MHD_CONNECTION_INFO_CONNECTION_FD);
    return info ? info->connect_fd : -1;
}

// What the server keeps of one request between the library's calls.
struct Server::Glue {
    struct Exchange {
        std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
        std::unique_ptr<HttpRequest> http;
        std::unique_ptr<RouteCall> call;
        MHD_PostProcessor* form = nullptr;
        bool formFailed = false;
        // A request refused from its head whose (small) body is read and dropped before the answer, so the
        // connection stays usable.
        std::optional<Reply> refusal;
        std::uint64_t received = 0;
        int status = 0;
        std::string client;

        ~Exchange() {
            if (form)
                MHD_destroy_post_processor(form);
        }
    };

    static MHD_Result onRequest(void* self, MHD_Connection* connection, const char* url, const char* method,
                                const char*, const char* data, std::size_t* size, void** state) {
        Server& server = *static_cast<Server*>(self);
        auto* exchange = static_cast<Exchange*>(*state);
        if (!exchange) {
            exchange = new Exchange;
            *state = exchange;
            return onHead(server, connection, *exchange, url, method);
        }
        if (*size > 0) {
            const std::size_t length = *size;
            *size = 0;
            return onBodyPiece(server, connection, *exchange, data, length);
        }
        // The whole body is in.
        if (exchange->refusal)
            return answer(connection, *exchange, std::move(*exchange->refusal));
        if (exchange->formFailed)
            return answer(connection, *exchange, exchange->call->tooLarge());
        return answer(connection, *exchange, exchange->call->finish());
    }

    static MHD_Result onHead(Server& server, MHD_Connection* connection, Exchange& exchange, const char* url,
                             const char* method) {
        exchange.http = std::make_unique<HttpRequest>(connection, method, url);
        const HttpRequest& http = *exchange.http;
        exchange.client = printable(http.header("X-Vornalux-Client"));
        const bool chunked = http.header("Transfer-Encoding").find("chunked") != std::string::npos;
        // A request without a length and not chunked has no body, whatever its method.
        const std::uint64_t declared = std::strtoull(http.header("Content-Length").c_str(), nullptr, 10);
        const bool hasBody = chunked || declared > 0;

        const Router::Route* route = server.m_router->match(*exchange.http);
        // An answer given before the body is read closes the connection once it is out, so a body sent to
        // no route at all is never read.
        if (!route)
            return answer(connection, exchange, Router::notFound(http));
        exchange.call = std::make_unique<RouteCall>(*route, http, server.m_context);
        if (auto refusal = exchange.call->checkHead(declared)) {
            // A body of unknown or too large a length is not read: answered now, the connection closes.
            if (!hasBody || chunked || declared > exchange.call->bodyLimit())
                return answer(connection, exchange, std::move(*refusal));
            // A body small enough for the route is read and dropped, then answered, so the connection stays
            // usable and the client reads its answer rather than a reset.
            exchange.refusal = std::move(refusal);
            return MHD_YES;
        }
        if (hasBody && http.header("Content-Type").rfind("multipart/form-data", 0) == 0) {
            exchange.form = MHD_create_post_processor(connection, 64 * 1024, &onFormPiece, &exchange);
            if (!exchange.form)
                return answer(connection, exchange,
                              errorReply(route->options.errors, 400, QStringLiteral("BAD_REQUEST"),
                                         QStringLiteral("请求格式不正确。")));
        }
        return MHD_YES;
    }

    static MHD_Result onBodyPiece(Server&, MHD_Connection*, Exchange& exchange, const char* data,
                                  std::size_t size) {
        exchange.received += size;
        // A body can outgrow its route's limit only when it came without a length (chunked). Answers can
        // go out only before a body or after it, so nothing more is read: the connection closes unanswered.
        if (exchange.received > exchange.call->bodyLimit()) {
            exchange.status = 413;
            return MHD_NO;
        }
        if (exchange.refusal || exchange.formFailed)
            return MHD_YES;
        if (exchange.form) {
            if (MHD_post_process(exchange.form, data, size) != MHD_YES)
                exchange.formFailed = true;
            return MHD_YES;
        }
        exchange.call->takeBody(data, size);
        return MHD_YES;
    }

    static MHD_Result onFormPiece(void* self, MHD_ValueKind, const char* key, const char* fileName,
                                  const char*, const char*, const char* data, std::uint64_t offset,
                                  std::size_t size) {
        auto& exchange = *static_cast<Exchange*>(self);
        const std::string name = key ? key : "";
        const bool first = offset == 0;
        exchange.call->takePart(name, fileName ? fileName : "", data, size, first);
        return MHD_YES;
    }

    static MHD_Result answer(MHD_Connection* connection, Exchange& exchange, Reply reply) {
        exchange.status = reply.status;
        MHD_Response* response = responseFor(reply);
        if (!response)
            return MHD_NO;
        const MHD_Result queued = MHD_queue_response(connection, unsigned(exchange.status), response);
        MHD_destroy_response(response);
        return queued;
    }

    static void onCompleted(void*, MHD_Connection*, void** state, MHD_RequestTerminationCode) {
        std::unique_ptr<Exchange> exchange(static_cast<Exchange*>(*state));
        *state = nullptr;
        if (!exchange || !exchange->http)
            return;
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - exchange->start)
                .count();
        const QByteArray stamp = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toUtf8();
        const QString fault = exchange->call ? exchange->call->fault() : QString();
        const QByteArray faultText = fault.isEmpty() ? QByteArray() : " fault=" + fault.toUtf8();
        std::fprintf(stderr, "%s %s %s %d %.1fms client=%s%s\n", stamp.constData(),
                     exchange->http->method().c_str(), loggablePath(exchange->http->path()).c_str(),
                     exchange->status, ms, exchange->client.c_str(), faultText.constData());
    }
};

Server::Server(ServiceContext& context)
    : m_context(context) {
    // A client that goes away while its answer is written must not end the process.
    std::signal(SIGPIPE, SIG_IGN);
    const ServiceConfig& config = context.config();
    if (config.tlsEnabled()) {
        m_tlsCert = readFile(config.tlsCert);
        m_tlsKey = readFile(config.tlsKey);
    }
    m_router = std::make_unique<Router>(context);
    context.registerRoutes(*m_router);
}

Server::~Server() {
    stop();
}

int Server::bind() {
    const ServiceConfig& config = m_context.config();
    const std::string host = config.host.toStdString();
    const int fd = listenOn(host, config.port);
    if (fd < 0)
        throw std::runtime_error(config.port == 0
                                     ? "cannot bind to " + host
                                     : "cannot bind to " + host + ":" + std::to_string(config.port));
    m_port = boundPort(fd);

    unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_THREAD_PER_CONNECTION | MHD_USE_POLL;
    if (config.tlsEnabled())
        flags |= MHD_USE_TLS;
    // Options end with MHD_OPTION_END; the TLS pair is left out (ended early) for plain HTTP.
    m_daemon =
        MHD_start_daemon(flags, 0, nullptr, nullptr, &Glue::onRequest, this, MHD_OPTION_LISTEN_SOCKET, fd,
                         MHD_OPTION_NOTIFY_COMPLETED, &Glue::onCompleted, this, MHD_OPTION_CONNECTION_LIMIT,
                         kMaxConnections, MHD_OPTION_PER_IP_CONNECTION_LIMIT, kMaxConnectionsPerAddress,
                         MHD_OPTION_CONNECTION_TIMEOUT, kIdleSeconds, MHD_OPTION_CONNECTION_MEMORY_LIMIT,
                         kConnectionMemory, config.tlsEnabled() ? MHD_OPTION_HTTPS_MEM_CERT : MHD_OPTION_END,
                         m_tlsCert.c_str(), MHD_OPTION_HTTPS_MEM_KEY, m_tlsKey.c_str(), MHD_OPTION_END);
    if (!m_daemon) {
        ::close(fd);
        throw std::runtime_error(config.tlsEnabled() ? "cannot load the TLS certificate or key"
                                                     : "cannot start serving on " + host);
    }
    m_context.setBoundPort(m_port);
    return m_port;
}

bool Server::run() {
    std::unique_lock lock(m_mutex);
    m_stoppedSignal.wait(lock, [this] { return m_stopped || !m_daemon; });
    return true;
}

void Server::stop() {
    // Long generations hold their connections' threads; interrupt them first so they can end.
    m_context.shutdown();
    MHD_Daemon* daemon = nullptr;
    {
        std::lock_guard lock(m_mutex);
        daemon = std::exchange(m_daemon, nullptr);
        m_stopped = true;
    }
    if (daemon)
        MHD_stop_daemon(daemon);
    m_stoppedSignal.notify_all();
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
