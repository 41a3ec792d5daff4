#include "core/network/ApiClient.h"

#include "core/async/OffThread.h"
#include "core/json/JsonReader.h"
#include "core/logging/AppLogger.h"
#include "core/network/ApiEnvelope.h"
#include "core/network/ApiException.h"
#include "core/network/ServiceReachability.h"
#include "core/network/SessionInvalidationNotifier.h"
#include "core/security/PublicTextSanitizer.h"
#include "core/storage/AppPreferences.h"
#include "core/storage/SecureTokenStorage.h"
#include "core/storage/SessionRecords.h"

#include <QCoroNetworkReply>
#include <QCoroSignal>
#include <QCoroTask>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QHttpMultiPart>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>

namespace {

const QString kRequestFailed = QStringLiteral("请求失败，请稍后重试。");
const QString kEmptyAnswer = QStringLiteral("服务端返回为空。");
const QString kConnectionFailed = QStringLiteral("服务连接失败，请稍后重试。");
const QString kEmptyDownload = QStringLiteral("下载内容为空，请稍后重试。");
const QString kSessionExpired = QStringLiteral("本机账户会话已失效，请稍后重试。");
const QString kRefreshFailed = QStringLiteral("刷新本机账户失败。");
const QString kAnswerTooLarge = QStringLiteral("服务端返回的数据过大，已停止接收。");
const QString kDownloadTooLarge = QStringLiteral("下载内容超过 %1 MB，已停止下载。");
const QString kTooLargeCode = QStringLiteral("RESPONSE_TOO_LARGE");

const QByteArray kClientHeader = QByteArrayLiteral("X-Vornalux-Client");
const QByteArray kAuthorization = QByteArrayLiteral("Authorization");

enum class Phase { none, connect, send, receive };

// The part of the failure the conversion needs, taken from the reply before it goes away.
struct Outcome {
    bool hasResponse = false;
    int status = 0;
    QByteArray body;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QString errorText;
    Phase expired = Phase::none;
    qint64 exceededLimit = 0; // the bound an answer passed; 0 when it stayed within

    bool failed() const {
        return error != QNetworkReply::NoError || expired != Phase::none || exceededLimit > 0;
    }
};

QString normalisePath(const QString& path) {
    QString trimmed = path.trimmed();
    if (trimmed.startsWith(u'/'))
        trimmed.remove(0, 1);
    return trimmed;
}

QJsonValue decodeJson(const QByteArray& body) {
    return ApiEnvelope::decode(body);
}

// Answers from this size on are parsed on the worker: a poll of a long list would otherwise hold the UI
// thread for milliseconds. Below it the hop costs more than the parse.
constexpr qsizetype kOffThreadBytes = 32 * 1024;

QCoro::Task<QJsonValue> decodeAnswer(QByteArray body) {
    if (body.size() < kOffThreadBytes)
        co_return decodeJson(body);
    // Built before the wait: GCC 12 mishandles a temporary argument inside co_await.
    auto work = [body = std::move(body)] { return decodeJson(body); };
    co_return co_await OffThread::run(std::move(work));
}

// A stored file's long random name is what lets anyone fetch it: the log keeps enough to tell files apart.
QString loggedDownloadPath(const QUrl& url) {
    QStringList segments = url.path().split(u'/');
    for (QString& segment : segments) {
        if (segment.size() > 12)
            segment = segment.left(6) + QStringLiteral("…");
    }
    return segments.join(u'/');
}

bool isConnectionError(QNetworkReply::NetworkError error) {
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TimeoutError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::UnknownProxyError:
        return true;
    default:
        return false;
    }
}

ApiException convertFailure(const Outcome& outcome) {
    using Kind = ApiException::Kind;
    if (outcome.hasResponse) {
        if (std::optional<ApiException> stated = ApiEnvelope::statedFailure(outcome.body, outcome.status))
            return std::move(*stated);
    }
    if (outcome.expired != Phase::none)
        return ApiException(kConnectionFailed, QStringLiteral("NETWORK_ERROR"), Kind::timeout);
    if (isConnectionError(outcome.error))
        return ApiException(kConnectionFailed, QStringLiteral("NETWORK_ERROR"), Kind::network);
    QString description = outcome.errorText.trimmed();
    if (description.isEmpty())
        description = kRequestFailed;
    const Kind kind = outcome.hasResponse && outcome.status >= 400 ? ApiEnvelope::kindOfStatus(outcome.status)
                                                                   : Kind::network;
    return ApiException(PublicTextSanitizer::sanitize(description), QStringLiteral("REQUEST_ERROR"), kind);
}

