#pragma once

#include "domain/Caller.h"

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

namespace httplib {
struct Request;
struct Response;
class Server;
} // namespace httplib

namespace vornalux::service {

class IncomingFile;
class ServiceContext;

class Request {
public:
    Request(const httplib::Request& http, ServiceContext& context);

    const httplib::Request& http() const { return m_http; }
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
    const httplib::Request& m_http;
    ServiceContext& m_context;
    Caller m_caller;
    std::optional<std::string> m_body; // read by the router; the library's own body stays empty then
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

// Registers handlers on the HTTP server with the checks every route shares: the bearer token, error
// conversion (an DomainError becomes its answer; anything else a 500 that reveals nothing), and no-store
// caching for API answers.
class Router {
public:
    using Auth = RouteAuth;
    using Errors = RouteErrors;
    using Options = RouteOptions;
    using Handler = std::function<Reply(Request&)>;

    Router(httplib::Server& server, ServiceContext& context);

    // `apiPath` is a regular expression relative to "/api/", e.g. "wallet/orders/([^/]+)".
    void get(const std::string& apiPath, Handler handler, Options options = {});
    void post(const std::string& apiPath, Handler handler, Options options = {});
    void put(const std::string& apiPath, Handler handler, Options options = {});
    void del(const std::string& apiPath, Handler handler, Options options = {});

    enum class Method { Get, Post, Put, Delete };
    // A route outside "/api", pattern given in full (e.g. "/pay/([A-Za-z0-9]+)").
    void route(Method method, const std::string& pattern, Handler handler, Options options);

    ServiceContext& context() const { return m_context; }

    // Runs once the request head has arrived, before any body is read: a body sent to no route is refused
    // here. Routes themselves check the caller and the declared length before reading theirs, so nothing
    // an unknown caller sends is ever held in memory. Returns true when it answered.
    bool precheck(const httplib::Request& http, httplib::Response& response);

private:
    struct Entry {
        std::string method;
        std::regex pattern;
        Options options;
    };
    const Entry* find(const std::string& method, const std::string& path) const;

    httplib::Server& m_server;
    ServiceContext& m_context;
    std::vector<Entry> m_entries;
};

// The fault injected into the request this thread is answering, for its log line; empty when none.
const QString& requestFault();
void clearRequestFault();

// Capability addresses (files, checkout pages, order numbers) are secrets of whoever holds them: logs show
// only their start.
std::string loggablePath(const std::string& path);

// Writes the error answer for `status`/`code`/`message` in the requested style.
Reply errorReply(Router::Errors style, int status, const QString& code, const QString& message,
                 const QJsonValue& details = QJsonValue::Null);

} // namespace vornalux::service
