#pragma once

#include <QCoroFwd>
#include <QObject>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <stdexcept>

class QNetworkAccessManager;

// A transfer of the update check that did not end in a whole 2xx answer. Its text is for logs only.
class UpdateTransferError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The update feature's own HTTP client: no service base address, none of the service's headers or tokens,
// redirects only within the same origin, and time-outs by phase (connect, send, receive). Deleting it
// cancels whatever it is transferring.
class UpdateHttpClient : public QObject {
    Q_OBJECT
public:
    struct Limits {
        std::chrono::milliseconds connect{std::chrono::seconds(10)};
        std::chrono::milliseconds send{std::chrono::seconds(10)};
        std::chrono::milliseconds receive{std::chrono::seconds(15)};
    };
    using Progress = std::function<void(qint64 received, qint64 total)>;

    explicit UpdateHttpClient(QObject* parent = nullptr);
    ~UpdateHttpClient() override;

    // The answer's body; throws UpdateTransferError.
    QCoro::Task<QByteArray> fetch(QUrl url, Limits limits, qint64 maxBytes);
    // Streams the answer into `filePath` (created or truncated), reporting progress; throws
    // UpdateTransferError. A redirect is followed only to an address `mayFollow` accepts.
    QCoro::Task<void> download(QUrl url, QString filePath, Limits limits, Progress progress,
                               std::function<bool(const QUrl&)> mayFollow);

private:
    QNetworkAccessManager* m_manager;
};
