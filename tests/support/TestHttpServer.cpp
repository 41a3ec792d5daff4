/*
 * Runs a real HTTP server on the loopback interface for tests, answering from handlers registered
 * by method and path. A request first has its body or form parts gathered, then serve() records
 * it, picks the handler and plays out the response, including delays, hangs, dropped connections
 * and bodies that stall. This happens on httplib's worker threads while the test calls in from its
 * own, so one mutex guards the handlers, the fallback, the recorded requests and the stop flag.
 * The destructor must wake waiting answers before it joins the server thread.
 */
#include "TestHttpServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <httplib.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace {

// The length is passed along, so text with a zero byte inside is not cut short.
QString fromStd(const std::string& text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

QByteArray bytes(const std::string& text) {
    return QByteArray(text.data(), qsizetype(text.size()));
}

// httplib hands handlers no socket, so a dropped connection is staged by finding the accepted socket that
// talks to the client's port and shutting it down. Only shutdown, never close: httplib still owns the
// descriptor and closes it itself.
void shutdownConnection(int localPort, int remotePort) {
    // Tries the descriptor numbers one after the other; those that are closed or are no sockets
    // fail in getsockname and are skipped.
    for (int fd = 0; fd < 4096; ++fd) {
        sockaddr_storage local{};
        sockaddr_storage peer{};
        socklen_t localLength = sizeof local;
        socklen_t peerLength = sizeof peer;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLength) != 0)
            continue;
        // A listening socket has no peer and drops out here.
        if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0)
            continue;
        // The casts below are valid only for IPv4 addresses, the family this server is bound to.
        if (local.ss_family != AF_INET || peer.ss_family != AF_INET)
            continue;
        const auto* l = reinterpret_cast<const sockaddr_in*>(&local);
        const auto* p = reinterpret_cast<const sockaddr_in*>(&peer);
        // Both ports must match in this direction. A client in the same process has them mirrored:
        // with the server on 8080 and the client on 50000, the accepted socket is 8080 to 50000
        // and the client's own is 50000 to 8080, which is left alone.
        if (ntohs(l->sin_port) == localPort && ntohs(p->sin_port) == remotePort) {
            ::shutdown(fd, SHUT_RDWR);
            return;
        }
    }
}

} // namespace

struct TestHttpServer::Private {
    httplib::Server server;
    std::thread thread;
    int port = 0;

    mutable std::mutex mutex;
    // Signalled only on shutdown, to end the waits of delayed and hanging answers.
    std::condition_variable released;
    bool stopping = false;
    QMap<QString, Handler> handlers; // "METHOD path"
    Handler fallback;
    QList<Request> requests;

    // The method is upper-cased but the path is compared exactly, so "get" with /api/x finds a GET
    // of /api/x and not one of /api/X.
    static QString key(const QString& method, const QString& path) { return method.toUpper() + u' ' + path; }

    // Waits out a delay (or forever for a hang) unless the server stops first.
    void wait(std::chrono::milliseconds delay, bool forever) {
        // The lock is given up while waiting, so a hanging answer does not block other requests.
        // The stop flag is tested before sleeping too, so a wait begun after shutdown ends at
        // once.
        std::unique_lock lock(mutex);
        if (forever)
            released.wait(lock, [this] { return stopping; });
        else
            released.wait_for(lock, delay, [this] { return stopping; });
    }