// Our own description of a transport failure: Qt's texts repeat the whole address, query included.
QString describeFailure(QNetworkReply* reply, int status) {
    if (status >= 400)
        return QStringLiteral("请求失败（HTTP %1）。").arg(status);
    if (reply->error() == QNetworkReply::OperationCanceledError)
        return QStringLiteral("请求已取消。");
    const QUrl url = reply->url();
    QString text = reply->errorString();
    text.replace(url.toString(), url.toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo));
    return text;
}

// Quotes a multipart parameter value; CR, LF and quotes would otherwise end the header early.
QByteArray quoteParameter(const QString& value) {
    QByteArray bytes = value.toUtf8();
    bytes.replace('"', "%22");
    bytes.replace('\r', "%0D");
    bytes.replace('\n', "%0A");
    return '"' + bytes + '"';
}

bool sameOrigin(const QUrl& a, const QUrl& b) {
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
           a.host().compare(b.host(), Qt::CaseInsensitive) == 0 &&
           a.port(a.scheme() == QLatin1StringView("https") ? 443 : 80) ==
               b.port(b.scheme() == QLatin1StringView("https") ? 443 : 80);
}

// One shared refresh: the first 401 creates it, later ones wait for its signal and read the same outcome.
class RefreshFlight : public QObject {
    Q_OBJECT
public:
    bool done = false;
    std::exception_ptr error;

    void finish(std::exception_ptr outcome) {
        error = std::move(outcome);
        done = true;
        Q_EMIT finished();
    }

Q_SIGNALS:
    void finished();
};

} // namespace

FormData& FormData::addField(const QString& name, const QString& value) {
    Part part;
    part.name = name;
    part.value = value;
    m_parts.append(std::move(part));
    return *this;
}

FormData& FormData::addFile(const QString& name, const QString& filePath, const QString& fileName,
                            const QString& contentType) {
    Part part;
    part.name = name;
    part.filePath = filePath;
    part.fileName = fileName;
    part.contentType = contentType;
    part.isFile = true;
    m_parts.append(std::move(part));
    return *this;
}

struct ApiClient::Private {
    enum class Client { main, plain };

    // Everything needed to send a request again after a refresh.
    struct Call {
        QByteArray method;
        Client client = Client::main;
        QString path;          // normalised, relative to the base address
        bool download = false; // the path is an address used as given
        QUrlQuery query;
        std::optional<QByteArray> jsonBody;
        std::optional<FormData> form;
        std::optional<QString> bearerToken; // plain client: the caller's own token
        RequestOptions options;
        std::optional<qint64> maxBytes; // downloads: this call's own bound
        bool repeated = false;
    };

    // A main-client call with an already encoded JSON body (or none).
    static Call jsonCall(const char* method, const QString& path, std::optional<QByteArray> body,
                         const RequestOptions& options = {}) {
        Call call;
        call.method = method;
        call.path = normalisePath(path);
        call.jsonBody = std::move(body);
        call.options = options;
        return call;
    }

    AppConfig config;
    std::shared_ptr<AppPreferences> preferences;
    std::shared_ptr<SecureTokenStorage> tokenStorage;
    std::shared_ptr<SessionInvalidationNotifier> notifier;
    std::shared_ptr<ServiceReachability> reachability;
    ApiTimeouts timeouts;
    ApiLimits limits;
    bool logTraffic = false;
    // Deleted later: the last owner may let go while a reply of this manager is still emitting finished.
    using Manager = std::unique_ptr<QNetworkAccessManager, void (*)(QNetworkAccessManager*)>;
    static Manager makeManager() {
        Manager manager(new QNetworkAccessManager,
                        [](QNetworkAccessManager* manager) { manager->deleteLater(); });
        // Nearly every request carries a token, which never follows a redirect to another host (the header
        // would go along); requests without one set their own policy.
        manager->setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
        return manager;
    }
    Manager network = makeManager();
    // Qt keeps at most six connections per host and manager, and a queued request spends its wait in the
    // connect phase. Generation requests hold theirs for minutes, so they get their own manager and can
    // never starve the short requests (polls) into a time-out.
    Manager longNetwork = makeManager();
    std::shared_ptr<RefreshFlight> refresh;

