#pragma once

#include "domain/Caller.h"
#include "http/HttpRequest.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

namespace vornalux::service {

class IncomingFile;
class ServiceContext;

class Request {
public:
    Request(const HttpRequest& http, ServiceContext& context);

    const HttpRequest& http() const { return m_http; }
    ServiceContext& context() const { return m_context; }

    // The authenticated caller; only valid on routes that require a token.
    const Caller& caller() const { return m_caller; }
    const QString& accountId() const { return m_caller.accountId; }
    void setCaller(Caller caller) { m_caller = std::move(caller); }

    // The body as a JSON object, parsed on first use; malformed JSON throws a 400 DomainError.
    const QJsonObject& json() const;
    // A multipart upload's "file" part, streamed to disk while the request arrived; null when none came.
    IncomingFile* upload() const { return m_upload.get(); }
    // A small text field of a multipart form.
    std::optional<QString> formField(const std::string& name) const;

    void setBody(std::string body) { m_body = std::move(body); }
    void setUpload(std::shared_ptr<IncomingFile> upload) { m_upload = std::move(upload); }
    void setFormFields(std::map<std::string, std::string> fields) { m_fields = std::move(fields); }
    // Capture group `index` (from 1) of the route pattern, percent-decoded.
    QString pathParam(std::size_t index) const;
    std::optional<QString> query(const std::string& name) const;
    QString header(const std::string& name) const;
    QString bearerToken() const;
    // The service's own address as this caller reaches it, without a trailing "/" (no "/api").
    QString publicBaseUrl() const;

private:
    const HttpRequest& m_http;
    ServiceContext& m_context;
    Caller m_caller;
    std::string m_body;
    std::shared_ptr<IncomingFile> m_upload;
    std::map<std::string, std::string> m_fields;
    mutable std::optional<QJsonObject> m_json;
};

struct Reply {
    int status = 200;
    std::string body;
    std::string contentType = "application/json; charset=utf-8";
    std::vector<std::pair<std::string, std::string>> headers;
    // Sends the body in pieces at this rate, as a distant host would; 0: all at once.
    qint64 bytesPerSecond = 0;
    // Sends the head and half the body, then closes the connection (a "drop" fault).
    bool breakOff = false;

    // {"success": true, "data": …, "error": null}
    static Reply ok(const QJsonValue& data);
    static Reply ok(const QJsonObject& data) { return ok(QJsonValue(data)); }
    static Reply ok(const QJsonArray& data) { return ok(QJsonValue(data)); }
    // A JSON object without the envelope (the sign-in endpoints).
    static Reply raw(const QJsonObject& object, int status = 200);
    static Reply html(const QString& page, int status = 200);
    static Reply bytes(std::string body, std::string contentType, int status = 200);
};

enum class RouteAuth {
    None,    // sign-in, health, payment pages, files
    Device,  // the device session token ("license_token"): every other API route
    Account, // an account access token: creating a device session, signing out
};
enum class RouteErrors {
    Envelope, // {"success": false, "data": null, "error": {"code", "message", "details"}}
    Detail,   // {"detail": message, "code": code} (the sign-in endpoints)
    Html,     // a small Chinese page (payment pages)
};
// The largest body most routes accept: JSON requests are small.
inline constexpr std::size_t kJsonBodyLimit = 1024 * 1024;
// Uploads: the largest accepted file plus the multipart framing around it.
inline constexpr std::size_t kUploadBodyLimit = 21 * 1024 * 1024;

struct RouteOptions {
    RouteAuth auth = RouteAuth::Device;
    RouteErrors errors = RouteErrors::Envelope;
    std::size_t maxBodyBytes = kJsonBodyLimit;
};

class Router;

// Matches requests to the registered handlers and runs the checks every route shares: the bearer token and
// the declared length before any body is read, error conversion (a DomainError becomes its answer; anything
// else a 500 that reveals nothing), injected faults, and no-store caching for API answers.
class Router {
public:
    using Auth = RouteAuth;
    using Errors = RouteErrors;
    using Options = RouteOptions;
    using Handler = std::function<Reply(Request&)>;

    explicit Router(ServiceContext& context);

    // `apiPath` is a regular expression relative to "/api/", e.g. "wallet/orders/([^/]+)".
    void get(const std::string& apiPath, Handler handler, Options options = {});
    void post(const std::string& apiPath, Handler handler, Options options = {});
    void put(const std::string& apiPath, Handler handler, Options options = {});
    void del(const std::string& apiPath, Handler handler, Options options = {});

    enum class Method { Get, Post, Put, Delete };
    // A route outside "/api", pattern given in full (e.g. "/pay/([A-Za-z0-9]+)").
    void route(Method method, const std::string& pattern, Handler handler, Options options);

    ServiceContext& context() const { return m_context; }

    struct Route {
        std::string method;
        std::regex pattern;
        Options options;
        Handler handler;
        // The pattern's text before its first special character: only paths that start with it are
        // matched against the expression, and a pattern that is all literal is compared as text.
        std::string literalPrefix;
        bool literal = false;
    };
    // The route for the request's method and path (HEAD takes GET's), its captures stored in `http`; null
    // when there is none.
    const Route* match(HttpRequest& http) const;
    // The answer to a request no route takes.
    static Reply notFound(const HttpRequest& http);

private:
    ServiceContext& m_context;
    std::vector<Route> m_routes;
};

// One request on its way through its route: checked as soon as its head has arrived, its body taken in
// piece by piece as it comes (never beyond the route's limit), then answered.
class RouteCall {
public:
    RouteCall(const Router::Route& route, const HttpRequest& http, ServiceContext& context);
    ~RouteCall();
    RouteCall(const RouteCall&) = delete;
    RouteCall& operator=(const RouteCall&) = delete;

    // The most body this route reads.
    std::size_t bodyLimit() const { return m_limit; }
    // Run before any body is read: the refusal when the caller or the declared length rules the request out.
    std::optional<Reply> checkHead(std::uint64_t declaredLength);
    // A piece of a plain body (never more than bodyLimit() in all).
    void takeBody(const char* data, std::size_t size);
    // A piece of a multipart form's part `name`; `first` on the part's first piece.
    void takePart(const std::string& name, const std::string& fileName, const char* data, std::size_t size,
                  bool first);
    // The body is complete: runs the handler (or the fault that stands in for it).
    Reply finish();
    // The answer to a form whose parts could not be read.
    Reply tooLarge() const;

    // The fault injected instead of the handler, for the request log; empty when none.
    const QString& fault() const { return m_fault; }

private:
    Reply run();
    Reply failure(const std::exception_ptr& error) const;

    const Router::Route& m_route;
    const HttpRequest& m_http;
    ServiceContext& m_context;
    Request m_request;
    std::size_t m_limit;
    std::string m_body;
    std::map<std::string, std::string> m_fields;
    std::shared_ptr<IncomingFile> m_upload;
    std::unique_ptr<QFile> m_out;
    std::string* m_field = nullptr;
    QString m_fault;
};

// Capability addresses (files, checkout pages, order numbers) are secrets of whoever holds them: logs show
// only their start.
std::string loggablePath(const std::string& path);

// Writes the error answer for `status`/`code`/`message` in the requested style.
Reply errorReply(Router::Errors style, int status, const QString& code, const QString& message,
                 const QJsonValue& details = QJsonValue::Null);

} // namespace vornalux::service