    // Expects a request that already holds its body or parts and fills in the rest.
    void serve(const httplib::Request& raw, httplib::Response& out, Request request) {
        request.method = fromStd(raw.method);
        request.path = fromStd(raw.path);
        request.target = fromStd(raw.target);
        // The query is cut from the raw target, so its escapes stay as sent: /api/items?q=a%20b
        // gives q=a%20b.
        const auto mark = raw.target.find('?');
        if (mark != std::string::npos)
            request.query = fromStd(raw.target.substr(mark + 1));
        // Names are stored in lower case, so lookups must use lower case as well.
        for (const auto& [name, value] : raw.headers)
            request.headers.insert(fromStd(name).toLower(), fromStd(value));
        request.contentType = bytes(raw.get_header_value("Content-Type"));

        Handler handler;
        {
            std::lock_guard lock(mutex);
            // Recorded before the handler runs, so a client that has its answer will also find its
            // request in the list.
            requests.append(request);
            handler = handlers.value(key(request.method, request.path), fallback);
        }
        // Called on a copy and outside the lock, so a handler may itself use on() or requests()
        // without a deadlock. It runs on a worker thread, and whatever it shares with the test
        // needs its own protection.
        const Response response = handler(request);

        // A hang overrides the delay and lasts until shutdown.
        if (response.hang || response.delay.count() > 0)
            wait(response.delay, response.hang);
        // Comes after the wait, so a delay combined with a drop cuts the connection only once the
        // delay is over.
        if (response.dropConnection) {
            shutdownConnection(raw.local_port, raw.remote_port);
            out.status = 500;
            return;
        }
        out.status = response.status;
        for (auto it = response.headers.cbegin(); it != response.headers.cend(); ++it)
            out.set_header(it.key().toStdString(), it.value().toStdString());
        // A negative stallAfter means no stall; such a body is handed over whole unless chunks
        // were asked for.
        if (!response.chunked && response.stallAfter < 0) {
            out.set_content(std::string(response.body.constData(), size_t(response.body.size())),
                            response.contentType.toStdString());
            return;
        }
        // Streamed in small pieces, so a client that stops reading early shows.
        const QByteArray body = response.body;
        // Without a stall the limit is the body's full length. With stallAfter at 20000 the client
        // gets 16384 bytes, then 3616, and then nothing more.
        const qint64 stallAfter = response.stallAfter < 0 ? body.size() : response.stallAfter;
        // httplib calls this after serve() has returned, so the body and the limit are captured by
        // value; references would dangle.
        const auto writeFrom = [this, body, stallAfter](size_t offset, httplib::DataSink& sink) {
            if (qint64(offset) >= stallAfter) {
                // The limit lies inside the body, so the worker waits here until shutdown, and
                // false then breaks off the transfer. A limit equal to the body's size counts as a
                // complete answer.
                if (stallAfter < body.size()) {
                    wait({}, true);
                    return false;
                }
                sink.done();
                return true;
            }
            const size_t piece = std::min<size_t>(16 * 1024, size_t(stallAfter) - offset);
            return sink.write(body.constData() + offset, piece);
        };
        if (response.chunked) {
            out.set_chunked_content_provider(
                response.contentType.toStdString(),
                [writeFrom](size_t offset, httplib::DataSink& sink) { return writeFrom(offset, sink); });
        } else {
            // The full size is announced even when the body will stall, so the client knows that
            // bytes are missing and keeps waiting for them.
            out.set_content_provider(size_t(body.size()), response.contentType.toStdString(),
                                     [writeFrom](size_t offset, size_t, httplib::DataSink& sink) {
                                         return writeFrom(offset, sink);
                                     });
        }
    }

    void serveWithReader(const httplib::Request& raw, httplib::Response& out,
                         const httplib::ContentReader& reader) {
        Request request;
        // Without a length or chunking httplib would read until the client gives up: there is no body.
        const bool hasBody = std::atoll(raw.get_header_value("Content-Length").c_str()) > 0 ||
                             raw.get_header_value("Transfer-Encoding").find("chunked") != std::string::npos;
        if (!hasBody) {
            serve(raw, out, std::move(request));
            return;
        }
        if (raw.is_multipart_form_data()) {
            reader(
                [&](const httplib::MultipartFormData& header) {
                    // This callback opens each part before its content arrives, which is why the
                    // next one may append to the last part.
                    request.parts.append(
                        Part{fromStd(header.name), fromStd(header.filename), bytes(header.content_type), {}});
                    return true;
                },
                [&](const char* data, size_t length) {
                    // Content may come in several pieces, so it is appended, not assigned.
                    request.parts.last().content.append(data, qsizetype(length));
                    return true;
                });
        } else {
            reader([&](const char* data, size_t length) {
                request.body.append(data, qsizetype(length));
                return true;
            });
        }
        serve(raw, out, std::move(request));
    }

    // Used for methods registered without a reader, where httplib has already put any body into
    // the raw request.
    void servePlain(const httplib::Request& raw, httplib::Response& out) {
        Request request;
        request.body = bytes(raw.body);
        serve(raw, out, std::move(request));
    }
};