    // Polling asks for the same few addresses every few seconds; parsing one costs more than the rest of
    // what the client adds to a request.
    QHash<QString, QUrl> parsedUrls;
    QUrl parsedUrl(const QString& address) {
        const auto known = parsedUrls.constFind(address);
        if (known != parsedUrls.constEnd())
            return *known;
        if (parsedUrls.size() >= 256)
            parsedUrls.clear();
        const QUrl url(address);
        parsedUrls.insert(address, url);
        return url;
    }

    QString currentBaseUrl() const {
        QString base =
            preferences ? preferences->getServerBaseUrl().value_or(config.apiBaseUrl) : config.apiBaseUrl;
        base = base.trimmed();
        if (base.isEmpty())
            base = config.apiBaseUrl.trimmed();
        if (!base.endsWith(u'/'))
            base.append(u'/');
        return base;
    }

    static QString encodeQuery(const QUrlQuery& query) {
        QString text;
        for (const auto& [key, value] : query.queryItems(QUrl::FullyDecoded)) {
            if (!text.isEmpty())
                text.append(u'&');
            text.append(QString::fromLatin1(QUrl::toPercentEncoding(key)) + u'=' +
                        QString::fromLatin1(QUrl::toPercentEncoding(value)));
        }
        return text;
    }

    static QUrl resolveDownload(const QString& base, const QString& address) {
        const QUrl given(address);
        const QString scheme = given.scheme().toLower();
        if (scheme == QLatin1StringView("http") || scheme == QLatin1StringView("https"))
            return given;
        // Relative addresses are appended to the base address; a doubled slash at the seam is one slash.
        QString joined = base + address;
        const qsizetype schemeEnd = joined.indexOf(QLatin1StringView("://"));
        const qsizetype pathStart = schemeEnd < 0 ? 0 : joined.indexOf(u'/', schemeEnd + 3);
        if (pathStart >= 0) {
            qsizetype pathEnd = joined.indexOf(QRegularExpression(QStringLiteral("[?#]")), pathStart);
            if (pathEnd < 0)
                pathEnd = joined.size();
            QString path = joined.mid(pathStart, pathEnd - pathStart);
            while (path.contains(QLatin1StringView("//")))
                path.replace(QLatin1StringView("//"), QLatin1StringView("/"));
            joined = joined.left(pathStart) + path + joined.mid(pathEnd);
        }
        return QUrl(joined);
    }

    QCoro::Task<std::optional<QString>> storedToken() {
        try {
            auto token = co_await tokenStorage->readSessionToken();
            if (token && !token->trimmed().isEmpty())
                co_return token->trimmed();
        } catch (const std::exception& error) {
            // An unreadable keychain entry means no token: the service answers 401 and the user sees why.
            AppLogger::instance().debug(PublicTextSanitizer::sanitizeObject(error));
        }
        co_return std::nullopt;
    }

    // Sends one request and waits for its end, enforcing the time-out of whichever phase is running.
    QCoro::Task<Outcome> send(const Call& call, std::optional<QString>* carriedToken) {
        const QString base = currentBaseUrl();
        QUrl url;
        if (call.download) {
            url = resolveDownload(base, call.path);
        } else {
            url = parsedUrl(base + call.path);
            if (!call.query.isEmpty())
                url.setQuery(encodeQuery(call.query), QUrl::StrictMode);
        }

        QNetworkRequest request(url);
        request.setRawHeader(kClientHeader, QByteArrayLiteral("desktop"));

        std::optional<QString> token;
        if (call.client == Client::main) {
            // The device token only goes to the service itself, never to a foreign host of a download.
            if (!call.download || sameOrigin(url, QUrl(base)))
                token = co_await storedToken();
        } else if (call.bearerToken && !call.bearerToken->trimmed().isEmpty()) {
            token = call.bearerToken->trimmed();
        }
        if (token)
            request.setRawHeader(kAuthorization, "Bearer " + token->toUtf8());
        // Without a token redirects are followed as usual; with one, the manager's same-origin policy holds.
        if (!token)
            request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                                 QNetworkRequest::NoLessSafeRedirectPolicy);
        if (carriedToken)
            *carriedToken = token;

