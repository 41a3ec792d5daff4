/*
 * Keeps the table of routes, picks the one that fits a request, and carries that request from its
 * head to its answer. The server calls match, builds a RouteCall on the route found, lets
 * checkHead refuse early, feeds the body through takeBody or takePart, and calls finish once.
 * finish hands the collected body, fields and upload to the Request the handler reads, then runs
 * an injected fault or the handler. Exceptions thrown by the checks or the handler become replies
 * in the route's own error style, so handlers can simply throw.
 */
#include "http/Router.h"

#include "ServiceContext.h"
#include "domain/Accounts.h"
#include "domain/Json.h"
#include "files/FileStore.h"
#include "http/ApiError.h"
#include "http/FaultInjector.h"

#include <QUrl>

#include <cstdio>

namespace vornalux::service {

namespace {

// A data object whose usual keys all have the wrong JSON type, for object and list readers alike.
QJsonObject wrongTypedData() {
    // Each key breaks its reader in its own direction: texts become numbers, while "remaining" and
    // "total" become the text "42".
    const QJsonObject item{{QStringLiteral("id"), 42},
                           {QStringLiteral("status"), 42},
                           {QStringLiteral("name"), 42},
                           {QStringLiteral("product_id"), 42},
                           {QStringLiteral("quota_type"), 42},
                           {QStringLiteral("remaining"), QStringLiteral("42")},
                           {QStringLiteral("total"), QStringLiteral("42")}};
    // The copy keeps the broken keys at the top level for readers of a single object; the same
    // item is then nested under "items" and "value" for readers of lists.
    QJsonObject data = item;
    data.insert(QStringLiteral("items"), QJsonArray{item});
    data.insert(QStringLiteral("value"), QJsonArray{item});
    data.insert(QStringLiteral("access_token"), 42);
    data.insert(QStringLiteral("license_token"), 42);
    data.insert(QStringLiteral("account"), QStringLiteral("42"));
    return data;
}

// The answer that stands in for the handler; none for "slow", where the handler runs after the delay.
std::optional<Reply> faultReply(const FaultInjector::Decision& fault, FaultInjector& faults,
                                const HttpRequest& http, RouteErrors errors) {
    using Kind = FaultInjector::Kind;
    switch (fault.kind) {
    case Kind::Slow:
        // Blocks this request's thread for the delay. The empty result afterwards tells run() to
        // go on to the handler.
        faults.pause(fault.delayMs);
        return std::nullopt;
    case Kind::ServerError:
        return errorReply(errors, 500, QStringLiteral("UPSTREAM_MODEL_ERROR"), faultServerErrorMessage());
    case Kind::Unauthorized:
        return errorReply(errors, 401, QStringLiteral("TOKEN_EXPIRED"),
                          QStringLiteral("本机会话已过期，请刷新后重试。"));
    case Kind::Malformed:
        // An HTML page sent with status 200 and a JSON content type, so the client fails while
        // parsing the body and not on the status.
        return Reply::bytes("<html><head><title>502 Bad Gateway</title></head><body><center><h1>502 Bad "
                            "Gateway</h1></center><hr><center>nginx</center></body></html>",
                            "application/json; charset=utf-8");
    case Kind::WrongType:
        // Keeps the shape the route normally answers in, bare or enveloped, so that only the types
        // inside are wrong.
        return errors == RouteErrors::Detail ? Reply::raw(wrongTypedData()) : Reply::ok(wrongTypedData());
    case Kind::Hang:
        // Until the client gives up; the longest any client waits is fifteen minutes.
        faults.hang(http.socket(), 15 * 60 * 1000);
        // Reached when the wait ends for whichever reason; a peer that has already closed its
        // connection does not see it.
        return errorReply(errors, 504, QStringLiteral("GATEWAY_TIMEOUT"), QStringLiteral("请求超时。"));
    case Kind::Drop: {
        // The head and half the body go out, then the connection closes.
        Reply reply = Reply::ok(wrongTypedData());
        // The server announces the full body size but ends the transfer with an error after the
        // first piece, so the client sees a truncated answer and not a short valid one.
        reply.breakOff = true;
        return reply;
    }
    }
    return std::nullopt;
}

// Together these bound the memory a form's text values can take: 16 fields of 4096 bytes are 64
// KiB.
constexpr std::size_t kMaxFormField = 4096;
constexpr std::size_t kMaxFormFields = 16;

// Returned, not thrown, so that checkHead can throw it and tooLarge can wrap it, both giving the
// same answer.
DomainError payloadTooLarge() {
    return DomainError(DomainError::Kind::TooLarge, QStringLiteral("PAYLOAD_TOO_LARGE"),
                       QStringLiteral("请求内容过大。"));
}

} // namespace

std::string loggablePath(const std::string& path) {
    for (const char* prefix : {"/files/", "/pay/", "/api/wallet/orders/"}) {
        const std::string p(prefix);
        // Six characters after the prefix stay readable: "/files/abcdef123" is logged as
        // "/files/abcdef…". A path with six or fewer there is returned whole.
        if (path.rfind(p, 0) == 0 && path.size() > p.size() + 6)
            return path.substr(0, p.size() + 6) + "…";
    }
    return path;
}

Request::Request(const HttpRequest& http, ServiceContext& context)
    : m_http(http)
    , m_context(context) {}

// The parsed object is kept, so later calls return the same reference. If parsing throws, nothing
// is kept and the next call parses again. The body must be set before the first call, since
// setBody does not clear an object already parsed.
const QJsonObject& Request::json() const {
    if (!m_json)
        m_json = json::parseObject(m_body);
    return *m_json;
}

// No value means that the part never came or was not kept; a part that came without content gives
// an empty text.
std::optional<QString> Request::formField(const std::string& name) const {
    const auto it = m_fields.find(name);
    if (it == m_fields.end())
        return std::nullopt;
    return QString::fromStdString(it->second);
}

QString Request::pathParam(std::size_t index) const {
    // Index 0 is the whole path. An index past the last group gives an empty text, so a handler
    // must match its route's pattern.
    if (index >= m_http.matches.size())
        return {};
    const std::string& raw = m_http.matches[index];
    return QUrl::fromPercentEncoding(QByteArray::fromStdString(raw));
}

std::optional<QString> Request::query(const std::string& name) const {
    const auto raw = m_http.query(name.c_str());
    if (!raw)
        return std::nullopt;
    QString value = QString::fromStdString(*raw);
    json::checkLength(QString::fromStdString(name), value);
    return value;
}

QString Request::header(const std::string& name) const {
    return QString::fromStdString(m_http.header(name.c_str()));
}

// Gives an empty text for a missing header or another scheme, which checkHead treats as no token.
// The 7 is the length of "Bearer " with its space, so "bearer  abc " yields "abc".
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

// Only the envelope carries all three parts: Detail leaves out `details`, and Html shows the
// message alone. The HTTP status is the same in each style.
Reply errorReply(Router::Errors style, int status, const QString& code, const QString& message,
                 const QJsonValue& details) {
    switch (style) {
    case Router::Errors::Detail:
        return Reply::raw({{QStringLiteral("detail"), message}, {QStringLiteral("code"), code}}, status);
    case Router::Errors::Html: {
        // The message is escaped because it lands in markup; the single arg() fills both places
        // marked %1.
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

Router::Router(ServiceContext& context)
    : m_context(context) {}

// The added prefix has no special characters, so a plain path such as "health" is still compared
// as text. The same holds for the three methods below.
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
    // Indexed by the enum's value, so the order must stay that of Router::Method.
    static const char* const names[] = {"GET", "POST", "PUT", "DELETE"};
    // "/api/wallet/orders/([^/]+)" gets the prefix "/api/wallet/orders/" and needs the expression;
    // "/api/health" has no special character and is literal. A "." counts as special too.
    const std::size_t special = pattern.find_first_of("\\^$.|?*+()[]{}");
    m_routes.push_back({names[int(method)], std::regex(pattern), options, std::move(handler),
                        pattern.substr(0, special), special == std::string::npos});
}

// Routes are tried in the order they were registered and the first fit wins, so a broad pattern
// must come after the narrower ones it would cover. The pointer leads into m_routes, which may
// move when a route is added: registration has to be over before requests are matched.
const Router::Route* Router::match(HttpRequest& http) const {
    const std::string& method = http.method();
    std::smatch found;
    const std::string& path = http.path();
    for (const Route& route : m_routes) {
        if (route.method != method && !(method == "HEAD" && route.method == "GET"))
            continue;
        if (route.literal) {
            if (path == route.literalPrefix) {
                http.matches.assign(1, path);
                return &route;
            }
            continue;
        }
        // The cheap prefix test spares most paths the expression, which must then fit the whole
        // path. "/api/wallet/orders/5" stores the full path and "5" in `matches`, while
        // "/api/wallet/orders/5/x" does not fit "([^/]+)".
        if (path.starts_with(route.literalPrefix) && std::regex_match(path, found, route.pattern)) {
            http.matches.assign(found.begin(), found.end());
            return &route;
        }
    }
    return nullptr;
}

Reply Router::notFound(const HttpRequest& http) {
    // Without a route there are no options to take the style from, so the path decides.
    const RouteErrors style = http.path().rfind("/pay/", 0) == 0 ? RouteErrors::Html : RouteErrors::Envelope;
    return errorReply(style, 404, QStringLiteral("NOT_FOUND"), QStringLiteral("请求的接口不存在。"));
}

// The limit is the smaller of the route's and the configuration's. Route, request and context are
// held by reference and must outlive the call.
RouteCall::RouteCall(const Router::Route& route, const HttpRequest& http, ServiceContext& context)
    : m_route(route)
    , m_http(http)
    , m_context(context)
    , m_request(http, context)
    , m_limit(std::min(route.options.maxBodyBytes, context.config().maxBodyBytes)) {}

RouteCall::~RouteCall() = default;

std::optional<Reply> RouteCall::checkHead(std::uint64_t declaredLength) {
    try {
        // The token comes before the length, so a caller without one learns that first, even when
        // the body is too large.
        if (m_route.options.auth != Router::Auth::None) {
            const QString token = m_request.bearerToken();
            if (token.isEmpty())
                throw errors::unauthorized(QStringLiteral("UNAUTHORIZED"),
                                           QStringLiteral("缺少登录凭证，请重新登录。"));
            m_request.setCaller(m_route.options.auth == Router::Auth::Device
                                    ? m_context.accounts().authenticateDevice(token)
                                    : m_context.accounts().authenticateAccount(token));
        }
        // A request without a Content-Length arrives here as 0 and passes; its limit is held while
        // the body comes in.
        if (declaredLength > m_limit)
            throw payloadTooLarge();
        return std::nullopt;
    } catch (...) {
        return failure(std::current_exception());
    }
}

void RouteCall::takeBody(const char* data, std::size_t size) {
    // Appends only what still fits: with a limit of 100 and 90 bytes held, a piece of 30 adds 10.
    // The inner min keeps the unsigned subtraction from wrapping.
    m_body.append(data, std::min(size, m_limit - std::min(m_limit, m_body.size())));
}

void RouteCall::takePart(const std::string& name, const std::string& fileName, const char* data,
                         std::size_t size, bool first) {
    // A first piece ends the part before it, so the old target is dropped before a new one is
    // chosen. If none is chosen, the part's pieces are ignored.
    if (first) {
        m_field = nullptr;
        if (m_out)
            m_out->close();
        m_out.reset();
        if (name == "file" && !m_upload) {
            // The file streams to a temporary file of the store as it arrives.
            m_upload = std::make_shared<IncomingFile>(m_context.files().incoming());
            m_upload->clientName = QString::fromStdString(fileName);
            // NewOnly makes opening fail if the file already exists, and Unbuffered lets a failed
            // write show at the write itself.
            m_out = std::make_unique<QFile>(m_upload->path());
            if (!m_out->open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
                m_upload->writeFailed = true;
        } else if (!m_fields.count(name) && m_fields.size() < kMaxFormFields) {
            // The first value of a repeated name wins. The pointer stays valid across later pieces
            // because a std::map does not move its elements.
            m_field = &m_fields[name];
        }
    }
    if (m_out) {
        // Counted before writing, so the piece that crosses the limit is not written, nor is
        // anything after it. Failures are only flagged here; the flags travel with the upload.
        m_upload->size += qint64(size);
        if (m_upload->size > qint64(m_limit))
            m_upload->tooLarge = true;
        else if (!m_upload->writeFailed && m_out->write(data, qint64(size)) != qint64(size))
            m_upload->writeFailed = true;
    } else if (m_field && m_field->size() + size <= kMaxFormField) {
        m_field->append(data, size);
    }
}

Reply RouteCall::finish() {
    // The file is closed before the handler runs, so it finds all the data written out and an
    // error on closing still reaches writeFailed.
    if (m_out) {
        m_out->close();
        if (m_out->error() != QFileDevice::NoError)
            m_upload->writeFailed = true;
        m_out.reset();
    }
    // Body, fields and upload are moved into the request, so finish can run only once per call.
    m_request.setBody(std::move(m_body));
    m_request.setFormFields(std::move(m_fields));
    m_request.setUpload(std::move(m_upload));
    try {
        return run();
    } catch (...) {
        return failure(std::current_exception());
    }
}

Reply RouteCall::run() {
    const Router::Options& options = m_route.options;
    // Faults stand in for the handler, so a faulted request never reaches money or storage.
    if (const auto fault = m_context.faults().decide(
            m_http.method(), m_http.path(),
            options.auth == Router::Auth::Device ? m_request.bearerToken() : QString())) {
        // Recorded before the fault acts, so the request log names a "slow" fault too, although
        // the handler then gives the answer.
        m_fault = FaultInjector::nameOf(fault->kind);
        if (auto reply = faultReply(*fault, m_context.faults(), m_http, options.errors))
            return std::move(*reply);
    }
    return m_route.handler(m_request);
}

// Goes through failure() without throwing, so the route's error style applies here as well.
Reply RouteCall::tooLarge() const {
    return failure(std::make_exception_ptr(payloadTooLarge()));
}

Reply RouteCall::failure(const std::exception_ptr& error) const {
    const RouteErrors style = m_route.options.errors;
    try {
        // Rethrown only to sort it by type. A DomainError returns its own answer; the other two
        // branches log and fall through to the common 500 below.
        std::rethrow_exception(error);
    } catch (const DomainError& domain) {
        return errorReply(style, httpStatusOf(domain.kind()), domain.code(), domain.message(),
                          domain.details());
    } catch (const std::exception& other) {
        // Internal details stay in the service's own log; the caller learns only that it failed.
        std::fprintf(stderr, "internal error on %s: %s\n", loggablePath(m_http.path()).c_str(), other.what());
    } catch (...) {
        std::fprintf(stderr, "internal error on %s\n", loggablePath(m_http.path()).c_str());
    }
    return errorReply(style, 500, QStringLiteral("INTERNAL_ERROR"),
                      QStringLiteral("服务内部错误，请稍后重试。"));
}

} // namespace vornalux::service