TestHttpServer::TestHttpServer()
    : d(std::make_unique<Private>()) {
    // Set before the server starts, so a request without a matching handler gets a 404 and not a
    // call to an empty function.
    d->fallback = [](const Request&) {
        return json(404, QJsonObject{{QStringLiteral("detail"), QStringLiteral("not found")}});
    };
    // Enough workers that hanging answers never starve the others; short keep-alive so stop is quick.
    d->server.new_task_queue = [] { return new httplib::ThreadPool(32); };
    d->server.set_keep_alive_timeout(1);
    // Sends small pieces at once instead of letting the system collect them, so streamed bodies
    // arrive without added delay.
    d->server.set_tcp_nodelay(true);
    d->server.set_payload_max_length(size_t(512) * 1024 * 1024);

    // One pattern takes all paths, leaving the choice of handler to serve(), so handlers can be
    // added while the server runs.
    const std::string everything = ".*";
    const auto plain = [this](const httplib::Request& raw, httplib::Response& out) {
        d->servePlain(raw, out);
    };
    const auto withReader = [this](const httplib::Request& raw, httplib::Response& out,
                                   const httplib::ContentReader& reader) {
        d->serveWithReader(raw, out, reader);
    };
    d->server.Get(everything, plain);
    d->server.Options(everything, plain);
    d->server.Post(everything, withReader);
    d->server.Put(everything, withReader);
    d->server.Patch(everything, withReader);
    d->server.Delete(everything, withReader);

    // Bound here and not on the new thread, so the port is known when the constructor returns and
    // a failure can be thrown before there is a thread to join.
    d->port = d->server.bind_to_any_port("127.0.0.1");
    if (d->port <= 0)
        throw std::runtime_error("TestHttpServer: cannot bind a port on 127.0.0.1");
    d->thread = std::thread([this] { d->server.listen_after_bind(); });
    // stop() does nothing before the loop has started, so never hand out a server that could not be stopped.
    while (!d->server.is_running())
        std::this_thread::yield();
}

TestHttpServer::~TestHttpServer() {
    {
        // The flag is changed under the lock, so a worker between testing it and falling asleep
        // cannot miss the wake-up.
        std::lock_guard lock(d->mutex);
        d->stopping = true;
    }
    d->released.notify_all();
    // Must follow the wake-up: the server thread ends only when its workers do, and a hanging
    // answer would hold up the join below.
    d->server.stop();
    if (d->thread.joinable())
        d->thread.join();
}

void TestHttpServer::on(const QString& method, const QString& path, Handler handler) {
    // A second handler for the same method and path replaces the first; requests that already took
    // their copy finish with the old one.
    std::lock_guard lock(d->mutex);
    d->handlers.insert(Private::key(method, path), std::move(handler));
}

void TestHttpServer::setFallback(Handler handler) {
    std::lock_guard lock(d->mutex);
    d->fallback = std::move(handler);
}

QList<TestHttpServer::Request> TestHttpServer::requests() const {
    // Returns a copy made under the lock, which later requests do not change.
    std::lock_guard lock(d->mutex);
    return d->requests;
}

void TestHttpServer::clearRequests() {
    std::lock_guard lock(d->mutex);
    d->requests.clear();
}

int TestHttpServer::port() const {
    return d->port;
}

QString TestHttpServer::origin() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(d->port);
}

QString TestHttpServer::baseUrl() const {
    // Handlers are looked up by the full path, so a client asking for "items" under this base is
    // answered by the one registered for /api/items.
    return origin() + QStringLiteral("/api/");
}

TestHttpServer::Response TestHttpServer::json(int status, const QJsonValue& body) {
    // Objects and arrays are written directly. A bare scalar goes through a one-element array
    // whose brackets are then cut off: "x" becomes ["x"] and then "x" again.
    Response response;
    response.status = status;
    if (body.isObject())
        response.body = QJsonDocument(body.toObject()).toJson(QJsonDocument::Compact);
    else if (body.isArray())
        response.body = QJsonDocument(body.toArray()).toJson(QJsonDocument::Compact);
    else // a bare scalar: wrap and strip, QJsonDocument cannot write one directly
        response.body = QJsonDocument(QJsonArray{body}).toJson(QJsonDocument::Compact).mid(1).chopped(1);
    return response;
}

TestHttpServer::Response TestHttpServer::envelope(const QJsonValue& data) {
    // Wraps the data as a successful answer with status 200, the counterpart of failure().
    return json(200, QJsonObject{{QStringLiteral("success"), true}, {QStringLiteral("data"), data}});
}

TestHttpServer::Response TestHttpServer::failure(int status, const QString& code, const QString& message) {
    // The HTTP status and the code in the body are set separately, so a test can combine them
    // freely.
    return json(status,
                QJsonObject{{QStringLiteral("success"), false},
                            {QStringLiteral("error"), QJsonObject{{QStringLiteral("code"), code},
                                                                  {QStringLiteral("message"), message}}}});
}