        const QString logPath = call.download ? loggedDownloadPath(url) : call.path;
        if (logTraffic) {
            const QString target =
                call.download
                    ? url.toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo | QUrl::RemovePath) + logPath
                    : base + call.path;
            AppLogger::instance().debug(QStringLiteral("HTTP ") + QString::fromLatin1(call.method) + u' ' +
                                        target);
        }

        QNetworkAccessManager* manager =
            call.options.sendTimeout || call.options.receiveTimeout ? longNetwork.get() : network.get();
        QNetworkReply* reply = nullptr;
        if (call.form) {
            auto multiPart = std::make_unique<QHttpMultiPart>(QHttpMultiPart::FormDataType);
            for (const FormData::Part& part : call.form->parts()) {
                QHttpPart httpPart;
                QByteArray disposition = "form-data; name=" + quoteParameter(part.name);
                if (!part.isFile) {
                    httpPart.setRawHeader("Content-Disposition", disposition);
                    httpPart.setBody(part.value.toUtf8());
                    multiPart->append(httpPart);
                    continue;
                }
                auto* file = new QFile(part.filePath, multiPart.get());
                if (!file->open(QIODevice::ReadOnly))
                    throw ApiException(
                        QStringLiteral("无法读取要上传的文件：%1")
                            .arg(PublicTextSanitizer::sanitize(QFileInfo(part.filePath).fileName())),
                        QStringLiteral("REQUEST_ERROR"), ApiException::Kind::other);
                disposition += "; filename=" + quoteParameter(part.fileName);
                httpPart.setRawHeader("Content-Disposition", disposition);
                if (!part.contentType.isEmpty())
                    httpPart.setRawHeader("Content-Type", part.contentType.toUtf8());
                httpPart.setBodyDevice(file);
                multiPart->append(httpPart);
            }
            reply = manager->post(request, multiPart.get());
            multiPart.release()->setParent(reply);
        } else if (call.jsonBody) {
            request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
            reply = manager->sendCustomRequest(request, call.method, *call.jsonBody);
        } else if (call.method == "GET") {
            reply = manager->get(request);
        } else if (call.method == "POST" || call.method == "PUT") {
            // "Content-Length: 0" goes out, so a server does not wait for a body it cannot size. Set as a
            // header rather than sent as an empty body: Qt never reports an empty body as sent, and the
            // request's silence would then run without a limit.
            request.setHeader(QNetworkRequest::ContentLengthHeader, 0);
            reply = manager->sendCustomRequest(request, call.method);
        } else {
            reply = manager->sendCustomRequest(request, call.method);
        }

        const auto sendLimit = call.options.sendTimeout.value_or(timeouts.send);
        const auto receiveLimit = call.options.receiveTimeout.value_or(timeouts.receive);
        Phase phase = Phase::none;
        Phase expired = Phase::none;
        QTimer timer;
        timer.setSingleShot(true);
        const auto enter = [&](Phase next) {
            phase = next;
            timer.start(next == Phase::connect ? timeouts.connect
                        : next == Phase::send  ? sendLimit
                                               : receiveLimit);
        };
        QObject::connect(&timer, &QTimer::timeout, reply, [&, reply] {
            expired = phase;
            reply->abort();
        });
        QObject::connect(reply, &QNetworkReply::socketStartedConnecting, &timer,
                         [&] { enter(Phase::connect); });
        if (call.jsonBody || call.form) {
            QObject::connect(reply, &QNetworkReply::uploadProgress, &timer, [&](qint64 sent, qint64) {
                if (sent > 0 && phase != Phase::receive)
                    enter(Phase::send);
            });
        }
        QObject::connect(reply, &QNetworkReply::requestSent, &timer, [&] { enter(Phase::receive); });
        // No limit runs while the request waits in Qt's queue (six connections per host): the connect phase
        // starts when a socket starts connecting, or the request goes out on a connection kept alive. The
        // wait itself is bounded by the limits of the requests ahead of it.

        // An oversized answer is stopped at its headers when it declares its length, else as soon as the
        // bytes received pass the bound, rather than after holding all of it.
        const qint64 maxBytes =
            call.download ? call.maxBytes.value_or(limits.downloadBytes) : limits.jsonAnswerBytes;
        qint64 exceeded = 0;
        const auto limitTo = [&, reply](qint64 size) {
            if (size > maxBytes && exceeded == 0) {
                exceeded = maxBytes;
                reply->abort();
            }
        };
        QObject::connect(reply, &QNetworkReply::metaDataChanged, &timer, [&, reply] {
            enter(Phase::receive);
            const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
            if (length.isValid())
                limitTo(length.toLongLong());
        });
        // Every arrival restarts the silence allowed and is counted: everything received stays buffered in
        // the reply until the end (Qt spaces out downloadProgress, readyRead comes with each piece).
        QObject::connect(reply, &QNetworkReply::readyRead, &timer, [&, reply] {
            enter(Phase::receive);
            limitTo(reply->bytesAvailable());
        });

        co_await reply;
        // The connections end with the timer, before this frame; nothing here makes the reply emit.
        timer.stop();
        reply->deleteLater();

        Outcome outcome;
        const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        outcome.hasResponse = statusAttribute.isValid();
        outcome.status = statusAttribute.toInt();
        if (reply->isOpen())
            outcome.body = reply->readAll();
        outcome.error = reply->error();
        outcome.expired = expired;
        outcome.exceededLimit = exceeded;
        if (exceeded > 0)
            outcome.body.clear();
        if (outcome.failed())
            outcome.errorText = describeFailure(reply, outcome.status);
        else if (outcome.status >= 300) {
            // Qt reports no error for an unfollowed redirect; to the caller it is a failed request.
            outcome.error = QNetworkReply::ProtocolUnknownError;
            outcome.errorText = describeFailure(reply, outcome.status);
        }
        if (logTraffic && outcome.hasResponse)
            AppLogger::instance().debug(QStringLiteral("HTTP %1 ").arg(outcome.status) + logPath);
        co_return outcome;
    }

    // Sends the call; on the main client a 401 to a request that carried a token refreshes once and repeats.
    QCoro::Task<Outcome> execute(Call call) {
        std::optional<QString> carried;
        Outcome outcome = co_await send(call, &carried);
        // Downloads may go to other hosts; only the service's own calls tell whether it is in reach.
        if (reachability && !call.download) {
            if (outcome.hasResponse)
                reachability->reportAnswer();
            else if (outcome.expired != Phase::none || isConnectionError(outcome.error))
                reachability->reportUnreachable();
        }
        if (!outcome.failed())
            co_return outcome;
        if (outcome.exceededLimit > 0) {
            if (!call.download)
                throw ApiException(kAnswerTooLarge, kTooLargeCode, ApiException::Kind::tooLarge);
            throw ApiException(
                kDownloadTooLarge.arg((outcome.exceededLimit + 1024 * 1024 - 1) / (1024 * 1024)),
                kTooLargeCode, ApiException::Kind::tooLarge);
        }
        if (call.client == Client::main && !call.repeated && outcome.hasResponse && outcome.status == 401 &&
            carried) {
            co_await refreshSession(*carried);
            call.repeated = true; // a second 401 is the caller's failure, never another refresh
            co_return co_await execute(std::move(call));
        }
        throw convertFailure(outcome);
    }

    QCoro::Task<void> refreshSession(QString token) {
        if (auto flight = refresh) {
            if (!flight->done)
                co_await qCoro(flight.get(), &RefreshFlight::finished);
            if (flight->error)
                std::rethrow_exception(flight->error);
            co_return;
        }
        // Set before the first wait, so every later 401 joins this refresh.
        auto flight = std::make_shared<RefreshFlight>();
        refresh = flight;
        std::exception_ptr error;
        try {
            co_await refreshOnce(token);
        } catch (...) {
            error = std::current_exception();
        }
        refresh.reset();
        flight->finish(error);
        if (error)
            std::rethrow_exception(error);
    }

    QCoro::Task<void> refreshOnce(const QString& token) {
        std::optional<DeviceSession> stored;
        try {
            stored = co_await tokenStorage->readSession();
        } catch (const std::exception&) {
            stored.reset();
        }
        if (!stored || stored->licenseToken.trimmed().isEmpty()) {
            co_await invalidate();
            throw ApiException(kSessionExpired, QStringLiteral("SESSION_EXPIRED"),
                               ApiException::Kind::unauthorised);
        }
        if (!token.isEmpty() && token != stored->licenseToken.trimmed())
            co_return; // another refresh already replaced the token

        std::exception_ptr failure;
        try {
            Call call;
            call.method = "POST";
            call.client = Client::plain;
            call.path = QStringLiteral("license/refresh");
            call.jsonBody = QJsonDocument(QJsonObject{{QStringLiteral("license_token"), stored->licenseToken},
                                                      {QStringLiteral("device_id"), stored->device.deviceId}})
                                .toJson(QJsonDocument::Compact);
            const Outcome outcome = co_await execute(std::move(call));
            const QJsonValue data = unwrapEnvelope(decodeJson(outcome.body));
            co_await tokenStorage->saveSession(DeviceSession::fromJson(data.toObject()));
            co_return;
        } catch (...) {
            failure = std::current_exception();
        }
        co_await invalidate();
        try {
            std::rethrow_exception(failure);
        } catch (const ApiException&) {
            throw;
        } catch (...) {
            throw ApiException(kRefreshFailed, std::nullopt, ApiException::Kind::unauthorised);
        }
    }

    QCoro::Task<void> invalidate() {
        try {
            co_await tokenStorage->clearSession();
        } catch (const std::exception& error) {
            AppLogger::instance().error(PublicTextSanitizer::sanitizeObject(error));
        }
        if (notifier)
            notifier->notify();
    }

    static std::optional<QByteArray> encode(const QJsonObject& body) {
        return QJsonDocument(body).toJson(QJsonDocument::Compact);
    }
};

