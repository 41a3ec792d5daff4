/*
 * Runs the service inside the test process and lets a test call it over loopback sockets. The
 * harness builds a service context from adjusted options, binds a server to it and starts serving,
 * all in its constructor, so requests can follow at once. Requests go either through an HTTP
 * library or through a hand-written socket exchange, and both return the same result struct, which
 * reads missing JSON fields as empty values. Signing in chains two requests and hands back the
 * tokens that later calls pass along. Clock and data folder can come from outside, which lets a
 * second harness continue where a stopped one left off.
 */
#pragma once

// An in-process stand-in service on a random loopback port, with a clock the test moves, and a small
// synchronous client that speaks to it over real HTTP.

#include "ServiceConfig.h"
#include "ServiceContext.h"
#include "domain/Accounts.h"
#include "domain/Clock.h"
#include "http/Server.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <mutex>
#include <optional>

namespace vornalux::service::test {

// The constructor configures this code when `fixedSmsCode` is true, and `signIn()` submits it, so
// `signIn()` relies on that option staying true.
inline constexpr auto kSmsCode = "246810";

// A status of 0 means no usable HTTP answer arrived, for example after a refused connection; the
// other fields then keep their defaults.
struct HttpResult {
    int status = 0;
    std::string body;
    std::string contentType;
    QJsonValue json; // the decoded body, Undefined when it is not JSON

    // `toObject()` gives an empty object for anything that is not one, so the accessors below
    // return empty strings or false on a failed request instead of crashing.
    QJsonObject object() const { return json.toObject(); }
    // The envelope's data.
    QJsonValue data() const { return object().value(QStringLiteral("data")); }
    QString errorCode() const { return object()[QStringLiteral("error")][QStringLiteral("code")].toString(); }
    QString errorMessage() const {
        return object()[QStringLiteral("error")][QStringLiteral("message")].toString();
    }
    bool success() const { return object().value(QStringLiteral("success")).toBool(); }
};

// Filled by `signIn()` without checking either answer: a refused step shows up as empty tokens, so
// a test that depends on them should check.
struct SignedIn {
    QString accessToken;
    QString refreshToken;
    QString licenseToken;
    QString deviceId;
    QJsonObject account;
    QJsonObject deviceSession;
};

// The constructor overrides the host, port, data folder and fixed SMS code inside `config`; the
// last two are set through the fields here.
struct HarnessOptions {
    ServiceConfig config;
    bool fixedSmsCode = true;           // false: random codes, caught by `sentCodes`
    std::shared_ptr<ManualClock> clock; // shared to keep time across a restart
    QString dataDir;                    // set to start a second service on the same folder
};

class ServiceHarness {
    // Static because the delegating constructor needs the options before the object exists.
    static HarnessOptions withConfig(const ServiceConfig& config) {
        HarnessOptions options;
        options.config = config;
        return options;
    }

public:
    explicit ServiceHarness(HarnessOptions options = {})
        : m_clock(options.clock ? options.clock : std::make_shared<ManualClock>()) {
        ServiceConfig config = options.config;
        config.host = QStringLiteral("127.0.0.1");
        // Port 0 lets the system pick a free port, which `bind()` returns, so harnesses running
        // side by side do not collide.
        config.port = 0;
        // Without a given folder the data lives in `m_dir` and is deleted with the harness; a
        // restart on the same data needs `dataDir` set.
        config.dataDir = options.dataDir.isEmpty() ? m_dir.path() : options.dataDir;
        config.fixedSmsCode = options.fixedSmsCode ? QString::fromLatin1(kSmsCode) : QString();
        m_context = std::make_unique<ServiceContext>(config, m_clock);
        // Installed before the server starts so that no code is missed. The callback captures
        // `this` and takes the mutex because it may run while the test thread reads the list.
        m_context->accounts().setSmsSink([this](const QString& phone, const QString& code) {
            std::lock_guard lock(m_codesMutex);
            m_sentCodes.append({phone, code});
        });
        m_server = std::make_unique<Server>(*m_context);
        m_port = m_server->bind();
        m_server->start();
    }

    explicit ServiceHarness(const ServiceConfig& config)
        : ServiceHarness(withConfig(config)) {}

    // Codes the service "sent" by SMS, oldest first.
    QList<std::pair<QString, QString>> sentCodes() {
        // The copy is made under the lock, so the caller can walk it while further codes arrive.
        std::lock_guard lock(m_codesMutex);
        return m_sentCodes;
    }

    // Serving ends before any member is destroyed, since requests use the context and the code
    // list.
    ~ServiceHarness() { m_server->stop(); }
    // Stops serving as the service does on SIGTERM; the destructor's stop is then a no-op.
    void stop() { m_server->stop(); }

    ServiceContext& context() { return *m_context; }
    ManualClock& clock() { return *m_clock; }
    std::shared_ptr<ManualClock> sharedClock() { return m_clock; }
    int port() const { return m_port; }
    QString dataDir() const { return m_context->dataDir(); }

