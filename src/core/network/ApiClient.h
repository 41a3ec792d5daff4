#pragma once

#include "core/config/AppConfig.h"
#include "core/network/JsonBody.h"

#include <QCoroFwd>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrlQuery>

#include <chrono>
#include <memory>
#include <optional>

class AppPreferences;
class QNetworkAccessManager;
class SecureTokenStorage;
class ServiceReachability;
class SessionInvalidationNotifier;

// The time-outs of one phase each: connecting, sending the request, and the silence allowed between bytes
// of the answer. Injectable so tests can use milliseconds.
struct ApiTimeouts {
    std::chrono::milliseconds connect{10'000};
    std::chrono::milliseconds send{30'000};
    std::chrono::milliseconds receive{30'000};
};

// The largest answers read. An answer past its bound is aborted as soon as its declared length or the bytes
// received pass it, instead of being held whole in memory. Injectable so tests can use a few bytes.
struct ApiLimits {
    qint64 jsonAnswerBytes = 64LL * 1024 * 1024;
    qint64 downloadBytes = 256LL * 1024 * 1024;
};

// Per-request overrides (image generation, poster design).
struct RequestOptions {
    std::optional<std::chrono::milliseconds> sendTimeout;
    std::optional<std::chrono::milliseconds> receiveTimeout;
};

// A multipart form: text fields and file parts, sent in the order they were added. Files are streamed from
// disk, never read whole into memory.
class UploadProgress;

class FormData {
public:
    struct Part {
        QString name;
        QString value;       // text fields
        QString filePath;    // file parts: what is read
        QString fileName;    // file parts: the name the service sees
        QString contentType; // file parts
        bool isFile = false;
    };

    FormData& addField(const QString& name, const QString& value);
    FormData& addFile(const QString& name, const QString& filePath, const QString& fileName,
                      const QString& contentType);
    const QList<Part>& parts() const { return m_parts; }
    // Told of the bytes sent; its cancel() stops the upload.
    FormData& watchWith(std::shared_ptr<UploadProgress> progress) {
        m_progress = std::move(progress);
        return *this;
    }
    const std::shared_ptr<UploadProgress>& progress() const { return m_progress; }

private:
    QList<Part> m_parts;
    std::shared_ptr<UploadProgress> m_progress;
};

// An answer handed back as it came, for callers that unwrap it themselves (uploads).
struct RawResponse {
    int statusCode = 0;
    QJsonValue body; // undefined when the body was empty or not JSON
};

// The one gateway to the content service. Every operation resolves to the unwrapped data of the envelope
// (an object or an array) or throws ApiException; a malformed envelope throws JsonReadError.
class ApiClient : public QObject {
    Q_OBJECT
public:
    ApiClient(AppConfig config, std::shared_ptr<AppPreferences> preferences,
              std::shared_ptr<SecureTokenStorage> tokenStorage,
              std::shared_ptr<SessionInvalidationNotifier> invalidationNotifier, ApiTimeouts timeouts = {},
              ApiLimits limits = {}, QObject* parent = nullptr);
    ~ApiClient() override;

    QCoro::Task<QJsonValue> getJson(const QString& path, const QUrlQuery& query = {});
    QCoro::Task<QJsonValue> postJson(const QString& path,
                                     const std::optional<QJsonObject>& data = std::nullopt,
                                     const RequestOptions& options = {});
    QCoro::Task<QJsonValue> putJson(const QString& path, const QJsonObject& body);
    // The same requests with a body whose keys go out in the order they were inserted. The bytes are
    // encoded once, so a repeat after a session refresh sends exactly what the first attempt sent.
    QCoro::Task<QJsonValue> postJson(const QString& path, const JsonBody& data,
                                     const RequestOptions& options = {});
    QCoro::Task<QJsonValue> putJson(const QString& path, const JsonBody& body);
    QCoro::Task<QJsonValue> deleteJson(const QString& path);
    // Plain client with an account access token instead of the device session; never refreshed.
    QCoro::Task<QJsonValue> postPublicJson(const QString& path, const QString& bearerToken,
                                           const QJsonObject& body);
    // Plain client; the answer object itself, not unwrapped (sign-in endpoints).
    QCoro::Task<QJsonObject> postRawJson(const QString& path, const QJsonObject& body,
                                         const std::optional<QString>& bearerToken = std::nullopt);
    QCoro::Task<RawResponse> upload(const QString& path, const FormData& formData);
    // The address is used as given: absolute, or relative to the base address. `maxBytes` replaces the
    // client's download bound for this one call.
    QCoro::Task<QByteArray> downloadBytes(const QString& url, std::optional<qint64> maxBytes = std::nullopt);

    // The current base address, normalised with a trailing "/".
    QString baseUrl() const;
    // Told of every answer, and of every call that could not reach the service.
    void setReachability(std::shared_ptr<ServiceReachability> reachability);

    // Unwraps a decoded envelope: the data as an object or array, a scalar as {"value": …}.
    static QJsonValue unwrapEnvelope(const QJsonValue& body);

private:
    struct Private;
    // Shared with the requests in flight, which finish even when the client is dropped before them.
    std::shared_ptr<Private> d;
};