ApiClient::ApiClient(AppConfig config, std::shared_ptr<AppPreferences> preferences,
                     std::shared_ptr<SecureTokenStorage> tokenStorage,
                     std::shared_ptr<SessionInvalidationNotifier> invalidationNotifier, ApiTimeouts timeouts,
                     ApiLimits limits, QObject* parent)
    : QObject(parent)
    , d(std::make_shared<Private>()) {
    d->logTraffic = config.environment == AppEnvironment::development;
    d->config = std::move(config);
    d->preferences = std::move(preferences);
    d->tokenStorage = std::move(tokenStorage);
    d->notifier = std::move(invalidationNotifier);
    d->timeouts = timeouts;
    d->limits = limits;
}

// Requests still running keep the private part (and its network manager) alive until they end, so their
// callers get an answer instead of waiting forever.
ApiClient::~ApiClient() = default;

QCoro::Task<QJsonValue> ApiClient::getJson(const QString& path, const QUrlQuery& query) {
    Private::Call call;
    call.method = "GET";
    call.path = normalisePath(path);
    call.query = query;
    const auto self = d;
    Outcome outcome = co_await self->execute(std::move(call));
    const QJsonValue answer = co_await decodeAnswer(std::move(outcome.body));
    co_return unwrapEnvelope(answer);
}