    HttpResult request(const std::string& method, const std::string& path, const std::string& body = {},
                       const QString& token = {}, const httplib::Headers& extra = {}) {
        httplib::Client client("127.0.0.1", m_port);
        client.set_read_timeout(30, 0);
        httplib::Headers headers = extra;
        // `Headers` is a multimap: a header of the same name in `extra` is sent as well, not
        // replaced.
        headers.emplace("X-Vornalux-Client", "desktop");
        if (!token.isEmpty())
            headers.emplace("Authorization", "Bearer " + token.toStdString());
        // Any method other than GET, DELETE and PUT goes out as POST, and `body` is ignored for
        // GET and DELETE.
        httplib::Result result = method == "GET"      ? client.Get(path, headers)
                                 : method == "DELETE" ? client.Delete(path, headers)
                                 : method == "PUT"    ? client.Put(path, headers, body, "application/json")
                                                      : client.Post(path, headers, body, "application/json");
        HttpResult out;
        if (!result)
            return out;
        out.status = result->status;
        out.body = result->body;
        out.contentType = result->get_header_value("Content-Type");
        QJsonParseError error;
        const QJsonDocument document =
            QJsonDocument::fromJson(QByteArray::fromStdString(result->body), &error);
        if (error.error == QJsonParseError::NoError)
            out.json = document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
        return out;
    }

    // One request on its own connection, for bodies the service may refuse before reading them: writes
    // until the service stops taking the body, then reads the answer it sent, as a browser does.
    HttpResult send(const std::string& method, const std::string& path, const std::string& body,
                    const QString& token = {}, const std::string& contentType = "application/json") {
        // The full length is announced even if the service refuses early, and `Connection: close`
        // lets the read loop below end when the service closes.
        std::string request = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" +
                              "Content-Type: " + contentType +
                              "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
        if (!token.isEmpty())
            request += "Authorization: Bearer " + token.toStdString() + "\r\n";
        request += "\r\n" + body;
        HttpResult out;
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(quint16(m_port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Ten seconds for each blocking send or receive, so a silent service cannot hang the test.
        timeval timeout{10, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout));
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
            ::close(fd);
            return out;
        }
        for (std::size_t sent = 0; sent < request.size();) {
            // `MSG_NOSIGNAL` turns a write to a closed connection into an error return; otherwise
            // SIGPIPE would end the test process.
            const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                break; // the service answered early and closed
            // A send may take only part of the data, so the next one continues from this offset.
            sent += std::size_t(n);
        }
        std::string answer;
        char buffer[16384];
        for (ssize_t n; (n = ::recv(fd, buffer, sizeof(buffer), 0)) > 0;)
            answer.append(buffer, std::size_t(n));
        ::close(fd);
        const std::size_t headEnd = answer.find("\r\n\r\n");
        if (!answer.starts_with("HTTP/1.1 ") || headEnd == std::string::npos)
            return out;
        // "HTTP/1.1 " is nine characters, so for "HTTP/1.1 413 ..." parsing starts at "413" and
        // stops at the space.
        out.status = std::atoi(answer.c_str() + 9);
        out.body = answer.substr(headEnd + 4);
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(out.body), &error);
        if (error.error == QJsonParseError::NoError)
            out.json = document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
        return out;
    }

    // `apiPath` has no leading slash: "license/quota" becomes "/api/license/quota".
    HttpResult get(const QString& apiPath, const QString& token = {}) {
        return request("GET", "/api/" + apiPath.toStdString(), {}, token);
    }
    HttpResult post(const QString& apiPath, const QJsonObject& body, const QString& token = {}) {
        return request("POST", "/api/" + apiPath.toStdString(),
                       QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString(), token);
    }

    // Phone sign-in and device session creation, as the client does them.
    SignedIn signIn(const QString& phone = QStringLiteral("13800138000"),
                    const QString& deviceId = QStringLiteral("device-1")) {
        SignedIn out;
        out.deviceId = deviceId;
        const HttpResult verify = post(QStringLiteral("account/auth/phone/verify"),
                                       {{QStringLiteral("phone_number"), phone},
                                        {QStringLiteral("code"), QString::fromLatin1(kSmsCode)},
                                        {QStringLiteral("device_id"), deviceId},
                                        {QStringLiteral("device_name"), QStringLiteral("test-host")},
                                        {QStringLiteral("platform"), QStringLiteral("macos")}});
        // This answer carries its fields at the top level, while the device session below sits
        // inside the envelope's `data`.
        out.accessToken = verify.object()[QStringLiteral("access_token")].toString();
        out.refreshToken = verify.object()[QStringLiteral("refresh_token")].toString();
        out.account = verify.object()[QStringLiteral("account")].toObject();
        const HttpResult session = post(QStringLiteral("license/account/session"),
                                        {{QStringLiteral("device_id"), deviceId},
                                         {QStringLiteral("device_name"), QStringLiteral("test-host")},
                                         {QStringLiteral("os"), QStringLiteral("macos")},
                                         {QStringLiteral("os_version"), QStringLiteral("14.5")},
                                         {QStringLiteral("app_version"), QStringLiteral("0.3.2")}},
                                        out.accessToken);
        out.deviceSession = session.data().toObject();
        out.licenseToken = out.deviceSession[QStringLiteral("license_token")].toString();
        return out;
    }

    // Reads the first quota entry only. An error answer or an empty list ends in -1, because a
    // missing element reads as undefined and takes the default.
    qint64 remaining(const QString& licenseToken) {
        const HttpResult quota = get(QStringLiteral("license/quota"), licenseToken);
        return quota.data().toArray().at(0)[QStringLiteral("remaining")].toInteger(-1);
    }

private:
    // Members are destroyed in reverse order: the server goes before the context it refers to, and
    // the temporary folder goes last, after everything that may use it.
    QTemporaryDir m_dir;
    std::mutex m_codesMutex;
    QList<std::pair<QString, QString>> m_sentCodes;
    std::shared_ptr<ManualClock> m_clock;
    std::unique_ptr<ServiceContext> m_context;
    std::unique_ptr<Server> m_server;
    int m_port = 0;
};

} // namespace vornalux::service::test
