#include "http/Router.h"

#include "ServiceContext.h"
#include "domain/Accounts.h"
#include "domain/Json.h"
#include "files/FileStore.h"
#include "http/ApiError.h"
#include "http/FaultInjector.h"

#include <QFile>
#include <QRegularExpression>
#include <QUrl>

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace vornalux::service {

namespace {

thread_local QString t_fault;

void writeReply(httplib::Response& response, Reply reply) {
    response.status = reply.status;
    bool cacheSet = false;
    for (const auto& [name, value] : reply.headers) {
        response.set_header(name.c_str(), value);
        cacheSet = cacheSet || name == "Cache-Control";
    }
    // Answers carry balances, tokens and capability addresses: nothing in between may keep them.
    if (!cacheSet)
        response.set_header("Cache-Control", "no-store");
    if (reply.bytesPerSecond <= 0) {
        response.set_content(std::move(reply.body), reply.contentType.c_str());
        return;
    }
    // A tenth of the rate every tenth of a second; the worker is held for the whole transfer, as by a slow
    // reader.
    const std::size_t piece = std::max<std::size_t>(1, std::size_t(reply.bytesPerSecond / 10));
    auto body = std::make_shared<std::string>(std::move(reply.body));
    response.set_content_provider(
        body->size(), reply.contentType.c_str(),
        [body, piece](size_t offset, size_t length, httplib::DataSink& sink) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            const std::size_t size = std::min({piece, length, body->size() - offset});
            return sink.write(body->data() + offset, size);
        });
}

// A data object whose usual keys all have the wrong JSON type, for object and list readers alike.
QJsonObject wrongTypedData() {
    const QJsonObject item{{QStringLiteral("id"), 42},
                           {QStringLiteral("status"), 42},
                           {QStringLiteral("name"), 42},
                           {QStringLiteral("product_id"), 42},
                           {QStringLiteral("quota_type"), 42},
                           {QStringLiteral("remaining"), QStringLiteral("42")},
                           {QStringLiteral("total"), QStringLiteral("42")}};
    QJsonObject data = item;
    data.insert(QStringLiteral("items"), QJsonArray{item});
    data.insert(QStringLiteral("value"), QJsonArray{item});
    data.insert(QStringLiteral("access_token"), 42);
    data.insert(QStringLiteral("license_token"), 42);
    data.insert(QStringLiteral("account"), QStringLiteral("42"));
    return data;
}

// Answers `response` with the fault instead of the handler. Returns false for "slow": the handler runs
// after the delay.
bool injectFault(const FaultInjector::Decision& fault, FaultInjector& faults, const httplib::Request& http,
                 httplib::Response& response, RouteErrors errors) {
    using Kind = FaultInjector::Kind;
    Reply reply;
    switch (fault.kind) {
    case Kind::Slow:
        faults.pause(fault.delayMs);
        return false;
    case Kind::ServerError:
        reply = errorReply(errors, 500, QStringLiteral("UPSTREAM_MODEL_ERROR"), faultServerErrorMessage());
        break;
    case Kind::Unauthorized:
        reply = errorReply(errors, 401, QStringLiteral("TOKEN_EXPIRED"),
                           QStringLiteral("本机会话已过期，请刷新后重试。"));
        break;
    case Kind::Malformed:
        reply = Reply::bytes("<html><head><title>502 Bad Gateway</title></head><body><center><h1>502 Bad "
                             "Gateway</h1></center><hr><center>nginx</center></body></html>",
                             "application/json; charset=utf-8");
        break;
    case Kind::WrongType:
        reply = errors == RouteErrors::Detail ? Reply::raw(wrongTypedData()) : Reply::ok(wrongTypedData());
        break;
    case Kind::Hang:
        // Until the client gives up; the longest any client waits is fifteen minutes.
        faults.hang(http.remote_addr, http.remote_port, http.local_port, 15 * 60 * 1000);
        reply = errorReply(errors, 504, QStringLiteral("GATEWAY_TIMEOUT"), QStringLiteral("请求超时。"));
        break;
    case Kind::Drop: {
        // The head and half the body go out, then the connection closes.
        auto body = std::make_shared<std::string>(
            json::toBytes(QJsonObject{{QStringLiteral("success"), true},
                                      {QStringLiteral("data"), wrongTypedData()},
                                      {QStringLiteral("error"), QJsonValue::Null}}));
        response.status = 200;
        response.set_content_provider(body->size(), "application/json; charset=utf-8",
                                      [body](size_t offset, size_t, httplib::DataSink& sink) {
                                          if (offset == 0)
                                              sink.write(body->data(), body->size() / 2);
                                          return false;
                                      });
        return true;
    }
    }
    response.status = reply.status;
    response.set_header("Cache-Control", "no-store");
    response.set_content(std::move(reply.body), reply.contentType.c_str());
    return true;
}

// Reads what is left of a refused request's body without keeping it, so the connection stays usable and
// the client reads its answer instead of a reset.
void discardBody(const httplib::Request& http, const httplib::ContentReader& reader) {
    if (http.is_multipart_form_data())
        reader([](const httplib::MultipartFormData&) { return true; },
               [](const char*, size_t) { return true; });
    else
        reader([](const char*, size_t) { return true; });
}

constexpr std::size_t kMaxFormField = 4096;

// Reads the body as the route needs it: small bodies into memory (bounded), a multipart upload's file part
// straight to a temporary file of the store. False when the body broke off or outgrew the route's limit.
bool readBody(Request& request, const httplib::Request& http, const httplib::ContentReader& reader,
              std::size_t limit, FileStore& files) {
    if (!http.is_multipart_form_data()) {
        std::string body;
        const bool ok = reader([&](const char* data, size_t size) {
            if (body.size() + size > limit)
                return false;
            body.append(data, size);
            return true;
        });
        request.setBody(std::move(body));
        return ok;
    }
    std::map<std::string, std::string> fields;
    std::shared_ptr<IncomingFile> upload;
    std::unique_ptr<QFile> out;
    std::string* field = nullptr;
    std::size_t total = 0;
    const bool ok = reader(
        [&](const httplib::MultipartFormData& part) {
            field = nullptr;
            out.reset();
            if (part.name == "file" && !upload) {
                upload = std::make_shared<IncomingFile>(files.incoming());
                upload->clientName = QString::fromStdString(part.filename);
                out = std::make_unique<QFile>(upload->path());
                if (!out->open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
                    upload->writeFailed = true;
            } else if (!fields.count(part.name) && fields.size() < 16) {
                field = &fields[part.name];
            }
            return true;
        },
        [&](const char* data, size_t size) {
            total += size;
            if (total > limit)
                return false;
            if (out) {
                upload->size += qint64(size);
                if (upload->size > qint64(limit))
                    upload->tooLarge = true;
                else if (!upload->writeFailed && out->write(data, qint64(size)) != qint64(size))
                    upload->writeFailed = true;
            } else if (field && field->size() + size <= kMaxFormField) {
                field->append(data, size);
            }
            return true;
        });
    if (out) {
        out->close();
        if (out->error() != QFileDevice::NoError)
            upload->writeFailed = true;
    }
    request.setFormFields(std::move(fields));
    request.setUpload(std::move(upload));
    return ok;
}

} // namespace

const QString& requestFault() {
    return t_fault;
}

void clearRequestFault() {
    t_fault.clear();
}

std::string loggablePath(const std::string& path) {
    for (const char* prefix : {"/files/", "/pay/", "/api/wallet/orders/"}) {
        const std::string p(prefix);
        if (path.rfind(p, 0) == 0 && path.size() > p.size() + 6)
            return path.substr(0, p.size() + 6) + "…";
    }
    return path;
}

Request::Request(const httplib::Request& http, ServiceContext& context)
    : m_http(http)
    , m_context(context) {}

const QJsonObject& Request::json() const {
    if (!m_json)
        m_json = json::parseObject(m_body ? *m_body : m_http.body);
    return *m_json;
}

std::optional<QString> Request::formField(const std::string& name) const {
    const auto it = m_fields.find(name);
    if (it == m_fields.end())
        return std::nullopt;
    return QString::fromStdString(it->second);
}

QString Request::pathParam(std::size_t index) const {
    if (index >= m_http.matches.size())
        return {};
    const std::string raw = m_http.matches[int(index)].str();
    return QUrl::fromPercentEncoding(QByteArray::fromStdString(raw));
}

std::optional<QString> Request::query(const std::string& name) const {
    if (!m_http.has_param(name))
        return std::nullopt;
    QString value = QString::fromStdString(m_http.get_param_value(name));
    json::checkLength(QString::fromStdString(name), value);
    return value;
}

QString Request::header(const std::string& name) const {
    return QString::fromStdString(m_http.get_header_value(name));
}

QString Request::bearerToken() const {
    const QString value = header("Authorization");
    if (!value.startsWith(QLatin1String("Bearer "), Qt::CaseInsensitive))
        return {};
    return value.mid(7).trimmed();
}

QString Request::publicBaseUrl() const {
    return m_context.publicBaseUrl(header("Host"));
}

Reply Reply::ok(const QJsonValue& data) {
    QJsonObject envelope{{QStringLiteral("success"), true},
                         {QStringLiteral("data"), data},
                         {QStringLiteral("error"), QJsonValue::Null}};
    Reply reply;
    reply.body = json::toBytes(envelope);
    return reply;
}

Reply Reply::raw(const QJsonObject& object, int status) {
    Reply reply;
    reply.status = status;
    reply.body = json::toBytes(object);
    return reply;
}

Reply Reply::html(const QString& page, int status) {
    Reply reply;
    reply.status = status;
    reply.body = page.toStdString();
    reply.contentType = "text/html; charset=utf-8";
    return reply;
}

Reply Reply::bytes(std::string body, std::string contentType, int status) {
    Reply reply;
    reply.status = status;
    reply.body = std::move(body);
    reply.contentType = std::move(contentType);
    return reply;
}

Reply errorReply(Router::Errors style, int status, const QString& code, const QString& message,
                 const QJsonValue& details) {
    switch (style) {
    case Router::Errors::Detail:
        return Reply::raw({{QStringLiteral("detail"), message}, {QStringLiteral("code"), code}}, status);
    case Router::Errors::Html: {
        const QString page =
            QStringLiteral(
                "<!DOCTYPE html><html lang=\"zh-CN\"><head><meta charset=\"utf-8\"><title>%1</title>"
                "</head><body style=\"font-family:sans-serif;max-width:480px;margin:64px auto\">"
                "<h2>%1</h2></body></html>")
                .arg(message.toHtmlEscaped());
        return Reply::html(page, status);
    }
    case Router::Errors::Envelope:
        break;
    }
    QJsonObject error{{QStringLiteral("code"), code},
                      {QStringLiteral("message"), message},
                      {QStringLiteral("details"), details}};
    Reply reply = Reply::raw({{QStringLiteral("success"), false},
                              {QStringLiteral("data"), QJsonValue::Null},
                              {QStringLiteral("error"), error}},
                             status);
    return reply;
}

Router::Router(httplib::Server& server, ServiceContext& context)
    : m_server(server)
    , m_context(context) {}

void Router::get(const std::string& apiPath, Handler handler, Options options) {
    route(Method::Get, "/api/" + apiPath, std::move(handler), options);
}

void Router::post(const std::string& apiPath, Handler handler, Options options) {
    route(Method::Post, "/api/" + apiPath, std::move(handler), options);
}

void Router::put(const std::string& apiPath, Handler handler, Options options) {
    route(Method::Put, "/api/" + apiPath, std::move(handler), options);
}

void Router::del(const std::string& apiPath, Handler handler, Options options) {
    route(Method::Delete, "/api/" + apiPath, std::move(handler), options);
}

void Router::route(Method method, const std::string& pattern, Handler handler, Options options) {
    ServiceContext& context = m_context;
    // `reader` is there for methods that carry a body: it is read only once the caller is known and the
    // declared length fits the route.
    auto serve = [handler = std::move(handler), options, &context](const httplib::Request& http,
                                                                   httplib::Response& response,
                                                                   const httplib::ContentReader* reader) {
        Reply reply;
        bool bodyDone = reader == nullptr;
        try {
            Request request(http, context);
            if (options.auth != Auth::None) {
                const QString token = request.bearerToken();
                if (token.isEmpty())
                    throw errors::unauthorized(QStringLiteral("UNAUTHORIZED"),
                                               QStringLiteral("缺少登录凭证，请重新登录。"));
                request.setCaller(options.auth == Auth::Device
                                      ? context.accounts().authenticateDevice(token)
                                      : context.accounts().authenticateAccount(token));
            }
            const std::uint64_t declared =
                std::strtoull(http.get_header_value("Content-Length").c_str(), nullptr, 10);
            if (declared > options.maxBodyBytes)
                throw DomainError(DomainError::Kind::TooLarge, QStringLiteral("PAYLOAD_TOO_LARGE"),
                                  QStringLiteral("请求内容过大。"));
            if (reader) {
                bodyDone = true;
                if (!readBody(request, http, *reader, options.maxBodyBytes, context.files()))
                    throw DomainError(DomainError::Kind::TooLarge, QStringLiteral("PAYLOAD_TOO_LARGE"),
                                      QStringLiteral("请求内容过大。"));
            }
            // Faults stand in for the handler, so a faulted request never reaches money or storage.
            if (const auto fault = context.faults().decide(
                    http.method, http.path,
                    options.auth == Auth::Device ? request.bearerToken() : QString())) {
                t_fault = FaultInjector::nameOf(fault->kind);
                if (injectFault(*fault, context.faults(), http, response, options.errors))
                    return;
            }
            reply = handler(request);
        } catch (const DomainError& error) {
            reply = errorReply(options.errors, httpStatusOf(error.kind()), error.code(), error.message(),
                               error.details());
        } catch (const std::exception& error) {
            // Internal details stay in the service's own log; the caller learns only that it failed.
            std::fprintf(stderr, "internal error on %s: %s\n", loggablePath(http.path).c_str(), error.what());
            reply = errorReply(options.errors, 500, QStringLiteral("INTERNAL_ERROR"),
                               QStringLiteral("服务内部错误，请稍后重试。"));
        }
        if (!bodyDone)
            discardBody(http, *reader);
        writeReply(response, std::move(reply));
    };
    static const char* const names[] = {"GET", "POST", "PUT", "DELETE"};
    m_entries.push_back({names[int(method)], std::regex(pattern), options});
    auto plain = [serve](const httplib::Request& http, httplib::Response& response) {
        serve(http, response, nullptr);
    };
    auto withBody = [serve](const httplib::Request& http, httplib::Response& response,
                            const httplib::ContentReader& reader) { serve(http, response, &reader); };
    switch (method) {
    case Method::Get:
        m_server.Get(pattern, plain);
        break;
    case Method::Post:
        m_server.Post(pattern, withBody);
        break;
    case Method::Put:
        m_server.Put(pattern, withBody);
        break;
    case Method::Delete:
        m_server.Delete(pattern, plain);
        break;
    }
}

const Router::Entry* Router::find(const std::string& method, const std::string& path) const {
    for (const Entry& entry : m_entries) {
        if ((entry.method == method || (method == "HEAD" && entry.method == "GET")) &&
            std::regex_match(path, entry.pattern))
            return &entry;
    }
    return nullptr;
}

bool Router::precheck(const httplib::Request& http, httplib::Response& response) {
    // Routes read their own bodies once the caller is known; a body sent to no route at all is refused
    // here, before the library would read it into memory.
    const bool chunked = http.get_header_value("Transfer-Encoding").find("chunked") != std::string::npos;
    const bool hasBody =
        chunked || std::strtoull(http.get_header_value("Content-Length").c_str(), nullptr, 10) > 0;
    if (!hasBody || find(http.method, http.path))
        return false;
    const RouteErrors style = http.path.rfind("/pay/", 0) == 0 ? RouteErrors::Html : RouteErrors::Envelope;
    writeReply(response,
               errorReply(style, 404, QStringLiteral("NOT_FOUND"), QStringLiteral("请求的接口不存在。")));
    // The body is left unread, so the connection cannot carry another request.
    response.set_header("Connection", "close");
    return true;
}

} // namespace vornalux::service