QCoro::Task<QJsonValue> ApiClient::postJson(const QString& path, const std::optional<QJsonObject>& data,
                                            const RequestOptions& options) {
    const auto self = d;
    auto call = Private::jsonCall(
        "POST", path, data ? std::optional<QByteArray>(Private::encode(*data)) : std::nullopt, options);
    Outcome outcome = co_await self->execute(std::move(call));
    const QJsonValue answer = co_await decodeAnswer(std::move(outcome.body));
    co_return unwrapEnvelope(answer);
}

QCoro::Task<QJsonValue> ApiClient::putJson(const QString& path, const QJsonObject& body) {
    const auto self = d;
    auto call = Private::jsonCall("PUT", path, Private::encode(body));
    Outcome outcome = co_await self->execute(std::move(call));
    const QJsonValue answer = co_await decodeAnswer(std::move(outcome.body));
    co_return unwrapEnvelope(answer);
}

QCoro::Task<QJsonValue> ApiClient::postJson(const QString& path, const JsonBody& data,
                                            const RequestOptions& options) {
    const auto self = d;
    auto call = Private::jsonCall("POST", path, data.toJson(), options);
    Outcome outcome = co_await self->execute(std::move(call));
    const QJsonValue answer = co_await decodeAnswer(std::move(outcome.body));
    co_return unwrapEnvelope(answer);
}

QCoro::Task<QJsonValue> ApiClient::putJson(const QString& path, const JsonBody& body) {
    const auto self = d;
    auto call = Private::jsonCall("PUT", path, body.toJson());
    Outcome outcome = co_await self->execute(std::move(call));
    const QJsonValue answer = co_await decodeAnswer(std::move(outcome.body));
    co_return unwrapEnvelope(answer);
}

QCoro::Task<QJsonValue> ApiClient::deleteJson(const QString& path) {
    Private::Call call;
    call.method = "DELETE";
    call.path = normalisePath(path);
    const auto self = d;
    Outcome outcome = co_await self->execute(std::move(call));
    const QJsonValue answer = co_await decodeAnswer(std::move(outcome.body));
    co_return unwrapEnvelope(answer);
}

QCoro::Task<QJsonValue> ApiClient::postPublicJson(const QString& path, const QString& bearerToken,
                                                  const QJsonObject& body) {
    Private::Call call;
    call.method = "POST";
    call.client = Private::Client::plain;
    call.path = normalisePath(path);
    call.bearerToken = bearerToken;
    call.jsonBody = Private::encode(body);
    const auto self = d;
    Outcome outcome = co_await self->execute(std::move(call));
    const QJsonValue answer = co_await decodeAnswer(std::move(outcome.body));
    co_return unwrapEnvelope(answer);
}

QCoro::Task<QJsonObject> ApiClient::postRawJson(const QString& path, const QJsonObject& body,
                                                const std::optional<QString>& bearerToken) {
    Private::Call call;
    call.method = "POST";
    call.client = Private::Client::plain;
    call.path = normalisePath(path);
    call.bearerToken = bearerToken;
    call.jsonBody = Private::encode(body);
    const auto self = d;
    Outcome outcome = co_await self->execute(std::move(call));
    const QJsonValue answer = co_await decodeAnswer(std::move(outcome.body));
    if (!answer.isObject())
        throw ApiException(kEmptyAnswer, std::nullopt, ApiException::Kind::reading);
    co_return answer.toObject();
}

QCoro::Task<RawResponse> ApiClient::upload(const QString& path, const FormData& formData) {
    Private::Call call;
    call.method = "POST";
    call.path = normalisePath(path);
    call.form = formData;
    const auto self = d;
    Outcome outcome = co_await self->execute(std::move(call));
    const int status = outcome.status;
    const QJsonValue answer = co_await decodeAnswer(std::move(outcome.body));
    co_return RawResponse{status, answer};
}

QCoro::Task<QByteArray> ApiClient::downloadBytes(const QString& url, std::optional<qint64> maxBytes) {
    Private::Call call;
    call.method = "GET";
    call.download = true;
    call.path = url;
    call.maxBytes = maxBytes;
    const auto self = d;
    const Outcome outcome = co_await self->execute(std::move(call));
    if (outcome.body.isEmpty())
        throw ApiException(kEmptyDownload, std::nullopt, ApiException::Kind::reading);
    co_return outcome.body;
}

QString ApiClient::baseUrl() const {
    return d->currentBaseUrl();
}

QJsonValue ApiClient::unwrapEnvelope(const QJsonValue& body) {
    return ApiEnvelope::unwrap(body);
}

void ApiClient::setReachability(std::shared_ptr<ServiceReachability> reachability) {
    d->reachability = std::move(reachability);
}

#include "ApiClient.moc"
